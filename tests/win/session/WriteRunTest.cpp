// Writing a run of cards: the number goes up by one after each good write, in
// its fixed-width form; the fields are read and checked again for every card;
// the run ends on a failure, on a field made invalid, on a number that cannot
// go up, and on Cancel or a close during the pause between two cards.
#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "SessionTest.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {
namespace {

using WriteRun = SessionTest;

const char* const RunPrompt = "Write Seq. Mode: Swipe a Card";

struct NumbersCase {
    const char* what;
    int cardLength;
    const char* start;
    const char* expiry;
    std::vector<std::string> cards;  // the card data of the first three frames
    const char* cardNoAfter;
};

std::ostream& operator<<(std::ostream& out, const NumbersCase& c) { return out << c.what; }

class WriteRunNumbers : public WriteRun, public ::testing::WithParamInterface<NumbersCase> {};

// Two good writes, the third card pending; then Cancel.
TEST_P(WriteRunNumbers, GoUpByOne) {
    const NumbersCase& c = GetParam();
    SetFields("123", c.cardLength, c.start, c.expiry);
    std::atomic<bool> third{false};
    device.Run({D::Expect(WriteFrame(c.cards[0])), D::Send(Ok), D::Expect(WriteFrame(c.cards[1])), D::Send(Ok),
                D::Expect(WriteFrame(c.cards[2])), D::Do([&] { third = true; })});
    session->WriteRun();
    EXPECT_EQ(view.Status, RunPrompt);
    ASSERT_TRUE(PumpUntil([&] { return third.load(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Shown.CardNo, c.cardNoAfter);
    EXPECT_EQ(view.Status, RunPrompt);
    EXPECT_TRUE(view.Busy());

    CancelPending();
    EXPECT_EQ(view.Status, "");
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, WriteRunNumbers, ::testing::Values(
    NumbersCase{"4 Digit past 9999", L4, "9999", "", {"1239999", "12310000", "12310001"}, "10001"},
    NumbersCase{"6 Digit past 999999", L6, "999999", "",
                {"123999999", "1231000000", "1231000001"}, "1000001"},
    NumbersCase{"with expiry, from 1", L4, "1", "251231",
                {"1230001251231", "1230002251231", "1230003251231"}, "0003"}));

struct EditCase {
    const char* what;
    std::function<void(TCardFields&)> edit;  // while the first card is pending
    const char* nextCard;                    // the card data of the next frame; null: the run ends
    const char* message;                     // the run's end: its one message
    const char* cardNoAfter;
};

std::ostream& operator<<(std::ostream& out, const EditCase& c) { return out << c.what; }

class WriteRunEdited : public WriteRun, public ::testing::WithParamInterface<EditCase> {};

// The first card (0001) is pending when the operator edits a field; its good
// answer then leads to the next card, or ends the run with a beep, a message,
// an empty status line and the idle state.
TEST_P(WriteRunEdited, TakesEffectFromTheNextCard) {
    const EditCase& c = GetParam();
    SetFields("123", L4, "1", "");
    std::atomic<bool> answered{false};
    Script script{D::Expect(WriteFrame("1230001")), D::Do([&] { OnGuiThread([&] { c.edit(view.Shown); }); }),
                  D::Send(Ok)};
    if (c.nextCard) script.push_back(D::Expect(WriteFrame(c.nextCard)));
    script.push_back(D::Do([&] { answered = true; }));
    device.Run(script);
    session->WriteRun();

    if (c.nextCard) {
        ASSERT_TRUE(PumpUntil([&] { return answered.load(); }));
        EXPECT_TRUE(view.Busy());
        EXPECT_EQ(view.Status, RunPrompt);
        EXPECT_EQ(view.Told, std::vector<std::string>{});
        EXPECT_EQ(view.Beeps, 0);
    } else {
        ASSERT_TRUE(PumpUntil([&] { return answered.load() && view.Idle(); }));
        EXPECT_EQ(view.Status, "");
        EXPECT_EQ(view.Told, std::vector<std::string>{c.message});
        EXPECT_EQ(view.Beeps, 1);
        EXPECT_FALSE(session->CardAwaited());
    }
    EXPECT_EQ(device.Finish(), "");
    device.Run({D::Silence(50)});
    EXPECT_EQ(device.Finish(), "") << "nothing more is sent";
    EXPECT_EQ(view.Shown.CardNo, c.cardNoAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteRunEdited, ::testing::Values(
    EditCase{"site changed", [](TCardFields& f) { f.Site = "456"; }, "4560002", nullptr, "0002"},
    EditCase{"expiry given", [](TCardFields& f) { f.Expiry = "251231"; }, "1230002251231", nullptr, "0002"},
    EditCase{"number typed", [](TCardFields& f) { f.CardNo = "500"; }, "1230501", nullptr, "0501"},
    EditCase{"switched to Variable: six digits", [](TCardFields& f) { f.CardLength = LV; }, "123000002", nullptr,
             "000002"},
    EditCase{"site made invalid", [](TCardFields& f) { f.Site = "12"; }, nullptr, "Site ID MUST BE 3 Digits",
             "0002"},
    EditCase{"expiry made invalid", [](TCardFields& f) { f.Expiry = "2512"; }, nullptr,
             "Date MUST BE of the form YYMMDD", "0002"},
    EditCase{"number made negative", [](TCardFields& f) { f.CardNo = "-3"; }, nullptr, "Card No. MUST BE Numeric",
             "-0002"},
    EditCase{"number made no number", [](TCardFields& f) { f.CardNo = "12a"; }, nullptr, "Card No. NOT Numeric",
             "12a"},
    EditCase{"number at the largest", [](TCardFields& f) { f.CardNo = "2147483647"; }, nullptr,
             "Card No. 2147483647 is the Largest", "2147483647"}));

TEST_F(WriteRun, StartedAtTheLargestNumberWritesItThenEnds) {
    SetFields("123", L4, "2147483647", "");
    device.Run({D::Expect(WriteFrame("1232147483647")), D::Send(Ok)});
    session->WriteRun();
    ASSERT_TRUE(PumpUntil([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Told, std::vector<std::string>{"Card No. 2147483647 is the Largest"});
    EXPECT_EQ(view.Shown.CardNo, "2147483647");
    EXPECT_EQ(view.Status, "");
}

TEST_F(WriteRun, FailedCardEndsTheRunWithTheReply) {
    SetFields("123", L4, "7", "");
    device.Run({D::Expect(WriteFrame("1230007")), D::Send(Esc + "1")});
    session->WriteRun();
    ASSERT_TRUE(PumpUntil([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, "Write Failure \x1b" "1");
    EXPECT_EQ(view.Shown.CardNo, "0007") << "the failed card's number stays";
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

// A card whose status byte comes long after its ESC is written: the run goes on.
TEST_F(WriteRun, TornSuccessLeadsToTheNextCard) {
    SetFields("123", L4, "7", "");
    std::atomic<bool> next{false};
    device.Run({D::Expect(WriteFrame("1230007")), D::SendBursts({Esc, "0"}, 300),
                D::Expect(WriteFrame("1230008")), D::Do([&] { next = true; })});
    session->WriteRun();
    ASSERT_TRUE(PumpUntil([&] { return next.load(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, RunPrompt);
    CancelPending();
}

// Only an ESC, its status never coming: the run ends without a next number, and
// the operator is told to check the card rather than that it failed.
TEST_F(WriteRun, EscAloneEndsTheRunWithAnUnknownResult) {
    SetFields("123", L4, "7", "");
    device.Run({D::Expect(WriteFrame("1230007")), D::Send(Esc), D::Expect(Esc + "e"), D::Send(Esc + "y")});
    session->WriteRun();
    ASSERT_TRUE(PumpUntil([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, "Result Unknown, Check the Card");
    EXPECT_EQ(view.Shown.CardNo, "0007");
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

TEST_F(WriteRun, RefusedUnderVariableWithOnlyItsMessage) {
    SetFields("123", LV, "42", "");
    session->WriteRun();
    EXPECT_EQ(view.Told, std::vector<std::string>{"Cannot Select Sequential for Variable Length Cards"});
    device.Run({D::Silence(50)});
    EXPECT_EQ(device.Finish(), "");
    EXPECT_TRUE(view.Idle());
    EXPECT_EQ(view.ButtonsShown, std::vector<CardButtons>{});
    EXPECT_EQ(view.Status, "");
    EXPECT_EQ(view.Shown.CardNo, "42");
}

// The operator cancels, or closes the session, during the pause that follows a
// good card of a run (the field has just been given the next number, or the
// card's number). The run sends nothing more and shows nothing more.
enum class Interrupt { Cancel, Close };

struct PauseCase {
    const char* what;
    void (TCardSession::*start)();
    Interrupt interrupt;
    std::string command;  // the run's first command on the line
    std::string reply;
    const char* statusAfter;
};

std::ostream& operator<<(std::ostream& out, const PauseCase& c) { return out << c.what; }

class PauseOfARun : public WriteRun, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseOfARun, EndsTheRun) {
    const PauseCase& c = GetParam();
    SetFields("123", L4, "1", "");
    Script script{D::Expect(c.command), D::Send(c.reply)};
    if (c.interrupt == Interrupt::Cancel) script.push_back(D::Expect(Esc + "a"));
    device.Run(script);
    (session.get()->*c.start)();
    ASSERT_TRUE(PumpUntil([&] { return session->Pausing(); }));
    // A run that went on would tell this expiry's message.
    view.Shown.Expiry = "12";
    std::atomic<bool> closed{false};
    if (c.interrupt == Interrupt::Cancel) {
        Post([this] { PressCancel(); });
    } else {
        Post([this, &closed] {
            session->Close();
            closed = true;
        });
    }

    // Checked only once the completion routine has returned: it runs inside the pump.
    if (c.interrupt == Interrupt::Cancel) {
        ASSERT_TRUE(PumpUntil([&] { return device.Received().find(Esc + "a") != std::string::npos; }));
        EXPECT_TRUE(view.Idle());
        EXPECT_FALSE(session->CardAwaited());
    } else {
        ASSERT_TRUE(PumpUntil([&] { return closed.load(); }));
        EXPECT_FALSE(session->Link().IsOpen());
    }
    EXPECT_EQ(device.Finish(), "");
    device.Run({D::Silence(50)});
    EXPECT_EQ(device.Finish(), "") << "nothing is sent after the pause";
    EXPECT_EQ(view.Status, c.statusAfter);
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, PauseOfARun, ::testing::Values(
    PauseCase{"write run, Cancel", &TCardSession::WriteRun, Interrupt::Cancel, WriteFrame("1230001"), Ok, ""},
    PauseCase{"write run, close", &TCardSession::WriteRun, Interrupt::Close, WriteFrame("1230001"), Ok, RunPrompt},
    PauseCase{"reading run, Cancel", &TCardSession::Read, Interrupt::Cancel, Esc + "r", ReadReply("1230042"), ""},
    PauseCase{"reading run, close", &TCardSession::Read, Interrupt::Close, Esc + "r", ReadReply("1230042"),
              "Read Mode: Swipe a Card"}));

}  // namespace
}  // namespace sessiontest
