/*
 * Drives the program's windows inside the test process, with a fresh application object and a
 * clean settings key for each test. SetUp prepares the key, a test may then store numbers of its
 * own, and Start creates the windows while the scripted device answers. TearDown undoes this in
 * reverse.
 */
#include "AdminWindows.h"

#include "admin/Pass.h"
#include "admin/Setup.h"
#include "operator/Main.h"
#include "settings/Settings.h"
#include "support/MainWindowStart.h"
#include "vcl/VclTestSupport.h"

namespace {

using D = ScriptedDevice;

// Tests index into this order: 0 card length, 1 port, 2 site, 3 coercivity, 4 to 7 the switches.
const std::pair<const char*, const char*> EightSettings[] = {
    {"Default", "CardLength"}, {"Default", "ComPort"},    {"Default", "SiteId"}, {"Default", "Coercivity"},
    {"Allow", "Coercivity"},   {"Allow", "ExpiryDate"}, {"Allow", "SiteID"},   {"Allow", "CardLength"}};

}  // namespace

std::string SettingsKey(const std::string& section) {
    const std::string program = "SOFTWARE\\Zelvantrik\\" + GetExeBaseName();
    return section.empty() ? program : program + "\\" + section;
}

AdminWindows::AdminWindows() : previous(Application) {
    app = std::make_unique<TApplication>();
    Application = app.get();
    Application->Initialize();
}

void AdminWindows::SetUp() {
    DeleteKeyTree(SettingsKey());
    // A two-digit port, stored without its colon: "COM11:" would not fit the setting.
    WriteRawValue(SettingsKey("Default"), "ComPort", TextValue("COM11"));
    ASSERT_TRUE(device.IsOpen());
}

void AdminWindows::TearDown() {
    // A test may end before the main window exists, hence the check.
    if (frmMain) {
        frmMain->Close();
        EXPECT_FALSE(frmMain->Cards().Link().IsOpen());
    }
    frmMain = nullptr;
    frmSetup = nullptr;
    frmPass = nullptr;
    // The global must leave the test's application before reset destroys that object.
    Application = previous;
    app.reset();
    DeleteKeyTree(SettingsKey());
}

void AdminWindows::SetNumber(const char* section, const char* name, int value) {
    WriteRawValue(SettingsKey(section), name, NumberValue(static_cast<DWORD>(value)));
}

void AdminWindows::Start(const std::string& coercivityCommand) {
    // The script has to be running before the window is created, because its start-up already
    // talks to the device.
    device.Run(GoodStartup(coercivityCommand));
    ASSERT_TRUE(CreateMainWindow());
    Application->CreateForm(frmSetup);
    Application->CreateForm(frmPass);
    ASSERT_EQ(device.Finish(), "");
}

std::vector<RawValue> AdminWindows::StoredSettings() const {
    std::vector<RawValue> values;
    for (const auto& [section, name] : EightSettings) {
        RawValue v{};
        EXPECT_TRUE(ReadRawValue(SettingsKey(section), name, v)) << section << "\\" << name;
        values.push_back(v);
    }
    return values;
}

bool Activate(const std::function<void()>& bringForward, HWND window) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        bringForward();
        if (PumpUntil([window] { return GetForegroundWindow() == window; }, 1000)) return true;
    }
    return false;
}

void Type(HWND target, const std::string& text) {
    // Without the cast a byte such as B3 hex would arrive as a negative number where char is
    // signed.
    for (char c : text) SendMessageA(target, WM_CHAR, static_cast<unsigned char>(c), 1);
}
