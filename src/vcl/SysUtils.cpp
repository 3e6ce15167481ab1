/*
 * Both functions have Windows fill or convert a local buffer, and they share no state.
 */
#include "vcl/SysUtils.h"

#include <windows.h>

AnsiString AnsiUpperCase(const AnsiString& text) {
    AnsiString upper = text;
    if (!upper.empty()) CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    return upper;
}

AnsiString SysErrorMessage(unsigned long code) {
    char text[512] = {};
    // No arguments are passed, so inserts such as %1 must stay unexpanded.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
    // n is 0 after a failed lookup or when trimming removed everything.
    return n ? AnsiString(text) : "error " + std::to_string(code);
}
