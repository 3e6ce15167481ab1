/*
 * Plays a list of steps on a thread of its own, over a serial port or a TCP socket. Run clears the
 * last failure, resets both events and starts the player; Play stops at the first step that
 * returns a text; Finish waits, aborts on timeout, joins and returns that text. The mutex covers
 * the received bytes and the failure but not the line's handles, so these must not be changed from
 * outside while a script plays. winsock2.h stands first because windows.h may otherwise bring in
 * the older winsock.h, whose declarations clash with it.
 */
#include <winsock2.h>

#include "support/ScriptedDevice.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Short reads keep Expect and Silence close to the bytes' real arrival.
const DWORD DeviceReadMs = 5;
// socat makes the line's pty once it takes the connection, after the child of
// the previous one has ended.
const DWORD LineWaitMs = 10000;

ULONGLONG Now() { return GetTickCount64(); }

// Whether the port opens as a serial port: its pty is there and not hung up.
bool PortThere(const char* port) {
    HANDLE handle = CreateFileA((std::string("\\\\.\\") + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // A link whose pty is gone still opens; it fails here.
    const bool there = GetCommState(handle, &dcb) != 0;
    CloseHandle(handle);
    return there;
}

// Polls in both directions: for the port to appear after a connect, and for it to vanish after a
// close.
bool WaitFor(bool there, const char* port) {
    const ULONGLONG deadline = Now() + LineWaitMs;
    while (PortThere(port) != there) {
        if (Now() >= deadline) return false;
        Sleep(DeviceReadMs);
    }
    return true;
}

}  // namespace

const char* const ScriptedDevice::HangUpPort = "COM13";

ScriptedDevice::Step ScriptedDevice::Expect(std::string bytes, DWORD timeoutMs) {
    return Step{Step::Kind::Expect, {std::move(bytes)}, timeoutMs, {}, {}};
}

ScriptedDevice::Step ScriptedDevice::Send(std::string bytes) {
    return Step{Step::Kind::Send, {std::move(bytes)}, 0, {}, {}};
}

ScriptedDevice::Step ScriptedDevice::SendBursts(std::vector<std::string> bursts, DWORD gapMs) {
    return Step{Step::Kind::Send, std::move(bursts), gapMs, {}, {}};
}

ScriptedDevice::Step ScriptedDevice::Pause(DWORD ms) { return Step{Step::Kind::Pause, {}, ms, {}, {}}; }

ScriptedDevice::Step ScriptedDevice::Silence(DWORD ms) { return Step{Step::Kind::Silence, {}, ms, {}, {}}; }

ScriptedDevice::Step ScriptedDevice::Listen(DWORD ms) { return Step{Step::Kind::Listen, {}, ms, {}, {}}; }

ScriptedDevice::Step ScriptedDevice::AnswerChecks(DWORD ms) { return Step{Step::Kind::AnswerChecks, {}, ms, {}, {}}; }

ScriptedDevice::Step ScriptedDevice::Do(std::function<void()> action) {
    return Step{Step::Kind::Do, {}, 0, std::move(action), {}};
}

ScriptedDevice::Step ScriptedDevice::Serve(Server serve) {
    return Step{Step::Kind::Serve, {}, 0, {}, std::move(serve)};
}

ScriptedDevice::Step ScriptedDevice::HangUp() { return Step{Step::Kind::HangUp, {}, 0, {}, {}}; }

ScriptedDevice::ScriptedDevice(const char* port)
    : abort_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), done_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {
    port_ = CreateFileA((std::string("\\\\.\\") + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!IsOpen()) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current settings are read first, so the fields not set below keep their values.
    GetCommState(port_, &dcb);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(port_, &dcb);
    // A read gives up after 5 ms in total, a write after 10 ms plus 10 ms for each byte, so 40 ms
    // for three bytes.
    COMMTIMEOUTS timeouts{0, 0, DeviceReadMs, 10, 10};
    SetCommTimeouts(port_, &timeouts);
    DrainQuietly();
}

ScriptedDevice::ScriptedDevice(HangUpLine)
    : abort_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), done_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {
    const char* tcpPort = getenv("VESK_HANGUP_PORT");  // set by the Wine session
    WSADATA data;
    if (!tcpPort || WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(atoi(tcpPort)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect undoes WSAStartup here; after a good one, Close does it.
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        WSACleanup();
        return;
    }
    socket_ = s;
    if (!WaitFor(true, HangUpPort)) Close();
}

ScriptedDevice::~ScriptedDevice() {
    // The player must have ended before the handles it uses are closed.
    Finish(0);
    Close();
    CloseHandle(abort_);
    CloseHandle(done_);
}

// A connection's end hangs its line up. The next connection's port must not be
// taken for this one's, which lingers until socat has seen the end.
void ScriptedDevice::Close() {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
    // The fields are reset as they are closed, so a second call, as by the destructor after a
    // HangUp step, ends here and WSACleanup runs once for each start.
    if (socket_ == NoSocket) return;
    closesocket(static_cast<SOCKET>(socket_));
    socket_ = NoSocket;
    WaitFor(false, HangUpPort);
    WSACleanup();
}

void ScriptedDevice::Run(std::vector<Step> script) {
    // Joins an earlier player, aborting it if it still runs: assigning to a joinable std::thread
    // would end the program.
    Finish(0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_.clear();
    }
    ResetEvent(abort_);
    ResetEvent(done_);
    // The script moves into the thread, so the caller's list need not outlive this call.
    player_ = std::thread([this, script = std::move(script)] {
        Play(script);
        SetEvent(done_);
    });
}

std::string ScriptedDevice::Finish(DWORD timeoutMs) {
    // Without a player to join, the last result is returned again.
    if (!player_.joinable()) return failure_;
    bool timedOut = WaitForSingleObject(done_, timeoutMs) != WAIT_OBJECT_0;
    if (timedOut) SetEvent(abort_);
    // This join has no time limit. Waits in the steps look at abort_, but a Do or Serve step has
    // to return by itself.
    player_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // An aborted step's own text is kept; this one serves where none was left, as when a Listen
    // was cut short.
    if (timedOut && failure_.empty()) failure_ = "script still running, aborted";
    return failure_;
}

std::string ScriptedDevice::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedDevice::Play(const std::vector<Step>& script) {
    for (size_t i = 0; i < script.size(); ++i) {
        std::string failure = PlayStep(script[i]);
        if (!failure.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Steps count from 0, so "step 2" is the third in the list.
            failure_ = "step " + std::to_string(i) + ": " + failure;
            return;
        }
    }
}

std::string ScriptedDevice::PlayStep(const Step& step) {
    switch (step.kind) {
    case Step::Kind::Expect:
        return ExpectBytes(step.bursts.front(), step.ms);
    case Step::Kind::Send:
        for (size_t i = 0; i < step.bursts.size(); ++i) {
            // The gap comes before every burst but the first: three bursts 20 ms apart take two
            // waits, and an abort during either ends the step.
            if (i > 0 && WaitForSingleObject(abort_, step.ms) == WAIT_OBJECT_0) return "aborted";
            Write(step.bursts[i]);
        }
        return "";
    case Step::Kind::Pause:
        return WaitForSingleObject(abort_, step.ms) == WAIT_OBJECT_0 ? "aborted" : "";
    case Step::Kind::Silence: {
        const std::string got = ReadFor(step.ms);
        return got.empty() ? "" : "expected silence, got " + Printable(got);
    }
    case Step::Kind::Listen:
        ReadFor(step.ms);
        return "";
    case Step::Kind::AnswerChecks:
        ReadFor(step.ms, true);
        return "";
    case Step::Kind::Do:
        step.action();
        return "";
    case Step::Kind::Serve: {
        // The Line lives only as long as this step, so serve must not keep a reference to it.
        Line line(*this);
        return step.serve(line);
    }
    case Step::Kind::HangUp:
        // Also true after an earlier HangUp, which leaves no socket, so a second one in a script
        // fails.
        if (socket_ == NoSocket) return "this line cannot hang up";
        Close();
        return "";
    }
    return "unknown step";
}

std::string ScriptedDevice::ExpectBytes(const std::string& bytes, DWORD timeoutMs) {
    std::string got;
    ULONGLONG deadline = Now() + timeoutMs;
    // Takes no more than the expected count: when three bytes come for an expected two, the third
    // waits for the next step. A wrong byte is reported once the count is full or the time is up.
    while (got.size() < bytes.size()) {
        if (Now() >= deadline || WaitForSingleObject(abort_, 0) == WAIT_OBJECT_0) {
            return "expected " + Printable(bytes) + ", got only " + Printable(got);
        }
        char byte;
        if (ReadByte(byte)) got += byte;
    }
    return got == bytes ? "" : "expected " + Printable(bytes) + ", got " + Printable(got);
}

std::string ScriptedDevice::ReadFor(DWORD ms, bool answerChecks) {
    std::string got;
    ULONGLONG end = Now() + ms;
    while (Now() < end && WaitForSingleObject(abort_, 0) != WAIT_OBJECT_0) {
        char byte;
        if (!ReadByte(byte)) continue;
        got += byte;
        // Looking at the last two bytes after each one finds a check whose bytes came in separate
        // reads. The literal is split because e is a hex digit and would be read into the escape.
        if (answerChecks && got.size() >= 2 && got.compare(got.size() - 2, 2, "\x1b" "e") == 0) Write("\x1b" "y");
    }
    return got;
}

bool ScriptedDevice::ReadByte(char& byte) {
    if (socket_ != NoSocket) {
        const SOCKET s = static_cast<SOCKET>(socket_);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait{0, static_cast<long>(DeviceReadMs * 1000)};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1 || recv(s, &byte, 1, 0) != 1) return false;
    } else if (port_ == INVALID_HANDLE_VALUE) {
        // Waiting on abort_ keeps the callers' loops from spinning and lets an abort through at
        // once.
        WaitForSingleObject(abort_, DeviceReadMs);  // hung up: nothing comes
        return false;
    } else {
        DWORD count = 0;
        if (!ReadFile(port_, &byte, 1, &count, nullptr) || count != 1) return false;
    }
    // Received may be called from the test's thread while the script plays.
    std::lock_guard<std::mutex> lock(mutex_);
    received_ += byte;
    return true;
}

void ScriptedDevice::Write(const std::string& bytes) {
    if (socket_ != NoSocket) {
        send(static_cast<SOCKET>(socket_), bytes.data(), static_cast<int>(bytes.size()), 0);
        return;
    }
    DWORD written = 0;
    if (port_ != INVALID_HANDLE_VALUE) WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void ScriptedDevice::DrainQuietly() {
    char byte;
    DWORD count = 0;
    int quietReads = 0;
    // Ends after four empty reads in a row, about 20 ms of quiet; a byte starts the count again.
    // It reads the port directly, so leftovers do not enter received_.
    while (quietReads < 4) {
        bool got = ReadFile(port_, &byte, 1, &count, nullptr) && count == 1;
        quietReads = got ? 0 : quietReads + 1;
    }
}

std::string ScriptedDevice::Printable(const std::string& bytes) {
    std::string text = "\"";
    for (unsigned char c : bytes) {
        // The backslash goes out in hex too, as \x5C, so a backslash in the result always begins
        // an escape. ESC followed by a gives "\x1Ba".
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text + "\"";
}
