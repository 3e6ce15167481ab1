#include "vcl/SysUtils.h"

#include <windows.h>

AnsiString AnsiUpperCase(const AnsiString& text) {
    AnsiString upper = text;
    if (!upper.empty()) CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    return upper;
}
