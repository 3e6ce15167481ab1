#include "settings/SetupPassword.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "settings/PasswordHash.h"
#include "settings/Settings.h"
#include "vcl/StrUtils.h"
#include "vcl/SysUtils.h"

namespace {

const size_t PasswordLength = 7;
// A salt may be longer than ours; a larger one is no salt of this program.
const size_t MaxSaltBytes = 256;

AnsiString PasswordKeyPath(const AnsiString& program) { return ProgramKeyPath(program) + "\\Password"; }

// Administrators and the system alone may read or change the record: the hash
// of a seven-letter password must not be open to offline guessing by every
// account on the desk. Protected, so nothing granted on the keys above reaches it.
const char* const PasswordKeySecurity = "D:P(A;;KA;;;BA)(A;;KA;;;SY)";

// A count far above the one we store is no record of ours: taken as it is, a
// count of 0xFFFFFFFF would hold the window for over an hour on Enter.
const unsigned MaxIterations = 10 * SetupPasswordIterations;

LONG ProtectKey(HKEY key) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(PasswordKeySecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return static_cast<LONG>(GetLastError());
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const LONG result = static_cast<LONG>(SetSecurityInfo(key, SE_REGISTRY_KEY,
                                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                                          nullptr, nullptr, dacl, nullptr));
    LocalFree(descriptor);
    return result;
}

LONG SetValue(HKEY key, const char* name, DWORD type, const void* data, size_t size) {
    return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

// The value's data when it has the given type and at most maxSize bytes.
bool QueryValue(HKEY key, const char* name, DWORD wantedType, size_t maxSize, std::string& data) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(maxSize);
    data.assign(maxSize, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS ||
        type != wantedType) {
        return false;
    }
    data.resize(size);
    return true;
}

struct StoredHash {
    ByteString salt;
    ByteString hash;
    unsigned iterations = 0;
};

enum class RecordRead { Complete, Missing, Unreadable };

RecordRead ReadStoredHash(const AnsiString& program, StoredHash& stored) {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, PasswordKeyPath(program).c_str(), 0, KEY_QUERY_VALUE, &key);
    if (opened == ERROR_ACCESS_DENIED) return RecordRead::Unreadable;
    if (opened != ERROR_SUCCESS) return RecordRead::Missing;
    std::string iterations;
    const bool complete = QueryValue(key, "Iterations", REG_DWORD, sizeof(DWORD), iterations) &&
                          iterations.size() == sizeof(DWORD) &&
                          QueryValue(key, "Salt", REG_BINARY, MaxSaltBytes, stored.salt) &&
                          QueryValue(key, "Hash", REG_BINARY, PasswordHashBytes, stored.hash);
    RegCloseKey(key);
    if (!complete) return RecordRead::Missing;
    DWORD count = 0;
    std::copy(iterations.begin(), iterations.end(), reinterpret_cast<char*>(&count));
    stored.iterations = count;
    const bool usable = stored.iterations > 0 && stored.iterations <= MaxIterations &&
                        stored.salt.size() >= PasswordSaltBytes && stored.hash.size() == PasswordHashBytes;
    return usable ? RecordRead::Complete : RecordRead::Missing;
}

}  // namespace

AnsiString NormalizeSetupPassword(const AnsiString& entry) { return AnsiUpperCase(Trim(entry)); }

bool IsAcceptableSetupPassword(const AnsiString& password) {
    return password.size() == PasswordLength &&
           std::all_of(password.begin(), password.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

LONG StoreSetupPassword(const AnsiString& program, const AnsiString& password) {
    const ByteString salt = RandomBytes(PasswordSaltBytes);
    const ByteString hash = DerivePasswordHash(password, salt, SetupPasswordIterations);
    HKEY key = nullptr;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, PasswordKeyPath(program).c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | WRITE_DAC, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    result = ProtectKey(key);
    // The hash goes last: until it is written, an old hash no longer matches
    // the new salt, and a half-written record opens nothing.
    const DWORD iterations = SetupPasswordIterations;
    if (result == ERROR_SUCCESS) result = SetValue(key, "Iterations", REG_DWORD, &iterations, sizeof iterations);
    if (result == ERROR_SUCCESS) result = SetValue(key, "Salt", REG_BINARY, salt.data(), salt.size());
    if (result == ERROR_SUCCESS) result = SetValue(key, "Hash", REG_BINARY, hash.data(), hash.size());
    RegCloseKey(key);
    return result;
}

SetupPasswordCheck CheckSetupPassword(const AnsiString& program, const AnsiString& entry) {
    StoredHash stored;
    switch (ReadStoredHash(program, stored)) {
        case RecordRead::Unreadable: return SetupPasswordCheck::NeedsAdministrator;
        case RecordRead::Missing: return SetupPasswordCheck::DoesNotMatch;
        case RecordRead::Complete: break;
    }
    const bool same = EqualInConstantTime(DerivePasswordHash(entry, stored.salt, stored.iterations), stored.hash);
    return same ? SetupPasswordCheck::Matches : SetupPasswordCheck::DoesNotMatch;
}
