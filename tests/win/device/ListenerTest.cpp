// The reply listener and the asynchronous commands: a reply is collected on the
// listener's thread and delivered once, whole, to the handler that was armed,
// on the GUI thread; stale bytes, cancels, re-arms and shutdown meet it safely.
#include <iostream>
#include <stdexcept>

#include "DeviceTestSupport.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/Thread.h"

namespace devicetest {
namespace {

using Dev = ScriptedDevice;
using Deliveries_t = std::vector<Delivery>;

bool DeliveredCount(size_t n) { return Deliveries().size() >= n; }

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
    // A slow adapter hands a status byte over far more than 50 ms after its ESC:
    // the reply waits for it, up to StatusWaitMs.
    {"a status byte long after its ESC completes the reply", {AnsiString(1, ESC), "0"}, 300, Esc("0")},
    {"so it does after a read reply's ESC", {Esc("s;1?") + FS + ESC, "0"}, 300, Esc("s;1?") + FS + Esc("0")},
    {"an ESC whose status never comes is delivered alone", {AnsiString(1, ESC)}, 0, AnsiString(1, ESC)},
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

// Cancel wins over a reply that is still arriving: cancelled after any byte of
// it, or once it is whole and waits for the GUI thread, it reaches no handler;
// the next command's reply reaches its own.
TEST_F(LinkTest, CancelAtAnyPointOfAnArrivingReplyDeliversNothing) {
    const AnsiString reply = Esc("s") + "12345" + Esc("0");
    std::vector<std::string> bursts;
    for (char c : reply) bursts.push_back(std::string(1, c));
    for (size_t bytes = 1; bytes <= reply.size() + 1; ++bytes) {
        SCOPED_TRACE(bytes);
        Deliveries().clear();
        device->Run({Dev::Expect(Esc("r")), Dev::SendBursts(bursts, 10)});
        SendCommand("r", Handler<1>);
        if (bytes <= reply.size()) {
            ASSERT_TRUE(WaitUntil([&] { return Listener->Reply().size() >= bytes; }));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return Listener->Reply() == reply && DeliveryRequested(); }));
        }
        CancelCommand();
        EXPECT_FALSE(Listener->Armed());
        EXPECT_EQ(device->Finish(), "");
        PumpUntil([] { return false; }, 150);
        EXPECT_TRUE(Deliveries().empty());

        device->Run({Dev::Expect(Esc("m")), Dev::Send(Esc("s2"))});
        SendCommand("m", Handler<2>);
        ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Deliveries(), (Deliveries_t{{2, Esc("s2")}}));
    }
}

int linesLost = 0;  // GUI thread only
void CountLineLost() { ++linesLost; }

// A line whose every read fails and that is no serial line any more (an
// unplugged USB adapter; here a pipe whose writer is gone): the armed listener
// disarms and tells once, and delivers nothing.
TEST(LineLost, ArmedListenerOnAGoneLineDisarmsAndTellsOnce) {
    InitSynchronize();
    Deliveries().clear();
    linesLost = 0;
    OnLineLost = CountLineLost;
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(writeEnd);
    {
        TVesk listener(false, readEnd);
        listener.Arm(Handler<1>);
        ASSERT_TRUE(PumpUntil([] { return linesLost > 0; }));
        EXPECT_FALSE(listener.Armed());
        PumpUntil([] { return false; }, 200);
        EXPECT_EQ(linesLost, 1);
        EXPECT_TRUE(Deliveries().empty());
        listener.Terminate();
        listener.WaitFor();
    }
    CloseHandle(readEnd);
    OnLineLost = nullptr;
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

// When the exchange asks for the port, relative to the reply of the command
// that waits.
enum class ExchangeStart { BeforeTheReply, AfterItsFirstByte };

struct TearCase {
    const char* what;
    std::vector<std::string> bursts;
    DWORD gapMs;
    ExchangeStart start;
};

const TearCase tearCases[] = {
    {"write status in two bursts, the exchange waiting for the port when it begins", {Esc(""), "0"}, 5,
     ExchangeStart::BeforeTheReply},
    {"write status in one burst, the exchange waiting for the port when it begins", {Esc("0")}, 0,
     ExchangeStart::BeforeTheReply},
    {"read reply in bursts, the exchange asking once it has begun",
     {Esc("s"), ";123", "4?", AnsiString(1, FS), Esc("0")}, 10, ExchangeStart::AfterItsFirstByte},
};

// A reply that has begun keeps the port until the silence that ends it: an
// exchange that asks meanwhile neither takes its rest nor leaves it torn.
TEST_F(LinkTest, ReplyThatHasBegunIsNeverTornByAnExchange) {
    const AnsiString frame = Esc("w") + Esc("s") + Esc("\x02") + ";1230004567?" + FS;
    HANDLE exchangeStarts = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int exchangeFirst = 0;
    for (const auto& c : tearCases) {
        SCOPED_TRACE(c.what);
        AnsiString reply;
        for (const auto& burst : c.bursts) reply += burst;
        for (int i = 0; i < 100; ++i) {
            SCOPED_TRACE(i);
            Deliveries().clear();
            ResetEvent(exchangeStarts);
            std::vector<Dev::Step> script{Dev::Expect(frame)};
            if (c.start == ExchangeStart::BeforeTheReply) {
                // The exchange is queued for the port by the time the reply begins.
                script.push_back(Dev::Do([&] { WaitForSingleObject(exchangeStarts, 5000); }));
                script.push_back(Dev::Pause(5));
            }
            script.push_back(Dev::SendBursts(c.bursts, c.gapMs));
            script.push_back(Dev::Expect(Esc("x")));
            script.push_back(Dev::Send(Esc("0")));
            const size_t heard = device->Received().size();
            device->Run(script);
            SendCommand(frame.substr(1), Handler<1>);
            if (c.start == ExchangeStart::AfterItsFirstByte) {
                ASSERT_TRUE(WaitUntil([] { return !Listener->Reply().empty(); }));
            } else {
                // The listener's passes are under way, one read of 50 ms after the
                // other from the send on: the exchange asks for the port in the
                // middle of the second one, far from either end.
                ASSERT_TRUE(WaitUntil([&] { return device->Received().size() >= heard + frame.size(); }));
                Sleep(75);
            }
            SetEvent(exchangeStarts);
            const AnsiString exchanged = Transact("x", 3);
            if (c.start == ExchangeStart::BeforeTheReply && exchanged == reply + Esc("0")) {
                // A stall of the machine ended the listener's read just before the
                // reply began: the exchange had the port first, and all of the
                // reply came after its command. Nothing torn; the command waits on.
                ++exchangeFirst;
                EXPECT_EQ(device->Finish(), "");
                CancelCommand();
                PumpUntil([] { return false; }, 100);
                EXPECT_TRUE(Deliveries().empty());
                continue;
            }
            EXPECT_EQ(exchanged, Esc("0"));
            ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
            EXPECT_EQ(device->Finish(), "");
            ASSERT_EQ(Deliveries(), (Deliveries_t{{1, reply}}));
        }
    }
    // Mostly the reply begins inside the listener's read: the meeting under test.
    std::cout << exchangeFirst << " of 200 replies began after the exchange had the port\n";
    EXPECT_LE(exchangeFirst, 20);
    CloseHandle(exchangeStarts);
}

// Bytes that arrived for the armed command while nobody read the port (its
// listener busy handing over an earlier reply) are not thrown away by the
// drain of an exchange: they are the command's reply.
TEST_F(LinkTest, ExchangeHandsBytesThatCameForTheArmedCommandToIt) {
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        Deliveries().clear();
        device->Run({Dev::Expect(Esc("r")), Dev::Send("early"), Dev::Expect(Esc("m")), Dev::Send(Esc("s1")),
                     Dev::Expect(Esc("x")), Dev::Send(Esc("0"))});
        SendCommand("r", Handler<1>);
        // The first reply waits for the GUI thread, which sends anew instead.
        ASSERT_TRUE(WaitUntil([] { return Listener->Reply() == "early" && DeliveryRequested(); }));
        SendCommand("m", Handler<2>);
        ASSERT_TRUE(WaitForInput(3));
        EXPECT_EQ(Transact("x", 3), Esc("0"));
        ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
        EXPECT_EQ(device->Finish(), "");
        PumpUntil([] { return false; }, 100);
        EXPECT_EQ(Deliveries(), (Deliveries_t{{2, Esc("s1")}}));
    }
}

// Cancel disarms, then "a" goes out under the port lock. A pass that was about
// to begin when the operator cancelled must not read the answer to "a".
TEST_F(LinkTest, NoPassBeginsAfterADisarmEvenIfItWaitedForThePort) {
    const AnsiString cancel = Esc("a");
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        Deliveries().clear();
        device->Run({Dev::Expect(Esc("r"))});
        SendCommand("r", Handler<1>);
        EXPECT_EQ(device->Finish(), "");
        device->Run({Dev::Expect(cancel), Dev::Send(Esc("0"))});
        {
            // Taken between two of the listener's reads; it asks again at once.
            std::lock_guard<FairLock> port(PortLock);
            Sleep(20);
            CancelCommand();
            DWORD written = 0;
            ASSERT_TRUE(WriteFile(CommHandle, cancel.data(), 2, &written, nullptr));
            ASSERT_TRUE(WaitForInput(2));
        }
        PumpUntil([] { return false; }, 200);
        EXPECT_EQ(device->Finish(), "");
        EXPECT_TRUE(Deliveries().empty());
        EXPECT_EQ(InputBytes(), 2u) << "the answer to \"a\" waits for the next send's drain";
        WriteComm(AnsiString());
    }
}

// An exception that leaves a completion handler is shown like any handler's,
// and the listener lives on to deliver the next reply.
TEST_F(LinkTest, HandlerThatThrowsIsReportedAndTheListenerServesOn) {
    MessageBoxWatcher watcher;
    OnDelivery = [](const Delivery& d) {
        if (d.handler == 1) throw std::runtime_error("handler broke");
    };
    device->Run({Dev::Expect(Esc("r")), Dev::Send(Esc("s1")), Dev::Expect(Esc("m")), Dev::Send(Esc("s2"))});
    SendCommand("r", Handler<1>);
    ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }));
    ASSERT_TRUE(watcher.WaitForCount(1, 5000));
    EXPECT_EQ(watcher.Texts(), std::vector<std::string>{"handler broke"});
    EXPECT_FALSE(Listener->Finished());
    SendCommand("m", Handler<2>);
    ASSERT_TRUE(PumpUntil([] { return DeliveredCount(2); }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Deliveries(), (Deliveries_t{{1, Esc("s1")}, {2, Esc("s2")}}));
}

// A line that never falls silent (a chattering device, a floating input):
// 16 bytes every 2 ms, far longer than any test waits.
Dev::Step Chatter() { return Dev::SendBursts(std::vector<std::string>(5000, std::string(16, 'A')), 2); }

// Stops the chatter and empties the input for the next test.
void EndChatter(ScriptedDevice& device) {
    device.Finish(0);
    while (InputBytes() > 0) WriteComm(AnsiString());
}

TEST_F(LinkTest, ChatteringLineEndsAReplyAtTheCap) {
    device->Run({Dev::Expect(Esc("r")), Chatter()});
    SendCommand("r", Handler<1>);
    ASSERT_TRUE(PumpUntil([] { return DeliveredCount(1); }, 10000));
    EXPECT_EQ(Deliveries().front().reply, AnsiString(MaxReplyBytes, 'A'));
    EndChatter(*device);
}

TEST_F(LinkTest, ChatteringLineLetsACloseAndASendReturnPromptly) {
    device->Run({Dev::Expect(Esc("r")), Chatter()});
    SendCommand("r", Handler<1>);
    ASSERT_TRUE(WaitUntil([] { return !Listener->Reply().empty(); }));
    {
        Watchdog watchdog("a close on a chattering line", 3000);
        CloseComm();
    }
    // What came before the close is delivered inside it.
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries().front().reply.find_first_not_of('A'), AnsiString::npos);

    ASSERT_TRUE(OpenComm("COM5:", "9600"));
    {
        Watchdog watchdog("a send on a chattering line", 3000);
        EXPECT_TRUE(WriteComm(Esc("x")));
    }
    EndChatter(*device);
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

// The device, still waiting for a card, is told to stop: the next card swiped
// would otherwise be written with the abandoned command's data.
TEST_F(LinkTest, ShutdownWhileArmedAndSilentAbandonsTheCommandAndDeliversNothing) {
    for (int i = 0; i < 20; ++i) {
        device->Run({Dev::Expect(Esc("r"))});
        SendCommand("r", Handler<1>);
        EXPECT_EQ(device->Finish(), "");
        device->Run({Dev::Expect(Esc("a"))});
        {
            Watchdog watchdog("a close while armed", 30000);
            CloseComm();
        }
        EXPECT_EQ(device->Finish(), "");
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
