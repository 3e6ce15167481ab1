// The faults of the line met in each state of the card session. Faults:
// silence, a late answer, a torn answer, noise (a stray byte, 00 bytes), an
// error status, the line gone. States: idle, a card awaited, an answer
// arriving, the pause of a run, a coercivity exchange, the settings Setup
// stored, the close. One table per state (the exchange's serves the stored
// settings too, which start the exchange another way), one row per fault: what
// the device does, what the operator does and when, and what must come of it:
// every byte the program sends, the messages, the status line and the
// card-number field once all has settled, and the journal's lines once the
// session has closed (no card lost, none recorded twice, none for a card not
// written); where the link waits, the process stays idle. All on the line that
// hangs up, so that the line can go away for real.
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "SessionTest.h"
#include "journal/JournalTestSupport.h"
#include "settings/RawRegistry.h"
#include "support/CpuTime.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {
namespace {

using journaltest::CardColumns;
using Condition = std::function<bool()>;

// What the device has heard since the session's start-up, the session and its
// view: the fixture sets them, for the conditions and the operator's moves.
const ScriptedDevice* heardBy = nullptr;
TCardSession* cards = nullptr;
RecordingView* shown = nullptr;
size_t startupBytes = 0;

std::string Line() { return heardBy->Received().substr(startupBytes); }

// The device's script tells the session's side how far it got.
std::atomic<int> mark{0};

D::Step Mark(int n) {
    return D::Do([n] { mark = n; });
}

// The device's script waits until the session is where a gate wants it; the
// test's pump opens the gate on the GUI thread.
struct Gate {
    Condition open;
    HANDLE opened;
};
std::mutex gatesLock;  // guards gates
std::vector<Gate> gates;

D::Step WaitUntil(Condition condition) {
    return D::Do([condition] {
        HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        {
            std::lock_guard<std::mutex> lock(gatesLock);
            gates.push_back({condition, opened});
        }
        WaitForSingleObject(opened, 10000);
        std::lock_guard<std::mutex> lock(gatesLock);
        for (auto it = gates.begin(); it != gates.end(); ++it) {
            if (it->opened != opened) continue;
            gates.erase(it);
            break;
        }
        CloseHandle(opened);
    });
}

void OpenGates() {
    std::lock_guard<std::mutex> lock(gatesLock);
    for (const Gate& gate : gates) {
        if (gate.open()) SetEvent(gate.opened);
    }
}

bool Pump(const Condition& condition, DWORD timeoutMs = 10000) {
    return PumpUntil(
        [&] {
            OpenGates();
            return condition();
        },
        timeoutMs);
}

// Where the session is.
const Condition Always = [] { return true; };
Condition Heard(std::string line) {
    return [line] { return Line() == line; };
}
Condition Marked(int n) {
    return [n] { return mark == n; };
}
const Condition Idle = [] { return shown->Idle() && cards->Link().Idle(); };
const Condition Awaiting = [] { return shown->Busy() && cards->CardAwaited(); };
const Condition ExchangePending = [] { return cards->CoercivityChanges() == 1; };
const Condition ExchangeOver = [] { return cards->CoercivityChanges() == 0 && Idle(); };
const Condition AwaitingAfterTheExchange = [] { return cards->CoercivityChanges() == 0 && Awaiting(); };
const Condition Closed = [] { return !cards->Link().IsOpen(); };
const Condition Pausing = [] { return cards->Pausing(); };

// A close that waited out an exchange's 3 s, or hung, takes longer than this.
const ULONGLONG CloseBoundMs = 2000;

// The operator's moves, each once the session is where it wants it.
struct Move {
    Condition when;
    std::function<void()> act;
};

Move Press(void (TCardSession::*command)(), const char* cardNo = nullptr, Condition when = Idle) {
    return {when, [command, cardNo] {
                if (cardNo) shown->Shown.CardNo = cardNo;
                (cards->*command)();
            }};
}

Move CancelWhen(Condition when) {
    return {when, [] { cards->Cancel(); }};
}

Move PickHighWhen(Condition when) {
    return {when, [] { shown->PickCoercivity(1); }};
}

// Setup stored the other coercivity, and told the session so.
Move SettingsStoredWhen(Condition when) {
    return {when, [] {
                WriteRawValue(Key("Default"), "Coercivity", NumberValue(1));
                cards->SettingsStored();
                // The session never waits for the device: the exchange waits.
                EXPECT_EQ(cards->CoercivityChanges(), 1);
            }};
}

void CloseWithin(const std::function<void()>& close) {
    const ULONGLONG began = GetTickCount64();
    close();
    EXPECT_LT(GetTickCount64() - began, CloseBoundMs);
    EXPECT_FALSE(cards->Link().IsOpen());
}

// The window's close, and the end of the Windows session, close the session.
Move CloseWhen(Condition when) {
    return {when, [] { CloseWithin([] { cards->Close(); }); }};
}

struct Cell {
    const char* what;  // the fault, and why this is what must come of it
    std::vector<Move> moves;
    Script device;
    Condition settled;  // besides the device's script played and the messages shown
    const char* status;
    const char* cardNo;
    std::vector<std::string> told;
    std::vector<CardColumns> journal;  // the journal once the session has closed
    std::string line;                // every byte sent after the start-up, the close's too
    bool quiet = false;              // the link waits: the process idles
};

std::ostream& operator<<(std::ostream& out, const Cell& c) { return out << c.what; }

// A thread that spins holds a core; the test's own threads and a link that
// waits on its reads or its event use a small share of one.
const double MaxQuietShare = 0.3;

class FaultMap : public SessionTest, public journaltest::ProgramJournal, public ::testing::WithParamInterface<Cell> {
protected:
    FaultMap() : SessionTest(ScriptedDevice::HangUpLine{}) {}
    void SetUp() override {
        SessionTest::SetUp();
        heardBy = &device;
        cards = session.get();
        shown = &view;
        startupBytes = device.Received().size();
        mark = 0;
        SetFields("123", L4, "42", "");
    }

    // Reads what the program sent after the device's script ended, up to the
    // bytes expected, and a little more to catch what should not be there.
    void HearTheRest(const std::string& line) {
        const std::string heard = Line();
        Script rest;
        if (heard.size() < line.size() && line.compare(0, heard.size(), heard) == 0) {
            rest.push_back(D::Expect(line.substr(heard.size())));
        }
        rest.push_back(D::Listen(50));
        device.Run(rest);
        device.Finish();
    }
};

TEST_P(FaultMap, EndsAsItMust) {
    const Cell& c = GetParam();
    std::atomic<bool> played{false};
    Script script = c.device;
    script.push_back(D::Do([&] { played = true; }));
    const double cpuBefore = ProcessCpuSeconds();
    const ULONGLONG began = GetTickCount64();
    device.Run(script);
    for (const Move& move : c.moves) {
        ASSERT_TRUE(Pump(move.when)) << "the session never got where a move wants it: " << D::Printable(Line());
        move.act();
    }
    ASSERT_TRUE(Pump([&] { return played && view.Told.size() >= c.told.size() && c.settled(); }, 15000))
        << "never settled; heard " << D::Printable(Line()) << ", status " << view.Status;
    if (c.quiet) {
        const double seconds = static_cast<double>(GetTickCount64() - began) / 1000;
        EXPECT_LT((ProcessCpuSeconds() - cpuBefore) / seconds, MaxQuietShare) << "over " << seconds << " s";
    }
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, c.status);
    EXPECT_EQ(view.Shown.CardNo, c.cardNo);

    // A second close does nothing.
    CloseWithin([] { cards->Close(); });
    HearTheRest(c.line);
    EXPECT_EQ(D::Printable(Line()), D::Printable(c.line));
    PumpFor(100);  // nothing shows after the close
    EXPECT_EQ(view.Told, c.told);
    EXPECT_EQ(Cards(), c.journal);
}

const std::string A = Esc + "a", E = Esc + "e", Y = Esc + "y", X = Esc + "x", R = Esc + "r", M = Esc + "m";
const std::string Refused = Esc + "1";
const std::string Noise = "\xff" + std::string(2, '\0');
const std::string F42 = WriteFrame("1230042"), F43 = WriteFrame("1230043"), F44 = WriteFrame("1230044");
const std::string Read7 = ReadReply("1230007");

const char* const Unreachable = "The reader/writer on COM13 cannot be reached";
const std::string CoercivityError = "Error Setting the Coercivity ";
const char* const RunPrompt = "Write Seq. Mode: Swipe a Card";
const char* const Unknown = "Result Unknown, Check the Card";

CardColumns Card(const char* action, const char* cardNo, const char* outcome, const char* reply = "") {
    return {action, "123", cardNo, "", outcome, reply};
}

const CardColumns Written = Card("write", "0042", "ok");
const CardColumns RunWritten = Card("write-seq", "0042", "ok");
const CardColumns ReadOk = Card("read", "0007", "ok");
// The run's next card, awaited when the session closed: its check unanswered,
// the card may be written.
const CardColumns RunUnknown43 = Card("write-seq", "0043", "unknown");

const auto Write = &TCardSession::Write;
const auto WriteSeq = &TCardSession::WriteRun;
const auto ReadCards = &TCardSession::Read;

// Bytes that come while the session is idle come after the last answer: the
// link reads nothing between two commands.
const Cell idle[] = {
    {"silence: nothing is asked of the device while idle: nothing goes out, nothing shows, the link idles; "
     "the next write goes out as it is",
     {Press(Write, nullptr, Marked(1))},
     {D::Silence(1000), Mark(1), D::Expect(F42), D::Send(Ok)},
     Idle, "Write Successfull", "0042", {}, {Written}, F42, true},
    {"late answer: a cancelled write's success comes after the check that settled the Cancel; the device "
     "answers in order, so it is no answer to the write: no line for it, and the next write takes its own",
     {Press(Write), CancelWhen(Heard(F42)), Press(Write, "43")},
     {D::Expect(F42), D::Expect(A), D::Expect(E), D::Send(Y + Ok), D::Expect(F43), D::Send(Refused)},
     Idle, "Write Failure", "0043", {}, {Card("write", "0043", "failed", "1B31")}, F42 + A + E + F43},
    {"torn answer: a stray answer's ESC comes after the last answer, its status byte after the next write "
     "went out: the tail alone is no answer",
     {Press(Write), Press(Write, "43")},
     {D::Expect(F42), D::Send(Ok + Esc), D::Expect(F43), D::SendBursts({"0", Refused}, 100)},
     Idle, "Write Failure", "0043", {}, {Written, Card("write", "0043", "failed", "1B31")}, F42 + F43},
    {"noise: a stray byte and 00 bytes are no answer: nothing shows, and the next command, a read, takes its "
     "own reply",
     {Press(Write), Press(ReadCards)},
     {D::Expect(F42), D::Send(Ok + Noise), D::Expect(R), D::Send(Read7), D::Expect(M)},
     Awaiting, "Read Successfull, Swipe Another", "0007", {}, {Written, ReadOk}, F42 + R + M + A + E},
    {"error status: an error status that nothing asked for does not fail the next write",
     {Press(Write), Press(Write, "43")},
     {D::Expect(F42), D::Send(Ok + Refused), D::Expect(F43), D::Send(Ok)},
     Idle, "Write Successfull", "0043", {}, {Written, Card("write", "0043", "ok")}, F42 + F43},
    {"line gone: nothing shows until a command needs the line; that one ends with the one message, and no "
     "card is recorded",
     {Press(Write, nullptr, Marked(1))},
     {D::HangUp(), Mark(1), D::Pause(1000)},
     Idle, "", "0042", {Unreachable}, {}, "", true},
};
INSTANTIATE_TEST_SUITE_P(Idle, FaultMap, ::testing::ValuesIn(idle));

const Cell cardAwaited[] = {
    {"silence: no card is swiped: the link waits without polling the line or spinning, the session stays busy "
     "with its prompt; the close abandons the card, and its check unanswered, the card may be written",
     {Press(Write)},
     {D::Expect(F42), D::Silence(1000)},
     Awaiting, "Write Mode: Swipe a Card", "0042", {}, {Card("write", "0042", "unknown")}, F42 + A + E, true},
    {"silence, the Cancel's check unanswered too: the Cancel settles after the check's wait; nothing proves "
     "that no card was swiped: recorded unknown and told so",
     {Press(Write), CancelWhen(Heard(F42))},
     {D::Expect(F42), D::Expect(A), D::Expect(E), D::Silence(1000)},
     Idle, Unknown, "0042", {}, {Card("write", "0042", "unknown")}, F42 + A + E, true},
    {"late answer: a run's card is written as the operator cancels, its success crossing the Cancel: a "
     "written card, recorded once; the number moves past it and the session says so",
     {Press(WriteSeq), CancelWhen(Heard(F42))},
     {D::Expect(F42), D::Expect(A), D::Send(Ok), D::Expect(E), D::Send(Y)},
     Idle, "Card Written before the Cancel", "0043", {}, {RunWritten}, F42 + A + E},
    {"late answer: a card read as the operator cancels crosses the Cancel: recorded, the fields kept",
     {Press(ReadCards), CancelWhen(Heard(R))},
     {D::Expect(R), D::Expect(A), D::Send(Read7), D::Expect(E), D::Send(Y)},
     Idle, "", "42", {}, {ReadOk}, R + A + E},
    {"torn answer: a run's status comes in two bursts 300 ms apart (a slow adapter): one card written, and "
     "the run goes on to the next",
     {Press(WriteSeq)},
     {D::Expect(F42), D::SendBursts({Esc, "0"}, 300), D::Expect(F43)},
     Awaiting, RunPrompt, "0043", {}, {RunWritten, RunUnknown43}, F42 + F43 + A + E},
    {"noise: a stray byte, then a 00 byte and another stray one, while the card waits: no answer; the "
     "card's own answer decides",
     {Press(Write)},
     {D::Expect(F42), D::SendBursts({"\xff", std::string(1, '\0') + "\xfe", Refused}, 100)},
     Idle, "Write Failure", "0042", {}, {Card("write", "0042", "failed", "1B31")}, F42},
    {"error status: the device refuses a run's card: the run ends with the status, the number stays",
     {Press(WriteSeq)},
     {D::Expect(F42), D::Send(Refused)},
     Idle, "Write Failure \x1b" "1", "0042", {}, {Card("write-seq", "0042", "failed", "1B31")}, F42},
    {"line gone while a write waits for its card: the card may have been swiped as the line went: recorded "
     "unknown, told so, and the command ends with the one message",
     {Press(Write)},
     {D::Expect(F42), D::HangUp(), D::Pause(1000)},
     Idle, Unknown, "0042", {Unreachable}, {Card("write", "0042", "unknown")}, F42, true},
    {"line gone while a read waits for its card: the command ends with the one message, nothing recorded",
     {Press(ReadCards)},
     {D::Expect(R), D::HangUp(), D::Pause(1000)},
     Idle, "", "42", {Unreachable}, {}, R, true},
};
INSTANTIATE_TEST_SUITE_P(CardAwaited, FaultMap, ::testing::ValuesIn(cardAwaited));

const Cell answerArriving[] = {
    {"silence: a read reply stops midway: after 50 ms of silence it is what came: Read Failure, recorded "
     "failed with what came",
     {Press(ReadCards)},
     {D::Expect(R), D::Send(Esc + "s" + Esc + "\x01" + Esc + "\x02;1230007"), D::Silence(300)},
     Idle, "Read Failure", "0007", {}, {Card("read", "0007", "failed", "1B731B011B023B31323330303037")}, R},
    {"late answer: a run's status byte comes 800 ms after its ESC, past the 500 ms it is waited for: a check "
     "finds it before its own answer: the card is written, recorded once, and the run goes on",
     {Press(WriteSeq)},
     {D::Expect(F42), D::SendBursts({Esc, "0"}, 800), D::Expect(E), D::Send(Y), D::Expect(F43)},
     Awaiting, RunPrompt, "0043", {}, {RunWritten, RunUnknown43}, F42 + E + F43 + A + E},
    {"torn answer: a read reply in three bursts 10 ms apart, within the 50 ms of silence that ends a reply: "
     "one reply, one card, and the reading goes on",
     {Press(ReadCards)},
     {D::Expect(R), D::SendBursts({Read7.substr(0, 6), Read7.substr(6, 8), Read7.substr(14)}, 10), D::Expect(M)},
     Awaiting, "Read Successfull, Swipe Another", "0007", {}, {ReadOk}, R + M + A + E},
    {"noise: 00 bytes inside the write's status (ESC, 00 00, 0) are dropped: the card is written",
     {Press(Write)},
     {D::Expect(F42), D::SendBursts({Esc, std::string(2, '\0'), "0"}, 20)},
     Idle, "Write Successfull", "0042", {}, {Written}, F42},
    {"error status: the answer that began with its ESC turns out a refusal, its status byte 300 ms later",
     {Press(Write)},
     {D::Expect(F42), D::SendBursts({Esc, "1"}, 300)},
     Idle, "Write Failure", "0042", {}, {Card("write", "0042", "failed", "1B31")}, F42},
    {"line gone after the write's ESC came: the card may be written: recorded unknown with what came and told "
     "so, and the command ends with the one message",
     {Press(Write)},
     {D::Expect(F42), D::Send(Esc), D::Pause(200), D::HangUp(), D::Pause(1000)},
     Idle, Unknown, "0042", {Unreachable}, {Card("write", "0042", "unknown", "1B")}, F42, true},
    {"line gone while the check after a lone ESC waits for its answer: the same",
     {Press(Write)},
     {D::Expect(F42), D::Send(Esc), D::Expect(E), D::HangUp(), D::Pause(1000)},
     Idle, Unknown, "0042", {Unreachable}, {Card("write", "0042", "unknown", "1B")}, F42 + E, true},
};
INSTANTIATE_TEST_SUITE_P(AnswerArriving, FaultMap, ::testing::ValuesIn(answerArriving));

// The pause after a good card of a run; bytes that come in it come after the
// card's answer and before the next card's command.
const Cell pauseOfARun[] = {
    {"silence: the device is silent in the pause and on the next card: the run goes on to the next card and "
     "waits for it without polling or spinning",
     {Press(WriteSeq)},
     {D::Expect(F42), D::Send(Ok), D::Expect(F43), D::Silence(1000)},
     Awaiting, RunPrompt, "0043", {}, {RunWritten, RunUnknown43}, F42 + F43 + A + E, true},
    {"late answer: a second success for the card just written is no answer to the next card, which waits "
     "and is never recorded written",
     {Press(WriteSeq)},
     {D::Expect(F42), D::Send(Ok + Ok), D::Expect(F43), D::Silence(300)},
     Awaiting, RunPrompt, "0043", {}, {RunWritten, RunUnknown43}, F42 + F43 + A + E},
    {"torn answer: a stray answer's ESC comes in the pause, its status byte after the next card's command: "
     "the tail alone is no answer",
     {Press(WriteSeq)},
     {D::Expect(F42), D::Send(Ok + Esc), D::Expect(F43), D::Send("0"), D::Silence(300)},
     Awaiting, RunPrompt, "0043", {}, {RunWritten, RunUnknown43}, F42 + F43 + A + E},
    {"noise: a stray byte and 00 bytes: the next card takes its own answer",
     {Press(WriteSeq)},
     {D::Expect(F42), D::Send(Ok + Noise), D::Expect(F43), D::Send(Refused)},
     Idle, "Write Failure \x1b" "1", "0043", {}, {RunWritten, Card("write-seq", "0043", "failed", "1B31")},
     F42 + F43},
    {"error status: an error status that nothing asked for does not fail the next card: the run goes on",
     {Press(WriteSeq)},
     {D::Expect(F42), D::Send(Ok + Refused), D::Expect(F43), D::Send(Ok), D::Expect(F44)},
     Awaiting, RunPrompt, "0044", {},
     {RunWritten, Card("write-seq", "0043", "ok"), Card("write-seq", "0044", "unknown")},
     F42 + F43 + F44 + A + E},
    {"line gone in the pause of a reading run: the next card's command ends with the one message; the card "
     "read is recorded once",
     {Press(ReadCards)},
     {D::Expect(R), D::Send(Read7), WaitUntil(Pausing), D::HangUp(), D::Pause(1000)},
     Idle, "", "0007", {Unreachable}, {ReadOk}, R, true},
};
INSTANTIATE_TEST_SUITE_P(PauseOfARun, FaultMap, ::testing::ValuesIn(pauseOfARun));

// The coercivity exchange under way, or queued behind an awaited card (whose
// answer comes once the exchange waits). The operator starts it by choosing
// the other coercivity, or by OK in Setup with the other one chosen, which
// stores it and tells the session that it stored the settings.
std::vector<Cell> ExchangeCells(Move (*start)(Condition)) {
    return {
        {"silence: no answer: after the exchange's 3 s its message, its wait text gone; the link waited "
         "without spinning",
         {start(Always)},
         {D::Expect(X), D::Silence(1000)},
         ExchangeOver, "", "42", {CoercivityError}, {}, X, true},
        {"late answer: the exchange queued behind a write is answered after its 3 s: its message; the late "
         "success is no answer to the next write, whose check comes first",
         {Press(Write), start(Heard(F42)), Press(Write, "43", ExchangeOver)},
         {D::Expect(F42), WaitUntil(ExchangePending), D::Send(Ok), D::Expect(X), D::Pause(3300), D::Send(Ok),
          D::Expect(E), D::Send(Y), D::Expect(F43), D::Send(Refused)},
         Idle, "Write Failure", "0043", {CoercivityError}, {Written, Card("write", "0043", "failed", "1B31")},
         F42 + X + E + F43},
        {"torn answer: the exchange queued behind a write is answered in two bursts 200 ms apart: taken "
         "whole, no message; the card's outcome stays on the status line",
         {Press(Write), start(Heard(F42))},
         {D::Expect(F42), WaitUntil(ExchangePending), D::Send(Ok), D::Expect(X), D::SendBursts({Esc, "0"}, 200)},
         ExchangeOver, "Write Successfull", "0042", {}, {Written}, F42 + X},
        {"noise: a stray byte before the exchange's answer and a 00 byte inside it do not belong to it",
         {start(Always)},
         {D::Expect(X), D::SendBursts({"\xff", Esc + std::string(1, '\0') + "0"}, 20)},
         ExchangeOver, "", "42", {}, {}, X},
        {"error status: the exchange queued behind a run's card is refused: its message, and the run goes on",
         {Press(WriteSeq), start(Heard(F42))},
         {D::Expect(F42), WaitUntil(ExchangePending), D::Send(Ok), D::Expect(X), D::Send(Refused),
          D::Expect(F43)},
         AwaitingAfterTheExchange, RunPrompt, "0043", {CoercivityError + Refused}, {RunWritten, RunUnknown43},
         F42 + X + F43 + A + E},
        {"line gone while the exchange waits for its answer: the exchange ends with its message, the next "
         "command with the one message",
         {start(Always), Press(Write, nullptr, ExchangeOver)},
         {D::Expect(X), D::HangUp(), D::Pause(1000)},
         Idle, "", "0042", {CoercivityError, Unreachable}, {}, X, true},
        {"line gone before the exchange: it cannot go out: its message, once",
         {start(Marked(1))},
         {D::HangUp(), Mark(1), D::Pause(1000)},
         ExchangeOver, "", "42", {CoercivityError}, {}, "", true},
    };
}
INSTANTIATE_TEST_SUITE_P(CoercivityExchange, FaultMap, ::testing::ValuesIn(ExchangeCells(PickHighWhen)));
INSTANTIATE_TEST_SUITE_P(SetupOk, FaultMap, ::testing::ValuesIn(ExchangeCells(SettingsStoredWhen)));

// The close abandons a card awaited with ESC a and checks, within a short
// grace, whether an answer crossed that; nothing shows after it. Only the
// check's answer with nothing before it proves that no card was written.
const Cell theClose[] = {
    {"silence: closed while a write waits, the device silent: ESC a, the check, the grace, closed: no "
     "message; the card may be written: recorded unknown",
     {Press(Write), CloseWhen(Heard(F42))},
     {D::Expect(F42), D::Expect(A), D::Expect(E), D::Silence(1000)},
     Closed, "Write Mode: Swipe a Card", "0042", {}, {Card("write", "0042", "unknown")}, F42 + A + E, true},
    {"the check answered at once, nothing before it: no card, no line",
     {Press(Write), CloseWhen(Heard(F42))},
     {D::Expect(F42), D::Expect(A), D::Expect(E), D::Send(Y)},
     Closed, "Write Mode: Swipe a Card", "0042", {}, {}, F42 + A + E},
    {"silence: closed while the coercivity exchange waits for a silent device: the close does not wait out "
     "the exchange's 3 s",
     {PickHighWhen(Always), CloseWhen(Heard(X))},
     {D::Expect(X), D::Silence(1000)},
     Closed, "Setting Coercivity, Wait...", "42", {}, {}, X, true},
    {"late answer: the write's success crosses the ESC a of the end of the Windows session: taken within the "
     "grace, recorded written",
     {Press(Write), CloseWhen(Heard(F42))},
     {D::Expect(F42), D::Expect(A), D::Send(Ok)},
     Closed, "Write Mode: Swipe a Card", "0042", {}, {Written}, F42 + A + E},
    {"torn answer: the write's ESC came as the session closes, its status byte after ESC a: recorded written",
     {Press(Write), CloseWhen(Marked(1))},
     {D::Expect(F42), D::Send(Esc), Mark(1), D::Expect(A), D::Send("0")},
     Closed, "Write Mode: Swipe a Card", "0042", {}, {Written}, F42 + A + E},
    {"torn answer whose status byte does not come within the close's grace: the card may be written: "
     "recorded unknown",
     {Press(Write), CloseWhen(Marked(1))},
     {D::Expect(F42), D::Send(Esc), Mark(1), D::Expect(A), D::Expect(E), D::Silence(500)},
     Closed, "Write Mode: Swipe a Card", "0042", {}, {Card("write", "0042", "unknown", "1B")}, F42 + A + E},
    {"noise crosses the close's ESC a, the check unanswered: it may have been a garbled answer: recorded "
     "unknown with no reply",
     {Press(Write), CloseWhen(Heard(F42))},
     {D::Expect(F42), D::Expect(A), D::Send(Noise)},
     Closed, "Write Mode: Swipe a Card", "0042", {}, {Card("write", "0042", "unknown")}, F42 + A + E},
    {"error status: a run's card is refused as the session closes: recorded failed",
     {Press(WriteSeq), CloseWhen(Heard(F42))},
     {D::Expect(F42), D::Expect(A), D::Send(Refused)},
     Closed, RunPrompt, "0042", {}, {Card("write-seq", "0042", "failed", "1B31")}, F42 + A + E},
    {"line gone as the close's ESC a comes, a read waiting: the close ends at once, no message, no line",
     {Press(ReadCards), CloseWhen(Heard(R))},
     {D::Expect(R), D::Expect(A), D::HangUp(), D::Pause(1000)},
     Closed, "Read Mode: Swipe a Card", "42", {}, {}, R + A, true},
};
INSTANTIATE_TEST_SUITE_P(Close, FaultMap, ::testing::ValuesIn(theClose));

}  // namespace
}  // namespace sessiontest
