#pragma once
// What the link and listener tests share: the program's side on COM5 against a
// scripted device on COM6, completion handlers that record what they receive,
// and a message pump that waits for a condition.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "device/Comm.h"
#include "device/DeviceBytes.h"
#include "support/ScriptedDevice.h"
#include "vcl/System.h"

namespace devicetest {

struct Delivery {
    int handler;
    AnsiString reply;
    bool operator==(const Delivery& o) const { return handler == o.handler && reply == o.reply; }
};

// Every delivery so far, in order. GUI thread only: handlers run there.
std::vector<Delivery>& Deliveries();
// Runs inside a handler after it recorded its delivery, when set.
extern std::function<void(const Delivery&)> OnDelivery;

// Completion handlers told apart by number.
template <int N>
void Handler(AnsiString reply) {
    Deliveries().push_back({N, reply});
    if (OnDelivery) OnDelivery(Deliveries().back());
}

// Handles the application's messages until done() holds; false after timeoutMs.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// Waits (handling no messages) until done() holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// The number of bytes waiting in the program's input.
DWORD InputBytes();
// A message waits in the GUI thread's queue: the listener's request to deliver.
bool DeliveryRequested();
// Waits until at least count bytes wait in the program's input.
bool WaitForInput(DWORD count, DWORD timeoutMs = 5000);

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

inline AnsiString Esc(const AnsiString& bytes) { return ESC + bytes; }

// Link open on COM5, scripted device on COM6, no deliveries recorded.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<ScriptedDevice> device;
};

}  // namespace devicetest
