/*
 * Converts between wide strings and the ANSI code page or UTF-8, each public function choosing the
 * code page for one of two shared helpers.
 */
#include "journal/JournalText.h"

namespace {

std::wstring ToWide(UINT codePage, const AnsiString& text) {
    // The API rejects a length of 0, so empty text returns early.
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // Called without a buffer, it returns the size needed; the explicit length keeps a terminating
    // null out of the count.
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0)), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, &wide[0], static_cast<int>(wide.size()));
    return wide;
}

AnsiString FromWide(UINT codePage, const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    AnsiString narrow(
        static_cast<size_t>(WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
        '\0');
    // CP_UTF8 requires the last two arguments to be null.
    WideCharToMultiByte(codePage, 0, text.data(), size, &narrow[0], static_cast<int>(narrow.size()), nullptr,
                        nullptr);
    return narrow;
}

}  // namespace

std::wstring WideFromAnsi(const AnsiString& text) { return ToWide(CP_ACP, text); }

AnsiString AnsiFromWide(const std::wstring& text) { return FromWide(CP_ACP, text); }

AnsiString Utf8FromWide(const std::wstring& text) { return FromWide(CP_UTF8, text); }

std::wstring WideFromUtf8(const AnsiString& text) { return ToWide(CP_UTF8, text); }
