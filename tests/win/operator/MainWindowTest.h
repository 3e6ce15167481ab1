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
#include "support/MainWindowStart.h"
#include "support/ScriptedDevice.h"
#include "vcl/Application.h"

namespace operatortest {

using Script = std::vector<ScriptedDevice::Step>;
using D = ScriptedDevice;

const std::string Esc = "\x1b";
const std::string Ok = Esc + "0";

// The card-length choices, short for the tables of cases.
const int L4 = CardLength4Digit, L6 = CardLength6Digit, LV = CardLengthVariable;

// The program's key, and its settings key of one section.
std::string ProgramKey();
std::string Key(const char* section);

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
// The write command on the line for the card data.
std::string WriteFrame(const std::string& cardData);
// A read reply as the device sends it: card data on track 2, then the status.
std::string ReadReply(const std::string& cardData, char status = '0');
// Sets a window's text through its window procedure; from another thread the
// GUI thread does it the next time it handles messages, and this call waits.
void SendText(HWND window, const char* text);
// What the device hears when the operator cancels a card it waits for: the
// abandon, and the communications check that settles whether an answer crossed it.
Script CancelSettled(Script crossing = {});
// A card command was sent and its completion has not run.
bool CardAwaited();
// A run of cards pauses between two cards.
bool InThePauseOfARun();

}  // namespace operatortest
