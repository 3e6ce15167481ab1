#pragma once
// The public properties with which an administrator sets a site's defaults when
// installing the packages (msiexec /i Vesk-<version>-<arch>.msi SITEID=123 ...),
// the setting each one sets, and the rule each given value must meet before
// anything is written. Where the setting is kept, its type and its default (which
// an install stores for a setting that does not exist yet) are the program's own.
#include <string>

#include "settings/SettingsTable.h"

struct FleetProperty {
    enum class Rule { SiteId, PortName, Choice, Folder, ConnectionString };
    const char* property;  // the installer's property name
    Setting setting;
    Rule rule;
    const char* choices;  // Choice: the digits allowed
    const char* meaning;  // Choice: what they mean, for the message

    const SettingInfo& Stored() const { return SettingOf(setting); }
};

// Every property, in the order the packages check and write them: the settings'
// own order (the program's first start, then the one that it only reads).
extern const FleetProperty FleetProperties[];
extern const int FleetPropertyCount;

// The program's key under HKEY_LOCAL_MACHINE (the installed Vesk.exe's).
extern const char* const FleetProgramKey;

// The message for a value that breaks the property's rule, or "" for a good one.
std::string CheckFleetProperty(const FleetProperty& property, const std::string& value);
