// Figures of the device link under Wine: the process's CPU while the listener is
// disarmed, armed on a silent device, and armed on a port whose every read fails;
// and the latency from the device's last byte to the completion handler on the
// GUI thread; the CPU of an exchange on a port that is not open. Uses the
// null-modem pair COM5 <-> COM6.
//   device_bench [idle seconds per figure] [replies]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BenchSupport.h"
#include "device/Comm.h"
#include "device/DeviceBytes.h"
#include "support/CpuTime.h"
#include "support/ScriptedDevice.h"
#include "vcl/Application.h"
#include "vcl/Thread.h"

namespace {

using Dev = ScriptedDevice;
using bench::Pump;
using bench::Seconds;

double Percentile(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// Percent of one core that the whole process uses while the GUI thread waits
// for messages for the given time.
double IdleCpuPercent(double seconds) {
    double cpu0 = ProcessCpuSeconds(), wall0 = Seconds();
    Pump([] { return false; }, static_cast<DWORD>(seconds * 1000));
    return 100.0 * (ProcessCpuSeconds() - cpu0) / (Seconds() - wall0);
}

double handledAt = 0;  // GUI thread only
int handled = 0;       // GUI thread only
void RecordReply(AnsiString) {
    handledAt = Seconds();
    ++handled;
}

void PrintIdleFigures(ScriptedDevice& device, double seconds) {
    std::printf("idle CPU of the process, percent of one core over %.0f s:\n", seconds);
    std::printf("  listener disarmed:                  %6.2f %%\n", IdleCpuPercent(seconds));
    device.Run({Dev::Expect(AnsiString{ESC, 'r'})});
    SendCommand("r", RecordReply);
    device.Finish();
    std::printf("  armed, device silent:               %6.2f %%\n", IdleCpuPercent(seconds));
    CancelCommand();

    // A port whose reads all fail at once, as an unplugged USB adapter's do.
    HANDLE readEnd, writeEnd;
    CreatePipe(&readEnd, &writeEnd, nullptr, 0);
    CloseHandle(writeEnd);
    {
        TVesk failing(false, readEnd);
        failing.Arm(RecordReply);
        std::printf("  armed, every read fails:            %6.2f %%\n", IdleCpuPercent(seconds));
        failing.Terminate();
        failing.WaitFor();
    }
    CloseHandle(readEnd);
}

// A send waits for the listener's read under way (up to 50 ms) and no longer:
// the port is granted in turn.
void PrintSendWhileArmed(ScriptedDevice& device, int sends) {
    device.Run({Dev::Expect(AnsiString{ESC, 'r'})});
    SendCommand("r", RecordReply);
    device.Finish();
    std::vector<double> waits;
    for (int i = 0; i < sends; ++i) {
        Sleep(i % 37);  // meet the listener's reads at every point
        double began = Seconds();
        WriteComm(AnsiString());
        waits.push_back((Seconds() - began) * 1000);
    }
    CancelCommand();
    std::sort(waits.begin(), waits.end());
    std::printf("send while the listener is armed and the device silent, %d sends:\n", sends);
    std::printf("  median %.1f ms, 99th percentile %.1f ms, max %.1f ms\n", Percentile(waits, 0.5),
                Percentile(waits, 0.99), waits.back());
}

void PrintLatency(ScriptedDevice& device, int replies) {
    std::vector<double> latencies;
    for (int i = 0; i < replies; ++i) {
        double lastByteAt = 0;
        int before = handled;
        device.Run({Dev::Expect(AnsiString{ESC, 'r'}), Dev::Send(AnsiString{ESC, '0'}),
                    Dev::Do([&] { lastByteAt = Seconds(); })});
        SendCommand("r", RecordReply);
        if (!Pump([&] { return handled > before; }, 5000)) {
            std::printf("reply %d was not delivered\n", i);
            return;
        }
        if (!device.Finish().empty()) {
            std::printf("device script failed at reply %d\n", i);
            return;
        }
        latencies.push_back((handledAt - lastByteAt) * 1000);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("reply latency, device's last byte to handler on the GUI thread, %d replies:\n", replies);
    std::printf("  median %.1f ms, 99th percentile %.1f ms, min %.1f ms, max %.1f ms\n",
                Percentile(latencies, 0.5), Percentile(latencies, 0.99), latencies.front(), latencies.back());
}

// An exchange on a port that is not open waits its whole time: it must spend
// it waiting, not spinning on reads that fail at once.
void PrintDeadPortExchange() {
    CloseComm();
    double cpu0 = ProcessCpuSeconds(), wall0 = Seconds();
    Transact("x", 3);
    std::printf("exchange on a port that is not open (3 s wait):\n");
    std::printf("  %.2f s CPU in %.2f s\n", ProcessCpuSeconds() - cpu0, Seconds() - wall0);
}

}  // namespace

int main(int argc, char** argv) {
    double idleSeconds = argc > 1 ? std::atof(argv[1]) : 10;
    int replies = argc > 2 ? std::atoi(argv[2]) : 300;
    InitSynchronize();
    ScriptedDevice device("COM6");
    if (!device.IsOpen() || !OpenComm("COM5:", "9600")) {
        std::printf("cannot open the null-modem pair COM5/COM6\n");
        return 1;
    }
    PrintIdleFigures(device, idleSeconds);
    PrintSendWhileArmed(device, replies);
    PrintLatency(device, replies);
    PrintDeadPortExchange();
    return 0;
}
