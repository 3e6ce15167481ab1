/*
 * Checks the text helpers against tables of inputs and expected results: turning a whole text into
 * a 32-bit integer, trimming both ends, and taking the base name from a path. The tests share no
 * state, so they run in any order, and a new case is one more row in its table. Failures of number
 * and path cases print the input.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vcl/StrUtils.h"

namespace {

struct IntCase {
    const char* text;
    int value;
};

TEST(StrToInt, AcceptsTheIntegerForms) {
    // The smallest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int,
    // so the literal would have a wider type before the minus applies.
    const IntCase cases[] = {
        {"0", 0},
        {"42", 42},
        {"007", 7},
        {"   12", 12},              // leading blanks
        {"+5", 5},
        {"-5", -5},
        {"  -0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"0000000000002147483647", 2147483647},
        {"$1F", 31},
        {"x1f", 31},
        {"X1F", 31},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", -2147483647 - 1},
        {"$FFFFFFFF", -1},          // the 32-bit pattern
        {"-$FFFFFFFF", 1},
        {"$000000001", 1},          // leading zeros do not count towards 8 digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrToInt(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(StrToInt, RejectsEverythingElse) {
    // Position matters as much as the characters: a blank may lead but not trail, and a sign goes
    // before the hex prefix, so "-$10" converts above while "$-1" is refused here.
    const char* cases[] = {
        "",            "   ",        "-",          "+",        "12 ",      // trailing blank
        "1 2",         "12a",        "a12",        "\t12",     "- 5",
        "+-5",         "2147483648", "-2147483649", "99999999999",
        "$",           "0x",         "x",          "$1G",      "$100000000",  // 9 digits
        "1.5",         "1e3",        "0x-1",       "$-1",
    };
    for (const char* text : cases) {
        EXPECT_THROW(StrToInt(text), EConvertError) << "'" << text << "'";
    }
}

TEST(StrToInt, ErrorNamesTheText) {
    try {
        StrToInt("12a");
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
    }
}

TEST(Trim, RemovesControlBytesAndSpacesAtBothEnds) {
    using S = std::string;
    // The row with zero bytes gives its length, 6, because a string built from a bare pointer
    // would end at the first zero and test nothing.
    const std::pair<S, S> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  abc  ", "abc"},
        {"\t\r\nabc\x1f", "abc"},
        {S("\0 abc\0", 6), "abc"},
        {"a b", "a b"},                     // inside stays
        {" \x01 ", ""},
        {"\x21x\x21", "\x21x\x21"},         // 21 hex is not blank
        {"\xa0x\xff", "\xa0x\xff"},         // high bytes are not blank
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Trim(c.first), c.second);
    }
}

TEST(FileBaseName, IsTheFileNameWithoutItsLastExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Apps\\Vesk.exe", "Vesk"},
        {"C:\\My.Apps\\Vesk.test.exe", "Vesk.test"},
        {"C:\\Apps\\Vesk", "Vesk"},
        {"C:\\My.Apps\\Vesk", "Vesk"},  // a full stop in a folder does not count
        {"Vesk.exe", "Vesk"},           // no backslash: the whole path is the name
        {"Vesk", "Vesk"},
        {"C:\\Apps\\.exe", ""},
        {"C:\\Apps\\", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileBaseName(c.first), c.second) << c.first;
    }
}

}  // namespace
