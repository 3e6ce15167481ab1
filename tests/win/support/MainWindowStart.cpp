/*
 * Supplies the device's answers as steps and runs the message loop in which the window's start-up
 * reaches its end.
 */
#include "support/MainWindowStart.h"

#include <windows.h>

#include "operator/Main.h"
#include "vcl/Application.h"

std::vector<ScriptedDevice::Step> GoodStartup(const std::string& coercivityCommand) {
    using D = ScriptedDevice;
    const std::string esc = "\x1b", ok = esc + "0";
    std::vector<D::Step> s{D::Expect(esc + "a"),        D::Expect(esc + "e"), D::Send(esc + "y"),
                           D::Expect(esc + "bK"),       D::Send(ok),          D::Expect(esc + "z=\x16"),
                           D::Send(ok)};
    if (!coercivityCommand.empty()) {
        s.push_back(D::Expect(esc + coercivityCommand));
        s.push_back(D::Send(ok));
    }
    return s;
}

bool CreateMainWindow(unsigned long timeoutMs) {
    Application->CreateForm(frmMain);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        Application->ProcessMessages();
        if (!frmMain->Cards().Starting()) return true;
        // The clock is looked at after the state, so even a timeout of 0 gives one round of
        // messages.
        if (GetTickCount64() >= deadline) return false;
        // Wakes for a message or after 10 ms, so the deadline is kept without spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}
