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
    const std::wstring key = WideFromAnsi(SettingsKeyPath("Default"));
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return {};
    DWORD type = 0;
    DWORD size = 0;
    std::vector<wchar_t> text;
    if (RegQueryValueExW(handle, L"JournalFolder", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // Room for a closing NUL that the stored data may lack.
        text.assign(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(handle, L"JournalFolder", nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                             &size) != ERROR_SUCCESS) {
            text.clear();
        }
    }
    RegCloseKey(handle);
    return text.empty() ? std::wstring() : WithoutTrailingBackslashes(text.data());
}

// The length of the part of a path that cannot be made: "C:\" or "\\server\share\".
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') return 3;
    if (path.compare(0, 2, L"\\\\") != 0) return 0;
    const size_t share = path.find(L'\\', 2);
    if (share == std::wstring::npos) return path.size();
    const size_t end = path.find(L'\\', share + 1);
    return end == std::wstring::npos ? path.size() : end + 1;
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

DWORD CreateFolderPath(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_SUCCESS : ERROR_DIRECTORY;
    }
    const size_t cut = folder.find_last_of(L'\\');
    if (cut != std::wstring::npos && cut >= RootLength(folder)) {
        if (const DWORD error = CreateFolderPath(folder.substr(0, cut))) return error;
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
    return ERROR_SUCCESS;
}
