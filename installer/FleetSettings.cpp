#include "FleetSettings.h"

#include <windows.h>

#include <cstdlib>

#include "FleetProperties.h"
#include "vcl/SysUtils.h"

namespace {

LONG SetText(HKEY key, const SettingInfo& s, const std::string& text) {
    return RegSetValueExA(key, s.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LONG SetNumber(HKEY key, const SettingInfo& s, DWORD number) {
    return RegSetValueExA(key, s.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

// A given value, as the property's checks let it through.
LONG SetGiven(HKEY key, const SettingInfo& s, const std::string& value) {
    if (s.type == SettingType::Text) return SetText(key, s, value);
    return SetNumber(key, s, static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10)));
}

LONG SetDefault(HKEY key, const SettingInfo& s) {
    if (s.type == SettingType::Text) return SetText(key, s, s.defaultText);
    return SetNumber(key, s, static_cast<DWORD>(s.defaultNumber));
}

// A value that exists, whatever it holds, is the site's: the program judges it.
bool Exists(HKEY key, const char* name) {
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG WriteSetting(const FleetProperty& p, const GivenProperties& given) {
    const SettingInfo& s = p.Stored();
    const std::string path = std::string(FleetProgramKey) + "\\" + s.section;
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    const auto value = given.find(p.property);
    if (value != given.end()) {
        result = SetGiven(key, s, value->second);
    } else if (s.HasDefault() && !Exists(key, s.name)) {
        result = SetDefault(key, s);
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
            const SettingInfo& s = p.Stored();
            return std::string("Cannot write the setting HKLM\\") + FleetProgramKey + "\\" + s.section + "\\" +
                   s.name + ": " + SysErrorMessage(static_cast<unsigned long>(result));
        }
    }
    return "";
}
