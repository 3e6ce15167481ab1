// The coercivity group stays usable while a write waits for its card: a change
// made as the write's reply arrives neither tears that reply nor gets a torn
// answer of its own, and the write then completes.
#include "MainWindowTest.h"

#include "device/CardData.h"
#include "device/Comm.h"
#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using CoercivityDuringWrite = OperatorTest;

// The operator clicks the other coercivity option, then the device answers the
// pending write in two bursts. The click comes a little before the answer, so the
// coercivity exchange asks for the port while the listener waits in the read that
// takes the answer's first byte: the exchange must then wait for the whole answer,
// not send and collect between its two bursts. Each reply goes where it belongs.
TEST_F(CoercivityDuringWrite, NeitherTakesNorTearsTheWritesReply) {
    SetFields("123", CardLength4Digit, "42", "");
    MessageBoxWatcher boxes;
    const int iterations = 60;
    for (int i = 0; i < iterations; ++i) {
        const int option = (i + 1) % 2;  // "Low" is selected at start: High, Low, High...
        const HWND optionButton = frmMain->radGrpCoer->ButtonHandle(option);
        const DWORD clickLeadMs = static_cast<DWORD>(i % 6) * 8;
        const DWORD gapMs = 10 + static_cast<DWORD>(i % 3) * 10;  // within the 50 ms that end a reply
        device.Run({D::Expect(WriteFrame("1230042")),
                    D::Do([optionButton] { PostMessageA(optionButton, BM_CLICK, 0, 0); }), D::Pause(clickLeadMs),
                    D::Send(Esc), D::Pause(gapMs), D::Send("0"), D::Expect(Esc + (option == 1 ? "x" : "y")),
                    D::Send(Ok)});
        Click(frmMain->cmdWrite->Handle());
        ASSERT_TRUE(PumpUntil([&] { return ButtonState() == "idle" && frmMain->radGrpCoer->ItemIndex() == option; }))
            << "iteration " << i;
        ASSERT_EQ(device.Finish(), "") << "iteration " << i;
        // Whichever took the device's first answer, both got a whole success.
        ASSERT_EQ(Listener->Reply(), Ok) << "iteration " << i;
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{}) << "iteration " << i;
        ASSERT_NE(frmMain->labStatus->Text(), "Write Failure") << "iteration " << i;
    }
}

}  // namespace
}  // namespace operatortest
