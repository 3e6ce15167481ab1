#pragma once
// What the link tests share: the link on COM5 against a scripted device on COM6,
// completions that record how each command ended, the link's port and thread
// told apart from the rest of the process, a message pump that waits for a
// condition, and a watchdog that turns a deadlock into a failure.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "device/Comm.h"
#include "device/DeviceBytes.h"
#include "support/ScriptedDevice.h"
#include "vcl/System.h"

namespace devicetest {

using Dev = ScriptedDevice;

inline AnsiString Esc(const AnsiString& bytes) { return ESC + bytes; }
inline const AnsiString LoneEsc(1, ESC);

// The bytes after the ESC of a write of card 1230004567 (the frame the window sends).
const AnsiString WriteBytes = AnsiString("w") + ESC + "s" + ESC + "\x02" + ";1230004567?" + FS;

// How one command ended, as its completion was told.
struct Ended {
    int command;
    AnswerEnd end;
    AnsiString reply;
    bool operator==(const Ended& o) const { return command == o.command && end == o.end && reply == o.reply; }
};
const char* Name(AnswerEnd end);
void PrintTo(const Ended& ended, std::ostream* out);

// Every completion run so far, in order. GUI thread only: completions run there.
std::vector<Ended>& Completions();
bool CompletedCount(size_t count);
// Runs inside a completion after it recorded, when set.
extern std::function<void(const Ended&)> OnCompletion;
// A completion that records the command's end under its number.
TCompletion Record(int command);

TCommand CardCommand(const AnsiString& bytes, AnswerForm form, int command);
inline TCommand ReadCard(int command, const AnsiString& bytes = ReadCommand) {
    return CardCommand(bytes, AnswerForm::Reply, command);
}
inline TCommand WriteCard(int command, const AnsiString& bytes = WriteBytes) {
    return CardCommand(bytes, AnswerForm::Status, command);
}
TCommand Exchange(const AnsiString& bytes, int command, unsigned long waitMs = ExchangeWaitMs);

// The bursts as one piece.
AnsiString Joined(const std::vector<std::string>& bursts);
// What the link makes of bytes sent as a command's answer: from the first ESC,
// 00 bytes dropped; a write's answer is its ESC and one status byte.
AnsiString AnswerIn(const std::string& sent, AnswerForm form);
// Whether reply is what a stall of the machine makes of the answer sent in
// bursts: cut where two bursts met, as a silence of 50 ms there rightly ends
// it. A run with such a cut tells nothing of the link; the rest of the answer
// arrives afterwards, as noise or in the next command's answer.
bool CutAtASeam(const AnsiString& reply, const std::vector<std::string>& bursts, AnswerForm form);

// Handles the application's messages until done() holds; false after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// Handles messages for ms: room for a wrong completion to show itself.
void PumpFor(DWORD ms);
// Waits (handling no messages) until done() holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// The GUI thread has a posted message waiting: a completion's wake-up.
bool CompletionPosted();

// An event that a step of the device sets and the test waits for.
class Signal {
public:
    Signal() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Signal() { CloseHandle(event_); }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    void Set() { SetEvent(event_); }
    void Reset() { ResetEvent(event_); }
    bool Wait(DWORD timeoutMs = 5000) { return WaitForSingleObject(event_, timeoutMs) == WAIT_OBJECT_0; }
    Dev::Step Raise() { return Dev::Do([this] { Set(); }); }

private:
    HANDLE event_;
};

// What a good device hears when the close abandons a card command: the ESC a,
// and the check that settles whether an answer crossed it, which it answers.
std::vector<Dev::Step> CloseChecked();

// The link under test: one per test program, as a session has one.
TLink& Link();

// Opens the link and finds what it made among the process's handles and
// threads: the port (to read its settings and its input queue) and the thread.
class LinkProbe {
public:
    LinkProbe() = default;
    ~LinkProbe();
    LinkProbe(const LinkProbe&) = delete;
    LinkProbe& operator=(const LinkProbe&) = delete;

    // Link().Open's result.
    bool Open(const char* port, const char* baud = "9600");
    // INVALID_HANDLE_VALUE when no port opened.
    HANDLE Port() const { return port_; }
    // The bytes waiting in the port's input.
    DWORD InputBytes() const;
    bool WaitForInput(DWORD count, DWORD timeoutMs = 5000) const;
    // The threads that Link().Open started, and their CPU time.
    size_t ThreadCount() const { return threads_.size(); }
    double ThreadCpuSeconds() const;

private:
    void Forget();

    HANDLE port_ = INVALID_HANDLE_VALUE;  // the link's own: never closed here
    std::vector<HANDLE> threads_;         // duplicated, closed here
};

// Throws away what waits in a port's input: what a test leaves there (a
// chattering line) must not reach the next one. The port must not be open.
void EmptyInput(const char* port);

// Ends the test program with a message when it outlives timeoutMs: turns a
// deadlock of the code under test into a prompt, named failure.
class Watchdog {
public:
    Watchdog(const char* what, DWORD timeoutMs);
    ~Watchdog();

private:
    HANDLE done_;
    std::thread thread_;
};

// Link open on COM5, scripted device on COM6 (it has heard the link's opening
// ESC a), no completions recorded.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the link after a close; the device hears the opening's ESC a and
    // nothing before it.
    void Reopen();

    std::unique_ptr<ScriptedDevice> device;
    std::unique_ptr<LinkProbe> link;
};

}  // namespace devicetest
