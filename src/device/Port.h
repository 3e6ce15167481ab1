#pragma once
// The serial port under the link: opening and configuring it, and reads and
// writes of bytes. Only the link's thread uses an open port.
#include <windows.h>

#include "vcl/System.h"

enum class PortRead { Byte, Silence, Failed };

class TPort {
public:
    TPort() = default;
    ~TPort() { Close(); }
    TPort(const TPort&) = delete;
    TPort& operator=(const TPort&) = delete;

    // Opens the named port ("COM1:") and sets its line and timeouts. On failure
    // returns the message that says why, and the port stays closed; empty on success.
    AnsiString Open(const AnsiString& name, const AnsiString& baudText);
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Close();

    // One byte within the 50 ms read timeout. A read that comes back at once
    // with nothing counts as failed, so that loops back off from it.
    PortRead Read(char& byte);
    // Throws away what waits in the input. Bounded in bytes and time: a line
    // that never falls silent would hold it for good.
    void Drain();
    // Writes bytes whole; false when the write failed or was cut short.
    bool Write(const AnsiString& bytes);
    // Whether the line is gone: the handle no longer works as a serial port (an
    // unplugged USB adapter, a hung-up line); reads may still return nothing then.
    bool Gone();

private:
    PortRead ReadOnce(char& byte);
    bool ApplyReadTimeout(DWORD totalMs);
    void ClearLineError();

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    COMMTIMEOUTS timeouts_{};  // as set at opening
};
