/*
 * Turns the WM_TIMER messages of a message-only window into OnTimer calls. The constructor and
 * both setters end in Restart, which kills the running timer and, when enabled with a nonzero
 * interval, starts another under a new id. WndProc drops ticks whose id is not the current one.
 */
#include "vcl/ExtCtrls.h"

#include "vcl/Application.h"

namespace {

const char* TimerClassName() {
    // The static runs the registration once, at the first timer; later timers reuse the class.
    static const char* name = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;  // each window is given TTimer::WndProc once made
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "VeskTimer";
        RegisterClassA(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

}  // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    // A message-only window: its ticks reach every message loop of this thread.
    FWindow = CreateWindowExA(0, TimerClassName(), "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (!FWindow) throw Exception("Cannot create the timer's window");
    SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(FWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TTimer::WndProc));
    Restart();
}

TTimer::~TTimer() { DestroyWindow(FWindow); }

void TTimer::SetEnabled(bool value) {
    FEnabled = value;
    Restart();
}

void TTimer::SetInterval(unsigned milliseconds) {
    FInterval = milliseconds;
    Restart();
}

void TTimer::Restart() {
    KillTimer(FWindow, FTimerId);
    // KillTimer leaves ticks that are already queued. When id 1 gives way to id 2, such a tick
    // still carries 1 and fails WndProc's comparison.
    ++FTimerId;
    if (!FEnabled || FInterval == 0) return;
    // A timer that silently never ticks would leave a wait on it waiting for good.
    if (!SetTimer(FWindow, FTimerId, FInterval, nullptr)) {
        // Enabled() must not report a timer that failed to start.
        FEnabled = false;
        throw Exception("Cannot start a timer: error " + std::to_string(GetLastError()));
    }
}

LRESULT CALLBACK TTimer::WndProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TTimer*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
    if (msg == WM_TIMER && self) {
        if (wParam == self->FTimerId && self->FEnabled && self->OnTimer) {
            Application->CallGuarded([self] { self->OnTimer(self); });
        }
        return 0;
    }
    return DefWindowProcA(handle, msg, wParam, lParam);
}
