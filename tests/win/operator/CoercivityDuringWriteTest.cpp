// The main window's coercivity options as the card session's control: a click
// hands the choice to the session, whose exchange waits behind the card
// awaited; the card's outcome stays on the status line. The exchange's races
// are the session's tests' (tests/win/session).
#include "MainWindowTest.h"

#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using CoercivityOption = OperatorTest;

TEST_F(CoercivityOption, AClickGoesToTheSessionBehindTheCardAwaited) {
    SetFields("123", L4, "42", "");
    MessageBoxWatcher boxes;
    device.Run({D::Expect(WriteFrame("1230042"))});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_EQ(device.Finish(), "");
    Click(frmMain->radGrpCoer->ButtonHandle(1));
    EXPECT_EQ(frmMain->Cards().CoercivityChanges(), 1);
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Mode: Swipe a Card");
    device.Run({D::Send(Ok), D::Expect(Esc + "x"), D::Send(Ok)});
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle" && frmMain->Cards().CoercivityChanges() == 0; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 1);
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Successfull");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace operatortest
