#pragma once
// The application object: message loop, message boxes, exception display.
#include <windows.h>
// The method below carries the class library's name; Win32 makes it a macro.
#undef MessageBox

#include <exception>

#include "vcl/System.h"

class TApplication {
public:
    void Initialize();
    // Handles every waiting message, then returns; never waits for new ones.
    void ProcessMessages();
    // A modal message box owned by the active window; returns the button pressed.
    int MessageBox(const char* text, const char* caption, UINT flags);
    void ShowException(const std::exception& e);
    // Full path of the running executable.
    AnsiString ExeName() const;
    // The caption of ShowMessage boxes: the executable's base name.
    AnsiString Title() const;
};

extern TApplication* Application;
