/*
 * Gives the link tests their common ground: a fixture that opens and closes one shared link
 * against a scripted device, a probe that finds the link's handles, and helpers that wait for and
 * judge answers. Commands built here carry a callback that adds each completion to one static
 * list, which tests then poll through the waiting helpers. That list and its hook have no lock, so
 * completions must run on the thread that reads them. The fixture empties the list before each
 * test.
 */
#include "DeviceTestSupport.h"

#include <cstdio>
#include <set>

#include "support/CpuTime.h"
#include "vcl/Application.h"
#include "vcl/Thread.h"

namespace devicetest {

std::function<void(const Ended&)> OnCompletion;

const char* Name(AnswerEnd end) {
    switch (end) {
    case AnswerEnd::Answered:
        return "Answered";
    case AnswerEnd::Cancelled:
        return "Cancelled";
    case AnswerEnd::Closed:
        return "Closed";
    case AnswerEnd::Unreachable:
        return "Unreachable";
    }
    return "?";
}

void PrintTo(const Ended& ended, std::ostream* out) {
    *out << "{" << ended.command << " " << Name(ended.end) << " " << Dev::Printable(ended.reply) << "}";
}

std::vector<Ended>& Completions() {
    static std::vector<Ended> completions;
    return completions;
}

bool CompletedCount(size_t count) { return Completions().size() >= count; }

// The entry goes into the list before the hook runs, so the hook already finds its own completion
// there. It is handed a local copy, which stays valid even if the hook clears the list or makes it
// grow.
TCompletion Record(int command) {
    return [command](const TAnswer& answer) {
        const Ended ended{command, answer.End, answer.Reply};
        Completions().push_back(ended);
        if (OnCompletion) OnCompletion(ended);
    };
}

TCommand CardCommand(const AnsiString& bytes, AnswerForm form, int command) {
    return {bytes, form, 0, Record(command)};
}

TCommand Exchange(const AnsiString& bytes, int command, unsigned long waitMs) {
    return {bytes, AnswerForm::Reply, waitMs, Record(command)};
}

AnsiString Joined(const std::vector<std::string>& bursts) {
    AnsiString joined;
    for (const auto& burst : bursts) joined += burst;
    return joined;
}

// Picks out the answer in the bytes sent: zeros and everything before the first ESC are dropped. A
// Status is ESC and one more byte, with repeated ESCs taken as one. So 0, x, ESC, ESC, 0x30, 0x31
// gives ESC 0x30 as Status, but ESC, ESC, 0x30, 0x31 in another form.
AnsiString AnswerIn(const std::string& sent, AnswerForm form) {
    AnsiString answer;
    for (char c : sent) {
        if (c == 0 || (answer.empty() && c != ESC)) continue;
        if (form == AnswerForm::Status && answer.size() == 1 && c == ESC) continue;
        answer += c;
        if (form == AnswerForm::Status && answer.size() == 2) break;
    }
    return answer;
}

// True when reply is a shorter beginning of the whole answer and ends exactly where a burst ended.
// With the bursts ESC "ab" and "cd" in Reply form, ESC "ab" passes and ESC "a" does not. The last
// burst is left out, as after it the answer is whole; a single burst thus has no seam.
bool CutAtASeam(const AnsiString& reply, const std::vector<std::string>& bursts, AnswerForm form) {
    const AnsiString whole = AnswerIn(Joined(bursts), form);
    if (reply.size() >= whole.size() || whole.compare(0, reply.size(), reply) != 0) return false;
    std::string sent;
    for (size_t b = 0; b + 1 < bursts.size(); ++b) {
        sent += bursts[b];
        if (AnswerIn(sent, form).size() == reply.size()) return true;
    }
    return false;
}

// The condition is tested after pumping and before the deadline, so it gets one look even with a
// timeout of 0. The wait ends early on a message, and after 10 ms anyway, to notice conditions
// that change without one.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        Application->ProcessMessages();
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms) { PumpUntil([] { return false; }, ms); }

// Pumps no messages, unlike PumpUntil: whatever needs this thread's queue to be served cannot come
// true here.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
    return true;
}

// The high word tells what is in the queue now, the low word what came since the last look.
// Nothing is taken out.
bool CompletionPosted() { return HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE; }

namespace {

// The system's handle list, as NtQuerySystemInformation gives it (its class 16).
struct HandleEntry {
    // The fields must keep the system's layout, since the raw buffer is read through them.
    ULONG processId;
    BYTE objectType;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};
struct HandleList {
    ULONG count;
    // Only the first of count entries; the others follow it in the buffer.
    HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// The call fails for a handle that is not a communications device. On a port it also clears the
// error state.
bool IsSerialPort(HANDLE handle) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(handle, &errors, &status) != FALSE;
}

// The handles this process holds.
std::set<HANDLE> Handles() {
    static const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    std::set<HANDLE> handles;
    std::vector<char> buffer(1 << 16);
    ULONG length = 0;
    LONG status;
    // STATUS_INFO_LENGTH_MISMATCH: handles came meanwhile; a larger buffer.
    while ((status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
           static_cast<LONG>(0xC0000004)) {
        buffer.resize(buffer.size() * 2);
    }
    // Any other failure yields an empty set, which looks the same as no handles.
    if (status != 0) return handles;
    const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
    for (ULONG i = 0; i < list->count; ++i) {
        const HandleEntry& entry = list->entries[i];
        if (entry.processId == GetCurrentProcessId()) {
            handles.insert(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry.handle)));
        }
    }
    return handles;
}

}  // namespace

// One link serves all tests in the process, so each test must close it rather than rely on its
// destruction.
TLink& Link() {
    static TLink link;
    return link;
}

LinkProbe::~LinkProbe() { Forget(); }

// Only the thread handles are our own copies and get closed; the port's handle belongs to the link
// and is merely dropped.
void LinkProbe::Forget() {
    for (HANDLE thread : threads_) CloseHandle(thread);
    threads_.clear();
    port_ = INVALID_HANDLE_VALUE;
}

// Finds the link's handles by difference: with 4 and 8 before and 4, 8 and 12 after, only 12 is
// examined. Nothing else in the process should open ports or start threads meanwhile, or those
// would be taken for the link's.
bool LinkProbe::Open(const char* port, const char* baud) {
    Forget();
    const std::set<HANDLE> before = Handles();
    const bool opened = Link().Open(port, baud);
    for (HANDLE handle : Handles()) {
        if (before.count(handle)) continue;
        if (IsSerialPort(handle)) port_ = handle;
        // The thread's handle is the link's, closed with it: a copy of our own.
        HANDLE thread = nullptr;
        // GetThreadId gives 0 for a handle that is not a thread's. The copy keeps the thread's
        // times readable after the thread has ended.
        if (GetThreadId(handle) != 0 && DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &thread,
                                                        THREAD_QUERY_INFORMATION, FALSE, 0)) {
            threads_.push_back(thread);
        }
    }
    return opened;
}

DWORD LinkProbe::InputBytes() const {
    DWORD errors = 0;
    COMSTAT status{};
    // A failed query, as when no port was found, counts as 0 bytes.
    return ClearCommError(port_, &errors, &status) ? status.cbInQue : 0;
}

bool LinkProbe::WaitForInput(DWORD count, DWORD timeoutMs) const {
    return WaitUntil([&] { return InputBytes() >= count; }, timeoutMs);
}

double LinkProbe::ThreadCpuSeconds() const {
    double seconds = 0;
    for (HANDLE thread : threads_) {
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) seconds += CpuSeconds(kernel, user);
    }
    return seconds;
}

void EmptyInput(const char* port) {
    // Share mode 0 makes this fail while the port is open elsewhere, and then nothing is emptied.
    // The prefix also admits ports above COM9.
    HANDLE handle = CreateFileA((std::string("\\\\.\\") + port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    PurgeComm(handle, PURGE_RXCLEAR);
    CloseHandle(handle);
}

// The thread copies done_ as it is built, so done_ must be declared before thread_. The text
// behind what is not copied and must outlive the watchdog.
Watchdog::Watchdog(const char* what, DWORD timeoutMs)
    : done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), thread_([what, timeoutMs, done = done_] {
          if (WaitForSingleObject(done, timeoutMs) == WAIT_TIMEOUT) {
              fprintf(stderr, "deadlock: %s did not end within %lu ms\n", what, timeoutMs);
              fflush(stderr);
              TerminateProcess(GetCurrentProcess(), 3);
          }
      }) {}

// The event is closed only after the join, when the thread can no longer be waiting on it.
Watchdog::~Watchdog() {
    SetEvent(done_);
    thread_.join();
    CloseHandle(done_);
}

void LinkTest::SetUp() {
    InitSynchronize();
    Completions().clear();
    OnCompletion = nullptr;
    device = std::make_unique<ScriptedDevice>("COM6");
    ASSERT_TRUE(device->IsOpen());
    link = std::make_unique<LinkProbe>();
    Reopen();
}

std::vector<Dev::Step> CloseChecked() {
    return {Dev::Expect(Esc(AbandonCommand)), Dev::Expect(Esc(CheckCommand)), Dev::Send(CheckAnswer)};
}

void LinkTest::Reopen() {
    ASSERT_TRUE(link->Open("COM5:"));
    ASSERT_NE(link->Port(), INVALID_HANDLE_VALUE) << "the link's port is not among the process's handles";
    // Takes the ESC a that the link sends on opening off the line, so that a test's own script
    // starts after it.
    device->Run({Dev::Expect(Esc("a"))});
    ASSERT_EQ(device->Finish(), "");
}

void LinkTest::TearDown() {
    // First: completions that the close ends must not reach a test's locals.
    OnCompletion = nullptr;
    // Closed while the device still exists, so that the other end of the line is there for what
    // the close sends.
    Link().Close();
    link.reset();
    device.reset();
}

}  // namespace devicetest
