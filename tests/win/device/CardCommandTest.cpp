// Card commands (a write, a read) that wait until a card is swiped: the answer
// each one gets, whole and only its own; Cancel and the close against an answer
// on its way; the completions, on the GUI thread, one at a time, in order.
#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "DeviceModel.h"
#include "DeviceTestSupport.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/Application.h"
#include "vcl/Thread.h"

namespace devicetest {
namespace {

const AnsiString ReadReply = Esc("s") + ";123?" + FS + SuccessStatus;

std::vector<std::string> OneBytePerBurst(const AnsiString& bytes) {
    std::vector<std::string> bursts;
    for (char c : bytes) bursts.push_back(std::string(1, c));
    return bursts;
}

// An answer in bursts, with signal raised once its first piece is out: the
// test steps in while the answer arrives.
std::vector<Dev::Step> FirstPieceThen(Signal& signal, const std::vector<std::string>& bursts, DWORD gapMs) {
    return {Dev::Send(bursts.front()), signal.Raise(), Dev::SendBursts({bursts.begin() + 1, bursts.end()}, gapMs)};
}

struct SplitCase {
    const char* what;
    std::vector<std::string> bursts;
    DWORD gapMs;
    bool checked;  // the link checks whether a status byte is still on its way
    AnsiString reply;
};

const SplitCase splitCases[] = {
    {"pieces less than 50 ms apart make one answer", {Esc("s"), ";123?", AnsiString(1, FS) + SuccessStatus}, 10,
     false, ReadReply},
    {"a gap over 50 ms ends the answer; the rest is no one's", {Esc("s"), ";123?"}, 250, false, Esc("s")},
    {"00 bytes are dropped and do not end the answer", {AnsiString("\x1b\x00", 2), AnsiString("\x00" "0", 2)}, 10,
     false, SuccessStatus},
    {"bytes before the answer's ESC are noise, dropped", {AnsiString("\xff\x00\x7f", 3), Esc("s1")}, 10, false,
     Esc("s1")},
    // A slow adapter hands a status byte over far more than 50 ms after its ESC.
    {"a status byte long after its ESC completes the answer", {LoneEsc, "0"}, 250, false, SuccessStatus},
    {"so it does after a read reply's last ESC", {Esc("s;1?") + FS + ESC, "0"}, 250, false,
     Esc("s;1?") + FS + SuccessStatus},
    {"an ESC whose status never comes ends the answer alone", {LoneEsc}, 0, true, LoneEsc},
};

TEST_F(LinkTest, ReadGetsItsAnswerWholeOrUpToAGap) {
    int number = 0;
    for (const auto& c : splitCases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 1;; ++attempt) {
            Completions().clear();
            std::vector<Dev::Step> script{Dev::Expect(Esc(ReadCommand)), Dev::SendBursts(c.bursts, c.gapMs)};
            if (c.checked) {
                script.push_back(Dev::Expect(Esc(CheckCommand)));
                script.push_back(Dev::Send(CheckAnswer));
            }
            script.push_back(Dev::Expect(Esc(ReadNextCommand)));
            script.push_back(Dev::Send(Esc("s2")));
            device->Run(script);
            Link().Send(ReadCard(++number));
            ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
            // The next read gets its own answer and nothing of what came before it.
            Link().Send(ReadCard(++number, ReadNextCommand));
            ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
            EXPECT_EQ(device->Finish(), "");
            const AnsiString& first = Completions().front().reply;
            if (first != c.reply && CutAtASeam(first, c.bursts, AnswerForm::Reply) && attempt < 3) continue;
            EXPECT_EQ(Completions(), (std::vector<Ended>{{number - 1, AnswerEnd::Answered, c.reply},
                                                         {number, AnswerEnd::Answered, Esc("s2")}}));
            break;
        }
    }
}

// A write that waits for its card is answered ESC and one status byte; what
// is not that answer must not complete it. Guards against a write ended by a
// stray byte (an answer taken as whatever came before a silence), shown as
// "Write Failure" while the card is then written, and against a status that
// is read with what trails it and so no longer reads as success.
struct StrayCase {
    const char* what;
    std::vector<std::string> bursts;
    DWORD gapMs;
};

const StrayCase strayCases[] = {
    {"a stray FF, then the answer", {"\xff", SuccessStatus}, 200},
    {"a stray 00, then the answer", {std::string(1, '\0'), SuccessStatus}, 200},
    {"noise and the answer in one burst", {"\xff\x7f" + SuccessStatus}, 0},
    {"the answer followed by FF", {SuccessStatus + "\xff"}, 0},
    {"the answer and one byte more", {SuccessStatus + "7"}, 0},
};

TEST_F(LinkTest, WriteIsCompletedByItsStatusAloneWhateverCameAroundIt) {
    int number = 0;
    for (const auto& c : strayCases) {
        SCOPED_TRACE(c.what);
        Completions().clear();
        device->Run({Dev::Expect(Esc(WriteBytes)), Dev::SendBursts(c.bursts, c.gapMs),
                     Dev::Expect(Esc(CoercivityHighCommand)), Dev::Send(Esc("07"))});
        Link().Send(WriteCard(++number));
        Link().Send(Exchange(CoercivityHighCommand, ++number));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Completions(), (std::vector<Ended>{{number - 1, AnswerEnd::Answered, SuccessStatus},
                                                     {number, AnswerEnd::Answered, Esc("07")}}));
    }
}

// A write answered with its ESC alone: the status byte may still be on its way
// (a slow adapter), and without it the card may be written. Guards against a
// write ended as "Result Unknown" though its success came, and against that
// late success then completing the next write in its place.
struct LateStatusCase {
    const char* what;
    std::vector<Dev::Step> after;  // what the device does after the ESC
    AnsiString reply;
};

TEST_F(LinkTest, WriteWhoseStatusComesLateGetsItAndTheNextWriteWaitsForItsOwn) {
    const LateStatusCase cases[] = {
        {"the status 250 ms after its ESC", {Dev::Pause(250), Dev::Send("0")}, SuccessStatus},
        // The link waits 500 ms, then asks with a check; the status comes before its answer.
        {"the status 800 ms after its ESC, after the link's check went out",
         {Dev::Expect(Esc(CheckCommand)), Dev::Pause(300), Dev::Send("0"), Dev::Send(CheckAnswer)}, SuccessStatus},
        {"no status at all", {Dev::Expect(Esc(CheckCommand)), Dev::Send(CheckAnswer)}, LoneEsc},
    };
    const AnsiString failure = Esc("1");
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Completions().clear();
        std::vector<Dev::Step> script{Dev::Expect(Esc(WriteBytes)), Dev::Send(LoneEsc)};
        script.insert(script.end(), c.after.begin(), c.after.end());
        script.push_back(Dev::Expect(Esc(WriteBytes)));
        script.push_back(Dev::Pause(200));
        script.push_back(Dev::Send(failure));
        device->Run(script);
        Link().Send(WriteCard(++number));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
        Link().Send(WriteCard(++number));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Completions(), (std::vector<Ended>{{number - 1, AnswerEnd::Answered, c.reply},
                                                     {number, AnswerEnd::Answered, failure}}));
    }
}

// The card was swiped just before the device heard the ESC a: its answer
// crosses the Cancel. It belongs to the cancelled command (a write's success
// is a written card), and the check after the ESC a keeps it from the command
// queued next. Guards against a crossing answer dropped (a written card not
// recorded), or taken by the next command, whole ("ESC 0 ESC 0") or some of it.
struct CrossingCase {
    const char* what;
    std::function<TCommand(int)> command;
    std::vector<std::string> bursts;  // what the device sends after the ESC a
    DWORD gapMs;
    AnsiString reply;
};

TEST_F(LinkTest, AnswerThatCrossesACancelIsTheCancelledCommandsAndNoOneElses) {
    const CrossingCase cases[] = {
        {"a write's success", [](int n) { return WriteCard(n); }, {SuccessStatus}, 0, SuccessStatus},
        {"a write's status in two pieces", [](int n) { return WriteCard(n); }, {LoneEsc, "0"}, 20, SuccessStatus},
        {"noise, then a write's success", [](int n) { return WriteCard(n); }, {"\xff" + SuccessStatus}, 0,
         SuccessStatus},
        {"a read's reply", [](int n) { return ReadCard(n); }, OneBytePerBurst(ReadReply), 5, ReadReply},
        {"nothing: the device heard the ESC a in time", [](int n) { return WriteCard(n); }, {}, 0, ""},
    };
    Signal sent;
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Completions().clear();
        sent.Reset();
        const TCommand command = c.command(++number);
        device->Run({Dev::Expect(Esc(command.Bytes)), sent.Raise(), Dev::Expect(Esc(AbandonCommand)),
                     Dev::SendBursts(c.bursts, c.gapMs), Dev::Expect(Esc(CheckCommand)), Dev::Send(CheckAnswer),
                     Dev::Expect(Esc(CoercivityHighCommand)), Dev::Send(SuccessStatus)});
        Link().Send(command);
        ASSERT_TRUE(sent.Wait());
        Link().Cancel();
        Link().Send(Exchange(CoercivityHighCommand, ++number));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Completions(), (std::vector<Ended>{{number - 1, AnswerEnd::Cancelled, c.reply},
                                                     {number, AnswerEnd::Answered, SuccessStatus}}));
    }
}

// Cancel after any byte of an answer: the answer is on its way and is taken
// whole, for the cancelled command; the next command gets only its own. The
// device is told to stop all the same, once: the ESC a follows the answer. The
// device here is the model: on a loaded machine the Cancel may still come
// before the link has seen a byte, and then the link sends ESC a and a check.
TEST_F(LinkTest, CancelAtAnyPointOfAnArrivingAnswerTakesItWhole) {
    DeviceModel model;
    Signal begun;
    size_t cancelledWhileArriving = 0;
    int number = 0;
    for (size_t cut = 1; cut <= ReadReply.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<std::string> bursts{ReadReply.substr(0, cut), ReadReply.substr(cut)};
        for (int attempt = 1;; ++attempt) {
            Completions().clear();
            begun.Reset();
            const int cancelled = ++number;
            const int next = ++number;
            model.Plan(cancelled, {0, bursts, 10, [&] { begun.Set(); }});
            model.Plan(next, {0, {Esc("s2")}, 0, nullptr});
            device->Run({model.Serve()});
            const int abandons = model.Abandons();
            Link().Send(ReadCard(cancelled, CardBytes(cancelled)));
            ASSERT_TRUE(begun.Wait());
            Link().Cancel();
            ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
            Link().Send(ReadCard(next, CardBytes(next)));
            ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
            model.Stop();
            EXPECT_EQ(device->Finish(), "");
            ASSERT_EQ(Completions().size(), 2u);
            const Ended& ended = Completions()[0];
            if (CutAtASeam(ended.reply, bursts, AnswerForm::Reply) && attempt < 3) continue;
            EXPECT_EQ(ended.reply, ReadReply);
            // Answered: the answer was whole (50 ms of silence after its last
            // byte) before the Cancel reached the link.
            EXPECT_TRUE(ended.end == AnswerEnd::Cancelled || ended.end == AnswerEnd::Answered) << Name(ended.end);
            if (ended.end == AnswerEnd::Cancelled) ++cancelledWhileArriving;
            EXPECT_EQ(Completions()[1], (Ended{next, AnswerEnd::Answered, Esc("s2")}));
            EXPECT_EQ(model.Abandons() - abandons, 1);
            break;
        }
    }
    // The Cancel comes 10 ms before the rest of the answer: mostly it finds it arriving.
    EXPECT_GE(cancelledWhileArriving, (ReadReply.size() - 1) / 2);
}

// An exchange (a coercivity change) asked for while a card command is under
// way waits for that command's answer and then gets only its own. Guards
// against an exchange sent while the device waits for a card, and against an
// answer torn between the two.
struct TurnCase {
    const char* what;
    std::function<TCommand(int)> command;
    AnswerForm form;
    std::vector<std::string> bursts;
    DWORD gapMs;
    bool queuedBeforeTheAnswer;  // else once its first piece came
};

TEST_F(LinkTest, ExchangeAskedForWhileACardCommandIsUnderWayWaitsForItsAnswer) {
    const TurnCase cases[] = {
        {"a write waiting for its card", [](int n) { return WriteCard(n); }, AnswerForm::Status, {LoneEsc, "", "0"},
         5, true},
        {"a write's status arriving in two pieces", [](int n) { return WriteCard(n); }, AnswerForm::Status,
         {LoneEsc, "0"}, 5, false},
        {"a read's reply arriving in pieces", [](int n) { return ReadCard(n); }, AnswerForm::Reply,
         {Esc("s"), ";123", "4?", AnsiString(1, FS), SuccessStatus}, 10, false},
    };
    const AnsiString exchanged = Esc("07");
    const int rounds = 10;
    Signal ask;
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AnsiString answer = Joined(c.bursts);
        int told = 0;
        for (int round = 0; told < rounds && round < 3 * rounds; ++round) {
            SCOPED_TRACE(round);
            Completions().clear();
            ask.Reset();
            const TCommand command = c.command(++number);
            std::vector<Dev::Step> script{Dev::Expect(Esc(command.Bytes))};
            if (c.queuedBeforeTheAnswer) {
                // Nothing goes out while the device waits for the card.
                script.push_back(ask.Raise());
                script.push_back(Dev::Silence(150));
                script.push_back(Dev::SendBursts(c.bursts, c.gapMs));
            } else {
                const auto answering = FirstPieceThen(ask, c.bursts, c.gapMs);
                script.insert(script.end(), answering.begin(), answering.end());
            }
            script.push_back(Dev::Expect(Esc(CoercivityHighCommand)));
            script.push_back(Dev::Send(exchanged));
            device->Run(script);
            Link().Send(command);
            ASSERT_TRUE(ask.Wait());
            Link().Send(Exchange(CoercivityHighCommand, ++number));
            ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
            EXPECT_EQ(device->Finish(), "");
            if (CutAtASeam(Completions().front().reply, c.bursts, c.form)) continue;
            ++told;
            ASSERT_EQ(Completions(), (std::vector<Ended>{{number - 1, AnswerEnd::Answered, answer},
                                                         {number, AnswerEnd::Answered, exchanged}}));
        }
        EXPECT_EQ(told, rounds) << "the others were cut by stalls";
    }
}

// Cancel with no card command under way still tells the device to stop (it
// may wait for a card that an earlier run left it waiting for), and ends the
// card commands that wait in the queue without sending them.
TEST_F(LinkTest, CancelEndsQueuedCardCommandsUnsentAndTellsTheDeviceToStop) {
    Signal exchanging;
    device->Run({Dev::Expect(Esc(CoercivityHighCommand)), exchanging.Raise(), Dev::Pause(100),
                 Dev::Send(SuccessStatus), Dev::Expect(Esc(AbandonCommand)), Dev::Expect(Esc(SetBpiCommand)),
                 Dev::Send(SuccessStatus)});
    Link().Send(Exchange(CoercivityHighCommand, 1));
    ASSERT_TRUE(exchanging.Wait());
    Link().Send(ReadCard(2));
    Link().Cancel();
    Link().Send(Exchange(SetBpiCommand, 3));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(3); }));
    EXPECT_EQ(device->Finish(), "");
    // (The queued read ends at the Cancel, before the exchange under way.)
    std::vector<Ended> ended = Completions();
    std::sort(ended.begin(), ended.end(), [](const Ended& a, const Ended& b) { return a.command < b.command; });
    EXPECT_EQ(ended, (std::vector<Ended>{{1, AnswerEnd::Answered, SuccessStatus},
                                         {2, AnswerEnd::Cancelled, ""},
                                         {3, AnswerEnd::Answered, SuccessStatus}}));
}

TEST_F(LinkTest, CompletionRunsOnTheGuiThreadOnlyWhenItHandlesMessages) {
    Application->ProcessMessages();  // wake-ups that the fixture's close left behind
    DWORD ranOn = 0;
    OnCompletion = [&](const Ended&) { ranOn = GetCurrentThreadId(); };
    device->Run({Dev::Expect(Esc(ReadCommand)), Dev::Send(Esc("s1"))});
    Link().Send(ReadCard(1));
    EXPECT_EQ(device->Finish(), "");
    // Ended and waiting for the GUI thread, which has not handled messages.
    ASSERT_TRUE(WaitUntil(CompletionPosted));
    EXPECT_TRUE(Completions().empty());
    EXPECT_FALSE(Link().Idle());
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
    EXPECT_EQ(ranOn, GetCurrentThreadId());
    EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, Esc("s1")}}));
    EXPECT_TRUE(Link().Idle());
}

TEST_F(LinkTest, CompletionThatSendsAgainGetsItsCommandAnsweredInTurn) {
    OnCompletion = [](const Ended& e) {
        if (e.command == 1) Link().Send(ReadCard(2, ReadNextCommand));
    };
    device->Run({Dev::Expect(Esc(ReadCommand)), Dev::Send(Esc("s1")), Dev::Expect(Esc(ReadNextCommand)),
                 Dev::Send(Esc("s2"))});
    Link().Send(ReadCard(1));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, Esc("s1")},
                                                 {2, AnswerEnd::Answered, Esc("s2")}}));
}

TEST_F(LinkTest, CommandWithoutACompletionTakesItsAnswerAlong) {
    device->Run({Dev::Expect(Esc(ReadCommand)), Dev::Send(Esc("s1")), Dev::Expect(Esc(ReadNextCommand)),
                 Dev::Send(Esc("s2"))});
    Link().Send({ReadCommand, AnswerForm::Reply, 0, nullptr});
    Link().Send(ReadCard(2, ReadNextCommand));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Completions(), (std::vector<Ended>{{2, AnswerEnd::Answered, Esc("s2")}}));
}

// Bytes that nobody asked for (the rest of an answer cut at a gap, noise) and
// that wait in the input when a command goes out never join its answer.
TEST_F(LinkTest, BytesWaitingBeforeACommandNeverReachIt) {
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        Completions().clear();
        device->Run({Dev::Send(SuccessStatus + "junk")});
        EXPECT_EQ(device->Finish(), "");
        ASSERT_TRUE(link->WaitForInput(6));
        device->Run({Dev::Expect(Esc(ReadCommand)), Dev::Send(ReadReply)});
        Link().Send(ReadCard(i));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Completions(), (std::vector<Ended>{{i, AnswerEnd::Answered, ReadReply}}));
    }
}

// An exception that leaves a completion is shown like any event handler's,
// and the link serves the next command.
TEST_F(LinkTest, CompletionThatThrowsIsShownAndTheLinkServesOn) {
    MessageBoxWatcher watcher;
    OnCompletion = [](const Ended& e) {
        if (e.command == 1) throw std::runtime_error("completion broke");
    };
    device->Run({Dev::Expect(Esc(ReadCommand)), Dev::Send(Esc("s1")), Dev::Expect(Esc(ReadNextCommand)),
                 Dev::Send(Esc("s2"))});
    Link().Send(ReadCard(1));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }));
    ASSERT_TRUE(watcher.WaitForCount(1, 5000));
    EXPECT_EQ(watcher.Texts(), std::vector<std::string>{"completion broke"});
    Link().Send(ReadCard(2, ReadNextCommand));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, Esc("s1")},
                                                 {2, AnswerEnd::Answered, Esc("s2")}}));
}

// Completions run in the order of their commands, one at a time: one that
// shows a message box (whose loop handles the messages that wake completions)
// holds the next ones back until the box is closed. Guards against a
// completion run inside another's box, seeing the window in a state that the
// first one has not finished making.
TEST_F(LinkTest, CompletionsRunInTurnAndOneInAMessageBoxHoldsTheNextBack) {
    Signal readSent;
    std::atomic<bool> markerRan{false};
    MessageBoxWatcher watcher([&](const ShownMessage&) {
        // Commands 2 and 3 have ended once the read goes out; the marker, queued
        // after their wake-ups, runs once the box's loop has handled them.
        if (!readSent.Wait()) return;
        TThread::Queue([&] { markerRan = true; });
        WaitUntil([&] { return markerRan.load(); });
    });
    bool boxUp = false;
    std::vector<bool> ranWhileBoxUp;
    OnCompletion = [&](const Ended& e) {
        ranWhileBoxUp.push_back(boxUp);
        if (e.command != 1) return;
        boxUp = true;
        Application->MessageBox("first", "link_test", MB_OK);
        boxUp = false;
    };
    device->Run({Dev::Expect(Esc(CoercivityHighCommand)), Dev::Send(SuccessStatus),
                 Dev::Expect(Esc(SetBpiCommand)), Dev::Send(SuccessStatus),
                 Dev::Expect(Esc(CoercivityLowCommand)), Dev::Send(SuccessStatus), Dev::Expect(Esc(ReadCommand)),
                 readSent.Raise()});
    Link().Send(Exchange(CoercivityHighCommand, 1));
    Link().Send(Exchange(SetBpiCommand, 2));
    Link().Send(Exchange(CoercivityLowCommand, 3));
    Link().Send(ReadCard(4));
    ASSERT_TRUE(PumpUntil([] { return CompletedCount(3); }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_TRUE(markerRan);
    EXPECT_EQ(watcher.Texts(), std::vector<std::string>{"first"});
    EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, SuccessStatus},
                                                 {2, AnswerEnd::Answered, SuccessStatus},
                                                 {3, AnswerEnd::Answered, SuccessStatus}}));
    EXPECT_EQ(ranWhileBoxUp, (std::vector<bool>{false, false, false}));
}

// A line that never falls silent (a chattering device, a floating input): a
// burst every 2 ms, far longer than any test waits.
Dev::Step Chatter(const std::string& first, size_t burstBytes) {
    std::vector<std::string> bursts(5000, std::string(burstBytes, 'A'));
    bursts.front() = first;
    return Dev::SendBursts(bursts, 2);
}

// Stops the chatter; what of it waits in the program's input must not reach
// the next test.
void EndChatter(ScriptedDevice& device) {
    device.Finish(0);
    Link().Close();
    EmptyInput("COM5");
}

struct ChatterCase {
    const char* what;
    std::string first;  // the chatter's first burst
    AnsiString reply;
};

TEST_F(LinkTest, ChatteringLineEndsAnAnswerAtTheCap) {
    const ChatterCase cases[] = {
        {"an answer that never ends", LoneEsc, LoneEsc + AnsiString(MaxAnswerBytes - 1, 'A')},
        {"noise that is no answer", std::string(16, 'A'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Completions().clear();
        device->Run({Dev::Expect(Esc(ReadCommand)), Chatter(c.first, 16)});
        Link().Send(ReadCard(1));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(1); }, 10000));
        EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, c.reply}}));
        EndChatter(*device);
        ASSERT_NO_FATAL_FAILURE(Reopen());
    }
}

// Slow chatter here (a byte every 2 ms), so that no answer reaches the cap
// within the test.
TEST_F(LinkTest, ChatteringLineLetsACloseAndACommandEndPromptly) {
    Signal chattering;
    device->Run({Dev::Expect(Esc(ReadCommand)), chattering.Raise(), Chatter(LoneEsc, 1)});
    Link().Send(ReadCard(1));
    ASSERT_TRUE(chattering.Wait());
    {
        Watchdog watchdog("a close on a chattering line", 3000);
        Link().Close();
    }
    // What came before the close is its answer, as far as it came.
    ASSERT_EQ(Completions().size(), 1u);
    EXPECT_EQ(Completions().front().end, AnswerEnd::Closed);
    const AnsiString& reply = Completions().front().reply;
    EXPECT_TRUE(reply.empty() || (reply[0] == ESC && reply.find_first_not_of('A', 1) == AnsiString::npos))
        << Dev::Printable(reply);

    ASSERT_TRUE(Link().Open("COM5:", "9600"));
    {
        Watchdog watchdog("an exchange on a chattering line", 3000 + ExchangeWaitMs);
        Link().Send(Exchange(CoercivityHighCommand, 2));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }, 2 * ExchangeWaitMs));
    }
    EXPECT_EQ(Completions().back(), (Ended{2, AnswerEnd::Answered, ""}));
    EndChatter(*device);
}

// The close tells the device, which still waits for a card, to stop: the next
// card swiped would otherwise be written with the abandoned command's data.
// The command ends Closed before the close returns.
TEST_F(LinkTest, CloseWhileACardIsAwaitedAbandonsItAndEndsItClosed) {
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        Completions().clear();
        device->Run({Dev::Expect(Esc(ReadCommand))});
        Link().Send(ReadCard(i));
        EXPECT_EQ(device->Finish(), "");
        // The check after the ESC a, answered at once: nothing crossed it.
        device->Run(CloseChecked());
        {
            Watchdog watchdog("a close while a card is awaited", 30000);
            Link().Close();
        }
        EXPECT_EQ(Completions(), (std::vector<Ended>{{i, AnswerEnd::Closed, ""}}));
        EXPECT_EQ(device->Finish(), "");
        EXPECT_FALSE(Link().IsOpen());
        ASSERT_NO_FATAL_FAILURE(Reopen());
    }
}

// The card was swiped just before the device heard the close's ESC a, or was
// being answered when the close came: the answer is taken in (within a short
// grace) and handed to the command, which ends Closed, before the close
// returns. Guards against a written card that nobody is told of.
struct CloseCase {
    const char* what;
    std::function<TCommand(int)> command;
    bool afterTheEscA;                // else while the answer arrives
    std::vector<std::string> bursts;  // the answer
    DWORD gapMs;
};

TEST_F(LinkTest, CloseTakesInTheAnswerOnItsWayAndEndsTheCommandClosedWithIt) {
    const CloseCase cases[] = {
        {"a write's success after the ESC a", [](int n) { return WriteCard(n); }, true, {SuccessStatus}, 0},
        {"a read's reply after the ESC a", [](int n) { return ReadCard(n); }, true, {ReadReply}, 0},
        {"a read's reply arriving byte by byte", [](int n) { return ReadCard(n); }, false,
         OneBytePerBurst(ReadReply), 10},
    };
    Signal begun;
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AnsiString answer = Joined(c.bursts);
        int whole = 0;
        const int rounds = 10;
        for (int i = 0; i < rounds; ++i) {
            SCOPED_TRACE(i);
            Completions().clear();
            begun.Reset();
            const TCommand command = c.command(++number);
            std::vector<Dev::Step> script{Dev::Expect(Esc(command.Bytes))};
            if (c.afterTheEscA) {
                script.push_back(begun.Raise());
                script.push_back(Dev::Expect(Esc(AbandonCommand)));
                script.push_back(Dev::SendBursts(c.bursts, c.gapMs));
                script.push_back(Dev::Expect(Esc(CheckCommand)));
            } else {
                // The answer's first byte, a lone ESC, holds it open (a status
                // byte may follow) until the close comes, however late the
                // test's thread gets to it; the rest arrives as the close runs.
                // The ESC a goes out all the same: the link cannot know that
                // what came is an answer and no noise; and its check.
                script.push_back(Dev::Send(c.bursts.front()));
                script.push_back(begun.Raise());
                script.push_back(Dev::Expect(Esc(AbandonCommand)));
                script.push_back(Dev::SendBursts({c.bursts.begin() + 1, c.bursts.end()}, c.gapMs));
                script.push_back(Dev::Expect(Esc(CheckCommand)));
            }
            script.push_back(Dev::Send(CheckAnswer));
            device->Run(script);
            Link().Send(command);
            ASSERT_TRUE(begun.Wait());
            {
                Watchdog watchdog("a close while an answer is on its way", 30000);
                Link().Close();
            }
            EXPECT_EQ(device->Finish(), "");
            ASSERT_EQ(Completions().size(), 1u);
            const Ended& ended = Completions().front();
            EXPECT_EQ(ended.command, number);
            EXPECT_EQ(ended.end, AnswerEnd::Closed);
            // The grace is bounded: on a loaded machine the answer may come too late.
            EXPECT_EQ(answer.compare(0, ended.reply.size(), ended.reply), 0) << Dev::Printable(ended.reply);
            if (ended.reply == answer) ++whole;
            ASSERT_NO_FATAL_FAILURE(Reopen());
        }
        EXPECT_GE(whole, rounds * 7 / 10);
    }
}

// Commands still queued when the link closes end Closed, in order, before
// the close returns, and never go out. Guards against a command that reaches
// the device as the program exits, and one whose completion never runs.
TEST_F(LinkTest, CloseEndsTheQueuedCommandsWithoutSendingThem) {
    device->Run({Dev::Expect(Esc(ReadCommand))});
    Link().Send(ReadCard(1));
    EXPECT_EQ(device->Finish(), "");
    Link().Send(Exchange(CoercivityHighCommand, 2));
    Link().Send(ReadCard(3, ReadNextCommand));
    device->Run(CloseChecked());
    Link().Close();
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Closed, ""},
                                                 {2, AnswerEnd::Closed, ""},
                                                 {3, AnswerEnd::Closed, ""}}));
    // The next bytes on the line are the next opening's.
    ASSERT_NO_FATAL_FAILURE(Reopen());
}

// An exchange gave up, so the next command waits for a check, which the device
// does not answer; the close comes meanwhile. Guards against that command
// going out after all (an exchange), or ending as if the device could not be
// reached (a card command): the check was cut short, it said nothing.
TEST_F(LinkTest, CloseDuringTheCheckBeforeACommandEndsItClosedUnsent) {
    const struct {
        const char* what;
        TCommand command;
    } cases[] = {
        {"a card command", ReadCard(2)},
        {"an exchange", Exchange(SetBpiCommand, 2)},
    };
    Signal checking;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Completions().clear();
        checking.Reset();
        device->Run({Dev::Expect(Esc(CoercivityHighCommand)), Dev::Expect(Esc(CheckCommand)), checking.Raise()});
        Link().Send(Exchange(CoercivityHighCommand, 1, 300));
        Link().Send(c.command);
        ASSERT_TRUE(checking.Wait());
        Link().Close();
        EXPECT_EQ(device->Finish(), "");
        EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, ""}, {2, AnswerEnd::Closed, ""}}));
        // Nothing more went out: the next bytes are the next opening's.
        ASSERT_NO_FATAL_FAILURE(Reopen());
    }
}

// A completion that runs while the link closes (the close handles the
// completions that get ready meanwhile) and sends again: that command ends
// Closed too, and its completion runs before the close returns.
TEST_F(LinkTest, CommandSentByACompletionWhileTheLinkClosesEndsClosed) {
    OnCompletion = [](const Ended& e) {
        if (e.command == 1) Link().Send(ReadCard(3, ReadNextCommand));
    };
    device->Run({Dev::Expect(Esc(CoercivityHighCommand)), Dev::Send(SuccessStatus), Dev::Expect(Esc(ReadCommand))});
    Link().Send(Exchange(CoercivityHighCommand, 1));
    Link().Send(ReadCard(2));
    // The read goes out once the exchange has ended: its completion waits for
    // the GUI thread, which handles no messages until the close.
    EXPECT_EQ(device->Finish(), "");
    EXPECT_TRUE(Completions().empty());
    device->Run(CloseChecked());
    Link().Close();
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, SuccessStatus},
                                                 {2, AnswerEnd::Closed, ""},
                                                 {3, AnswerEnd::Closed, ""}}));
    PumpFor(100);
    EXPECT_EQ(Completions().size(), 3u);
    ASSERT_NO_FATAL_FAILURE(Reopen());
}

bool closed;  // GUI thread only

void CALLBACK CloseOnTimer(HWND, UINT, UINT_PTR, DWORD) {
    Link().Close();
    closed = true;
}

// A close made while a completion waits in a message loop of its own (the
// window closed meanwhile) returns at once; what the completion sends after it
// ends Closed and never reaches the device.
TEST_F(LinkTest, CloseFromACompletionsMessageLoopReturnsAndLaterCommandsEndClosed) {
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        Completions().clear();
        closed = false;
        OnCompletion = [](const Ended& e) {
            if (e.command != 1) return;
            UINT_PTR timer = SetTimer(nullptr, 0, 1, CloseOnTimer);
            PumpUntil([] { return closed; });
            KillTimer(nullptr, timer);
            EXPECT_FALSE(Link().IsOpen());
            Link().Send(ReadCard(2, ReadNextCommand));
        };
        device->Run({Dev::Expect(Esc(ReadCommand)), Dev::Send(Esc("s1"))});
        Watchdog watchdog("a close inside a completion", 30000);
        Link().Send(ReadCard(1));
        ASSERT_TRUE(PumpUntil([] { return CompletedCount(2); }));
        EXPECT_TRUE(closed);
        EXPECT_EQ(device->Finish(), "");
        PumpFor(100);
        EXPECT_EQ(Completions(), (std::vector<Ended>{{1, AnswerEnd::Answered, Esc("s1")},
                                                     {2, AnswerEnd::Closed, ""}}));
        OnCompletion = nullptr;
        Link().Close();  // the second close does nothing
        ASSERT_NO_FATAL_FAILURE(Reopen());
    }
}

}  // namespace
}  // namespace devicetest
