#pragma once
// The setup password that guards the Setup dialog. It is never kept in the
// clear: HKLM\SOFTWARE\Zelvantrik\<program>\Password holds a random salt
// ("Salt"), the PBKDF2-HMAC-SHA256 hash of the password ("Hash") and the
// iteration count that made it ("Iterations"), which may be raised later.
// Only administrators and the system may read or write the key, whatever the
// keys above it allow; the program itself only reads it.
#include <windows.h>

#include "vcl/System.h"

// The count used for new hashes: one check takes about 0.2 s here.
const unsigned SetupPasswordIterations = 200000;

// An entry as the gate compares it: characters 00-20 hex removed from both ends,
// then upper-cased by the system's conversion of 8-bit text.
AnsiString NormalizeSetupPassword(const AnsiString& entry);

// Whether a normalised entry may become the setup password: seven letters A to Z.
bool IsAcceptableSetupPassword(const AnsiString& password);

// Stores the hash of password (normalised and acceptable) for program, with a
// new salt, and sets the key's access rights. Returns ERROR_SUCCESS or the
// system's error code; nothing is changed when the key cannot be opened for
// writing and for setting its rights.
LONG StoreSetupPassword(const AnsiString& program, const AnsiString& password);

enum class SetupPasswordCheck {
    Matches,
    // Also when none is stored or the stored record is incomplete.
    DoesNotMatch,
    // The record may not be read by this user: only an administrator can open Setup.
    NeedsAdministrator,
};

// Whether entry (normalised) is program's setup password.
SetupPasswordCheck CheckSetupPassword(const AnsiString& program, const AnsiString& entry);

inline bool MatchesSetupPassword(const AnsiString& program, const AnsiString& entry) {
    return CheckSetupPassword(program, entry) == SetupPasswordCheck::Matches;
}
