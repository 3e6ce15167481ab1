#pragma once
// What the packages write into the program's settings: every given fleet
// property's value, and the default of each setting that does not exist yet.
// Nothing else is touched, so a repair, a reinstall or an upgrade keeps what
// the site stored, and an operator's first start finds every setting.
#include <map>
#include <string>

// The given properties' values by property name, as the deferred action gets
// them: "NAME=value" lines. Values never hold a line end (the checks refuse it).
using GivenProperties = std::map<std::string, std::string>;
std::string EncodeGivenProperties(const GivenProperties& given);
GivenProperties DecodeGivenProperties(const std::string& data);

// Writes the settings under HKEY_LOCAL_MACHINE\FleetProgramKey. Returns "" or
// what failed, with the system's error text.
std::string WriteFleetSettings(const GivenProperties& given);
