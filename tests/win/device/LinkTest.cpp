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
    device->Run({Dev::Expect(Esc("x")), Dev::SendBursts({AnsiString(1, ESC), "0"}, 250),
                 Dev::Do([&] { SetEvent(secondSent); }), Dev::Expect(Esc("y")), Dev::Send(Esc("0"))});
    EXPECT_EQ(Transact("x", 3), AnsiString(1, ESC));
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

TEST_F(LinkTest, WaitStartingLateInASecondEndsAtTheNextWholeSecond) {
    // Start just after a calendar second begins, plus most of it.
    time_t start = time(nullptr);
    while (time(nullptr) == start) Sleep(1);
    Sleep(800);
    ULONGLONG began = GetTickCount64();
    EXPECT_EQ(Transact("e", 2), "");  // the device stays silent
    ULONGLONG took = GetTickCount64() - began;
    EXPECT_GE(took, 1000u);
    EXPECT_LT(took, 1900u);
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

        // An armed listener without a port never delivers; Cancel disarms it.
        Deliveries().clear();
        SendCommand("r", Handler<1>);
        EXPECT_TRUE(Listener->Armed());
        PumpUntil([] { return false; }, 300);
        EXPECT_TRUE(Deliveries().empty());
        CancelCommand();
        EXPECT_FALSE(Listener->Armed());

        CloseComm();
        EXPECT_EQ(Listener, nullptr);
        EXPECT_EQ(watcher.Texts().size(), 1u);
    }
}

TEST(OpenComm, OpensAndConfiguresTheLine) {
    InitSynchronize();
    MessageBoxWatcher watcher;
    ASSERT_TRUE(OpenComm("COM5:", "9600"));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(CommHandle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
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
