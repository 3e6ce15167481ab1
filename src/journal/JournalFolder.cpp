#include "journal/JournalFolder.h"

#include <vector>

#include "journal/JournalText.h"
#include "settings/Settings.h"

namespace {

std::wstring WithoutTrailingBackslashes(std::wstring folder) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

std::wstring Environment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, &value[0], size));
    return value;
}

// The folder the setting names, or empty when there is none.
std::wstring FolderSetting() {
    const SettingInfo& setting = SettingOf(Setting::JournalFolder);
    const std::wstring key = WideFromAnsi(SettingsKeyPath(setting.section));
    const std::wstring name = WideFromAnsi(setting.name);
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD size = 0;
    std::vector<wchar_t> text;
    if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // Room for a closing NUL that the stored data may lack.
        text.assign(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                             &size) != ERROR_SUCCESS) {
            text.clear();
        }
    }
    RegCloseKey(handle);
    return text.empty() ? std::wstring() : WithoutTrailingBackslashes(text.data());
}

}  // namespace

TJournalPlaces FindJournalPlaces(const std::wstring& computerName) {
    const std::wstring program = L"\\Zelvantrik\\" + WideFromAnsi(GetExeBaseName());
    TJournalPlaces places;
    places.Folder = FolderSetting();
    if (places.Folder.empty()) places.Folder = WithoutTrailingBackslashes(Environment(L"ProgramData")) + program;
    places.Journal = places.Folder + L"\\cards-" + computerName + L".csv";
    places.PendingFolder = WithoutTrailingBackslashes(Environment(L"LOCALAPPDATA")) + program;
    places.Pending = places.PendingFolder + L"\\cards-pending.csv";
    return places;
}
