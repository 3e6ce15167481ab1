// The reply listener and the asynchronous commands: a reply is collected on the
// listener's thread and delivered once, whole, to the handler that was armed,
// on the GUI thread; stale bytes, cancels, re-arms and shutdown meet it safely.
#include "DeviceTestSupport.h"
#include "vcl/Thread.h"

namespace devicetest {
namespace {

using Dev = ScriptedDevice;
using Deliveries_t = std::vector<Delivery>;

bool DeliveredCount(size_t n) { return Deliveries().size() >= n; }

// A message waits in the GUI thread's queue: the listener's request to deliver.
bool DeliveryRequested() { return HIWORD(GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE; }

struct SplitCase {
    const char* what;
    std::vector<std::string> bursts;
    DWORD gapMs;
    AnsiString delivered;
};

const SplitCase splitCases[] = {
    {"pieces less than 50 ms apart make one reply", {Esc("s"), ";123?", AnsiString(1, FS) + Esc("0")}, 10,
     Esc("s") + ";123?" + FS + Esc("0")},
    {"a gap over 50 ms ends the reply", {Esc("s"), ";123?"}, 250, Esc("s")},
    {"00 bytes are dropped and do not end the reply", {AnsiString("\x1b\x00", 2), AnsiString("\x00" "0", 2)},
     10, Esc("0")},
};

TEST_F(LinkTest, ReplyIsDeliveredOnceWholeOrSplitAtAGap) {
    for (const auto& c : splitCases) {
        SCOPED_TRACE(c.what);
        Deliveries().clear();
        device->Run({Dev::Expect(Esc("r")), Dev::SendBursts(c.bursts, c.gapMs)});
        SendCommand("r", Handler<1>);
        ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_FALSE(Listener->Armed());
        // Nothing more is delivered: the listener is disarmed, and what came
        // after the gap is drained by the next send.
        device->Run({Dev::Expect(Esc("m")), Dev::Send(Esc("0"))});
        SendCommand("m", Handler<2>);
        ASSERT_TRUE(PumpUntil([] { return DeliveredCount(2); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Deliveries(), (Deliveries_t{{1, c.delivered}, {2, Esc("0")}}));
    }
}

TEST_F(LinkTest, DeliveryRunsOnTheGuiThreadOnlyWhenItHandlesMessages) {
    DWORD ranOn = 0;
    OnDelivery = [&](const Delivery&) { ranOn = GetCurrentThreadId(); };
    device->Run({Dev::Expect(Esc("r")), Dev::Send(Esc("0"))});
    SendCommand("r", Handler<1>);
    EXPECT_EQ(device->Finish(), "");
    // Collected and waiting for the GUI thread, which has not handled messages.
    ASSERT_TRUE(WaitUntil([] { return Listener->Reply() == Esc("0"); }));
    EXPECT_TRUE(Deliveries().empty());
    ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
    EXPECT_EQ(ranOn, GetCurrentThreadId());
}

TEST_F(LinkTest, DisarmWhileAReplyArrivesStillDeliversItToTheArmedHandler) {
    const AnsiString reply = Esc("s") + "1234567890" + Esc("0");
    for (int i = 0; i < 10; ++i) {
        Deliveries().clear();
        std::vector<std::string> bursts;
        for (char c : reply) bursts.push_back(std::string(1, c));
        device->Run({Dev::Expect(Esc("r")), Dev::SendBursts(bursts, 10)});
        SendCommand("r", Handler<1>);
        ASSERT_TRUE(WaitUntil([] { return !Listener->Reply().empty(); }));
        CancelCommand();
        EXPECT_FALSE(Listener->Armed());
        ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Deliveries(), (Deliveries_t{{1, reply}}));
    }
}

TEST_F(LinkTest, HandlerThatSendsAgainRearmsWithAnEmptyReply) {
    bool armedInHandler = false;
    AnsiString replyInHandler = "unset";
    OnDelivery = [&](const Delivery& d) {
        if (d.handler != 1) return;
        SendCommand("m", Handler<2>);
        armedInHandler = Listener->Armed();
        replyInHandler = Listener->Reply();
    };
    device->Run({Dev::Expect(Esc("r")), Dev::Send(Esc("s1")), Dev::Expect(Esc("m")), Dev::Send(Esc("s2"))});
    SendCommand("r", Handler<1>);
    ASSERT_TRUE(PumpUntil([] { return DeliveredCount(2); }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_TRUE(armedInHandler);
    EXPECT_EQ(replyInHandler, "");
    EXPECT_EQ(Deliveries(), (Deliveries_t{{1, Esc("s1")}, {2, Esc("s2")}}));
    EXPECT_FALSE(Listener->Armed());
}

TEST_F(LinkTest, SecondArmReplacesTheHandlerAndEmptiesTheReply) {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    device->Run({Dev::Send("stale"), Dev::Do([&] { WaitForSingleObject(go, 5000); }), Dev::Send(Esc("0"))});
    Listener->Arm(Handler<1>);
    // The first reply is complete and its delivery waits for the GUI thread
    // (the wake-up is posted), which arms anew before handling it.
    ASSERT_TRUE(WaitUntil([] { return Listener->Reply() == "stale" && DeliveryRequested(); }));
    Listener->Arm(Handler<2>);
    EXPECT_EQ(Listener->Reply(), "");
    EXPECT_TRUE(Listener->Armed());
    // The waiting delivery belonged to the replaced handler: it delivers nothing
    // and leaves the new arming standing.
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(Deliveries().empty());
    EXPECT_TRUE(Listener->Armed());
    SetEvent(go);
    ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Deliveries(), (Deliveries_t{{2, Esc("0")}}));
    CloseHandle(go);
}

TEST_F(LinkTest, SendWithoutAHandlerLeavesTheArmedStateAlone) {
    device->Run({Dev::Expect(Esc("r")), Dev::Expect(Esc("x")), Dev::Send(Esc("0"))});
    SendCommand("r", Handler<1>);
    SendCommand("x", nullptr);
    EXPECT_TRUE(Listener->Armed());
    ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
    EXPECT_EQ(Deliveries(), (Deliveries_t{{1, Esc("0")}}));

    device->Run({Dev::Expect(Esc("x"))});
    SendCommand("x", nullptr);
    EXPECT_FALSE(Listener->Armed());
    EXPECT_EQ(device->Finish(), "");
}

TEST_F(LinkTest, CoercivityExchangeWhileAWriteWaitsGetsItsReplyWhole) {
    const AnsiString frame = Esc("w") + Esc("s") + Esc("\x02") + ";1230004567?" + FS;
    HANDLE writeAnswer = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        Deliveries().clear();
        ResetEvent(writeAnswer);
        device->Run({Dev::Expect(frame), Dev::Expect(Esc("x")),
                     Dev::SendBursts({AnsiString(1, ESC), "", "0"}, 5),
                     Dev::Do([&] { WaitForSingleObject(writeAnswer, 5000); }),
                     Dev::SendBursts({AnsiString(1, ESC), "0"}, 5)});
        SendCommand(frame.substr(1), Handler<1>);
        EXPECT_EQ(Transact("x", 3), Esc("0"));
        EXPECT_TRUE(Listener->Armed());
        SetEvent(writeAnswer);
        ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Deliveries(), (Deliveries_t{{1, Esc("0")}}));
    }
    CloseHandle(writeAnswer);
}

TEST_F(LinkTest, BytesWaitingBeforeASendNeverReachItsHandler) {
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        Deliveries().clear();
        // The late success of a cancelled write, already in the input.
        device->Run({Dev::Send(Esc("0"))});
        EXPECT_EQ(device->Finish(), "");
        ASSERT_TRUE(WaitForInput(2));
        device->Run({Dev::Expect(Esc("r")), Dev::Send(Esc("s;1?") + FS + Esc("0"))});
        SendCommand("r", Handler<1>);
        ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Deliveries(), (Deliveries_t{{1, Esc("s;1?") + FS + Esc("0")}}));
    }
}

TEST_F(LinkTest, ShutdownWhileArmedAndSilentEndsAndDeliversNothing) {
    for (int i = 0; i < 20; ++i) {
        device->Run({Dev::Expect(Esc("r"))});
        SendCommand("r", Handler<1>);
        EXPECT_EQ(device->Finish(), "");
        {
            Watchdog watchdog("a close while armed", 30000);
            CloseComm();
        }
        EXPECT_EQ(Listener, nullptr);
        EXPECT_TRUE(Deliveries().empty());
        ASSERT_TRUE(OpenComm("COM5:", "9600"));
    }
}

TEST_F(LinkTest, ShutdownWhileAReplyArrivesDeliversItInsideTheWait) {
    const AnsiString reply = Esc("s") + "12345" + Esc("0");
    for (int i = 0; i < 10; ++i) {
        Deliveries().clear();
        bool closing = false;
        bool deliveredWhileClosing = false;
        OnDelivery = [&](const Delivery&) { deliveredWhileClosing = closing; };
        std::vector<std::string> bursts;
        for (char c : reply) bursts.push_back(std::string(1, c));
        device->Run({Dev::Expect(Esc("r")), Dev::SendBursts(bursts, 10)});
        SendCommand("r", Handler<1>);
        ASSERT_TRUE(WaitUntil([] { return !Listener->Reply().empty(); }));
        closing = true;
        Watchdog watchdog("a close while a reply arrives", 30000);
        CloseComm();
        closing = false;
        EXPECT_TRUE(deliveredWhileClosing);
        EXPECT_EQ(Deliveries(), (Deliveries_t{{1, reply}}));
        EXPECT_EQ(device->Finish(), "");
        OnDelivery = nullptr;
        ASSERT_TRUE(OpenComm("COM5:", "9600"));
    }
}

bool closed;  // GUI thread only

void CALLBACK CloseOnTimer(HWND, UINT, UINT_PTR, DWORD) {
    CloseComm();
    closed = true;
}

// A close made while a handler waits in a nested message loop (as in Delay)
// must return at once, and the handler must not reach the device afterwards.
TEST_F(LinkTest, CloseFromAHandlerWaitingInANestedLoopReturnsAndLaterSendsDoNothing) {
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        Deliveries().clear();
        closed = false;
        HANDLE listenerThread = nullptr;
        DuplicateHandle(GetCurrentProcess(), Listener->Handle(), GetCurrentProcess(), &listenerThread,
                        SYNCHRONIZE, FALSE, 0);
        bool sentAfterClose = false;
        OnDelivery = [&](const Delivery& d) {
            if (d.handler != 1) return;
            // The window's close, handled inside the handler's wait.
            UINT_PTR timer = SetTimer(nullptr, 0, 1, CloseOnTimer);
            PumpUntil([] { return closed; });
            KillTimer(nullptr, timer);
            EXPECT_EQ(Listener, nullptr);
            EXPECT_EQ(CommHandle, INVALID_HANDLE_VALUE);
            // The listener is still inside this very delivery.
            EXPECT_EQ(WaitForSingleObject(listenerThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            SendCommand("m", Handler<2>);
            sentAfterClose = true;
            EXPECT_EQ(Transact("e", 0), "");
        };
        device->Run({Dev::Expect(Esc("r")), Dev::Send(Esc("s1")), Dev::Silence(300)});
        Watchdog watchdog("a close inside a delivery", 30000);
        SendCommand("r", Handler<1>);
        ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
        EXPECT_TRUE(closed);
        EXPECT_TRUE(sentAfterClose);
        // Once the handler has returned, the listener ends (and frees itself).
        EXPECT_EQ(WaitForSingleObject(listenerThread, 5000), WAIT_OBJECT_0);
        CloseHandle(listenerThread);
        EXPECT_EQ(device->Finish(), "");
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(Deliveries(), (Deliveries_t{{1, Esc("s1")}}));
        OnDelivery = nullptr;
        CloseComm();  // the second close does nothing
        ASSERT_TRUE(OpenComm("COM5:", "9600"));
    }
}

}  // namespace
}  // namespace devicetest
