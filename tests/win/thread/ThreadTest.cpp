// The thread class: Synchronize is served wherever the GUI thread handles
// messages (its loop, ProcessMessages, a modal message box) and in WaitFor, and
// an exception from the routine comes back to the calling thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vcl/Application.h"
#include "vcl/Thread.h"

namespace {

// Starts worker threads that hand routines to the GUI thread, here the thread running the tests,
// and checks where those routines run and what comes back. The fixture prepares synchronization
// and notes the GUI thread's id; a test then creates a thread around a lambda and serves its
// requests by a message loop, a message box or WaitFor. The lambdas mostly capture test locals by
// reference, so these are declared before the thread and outlive it. Many cases repeat, as a race
// may show in only some runs.
const int Iterations = 200;

// A thread whose body is given by the test.
class BodyThread : public TThread {
public:
    // The thread is started in the constructor body, after body_ is initialized, so Execute never
    // finds an empty function. A derived class is not yet constructed at that point, so it must
    // not rely on members of its own in the body.
    explicit BodyThread(std::function<void(BodyThread&)> body)
        : TThread(true), body_(std::move(body)) {
        Start();
    }
    // Waits before body_ is destroyed. This also covers an ASSERT that leaves a test early: the
    // body is done before the captured locals go.
    ~BodyThread() override { TerminateAndWait(); }
    using TThread::Synchronize;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(BodyThread&)> body_;
};

// Handles messages as the application's loop does until done() holds.
void PumpUntil(const std::function<bool()>& done) {
    for (;;) {
        Application->ProcessMessages();
        if (done()) return;
        // Sleeps until new input arrives, but at most 100 ms, so a condition that changes without
        // a message is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSynchronize();
        guiThread = GetCurrentThreadId();
    }
    DWORD guiThread = 0;
};

TEST_F(ThreadTest, SynchronizeRunsInAPlainMessageLoop) {
    for (int i = 0; i < Iterations; ++i) {
        DWORD ranOn = 0;
        BodyThread thread([&](BodyThread& self) {
            self.Synchronize([&] {
                ranOn = GetCurrentThreadId();
                // Posts to the thread it runs on. Only on the GUI thread does it make the
                // GetMessageA loop below end.
                PostQuitMessage(0);
            });
        });
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        ASSERT_EQ(ranOn, guiThread) << "iteration " << i;
        thread.WaitFor();
    }
}

TEST_F(ThreadTest, SynchronizeRunsInProcessMessages) {
    for (int i = 0; i < Iterations; ++i) {
        std::atomic<bool> ran{false};
        std::atomic<bool> returned{false};
        DWORD ranOn = 0;
        BodyThread thread([&](BodyThread& self) {
            self.Synchronize([&] {
                ranOn = GetCurrentThreadId();
                ran = true;
            });
            returned = true;
        });
        PumpUntil([&] { return ran.load(); });
        ASSERT_EQ(ranOn, guiThread) << "iteration " << i;
        thread.WaitFor();
        // Set only after Synchronize has returned, which may be later than ran; hence the check
        // comes after WaitFor.
        EXPECT_TRUE(returned);
    }
}

TEST_F(ThreadTest, SynchronizeRunsInsideAModalMessageBox) {
    for (int i = 0; i < 20; ++i) {
        std::atomic<bool> boxReturned{false};
        bool ranWhileBoxUp = false;
        BodyThread thread([&](BodyThread& self) {
            HWND box = nullptr;
            while (!(box = FindWindowA("#32770", "synchronize-box"))) Sleep(5);
            self.Synchronize([&] {
                ranWhileBoxUp = !boxReturned && IsWindow(box);
                // Posted, not sent, so the routine returns before the box handles it. This is what
                // closes the box; nobody presses OK.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            });
        });
        MessageBoxA(nullptr, "waiting for the thread", "synchronize-box", MB_OK);
        boxReturned = true;
        thread.WaitFor();
        ASSERT_TRUE(ranWhileBoxUp) << "iteration " << i;
    }
}

TEST_F(ThreadTest, WaitForServesSynchronizeWithoutAMessageLoop) {
    for (int i = 0; i < Iterations; ++i) {
        std::vector<int> order;  // GUI thread only: the routines run there
        BodyThread thread([&](BodyThread& self) {
            for (int step = 0; step < 3; ++step) self.Synchronize([&, step] { order.push_back(step); });
        });
        // No messages are handled here, so WaitFor itself must serve all three requests. A plain
        // wait would deadlock: the body waits for the GUI thread and the GUI thread for the body.
        thread.WaitFor();
        ASSERT_EQ(order, (std::vector<int>{0, 1, 2})) << "iteration " << i;
        EXPECT_TRUE(thread.Finished());
    }
}

TEST_F(ThreadTest, ExceptionFromTheRoutineIsRaisedInTheCallingThread) {
    for (int i = 0; i < Iterations; ++i) {
        std::string caught;
        DWORD caughtOn = 0;
        bool afterThrow = false;
        BodyThread thread([&](BodyThread& self) {
            try {
                self.Synchronize([] { throw std::runtime_error("from the routine"); });
                // Reached only if Synchronize returns normally instead of throwing.
                afterThrow = true;
            } catch (const std::runtime_error& e) {
                caught = e.what();
                caughtOn = GetCurrentThreadId();
            }
        });
        thread.WaitFor();
        ASSERT_EQ(caught, "from the routine") << "iteration " << i;
        EXPECT_NE(caughtOn, guiThread);
        EXPECT_FALSE(afterThrow);
    }
}

TEST_F(ThreadTest, ExceptionThatLeavesExecuteEndsTheThreadAndIsKept) {
    BodyThread thread([](BodyThread&) { throw std::runtime_error("escaped"); });
    thread.WaitFor();
    // Rethrowing a null exception_ptr is undefined, so the test stops here if none was kept.
    ASSERT_TRUE(thread.FatalException());
    try {
        std::rethrow_exception(thread.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "escaped");
    }
}

TEST_F(ThreadTest, TerminateIsSeenByTheBodyAndWaitForReturns) {
    for (int i = 0; i < Iterations; ++i) {
        std::atomic<bool> started{false};
        BodyThread thread([&](BodyThread& self) {
            started = true;
            while (!self.Terminated()) Sleep(1);
        });
        while (!started) Sleep(1);
        // Certain at this point: the body loops until Terminate is called.
        EXPECT_FALSE(thread.Finished());
        thread.Terminate();
        thread.WaitFor();
        ASSERT_TRUE(thread.Finished()) << "iteration " << i;
    }
}

TEST_F(ThreadTest, ConcurrentRequestsFromSeveralThreadsAllRunOnceEach) {
    const int perThread = 500;
    int total = 0;  // GUI thread only
    // Starting at -1 lets n = 0 pass the n - 1 check; then n = 1 needs 0, and so on. A lost,
    // repeated or reordered request breaks the chain.
    std::vector<int> lastSeen(3, -1);
    bool inOrder = true;
    std::vector<std::unique_ptr<BodyThread>> threads;
    for (int t = 0; t < 3; ++t) {
        threads.push_back(std::make_unique<BodyThread>([&, t](BodyThread& self) {
            for (int n = 0; n < perThread; ++n) {
                self.Synchronize([&, t, n] {
                    ++total;
                    inOrder = inOrder && lastSeen[t] == n - 1;
                    lastSeen[t] = n;
                });
            }
        }));
    }
    // Serve half of it through message dispatch, the rest through WaitFor.
    PumpUntil([&] { return total >= perThread * 3 / 2; });
    for (auto& thread : threads) thread->WaitFor();
    EXPECT_EQ(total, perThread * 3);
    EXPECT_TRUE(inOrder);
}

TEST_F(ThreadTest, ObjectThatFreesItselfIsDeletedWhenExecuteEnds) {
    // Static because a local class cannot use the automatic variables of its function.
    static std::atomic<int> destroyed{0};
    struct Counted : BodyThread {
        using BodyThread::BodyThread;
        ~Counted() override { ++destroyed; }
    };
    for (int i = 0; i < Iterations; ++i) {
        // Holds the body back, so the thread cannot end before its handle is duplicated and
        // SetFreeOnTerminate is called.
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        auto* thread = new Counted([release](BodyThread&) { WaitForSingleObject(release, INFINITE); });
        HANDLE handle = nullptr;
        // The object will delete itself, so the test waits on a handle of its own. After SetEvent
        // the thread pointer must not be used.
        DuplicateHandle(GetCurrentProcess(), thread->Handle(), GetCurrentProcess(), &handle, SYNCHRONIZE,
                        FALSE, 0);
        thread->SetFreeOnTerminate(true);
        SetEvent(release);
        ASSERT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
        CloseHandle(handle);
        CloseHandle(release);
        // The count runs on over the rounds: after round 0 it is 1. The deletion must be complete
        // by the time the thread's handle is signaled.
        ASSERT_EQ(destroyed.load(), i + 1);
    }
}

}  // namespace
