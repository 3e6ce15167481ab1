// The settings' table as the program and the packages share it: what a first
// start or an install stores must be what the program reads back whole and what
// the packages would take if given, and the packages write every setting in the
// program's own order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FleetProperties.h"
#include "settings/SettingsTable.h"

namespace {

// A text longer than its capacity reads as missing: the program would store its
// default again at every start.
TEST(SettingsTable, TextDefaultsFitWhereTheProgramReadsThem) {
    for (int i = 0; i < SettingCount; ++i) {
        const SettingInfo& s = SettingOf(static_cast<Setting>(i));
        if (s.type != SettingType::Text || !s.defaultText || s.capacity == 0) continue;
        EXPECT_LT(std::strlen(s.defaultText), s.capacity) << s.name;
    }
}

TEST(FleetProperties, OnePerSettingInTheSettingsOrder) {
    ASSERT_EQ(FleetPropertyCount, SettingCount);
    for (int i = 0; i < FleetPropertyCount; ++i) {
        EXPECT_EQ(FleetProperties[i].setting, static_cast<Setting>(i)) << FleetProperties[i].property;
    }
}

// An install stores the default where nothing is given; given, it must pass the same checks.
TEST(FleetProperties, DefaultsPassTheirOwnChecks) {
    for (int i = 0; i < FleetPropertyCount; ++i) {
        const FleetProperty& p = FleetProperties[i];
        const SettingInfo& s = p.Stored();
        if (!s.HasDefault()) continue;
        const std::string value = s.type == SettingType::Text ? s.defaultText : std::to_string(s.defaultNumber);
        EXPECT_EQ(CheckFleetProperty(p, value), "") << p.property;
    }
}

}  // namespace
