#include "settings/Settings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vcl/Application.h"
#include "vcl/StrUtils.h"

namespace {

// KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS
const REGSAM SettingsKeyAccess = 0xF;

// Set once at start-up by the program's host; read on the GUI thread.
std::function<void(const char* text)> registryErrorHandler;

void ShowRegistryError(const char* text) {
    if (registryErrorHandler) registryErrorHandler(text);
}

// A null key (its open failed) cannot be closed, and that counts as a failed close.
void CloseSettingsKey(HKEY key) {
    if (!key || RegCloseKey(key) != ERROR_SUCCESS) ShowRegistryError("Trying to Close Handle");
}

void WriteSettingData(const char* section, const char* name, DWORD type, const void* data,
                      DWORD size) {
    HKEY key = OpenSettingsKey(section);
    if (!key || RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) !=
                    ERROR_SUCCESS) {
        ShowRegistryError("Trying to Set ValueEx");
    }
    CloseSettingsKey(key);
}

// Reads the value's data and type into data (size bytes at most; size becomes
// the data's size). Opens the key with query access only: a user who may read
// the settings but not change them gets what is stored. False when the key or
// the value is missing, the data is larger than size or the key cannot be read.
bool QuerySettingData(const char* section, const char* name, DWORD& type, void* data, DWORD& size) {
    const AnsiString path = SettingsKeyPath(section);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const bool found =
        RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
    CloseSettingsKey(key);
    return found;
}

// Opens (creating where missing) the key of section for writing; null when that fails.
HKEY CreateSettingsKey(const char* section) {
    const AnsiString path = SettingsKeyPath(section);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        SettingsKeyAccess, nullptr, &key, &disposition) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

// Makes the size bytes in buffer a NUL-terminated text. The registry returns a
// text's data without its NUL when it was stored without one, and raw data of
// other types ends where it ends; such data is a text only if the NUL still fits.
bool TerminateText(char* buffer, DWORD size, DWORD capacity) {
    if (std::memchr(buffer, '\0', size)) return true;
    if (size >= capacity) return false;
    buffer[size] = '\0';
    return true;
}

void CopyTextCut(const char* text, char* buffer, DWORD capacity) {
    if (capacity == 0) return;
    size_t length = std::min<size_t>(std::strlen(text), capacity - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Set by the host before the settings are read and any other thread starts,
// and never changed after: every thread reads it without a lock.
AnsiString programName;

}  // namespace

void SetRegistryErrorHandler(std::function<void(const char* text)> handler) {
    registryErrorHandler = std::move(handler);
}

AnsiString GetExeBaseName() { return programName.empty() ? FileBaseName(Application->ExeName()) : programName; }

void UseProgramName(const AnsiString& program) { programName = program; }

AnsiString ProgramKeyPath(const AnsiString& program) { return "SOFTWARE\\Zelvantrik\\" + program; }

// Built without a fixed bound, so a long executable name still gets its
// settings; a name the registry itself refuses fails the open or create.
AnsiString SettingsKeyPath(const char* section) { return ProgramKeyPath(GetExeBaseName()) + "\\" + section; }

HKEY OpenSettingsKey(const char* section) {
    HKEY key = CreateSettingsKey(section);
    if (!key) ShowRegistryError("Trying to Create KeyEx");
    return key;
}

bool CanStoreSettings() {
    for (const char* section : {"Default", "Allow"}) {
        HKEY key = CreateSettingsKey(section);
        if (!key) return false;
        RegCloseKey(key);
    }
    return true;
}

void WriteSettingText(const char* section, const char* name, const char* text) {
    WriteSettingData(section, name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

void WriteSettingNumber(const char* section, const char* name, int value) {
    DWORD data = static_cast<DWORD>(value);
    WriteSettingData(section, name, REG_DWORD, &data, sizeof data);
}

void ReadSettingText(const char* section, const char* name, const char* defaultText,
                     char* buffer, DWORD capacity) {
    DWORD type = 0;  // a text may come from a value of any type: its bytes are taken as they are
    DWORD size = capacity;
    if (QuerySettingData(section, name, type, buffer, size) && TerminateText(buffer, size, capacity)) {
        return;
    }
    WriteSettingText(section, name, defaultText);
    CopyTextCut(defaultText, buffer, capacity);
}

AnsiString ReadSettingText(const char* section, const char* name, const char* defaultText,
                           DWORD capacity) {
    std::vector<char> buffer(std::max<DWORD>(capacity, 1));
    ReadSettingText(section, name, defaultText, buffer.data(), capacity);
    return capacity ? AnsiString(buffer.data()) : AnsiString();
}

void ReadSettingNumber(const char* section, const char* name, int defaultValue, int& value) {
    DWORD data = 0;  // data shorter than 4 bytes fills only its low-order bytes
    DWORD type = 0;
    DWORD size = sizeof data;
    // Only a number counts: a text "0" (say, from a policy typed as text) would
    // read as 0x30 and unlock a field that the site locked.
    if (QuerySettingData(section, name, type, &data, size) && type == REG_DWORD) {
        value = static_cast<int>(data);
        return;
    }
    WriteSettingNumber(section, name, defaultValue);
    value = defaultValue;
}

AnsiString ReadSettingText(Setting setting) {
    const SettingInfo& s = SettingOf(setting);
    return ReadSettingText(s.section, s.name, s.defaultText, s.capacity);
}

int ReadSettingNumber(Setting setting) {
    const SettingInfo& s = SettingOf(setting);
    int value = 0;
    ReadSettingNumber(s.section, s.name, s.defaultNumber, value);
    return value;
}

void WriteSettingText(Setting setting, const char* text) {
    WriteSettingText(SettingOf(setting).section, SettingOf(setting).name, text);
}

void WriteSettingNumber(Setting setting, int value) {
    WriteSettingNumber(SettingOf(setting).section, SettingOf(setting).name, value);
}


TStoredText ReadStoredText(Setting setting) {
    const SettingInfo& info = SettingOf(setting);
    TStoredText stored;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SettingsKeyPath(info.section).c_str(), 0, KEY_QUERY_VALUE, &handle) !=
        ERROR_SUCCESS) {
        return stored;
    }
    const std::wstring name(info.name, info.name + std::strlen(info.name));  // ASCII
    DWORD size = 0;
    if (RegQueryValueExW(handle, name.c_str(), nullptr, &stored.Type, nullptr, &size) == ERROR_SUCCESS) {
        // Room for a closing NUL that the stored data may lack.
        std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
        stored.Present = RegQueryValueExW(handle, name.c_str(), nullptr, &stored.Type,
                                          reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS;
        stored.Text = text.data();
    }
    RegCloseKey(handle);
    return stored;
}
