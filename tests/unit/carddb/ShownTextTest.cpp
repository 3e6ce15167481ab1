#include <gtest/gtest.h>

#include <string>

#include "carddb/ShownText.h"

namespace {

struct ShownCase {
    const char* why;
    std::wstring stored;
    std::size_t max;
    std::wstring shown;
};

// What a login could have stored, or a driver said, and what the window gets.
TEST(ShownDatabaseText, IsOneLineOfPlainTextAndCut) {
    const ShownCase cases[] = {
        {"plain text stays", L"ACME\\bob", 64, L"ACME\\bob"},
        {"accents stay", L"Zo\u00eb \u00a7", 64, L"Zo\u00eb \u00a7"},
        {"a line break would make a line of its own in the message", L"bob.\nIt is written again\r\n", 64,
         L"bob. It is written again  "},
        {"tab, NUL, BEL, ESC and DEL", std::wstring(L"a\tb") + L'\0' + L"c\a\x1B\x7F", 64, L"a b c   "},
        {"C1 controls (NEL among them)", L"a\x85z\x9B", 64, L"a z "},
        {"separators and direction overrides", L"a\u2028b\u2029c\u202Ed\u2066e\u200F", 64, L"a b c d e "},
        {"exactly the limit", std::wstring(64, L'x'), 64, std::wstring(64, L'x')},
        {"one past the limit", std::wstring(65, L'x'), 64, std::wstring(64, L'x') + L"..."},
        {"a pair is never cut in two", L"abc\xD83D\xDE00", 4, L"abc..."},
        {"empty", L"", 64, L""},
    };
    for (const ShownCase& c : cases) EXPECT_EQ(ShownDatabaseText(c.stored, c.max), c.shown) << c.why;
}

}  // namespace
