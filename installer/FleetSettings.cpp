#include "FleetSettings.h"

#include <windows.h>

#include <cstdlib>

#include "FleetProperties.h"
#include "vcl/SysUtils.h"

namespace {

LONG SetSetting(HKEY key, const FleetProperty& p, const std::string& value) {
    if (p.IsText()) {
        return RegSetValueExA(key, p.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1));
    }
    const DWORD number = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    return RegSetValueExA(key, p.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

// A value that exists, whatever it holds, is the site's: the program judges it.
bool Exists(HKEY key, const char* name) {
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG WriteSetting(const FleetProperty& p, const GivenProperties& given) {
    const std::string path = std::string(FleetProgramKey) + "\\" + p.section;
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    const auto value = given.find(p.property);
    if (value != given.end()) {
        result = SetSetting(key, p, value->second);
    } else if (p.defaultValue && !Exists(key, p.name)) {
        result = SetSetting(key, p, p.defaultValue);
    }
    RegCloseKey(key);
    return result;
}

}  // namespace

std::string EncodeGivenProperties(const GivenProperties& given) {
    std::string data;
    for (const auto& [name, value] : given) data += name + "=" + value + "\n";
    return data;
}

GivenProperties DecodeGivenProperties(const std::string& data) {
    GivenProperties given;
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        if (end == std::string::npos) end = data.size();
        const std::string line = data.substr(start, end - start);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) given[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return given;
}

std::string WriteFleetSettings(const GivenProperties& given) {
    for (int i = 0; i < FleetPropertyCount; ++i) {
        const FleetProperty& p = FleetProperties[i];
        const LONG result = WriteSetting(p, given);
        if (result != ERROR_SUCCESS) {
            return std::string("Cannot write the setting HKLM\\") + FleetProgramKey + "\\" + p.section + "\\" +
                   p.name + ": " + SysErrorMessage(static_cast<unsigned long>(result));
        }
    }
    return "";
}
