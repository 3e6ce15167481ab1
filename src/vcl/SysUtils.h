#pragma once
// String helpers that need the system's tables (Windows only).
#include "vcl/System.h"

// Upper case by the system's conversion of 8-bit text (CharUpperBuffA over the
// whole length), so letters of the code page beyond A to Z are converted too.
AnsiString AnsiUpperCase(const AnsiString& text);

// The system's text for an error code (GetLastError, a registry result), without
// its line end; "error N" when the system has none.
AnsiString SysErrorMessage(unsigned long code);
