// The Setup dialog: its layout, loading from the settings, OK's validation,
// stores and their effect on the main window, Cancel and the close box.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "AdminWindows.h"
#include "admin/Setup.h"
#include "device/Comm.h"
#include "operator/Main.h"
#include "vcl/VclTestSupport.h"

namespace {

using D = ScriptedDevice;

// BM_CLICK is sent, not posted, so the button's handler has finished when this returns and a test
// can check the results at once.
void Click(TControl* control) { SendMessageA(control->Handle(), BM_CLICK, 0, 0); }
void ClickOption(TRadioGroup* group, int index) { SendMessageA(group->ButtonHandle(index), BM_CLICK, 0, 0); }

using SetupDialog = AdminWindows;

// Checks the window's frame, font and each control's place against a table, then resizes the
// dialog to see that the panels follow.
TEST_F(SetupDialog, LaysOutItsWindowAsAFixedDialog) {
    Start();
    EXPECT_EQ(frmSetup->Caption(), "Setup");
    EXPECT_FALSE(frmSetup->Visible());
    RECT outer;
    GetWindowRect(frmSetup->Handle(), &outer);
    EXPECT_EQ(outer.right - outer.left, 292);
    EXPECT_EQ(outer.bottom - outer.top, 277);
    const LONG_PTR style = GetWindowLongPtrA(frmSetup->Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    LOGFONTA font{};
    GetObjectA(frmSetup->Font(), sizeof font, &font);
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    // A negative height asks for the height of the characters rather than of the whole cell, so
    // the sign is part of what is checked.
    EXPECT_EQ(font.lfHeight, -11);

    RECT client;
    // The outer size is fixed but the frame's thickness comes from the system, so the panels'
    // expected width is taken from the client area, not written as a number.
    GetClientRect(frmSetup->Handle(), &client);
    // One row per control. Positions are relative to the parent in the same row, and a width or
    // height of -1 means that the size is not checked, as for the labels and the height of the
    // port box.
    struct Place {
        TControl* control;
        TControl* parent;
        int left, top, width, height;
        const char* text;
    };
    const Place places[] = {
        {frmSetup->Panel2, frmSetup, 0, 0, client.right, 113, ""},
        {frmSetup->Panel1, frmSetup, 0, 113, client.right, 88, ""},
        {frmSetup->radGrpCoer, frmSetup->Panel2, 8, 24, 73, 57, " Coercivity "},
        {frmSetup->radGrpCardLen, frmSetup->Panel2, 88, 24, 89, 73, " Card Length "},
        {frmSetup->cmbPort, frmSetup->Panel2, 192, 40, 65, -1, "COM11"},
        {frmSetup->txtSite, frmSetup->Panel2, 200, 80, 49, 21, "000"},
        {frmSetup->chkAlwCoer, frmSetup->Panel1, 16, 24, 89, 17, "Coercivity"},
        {frmSetup->chkAlwCardLen, frmSetup->Panel1, 144, 24, 89, 17, "Card Length"},
        {frmSetup->chkAlwSite, frmSetup->Panel1, 16, 48, 89, 17, "Site ID"},
        {frmSetup->chkAlwDate, frmSetup->Panel1, 144, 48, 89, 17, "Expiry Date"},
        {frmSetup->Button1, frmSetup, 33, 217, 75, 25, "&Ok"},
        {frmSetup->Button2, frmSetup, 169, 217, 75, 25, "&Cancel"},
        {frmSetup->Label4, frmSetup->Panel2, 96, 8, -1, -1, "Default Values"},
        {frmSetup->Label5, frmSetup->Panel2, 208, 24, -1, -1, "Port"},
        {frmSetup->Label3, frmSetup->Panel2, 208, 64, -1, -1, "Site ID"},
        {frmSetup->Label2, frmSetup->Panel1, 80, 8, -1, -1, "Allow Users to Change"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(p.control->Parent(), p.parent);
        EXPECT_EQ(p.control->Left(), p.left);
        EXPECT_EQ(p.control->Top(), p.top);
        if (p.width >= 0) {
            EXPECT_EQ(p.control->Width(), p.width);
        }
        if (p.height >= 0) {
            EXPECT_EQ(p.control->Height(), p.height);
        }
        EXPECT_EQ(p.control->Text(), p.text);
    }
    for (TCheckBox* box : {frmSetup->chkAlwCoer, frmSetup->chkAlwCardLen, frmSetup->chkAlwSite, frmSetup->chkAlwDate})
        EXPECT_TRUE(GetWindowLongPtrA(box->Handle(), GWL_STYLE) & BS_LEFTTEXT) << "caption left of the box";
    EXPECT_EQ(SendMessageA(frmSetup->cmbPort->Handle(), CB_GETCOUNT, 0, 0), 4);

    // Resizing the dialog keeps the panels across its width.
    frmSetup->SetSize(400, 300);
    GetClientRect(frmSetup->Handle(), &client);
    EXPECT_EQ(frmSetup->Panel1->Width(), client.right);
    EXPECT_EQ(frmSetup->Panel1->Top(), 113);
}

// Walks the Tab order through the dialog manager, then presses Enter and Esc to see that neither
// acts as a button. The expected order starts with the lower panel's switches, so it differs from
// the order on the screen.
TEST_F(SetupDialog, TabsThroughTheSwitchesFirstAndNeitherButtonTakesEnterOrEsc) {
    Start();
    frmSetup->Show();
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == frmSetup->Handle(); }));
    const HWND expected[] = {frmSetup->chkAlwCoer->Handle(),       frmSetup->chkAlwCardLen->Handle(),
                             frmSetup->chkAlwSite->Handle(),       frmSetup->chkAlwDate->Handle(),
                             frmSetup->radGrpCoer->ButtonHandle(0), frmSetup->cmbPort->Handle(),
                             frmSetup->radGrpCardLen->ButtonHandle(0), frmSetup->txtSite->Handle(),
                             frmSetup->Button1->Handle(),          frmSetup->Button2->Handle()};
    // A null start asks for the first stop. Each pass compares the current stop before moving on,
    // so after the ten expected ones the item must have wrapped round to the first.
    HWND item = GetNextDlgTabItem(frmSetup->Handle(), nullptr, FALSE);
    for (HWND want : expected) {
        EXPECT_EQ(item, want);
        item = GetNextDlgTabItem(frmSetup->Handle(), item, FALSE);
    }
    EXPECT_EQ(item, expected[0]) << "and round again";

    const std::vector<RawValue> before = StoredSettings();
    frmSetup->txtSite->SetFocus();
    // The keys are posted so that they pass through the message loop, where dialog keys are
    // handled; sent straight to the edit, they would skip that step and the test would prove
    // nothing. The key-up value carries a repeat count of 1 and the two top bits that mark a
    // released key.
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        PostMessageA(frmSetup->txtSite->Handle(), WM_KEYDOWN, key, 1);
        PostMessageA(frmSetup->txtSite->Handle(), WM_KEYUP, key, 0xC0000001);
    }
    PumpFor(200);
    EXPECT_TRUE(frmSetup->Visible());
    EXPECT_EQ(StoredSettings(), before);
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
}

// What a stored value shows in the dialog and what OK then stores and applies.
struct LoadCase {
    // The text in what becomes part of the test's name, so it must differ between rows. The one
    // allow value is stored for all four switches.
    const char* what;
    int coercivity, cardLength, allow;  // stored before the start
    std::string startCommand;           // the main window's start-up coercivity command
    int shownCoercivity, shownCardLength;
    LRESULT shownCheck;
    int storedCoercivity, storedCardLength, storedAllow;
    bool enabledBefore, enabledAfter;  // the main window's four switchable controls
};

class SetupLoads : public SetupDialog, public ::testing::WithParamInterface<LoadCase> {};

// Stores the row's numbers, starts the windows, compares what both show, then clicks OK without an
// edit and compares again. The dialog is never shown, so the values must already be loaded when
// Start returns.
TEST_P(SetupLoads, AndOkStoresItBack) {
    const LoadCase& c = GetParam();
    // The numbers must be in place before Start, since the windows read them while they are
    // created.
    SetNumber("Default", "Coercivity", c.coercivity);
    SetNumber("Default", "CardLength", c.cardLength);
    for (const char* name : {"Coercivity", "ExpiryDate", "SiteID", "CardLength"}) SetNumber("Allow", name, c.allow);
    Start(c.startCommand);
    EXPECT_EQ(frmSetup->radGrpCoer->ItemIndex(), c.shownCoercivity);
    EXPECT_EQ(frmSetup->radGrpCardLen->ItemIndex(), c.shownCardLength);
    EXPECT_EQ(frmSetup->cmbPort->Text(), "COM11");
    EXPECT_EQ(frmSetup->txtSite->Text(), "000");
    std::vector<TControl*> switchable = {frmMain->radGrpCoer, frmMain->txtDate, frmMain->txtSite,
                                         frmMain->radGrpCardLen};
    for (TCheckBox* box : {frmSetup->chkAlwCoer, frmSetup->chkAlwCardLen, frmSetup->chkAlwSite, frmSetup->chkAlwDate})
        EXPECT_EQ(SendMessageA(box->Handle(), BM_GETCHECK, 0, 0), c.shownCheck);
    for (TControl* control : switchable) EXPECT_EQ(control->Enabled(), c.enabledBefore);

    Click(frmSetup->Button1);
    device.Run({D::Silence(100)});  // the main window's selection did not change: nothing is sent
    EXPECT_EQ(device.Finish(), "");

    const std::vector<RawValue> stored = StoredSettings();
    EXPECT_EQ(stored[0], NumberValue(c.storedCardLength));
    // The cast matters for the row without a selection: -1 is stored as the unsigned pattern
    // FFFFFFFF hex.
    EXPECT_EQ(stored[3], NumberValue(static_cast<DWORD>(c.storedCoercivity)));
    // Entries 4 to 7 are the four switches in the order StoredSettings returns.
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(stored[i], NumberValue(c.storedAllow));
    for (TControl* control : switchable) EXPECT_EQ(control->Enabled(), c.enabledAfter);
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), c.shownCoercivity);
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupLoads,
    ::testing::Values(
        // Past the last option selects the last; OK stores its index.
        LoadCase{"high", 5, 7, 1, "x", 1, 2, BST_CHECKED, 1, 2, 1, true, true},
        // No option selected, stored again as -1; a grayed switch is stored as 2 and enables.
        LoadCase{"none", -1, -1, 2, "", -1, -1, BST_INDETERMINATE, -1, -1, 2, true, true},
        // 256 enables at start (non-zero) but shows unchecked (its low byte), so OK disables.
        LoadCase{"low byte", 0, 1, 256, "y", 0, 1, BST_UNCHECKED, 0, 1, 0, true, false}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
        // Test names may hold only letters, digits and underscores, so "low byte" becomes
        // "low_byte".
        std::string name = info.param.what;
        for (char& ch : name) if (ch == ' ') ch = '_';
        return name;
    });

// Tries wrong entries one after another in the same open dialog, and after each one checks that
// the store, the dialog and the main window are as they were.
TEST_F(SetupDialog, RefusesASiteIdThatIsNotThreeDigits) {
    Start();
    frmSetup->Show();
    const std::vector<RawValue> before = StoredSettings();
    // Another option is chosen first so that a refused OK that still applied something would show:
    // the main window's selection must stay at 0.
    ClickOption(frmSetup->radGrpCoer, 1);
    // Several entries are three characters long, such as "12a" and "1 2", so a check of the length
    // alone would let them through; "0123" is all digits but too long.
    for (const char* site : {"12", "0123", "12a", " 12", "", "1 2", "12\xb3"}) {
        SCOPED_TRACE(site);
        // Emptied for each entry, so the comparison below means exactly one message per click.
        boxes.Clear();
        frmSetup->txtSite->SetText(site);
        Click(frmSetup->Button1);
        EXPECT_EQ(boxes.Messages(), (std::vector<ShownMessage>{{"setup_test", "Site ID MUST BE 3 DIGITS"}}));
        EXPECT_EQ(StoredSettings(), before);
        EXPECT_TRUE(frmSetup->Visible());
        EXPECT_EQ(frmSetup->txtSite->Text(), site);
        EXPECT_EQ(frmMain->txtSite->Text(), "000");
        EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 0);
    }
    // The start-up sends 2 + 2 + 3 + 4 + 2 = 13 bytes. The same count after all the refused clicks
    // shows that none of them sent a command.
    EXPECT_EQ(device.Received().size(),
              std::string(Esc + "a" + Esc + "e" + Esc + "bK" + Esc + "z=\x16" + Esc + "y").size());
}

// Changes every kind of control, clicks OK once and looks at the store from inside the main
// window's own coercivity handler, which is the only way to see the order of storing and applying.
TEST_F(SetupDialog, OkStoresEveryValueBeforeTheWindowAppliesThemAndSendsAChangedCoercivityOnce) {
    // The switch starts at 1 so that the click below turns it off, while the site switch goes the
    // other way; both directions are covered by one OK.
    SetNumber("Allow", "Coercivity", 1);
    Start();
    frmSetup->Show();
    frmSetup->txtSite->SetText("007");
    ClickOption(frmSetup->radGrpCoer, 1);
    ClickOption(frmSetup->radGrpCardLen, 2);
    frmSetup->cmbPort->SetText("COM2:");
    Click(frmSetup->chkAlwCoer);  // 1 -> 0
    Click(frmSetup->chkAlwSite);  // 0 -> 1

    // When the main window's coercivity selection changes: what is stored and applied so far.
    std::vector<RawValue> storedThen;
    // No selection reports -1, so -2 can only remain if the handler never ran.
    int mainCardLengthThen = -2;
    const TNotifyEvent coercivityClick = frmMain->radGrpCoer->OnClick;
    // The replacement takes its snapshot first and then calls the real handler, which still has to
    // send the command. It holds references to local variables, so the real handler is put back
    // before the test ends and the windows are closed.
    frmMain->radGrpCoer->OnClick = [&](TObject* sender) {
        storedThen = StoredSettings();
        mainCardLengthThen = frmMain->radGrpCardLen->ItemIndex();
        coercivityClick(sender);
    };
    // Exactly one command is answered; the 200 ms of silence after it would catch a second one.
    device.Run({D::Expect(Esc + "x"), D::Send(DeviceOk), D::Silence(200)});
    Click(frmSetup->Button1);
    EXPECT_EQ(device.Finish(), "");
    frmMain->radGrpCoer->OnClick = coercivityClick;

    const RawValue none = NumberValue(0);
    // In the fixed order: card length option 2, port, site, coercivity option 1, then the switches
    // for coercivity, expiry date, site and card length, of which only the site is on.
    const std::vector<RawValue> expected = {NumberValue(2), TextValue("COM2:"), TextValue("007"), NumberValue(1),
                                            none, none, NumberValue(1), none};
    EXPECT_EQ(storedThen, expected) << "every value stored before the window applies any";
    EXPECT_EQ(mainCardLengthThen, 0) << "the card length is applied after the coercivity";
    EXPECT_EQ(StoredSettings(), expected);
    EXPECT_EQ(frmMain->txtSite->Text(), "007");
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 1);
    EXPECT_EQ(frmMain->radGrpCardLen->ItemIndex(), 2);
    EXPECT_FALSE(frmMain->radGrpCoer->Enabled());
    EXPECT_FALSE(frmMain->txtDate->Enabled());
    EXPECT_TRUE(frmMain->txtSite->Enabled());
    EXPECT_FALSE(frmMain->radGrpCardLen->Enabled());
    EXPECT_FALSE(frmSetup->Visible());
    EXPECT_TRUE(frmMain->Cards().Link().IsOpen()) << "the open port is left alone";
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
}

// Leaves the dialog by each way out with edits pending, and checks that nothing is stored or
// applied while the edits are still there at the next showing. A final OK then stores them.
TEST_F(SetupDialog, CancelAndTheCloseBoxKeepTheEditsForTheNextShowing) {
    Start();
    const std::vector<RawValue> before = StoredSettings();
    int round = 0;
    // The plus turns each lambda into a plain function pointer; two lambdas have different types
    // and could not share one braced list.
    for (auto close : {+[] { Click(frmSetup->Button2); },
                       +[] { SendMessageA(frmSetup->Handle(), WM_CLOSE, 0, 0); }}) {
        // The count goes up here, so for the rest of the body it is 1 in the first pass and 2 in
        // the second.
        SCOPED_TRACE(round++);
        frmSetup->Show();
        frmSetup->txtSite->SetText("123");
        ClickOption(frmSetup->radGrpCoer, 1);
        Click(frmSetup->chkAlwDate);
        close();
        EXPECT_FALSE(frmSetup->Visible());
        EXPECT_EQ(StoredSettings(), before);
        EXPECT_EQ(frmMain->txtSite->Text(), "000");
        EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 0);

        frmSetup->Show();
        EXPECT_EQ(frmSetup->txtSite->Text(), "123");
        EXPECT_EQ(frmSetup->radGrpCoer->ItemIndex(), 1);
        // The click toggles a switch that keeps its state between showings: off to on in the first
        // pass, on to off in the second.
        EXPECT_EQ(frmSetup->chkAlwDate->State(), round == 1 ? cbChecked : cbUnchecked);
        frmSetup->Hide();
    }
    // Two clicks left the date switch unchecked; a later OK stores the rest.
    device.Run({D::Expect(Esc + "x"), D::Send(DeviceOk)});
    // The dialog is hidden by now, but the click message reaches its button all the same.
    Click(frmSetup->Button1);
    EXPECT_EQ(device.Finish(), "");
    // Starting from the old values makes the comparison cover the six settings that must not
    // change, not just the two that do.
    std::vector<RawValue> expected = before;
    expected[2] = TextValue("123");
    expected[3] = NumberValue(1);
    EXPECT_EQ(StoredSettings(), expected);
    EXPECT_EQ(frmMain->txtSite->Text(), "123");
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
}

TEST_F(SetupDialog, TypingIntoThePortBoxStopsAtFiveCharacters) {
    Start();
    HWND edit = FindWindowExA(frmSetup->cmbPort->Handle(), nullptr, "Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    // Selects the whole text so that typing replaces it. The box already holds the five characters
    // of "COM11", so without the selection there would be no room for another one.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    // Six characters are typed and the colon, the sixth, is dropped.
    Type(edit, "COM12:");
    EXPECT_EQ(frmSetup->cmbPort->Text(), "COM12");
    // Index 3 is the last of the four ports in the list; its text, colon included, is just five
    // characters long.
    SendMessageA(frmSetup->cmbPort->Handle(), CB_SETCURSEL, 3, 0);  // a choice from the list
    EXPECT_EQ(frmSetup->cmbPort->Text(), "COM4:");
    Click(frmSetup->Button1);
    EXPECT_EQ(StoredSettings()[1], TextValue("COM4:"));
}

// An operator without administrator rights who got past the gate: one message,
// and nothing stored, applied or sent; the edits wait in the open dialog. Either
// key refusing is enough: a store into the other would leave the settings half-stored.
class SetupOkWithAReadOnlyKey : public AdminWindows, public ::testing::WithParamInterface<const char*> {};

// Runs once for each key, with the other one still writable. With "Allow" closed, for example, an
// OK that stored "Default" before noticing would leave "321" as the site, and the comparison with
// the earlier values would fail.
TEST_P(SetupOkWithAReadOnlyKey, SaysSoOnceAndChangesNothing) {
    Start();
    const std::vector<RawValue> before = StoredSettings();
    // Access is withdrawn only after Start and the snapshot, because the start-up has to leave all
    // eight settings stored for the comparison.
    DenyWriteAccess(SettingsKey(GetParam()));
    frmSetup->Show();
    frmSetup->txtSite->SetText("321");
    ClickOption(frmSetup->radGrpCoer, 1);
    Click(frmSetup->chkAlwSite);
    // The script listens from before the click, so a command sent while OK is being handled would
    // break the silence.
    device.Run({D::Silence(300)});
    Click(frmSetup->Button1);
    EXPECT_EQ(device.Finish(), "") << "no coercivity command";
    EXPECT_EQ(boxes.Messages(), (std::vector<ShownMessage>{
                                    {"Registry Error",
                                     "The settings cannot be stored: that needs administrator rights. "
                                     "Start the program with Run as administrator to change them."}}));
    EXPECT_EQ(StoredSettings(), before);
    EXPECT_EQ(frmMain->txtSite->Text(), "000");
    EXPECT_EQ(frmMain->radGrpCoer->ItemIndex(), 0);
    // The site switch was clicked in the dialog, so an enabled box here would mean that the
    // refused edit had reached the main window.
    EXPECT_FALSE(frmMain->txtSite->Enabled());
    EXPECT_TRUE(frmSetup->Visible());
    EXPECT_EQ(frmSetup->txtSite->Text(), "321");
    EXPECT_EQ(frmSetup->radGrpCoer->ItemIndex(), 1);
    EXPECT_EQ(frmSetup->chkAlwSite->State(), cbChecked);
}

INSTANTIATE_TEST_SUITE_P(EitherKey, SetupOkWithAReadOnlyKey, ::testing::Values("Default", "Allow"));

}  // namespace
