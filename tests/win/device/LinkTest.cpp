// The link and its line: opening and configuring the port, the exchanges and
// their answers, an answer that comes after its exchange gave up, a device that
// answers nothing, and a line that goes away.
#include <ctime>

#include "DeviceTestSupport.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/Thread.h"

namespace devicetest {
namespace {

struct ExchangeCase {
    const char* what;
    AnsiString command;
    std::vector<std::string> bursts;  // the device's answer
    DWORD gapMs;
    AnsiString expected;
};

const ExchangeCase exchangeCases[] = {
    {"communications check", CheckCommand, {CheckAnswer}, 0, CheckAnswer},
    {"set the BPI", SetBpiCommand, {SuccessStatus}, 0, SuccessStatus},
    {"set the leading spaces", SetLeadingSpacesCommand, {SuccessStatus}, 0, SuccessStatus},
    {"coercivity high", CoercivityHighCommand, {SuccessStatus}, 0, SuccessStatus},
    {"coercivity low", CoercivityLowCommand, {SuccessStatus}, 0, SuccessStatus},
    {"a longer answer, whole", CoercivityHighCommand, {Esc("07")}, 0, Esc("07")},
    {"pieces less than 50 ms apart make one answer", CheckCommand, {LoneEsc, "", "y"}, 10, CheckAnswer},
    {"00 bytes are dropped, the rest kept in order", CheckCommand, {AnsiString("\x00\x1b\x00y\x00", 5)}, 0,
     CheckAnswer},
    {"every byte value after the ESC passes", CheckCommand, {Esc(AnsiString("\x01\x7f\x80\xff\x1c", 5))}, 0,
     Esc(AnsiString("\x01\x7f\x80\xff\x1c", 5))},
    {"bytes before the answer's ESC are noise, dropped", CoercivityHighCommand,
     {AnsiString("\xff\x01", 2) + SuccessStatus}, 0, SuccessStatus},
    // A slow adapter hands a status byte over far more than 50 ms after its ESC.
    {"a status byte 250 ms after its ESC completes the answer", CoercivityHighCommand, {LoneEsc, "0"}, 250,
     SuccessStatus},
};

TEST_F(LinkTest, ExchangeSendsItsCommandAndGetsItsAnswerWhole) {
    int number = 0;
    for (const auto& c : exchangeCases) {
        SCOPED_TRACE(c.what);
        ++number;
        device->Run({Dev::Expect(Esc(c.command)), Dev::SendBursts(c.bursts, c.gapMs)});
        Link().Send(Exchange(c.command, number));
        ASSERT_TRUE(PumpUntil([&] { return CompletedCount(static_cast<size_t>(number)); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Completions().back(), (Ended{number, AnswerEnd::Answered, c.expected}));
    }
}

// An exchange whose answer did not come whole within its wait may still get it:
// before the next command a communications check sees it through, the device
// answering in order. Without it, the next exchange would take the late answer
// for its own, or both together.
struct OwedCase {
    const char* what;
    unsigned long waitMs;
    std::vector<Dev::Step> within;  // the device's answer within the wait
    std::vector<Dev::Step> late;    // what it sends once it hears the check, before its answer
    AnsiString reply;               // the first exchange's
};

const OwedCase owedCases[] = {
    {"nothing within its whole wait; the answer comes 3.3 s late", ExchangeWaitMs, {},
     {Dev::Pause(300), Dev::Send(Esc("07"))}, ""},
    {"only its ESC; the status byte comes late", 1000, {Dev::Send(LoneEsc)}, {Dev::Send("0")}, LoneEsc},
    {"nothing, and nothing late either", 1000, {}, {}, ""},
};

TEST_F(LinkTest, NextExchangeAfterOneThatGaveUpGetsOnlyItsOwnAnswer) {
    for (const auto& c : owedCases) {
        SCOPED_TRACE(c.what);
        Completions().clear();
        std::vector<Dev::Step> script{Dev::Expect(Esc(CoercivityHighCommand))};
        script.insert(script.end(), c.within.begin(), c.within.end());
        // The check comes only once the first exchange has given up.
        script.push_back(Dev::Expect(Esc(CheckCommand), c.waitMs + 5000));
        script.insert(script.end(), c.late.begin(), c.late.end());
        script.push_back(Dev::Send(CheckAnswer));
        script.push_back(Dev::Expect(Esc(SetBpiCommand)));
        script.push_back(Dev::Send(SuccessStatus));
        device->Run(script);
        Link().Send(Exchange(CoercivityHighCommand, 1, c.waitMs));
        Link().Send(Exchange(SetBpiCommand, 2));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }, c.waitMs + 10000));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, c.reply},
                                                     {2, AnswerEnd::Answered, SuccessStatus}}));
    }
}

// A check that goes unanswered says the device answers nothing: the card
// command it preceded is not sent (it would wait for a card that no device
// takes); until the device is heard again, an exchange that gets no answer
// leaves nothing owed, so the commands after it go out without a check.
TEST_F(LinkTest, DeviceThatAnswersNoCheckGetsNoCardCommandUntilItIsTriedAgain) {
    device->Run({Dev::Expect(Esc(CoercivityHighCommand)), Dev::Expect(Esc(CheckCommand))});
    Link().Send(Exchange(CoercivityHighCommand, 1, 300));
    Link().Send(ReadCard(2));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }, ExchangeWaitMs + 5000));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, ""}, {2, AnswerEnd::Unreachable, ""}}));

    // The read was never sent: the next bytes are the next exchange's, and
    // then the read's, neither preceded by a check.
    device->Run({Dev::Expect(Esc(CoercivityHighCommand)), Dev::Expect(Esc(ReadCommand)), Dev::Send(Esc("s1"))});
    Link().Send(Exchange(CoercivityHighCommand, 3, 300));
    Link().Send(ReadCard(4));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(4); }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Completions()[2], (Ended{3, AnswerEnd::Answered, ""}));
    EXPECT_EQ(Completions()[3], (Ended{4, AnswerEnd::Answered, Esc("s1")}));
}

// Measured on a monotonic clock: a wait that starts late in a calendar second
// still lasts its whole time.
TEST_F(LinkTest, ExchangeWaitsItsWholeTimeWhereverInASecondItStarts) {
    const unsigned long waitMs = 2000;
    ULONGLONG endedAt = 0;
    OnCompletion = [&](const Ended&) { endedAt = GetTickCount64(); };
    int number = 0;
    for (DWORD into : {0u, 800u}) {
        SCOPED_TRACE(into);
        ++number;
        // The first exchange leaves its answer owed: the second is preceded by a check.
        std::vector<Dev::Step> script;
        if (number > 1) script = {Dev::Expect(Esc(CheckCommand)), Dev::Send(CheckAnswer)};
        script.push_back(Dev::Expect(Esc(CoercivityHighCommand)));
        device->Run(script);
        const time_t start = time(nullptr);
        while (time(nullptr) == start) Sleep(1);
        Sleep(into);
        const ULONGLONG began = GetTickCount64();
        Link().Send(Exchange(CoercivityHighCommand, number, waitMs));
        ASSERT_TRUE(PumpUntil([&] { return CompletedCount(static_cast<size_t>(number)); }, waitMs + 5000));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Completions().back(), (Ended{number, AnswerEnd::Answered, ""}));
        EXPECT_GE(endedAt - began, waitMs);
        EXPECT_LT(endedAt - began, waitMs + 700);
    }
}

TEST_F(LinkTest, CloseTwiceDoesNothingTheSecondTimeAndLaterCommandsEndClosed) {
    Link().Close();
    EXPECT_FALSE(Link().IsOpen());
    Link().Close();
    EXPECT_FALSE(Link().IsOpen());
    Link().Send(ReadCard(1));
    Link().Send(Exchange(CoercivityHighCommand, 2));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
    PumpFor(100);
    EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Closed, ""}, {2, AnswerEnd::Closed, ""}}));
    // Nothing reached the line: the next bytes are those of the next opening.
    ASSERT_NO_FATAL_FAILURE(Reopen());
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

// The link shows nothing itself: its failure is a value, which the session tells.
TEST(LinkOpen, FailureIsSaidAsAValueAndEveryCommandEndsUnreachableAtOnce) {
    InitSynchronize();
    for (const auto& c : openFailures) {
        SCOPED_TRACE(std::string(c.port) + " " + c.baud);
        Completions().clear();
        MessageBoxWatcher watcher;
        LinkProbe link;
        EXPECT_FALSE(link.Open(c.port, c.baud));
        EXPECT_EQ(link.Port(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(Link().OpenFailure(), c.message);
        EXPECT_TRUE(Link().IsOpen());
        EXPECT_EQ(Link().PortName(), c.port);

        // Not after an exchange's wait: at once.
        const ULONGLONG began = GetTickCount64();
        Link().Send(Exchange(CoercivityHighCommand, 1));
        Link().Send(ReadCard(2));
        Link().Send(WriteCard(3));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(3); }));
        EXPECT_LT(GetTickCount64() - began, ExchangeWaitMs / 2);
        EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Unreachable, ""},
                                                     {2, AnswerEnd::Unreachable, ""},
                                                     {3, AnswerEnd::Unreachable, ""}}));
        Link().Cancel();  // nothing waits for a card: it queues an ESC a, which ends the same way
        ASSERT_TRUE(PumpUntil([] { return Link().Idle(); }));
        Link().Close();
        EXPECT_FALSE(Link().IsOpen());
        EXPECT_EQ(watcher.Texts(), std::vector<std::string>{});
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

void ExpectLineSettings(HANDLE port) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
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
    ASSERT_TRUE(GetCommTimeouts(port, &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 50u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 10u);
}

TEST(LinkOpen, OpensAndConfiguresTheLine) {
    InitSynchronize();
    Completions().clear();
    MessageBoxWatcher watcher;
    TurnFlowControlOn("COM5:");
    ScriptedDevice device("COM6");
    ASSERT_TRUE(device.IsOpen());
    device.Run({Dev::Expect(Esc(AbandonCommand))});
    LinkProbe link;
    ASSERT_TRUE(link.Open("COM5:"));
    ASSERT_NE(link.Port(), INVALID_HANDLE_VALUE);
    // The link's thread has drained the line (quick reads) and sent its ESC a:
    // it waits for a command, with the normal read timeout restored.
    EXPECT_EQ(device.Finish(), "");
    ExpectLineSettings(link.Port());
    // So after a command, whose drain goes before it.
    device.Run({Dev::Expect(Esc(CoercivityHighCommand)), Dev::Send(SuccessStatus)});
    Link().Send(Exchange(CoercivityHighCommand, 1));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
    EXPECT_EQ(device.Finish(), "");
    ExpectLineSettings(link.Port());
    EXPECT_TRUE(watcher.Texts().empty());
    Link().Close();
}

// "COM10" and above open only through their device path.
TEST(LinkOpen, TwoDigitPortOpensAndCarriesCommands) {
    InitSynchronize();
    for (const char* port : {"COM11:", "COM11"}) {
        SCOPED_TRACE(port);
        Completions().clear();
        MessageBoxWatcher watcher;
        ScriptedDevice device("COM12");
        ASSERT_TRUE(device.IsOpen());
        device.Run({Dev::Expect(Esc(AbandonCommand)), Dev::Expect(Esc(CheckCommand)), Dev::Send(CheckAnswer)});
        ASSERT_TRUE(Link().Open(port, "9600"));
        Link().Send(Exchange(CheckCommand, 1));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
        EXPECT_EQ(device.Finish(), "");
        EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, CheckAnswer}}));
        Link().Close();
        EXPECT_TRUE(watcher.Texts().empty());
    }
}

struct GoneCase {
    const char* what;
    AnsiString bytes;
    std::function<TCommand(int)> command;
};

// The line goes away (an unplugged USB adapter) while a command waits for its
// answer: it ends once, as Unreachable, and the link's thread neither spins on
// the reads that bring nothing nor on the dead line afterwards; later commands
// end Unreachable at once. Guards against a command that waits for good on a
// line whose reads keep coming back empty, or a thread that loops on them.
TEST(LineGone, CommandWaitingOnALineThatGoesAwayEndsOnceUnreachableWithoutSpinning) {
    InitSynchronize();
    // The exchange waits longer than socat may take to end on a loaded machine.
    constexpr unsigned long waitMs = 20000;
    const GoneCase cases[] = {
        {"an exchange", CoercivityHighCommand, [](int n) { return Exchange(CoercivityHighCommand, n, waitMs); }},
        {"a card command", ReadCommand, [](int n) { return ReadCard(n); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Completions().clear();
        MessageBoxWatcher watcher;
        ScriptedDevice line(ScriptedDevice::HangUpLine{});
        ASSERT_TRUE(line.IsOpen());
        Signal hungUp;
        // The open's ESC a, the command; a silent line for a while, then none.
        line.Run({Dev::Expect(Esc(AbandonCommand)), Dev::Expect(Esc(c.bytes)), Dev::Silence(300), Dev::HangUp(),
                  hungUp.Raise()});
        LinkProbe link;
        ASSERT_TRUE(link.Open(ScriptedDevice::HangUpPort));
        ASSERT_GE(link.ThreadCount(), 1u);

        const ULONGLONG began = GetTickCount64();
        const double cpuBefore = link.ThreadCpuSeconds();
        Link().Send(c.command(1));
        ASSERT_TRUE(hungUp.Wait(waitMs / 2));
        EXPECT_EQ(line.Finish(), "");
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }, waitMs - 1000));
        PumpFor(300);  // idles on a dead line
        const ULONGLONG waitedMs = GetTickCount64() - began;
        EXPECT_LT(link.ThreadCpuSeconds() - cpuBefore, 0.1 * static_cast<double>(waitedMs) / 1000);
        EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Unreachable, ""}}));

        Link().Send(Exchange(CoercivityHighCommand, 2));
        Link().Send(ReadCard(3));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(3); }, ExchangeWaitMs / 2));
        PumpFor(100);
        EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Unreachable, ""},
                                                     {2, AnswerEnd::Unreachable, ""},
                                                     {3, AnswerEnd::Unreachable, ""}}));
        Link().Close();
        // The link itself shows nothing: what the window says is the window's.
        EXPECT_TRUE(watcher.Texts().empty());
    }
}

}  // namespace
}  // namespace devicetest
