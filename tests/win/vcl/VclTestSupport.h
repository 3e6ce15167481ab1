#pragma once
// Helpers shared by the window-layer tests.
#include <windows.h>

#include <functional>

#include "vcl/Application.h"

// A fresh application object for one test: its forms, main form and terminate
// flag go with it.
class FreshApplication {
public:
    FreshApplication() : FSaved(Application) { Application = &FApp; }
    ~FreshApplication() { Application = FSaved; }
    TApplication* operator->() { return &FApp; }

private:
    TApplication FApp;
    TApplication* FSaved;
};

// Handles messages until condition holds or timeoutMs has passed; returns the condition.
inline bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs = 5000) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        Application->ProcessMessages();
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Handles messages for about ms milliseconds (to show that nothing happens).
inline void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}
