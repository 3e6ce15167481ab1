// The timer: ticks while enabled, stops when disabled, and starts its interval
// afresh when enabled again. ProcessMessages handles what waits and returns.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VclTestSupport.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/ExtCtrls.h"

namespace {

// Counts the ticks of one timer and notes when the last one came. The handler holds the addresses
// of this object and of the timer, so the object must stay in place while the timer can tick. The
// tests declare it after the timer and handle messages only while both exist.
struct Ticks {
    explicit Ticks(TTimer& timer) {
        timer.OnTimer = [this, &timer](TObject* sender) {
            EXPECT_EQ(sender, &timer);
            ++count;
            last = GetTickCount64();
        };
    }
    int count = 0;
    ULONGLONG last = 0;
};

TEST(Timer, NewTimerRunsEverySecondLikeTheLibrarys) {
    TTimer timer(nullptr);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000u);
}

TEST(Timer, TicksWhileEnabledAndStopsWhenDisabled) {
    TTimer timer(nullptr);
    Ticks ticks(timer);
    timer.SetInterval(20);
    // Three ticks, not one, show that the timer repeats.
    ASSERT_TRUE(PumpUntil([&] { return ticks.count >= 3; }));

    timer.SetEnabled(false);
    // No messages are handled between disabling and reading the count, so a tick that was already
    // due would also show up as a change. The 300 ms that follow would hold about 15 intervals of
    // 20 ms.
    const int stoppedAt = ticks.count;
    PumpFor(300);
    EXPECT_EQ(ticks.count, stoppedAt);

    timer.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks.count > stoppedAt; }));
}

TEST(Timer, EnablingAgainStartsTheIntervalAfresh) {
    TTimer timer(nullptr);
    Ticks ticks(timer);
    timer.SetEnabled(false);
    timer.SetInterval(400);
    timer.SetEnabled(true);
    const ULONGLONG started = GetTickCount64();
    // Waits by handling messages rather than sleeping, so a tick that came too early would be
    // counted and caught by the next check.
    PumpUntil([&] { return GetTickCount64() - started >= 250; });
    ASSERT_EQ(ticks.count, 0);

    // Restarted 250 ms into the interval: an old run would tick ~150 ms from now.
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    const ULONGLONG restarted = GetTickCount64();
    ASSERT_TRUE(PumpUntil([&] { return ticks.count == 1; }));
    // A fresh run ticks about 400 ms after the restart and a continued one after about 150 ms. The
    // limit of 300 lies between them and leaves room for coarse clocks.
    EXPECT_GE(ticks.last - restarted, 300u);
}

TEST(Timer, ExceptionInOnTimerIsShownAndTheTimerGoesOn) {
    MessageBoxWatcher watcher;
    TTimer timer(nullptr);
    timer.SetInterval(20);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        // Just the first tick throws, so reaching three ticks proves that the timer outlived the
        // exception.
        if (++ticks == 1) throw std::runtime_error("timer broke");
    };
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    ASSERT_GE(watcher.Messages().size(), 1u);
    EXPECT_EQ(watcher.Messages()[0].text, "timer broke");
}

TEST(Timer, ExceptionInOnTimerGoesToTheApplicationsHandlerInsteadOfABox) {
    MessageBoxWatcher watcher;
    std::vector<std::string> handled;
    // Declared before the timer, so the timer is destroyed first and the previous application
    // object comes back after that.
    FreshApplication app;
    app->OnException = [&](const std::exception& e) { handled.push_back(e.what()); };
    TTimer timer(nullptr);
    timer.SetInterval(20);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        if (ticks == 1) throw std::runtime_error("timer broke");
        // An int is no std::exception and has no text of its own, so the handler is expected to
        // get one that says "Unknown exception". The third tick throws nothing, which leaves
        // exactly two entries.
        if (ticks == 2) throw 42;
    };
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(handled, (std::vector<std::string>{"timer broke", "Unknown exception"}));
    EXPECT_TRUE(watcher.Messages().empty());
}

// Counts WM_APP messages in the int whose address is kept in the window's user data. That address
// must be set before the first WM_APP is handled; the messages sent during creation go to the
// default procedure and don't need it.
LRESULT CALLBACK CountingProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP) {
        ++*reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}

TEST(ProcessMessages, HandlesWhatWaitsFromAnyThreadThenReturnsWithoutWaiting) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VclTestCounter";
    RegisterClassA(&wc);
    // A child of HWND_MESSAGE is a message-only window: it is not visible and gets no broadcasts,
    // so nothing but the posts below is counted.
    HWND hidden = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    ASSERT_NE(hidden, nullptr);
    int handled = 0;
    SetWindowLongPtrA(hidden, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handled));

    std::thread poster([hidden] {
        for (int i = 0; i < 3; ++i) PostMessageA(hidden, WM_APP, 0, 0);
    });
    // Joined before ProcessMessages is called, so the three messages are already waiting and the
    // count of 3 does not depend on thread timing.
    poster.join();

    // A watchdog posts only if ProcessMessages is still inside after 5 s, which
    // would mean it waits for new messages instead of returning.
    std::atomic<bool> returned{false};
    std::atomic<bool> watchdogPosted{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 500 && !returned; ++i) Sleep(10);
        if (!returned) {
            watchdogPosted = true;
            PostMessageA(hidden, WM_APP, 0, 0);
        }
    });
    Application->ProcessMessages();
    returned = true;
    // After the join watchdogPosted can no longer change. The loop looks at returned about every
    // 10 ms, so a passing test doesn't wait the full 5 s.
    watchdog.join();

    EXPECT_FALSE(watchdogPosted);
    EXPECT_EQ(handled, 3);
    DestroyWindow(hidden);
}

// A timer that cannot start must say so: a wait on it would never end. Here
// its window is gone, destroyed behind its back.
TEST(Timer, TimerThatCannotStartRaisesAnError) {
    TTimer timer(nullptr);
    // Stopped while its window still exists, so that the SetEnabled(true) below is a real start.
    timer.SetEnabled(false);
    timer.SetInterval(20);
    HWND window = FindWindowExA(HWND_MESSAGE, nullptr, "VeskTimer", nullptr);
    ASSERT_NE(window, nullptr);
    DestroyWindow(window);
    EXPECT_THROW(timer.SetEnabled(true), Exception);
    // A start that failed must not leave the timer claiming to run.
    EXPECT_FALSE(timer.Enabled());
}

}  // namespace
