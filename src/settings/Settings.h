#pragma once
// The settings store: values under HKEY_LOCAL_MACHINE\SOFTWARE\Zelvantrik\<exe base name>\<section>.
// Every operation opens its key, does one thing and closes it again. Failures go
// to the program's registry error handler and are passed over. A read needs only
// read access; one that cannot take its value stores and returns the caller's
// default.
#include <windows.h>

#include <functional>
#include <string>

#include "settings/SettingsTable.h"
#include "vcl/System.h"

// Sent to the application's main window when Setup has stored the settings:
// the window and its session apply them.
const UINT WM_SETTINGS_STORED = WM_APP + 0x53;

// How the program tells the operator of a registry failure (text names the
// call that failed): the main window shows a box, a console program writes a
// line. Set on the GUI thread before the first setting is read; until then, or
// with an empty one, a failure is passed over unseen.
void SetRegistryErrorHandler(std::function<void(const char* text)> handler);

// The program whose settings key, folders and password this process uses: the
// base name of the running executable, unless a host named another with
// UseProgramName (the console program works on the window's, "Vesk").
AnsiString GetExeBaseName();
// Before anything reads a setting or starts a thread.
void UseProgramName(const AnsiString& program);

// The key under HKEY_LOCAL_MACHINE that holds everything of the program with
// this base name: its settings sections and its setup password.
AnsiString ProgramKeyPath(const AnsiString& program);

// The subkey of HKEY_LOCAL_MACHINE that holds section ("Default" or "Allow").
AnsiString SettingsKeyPath(const char* section);

// Opens (creating where missing) the key of section for writing; a null key when that fails,
// after telling the handler. The caller closes it with RegCloseKey.
HKEY OpenSettingsKey(const char* section);

// Whether the settings can be stored: both sections' keys open (or are created)
// for writing. Shows nothing. A standard user may read the settings, not store them.
bool CanStoreSettings();

void WriteSettingText(const char* section, const char* name, const char* text);
void WriteSettingNumber(const char* section, const char* name, int value);

// Fills buffer (capacity bytes) with the stored text, NUL-terminated. A missing value
// (or key), or a text that needs more than capacity - 1 characters, counts as missing:
// the default is stored and copied into buffer, cut to capacity - 1 characters
// should it be longer.
void ReadSettingText(const char* section, const char* name, const char* defaultText,
                     char* buffer, DWORD capacity);
// The same, for callers that keep the text in an AnsiString.
AnsiString ReadSettingText(const char* section, const char* name, const char* defaultText,
                           DWORD capacity);

// Sets value to the stored number. A value of another type than a number, or with
// data larger than 4 bytes, counts as missing (the default is stored and returned);
// shorter data is taken as its low-order bytes.
void ReadSettingNumber(const char* section, const char* name, int defaultValue, int& value);

// The same for a setting of the table that has a default: its section, name, default
// and capacity come from there.
AnsiString ReadSettingText(Setting setting);
int ReadSettingNumber(Setting setting);
void WriteSettingText(Setting setting, const char* text);
void WriteSettingNumber(Setting setting, int value);

// A text setting as stored, read with query access only; nothing is written
// back, whatever is found. Wide: a path or a connection string may hold any
// character.
struct TStoredText {
    bool Present = false;  // the value is there (of any type)
    DWORD Type = REG_NONE;
    std::wstring Text;     // its data taken as text
};
TStoredText ReadStoredText(Setting setting);

