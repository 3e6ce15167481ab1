#include "DeviceTestSupport.h"

#include <cstdio>

#include "vcl/Application.h"
#include "vcl/Thread.h"

namespace devicetest {

std::function<void(const Delivery&)> OnDelivery;

std::vector<Delivery>& Deliveries() {
    static std::vector<Delivery> deliveries;
    return deliveries;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        Application->ProcessMessages();
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!done()) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
    return true;
}

DWORD InputBytes() {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(CommHandle, &errors, &status) ? status.cbInQue : 0;
}

bool DeliveryRequested() { return HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE; }

bool WaitForInput(DWORD count, DWORD timeoutMs) {
    return WaitUntil([count] { return InputBytes() >= count; }, timeoutMs);
}

Watchdog::Watchdog(const char* what, DWORD timeoutMs)
    : done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)), thread_([what, timeoutMs, done = done_] {
          if (WaitForSingleObject(done, timeoutMs) == WAIT_TIMEOUT) {
              fprintf(stderr, "deadlock: %s did not end within %lu ms\n", what, timeoutMs);
              fflush(stderr);
              TerminateProcess(GetCurrentProcess(), 3);
          }
      }) {}

Watchdog::~Watchdog() {
    SetEvent(done_);
    thread_.join();
    CloseHandle(done_);
}

void LinkTest::SetUp() {
    InitSynchronize();
    Deliveries().clear();
    OnDelivery = nullptr;
    device = std::make_unique<ScriptedDevice>("COM6");
    ASSERT_TRUE(device->IsOpen());
    ASSERT_TRUE(OpenComm("COM5:", "9600"));
    WriteComm(AnsiString());  // drops what an earlier test left in the input
}

void LinkTest::TearDown() {
    CloseComm();
    OnDelivery = nullptr;
    device.reset();
}

}  // namespace devicetest
