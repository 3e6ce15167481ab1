#pragma once
// Text conversions at the journal's edges: paths are wide (a user's folder may
// hold any character), the journal is UTF-8, the program's own texts are ANSI.
#include <windows.h>

#include <string>

#include "vcl/System.h"

std::wstring WideFromAnsi(const AnsiString& text);
AnsiString AnsiFromWide(const std::wstring& text);
AnsiString Utf8FromWide(const std::wstring& text);
std::wstring WideFromUtf8(const AnsiString& text);
