// The coercivity group stays usable while a write waits for its card: a change
// made while the write's reply is arriving neither takes nor tears that reply,
// gets its own answer, and the write then completes.
#include "MainWindowTest.h"

#include "device/CardData.h"
#include "device/Comm.h"
#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using CoercivityDuringWrite = OperatorTest;

// On the device's thread: waits until the listener holds the first byte of the
// write's reply, then clicks the coercivity option, as the operator would.
void ClickOptionOnceReplyBegun(int option) {
    ULONGLONG deadline = GetTickCount64() + 5000;
    while (Listener->Reply() != Esc && GetTickCount64() < deadline) Sleep(1);
    PostMessageA(frmMain->radGrpCoer->ButtonHandle(option), BM_CLICK, 0, 0);
}

TEST_F(CoercivityDuringWrite, NeitherTakesNorTearsTheWritesReply) {
    SetFields("123", CardLength4Digit, "42", "");
    MessageBoxWatcher boxes;
    const int iterations = 40;
    for (int i = 0; i < iterations; ++i) {
        const int option = (i + 1) % 2;  // "Low" is selected at start: High, Low, High...
        const DWORD gapMs = static_cast<DWORD>(i % 5) * 6;  // well within the 50 ms that end a reply
        device.Run({D::Expect(WriteFrame("1230042")), D::Send(Esc), D::Do([option] { ClickOptionOnceReplyBegun(option); }),
                    D::Pause(gapMs), D::Send("0"), D::Expect(Esc + (option == 1 ? "x" : "y")), D::Send(Ok)});
        Click(frmMain->cmdWrite->Handle());
        ASSERT_TRUE(PumpUntil([&] { return ButtonState() == "idle" && frmMain->radGrpCoer->ItemIndex() == option; }))
            << "iteration " << i;
        ASSERT_EQ(device.Finish(), "") << "iteration " << i;
        ASSERT_EQ(Listener->Reply(), Ok) << "iteration " << i << ": the write's reply, whole";
        ASSERT_NE(frmMain->labStatus->Text(), "Write Failure") << "iteration " << i;
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{}) << "iteration " << i;
    }
}

}  // namespace
}  // namespace operatortest
