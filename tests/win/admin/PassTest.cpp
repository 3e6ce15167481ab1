// The password gate: the Setup menu command shows it, Enter compares the entry
// with the stored setup password, and only a match shows the Setup dialog.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "AdminWindows.h"
#include "admin/Pass.h"
#include "admin/Setup.h"
#include "operator/Main.h"
#include "settings/Settings.h"
#include "settings/SetupPassword.h"
#include "vcl/VclTestSupport.h"

namespace {

class PasswordGate : public AdminWindows {
protected:
    void SetUp() override {
        AdminWindows::SetUp();
        ASSERT_EQ(StoreSetupPassword(GetExeBaseName(), "SPARROW"), ERROR_SUCCESS);
    }

    // The foreground window as the gate left it (the X server may move the
    // focus later; see Activate).
    static HWND foregroundAfterEnter;

    // The three windows, the main one shown as the message loop shows it.
    void Run() {
        Start();
        ShowMain();
    }

    // The operator goes back to the main window.
    static void ShowMain() { ASSERT_TRUE(Activate([] { frmMain->Show(); }, frmMain->Handle())); }

    // The main window's "&Setup" command, as the menu sends it; it brings the gate to the front.
    static void ChooseSetup() {
        ASSERT_TRUE(Activate([] { SendMessageA(frmMain->Handle(), WM_COMMAND, frmMain->Setup1->Command(), 0); },
                             frmPass->Handle()));
    }

    // Opens the gate, types entry and Enter; whether the Setup dialog came up.
    static bool Enter(const std::string& entry) {
        ChooseSetup();
        EXPECT_EQ(frmPass->txtPass->Text(), "") << "the gate opens empty";
        Type(frmPass->txtPass->Handle(), entry);
        EXPECT_TRUE(frmPass->Visible()) << "nothing is compared before Enter";
        EXPECT_EQ(frmPass->txtPass->Text(), entry);
        Type(frmPass->txtPass->Handle(), "\r");
        foregroundAfterEnter = GetForegroundWindow();
        EXPECT_FALSE(frmPass->Visible()) << "Enter always closes the gate";
        return frmSetup->Visible();
    }
};

HWND PasswordGate::foregroundAfterEnter = nullptr;

TEST_F(PasswordGate, IsAFixedSmallWindowWithOneMaskedEdit) {
    Start();
    EXPECT_EQ(frmPass->Caption(), "Password Entry");
    EXPECT_FALSE(frmPass->Visible());
    RECT client;
    GetClientRect(frmPass->Handle(), &client);
    EXPECT_EQ(client.right, 262);
    EXPECT_EQ(client.bottom, 68);
    const LONG_PTR style = GetWindowLongPtrA(frmPass->Handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    ASSERT_EQ(frmPass->Controls().size(), 1u);
    EXPECT_EQ(frmPass->txtPass->Left(), 40);
    EXPECT_EQ(frmPass->txtPass->Top(), 16);
    EXPECT_EQ(frmPass->txtPass->Width(), 185);
    EXPECT_EQ(frmPass->txtPass->Height(), 21);
    EXPECT_EQ(SendMessageA(frmPass->txtPass->Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
    const std::string longEntry(300, 'a');
    Type(frmPass->txtPass->Handle(), longEntry);
    EXPECT_EQ(frmPass->txtPass->Text(), longEntry) << "no length limit";
}

TEST_F(PasswordGate, OpensSetupOnlyForThePasswordInAnyCaseWithBlanksAround) {
    Run();
    struct Case {
        std::string entry;
        bool opens;
    };
    const Case cases[] = {
        {"sparrow", true},   {"  SpArRoW  ", true}, {"SPARROW", true},  {"SPARROX", false},
        {"", false},         {"SPAR ROW", false},    {"SPARROWS", false}, {"   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("entry '" + c.entry + "'");
        EXPECT_EQ(Enter(c.entry), c.opens);
        frmSetup->Hide();
        ShowMain();
    }
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{}) << "a wrong entry gets no message";
    EXPECT_TRUE(IsWindowEnabled(frmMain->Handle())) << "modeless";
}

TEST_F(PasswordGate, WithoutAStoredPasswordNothingOpensSetup) {
    DeleteKeyTree(SettingsKey("Password"));
    Run();
    for (const char* entry : {"SPARROW", "", "AAAAAAA"}) EXPECT_FALSE(Enter(entry)) << entry;
    EXPECT_EQ(boxes.Messages(), std::vector<ShownMessage>{});
}

// An operator whose account may not read the record (only administrators may):
// each attempt says why, once, and Setup stays shut whatever was typed.
TEST_F(PasswordGate, ARecordThatCannotBeReadSaysSetupNeedsAnAdministrator) {
    DenyReadAccess(SettingsKey("Password"));
    Run();
    for (const char* entry : {"sparrow", "WRONGER"}) EXPECT_FALSE(Enter(entry)) << entry;
    const std::string text = "Setup needs administrator rights. Start the program with Run as administrator to open it.";
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{text, text}));
}

TEST_F(PasswordGate, SwitchingAwayAndBackEmptiesTheEntry) {
    Run();
    ChooseSetup();
    Type(frmPass->txtPass->Handle(), "spar");
    ShowMain();
    EXPECT_TRUE(frmPass->Visible());
    ChooseSetup();  // the gate already shown comes to the front
    EXPECT_EQ(frmPass->txtPass->Text(), "");
    Type(frmPass->txtPass->Handle(), "row\r");
    EXPECT_FALSE(frmSetup->Visible()) << "the half typed before the switch is gone";
}

TEST_F(PasswordGate, ASetupAlreadyShownComesToTheFrontWithoutReloading) {
    Run();
    ASSERT_TRUE(Enter("sparrow"));
    EXPECT_EQ(foregroundAfterEnter, frmSetup->Handle());
    frmSetup->txtSite->SetText("999");
    WriteRawValue(SettingsKey("Default"), "SiteId", TextValue("555"));
    ShowMain();

    EXPECT_TRUE(Enter("sparrow"));
    EXPECT_EQ(foregroundAfterEnter, frmSetup->Handle());
    EXPECT_EQ(frmSetup->txtSite->Text(), "999");
}

}  // namespace
