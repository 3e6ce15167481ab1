/*
 * Hands messages to the application object and beeps to Windows.
 */
#include "vcl/Dialogs.h"

#include "vcl/Application.h"

void ShowMessage(const AnsiString& text) {
    Application->MessageBox(text.c_str(), Application->Title().c_str(), MB_OK);
}

void Beep() { MessageBeep(MB_OK); }
