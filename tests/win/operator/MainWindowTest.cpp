/*
 * Sets up and tears down the main window around each test, and drives it by messages to its
 * controls. Each exchange follows one order: the device gets its script first, the window then
 * acts, and Finish returns an empty string when all went as scripted. SetUp only prepares the
 * application object and the settings, so a test can still change settings before Start creates
 * the window.
 */
#include "MainWindowTest.h"

#include "device/Comm.h"
#include "operator/Main.h"
#include "settings/RawRegistry.h"
#include "settings/Settings.h"
#include "vcl/VclTestSupport.h"

namespace operatortest {

void MainWindowTest::SetUp() {
    app = std::make_unique<TApplication>();
    Application = app.get();
    Application->Initialize();
    DeleteKeyTree(ProgramKey());
    // A two-digit port, stored without its colon: "COM11:" would not fit the setting.
    WriteRawValue(Key("Default"), "ComPort", TextValue(programPort));
    ASSERT_TRUE(device.IsOpen());
}

void MainWindowTest::TearDown() {
    // Null when the test created no window.
    if (frmMain) {
        frmMain->Close();
        EXPECT_FALSE(frmMain->Cards().Link().IsOpen());
    }
    frmMain = nullptr;
    // Restored before app is destroyed, so the global never points to a dead object.
    Application = previous;
    app.reset();
    DeleteKeyTree(ProgramKey());
}

void MainWindowTest::Start(Script script) {
    device.Run(std::move(script));
    EXPECT_TRUE(CreateMainWindow());
    EXPECT_EQ(device.Finish(), "");
}

void MainWindowTest::SetNumber(const char* section, const char* name, int value) {
    // A negative value wraps: -1 is stored as 0xFFFFFFFF.
    WriteRawValue(Key(section), name, NumberValue(static_cast<DWORD>(value)));
}

void OperatorTest::SetUp() {
    MainWindowTest::SetUp();
    // Switches under "Allow" that BeforeStart stores are overwritten by the loop below.
    BeforeStart();
    // The operator may change every field, as the Setup dialog allows.
    for (const char* name : {"Coercivity", "ExpiryDate", "SiteID", "CardLength"}) SetNumber("Allow", name, 1);
    Start(GoodHandshake("y"));
}

void OperatorTest::SetFields(const std::string& site, int cardLength, const std::string& cardNo,
                             const std::string& expiry) {
    frmMain->txtSite->SetText(site);
    frmMain->radGrpCardLen->SetItemIndex(cardLength);
    frmMain->txtCardNo->SetText(cardNo);
    frmMain->txtDate->SetText(expiry);
}

void OperatorTest::CancelPending() {
    device.Run(CancelSettled());
    Click(frmMain->cmdCancel->Handle());
    EXPECT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
}

bool CardAwaited() { return frmMain->Cards().CardAwaited(); }

void Click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

std::string ButtonState() {
    const bool writeEnabled = frmMain->cmdWrite->Enabled();
    const bool cancelEnabled = frmMain->cmdCancel->Enabled();
    // The other three buttons must agree and Cancel must be their opposite: all four enabled, or
    // all four disabled, is "mixed".
    if (frmMain->cmdRead->Enabled() != writeEnabled || frmMain->cmdWriteSeq->Enabled() != writeEnabled ||
        cancelEnabled == writeEnabled) {
        return "mixed";
    }
    return writeEnabled ? "idle" : "busy";
}

void SendText(HWND window, const char* text) {
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

}  // namespace operatortest
