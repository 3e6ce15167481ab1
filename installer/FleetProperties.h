#pragma once
// The public properties with which an administrator sets a site's defaults when
// installing the packages (msiexec /i Vesk-<version>-<arch>.msi SITEID=123 ...),
// and the rule each given value must meet before anything is written.
#include <string>

struct FleetProperty {
    enum class Rule { SiteId, PortName, Choice };
    const char* property;  // the installer's property name
    const char* section;   // where the program keeps the setting (Default or Allow)
    const char* name;      // the setting's value name
    Rule rule;
    const char* choices;   // Choice: the digits allowed
    const char* meaning;   // Choice: what they mean, for the message
};

// Every property, in the order the packages check them.
extern const FleetProperty FleetProperties[];
extern const int FleetPropertyCount;

// The message for a value that breaks the property's rule, or "" for a good one.
std::string CheckFleetProperty(const FleetProperty& property, const std::string& value);
