#pragma once
// The program's settings: the section and value name of each, whether it holds
// a text or a number, and what a first start stores for it. Start-up, the Setup
// dialog and the packages' custom action all take them from here. Plain data,
// so the packages' library can link it without the window layer.

enum class SettingType { Text, Number };

// In the order a first start creates them (start-up reads them in this order,
// and the packages write them in it), then the ones that the program only reads.
enum class Setting {
    CardLength,
    ComPort,
    SiteId,
    AllowCoercivity,
    AllowExpiryDate,
    AllowSiteId,
    AllowCardLength,
    Coercivity,
    JournalFolder,
    CardDatabase,  // an ODBC connection string; none: no card database
};
constexpr int SettingCount = static_cast<int>(Setting::CardDatabase) + 1;

struct SettingInfo {
    const char* section;      // under the program's key: "Default" or "Allow"
    const char* name;         // the value's name in that section
    SettingType type;         // Text: REG_SZ; Number: REG_DWORD
    unsigned capacity;        // Text: the bytes it is read into, its NUL included; 0: any length
    const char* defaultText;  // Text: stored where the value is missing; null: none, it is only read
    int defaultNumber;        // Number: stored where the value is missing

    bool HasDefault() const { return type == SettingType::Number || defaultText; }
};

const SettingInfo& SettingOf(Setting setting);
