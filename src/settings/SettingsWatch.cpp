/*
 * Watches the program's key and its subkeys through a registry notification that signals an event,
 * which Changed polls without blocking.
 */
#include "settings/SettingsWatch.h"

#include "settings/Settings.h"

TSettingsWatch::TSettingsWatch() {
    // KEY_NOTIFY is part of read access: a standard user may watch what he may read.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProgramKeyPath(GetExeBaseName()).c_str(), 0, KEY_NOTIFY, &FKey) !=
        ERROR_SUCCESS) {
        FKey = nullptr;
        return;
    }
    FEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

TSettingsWatch::~TSettingsWatch() {
    if (FKey) RegCloseKey(FKey);
    if (FEvent) CloseHandle(FEvent);
}

bool TSettingsWatch::Arm() {
    const DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    return FKey && FEvent && RegNotifyChangeKeyValue(FKey, TRUE, filter, FEvent, TRUE) == ERROR_SUCCESS;
}

bool TSettingsWatch::Changed() {
    // The wait resets the auto-reset event, and a notification fires only once, so each reported
    // change must be followed by a new Arm.
    if (FArmed && WaitForSingleObject(FEvent, 0) == WAIT_TIMEOUT) return false;
    FArmed = Arm();
    return true;
}
