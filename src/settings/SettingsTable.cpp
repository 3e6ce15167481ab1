/*
 * Holds the fixed table of settings and looks a row up by using the enum value as its index.
 */
#include "settings/SettingsTable.h"

namespace {

// Indexed by Setting.
const SettingInfo Settings[] = {
    {"Default", "CardLength", SettingType::Number, 0, nullptr, 0},
    {"Default", "ComPort", SettingType::Text, 6, "COM1:", 0},
    {"Default", "SiteId", SettingType::Text, 4, "000", 0},
    {"Allow", "Coercivity", SettingType::Number, 0, nullptr, 0},
    {"Allow", "ExpiryDate", SettingType::Number, 0, nullptr, 0},
    {"Allow", "SiteID", SettingType::Number, 0, nullptr, 0},
    {"Allow", "CardLength", SettingType::Number, 0, nullptr, 0},
    {"Default", "Coercivity", SettingType::Number, 0, nullptr, 0},
    {"Default", "JournalFolder", SettingType::Text, 0, nullptr, 0},
    {"Default", "CardDatabase", SettingType::Text, 0, nullptr, 0},
};
// The array takes its size from its rows, so a missing or extra row stops the build; swapped rows
// still compile, so keep them in enum order.
static_assert(sizeof Settings / sizeof Settings[0] == SettingCount, "one row per setting");

}  // namespace

const SettingInfo& SettingOf(Setting setting) { return Settings[static_cast<int>(setting)]; }
