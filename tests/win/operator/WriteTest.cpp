// The main window as the card session's view while a card is written: the
// fields' controls go to the session as typed, its outputs come back into the
// controls, a field in error is a message box, and the buttons follow the
// session's state. What the session does with the fields and the device's
// answers is its own tests' (tests/win/session).
#include "MainWindowTest.h"

#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using Write = OperatorTest;

TEST_F(Write, TheControlsGoToTheSessionAndItsOutputComesBackIntoThem) {
    SetFields(" 123 ", L4, "42", " 251231 ");
    MessageBoxWatcher boxes;
    device.Run({D::Expect(WriteFrame("1230042251231"))});
    Click(frmMain->cmdWrite->Handle());
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->txtCardNo->Text(), "0042");
    EXPECT_EQ(frmMain->txtSite->Text(), " 123 ") << "the site ID field is never rewritten";
    EXPECT_EQ(frmMain->txtDate->Text(), " 251231 ") << "the expiry field is never rewritten";
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Mode: Swipe a Card");
    EXPECT_EQ(ButtonState(), "busy");

    device.Run({D::Send(Ok)});
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Successfull");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

// The program's name is the box's caption.
TEST_F(Write, AFieldInErrorIsAMessageBox) {
    SetFields("12", L4, "42", "");
    MessageBoxWatcher boxes;
    Click(frmMain->cmdWrite->Handle());
    EXPECT_EQ(boxes.Messages(), (std::vector<ShownMessage>{{"write_test", "Site ID MUST BE 3 Digits"}}));
    device.Run({D::Silence(50)});
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(ButtonState(), "idle");
}

// Cancel does nothing while idle; while the link settles one, no button can
// be pressed.
TEST_F(Write, CancelIsOfferedOnlyWhileACardIsAwaited) {
    SetFields("123", L4, "42", "");
    device.Run({D::Silence(50)});
    Click(frmMain->cmdCancel->Handle());
    EXPECT_EQ(device.Finish(), "") << "Cancel is disabled while idle";
    device.Run({D::Expect(WriteFrame("1230042"))});
    Click(frmMain->cmdWrite->Handle());
    EXPECT_EQ(device.Finish(), "");
    device.Run(CancelSettled());
    Click(frmMain->cmdCancel->Handle());
    for (TButton* b : {frmMain->cmdWrite, frmMain->cmdRead, frmMain->cmdWriteSeq, frmMain->cmdCancel}) {
        EXPECT_FALSE(b->Enabled()) << b->Caption();
    }
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
}

TEST_F(Write, DisabledButtonsDoNothingWhilePending) {
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(WriteFrame("1230042"))});
    Click(frmMain->cmdWrite->Handle());
    EXPECT_EQ(device.Finish(), "");
    device.Run({D::Silence(50)});
    for (TButton* b : {frmMain->cmdWrite, frmMain->cmdRead, frmMain->cmdWriteSeq}) Click(b->Handle());
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Mode: Swipe a Card");
    EXPECT_EQ(ButtonState(), "busy");
}

}  // namespace
}  // namespace operatortest
