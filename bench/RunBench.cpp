// Figures of the operator's runs under Wine: a sequential write of many cards and
// a reading run of as many, against the scripted device answering each command at
// once on the null-modem pair COM5 <-> COM6. For each run: the time per card
// against the protocol's own minimum for it (the command's and the reply's bytes
// at 9600 baud, the 50 ms of silence that end a reply, and the run's pause), the
// CPU time per card of the GUI and listener threads; and the process's handle
// count and private bytes before and after both runs.
//   run_bench [cards]
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "BenchSupport.h"
#include "device/CardData.h"
#include "device/Comm.h"
#include "operator/Main.h"
#include "operator/MainWindowTest.h"
#include "settings/Settings.h"
#include "support/CpuTime.h"

namespace {

using namespace operatortest;
using bench::Seconds;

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

double ListenerCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(Listener->Handle(), &created, &exited, &kernel, &user);
    return CpuSeconds(kernel, user);
}

double ProgramCpuSeconds() { return ThreadCpuSeconds() + ListenerCpuSeconds(); }

struct Run {
    const char* name;
    HWND button;           // starts the run
    Script script;         // the device's side; marks started and ended
    double minimumSeconds; // the protocol's minimum for one card
};

// Plays one run of cards; the device marks the first command's arrival and that
// of the command after the last card, so cards whole cycles lie between them.
void PrintRun(ScriptedDevice& device, Run run, int cards, std::atomic<double>& started,
              std::atomic<double>& ended) {
    device.Run(std::move(run.script));
    const double cpu0 = ProgramCpuSeconds();
    Click(run.button);
    const bool done = bench::Pump([&] { return ended.load() > 0; }, static_cast<DWORD>(cards) * 1000);
    const double cpu1 = ProgramCpuSeconds();
    Click(frmMain->cmdCancel->Handle());
    const std::string failure = device.Finish();
    if (!done || !failure.empty()) {
        std::printf("%s: the run did not complete: %s\n", run.name, failure.c_str());
        return;
    }
    const double perCard = (ended.load() - started.load()) / cards;
    std::printf("%s, %d cards:\n", run.name, cards);
    std::printf("  time per card %.1f ms, protocol minimum %.1f ms, ratio %.3f\n", perCard * 1000,
                run.minimumSeconds * 1000, perCard / run.minimumSeconds);
    std::printf("  CPU per card (GUI and listener threads) %.2f ms\n", (cpu1 - cpu0) / cards * 1000);
}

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
    script.push_back(D::Expect(WriteFrame(CardData(cards + 1))));
    script.push_back(D::Do([&] { Mark(ended); }));
    script.push_back(D::Expect(Esc + "a", 10000));
    const double minimum = LineSeconds(WriteFrame(CardData(1)).size() + Ok.size()) + ReplyGapSeconds + 0.200;
    return {"sequential write", frmMain->cmdWriteSeq->Handle(), script, minimum};
}

Run ReadRun(int cards, std::atomic<double>& started, std::atomic<double>& ended) {
    Script script{D::Expect(Esc + "r"), D::Do([&] { Mark(started); })};
    for (int n = 1; n <= cards; ++n) {
        if (n > 1) script.push_back(D::Expect(Esc + "m"));
        script.push_back(D::Send(ReadReply(CardData(n))));
    }
    script.push_back(D::Expect(Esc + "m"));
    script.push_back(D::Do([&] { Mark(ended); }));
    script.push_back(D::Expect(Esc + "a", 10000));
    const double minimum = LineSeconds(2 + ReadReply(CardData(1)).size()) + ReplyGapSeconds + 0.100;
    return {"reading run", frmMain->cmdRead->Handle(), script, minimum};
}

void PrintUsage(const char* when, const Usage& u) {
    std::printf("  %-28s %5lu handles, %8.1f KiB private\n", when, u.handles, u.privateBytes / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int cards = argc > 1 ? std::atoi(argv[1]) : 200;
    setvbuf(stdout, nullptr, _IONBF, 0);  // figures show as they come
    Application->Initialize();
    const std::string key = "SOFTWARE\\Zelvantrik\\" + GetExeBaseName();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    WriteSettingText("Default", "ComPort", "COM5");
    ScriptedDevice device("COM6");
    if (!device.IsOpen()) {
        std::printf("cannot open the null-modem pair COM5/COM6\n");
        return 1;
    }
    device.Run(GoodHandshake("y"));
    Application->CreateForm(frmMain);
    if (!device.Finish().empty() || CommHandle == INVALID_HANDLE_VALUE) {
        std::printf("the main window did not start on COM5\n");
        return 1;
    }

    const Usage before = MeasureUsage();
    std::atomic<double> started{0}, ended{0};
    PrintRun(device, WriteRun(cards, started, ended), cards, started, ended);
    started = 0;
    ended = 0;
    PrintRun(device, ReadRun(cards, started, ended), cards, started, ended);
    const Usage after = MeasureUsage();
    std::printf("the process, around both runs:\n");
    PrintUsage("before:", before);
    PrintUsage("after:", after);

    frmMain->Close();
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    return 0;
}
