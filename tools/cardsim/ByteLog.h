#pragma once
// The log of the line: one line per chunk read or written, with the time since start,
//   12.345 <- 1B 65      bytes from the program
//   12.398 -> 1B 79      bytes to the program
//   13.002 -- swipe      what happened on the simulator's side
// written to a file and, unless quiet, to stderr; flushed at every line.

#include <chrono>
#include <cstdio>
#include <string>

namespace cardsim {

class ByteLog {
public:
    // Throws std::runtime_error when the file cannot be opened; an empty path means no file.
    ByteLog(const std::string& path, bool toStderr);
    ~ByteLog();
    ByteLog(const ByteLog&) = delete;
    ByteLog& operator=(const ByteLog&) = delete;

    void FromProgram(const std::string& bytes) { Line("<- " + Hex(bytes)); }
    void ToProgram(const std::string& bytes) { Line("-> " + Hex(bytes)); }
    void Note(const std::string& text) { Line("-- " + text); }

private:
    static std::string Hex(const std::string& bytes);
    void Line(const std::string& text);

    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::FILE* file_ = nullptr;
    bool toStderr_;
};

}  // namespace cardsim
