#pragma once
// The bench's own client of the window's automation pipe, on a thread of the
// bench's while the GUI thread pumps: one request line, then the window's lines
// until its exit line, with the times of each step. It speaks the pipe's
// messages as VeskCard does, without VeskCard's check of the server's program
// (the server is this bench).
#include <string>
#include <vector>

namespace bench {

struct PipeExchange {
    bool Ended = false;  // the exit line came
    int Exit = -1;
    std::vector<std::string> Lines;  // every line before the exit line
    // bench::Seconds() when the pipe was open, the request written, and the
    // exit line read.
    double Opened = 0, Sent = 0, Answered = 0;
    std::string Failure;  // what went wrong when not Ended
};

// Opens the pipe (waiting for its one instance while the server takes back the
// last client's), sends request (one line, no line end) and reads until the
// exit line; gives up after timeoutMs without an answer.
PipeExchange ExchangeOverPipe(const std::string& request, unsigned timeoutMs);

}  // namespace bench
