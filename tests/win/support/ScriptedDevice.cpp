#include "support/ScriptedDevice.h"

#include <cstdio>

namespace {

// Short reads keep Expect and Silence close to the bytes' real arrival.
const DWORD DeviceReadMs = 5;

ULONGLONG Now() { return GetTickCount64(); }

}  // namespace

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

ScriptedDevice::ScriptedDevice(const char* port)
    : port_(CreateFileA((std::string("\\\\.\\") + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)),
      abort_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      done_(CreateEventA(nullptr, TRUE, TRUE, nullptr)) {
    if (!IsOpen()) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(port_, &dcb);
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    SetCommState(port_, &dcb);
    COMMTIMEOUTS timeouts{0, 0, DeviceReadMs, 10, 10};
    SetCommTimeouts(port_, &timeouts);
    DrainQuietly();
}

ScriptedDevice::~ScriptedDevice() {
    Finish(0);
    if (IsOpen()) CloseHandle(port_);
    CloseHandle(abort_);
    CloseHandle(done_);
}

void ScriptedDevice::Run(std::vector<Step> script) {
    Finish(0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_.clear();
    }
    ResetEvent(abort_);
    ResetEvent(done_);
    player_ = std::thread([this, script = std::move(script)] {
        Play(script);
        SetEvent(done_);
    });
}

std::string ScriptedDevice::Finish(DWORD timeoutMs) {
    if (!player_.joinable()) return failure_;
    bool timedOut = WaitForSingleObject(done_, timeoutMs) != WAIT_OBJECT_0;
    if (timedOut) SetEvent(abort_);
    player_.join();
    std::lock_guard<std::mutex> lock(mutex_);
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
        Line line(*this);
        return step.serve(line);
    }
    }
    return "unknown step";
}

std::string ScriptedDevice::ExpectBytes(const std::string& bytes, DWORD timeoutMs) {
    std::string got;
    ULONGLONG deadline = Now() + timeoutMs;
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
        if (answerChecks && got.size() >= 2 && got.compare(got.size() - 2, 2, "\x1b" "e") == 0) Write("\x1b" "y");
    }
    return got;
}

bool ScriptedDevice::ReadByte(char& byte) {
    DWORD count = 0;
    if (!ReadFile(port_, &byte, 1, &count, nullptr) || count != 1) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    received_ += byte;
    return true;
}

void ScriptedDevice::Write(const std::string& bytes) {
    DWORD written = 0;
    WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void ScriptedDevice::DrainQuietly() {
    char byte;
    DWORD count = 0;
    int quietReads = 0;
    while (quietReads < 4) {
        bool got = ReadFile(port_, &byte, 1, &count, nullptr) && count == 1;
        quietReads = got ? 0 : quietReads + 1;
    }
}

std::string ScriptedDevice::Printable(const std::string& bytes) {
    std::string text = "\"";
    for (unsigned char c : bytes) {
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
