// Fields that the site's settings lock: another process of the same user can
// message the window, but what goes onto a card is what the program put into a
// locked field, never text put there from outside.
#include "MainWindowTest.h"

#include <atomic>
#include <functional>

#include "operator/Main.h"
#include "settings/RawRegistry.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {
namespace {

// Site ID and expiry locked (the switches' default), the site's ID 456.
class LockedFields : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        WriteRawValue(Key("Default"), "SiteId", TextValue("456"));
        Start(GoodHandshake("y"));
        ASSERT_FALSE(frmMain->txtSite->Enabled());
        ASSERT_FALSE(frmMain->txtDate->Enabled());
        frmMain->txtCardNo->SetText("7");
    }

    // Presses Write and returns once the device has heard the frame expected.
    void WriteExpecting(const std::string& cardData) {
        MessageBoxWatcher boxes;
        Click(frmMain->cmdWrite->Handle());
        device.Run({D::Expect(WriteFrame(cardData)), D::Silence(50)});
        EXPECT_EQ(device.Finish(), "");
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    }
};

struct AttackCase {
    const char* what;
    std::function<void()> attack;
};

std::ostream& operator<<(std::ostream& out, const AttackCase& c) { return out << c.what; }

class FromOutside : public LockedFields, public ::testing::WithParamInterface<AttackCase> {};

TEST_P(FromOutside, ChangesNothingOnTheCard) {
    GetParam().attack();
    WriteExpecting("4560007");
    EXPECT_EQ(frmMain->txtSite->Text(), "456");
    EXPECT_EQ(frmMain->txtDate->Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, FromOutside, ::testing::Values(
    AttackCase{"a site ID put into the locked box", [] { SendText(frmMain->txtSite->Handle(), "777"); }},
    AttackCase{"an expiry put into the locked box", [] { SendText(frmMain->txtDate->Handle(), "991231"); }},
    AttackCase{"the boxes enabled first, then written to", [] {
        for (TEdit* field : {frmMain->txtSite, frmMain->txtDate}) EnableWindow(field->Handle(), TRUE);
        SendText(frmMain->txtSite->Handle(), "777");
        SendText(frmMain->txtDate->Handle(), "991231");
    }}));

// A read fills the locked expiry field: that is the program's value, and it
// goes onto the next card whatever is put into the box afterwards.
TEST_F(LockedFields, TheExpiryOfAReadCardStaysTheLockedValue) {
    std::atomic<bool> answered{false};
    device.Run({D::Expect(Esc + "r"), D::Send(ReadReply("4560042301231")), D::Expect(Esc + "m"),
                D::Do([&] { answered = true; })});
    Click(frmMain->cmdRead->Handle());
    ASSERT_TRUE(PumpUntil([&] { return answered.load() && CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->txtDate->Text(), "301231");
    device.Run(CancelSettled());
    Click(frmMain->cmdCancel->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");

    SendText(frmMain->txtDate->Handle(), "991231");
    WriteExpecting("4560042301231");
}

// A button that the program disabled while a card is awaited stays out of use
// when another process enables and clicks it: the card answered, nothing
// more goes to the device (a second frame would put the number on two cards).
TEST_F(LockedFields, ABusyWindowTakesNoWriteClickedFromOutside) {
    WriteExpecting("4560007");
    EnableWindow(frmMain->cmdWrite->Handle(), TRUE);
    Click(frmMain->cmdWrite->Handle());
    device.Run({D::Send(Ok), D::Silence(300)});
    EXPECT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Successfull");
}

}  // namespace
}  // namespace operatortest
