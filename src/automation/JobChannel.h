#pragma once
// One job's way back from the GUI thread to the pipe's thread: the window's
// lines, in order, and an event that says there are some. The GUI thread only
// adds and never waits; the pipe's thread takes them when the event is set.
#include <windows.h>

#include <deque>
#include <mutex>
#include <string>

class TJobChannel {
public:
    TJobChannel();
    ~TJobChannel();
    TJobChannel(const TJobChannel&) = delete;
    TJobChannel& operator=(const TJobChannel&) = delete;

    // Any thread (the GUI thread): one line, no line end.
    void Send(std::string line);
    // The pipe's thread: set while lines wait.
    HANDLE Waiting() const { return FWaiting; }
    std::deque<std::string> Take();

private:
    std::mutex FLock;
    std::deque<std::string> FLines;  // guarded by FLock
    HANDLE FWaiting;                 // manual-reset: set by Send, reset by Take under FLock
};
