// Cancel against an answer that is still arriving: once Cancel is pressed, no
// answer to the cancelled command reaches a completion routine, nothing more
// goes out for it, and the window stays idle. The click meets the answer's two
// bursts at every point of the window around it, for a single write, a run of
// writes and a reading run.
#include "MainWindowTest.h"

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
    // A run whose answer won (its completion ran before the click was
    // handled): the card number then, and the status line after the Cancel
    // that ended the run in its pause.
    const char* cardNoIfAnswered;
    const char* cardNoIfCancelled;
};

const RaceCase raceCases[] = {
    {"single write", &TfrmMain::cmdWrite, WriteFrame("1230042"), Ok, nullptr, nullptr},
    {"run of writes", &TfrmMain::cmdWriteSeq, WriteFrame("1230042"), Ok, "0043", "0042"},
    {"reading run", &TfrmMain::cmdRead, Esc + "r", ReadReply("1230007"), "0007", "42"},
};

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

// What the line, the status line and the fields show once all has settled: the
// Cancel went out and nothing after it, or the answer's completion ran first.
TEST_F(CancelRace, NoAnswerReachesACompletionAfterTheCancel) {
    MessageBoxWatcher boxes;
    for (int round = 0; round < 2; ++round) {
        for (const RaceCase& c : raceCases) {
            for (int clickAtMs = -40; clickAtMs <= 70; clickAtMs += 10) {
                SCOPED_TRACE(std::string(c.what) + ", click at " + std::to_string(clickAtMs) + " ms");
                SetFields("123", L4, "42", "");
                Script script{D::Expect(c.command)};
                for (const auto& step : AnswerAndClick(c, clickAtMs)) script.push_back(step);
                // Longer than a run's pause: whatever the completion would still send comes.
                script.push_back(D::Listen(400));
                std::atomic<bool> done{false};
                script.push_back(D::Do([&] { done = true; }));
                const size_t heard = device.Received().size();
                device.Run(script);
                Click((frmMain->*c.button)->Handle());
                ASSERT_TRUE(PumpUntil([&] { return done.load() && ButtonState() == "idle"; }));
                ASSERT_EQ(device.Finish(), "");

                const std::string after = device.Received().substr(heard + c.command.size());
                const bool cancelled = after == Esc + "a";
                ASSERT_TRUE(after.empty() || cancelled) << "sent after the command: " << D::Printable(after);
                if (!c.cardNoIfAnswered) {
                    // Cancel is disabled once the write's completion has run.
                    EXPECT_EQ(frmMain->labStatus->Text(), cancelled ? "" : "Write Successfull");
                } else {
                    // A run's completion pauses: a Cancel that came after it ends the run there.
                    EXPECT_TRUE(cancelled);
                    EXPECT_EQ(frmMain->labStatus->Text(), "");
                    const std::string cardNo = frmMain->txtCardNo->Text();
                    EXPECT_TRUE(cardNo == c.cardNoIfAnswered || cardNo == c.cardNoIfCancelled) << cardNo;
                }
                EXPECT_EQ(ButtonState(), "idle");
                EXPECT_FALSE(Listener->Armed());
                // The cancelled answer waits in the input; the next send drains it.
                WriteComm("");
            }
        }
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace operatortest
