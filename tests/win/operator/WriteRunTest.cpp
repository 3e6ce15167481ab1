// Writing a run of cards: the number goes up by one after each good write, in
// its fixed-width form; the fields are read and checked again for every card;
// the run ends on a failure, on a field made invalid, on a number that cannot
// go up, and on Cancel or a close during the pause between two cards.
#include "MainWindowTest.h"

#include <atomic>
#include <functional>

#include "device/CardData.h"
#include "device/Comm.h"
#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using WriteRun = OperatorTest;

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
    MessageBoxWatcher boxes;
    std::atomic<bool> third{false};
    device.Run({D::Expect(WriteFrame(c.cards[0])), D::Send(Ok), D::Expect(WriteFrame(c.cards[1])), D::Send(Ok),
                D::Expect(WriteFrame(c.cards[2])), D::Do([&] { third = true; })});
    Click(frmMain->cmdWriteSeq->Handle());
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Seq. Mode: Swipe a Card");
    ASSERT_TRUE(PumpUntil([&] { return third.load(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->txtCardNo->Text(), c.cardNoAfter);
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Seq. Mode: Swipe a Card");
    EXPECT_EQ(ButtonState(), "busy");

    CancelPending();
    EXPECT_EQ(frmMain->labStatus->Text(), "");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, WriteRunNumbers, ::testing::Values(
    NumbersCase{"4 Digit past 9999", L4, "9999", "", {"1239999", "12310000", "12310001"}, "10001"},
    NumbersCase{"6 Digit past 999999", L6, "999999", "",
                {"123999999", "1231000000", "1231000001"}, "1000001"},
    NumbersCase{"with expiry, from 1", L4, "1", "251231",
                {"1230001251231", "1230002251231", "1230003251231"}, "0003"}));

struct EditCase {
    const char* what;
    std::function<void()> edit;  // runs on the device's thread while the first card is pending
    const char* nextCard;        // the card data of the next frame; null: the run ends
    const char* message;         // the run's end: its one message box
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
    MessageBoxWatcher boxes;
    std::atomic<bool> answered{false};
    Script script{D::Expect(WriteFrame("1230001")), D::Do(c.edit), D::Send(Ok)};
    if (c.nextCard) script.push_back(D::Expect(WriteFrame(c.nextCard)));
    script.push_back(D::Do([&] { answered = true; }));
    device.Run(script);
    Click(frmMain->cmdWriteSeq->Handle());

    if (c.nextCard) {
        ASSERT_TRUE(PumpUntil([&] { return answered.load(); }));
        EXPECT_EQ(ButtonState(), "busy");
        EXPECT_EQ(frmMain->labStatus->Text(), "Write Seq. Mode: Swipe a Card");
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    } else {
        ASSERT_TRUE(PumpUntil([&] { return answered.load() && ButtonState() == "idle"; }));
        EXPECT_EQ(frmMain->labStatus->Text(), "");
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
        EXPECT_FALSE(CardAwaited());
    }
    EXPECT_EQ(device.Finish(), "");
    device.Run({D::Silence(50)});
    EXPECT_EQ(device.Finish(), "") << "nothing more is sent";
    EXPECT_EQ(frmMain->txtCardNo->Text(), c.cardNoAfter);
}

HWND CardNoField() { return frmMain->txtCardNo->Handle(); }

INSTANTIATE_TEST_SUITE_P(Table, WriteRunEdited, ::testing::Values(
    EditCase{"site changed", [] { SendText(frmMain->txtSite->Handle(), "456"); }, "4560002", nullptr, "0002"},
    EditCase{"expiry given", [] { SendText(frmMain->txtDate->Handle(), "251231"); }, "1230002251231", nullptr,
             "0002"},
    EditCase{"number typed", [] { SendText(CardNoField(), "500"); }, "1230501", nullptr, "0501"},
    EditCase{"switched to Variable: six digits",
             [] { SendMessageA(frmMain->radGrpCardLen->ButtonHandle(CardLengthVariable), BM_CLICK, 0, 0); },
             "123000002", nullptr, "000002"},
    EditCase{"site made invalid", [] { SendText(frmMain->txtSite->Handle(), "12"); }, nullptr,
             "Site ID MUST BE 3 Digits", "0002"},
    EditCase{"expiry made invalid", [] { SendText(frmMain->txtDate->Handle(), "2512"); }, nullptr,
             "Date MUST BE of the form YYMMDD", "0002"},
    EditCase{"number made negative", [] { SendText(CardNoField(), "-3"); }, nullptr, "Card No. MUST BE Numeric",
             "-0002"},
    EditCase{"number made no number", [] { SendText(CardNoField(), "12a"); }, nullptr, "Card No. NOT Numeric",
             "12a"},
    EditCase{"number at the largest", [] { SendText(CardNoField(), "2147483647"); }, nullptr,
             "Card No. 2147483647 is the Largest", "2147483647"}));

TEST_F(WriteRun, StartedAtTheLargestNumberWritesItThenEnds) {
    SetFields("123", L4, "2147483647", "");
    MessageBoxWatcher boxes;
    device.Run({D::Expect(WriteFrame("1232147483647")), D::Send(Ok)});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Card No. 2147483647 is the Largest"});
    EXPECT_EQ(frmMain->txtCardNo->Text(), "2147483647");
    EXPECT_EQ(frmMain->labStatus->Text(), "");
}

TEST_F(WriteRun, FailedCardEndsTheRunWithTheReply) {
    SetFields("123", L4, "7", "");
    MessageBoxWatcher boxes;
    device.Run({D::Expect(WriteFrame("1230007")), D::Send(Esc + "1")});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Failure \x1b" "1");
    EXPECT_EQ(frmMain->txtCardNo->Text(), "0007") << "the failed card's number stays";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

// A card whose status byte comes long after its ESC is written: the run goes on.
TEST_F(WriteRun, TornSuccessLeadsToTheNextCard) {
    SetFields("123", L4, "7", "");
    std::atomic<bool> next{false};
    device.Run({D::Expect(WriteFrame("1230007")), D::SendBursts({Esc, "0"}, 300),
                D::Expect(WriteFrame("1230008")), D::Do([&] { next = true; })});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(PumpUntil([&] { return next.load(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Seq. Mode: Swipe a Card");
    CancelPending();
}

// Only an ESC, its status never coming: the run ends without a next number, and
// the operator is told to check the card rather than that it failed.
TEST_F(WriteRun, EscAloneEndsTheRunWithAnUnknownResult) {
    SetFields("123", L4, "7", "");
    MessageBoxWatcher boxes;
    device.Run({D::Expect(WriteFrame("1230007")), D::Send(Esc), D::Expect(Esc + "e"), D::Send(Esc + "y")});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Result Unknown, Check the Card");
    EXPECT_EQ(frmMain->txtCardNo->Text(), "0007");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

TEST_F(WriteRun, RefusedUnderVariableWithOnlyItsMessage) {
    SetFields("123", CardLengthVariable, "42", "");
    MessageBoxWatcher boxes;
    Click(frmMain->cmdWriteSeq->Handle());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot Select Sequential for Variable Length Cards"});
    device.Run({D::Silence(50)});
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(ButtonState(), "idle");
    EXPECT_EQ(frmMain->labStatus->Text(), "");
    EXPECT_EQ(frmMain->txtCardNo->Text(), "42");
}

// The operator cancels, or closes the window, during the pause that follows a
// good card of a run (the field has just been given the next number, or the
// card's number). The run sends nothing more and shows nothing more.
enum class Interrupt { Cancel, Close };

struct PauseCase {
    const char* what;
    bool reading;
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
    MessageBoxWatcher boxes;
    Script script{D::Expect(c.command), D::Send(c.reply)};
    if (c.interrupt == Interrupt::Cancel) script.push_back(D::Expect(Esc + "a"));
    device.Run(script);
    Click((c.reading ? frmMain->cmdRead : frmMain->cmdWriteSeq)->Handle());
    ASSERT_TRUE(PumpUntil(InThePauseOfARun));
    // A run that went on would show this expiry's message.
    frmMain->txtDate->SetText("12");
    if (c.interrupt == Interrupt::Cancel) {
        PostMessageA(frmMain->cmdCancel->Handle(), BM_CLICK, 0, 0);
    } else {
        PostMessageA(frmMain->Handle(), WM_CLOSE, 0, 0);
    }

    // Checked only once the completion routine has returned: it runs inside the pump.
    if (c.interrupt == Interrupt::Cancel) {
        ASSERT_TRUE(PumpUntil([&] { return device.Received().find(Esc + "a") != std::string::npos; }));
        EXPECT_EQ(ButtonState(), "idle");
        EXPECT_FALSE(CardAwaited());
    } else {
        ASSERT_TRUE(PumpUntil([] { return Application->Terminated(); }));
        EXPECT_FALSE(frmMain->Cards().Link().IsOpen());
    }
    EXPECT_EQ(device.Finish(), "");
    device.Run({D::Silence(50)});
    EXPECT_EQ(device.Finish(), "") << "nothing is sent after the pause";
    EXPECT_EQ(frmMain->labStatus->Text(), c.statusAfter);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, PauseOfARun, ::testing::Values(
    PauseCase{"write run, Cancel", false, Interrupt::Cancel, WriteFrame("1230001"), Ok, ""},
    PauseCase{"write run, close", false, Interrupt::Close, WriteFrame("1230001"), Ok,
              "Write Seq. Mode: Swipe a Card"},
    PauseCase{"reading run, Cancel", true, Interrupt::Cancel, Esc + "r", ReadReply("1230042"), ""},
    PauseCase{"reading run, close", true, Interrupt::Close, Esc + "r", ReadReply("1230042"),
              "Read Mode: Swipe a Card"}));

}  // namespace
}  // namespace operatortest
