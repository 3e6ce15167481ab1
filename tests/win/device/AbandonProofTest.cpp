// What the link can tell of a card command that ended without its answer:
// that it put nothing on a card (TAnswer::NoCard) only when its bytes never
// went out, or when the device, told to stop waiting (ESC a), answered the
// communications check that followed with ESC y and nothing at all before it.
// A check unanswered, or anything before its answer, and the card may have been
// swiped. The close checks too, within its grace, and gives a Cancel's check
// under way that grace instead of cutting it.
#include "DeviceTestSupport.h"

namespace devicetest {
namespace {

struct Outcome {
    AnswerEnd end;
    AnsiString reply;
    bool noCard;
    bool operator==(const Outcome& o) const { return end == o.end && reply == o.reply && noCard == o.noCard; }
};

void PrintTo(const Outcome& o, std::ostream* out) {
    *out << Name(o.end) << " \"" << Dev::Printable(o.reply) << "\"" << (o.noCard ? " no card" : " card may be written");
}

// The outcomes of the commands that Kept made, in the order they ended. GUI thread only.
std::vector<Outcome> outcomes;

TCommand Kept(TCommand command) {
    command.Done = [](const TAnswer& a) { outcomes.push_back({a.End, a.Reply, a.NoCard}); };
    return command;
}

const AnsiString A = Esc(AbandonCommand), E = Esc(CheckCommand), Y = CheckAnswer;

enum class Stop {
    Cancel,
    Close,
    CancelThenClose,  // the close comes while the Cancel's check waits for its answer
};

struct ProofCase {
    const char* what;
    Stop stop;
    std::vector<Dev::Step> afterTheCheck;  // the device, once it heard ESC a and ESC e
    Outcome outcome;
};

std::ostream& operator<<(std::ostream& out, const ProofCase& c) { return out << c.what; }

const AnsiString Noise = "\xff";

class AbandonProof : public LinkTest, public ::testing::WithParamInterface<ProofCase> {};

TEST_P(AbandonProof, OnlyACleanCheckProvesThatNoCardWasWritten) {
    const ProofCase& c = GetParam();
    outcomes.clear();
    Signal sent, checking;
    std::vector<Dev::Step> script{Dev::Expect(Esc(WriteBytes)), sent.Raise(), Dev::Expect(A), Dev::Expect(E),
                                  checking.Raise()};
    script.insert(script.end(), c.afterTheCheck.begin(), c.afterTheCheck.end());
    device->Run(script);
    Link().Send(Kept(WriteCard(1)));
    ASSERT_TRUE(sent.Wait());
    if (c.stop == Stop::Close) {
        Link().Close();
    } else {
        Link().Cancel();
        if (c.stop == Stop::CancelThenClose) {
            ASSERT_TRUE(checking.Wait());
            Link().Close();
        }
    }
    // A Cancel's check waits for its answer as long as an exchange does.
    ASSERT_TRUE(PumpUntil([] { return outcomes.size() == 1; }, 2 * ExchangeWaitMs));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(outcomes, std::vector<Outcome>{c.outcome});
}

INSTANTIATE_TEST_SUITE_P(Table, AbandonProof, ::testing::Values(
    ProofCase{"Cancel, and the check answered at once: no card", Stop::Cancel, {Dev::Send(Y)},
              {AnswerEnd::Cancelled, "", true}},
    ProofCase{"Cancel, and the check never answered: the card may be written", Stop::Cancel, {},
              {AnswerEnd::Cancelled, "", false}},
    ProofCase{"Cancel, and noise before the check's answer: it may have been an answer", Stop::Cancel,
              {Dev::Send(Noise + Y)}, {AnswerEnd::Cancelled, "", false}},
    ProofCase{"Cancel, and the card's success before the check's answer: written", Stop::Cancel,
              {Dev::Send(SuccessStatus + Y)}, {AnswerEnd::Cancelled, SuccessStatus, false}},
    ProofCase{"the close, and the check answered at once: no card", Stop::Close, {Dev::Send(Y)},
              {AnswerEnd::Closed, "", true}},
    ProofCase{"the close, and the check never answered: the card may be written", Stop::Close, {},
              {AnswerEnd::Closed, "", false}},
    ProofCase{"the close, and the card's success after the check: written", Stop::Close,
              {Dev::Pause(120), Dev::Send(SuccessStatus)}, {AnswerEnd::Closed, SuccessStatus, false}},
    ProofCase{"the close while the Cancel's check waits, the device silent: the card may be written",
              Stop::CancelThenClose, {}, {AnswerEnd::Cancelled, "", false}},
    ProofCase{"the close while the Cancel's check waits, the success 120 ms later: taken within the grace",
              Stop::CancelThenClose, {Dev::Pause(120), Dev::Send(SuccessStatus)},
              {AnswerEnd::Cancelled, SuccessStatus, false}},
    ProofCase{"the close while the Cancel's check waits, its answer 120 ms later: no card",
              Stop::CancelThenClose, {Dev::Pause(120), Dev::Send(Y)}, {AnswerEnd::Cancelled, "", true}}));

// Commands whose bytes never went out wrote no card, however they ended.
TEST_F(LinkTest, ACardCommandThatNeverWentOutWroteNoCard) {
    outcomes.clear();
    // A write under way and one queued behind it: Cancel ends both, the one
    // queued before it went out.
    Signal sent;
    device->Run({Dev::Expect(Esc(WriteBytes)), sent.Raise(), Dev::Expect(A), Dev::Expect(E), Dev::Send(Y)});
    Link().Send(Kept(WriteCard(1)));
    ASSERT_TRUE(sent.Wait());
    Link().Send(Kept(WriteCard(2)));
    Link().Cancel();
    ASSERT_TRUE(PumpUntil([] { return outcomes.size() == 2; }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(outcomes, (std::vector<Outcome>{{AnswerEnd::Cancelled, "", true}, {AnswerEnd::Cancelled, "", true}}));

    // A write taken while the link checks for an exchange's late answer, and
    // cancelled before it goes out: it ends unsent, and the device is told to
    // stop all the same.
    outcomes.clear();
    Signal checking, cancelled;
    device->Run({Dev::Expect(Esc(SetBpiCommand)), Dev::Send(SuccessStatus), Dev::Expect(Esc(CoercivityHighCommand)),
                 Dev::Expect(E), checking.Raise(), Dev::Do([&] { cancelled.Wait(); }), Dev::Send(Y), Dev::Expect(A)});
    Link().Send(Exchange(SetBpiCommand, 10));
    Link().Send(Exchange(CoercivityHighCommand, 11, 50));  // unanswered: its answer is owed
    Link().Send(Kept(WriteCard(12)));
    ASSERT_TRUE(checking.Wait());
    Link().Cancel();
    cancelled.Set();
    ASSERT_TRUE(PumpUntil([] { return outcomes.size() == 1; }));
    EXPECT_EQ(device->Finish(), "");
    EXPECT_EQ(outcomes, (std::vector<Outcome>{{AnswerEnd::Cancelled, "", true}}));

    // After the close, a command ends at once; it never reaches the device.
    outcomes.clear();
    Link().Close();
    Link().Send(Kept(WriteCard(3)));
    ASSERT_TRUE(PumpUntil([] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes, (std::vector<Outcome>{{AnswerEnd::Closed, "", true}}));
    ASSERT_NO_FATAL_FAILURE(Reopen());
}

}  // namespace
}  // namespace devicetest
