#include "journal/JournalFolder.h"

#include <shlobj.h>

#include "journal/FolderRule.h"
#include "journal/JournalText.h"
#include "settings/Settings.h"

namespace {

std::wstring WithoutTrailingBackslashes(std::wstring folder) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// Sets folder to a folder of the system's (ProgramData, the user's local
// application data) with the program's own below it; when the system does not
// know it, to its name for the message, and returns the reason.
DWORD KnownFolder(REFKNOWNFOLDERID id, const wchar_t* name, const std::wstring& program, std::wstring& folder) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
    folder = SUCCEEDED(result) ? WithoutTrailingBackslashes(path) + program : std::wstring(name) + program;
    CoTaskMemFree(path);
    return SUCCEEDED(result) ? ERROR_SUCCESS : HRESULT_CODE(result);
}

// The folder the setting names, or false when it names none (no value, or an
// empty one). A value that is not a REG_SZ, or does not name an absolute local
// folder or a share, makes a journal that cannot be written, named by what was
// given: never a folder under the current one, nor one that the user's
// environment (REG_EXPAND_SZ) or a device picks.
bool SetFolder(TJournalPlaces& places) {
    const SettingInfo& info = SettingOf(Setting::JournalFolder);
    const std::wstring section = WideFromAnsi(info.section);
    const std::wstring name = WideFromAnsi(info.name);
    const TStoredText setting = ReadStoredText(Setting::JournalFolder);
    if (!setting.Present || (setting.Type == REG_SZ && setting.Text.empty())) return false;
    if (setting.Type != REG_SZ) {
        places.Folder = section + L"\\" + name;
        places.FolderError = ERROR_UNSUPPORTED_TYPE;
    } else {
        places.Folder = WithoutTrailingBackslashes(setting.Text);
        if (!IsJournalFolderPath(setting.Text)) places.FolderError = ERROR_BAD_PATHNAME;
    }
    return true;
}

}  // namespace

TJournalPlaces FindJournalPlaces(const std::wstring& computerName) {
    const std::wstring program = L"\\Zelvantrik\\" + WideFromAnsi(GetExeBaseName());
    TJournalPlaces places;
    if (!SetFolder(places)) {
        places.FolderError = KnownFolder(FOLDERID_ProgramData, L"%ProgramData%", program, places.Folder);
    }
    places.Journal = places.Folder + L"\\cards-" + computerName + L".csv";
    places.PendingFolderError = KnownFolder(FOLDERID_LocalAppData, L"%LOCALAPPDATA%", program, places.PendingFolder);
    places.Pending = places.PendingFolder + L"\\cards-pending.csv";
    return places;
}
