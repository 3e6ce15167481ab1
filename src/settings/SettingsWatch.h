#pragma once
// Tells whether the program's settings (anything under its key) may have
// changed since the last look, so that a reader may keep what it read until
// then. A look costs one wait on an event, where reading the values again costs
// a round trip to the registry for each key and value. One thread looks, and
// outlives the watch: Windows ends a watch when the thread that armed it ends
// (which tells of a change, and costs only a read).
#include <windows.h>

class TSettingsWatch {
public:
    TSettingsWatch();
    ~TSettingsWatch();
    TSettingsWatch(const TSettingsWatch&) = delete;
    TSettingsWatch& operator=(const TSettingsWatch&) = delete;

    // True on the first look, after any change since the last, and always
    // when the key cannot be watched. The watch is armed again before it
    // answers, so a change made while the caller reads is seen at the next look.
    bool Changed();

private:
    bool Arm();

    HKEY FKey = nullptr;
    HANDLE FEvent = nullptr;
    bool FArmed = false;  // a change will signal FEvent
};
