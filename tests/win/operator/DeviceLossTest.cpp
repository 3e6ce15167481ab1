// A command that the device can no longer take or answer: a send that fails
// leaves the window idle and says so once; closing the window while a command
// waits for its card tells the device to stop waiting.
#include "MainWindowTest.h"

#include "device/Comm.h"
#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using DeviceLoss = OperatorTest;

const char* const Unreachable = "The reader/writer on COM11 cannot be reached";

// With the port gone (closed here), each command's send fails.
TEST_F(DeviceLoss, FailedSendEndsTheCommandWithOneMessage) {
    SetFields("123", L4, "42", "");
    CloseComm();
    for (TButton* button : {frmMain->cmdWrite, frmMain->cmdWriteSeq, frmMain->cmdRead}) {
        SCOPED_TRACE(button->Caption());
        MessageBoxWatcher boxes;
        Click(button->Handle());
        ASSERT_TRUE(PumpUntil([&] { return boxes.Texts().size() == 1 && ButtonState() == "idle"; }));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{Unreachable});
        EXPECT_EQ(ButtonState(), "idle");
        EXPECT_EQ(frmMain->labStatus->Text(), "");
        EXPECT_EQ(frmMain->txtCardNo->Text(), "0042");
    }
}

struct PendingCase {
    const char* what;
    TButton* TfrmMain::*button;
    std::string command;
};

std::ostream& operator<<(std::ostream& out, const PendingCase& c) { return out << c.what; }

class CloseWhilePending : public DeviceLoss, public ::testing::WithParamInterface<PendingCase> {};

// The device would otherwise write the next card swiped, even after a restart,
// with this command's data.
TEST_P(CloseWhilePending, AbandonsTheCommandAtTheDevice) {
    const PendingCase& c = GetParam();
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(c.command)});
    Click((frmMain->*c.button)->Handle());
    ASSERT_EQ(device.Finish(), "");
    // The check after the ESC a tells whether a card crossed it; nothing follows.
    Script abandon = CancelSettled();
    abandon.push_back(D::Silence(100));
    device.Run(abandon);
    frmMain->Close();
    EXPECT_EQ(device.Finish(), "");
    EXPECT_FALSE(CommOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, CloseWhilePending, ::testing::Values(
    PendingCase{"write", &TfrmMain::cmdWrite, WriteFrame("1230042")},
    PendingCase{"run of writes", &TfrmMain::cmdWriteSeq, WriteFrame("1230042")},
    PendingCase{"reading", &TfrmMain::cmdRead, Esc + "r"}));

TEST_F(DeviceLoss, CloseWithNothingPendingSendsNothing) {
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(WriteFrame("1230042")), D::Send(Ok)});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    ASSERT_EQ(device.Finish(), "");
    device.Run({D::Silence(100)});
    frmMain->Close();
    EXPECT_EQ(device.Finish(), "");
}

}  // namespace
}  // namespace operatortest
