// The serial link on the GUI thread: opening the port, the command bytes on the
// line, synchronous exchanges and the drain that every send begins with.
#include <ctime>

#include "DeviceTestSupport.h"
#include "support/CpuTime.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/Thread.h"

namespace devicetest {
namespace {

using Dev = ScriptedDevice;

struct ExchangeCase {
    const char* what;
    AnsiString command;
    AnsiString deviceReply;  // sent at once in one burst; empty: no answer
    AnsiString expected;     // what Transact returns
};

const ExchangeCase exchangeCases[] = {
    {"check communications", "e", Esc("y"), Esc("y")},
    {"set the BPI", "bK", Esc("0"), Esc("0")},
    {"set the leading spaces", AnsiString("z=\x16"), Esc("0"), Esc("0")},
    {"coercivity high", "x", Esc("0"), Esc("0")},
    {"coercivity low", "y", Esc("0"), Esc("0")},
    {"longer reply, whole", "x", Esc("0") + "7", Esc("0") + "7"},
    {"shorter reply", "x", AnsiString(1, ESC), AnsiString(1, ESC)},
    {"00 bytes are dropped, the rest kept in order", "e",
     AnsiString("\x00\x1b\x00y\x00", 5), Esc("y")},
    {"every other byte value passes", "e", AnsiString("\x01\x7f\x80\xff\x1c", 5),
     AnsiString("\x01\x7f\x80\xff\x1c", 5)},
    {"no answer", "x", "", ""},
};

TEST_F(LinkTest, TransactWritesTheCommandAndReturnsTheReplyWhole) {
    for (const auto& c : exchangeCases) {
        SCOPED_TRACE(c.what);
        std::vector<Dev::Step> script{Dev::Expect(Esc(c.command))};
        if (!c.deviceReply.empty()) script.push_back(Dev::Send(c.deviceReply));
        device->Run(script);
        EXPECT_EQ(Transact(c.command, 1), c.expected);
        EXPECT_EQ(device->Finish(), "");
    }
}

TEST_F(LinkTest, AsynchronousCommandsGoOutWithTheirEscape) {
    const AnsiString frame = Esc("w") + Esc("s") + Esc("\x02") + ";1230004567?" + FS;
    for (const AnsiString& command : {AnsiString("r"), AnsiString("m"), frame.substr(1)}) {
        device->Run({Dev::Expect(Esc(command))});
        SendCommand(command, nullptr);
        EXPECT_EQ(device->Finish(), "") << Dev::Printable(command);
    }
}

TEST_F(LinkTest, ZeroSecondTransactReadsNothingAndLeavesTheAnswerForTheNextSend) {
    HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    device->Run({Dev::Expect(Esc("a")), Dev::Send(Esc("0")), Dev::Do([&] { SetEvent(answered); }),
                 Dev::Expect(Esc("e")), Dev::Send(Esc("y"))});
    EXPECT_EQ(Transact("a", 0), "");
    ASSERT_EQ(WaitForSingleObject(answered, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(WaitForInput(2));
    // The late answer is drained by the next send, never taken as its reply.
    EXPECT_EQ(Transact("e", 2), Esc("y"));
    EXPECT_EQ(device->Finish(), "");
    CloseHandle(answered);
}

TEST_F(LinkTest, SecondBurstAfterAGapIsLeftInTheInputAndDrainedByTheNextSend) {
    HANDLE secondSent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    device->Run({Dev::Expect(Esc("x")), Dev::SendBursts({Esc("0"), "7"}, 250),
                 Dev::Do([&] { SetEvent(secondSent); }), Dev::Expect(Esc("y")), Dev::Send(Esc("0"))});
    EXPECT_EQ(Transact("x", 3), Esc("0"));
    ASSERT_EQ(WaitForSingleObject(secondSent, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(WaitForInput(1));
    EXPECT_EQ(Transact("y", 3), Esc("0"));
    EXPECT_EQ(device->Finish(), "");
    CloseHandle(secondSent);
}

TEST_F(LinkTest, PiecesLessThanTheGapApartMakeOneReply) {
    device->Run({Dev::Expect(Esc("e")), Dev::SendBursts({AnsiString(1, ESC), "", "y"}, 10)});
    EXPECT_EQ(Transact("e", 3), Esc("y"));
    EXPECT_EQ(device->Finish(), "");
}

TEST_F(LinkTest, BytesSentUnaskedAreDrainedBeforeTheCommand) {
    device->Run({Dev::Send(Esc("0") + "junk")});
    EXPECT_EQ(device->Finish(), "");
    ASSERT_TRUE(WaitForInput(6));
    device->Run({Dev::Expect(Esc("e")), Dev::Send(Esc("y"))});
    EXPECT_EQ(Transact("e", 3), Esc("y"));
    EXPECT_EQ(device->Finish(), "");
}

// Measured on a monotonic clock: a wait that starts late in a calendar second
// still lasts its whole time, and no longer than one silent read beyond it.
TEST_F(LinkTest, WaitLastsItsWholeTimeWhereverInASecondItStarts) {
    for (DWORD into : {0u, 800u}) {
        SCOPED_TRACE(into);
        time_t start = time(nullptr);
        while (time(nullptr) == start) Sleep(1);
        Sleep(into);
        ULONGLONG began = GetTickCount64();
        EXPECT_EQ(Transact("e", 2), "");  // the device stays silent
        ULONGLONG took = GetTickCount64() - began;
        EXPECT_GE(took, 2000u);
        EXPECT_LT(took, 2150u);
    }
}

struct TornCase {
    DWORD gapMs;         // between the ESC and its status byte
    AnsiString reply;    // what the exchange returns
};

// A slow adapter hands a status byte over long after its ESC: the exchange
// waits for it, up to StatusWaitMs.
TEST_F(LinkTest, ExchangeWaitsForTheStatusByteAfterALoneEsc) {
    const TornCase cases[] = {{100, Esc("0")}, {400, Esc("0")}, {StatusWaitMs + 200, AnsiString(1, ESC)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gapMs);
        device->Run({Dev::Expect(Esc("x")), Dev::SendBursts({AnsiString(1, ESC), "0"}, c.gapMs)});
        EXPECT_EQ(Transact("x", 3), c.reply);
        EXPECT_EQ(device->Finish(), "");
        WriteComm(AnsiString());
    }
}

// An exchange that gave up (its status byte, or all of its answer, still to
// come): before the next command is armed, a communications check sees the late
// answer through, since the device answers in order; it never reaches the
// command's handler. When the check goes unanswered, the command is not sent.
TEST_F(LinkTest, CommandAfterAnExchangeThatGaveUpWaitsForTheLateAnswer) {
    device->Run({Dev::Expect(Esc("x")), Dev::Send(AnsiString(1, ESC)), Dev::Pause(StatusWaitMs + 300),
                 Dev::Send("0"), Dev::Expect(Esc("e")), Dev::Send(Esc("y")), Dev::Expect(Esc("r")),
                 Dev::Send(Esc("s1"))});
    EXPECT_EQ(Transact("x", 1), AnsiString(1, ESC));
    EXPECT_TRUE(SendCommand("r", Handler<1>));
    ASSERT_TRUE(PumpUntil([] { return Deliveries().size() >= 1; }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Deliveries(), (std::vector<Delivery>{{1, Esc("s1")}}));

    // Seen through: the next command goes out at once.
    device->Run({Dev::Expect(Esc("m"))});
    EXPECT_TRUE(SendCommand("m", Handler<2>));
    EXPECT_EQ(device->Finish(), "");
    CancelCommand();

    device->Run({Dev::Expect(Esc("x")), Dev::Expect(Esc("e"))});
    EXPECT_EQ(Transact("x", 1), "");
    EXPECT_FALSE(SendCommand("r", Handler<1>));
    EXPECT_FALSE(Listener->Armed());
    EXPECT_EQ(device->Finish(), "");
}

TEST_F(LinkTest, CloseTwiceDoesNothingTheSecondTime) {
    CloseComm();
    EXPECT_EQ(Listener, nullptr);
    EXPECT_EQ(CommHandle, INVALID_HANDLE_VALUE);
    CloseComm();
    EXPECT_EQ(Listener, nullptr);
    EXPECT_FALSE(WriteComm(Esc("e")));
}

struct OpenFailureCase {
    const char* port;
    const char* baud;
    const char* message;
};

// COM20 is declared nowhere; COM9 is declared but its link is missing, so it
// opens and then (under Wine) cannot even report its line settings.
const OpenFailureCase openFailures[] = {
    {"COM20:", "9600", "Error, Unable to Open Port COM20:"},
    {"COM9:", "9600", "ERROR, Unable to get port settings."},
    {"COM5:", "96OO", "Error, Unable to change port settings"},
    {"COM5:", "", "Error, Unable to change port settings"},
};

TEST(OpenComm, FailureShowsOneMessageLeavesThePortClosedAndStillMakesTheListener) {
    InitSynchronize();
    for (const auto& c : openFailures) {
        SCOPED_TRACE(std::string(c.port) + " " + c.baud);
        MessageBoxWatcher watcher;
        EXPECT_FALSE(OpenComm(c.port, c.baud));
        EXPECT_EQ(watcher.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(CommHandle, INVALID_HANDLE_VALUE);
        ASSERT_NE(Listener, nullptr);

        // Later exchanges get nothing, after their whole wait, which they
        // spend waiting rather than spinning on reads that fail at once.
        EXPECT_FALSE(WriteComm(Esc("e")));
        ULONGLONG began = GetTickCount64();
        double cpuBefore = ThreadCpuSeconds();
        EXPECT_EQ(Transact("e", 2), "");
        ULONGLONG waitedMs = GetTickCount64() - began;
        EXPECT_GE(waitedMs, 1000u);
        EXPECT_LT(ThreadCpuSeconds() - cpuBefore, 0.1 * static_cast<double>(waitedMs) / 1000);

        // A command cannot be sent: it is not left waiting.
        Deliveries().clear();
        EXPECT_FALSE(SendCommand("r", Handler<1>));
        EXPECT_FALSE(Listener->Armed());
        PumpUntil([] { return false; }, 300);
        EXPECT_TRUE(Deliveries().empty());

        CloseComm();
        EXPECT_EQ(Listener, nullptr);
        EXPECT_EQ(watcher.Texts().size(), 1u);
    }
}

// A driver may default to flow control, which the line does not have.
void TurnFlowControlOn(const char* path) {
    HANDLE port = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    ASSERT_TRUE(SetCommState(port, &dcb));
    ASSERT_TRUE(GetCommState(port, &dcb));
    ASSERT_TRUE(dcb.fOutxCtsFlow && dcb.fOutX && dcb.fInX) << "the line keeps flow control between openings";
    CloseHandle(port);
}

TEST(OpenComm, OpensAndConfiguresTheLine) {
    InitSynchronize();
    MessageBoxWatcher watcher;
    TurnFlowControlOn("COM5:");
    ASSERT_TRUE(OpenComm("COM5:", "9600"));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(CommHandle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    // (DSR flow control is switched off too; Wine has none to show.)
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    // (DTR control is not checked: Wine reports it enabled on a pty whatever was set.)
    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(CommHandle, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 10u);
    // A send restores the normal read timeout after its quick drain.
    WriteComm(AnsiString());
    ASSERT_TRUE(GetCommTimeouts(CommHandle, &timeouts));
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 50u);
    EXPECT_TRUE(watcher.Texts().empty());
    CloseComm();
}

}  // namespace
}  // namespace devicetest
