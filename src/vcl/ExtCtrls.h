#pragma once
// The timer component, on a Win32 timer of a hidden window of its own.
#include <windows.h>

#include "vcl/Classes.h"

// Raises OnTimer each time Interval milliseconds have passed while Enabled.
// Like the class library's, a new timer is enabled with an interval of 1000 ms.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    // false stops the timer; true starts the interval afresh, even when running.
    void SetEnabled(bool value);
    unsigned Interval() const { return FInterval; }
    // Starts the new interval afresh when the timer runs.
    void SetInterval(unsigned milliseconds);

    TNotifyEvent OnTimer;

private:
    static LRESULT CALLBACK WndProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam);
    void Restart();
    HWND FWindow;
    bool FEnabled = true;
    unsigned FInterval = 1000;
    UINT_PTR FTimerId = 0;  // changes at each start, so a tick of an older run is ignored
};
