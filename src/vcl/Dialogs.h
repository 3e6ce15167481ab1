#pragma once
#include "vcl/System.h"

// A modal message box with an OK button, captioned with the application's title.
void ShowMessage(const AnsiString& text);

// The system's default sound.
void Beep();
