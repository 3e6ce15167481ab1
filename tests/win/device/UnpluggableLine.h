#pragma once
// A serial line that can be pulled out, as a USB adapter is: socat (a Unix
// program, which Wine starts) makes COM1 a pty and connects the pty's far end
// to this test over TCP, and the test plays the device on that connection.
// Unplug closes the connection: socat ends and closes the pty, and COM1 is
// gone (reads bring nothing, ClearCommError and writes fail).
#include <winsock2.h>
#include <windows.h>

#include <string>

namespace devicetest {

class UnpluggableLine {
public:
    // The port that the line is, as TLink::Open takes it.
    static constexpr const char* Port = "COM1:";

    UnpluggableLine();
    ~UnpluggableLine();
    UnpluggableLine(const UnpluggableLine&) = delete;
    UnpluggableLine& operator=(const UnpluggableLine&) = delete;

    // socat runs and is connected: the line is there.
    bool Plugged() const { return device_ != INVALID_SOCKET; }
    // What the device hears, once count bytes came; less after timeoutMs.
    std::string Hear(size_t count, DWORD timeoutMs = 5000);
    void Unplug();

private:
    SOCKET listener_ = INVALID_SOCKET;
    SOCKET device_ = INVALID_SOCKET;
};

}  // namespace devicetest
