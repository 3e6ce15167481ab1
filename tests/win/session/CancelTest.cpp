// Cancel against an answer that is still arriving: an answer that crosses the
// Cancel still belongs to its command. A card written is a card written: a
// run's number moves past it and the session says so; nothing more goes out
// for the command, and the session ends idle. The Cancel meets the answer's two
// bursts at every point around it, for a single write, a run of
// writes and a reading run.
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "SessionTest.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {
namespace {

using CancelRace = SessionTest;

struct RaceCase {
    const char* what;
    void (TCardSession::*command)();
    std::string line;    // the command on the line
    std::string answer;  // sent in two bursts, the second its last byte
    // The card number once all has settled: the answer always comes, so a run
    // has always moved past its written card; a read fills the fields only when
    // its completion ran before the Cancel.
    std::vector<std::string> cardNos;
};

const RaceCase raceCases[] = {
    {"single write", &TCardSession::Write, WriteFrame("1230042"), Ok, {"0042"}},
    {"run of writes", &TCardSession::WriteRun, WriteFrame("1230042"), Ok, {"0043"}},
    {"reading run", &TCardSession::Read, Esc + "r", ReadReply("1230007"), {"0007", "42"}},
};

const char* const Crossed = "Card Written before the Cancel";

const DWORD BurstGapMs = 20;

// The device's answer with the operator's Cancel at cancelAtMs from its first
// byte: before it, between its bursts, or after its last byte. The Cancel is
// posted, as a click is, and taken only while the buttons offer it.
Script AnswerAndCancel(const RaceCase& c, int cancelAtMs, const std::function<void()>& cancel) {
    const auto post = D::Do([cancel] { Post(cancel); });
    const auto first = D::Send(c.answer.substr(0, c.answer.size() - 1));
    const auto last = D::Send(c.answer.substr(c.answer.size() - 1));
    const int gap = static_cast<int>(BurstGapMs);
    if (cancelAtMs < 0) return {post, D::Pause(static_cast<DWORD>(-cancelAtMs)), first, D::Pause(BurstGapMs), last};
    if (cancelAtMs < gap) {
        return {first, D::Pause(static_cast<DWORD>(cancelAtMs)), post, D::Pause(static_cast<DWORD>(gap - cancelAtMs)),
                last};
    }
    return {first, D::Pause(BurstGapMs), last, D::Pause(static_cast<DWORD>(cancelAtMs - gap)), post};
}

// What the line, the status line and the fields show once all has settled.
TEST_F(CancelRace, AnAnswerThatCrossesTheCancelStillBelongsToItsCommand) {
    for (int round = 0; round < 2; ++round) {
        for (const RaceCase& c : raceCases) {
            for (int cancelAtMs = -40; cancelAtMs <= 70; cancelAtMs += 10) {
                SCOPED_TRACE(std::string(c.what) + ", Cancel at " + std::to_string(cancelAtMs) + " ms");
                SetFields("123", L4, "42", "");
                Script script{D::Expect(c.line)};
                for (const auto& step : AnswerAndCancel(c, cancelAtMs, [this] { PressCancel(); })) {
                    script.push_back(step);
                }
                // Longer than a run's pause: whatever the completion would still send comes.
                script.push_back(D::AnswerChecks(400));
                std::atomic<bool> done{false};
                script.push_back(D::Do([&] { done = true; }));
                const size_t heard = device.Received().size();
                device.Run(script);
                (session.get()->*c.command)();
                ASSERT_TRUE(PumpUntil([&] { return done.load() && view.Idle(); }));
                ASSERT_EQ(device.Finish(), "");

                // The device is told to stop waiting, and a check settles what
                // crossed that, unless the answer had begun; or it hears nothing
                // when the Cancel came after a single write's completion.
                const std::string after = device.Received().substr(heard + c.line.size());
                ASSERT_TRUE(after.empty() || after == Esc + "a" || after == Esc + "a" + Esc + "e")
                    << "sent after the command: " << D::Printable(after);
                const std::string status = view.Status;
                if (c.command == &TCardSession::Read) {
                    EXPECT_EQ(status, "");
                } else if (c.command == &TCardSession::Write && after.empty() && status != Crossed) {
                    EXPECT_EQ(status, "Write Successfull");  // the completion ran first: Cancel was not offered
                } else {
                    // A run's completion pauses, and a Cancel then ends the run there.
                    EXPECT_TRUE(status == Crossed || (c.command == &TCardSession::WriteRun && status.empty()))
                        << status;
                }
                const std::string cardNo = view.Shown.CardNo;
                EXPECT_NE(std::find(c.cardNos.begin(), c.cardNos.end(), cardNo), c.cardNos.end()) << cardNo;
                EXPECT_TRUE(view.Idle());
                EXPECT_FALSE(session->CardAwaited());
            }
        }
    }
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

}  // namespace
}  // namespace sessiontest
