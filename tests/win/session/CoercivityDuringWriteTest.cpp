// A coercivity change while a command waits for its card: the exchange waits
// its turn until the card's answer has come (or the command is cancelled), the
// card's outcome stays on the status line, and each gets only its own answer.
// The two answers always differ, so one taken by the other would show. Also
// exchanges whose answer comes torn or late never complete a later command.
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "SessionTest.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {
namespace {

using CoercivityWhileAwaited = SessionTest;

const std::string Refused = Esc + "1";
const char* const CoercivityError = "Error Setting the Coercivity ";

struct DeferredCase {
    const char* what;
    bool run;  // Write Seq instead of Write
    std::string writeAnswer;
    std::string coercivityAnswer;
    const char* status;  // the status line at the end
    std::vector<std::string> told;
};

const DeferredCase deferredCases[] = {
    {"write refused, coercivity set", false, Refused, Ok, "Write Failure", {}},
    {"write done, coercivity refused", false, Ok, Refused, "Write Successfull", {CoercivityError + Refused}},
    {"run: card written, coercivity set, next card", true, Ok, Ok, "Write Seq. Mode: Swipe a Card", {}},
    {"run: card refused, coercivity refused", true, Refused, Refused, "Write Failure \x1b" "1",
     {CoercivityError + Refused}},
};

// The operator picks the other option from lead ms before the card's answer
// begins (as late as between its two bursts): only once the answer has come
// does the exchange go out.
TEST_F(CoercivityWhileAwaited, WaitsForTheCardsAnswerAndTakesOnlyItsOwn) {
    SetFields("123", L4, "42", "");
    int option = 0;  // "Low" is chosen at start
    for (const DeferredCase& c : deferredCases) {
        for (int lead = 50; lead >= -10; lead -= 10) {
            SCOPED_TRACE(std::string(c.what) + ", picked " + std::to_string(lead) + " ms before the answer");
            view.Told.clear();
            view.Shown.CardNo = "42";
            option = 1 - option;
            const auto pick = D::Do([this, option] { Post([this, option] { view.PickCoercivity(option); }); });
            std::atomic<bool> done{false};
            Script script{D::Expect(WriteFrame("1230042"))};
            if (lead >= 0) {
                script.insert(script.end(), {pick, D::Pause(static_cast<DWORD>(lead)),
                                             D::SendBursts({Esc, c.writeAnswer.substr(1)}, 10)});
            } else {
                script.insert(script.end(), {D::Send(Esc), pick, D::Pause(10), D::Send(c.writeAnswer.substr(1))});
            }
            script.push_back(D::Expect(Esc + (option == 1 ? "x" : "y")));
            script.push_back(D::Send(c.coercivityAnswer));
            const bool nextCard = c.run && c.writeAnswer == Ok;
            if (nextCard) script.push_back(D::Expect(WriteFrame("1230043")));
            script.push_back(D::Do([&] { done = true; }));
            device.Run(script);
            if (c.run) {
                session->WriteRun();
            } else {
                session->Write();
            }
            // Both completions have run once the link is idle, or waits for the next card.
            ASSERT_TRUE(PumpUntil([&] {
                return done.load() && view.Buttons == (nextCard ? CardButtons::Busy : CardButtons::Idle) &&
                       session->CoercivityChanges() == 0;
            }));
            ASSERT_EQ(device.Finish(), "");
            EXPECT_EQ(view.Coercivity, option);
            EXPECT_EQ(view.CoercivitiesShown, std::vector<int>{}) << "the operator's choice stands";
            EXPECT_EQ(view.Status, c.status);
            EXPECT_EQ(view.Told, c.told);
            if (nextCard) CancelPending();
        }
    }
}

// Picked during the pause between two cards of a run: the exchange runs between
// them, and the run's prompt comes back.
TEST_F(CoercivityWhileAwaited, PickedBetweenTwoCardsRunsThereAndTheRunsPromptComesBack) {
    SetFields("123", L4, "42", "");
    std::atomic<bool> nextCard{false};
    device.Run({D::Expect(WriteFrame("1230042")), D::Send(Ok), D::Expect(Esc + "x"), D::Send(Ok),
                D::Expect(WriteFrame("1230043")), D::Do([&] { nextCard = true; })});
    session->WriteRun();
    ASSERT_TRUE(PumpUntil([&] { return session->Pausing(); }));
    view.PickCoercivity(1);
    ASSERT_TRUE(PumpUntil([&] { return nextCard.load() && session->CoercivityChanges() == 0; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, "Write Seq. Mode: Swipe a Card");
    EXPECT_TRUE(view.Busy());
    EXPECT_EQ(view.Told, std::vector<std::string>{});
    CancelPending();
}

// Picked while a write waits, then cancelled: the exchange follows the cancel.
TEST_F(CoercivityWhileAwaited, PickedThenCancelledRunsAfterTheCancel) {
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(WriteFrame("1230042"))});
    session->Write();
    ASSERT_EQ(device.Finish(), "");
    Script script = CancelSettled();
    script.insert(script.begin(), D::Silence(100));
    script.insert(script.end(), {D::Expect(Esc + "x"), D::Send(Ok)});
    device.Run(script);
    view.PickCoercivity(1);
    EXPECT_EQ(view.Status, "Write Mode: Swipe a Card");
    Sleep(150);
    session->Cancel();
    EXPECT_EQ(device.Finish(), "");
    ASSERT_TRUE(PumpUntil([&] { return view.Idle() && session->Link().Idle(); }));
    EXPECT_EQ(view.Status, "");
    EXPECT_EQ(view.Coercivity, 1);
    EXPECT_EQ(view.CoercivitiesShown, std::vector<int>{}) << "the operator's choice stands";
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

// The exchange's answer torn in two (a slow adapter): it is still whole, and
// the next write is sent as it is.
TEST_F(CoercivityWhileAwaited, TornExchangeAnswerIsTakenWhole) {
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(Esc + "x"), D::SendBursts({Esc, "0"}, 200), D::Expect(WriteFrame("1230042"))});
    view.PickCoercivity(1);
    session->Write();
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Told, std::vector<std::string>{});
    EXPECT_EQ(view.Status, "Write Mode: Swipe a Card");
    CancelPending();
}

// The device takes the coercivity command but answers after the exchange gave
// up. The next write first checks communications: the late answer comes before
// the check's, so it belongs to the exchange, and the write waits for its card.
TEST_F(CoercivityWhileAwaited, LateExchangeAnswerNeverCompletesTheNextCommand) {
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(Esc + "x"), D::Pause(3300), D::Send(Ok), D::Expect(Esc + "e"), D::Send(Esc + "y"),
                D::Expect(WriteFrame("1230042")), D::Silence(200)});
    view.PickCoercivity(1);
    ASSERT_TRUE(PumpUntil([&] { return view.Told.size() == 1 && session->Link().Idle(); }, 10000));
    EXPECT_EQ(view.Told, std::vector<std::string>{CoercivityError});
    session->Write();
    PumpFor(300);
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, "Write Mode: Swipe a Card");
    EXPECT_TRUE(view.Busy());
    CancelPending();
}

}  // namespace
}  // namespace sessiontest
