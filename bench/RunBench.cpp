// Figures of the operator's runs under Wine: a sequential write of many cards and
// a reading run of as many, against the scripted device answering each command at
// once on the null-modem pair COM5 <-> COM6. For each run: the time per card
// against the protocol's own minimum for it (the command's and the answer's bytes
// at 9600 baud, the 50 ms of silence that end a read's reply, and the run's
// pause), the CPU time per card of the GUI and link threads and of the journal's
// writer thread; the process's handle count and private bytes before and after
// both runs, and the journal's lines. Then, in two more runs of at most 200
// cards, the time from a card's completion until its journal line is on the disk
// and the longest time the GUI thread leaves a message unanswered; the latter
// also with the window idle, and through a coercivity change that the device
// never answers.
//   run_bench [cards]
// With "database": the sequential write alone, once without a card database
// and once with Default\CardDatabase naming one made afresh on the Wine
// session's PostgreSQL server, in a window started for each; the time per
// card of each and their ratio, and how soon after the run the database holds
// every card.
//   run_bench database [cards]
// With "pipe": the sequential write in the window, once from its button and
// once asked for over the automation pipe as VeskCard asks for it; the time
// per card of each and their ratio. Then the hand-over of many requests over
// the pipe, each one the window refuses (a locked site ID): the time from the
// request written until the window's exit line is read back, through the
// pipe's thread, the GUI thread and back.
//   run_bench pipe [cards] [requests]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "automation/PipeTestClient.h"
#include "SiteDatabase.h"
#include "automation/JobMessage.h"
#include "automation/WindowJobs.h"
#include "console/ExitCode.h"
#include "journal/JournalTestSupport.h"
#include "journal/JournalText.h"
#include "device/CardData.h"
#include "device/Comm.h"
#include "device/DeviceBytes.h"
#include "operator/Main.h"
#include "operator/MainWindowTest.h"
#include "settings/Settings.h"
#include "support/CpuTime.h"
#include "support/MessageBoxWatcher.h"

namespace {

using namespace operatortest;
using bench::Seconds;
using bench::Threads;
using journaltest::Environment;

const double BitsPerByte = 10;  // start bit, 8 data bits, stop bit
const double Baud = 9600;
const double ReplyGapSeconds = 0.050;

double LineSeconds(size_t bytes) { return static_cast<double>(bytes) * BitsPerByte / Baud; }

std::string CardData(int number) {
    char text[16];
    snprintf(text, sizeof text, "123%04d", number);
    return text;
}

struct Usage {
    DWORD handles;
    SIZE_T privateBytes;
};

// Counted, not asked for: under Wine GetProcessHandleCount and the private usage
// of GetProcessMemoryInfo read 0.
DWORD CountHandles() {
    const ULONG_PTR LastHandleValue = 1 << 16;
    DWORD count = 0;
    for (ULONG_PTR value = 4; value < LastHandleValue; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

SIZE_T CommittedPrivateBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    }
    return total;
}

Usage MeasureUsage() { return {CountHandles(), CommittedPrivateBytes()}; }

// On the device's thread: marks the time, and wakes the GUI thread's pump, which
// otherwise sleeps until a message comes.
void Mark(std::atomic<double>& at) {
    at = Seconds();
    PostMessageA(frmMain->Handle(), WM_NULL, 0, 0);
}

// Found from outside once the window has started: the link's thread, and the
// threads that the window started besides it (the journal's writer).
Threads linkThread, writerThreads;

double ProgramCpuSeconds() { return ThreadCpuSeconds() + linkThread.CpuSeconds(); }

const std::wstring Program = L"\\Zelvantrik\\run_bench";
const std::wstring JournalPath =
    Environment(L"ProgramData") + Program + L"\\cards-" + Environment(L"COMPUTERNAME") + L".csv";
const std::wstring PendingPath = Environment(L"LOCALAPPDATA") + Program + L"\\cards-pending.csv";

LONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Counts the line ends among the journal's bytes from..to, a piece at a time so
// that counting does not grow the process's memory; false when they cannot be
// read yet (the journal is being made, and shared with no one).
bool CountLineEnds(LONGLONG from, LONGLONG to, size_t& ends) {
    HANDLE file = CreateFileW(JournalPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER start;
    start.QuadPart = from;
    bool read = SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    ends = 0;
    char piece[65536];
    for (LONGLONG left = to - from; read && left > 0;) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<LONGLONG>(left, sizeof piece));
        read = ReadFile(file, piece, want, &got, nullptr) && got == want;
        ends += static_cast<size_t>(std::count(piece, piece + got, '\n'));
        left -= got;
    }
    CloseHandle(file);
    return read;
}

// The time from each card's completion to its journal line being on the disk.
// Completion: the routine gives the card-number field a new text (the next
// number, the number read) right after it has handed the line over, so a
// writer quicker than that shows as a small negative time. On the disk: the
// line is in the journal and the append lock is free again, which the writer
// lets go of only after the journal's flush. Looked at every millisecond from
// a thread of its own.
class LineLatency {
public:
    LineLatency() : FHook(SetWindowsHookExA(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId())) {
        active = this;
        // The lines of earlier runs are not this run's. Taken here, before the
        // GUI thread can complete a card: the watcher's thread may start late.
        const LONGLONG earlier = std::max<LONGLONG>(FileSize(JournalPath), 0);
        FWatcher = std::thread([this, earlier] { Watch(earlier); });
    }
    ~LineLatency() {
        UnhookWindowsHookEx(FHook);
        active = nullptr;
        FStop = true;
        FWatcher.join();
    }

    void Print() {
        // The watcher looks once a millisecond: it may not have seen the last line yet.
        for (int waited = 0; waited < 1000 && OnDiskCount() < CompletionCount(); waited += 5) Sleep(5);
        std::lock_guard<std::mutex> lock(FLock);
        std::vector<double> latencies;
        for (size_t i = 0; i < FOnDisk.size() && i < FCompletions.size(); ++i) {
            latencies.push_back((FOnDisk[i] - FCompletions[i]) * 1000);
        }
        std::printf("  completion to journal line on the disk (%zu lines):\n    %s\n", latencies.size(),
                    bench::Spread(latencies).c_str());
    }

private:
    size_t OnDiskCount() {
        std::lock_guard<std::mutex> lock(FLock);
        return FOnDisk.size();
    }
    size_t CompletionCount() {
        std::lock_guard<std::mutex> lock(FLock);
        return FCompletions.size();
    }

    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && active && sent->hwnd == frmMain->txtCardNo->Handle() &&
            sent->message == WM_SETTEXT &&
            frmMain->txtCardNo->Text() != reinterpret_cast<const char*>(sent->lParam)) {
            std::lock_guard<std::mutex> lock(active->FLock);
            active->FCompletions.push_back(Seconds());
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    void Watch(LONGLONG read) {
        size_t lines = 0;
        while (!FStop) {
            Sleep(1);
            const LONGLONG size = FileSize(JournalPath);
            size_t ends = 0;
            if (size > read && CountLineEnds(read, size, ends)) {
                // The header's is no card's.
                lines += read == 0 ? ends - 1 : ends;
                read = size;
            }
            if (lines == FOnDiskCount || !AppendLockFree()) continue;
            FOnDiskCount = lines;
            std::lock_guard<std::mutex> lock(FLock);
            while (FOnDisk.size() < lines) FOnDisk.push_back(Seconds());
        }
    }

    // Takes and at once frees the byte that the writer locks around each append
    // and its flush; false while the writer holds it.
    static bool AppendLockFree() {
        HANDLE file = CreateFileW(JournalPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        OVERLAPPED appendLock{};
        appendLock.OffsetHigh = 0x7FFFFFFF;
        const bool free = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &appendLock);
        if (free) UnlockFileEx(file, 0, 1, 0, &appendLock);
        CloseHandle(file);
        return free;
    }

    std::mutex FLock;
    std::vector<double> FCompletions;  // guard: FLock
    std::vector<double> FOnDisk;       // guard: FLock
    size_t FOnDiskCount = 0;  // the watcher's own
    std::atomic<bool> FStop{false};
    HHOOK FHook;
    std::thread FWatcher;
    static LineLatency* active;  // GUI thread only
};

LineLatency* LineLatency::active = nullptr;

size_t JournalLines() {
    size_t ends = 0;
    const LONGLONG size = FileSize(JournalPath);
    if (size <= 0 || !CountLineEnds(0, size, ends)) return 0;
    return ends ? ends - 1 : 0;  // the header is no card's
}

// Until the writer has caught up with the run, or 5 s.
void WaitForJournalLines(size_t lines) {
    for (int waited = 0; JournalLines() < lines && waited < 5000; waited += 10) Sleep(10);
}

// The longest time the GUI thread leaves a message unanswered: a thread of its
// own sends the main window a message every few milliseconds and times each
// answer. A wait or a nested loop on the GUI thread shows as one long answer.
class AnswerProbe {
public:
    AnswerProbe() : FWindow(frmMain->Handle()), FThread([this] { Send(); }) {}
    ~AnswerProbe() { Stop(); }
    AnswerProbe(const AnswerProbe&) = delete;
    AnswerProbe& operator=(const AnswerProbe&) = delete;

    // GUI thread: the message under way may be waiting for it.
    void Stop() {
        if (!FThread.joinable()) return;
        FStop = true;
        bench::Pump([this] { return FDone.load(); }, TimeoutMs * 2);
        FThread.join();
    }

    // The answers that came from from on and before to.
    void Print(const char* what = "", double from = 0, double to = 1e300) {
        Stop();
        std::vector<double> waits;
        for (const TAnswered& answered : FAnswered) {
            if (answered.At >= from && answered.At < to) waits.push_back(answered.WaitMs);
        }
        std::printf("  the GUI thread's answer to a message sent every %lu ms%s (%zu messages):\n    %s\n", PeriodMs,
                    what, waits.size(), bench::Spread(waits).c_str());
    }

private:
    static const DWORD PeriodMs = 5;
    static const UINT TimeoutMs = 10000;  // far beyond any wait the window may have

    void Send() {
        while (!FStop) {
            const double sentAt = Seconds();
            DWORD_PTR result;
            SendMessageTimeoutA(FWindow, WM_NULL, 0, 0, SMTO_NORMAL, TimeoutMs, &result);
            const double answeredAt = Seconds();
            FAnswered.push_back({answeredAt, (answeredAt - sentAt) * 1000});
            Sleep(PeriodMs);
        }
        FDone = true;
        PostMessageA(FWindow, WM_NULL, 0, 0);  // wakes Stop's pump
    }

    struct TAnswered {
        double At;
        double WaitMs;
    };

    HWND FWindow;
    std::vector<TAnswered> FAnswered;  // the probe's thread's until FDone
    std::atomic<bool> FStop{false};
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

struct Run {
    const char* name;
    HWND button;           // starts the run
    Script script;         // the device's side; marks started and ended
    double minimumSeconds; // the protocol's minimum for one card
};

// Plays one run of cards; the device marks the first command's arrival and that
// of the command after the last card, so cards whole cycles lie between them.
// With probes, only the time from each card's completion to its line on the
// disk and the GUI thread's answers are measured: the probes cost the GUI
// thread time of their own. Returns the time per card in seconds without
// probes, else 0; 0 too when the run did not complete.
double PrintRun(ScriptedDevice& device, Run run, int cards, std::atomic<double>& started,
                std::atomic<double>& ended, bool probe) {
    device.Run(std::move(run.script));
    const double cpu0 = ProgramCpuSeconds();
    const double writer0 = writerThreads.CpuSeconds();
    const size_t lines0 = JournalLines();
    std::unique_ptr<AnswerProbe> answers = probe ? std::make_unique<AnswerProbe>() : nullptr;
    Click(run.button);
    std::unique_ptr<LineLatency> latency = probe ? std::make_unique<LineLatency>() : nullptr;
    const bool done = bench::Pump([&] { return ended.load() > 0; }, static_cast<DWORD>(cards) * 1000);
    const double cpu1 = ProgramCpuSeconds();
    if (answers) answers->Stop();
    Click(frmMain->cmdCancel->Handle());
    // The link settles the Cancel with a check before the window is idle.
    const bool settled = bench::Pump([] { return ButtonState() == "idle" && frmMain->Cards().Link().Idle(); }, 10000);
    WaitForJournalLines(lines0 + static_cast<size_t>(cards));
    const double writer1 = writerThreads.CpuSeconds();
    const std::string failure = device.Finish();
    if (!done || !settled || !failure.empty()) {
        std::printf("%s: the run did not complete%s: %s\n", run.name, settled ? "" : " (nor its Cancel)",
                    failure.c_str());
        return 0;
    }
    std::printf("%s, %d cards:\n", run.name, cards);
    if (probe) {
        latency->Print();
        answers->Print();
        return 0;
    }
    const double perCard = (ended.load() - started.load()) / cards;
    std::printf("  time per card %.1f ms, protocol minimum %.1f ms, ratio %.3f\n", perCard * 1000,
                run.minimumSeconds * 1000, perCard / run.minimumSeconds);
    std::printf("  CPU per card (GUI and link threads) %.2f ms\n", (cpu1 - cpu0) / cards * 1000);
    std::printf("  CPU per card of the window's other threads (the journal's writer; the card database's when "
                "set) %.2f ms\n",
                (writer1 - writer0) / cards * 1000);
    return perCard;
}

// The run ends with the command after its last card, which the bench cancels.
Script EndOfRun(const std::string& command, std::atomic<double>& ended) {
    Script end{D::Expect(command), D::Do([&] { Mark(ended); })};
    const Script cancel = CancelSettled();
    end.insert(end.end(), cancel.begin(), cancel.end());
    return end;
}

// A write's answer is its status: whole at its second byte, no silence after it.
Run WriteRun(int cards, std::atomic<double>& started, std::atomic<double>& ended) {
    frmMain->txtSite->SetText("123");
    frmMain->radGrpCardLen->SetItemIndex(CardLength4Digit);
    frmMain->txtCardNo->SetText("1");
    frmMain->txtDate->SetText("");
    Script script;
    for (int n = 1; n <= cards; ++n) {
        script.push_back(D::Expect(WriteFrame(CardData(n))));
        if (n == 1) script.push_back(D::Do([&] { Mark(started); }));
        script.push_back(D::Send(Ok));
    }
    const Script end = EndOfRun(WriteFrame(CardData(cards + 1)), ended);
    script.insert(script.end(), end.begin(), end.end());
    const double minimum = LineSeconds(WriteFrame(CardData(1)).size() + Ok.size()) + 0.200;
    return {"sequential write", frmMain->cmdWriteSeq->Handle(), script, minimum};
}

Run ReadRun(int cards, std::atomic<double>& started, std::atomic<double>& ended) {
    Script script{D::Expect(Esc + "r"), D::Do([&] { Mark(started); })};
    for (int n = 1; n <= cards; ++n) {
        if (n > 1) script.push_back(D::Expect(Esc + "m"));
        script.push_back(D::Send(ReadReply(CardData(n))));
    }
    const Script end = EndOfRun(Esc + "m", ended);
    script.insert(script.end(), end.begin(), end.end());
    const double minimum = LineSeconds(2 + ReadReply(CardData(1)).size()) + ReplyGapSeconds + 0.100;
    return {"reading run", frmMain->cmdRead->Handle(), script, minimum};
}

// The window with nothing to do, for comparison with the figures under load.
void PrintIdleAnswers() {
    AnswerProbe answers;
    bench::Pump([] { return false; }, 2000);
    std::printf("the window idle, 2 s:\n");
    answers.Print();
}

// When the GUI thread began to make a window; 0 before. GUI thread only.
double windowMadeAt = 0;

LRESULT CALLBACK OnWindowMade(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && windowMadeAt == 0) windowMadeAt = Seconds();
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The operator picks the other coercivity and the device never answers: the
// exchange waits its whole time, then a message box says so. The box is the
// only window made meanwhile; what making it costs is told apart.
void PrintSilentCoercivity(ScriptedDevice& device) {
    device.Run({D::Expect(Esc + CoercivityHighCommand)});
    MessageBoxWatcher boxes;
    AnswerProbe answers;
    windowMadeAt = 0;
    const HHOOK hook = SetWindowsHookExA(WH_CBT, &OnWindowMade, nullptr, GetCurrentThreadId());
    Click(frmMain->radGrpCoer->ButtonHandle(1));
    const bool done = bench::Pump([] { return frmMain->Cards().CoercivityChanges() == 0; }, ExchangeWaitMs + 5000);
    UnhookWindowsHookEx(hook);
    answers.Stop();
    if (!done || !device.Finish().empty() || windowMadeAt == 0) {
        std::printf("the coercivity change did not end with its message box\n");
        return;
    }
    std::printf("a coercivity change on a silent device (its exchange waits %lu ms; then a message box):\n",
                ExchangeWaitMs);
    answers.Print(" until the box", 0, windowMadeAt);
    answers.Print(" from the box on", windowMadeAt);
}

void PrintUsage(const char* when, const Usage& u) {
    std::printf("  %-28s %5lu handles, %8.1f KiB private\n", when, u.handles, u.privateBytes / 1024.0);
}

// Starts the window on the scripted device, then opens the link again: the
// thread that comes with that open is the link's, and the others that the
// window started are the journal's writer (and the card database's, when set).
bool StartWindow(ScriptedDevice& device) {
    Script script = GoodHandshake(CoercivityLowCommand);
    script.push_back(D::Expect(Esc + AbandonCommand));  // the link's first words after the open
    device.Run(script);
    const std::set<DWORD> before = bench::ThreadIds();
    const bool started = CreateMainWindow();
    const AnsiString port = frmMain->Cards().Link().PortName();
    frmMain->Cards().Link().Close();
    writerThreads = Threads(before);
    bool opened = false;
    linkThread = bench::StartedBy([&] { opened = frmMain->Cards().Link().Open(port, "9600"); });
    return started && opened && device.Finish().empty() && linkThread.Count() == 1;
}

// The main window started on the scripted device with an application object
// of its own, as each run of the program has; closed when this goes.
class DeskWindow {
public:
    explicit DeskWindow(ScriptedDevice& device) : FPrevious(Application) {
        Application = &FApplication;
        FApplication.Initialize();
        FStarted = StartWindow(device);
        if (!FStarted) std::printf("the main window did not start on COM5\n");
    }
    ~DeskWindow() {
        if (frmMain) frmMain->Close();
        frmMain = nullptr;
        Application = FPrevious;
    }
    DeskWindow(const DeskWindow&) = delete;
    DeskWindow& operator=(const DeskWindow&) = delete;

    bool Started() const { return FStarted; }

private:
    TApplication FApplication;
    TApplication* FPrevious;
    bool FStarted = false;
};

// Both runs and the process's usage around them, then both again with probes.
int PrintRuns(ScriptedDevice& device, int cards) {
    DeskWindow window(device);
    if (!window.Started()) return 1;
    const Usage before = MeasureUsage();
    std::atomic<double> started{0}, ended{0};
    auto play = [&](Run (*make)(int, std::atomic<double>&, std::atomic<double>&), int count, bool probe) {
        started = 0;
        ended = 0;
        PrintRun(device, make(count, started, ended), count, started, ended, probe);
    };
    play(WriteRun, cards, false);
    play(ReadRun, cards, false);
    const Usage after = MeasureUsage();
    std::printf("the process, around both runs:\n");
    PrintUsage("before:", before);
    PrintUsage("after:", after);
    std::printf("the journal: %zu lines, one per card\n", JournalLines());

    std::printf("the same runs again, with probes on the journal and on the GUI thread's answers:\n");
    const int probed = std::min(cards, 200);
    PrintIdleAnswers();
    play(WriteRun, probed, true);
    play(ReadRun, probed, true);
    PrintSilentCoercivity(device);
    return 0;
}

// How long the bench waits for the site's owner.
const unsigned OwnerSeconds = 30;

// The number of rows that a count(*) statement gives; -1 when it fails.
long CountRows(TOdbcConnection& db, const wchar_t* sql) {
    std::vector<TOdbcRow> rows;
    if (!db.Execute(sql, {}, OwnerSeconds, &rows).Ok() || rows.empty() || rows[0].empty()) return -1;
    return std::wcstol(rows[0][0].c_str(), nullptr, 10);
}

// With the window still open: the time from the run's end until the database
// holds every card's line and every card's number as issued, looked at every
// 10 ms over a connection of the server's superuser.
void PrintStored(const TSiteDatabase& site, int cards, double endedAt) {
    TOdbcConnection owner;
    if (!owner.Connect(site.SuperuserConnectionString(), OwnerSeconds).Ok()) {
        std::printf("  the site's owner cannot log in to count the database's rows\n");
        return;
    }
    const double firstLook = Seconds() - endedAt;
    long lines = 0, issued = 0;
    for (double waited = firstLook; waited < OwnerSeconds; waited = Seconds() - endedAt) {
        lines = CountRows(owner, L"SELECT count(*) FROM vesk.vesk_cards WHERE outcome = 'ok'");
        issued = CountRows(owner, L"SELECT count(*) FROM vesk.vesk_issued WHERE state = 'issued'");
        if (lines >= cards && issued >= cards) {
            std::printf("  the database held every card's line and issued number %.0f ms after the run's end\n"
                        "  (first looked at %.0f ms after it, once the run's Cancel and journal were done)\n",
                        (Seconds() - endedAt) * 1000, firstLook * 1000);
            return;
        }
        Sleep(10);
    }
    std::printf("  after %u s the database held %ld card lines and %ld issued numbers of %d\n", OwnerSeconds, lines,
                issued, cards);
}

// The write run in a window of its own; the time per card in seconds, 0 when
// it did not complete. With a site, the database is checked after the run.
double TimeWriteRun(ScriptedDevice& device, int cards, const TSiteDatabase* site) {
    DeskWindow window(device);
    if (!window.Started()) return 0;
    std::atomic<double> started{0}, ended{0};
    const double perCard = PrintRun(device, WriteRun(cards, started, ended), cards, started, ended, false);
    if (site && perCard > 0) PrintStored(*site, cards, ended.load());
    return perCard;
}

// The sequential write without a card database, then with one.
int CompareCardDatabase(ScriptedDevice& device, int cards) {
    const double GoalRatio = 1.02;
    TSiteDatabase site("run_bench");
    if (!site.Failure().empty()) {
        std::printf("no card database: %s\n", site.Failure().c_str());
        return 1;
    }
    std::printf("The time per card runs from the first card's write frame at the device to the frame after the "
                "last\ncard, over the cards. The device answers every frame at once, so the time is the program's: "
                "the\nframe and its answer on the line, the program's 200 ms pause between cards, the journal, and "
                "with\nthe database set the number's claim on the database's thread before each frame (its "
                "settlement\nand the card's line follow on that thread). The session's PostgreSQL server is on this "
                "machine,\nover the loopback, and runs with fsync=off.\n");
    std::printf("without a card database: ");
    const double off = TimeWriteRun(device, cards, nullptr);
    WriteSettingText("Default", "CardDatabase", AnsiFromWide(site.DeskConnectionString()).c_str());
    std::printf("with Default\\CardDatabase set: ");
    const double on = TimeWriteRun(device, cards, &site);
    if (off == 0 || on == 0) return 1;
    const double ratio = on / off;
    std::printf("time per card with the database %.1f ms, without %.1f ms: ratio %.4f (goal <= %.2f: %s)\n",
                on * 1000, off * 1000, ratio, GoalRatio, ratio <= GoalRatio ? "met" : "NOT met");
    return 0;
}

// One request over the window's pipe, from a thread of its own while the GUI
// thread handles messages as the application's loop would.
pipetest::TPipeExchange ExchangeWhilePumping(const TConsoleOptions& options, unsigned timeoutMs) {
    TJobRequest request;
    request.Options = options;
    std::string line, problem;
    pipetest::TPipeExchange exchange;
    if (!JobRequestJson(request, line, problem)) {
        exchange.Failure = problem;
        return exchange;
    }
    std::atomic<bool> done{false};
    std::thread client([&] {
        exchange = pipetest::ExchangeOverPipe(line, timeoutMs);
        done = true;
        PostMessageA(frmMain->Handle(), WM_NULL, 0, 0);
    });
    bench::Pump([&] { return done.load(); }, INFINITE);
    client.join();
    return exchange;
}

// The window's run asked for over the pipe, of one card more than cards: as
// in the run from the button, the device marks the first card's frame and
// that of the card after the last timed one. The job cancels the run after
// its last card. The time per card in seconds; 0 when the run did not complete.
double PrintPipeRun(ScriptedDevice& device, int cards) {
    std::atomic<double> started{0}, ended{0};
    Script script;
    for (int n = 1; n <= cards + 1; ++n) {
        script.push_back(D::Expect(WriteFrame(CardData(n))));
        if (n == 1) script.push_back(D::Do([&] { Mark(started); }));
        if (n == cards + 1) script.push_back(D::Do([&] { Mark(ended); }));
        script.push_back(D::Send(Ok));
    }
    script.push_back(D::AnswerChecks(500));  // the job's Cancel of the run
    device.Run(script);
    TConsoleOptions run;
    run.Kind = JobKind::Run;
    run.Card = "1";
    run.Count = cards + 1;
    run.Json = true;
    const pipetest::TPipeExchange exchange = ExchangeWhilePumping(run, static_cast<unsigned>(cards + 1) * 1000 + 10000);
    const bool settled = bench::Pump([] { return ButtonState() == "idle" && frmMain->Cards().Link().Idle(); }, 10000);
    const std::string failure = device.Finish();
    if (!exchange.Ended || exchange.Exit != 0 || exchange.Lines.size() < static_cast<size_t>(cards + 1) ||
        !settled || !failure.empty()) {
        std::printf("the run over the pipe did not complete (exit %d, %zu lines): %s%s\n", exchange.Exit,
                    exchange.Lines.size(), exchange.Failure.c_str(), failure.c_str());
        return 0;
    }
    const double perCard = (ended.load() - started.load()) / cards;
    std::printf("sequential write asked for over the pipe, %d cards:\n  time per card %.1f ms\n", cards,
                perCard * 1000);
    return perCard;
}

// Requests the window refuses at once (the site ID is locked): what is timed
// is the pipe's hand-over itself, with no card and no device behind it.
void PrintHandOvers(int requests) {
    TConsoleOptions write;
    write.Card = "1";
    write.Site = "999";
    write.Json = true;
    std::vector<double> answers, opens;
    for (int i = 0; i < requests; ++i) {
        const double asked = bench::Seconds();
        const pipetest::TPipeExchange exchange = ExchangeWhilePumping(write, 10000);
        if (!exchange.Ended || exchange.Exit != ExitRefused) {
            std::printf("request %d over the pipe was not refused (exit %d): %s\n", i + 1, exchange.Exit,
                        exchange.Failure.c_str());
            return;
        }
        opens.push_back((exchange.Opened - asked) * 1000);
        answers.push_back((exchange.Answered - exchange.Sent) * 1000);
    }
    std::printf("a job's hand-over over the pipe, %d requests the window refuses:\n", requests);
    std::printf("  request written to exit line read (the pipe's thread, the GUI thread, back):\n    %s\n",
                bench::Spread(answers, 2).c_str());
    std::printf("  the client's open of the pipe (a listening instance is always there):\n    %s\n",
                bench::Spread(opens, 2).c_str());
}

// The sequential write from the window's button, then over the pipe, in one
// window that serves its pipe as the program's does; then the hand-overs.
int ComparePipe(ScriptedDevice& device, int cards, int requests) {
    const double GoalRatio = 1.02;
    WriteSettingText("Default", "SiteID", "123");
    WriteSettingNumber("Default", "CardLength", CardLength4Digit);
    DeskWindow window(device);
    if (!window.Started()) return 1;
    const TWindowJobs jobs(*frmMain);
    std::printf("The time per card runs from the first card's write frame at the device to the frame after the "
                "last\ncard, over the cards. The device answers every frame at once, so the time is the "
                "program's.\n");
    std::atomic<double> started{0}, ended{0};
    const double own = PrintRun(device, WriteRun(cards, started, ended), cards, started, ended, false);
    const double piped = PrintPipeRun(device, cards);
    if (own == 0 || piped == 0) return 1;
    const double ratio = piped / own;
    std::printf("time per card over the pipe %.1f ms, from the window's button %.1f ms: ratio %.4f (goal <= %.2f: "
                "%s)\n",
                piped * 1000, own * 1000, ratio, GoalRatio, ratio <= GoalRatio ? "met" : "NOT met");
    PrintHandOvers(requests);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool database = mode == "database", pipe = mode == "pipe";
    const int countArg = database || pipe ? 2 : 1;
    const int cards = argc > countArg ? std::atoi(argv[countArg]) : database ? 500 : 100;
    const int requests = pipe && argc > 3 ? std::atoi(argv[3]) : 1000;
    setvbuf(stdout, nullptr, _IONBF, 0);  // figures show as they come
    const std::string key = "SOFTWARE\\Zelvantrik\\" + GetExeBaseName();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    DeleteFileW(JournalPath.c_str());
    DeleteFileW(PendingPath.c_str());
    WriteSettingText("Default", "ComPort", "COM5");
    WriteSettingNumber("Allow", "Coercivity", 1);
    ScriptedDevice device("COM6");
    if (!device.IsOpen()) {
        std::printf("cannot open the null-modem pair COM5/COM6\n");
        return 1;
    }
    const int status = database ? CompareCardDatabase(device, cards)
                       : pipe   ? ComparePipe(device, cards, requests)
                                : PrintRuns(device, cards);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    return status;
}
