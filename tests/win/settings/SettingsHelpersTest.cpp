// The pure rule of the settings module: the digit test.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "session/CardRules.h"

namespace {

TEST(IsAllDigits, AcceptsOnlyTheTenDigits) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"007", true},
        {"0123456789", true},
        {"12a", false},
        {" 12", false},
        {"12 ", false},
        {"-12", false},
        {"+12", false},
        {"1.5", false},
        {"/", false},  // the bytes either side of the digits
        {":", false},
        {"12\x80", false},
        {"\xB2", false},  // superscript two in Latin-1
        {std::string("1\0" "2", 3), false},
        {"1\t", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAllDigits(c.first), c.second) << '"' << c.first << '"';
    }
}

}  // namespace
