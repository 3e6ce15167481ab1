#pragma once
// The card session as a console host runs it: no window, a recording view, the
// real link against a scripted device on COM11 (its far end is COM12) or on the
// line that hangs up, the real journal and settings. The program's settings key
// is emptied before and after each test. The test's thread is the GUI thread:
// it handles messages while it waits for a condition (PumpUntil).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "RecordingView.h"
#include "session/CardSession.h"
#include "support/CardLine.h"
#include "support/ScriptedDevice.h"
#include "vcl/Application.h"

namespace sessiontest {

using namespace cardline;

class SessionTest : public ::testing::Test {
protected:
    SessionTest() = default;
    // On the line that hangs up instead of the null-modem pair.
    explicit SessionTest(ScriptedDevice::HangUpLine line) : port(ScriptedDevice::HangUpPort), device(line) {}
    // Starts the session on a good device and waits until it is idle.
    void SetUp() override;
    void TearDown() override;
    // Runs after the settings key has been emptied, before the session starts.
    virtual void BeforeStart() {}

    void SetFields(const std::string& site, int cardLength, const std::string& cardNo, const std::string& expiry);
    void SetNumber(const char* section, const char* name, int value);
    // Cancels the card awaited: the device hears ESC a and the check that
    // settles the cancel, which it answers; the session is then idle.
    void CancelPending();
    // The operator's Cancel, offered only while the buttons show it.
    void PressCancel();

    TApplication* previous = Application;
    std::unique_ptr<TApplication> app;
    const char* port = "COM11";
    ScriptedDevice device{"COM12"};
    RecordingView view;
    std::unique_ptr<TCardSession> session;
};

// Runs routine on the GUI thread, from another thread (the device's), and
// returns once it has run: the GUI thread runs it the next time it handles
// messages. False when that did not come within timeoutMs.
bool OnGuiThread(std::function<void()> routine, unsigned long timeoutMs = 10000);
// Hands routine to the GUI thread and returns at once, as a posted click does.
void Post(std::function<void()> routine);

}  // namespace sessiontest
