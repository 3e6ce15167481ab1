#pragma once
// The public properties with which an administrator sets a site's defaults when
// installing the packages (msiexec /i Vesk-<version>-<arch>.msi SITEID=123 ...),
// the rule each given value must meet before anything is written, and the
// default that an install stores for a setting that does not exist yet.
#include <string>

struct FleetProperty {
    enum class Rule { SiteId, PortName, Choice, Folder };
    const char* property;      // the installer's property name
    const char* section;       // where the program keeps the setting (Default or Allow)
    const char* name;          // the setting's value name
    Rule rule;
    const char* choices;       // Choice: the digits allowed
    const char* meaning;       // Choice: what they mean, for the message
    const char* defaultValue;  // as the program stores it on its first start; null: written only when given

    // Texts are stored as REG_SZ, choices as REG_DWORD.
    bool IsText() const { return rule != Rule::Choice; }
};

// Every property, in the order the packages check and write them: the order in
// which the program itself creates the settings on a first start, then the one
// that the program only reads.
extern const FleetProperty FleetProperties[];
extern const int FleetPropertyCount;

// The program's key under HKEY_LOCAL_MACHINE (the installed Vesk.exe's).
extern const char* const FleetProgramKey;

// The message for a value that breaks the property's rule, or "" for a good one.
std::string CheckFleetProperty(const FleetProperty& property, const std::string& value);
