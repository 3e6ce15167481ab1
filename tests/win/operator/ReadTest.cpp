// The main window as the card session's view while cards are read: a card's
// number and expiry come into their controls, the site ID field is only
// compared, and a card of another site is a message box. Reading itself is the
// session's tests' (tests/win/session).
#include "MainWindowTest.h"

#include <atomic>

#include "operator/Main.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

using Read = OperatorTest;

TEST_F(Read, TheCardComesIntoTheControls) {
    SetFields("456", L4, "old", "991231");
    MessageBoxWatcher boxes;
    std::atomic<bool> answered{false};
    device.Run({D::Expect(Esc + "r"), D::Send(ReadReply("1230042251231")), D::Expect(Esc + "m"),
                D::Do([&] { answered = true; })});
    Click(frmMain->cmdRead->Handle());
    EXPECT_EQ(frmMain->labStatus->Text(), "Read Mode: Swipe a Card");
    EXPECT_EQ(ButtonState(), "busy");
    ASSERT_TRUE(PumpUntil([&] { return answered.load() && CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(boxes.Messages(),
              (std::vector<ShownMessage>{{"read_test", "Warning Site ID is 123 and does not match"}}));
    EXPECT_EQ(frmMain->txtCardNo->Text(), "0042");
    EXPECT_EQ(frmMain->txtDate->Text(), "251231");
    EXPECT_EQ(frmMain->txtSite->Text(), "456") << "the site ID field is never written";
    EXPECT_EQ(frmMain->labStatus->Text(), "Read Successfull, Swipe Another");
    CancelPending();
    EXPECT_EQ(frmMain->labStatus->Text(), "");
}

}  // namespace
}  // namespace operatortest
