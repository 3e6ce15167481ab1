#pragma once
// String helpers with the class library's exact rules. Portable: no Win32.
#include "vcl/System.h"

// Leading blanks, optional sign, decimal or $/x/X/0x hexadecimal digits, then the
// end of the text; decimal must fit 32 bits signed, hex up to 8 digits as the bit
// pattern. Anything else raises EConvertError.
int StrToInt(const AnsiString& text);

// Removes leading and trailing bytes 00-20 hex (spaces and control characters).
AnsiString Trim(const AnsiString& text);

// The file name of path (after its last backslash) without its last extension.
AnsiString FileBaseName(const AnsiString& path);
