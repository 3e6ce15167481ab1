#pragma once
// The three windows created as the program entry creates them, in-process: the
// main window's start-up runs against a scripted device on COM11 (its far end
// is COM12), then the Setup dialog and the password gate are created. Settings
// live under this test program's own key; every message box is recorded.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/RawRegistry.h"
#include "support/MessageBoxWatcher.h"
#include "support/ScriptedDevice.h"
#include "vcl/Application.h"

const std::string Esc = "\x1b";
const std::string DeviceOk = Esc + "0";

// HKLM subkey of a section of this program's settings ("" = the program's key).
std::string SettingsKey(const std::string& section = "");

class AdminWindows : public ::testing::Test {
protected:
    AdminWindows();
    void SetUp() override;
    void TearDown() override;

    // Stores a number behind the store's back (before Start).
    void SetNumber(const char* section, const char* name, int value);
    // Creates the three windows; the device answers the handshake, then the
    // coercivity command given (none when empty).
    void Start(const std::string& coercivityCommand = "y");
    // The eight settings as stored now, in a fixed order.
    std::vector<RawValue> StoredSettings() const;

    std::unique_ptr<TApplication> app;
    TApplication* previous;
    ScriptedDevice device{"COM12"};
    MessageBoxWatcher boxes;
};

// Calls bringForward until window is the foreground window (a few tries, up to
// a second each); false when it never is. Without a window manager, the X
// server may move the focus away from a window that was just hidden after
// Wine has activated the next one; an operator clicks again, and so does this.
bool Activate(const std::function<void()>& bringForward, HWND window);

// Types text into a window character by character, as the keyboard would.
void Type(HWND target, const std::string& text);
