#include "device/Comm.h"

#include <cctype>

#include "device/DeviceBytes.h"
#include "vcl/Dialogs.h"

HANDLE CommHandle = INVALID_HANDLE_VALUE;
TVesk* Listener = nullptr;
FairLock PortLock;
TLineLostHandler OnLineLost = nullptr;

namespace {

const DWORD ReplyGapMs = 50;   // a reply ends after this much silence
const DWORD DrainReadMs = 1;   // keeps a send short when nothing waits
const DWORD DrainLimitMs = 500;  // far above any real stale reply

// The communications check and its answer: the device answers nothing else
// with ESC "y", so it marks where the answers to earlier commands end.
const char* const CheckCommand = "e";
const AnsiString CheckAnswer{ESC, 'y'};
const DWORD CheckWaitMs = 3000;

// A reply that ends in a lone ESC is only the first part of a status.
bool AwaitsStatus(const AnsiString& reply) { return !reply.empty() && reply.back() == ESC; }

// The port as OpenComm was given it. GUI thread only.
AnsiString portName;
// Set when an exchange gave up before its answer was whole (none came, or only
// an ESC): the device may still send it, and the next command's listener would
// take it for the card's answer. Cleared once a communications check has seen
// it through. GUI thread only.
bool answerOutstanding = false;

// Applies the given write fields and a plain total read timeout of totalMs.
bool ApplyTimeouts(COMMTIMEOUTS timeouts, DWORD totalMs) {
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = totalMs;
    return SetCommTimeouts(CommHandle, &timeouts);
}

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

// Clears a line error (framing, overrun, break) so the port works again; the
// line settings are left as they are.
void ClearLineError(HANDLE port) {
    DWORD errors = 0;
    ClearCommError(port, &errors, nullptr);
}

// Shows the failure, closes the port and leaves it not open.
bool FailOpen(const char* message) {
    ShowMessage(message);
    CloseHandle(CommHandle);
    CommHandle = INVALID_HANDLE_VALUE;
    return false;
}

bool OpenAndConfigure(const AnsiString& port, const AnsiString& baudText) {
    CommHandle = CreateFileA(DevicePath(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (CommHandle == INVALID_HANDLE_VALUE) {
        ShowMessage("Error, Unable to Open Port " + port);
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(CommHandle, &dcb)) return FailOpen("ERROR, Unable to get port settings.");
    DWORD baud = 0;
    if (!ParseBaud(baudText, baud)) return FailOpen("Error, Unable to change port settings");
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
    if (!SetCommState(CommHandle, &dcb)) return FailOpen("Error, Unable to change port settings");
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(CommHandle, &timeouts)) return FailOpen("ERROR, Unable to get COMMTIMEOUTS.");
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 10;
    if (!ApplyTimeouts(timeouts, ReplyGapMs)) return FailOpen("ERROR, Unable to change COMMTIMEOUTS.");
    return true;
}

// Reads what waits in the input and returns it (00 bytes dropped), under a
// 1 ms read timeout when the timeouts can be read. Bounded in bytes and time:
// on a line that never falls silent it would hold the GUI thread for good.
// Caller holds PortLock.
AnsiString DrainInput() {
    COMMTIMEOUTS timeouts{};
    bool quick = GetCommTimeouts(CommHandle, &timeouts);
    if (quick) ApplyTimeouts(timeouts, DrainReadMs);
    const ULONGLONG deadline = GetTickCount64() + DrainLimitMs;
    AnsiString drained;
    char byte;
    for (size_t count = 0; count < MaxReplyBytes && GetTickCount64() < deadline; ++count) {
        if (ReadPortByte(CommHandle, byte) != PortRead::Byte) break;
        if (byte != 0) drained += byte;
    }
    if (quick) ApplyTimeouts(timeouts, ReplyGapMs);
    return drained;
}

// Drains, arms the listener with handler (if any), then writes text: the
// listener's first read comes after the write, so bytes that waited before the
// send never become the new command's reply. Without a handler, bytes drained
// while the listener is armed came after its command: they go to it, not away.
// Caller holds PortLock.
bool DrainArmWrite(const AnsiString& text, TReplyHandler handler) {
    bool open = CommHandle != INVALID_HANDLE_VALUE;
    AnsiString drained = open ? DrainInput() : AnsiString();
    if (Listener) {
        if (handler) {
            Listener->Arm(handler);
        } else if (!drained.empty() && Listener->Armed()) {
            Listener->TakeDrained(drained);
        }
    }
    if (!open) return false;
    DWORD written = 0;
    // A write cut short by its timeout left part of the command on the line.
    if (WriteFile(CommHandle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return written == text.size();
    }
    ClearLineError(CommHandle);
    return false;
}

// Ends at the deadline, once the reply is complete, or past MaxReplyBytes; a
// reply that awaits its status byte at the deadline gets its StatusWaitMs.
// Caller holds PortLock.
AnsiString CollectReplyLocked(DWORD waitMs) {
    AnsiString reply;
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    ULONGLONG lastByteAt = 0;
    for (size_t count = 0; count < MaxReplyBytes;) {
        const bool begun = !reply.empty();
        if (GetTickCount64() >= deadline && (!begun || ReplyComplete(reply, lastByteAt))) break;
        char byte;
        PortRead read = ReadReplyByte(CommHandle, byte);
        if (read == PortRead::Byte) {
            ++count;
            lastByteAt = GetTickCount64();
            if (byte != 0) reply += byte;
        } else if (begun && ReplyComplete(reply, lastByteAt)) {
            break;
        } else if (read == PortRead::Failed) {
            Sleep(FailedReadPauseMs);
        }
    }
    return reply;
}

// A communications check after an exchange that gave up: the device answers in
// order, so whatever comes before its answer to the check is that late answer,
// and nothing more of it can come afterwards. False when the check's answer did
// not come: the device is not answering. Caller holds PortLock.
bool SettleOutstandingAnswer() {
    if (!DrainArmWrite(ESC + AnsiString(CheckCommand), nullptr)) return false;
    const ULONGLONG deadline = GetTickCount64() + CheckWaitMs;
    AnsiString heard;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        heard += CollectReplyLocked(static_cast<DWORD>(deadline - now));
        if (heard.size() >= CheckAnswer.size() && heard.compare(heard.size() - CheckAnswer.size(), CheckAnswer.size(), CheckAnswer) == 0) {
            answerOutstanding = false;
            return true;
        }
    }
    return false;
}

// Whether a command waits for its card at the device: the listener is armed
// and no byte of the answer has come. Caller holds PortLock.
bool CommandWaitsAtDevice() { return Listener->Armed() && Listener->Reply().empty(); }

}  // namespace

PortRead ReadPortByte(HANDLE port, char& byte) {
    DWORD count = 0;
    if (!ReadFile(port, &byte, 1, &count, nullptr)) {
        ClearLineError(port);
        return PortRead::Failed;
    }
    return count == 1 ? PortRead::Byte : PortRead::Silence;
}

PortRead ReadReplyByte(HANDLE port, char& byte) {
    const ULONGLONG began = GetTickCount64();
    PortRead read = ReadPortByte(port, byte);
    if (read == PortRead::Silence && GetTickCount64() - began < ReplyGapMs / 2) return PortRead::Failed;
    return read;
}

bool ReplyComplete(const AnsiString& reply, ULONGLONG lastByteAt) {
    return !reply.empty() && (!AwaitsStatus(reply) || GetTickCount64() - lastByteAt >= StatusWaitMs);
}

bool LineGone(HANDLE port) {
    DWORD errors = 0;
    return !ClearCommError(port, &errors, nullptr);
}

bool OpenComm(const AnsiString& port, const AnsiString& baudText) {
    portName = port;
    answerOutstanding = false;
    bool opened = OpenAndConfigure(port, baudText);
    Listener = new TVesk(false, CommHandle);
    return opened;
}

const AnsiString& PortName() { return portName; }

bool WriteComm(const AnsiString& text) {
    std::lock_guard<FairLock> lock(PortLock);
    return DrainArmWrite(text, nullptr);
}

AnsiString CollectReply(int seconds) {
    std::lock_guard<FairLock> lock(PortLock);
    return CollectReplyLocked(static_cast<DWORD>(seconds) * 1000);
}

AnsiString Transact(const AnsiString& command, int seconds) {
    std::lock_guard<FairLock> lock(PortLock);
    DrainArmWrite(ESC + command, nullptr);
    AnsiString reply = CollectReplyLocked(static_cast<DWORD>(seconds) * 1000);
    // A 0-second exchange (the cancel) expects nothing. A late answer that a
    // later exchange took as its own still leaves its own answer to come, so
    // only the communications check clears this.
    if (seconds > 0 && (reply.empty() || AwaitsStatus(reply))) answerOutstanding = true;
    return reply;
}

bool SendCommand(const AnsiString& command, TReplyHandler handler) {
    std::lock_guard<FairLock> lock(PortLock);
    if (handler && answerOutstanding && !SettleOutstandingAnswer()) return false;
    if (DrainArmWrite(ESC + command, handler)) return true;
    // No answer can come to a command that never went out whole.
    if (handler && Listener) Listener->Disarm();
    return false;
}

void CancelCommand() {
    if (Listener) Listener->Disarm();
}

void CloseComm() {
    if (!Listener) return;
    // The pass under way ends promptly; then the port is free to tell a device
    // that still waits for a card to stop waiting: the next card swiped, even
    // after a restart, would otherwise be written with this command's data.
    Listener->Terminate();
    {
        std::lock_guard<FairLock> lock(PortLock);
        if (CommandWaitsAtDevice()) DrainArmWrite(ESC + AnsiString("a"), nullptr);
    }
    // From here on the link is closed: sends and exchanges, also those of a
    // handler that a delivery runs during the wait below, touch nothing.
    TVesk* listener = Listener;
    Listener = nullptr;
    HANDLE port = CommHandle;
    CommHandle = INVALID_HANDLE_VALUE;
    if (listener->Delivering()) {
        // Closed from inside a handler that the listener's delivery runs (it
        // waited in a nested message loop): the listener cannot end before this
        // close has returned. It ends once the handler returns, and frees itself.
        listener->ReleasePort();
        listener->SetFreeOnTerminate(true);
    } else {
        listener->WaitFor();  // serves a delivery that is still to come
        delete listener;
    }
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
}
