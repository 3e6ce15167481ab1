// AnsiUpperCase: the system's conversion of 8-bit text over its whole length.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "vcl/SysUtils.h"

namespace {

TEST(AnsiUpperCase, ConvertsTheWholeTextByTheSystemsCodePage) {
    using S = std::string;
    EXPECT_EQ(AnsiUpperCase(""), "");
    EXPECT_EQ(AnsiUpperCase("abcdefg"), "ABCDEFG");
    EXPECT_EQ(AnsiUpperCase(" mixed Case 123 "), " MIXED CASE 123 ");
    EXPECT_EQ(AnsiUpperCase(S("a\0b", 3)), S("A\0B", 3)) << "a zero byte does not end the text";
    ASSERT_EQ(GetACP(), 1252u) << "the letters below are those of Windows-1252";
    EXPECT_EQ(AnsiUpperCase("\xe9\xe0\xfc\xf1"), "\xc9\xc0\xdc\xd1");  // letters beyond A to Z
    EXPECT_EQ(AnsiUpperCase("\xd7\xf7"), "\xd7\xf7");                  // signs stay
}

}  // namespace
