// The main window's start-up sequence and shutdown against a scripted device:
// settings into the controls, the handshake and its messages, the stored
// coercivity, and the link closed when the window closes.
#include "MainWindowTest.h"

#include <chrono>
#include <string>
#include <vector>

#include "device/Comm.h"
#include "operator/Main.h"
#include "settings/RawRegistry.h"
#include "settings/Settings.h"
#include "support/MessageBoxWatcher.h"

namespace operatortest {
namespace {

using Clock = std::chrono::steady_clock;

class Startup : public MainWindowTest {
protected:
    void Start(Script script) {
        started = Clock::now();
        MainWindowTest::Start(std::move(script));
    }

    double SecondsSince(Clock::time_point t) const {
        return std::chrono::duration<double>(Clock::now() - t).count();
    }

    Clock::time_point started;
};

TEST_F(Startup, FirstRunCreatesDefaultsHandshakesAndSelectsLow) {
    MessageBoxWatcher boxes;
    Start(GoodHandshake("y"));

    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
    // First of all the abandon: an earlier run may have left the device waiting for a card.
    EXPECT_EQ(device.Received(), Esc + "a" + Esc + "e" + Esc + "bK" + Esc + "z=\x16" + Esc + "y");

    RawValue v;
    const std::pair<const char*, const char*> numbers[] = {
        {"Default", "CardLength"}, {"Default", "Coercivity"}, {"Allow", "Coercivity"},
        {"Allow", "ExpiryDate"},   {"Allow", "SiteID"},      {"Allow", "CardLength"}};
    for (const auto& [section, name] : numbers) {
        ASSERT_TRUE(ReadRawValue(Key(section), name, v)) << section << "\\" << name;
        EXPECT_EQ(v, NumberValue(0)) << section << "\\" << name;
    }
    ASSERT_TRUE(ReadRawValue(Key("Default"), "SiteId", v));
    EXPECT_EQ(v, TextValue("000"));

    EXPECT_EQ(frmMain->Caption(), "Pellucor Ordenix v1.1.0");
    EXPECT_EQ(frmMain->radGrpCardLen->ItemIndex(), 0);
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 0);
    EXPECT_EQ(frmMain->txtSite->Text(), "000");
    EXPECT_EQ(frmMain->labStatus->Text(), "");
    for (TControl* c : {static_cast<TControl*>(frmMain->radGrpCoer), static_cast<TControl*>(frmMain->txtDate),
                        static_cast<TControl*>(frmMain->txtSite), static_cast<TControl*>(frmMain->radGrpCardLen)})
        EXPECT_FALSE(c->Enabled());
    EXPECT_TRUE(frmMain->txtCardNo->Enabled());
    // The idle state of the command buttons.
    EXPECT_TRUE(frmMain->cmdWrite->Enabled());
    EXPECT_TRUE(frmMain->cmdRead->Enabled());
    EXPECT_TRUE(frmMain->cmdWriteSeq->Enabled());
    EXPECT_FALSE(frmMain->cmdCancel->Enabled());
}

// The window shows itself only once the start-up is over. The first exchange
// that goes unanswered may still be answered late: a communications check
// before the next one tells; unanswered, it tells that the device answers
// nothing, and no further check is made.
TEST_F(Startup, SilentDeviceGivesEachMessageAfterItsWholeWait) {
    std::vector<std::pair<std::string, double>> shown;
    bool visibleMeanwhile = false;
    MessageBoxWatcher boxes([&](const ShownMessage& m) {
        shown.emplace_back(m.text, SecondsSince(started));
        visibleMeanwhile = visibleMeanwhile || IsWindowVisible(frmMain->Handle());
    });
    Start({D::Expect(Esc + "a"), D::Expect(Esc + "e"), D::Expect(Esc + "e", 10000), D::Expect(Esc + "bK", 10000),
           D::Expect(Esc + "z=\x16", 10000), D::Expect(Esc + "y", 10000)});

    const char* expected[] = {"Error Checking Communications", "Error Setting BPI",
                              "Error Setting Leading Spaces", "Error Setting the Coercivity "};
    ASSERT_EQ(shown.size(), 4u);
    // Each exchange waits its whole time, the BPI's after the check's.
    const double waits[] = {3, 3 + 3, 2, 3};
    double previousAt = 0;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i].first, expected[i]);
        EXPECT_GT(shown[i].second - previousAt, waits[i] - 0.1) << expected[i];
        previousAt = shown[i].second;
    }
    EXPECT_EQ(frmMain->labStatus->Text(), "");
    EXPECT_FALSE(visibleMeanwhile);
    EXPECT_TRUE(IsWindowVisible(frmMain->Handle()));
}

TEST_F(Startup, ReplyThatDiffersIsShownWhole) {
    MessageBoxWatcher boxes;
    // The lone ESC may be the start of a late status: a check settles it first.
    Start({D::Expect(Esc + "a"), D::Expect(Esc + "e"), D::Send(Esc + "y!"), D::Expect(Esc + "bK"), D::Send(Esc),
           D::Expect(Esc + "e"), D::Send(Esc + "y"), D::Expect(Esc + "z=\x16"), D::Send(Ok), D::Expect(Esc + "y"),
           D::Send(Esc + "1")});
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Error Checking Communications\x1by!",
                                                       "Error Setting BPI\x1b",
                                                       "Error Setting the Coercivity \x1b" "1"}));
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 0) << "a failed exchange keeps the selection";
}

TEST_F(Startup, PortThatCannotBeOpenedIsReportedFirst) {
    WriteRawValue(Key("Default"), "ComPort", TextValue("COM20"));
    MessageBoxWatcher boxes;
    Start({});
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Error, Unable to Open Port COM20", "Error Checking Communications",
                                                       "Error Setting BPI", "Error Setting Leading Spaces",
                                                       "Error Setting the Coercivity "}));
    EXPECT_EQ(device.Received(), "");
    EXPECT_TRUE(frmMain->Cards().Link().IsOpen()) << "the link runs although the port did not open";
}

struct CoercivityCase {
    int stored;
    int selected;
    std::string command;  // empty: none is sent
    std::string status;
};

class StoredCoercivity : public Startup, public ::testing::WithParamInterface<CoercivityCase> {};

TEST_P(StoredCoercivity, SelectsAndSends) {
    const CoercivityCase& c = GetParam();
    SetNumber("Default", "Coercivity", c.stored);
    MessageBoxWatcher boxes;
    Start(GoodHandshake(c.command));
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), c.selected);
    EXPECT_EQ(frmMain->labStatus->Text(), c.status);
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
}

INSTANTIATE_TEST_SUITE_P(Table, StoredCoercivity,
                         ::testing::Values(CoercivityCase{0, 0, "y", ""}, CoercivityCase{1, 1, "x", ""},
                                           CoercivityCase{5, 1, "x", ""},
                                           CoercivityCase{-1, -1, "", "Initializing..."}));

struct SettingsCase {
    int cardLength;
    int selected;
    int allow;
    bool enabled;
};

class StoredCardLengthAndSwitches : public Startup, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(StoredCardLengthAndSwitches, Apply) {
    const SettingsCase& c = GetParam();
    SetNumber("Default", "CardLength", c.cardLength);
    for (const char* name : {"Coercivity", "ExpiryDate", "SiteID", "CardLength"}) SetNumber("Allow", name, c.allow);
    MessageBoxWatcher boxes;
    Start(GoodHandshake("y"));
    EXPECT_EQ(frmMain->radGrpCardLen->ItemIndex(), c.selected);
    EXPECT_EQ(frmMain->radGrpCoer->Enabled(), c.enabled);
    EXPECT_EQ(frmMain->txtDate->Enabled(), c.enabled);
    EXPECT_EQ(frmMain->txtSite->Enabled(), c.enabled);
    EXPECT_EQ(frmMain->radGrpCardLen->Enabled(), c.enabled);
    EXPECT_TRUE(frmMain->txtCardNo->Enabled());
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
}

// Past the last option selects the last; below 0 selects none. Any non-zero switch enables.
INSTANTIATE_TEST_SUITE_P(Table, StoredCardLengthAndSwitches,
                         ::testing::Values(SettingsCase{3, 2, 2, true}, SettingsCase{-1, -1, 1, true},
                                           SettingsCase{1, 1, 0, false}));

// An operator without administrator rights: the keys may be read, not written.
class StandardUser : public Startup {
protected:
    // The site's settings, all eight, as an installer leaves them.
    void StoreSiteSettings() {
        WriteRawValue(Key("Default"), "SiteId", TextValue("456"));
        SetNumber("Default", "CardLength", 1);
        SetNumber("Default", "Coercivity", 1);
        SetNumber("Allow", "Coercivity", 1);
        SetNumber("Allow", "ExpiryDate", 0);
        SetNumber("Allow", "SiteID", 0);
        SetNumber("Allow", "CardLength", 1);
    }
    void MakeReadOnly() {
        DenyWriteAccess(Key("Default"));
        DenyWriteAccess(Key("Allow"));
    }
};

TEST_F(StandardUser, StartsWithTheStoredSettingsAndNoMessage) {
    StoreSiteSettings();
    MakeReadOnly();
    const std::vector<RawValue> before = ValuesBelow(ProgramKey());
    MessageBoxWatcher boxes;
    Start(GoodHandshake("x"));  // the stored port, and the stored High coercivity sent
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
    EXPECT_EQ(frmMain->txtSite->Text(), "456");
    EXPECT_EQ(frmMain->radGrpCardLen->ItemIndex(), 1);
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 1);
    EXPECT_TRUE(frmMain->radGrpCoer->Enabled());
    EXPECT_FALSE(frmMain->txtDate->Enabled());
    EXPECT_FALSE(frmMain->txtSite->Enabled());
    EXPECT_TRUE(frmMain->radGrpCardLen->Enabled());
    EXPECT_EQ(ValuesBelow(ProgramKey()), before);
}

TEST_F(StandardUser, AMissingOrUnfitValueShowsOnlyItsRefusedStoreAndKeepsTheFieldLocked) {
    const std::vector<ShownMessage> refusedStore = {{"Registry Error", "Trying to Create KeyEx"},
                                                    {"Registry Error", "Trying to Set ValueEx"},
                                                    {"Registry Error", "Trying to Close Handle"}};
    StoreSiteSettings();
    // A policy that typed the switch as text: "1" would read as 0x31 and unlock the field.
    WriteRawValue(Key("Allow"), "SiteID", TextValue("1"));
    MakeReadOnly();
    const std::vector<RawValue> before = ValuesBelow(ProgramKey());
    MessageBoxWatcher boxes;
    Start(GoodHandshake("x"));
    EXPECT_EQ(boxes.Messages(), refusedStore);
    EXPECT_FALSE(frmMain->txtSite->Enabled());
    EXPECT_EQ(frmMain->txtSite->Text(), "456");
    EXPECT_EQ(ValuesBelow(ProgramKey()), before);
}

TEST_F(Startup, OperatorChoosingTheOtherCoercivitySendsItsCommandOnce) {
    SetNumber("Allow", "Coercivity", 1);
    MessageBoxWatcher boxes;
    Start(GoodHandshake("y"));
    device.Run({D::Expect(Esc + "x"), D::Send(Ok), D::Silence(300)});
    SendMessageA(frmMain->radGrpCoer->ButtonHandle(1), BM_CLICK, 0, 0);
    SendMessageA(frmMain->radGrpCoer->ButtonHandle(1), BM_CLICK, 0, 0);  // already selected: nothing
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 1);
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
}

}  // namespace
}  // namespace operatortest
