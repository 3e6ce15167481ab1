#pragma once
// The main window in-process, created as the program entry creates it, against a
// scripted device on COM11 (its far end is COM12), or on the line that hangs up,
// with the settings key emptied before and after each test.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/CardData.h"
#include "support/CardLine.h"
#include "support/MainWindowStart.h"
#include "support/ScriptedDevice.h"
#include "vcl/Application.h"

namespace operatortest {

using namespace cardline;

// The device answering every start-up command as a good one does, then the
// coercivity command given (none when empty).
inline Script GoodHandshake(const std::string& coercivityCommand) { return GoodStartup(coercivityCommand); }

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() = default;
    // On the line that hangs up instead of the null-modem pair.
    explicit MainWindowTest(ScriptedDevice::HangUpLine line) : programPort(ScriptedDevice::HangUpPort), device(line) {}
    void SetUp() override;
    void TearDown() override;

    // Creates the main window as the program entry does and waits for its
    // start-up exchanges while the device plays script.
    void Start(Script script);
    void SetNumber(const char* section, const char* name, int value);

    TApplication* previous = Application;
    std::unique_ptr<TApplication> app;
    const char* programPort = "COM11";
    ScriptedDevice device{"COM12"};
};

// The window started on a good device, idle, with the fields given.
class OperatorTest : public MainWindowTest {
protected:
    using MainWindowTest::MainWindowTest;
    void SetUp() override;
    // Runs after the settings key has been emptied, before the window starts.
    virtual void BeforeStart() {}
    void SetFields(const std::string& site, int cardLength, const std::string& cardNo,
                   const std::string& expiry);
    // Presses Cancel while a command waits for its card: the device hears ESC a
    // and the check that settles the cancel, which it answers; the window is
    // then idle.
    void CancelPending();
};

// Presses a button (or option) as a click does; returns when its handler has.
void Click(HWND button);
// "idle", "busy", or "mixed" for any other combination of the four buttons.
std::string ButtonState();
// Sets a window's text through its window procedure; from another thread the
// GUI thread does it the next time it handles messages, and this call waits.
void SendText(HWND window, const char* text);
// A card command was sent and its completion has not run.
bool CardAwaited();

}  // namespace operatortest
