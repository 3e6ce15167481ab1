#include "carddb/ShownText.h"

namespace {

// Characters that would break the line, or turn what follows around on screen.
bool Unshowable(wchar_t c) {
    const unsigned long u = static_cast<unsigned long>(c);
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

bool HighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

}  // namespace

std::wstring ShownDatabaseText(const std::wstring& text, std::size_t maxChars) {
    std::wstring shown;
    for (wchar_t c : text) shown += Unshowable(c) ? L' ' : c;
    if (shown.size() <= maxChars) return shown;
    std::size_t cut = maxChars;
    if (cut > 0 && HighSurrogate(shown[cut - 1])) --cut;
    return shown.substr(0, cut) + L"...";
}
