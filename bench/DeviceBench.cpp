// Figures of the device link under Wine: the CPU of the process, and of the
// link's thread, with nothing queued, with a card command waiting on a silent
// device, and after the line went away under a card command (as an unplugged
// adapter does); the latency from the device's last byte to the completion on
// the GUI thread; the time from Cancel to the device hearing it; an exchange
// on a port that did not open. Uses the null-modem pair COM5 <-> COM6, the
// line on COM3 that bench/run makes (it goes away once it has taken four
// bytes: the link's ESC a and one command), and COM9, which opens but cannot
// be configured.
//   device_bench [idle seconds per figure] [replies]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "device/Comm.h"
#include "device/DeviceBytes.h"
#include "support/MessageBoxWatcher.h"
#include "support/ScriptedDevice.h"
#include "vcl/Thread.h"

namespace {

// The link measured: one for the program, as a session has one.
TLink& Link() {
    static TLink link;
    return link;
}

using Dev = ScriptedDevice;
using bench::Pump;
using bench::Seconds;
using bench::Spread;
using bench::Threads;

const AnsiString Esc(1, ESC);

// What the completions have seen. GUI thread only: they run there.
struct {
    int count = 0;
    double lastAt = 0;
    AnswerEnd lastEnd = AnswerEnd::Answered;
} completions;

void Record(const TAnswer& answer) {
    completions.lastAt = Seconds();
    completions.lastEnd = answer.End;
    ++completions.count;
}

// A read: it waits until a card is swiped, or Cancel.
TCommand CardCommand() { return {ReadCommand, AnswerForm::Reply, 0, Record}; }

// Runs start, then handles messages until a completion has run; false after timeoutMs.
bool AwaitCompletion(const std::function<void()>& start, DWORD timeoutMs) {
    const int before = completions.count;
    start();
    return Pump([before] { return completions.count > before; }, timeoutMs);
}

const char* EndName(AnswerEnd end) {
    switch (end) {
    case AnswerEnd::Answered: return "Answered";
    case AnswerEnd::Cancelled: return "Cancelled";
    case AnswerEnd::Closed: return "Closed";
    case AnswerEnd::Unreachable: return "Unreachable";
    }
    return "?";
}

// Opens the link; its thread is the one that the open started. A message box
// that a failed open shows is pressed away.
Threads OpenLink(const char* port, bool& opened) {
    MessageBoxWatcher boxes;
    return bench::StartedBy([&] { opened = Link().Open(port, "9600"); });
}

// Percent of one core that the whole process, and the link's thread, use while
// the GUI thread waits for messages for the given time.
void PrintIdle(const char* what, const Threads& link, double seconds) {
    const double process0 = ProcessCpuSeconds(), link0 = link.CpuSeconds(), wall0 = Seconds();
    Pump([] { return false; }, static_cast<DWORD>(seconds * 1000));
    const double wall = Seconds() - wall0;
    std::printf("  %-36s %6.2f %%   the link's thread %6.2f %%\n", what,
                100.0 * (ProcessCpuSeconds() - process0) / wall, 100.0 * (link.CpuSeconds() - link0) / wall);
}

// The device's side of a Cancel of the command that waits for its card: it
// hears ESC a (heard runs then), and the check that settles the Cancel, which
// it answers.
std::vector<Dev::Step> CancelHeard(std::function<void()> heard = [] {}) {
    return {Dev::Expect(Esc + AbandonCommand), Dev::Do(std::move(heard)), Dev::Expect(Esc + CheckCommand),
            Dev::Send(CheckAnswer)};
}

void PrintIdleFigures(ScriptedDevice& device, const Threads& link, double seconds) {
    std::printf("idle CPU of the process, percent of one core over %.0f s:\n", seconds);
    PrintIdle("nothing queued:", link, seconds);
    device.Run({Dev::Expect(Esc + ReadCommand)});
    Link().Send(CardCommand());
    device.Finish();
    PrintIdle("a card command, device silent:", link, seconds);
    device.Run(CancelHeard());
    if (!AwaitCompletion([] { Link().Cancel(); }, 5000) || !device.Finish().empty()) std::printf("the Cancel did not settle\n");
}

// Cancel reaches the device between two of the link's reads (50 ms each) of a
// card command that waits on a silent device.
void PrintCancel(ScriptedDevice& device, int cancels) {
    std::vector<double> heard, ended;
    for (int i = 0; i < cancels; ++i) {
        device.Run({Dev::Expect(Esc + ReadCommand)});
        Link().Send(CardCommand());
        std::atomic<double> heardAt{0};
        if (!device.Finish().empty()) return (void)std::printf("cancel %d: the card command did not go out\n", i);
        device.Run(CancelHeard([&] { heardAt = Seconds(); }));
        Sleep(static_cast<DWORD>(i % 53));  // meet the link's reads at every point
        const double cancelledAt = Seconds();
        if (!AwaitCompletion([] { Link().Cancel(); }, 5000) || !device.Finish().empty()) {
            return (void)std::printf("cancel %d did not end\n", i);
        }
        heard.push_back((heardAt - cancelledAt) * 1000);
        ended.push_back((completions.lastAt - cancelledAt) * 1000);
    }
    std::printf("Cancel of a card command on a silent device, %d cancels:\n", cancels);
    std::printf("  to ESC a at the device:            %s\n", Spread(heard).c_str());
    std::printf("  to the completion (check answered): %s\n", Spread(ended).c_str());
}

void PrintLatency(ScriptedDevice& device, int replies) {
    std::vector<double> latencies;
    for (int i = 0; i < replies; ++i) {
        std::atomic<double> lastByteAt{0};
        device.Run({Dev::Expect(Esc + ReadCommand), Dev::Send(SuccessStatus),
                    Dev::Do([&] { lastByteAt = Seconds(); })});
        if (!AwaitCompletion([] { Link().Send(CardCommand()); }, 5000)) {
            return (void)std::printf("reply %d was not delivered\n", i);
        }
        if (!device.Finish().empty()) return (void)std::printf("device script failed at reply %d\n", i);
        latencies.push_back((completions.lastAt - lastByteAt) * 1000);
    }
    std::printf("reply latency, device's last byte to the completion on the GUI thread, %d replies\n", replies);
    std::printf("(a reply ends after %llu ms of silence):\n", static_cast<unsigned long long>(ReplyGapMs));
    std::printf("  %s\n", Spread(latencies).c_str());
}

// An unplugged adapter shows under Wine as a line that hangs up: reads bring
// nothing and the port no longer answers as one. The command must end, once,
// and the link must then idle like any other.
void PrintLineGone(double seconds) {
    Link().Close();
    std::printf("a card command on a line that goes away under it (COM3):\n");
    bool opened = false;
    const Threads link = OpenLink("COM3:", opened);
    if (!opened) {
        std::printf("  COM3 did not open: bench/run makes that line\n");
        return Link().Close();
    }
    const double sentAt = Seconds();
    if (AwaitCompletion([] { Link().Send(CardCommand()); }, 10000)) {
        std::printf("  ends %s %.0f ms after it was sent\n", EndName(completions.lastEnd),
                    (completions.lastAt - sentAt) * 1000);
        PrintIdle("then, nothing queued:", link, seconds);
    } else {
        PrintIdle("still waits after 10 s:", link, seconds);
    }
    Link().Close();
}

// Nothing to read: the link ends the command at once, without waiting its time.
void PrintUnopenedPortExchange() {
    Link().Close();
    bool opened = false;
    const Threads link = OpenLink("COM9:", opened);
    const double process0 = ProcessCpuSeconds(), wall0 = Seconds();
    const bool ended =
        AwaitCompletion([] { Link().Send({CoercivityHighCommand, AnswerForm::Reply, ExchangeWaitMs, Record}); }, 10000);
    const double wall = Seconds() - wall0, cpu = ProcessCpuSeconds() - process0;
    std::printf("an exchange on a port that did not open (COM9; the exchange may wait %lu ms):\n", ExchangeWaitMs);
    if (opened || !ended) return (void)std::printf("  COM9 opened, or the exchange did not end\n");
    std::printf("  ends %s after %.1f ms, %.1f ms CPU\n", EndName(completions.lastEnd), wall * 1000, cpu * 1000);
    Link().Close();
}

}  // namespace

int main(int argc, char** argv) {
    const double idleSeconds = argc > 1 ? std::atof(argv[1]) : 10;
    const int replies = argc > 2 ? std::atoi(argv[2]) : 300;
    setvbuf(stdout, nullptr, _IONBF, 0);  // figures show as they come
    InitSynchronize();
    ScriptedDevice device("COM6");
    bool opened = false;
    // The link's first words on the line: it abandons what an earlier run left waiting.
    device.Run({Dev::Expect(Esc + AbandonCommand)});
    const Threads link = device.IsOpen() ? OpenLink("COM5:", opened) : Threads();
    if (!opened || !device.Finish().empty()) {
        std::printf("cannot open the null-modem pair COM5/COM6\n");
        return 1;
    }
    PrintIdleFigures(device, link, idleSeconds);
    PrintLatency(device, replies);
    PrintCancel(device, std::max(1, replies / 3));
    PrintLineGone(idleSeconds);
    PrintUnopenedPortExchange();
    return 0;
}
