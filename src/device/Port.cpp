#include "device/Port.h"

#include <cctype>

#include "device/Answer.h"

namespace {

const DWORD DrainReadMs = 1;     // keeps a send short when nothing waits
const DWORD DrainLimitMs = 500;  // far above any real stale answer

// "COM10" and above open only through their device path; the path works for
// every COM port, so all of them go that way.
AnsiString DevicePath(const AnsiString& port) {
    AnsiString name = port;
    if (!name.empty() && name.back() == ':') name.pop_back();
    bool numbered = name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 &&
                    name.find_first_not_of("0123456789", 3) == AnsiString::npos;
    return numbered ? "\\\\.\\" + name : port;
}

bool ParseBaud(const AnsiString& text, DWORD& baud) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    }
    baud = std::stoul(text);
    return baud > 0;
}

}  // namespace

AnsiString TPort::Open(const AnsiString& name, const AnsiString& baudText) {
    handle_ = CreateFileA(DevicePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return "Error, Unable to Open Port " + name;
    AnsiString failure;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    DWORD baud = 0;
    if (!GetCommState(handle_, &dcb)) {
        failure = "ERROR, Unable to get port settings.";
    } else if (!ParseBaud(baudText, baud)) {
        failure = "Error, Unable to change port settings";
    } else {
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        // The line has no flow control: a driver default of CTS, DSR or XON/XOFF
        // flow control could hold every write back for good.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        if (!SetCommState(handle_, &dcb)) {
            failure = "Error, Unable to change port settings";
        } else if (!GetCommTimeouts(handle_, &timeouts_)) {
            failure = "ERROR, Unable to get COMMTIMEOUTS.";
        } else {
            timeouts_.WriteTotalTimeoutMultiplier = 10;
            timeouts_.WriteTotalTimeoutConstant = 10;
            if (!ApplyReadTimeout(static_cast<DWORD>(ReplyGapMs))) failure = "ERROR, Unable to change COMMTIMEOUTS.";
        }
    }
    if (!failure.empty()) Close();
    return failure;
}

void TPort::Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

bool TPort::ApplyReadTimeout(DWORD totalMs) {
    COMMTIMEOUTS timeouts = timeouts_;
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = totalMs;
    return SetCommTimeouts(handle_, &timeouts);
}

// A driver that aborts on a line error (framing, overrun, break) fails every
// later read and write until the error is cleared.
void TPort::ClearLineError() {
    DWORD errors = 0;
    ClearCommError(handle_, &errors, nullptr);
}

PortRead TPort::ReadOnce(char& byte) {
    DWORD count = 0;
    if (!ReadFile(handle_, &byte, 1, &count, nullptr)) {
        ClearLineError();
        return PortRead::Failed;
    }
    return count == 1 ? PortRead::Byte : PortRead::Silence;
}

PortRead TPort::Read(char& byte) {
    const ULONGLONG began = GetTickCount64();
    PortRead read = ReadOnce(byte);
    if (read == PortRead::Silence && GetTickCount64() - began < ReplyGapMs / 2) return PortRead::Failed;
    return read;
}

void TPort::Drain() {
    const bool quick = ApplyReadTimeout(DrainReadMs);
    const ULONGLONG deadline = GetTickCount64() + DrainLimitMs;
    char byte;
    for (size_t count = 0; count < MaxAnswerBytes && GetTickCount64() < deadline; ++count) {
        if (ReadOnce(byte) != PortRead::Byte) break;
    }
    if (quick) ApplyReadTimeout(static_cast<DWORD>(ReplyGapMs));
}

bool TPort::Write(const AnsiString& bytes) {
    DWORD written = 0;
    if (WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        return written == bytes.size();
    }
    ClearLineError();
    return false;
}

bool TPort::Gone() {
    DWORD errors = 0;
    return !ClearCommError(handle_, &errors, nullptr);
}
