// Cancel against an answer that is still arriving: an answer that crosses the
// Cancel still belongs to its command. A card written is a card written: a
// run's number moves past it and the window says so; nothing more goes out for
// the command, and the window ends idle. The click meets the answer's two
// bursts at every point of the window around it, for a single write, a run of
// writes and a reading run.
#include "MainWindowTest.h"

#include <algorithm>
#include <atomic>

#include "device/Comm.h"
#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using CancelRace = OperatorTest;

struct RaceCase {
    const char* what;
    TButton* TfrmMain::*button;
    std::string command;  // the command on the line
    std::string answer;   // sent in two bursts, the second its last byte
    // The card number once all has settled: the answer always comes, so a run
    // has always moved past its written card; a read fills the fields only when
    // its completion ran before the Cancel.
    std::vector<std::string> cardNos;
};

const RaceCase raceCases[] = {
    {"single write", &TfrmMain::cmdWrite, WriteFrame("1230042"), Ok, {"0042"}},
    {"run of writes", &TfrmMain::cmdWriteSeq, WriteFrame("1230042"), Ok, {"0043"}},
    {"reading run", &TfrmMain::cmdRead, Esc + "r", ReadReply("1230007"), {"0007", "42"}},
};

const char* const Crossed = "Card Written before the Cancel";

const DWORD BurstGapMs = 20;

// The device's answer with the operator's click at clickAtMs from its first
// byte: before it, between its bursts, or after its last byte.
Script AnswerAndClick(const RaceCase& c, int clickAtMs) {
    const HWND cancel = frmMain->cmdCancel->Handle();
    const auto click = D::Do([cancel] { PostMessageA(cancel, BM_CLICK, 0, 0); });
    const auto first = D::Send(c.answer.substr(0, c.answer.size() - 1));
    const auto last = D::Send(c.answer.substr(c.answer.size() - 1));
    const int gap = static_cast<int>(BurstGapMs);
    if (clickAtMs < 0) return {click, D::Pause(static_cast<DWORD>(-clickAtMs)), first, D::Pause(BurstGapMs), last};
    if (clickAtMs < gap) {
        return {first, D::Pause(static_cast<DWORD>(clickAtMs)), click, D::Pause(static_cast<DWORD>(gap - clickAtMs)),
                last};
    }
    return {first, D::Pause(BurstGapMs), last, D::Pause(static_cast<DWORD>(clickAtMs - gap)), click};
}

// What the line, the status line and the fields show once all has settled.
TEST_F(CancelRace, AnAnswerThatCrossesTheCancelStillBelongsToItsCommand) {
    MessageBoxWatcher boxes;
    for (int round = 0; round < 2; ++round) {
        for (const RaceCase& c : raceCases) {
            for (int clickAtMs = -40; clickAtMs <= 70; clickAtMs += 10) {
                SCOPED_TRACE(std::string(c.what) + ", click at " + std::to_string(clickAtMs) + " ms");
                SetFields("123", L4, "42", "");
                Script script{D::Expect(c.command)};
                for (const auto& step : AnswerAndClick(c, clickAtMs)) script.push_back(step);
                // Longer than a run's pause: whatever the completion would still send comes.
                script.push_back(D::AnswerChecks(400));
                std::atomic<bool> done{false};
                script.push_back(D::Do([&] { done = true; }));
                const size_t heard = device.Received().size();
                device.Run(script);
                Click((frmMain->*c.button)->Handle());
                ASSERT_TRUE(PumpUntil([&] { return done.load() && ButtonState() == "idle"; }));
                ASSERT_EQ(device.Finish(), "");

                // The device is told to stop waiting, and a check settles what
                // crossed that, unless the answer had begun; or it hears nothing
                // when the click came after a single write's completion.
                const std::string after = device.Received().substr(heard + c.command.size());
                ASSERT_TRUE(after.empty() || after == Esc + "a" || after == Esc + "a" + Esc + "e")
                    << "sent after the command: " << D::Printable(after);
                const std::string status = frmMain->labStatus->Text();
                if (c.button == &TfrmMain::cmdRead) {
                    EXPECT_EQ(status, "");
                } else if (c.button == &TfrmMain::cmdWrite && after.empty() && status != Crossed) {
                    EXPECT_EQ(status, "Write Successfull");  // the completion ran first: Cancel was disabled
                } else {
                    // A run's completion pauses, and a Cancel then ends the run there.
                    EXPECT_TRUE(status == Crossed || (c.button == &TfrmMain::cmdWriteSeq && status.empty())) << status;
                }
                const std::string cardNo = frmMain->txtCardNo->Text();
                EXPECT_NE(std::find(c.cardNos.begin(), c.cardNos.end(), cardNo), c.cardNos.end()) << cardNo;
                EXPECT_EQ(ButtonState(), "idle");
                EXPECT_FALSE(CardAwaited());
            }
        }
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace operatortest
