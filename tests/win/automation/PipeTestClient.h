#pragma once
// A client of the window's automation pipe for the tests and the benchmarks:
// it speaks the pipe's messages as VeskCard does, without VeskCard's check of
// the server's program (the server is the test itself), and with a bound on
// every wait.
#include <windows.h>

#include <string>
#include <vector>

#include "automation/OverlappedPipe.h"

namespace pipetest {

class TPipeTestClient : public TOverlappedPipe {
public:
    // Opens the pipe, waiting while every instance has a client, until deadline
    // (a GetTickCount64 time); every later wait ends at deadline too.
    explicit TPipeTestClient(ULONGLONG deadline);

    bool Open() const { return Pipe() != INVALID_HANDLE_VALUE; }
    // Writes line and its line end; false when not all of it went.
    bool Send(const std::string& line);
    // The next line the server sent (no line end); false when the pipe ended or
    // the deadline passed first.
    bool ReadLine(std::string& line);

private:
    // Whether the operation whose event is ended ended before the deadline.
    bool EndedInTime(HANDLE ended) const;

    const ULONGLONG FDeadline;
    std::string FText;  // read and not yet taken
};

// One request and the server's lines until its exit line.
struct TPipeExchange {
    bool Ended = false;  // the exit line came
    int Exit = -1;
    std::vector<std::string> Lines;  // every line before the exit line
    // bench::Seconds()-style times (QueryPerformanceCounter, in seconds) when
    // the pipe was open, the request written, and the exit line read.
    double Opened = 0, Sent = 0, Answered = 0;
    std::string Failure;  // what went wrong when not Ended
};

TPipeExchange ExchangeOverPipe(const std::string& request, unsigned timeoutMs);

}  // namespace pipetest
