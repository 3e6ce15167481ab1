/*
 * Works on keys below HKLM through the Win32 registry calls, comparing exact types and bytes
 * rather than what the settings store makes of them. Lookups answer false or an empty list for a
 * key that cannot be opened, while writing, deleting and changing access raise gtest assertions.
 * The deny and grant helpers share one function that merges an entry for Everyone into the key's
 * present access list. Deletion undoes such entries: when it is refused, the lists of the whole
 * tree are replaced and the delete is tried again.
 */
#include "settings/RawRegistry.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>
#include <vector>

// Copies the bytes as they lie in memory, low-order byte first, so 0x3231 becomes 31 32 00 00.
RawValue NumberValue(DWORD number) {
    return {REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof number)};
}

bool ReadRawValue(const std::string& key, const char* name, RawValue& value) {
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    // Data longer than this buffer makes the query fail, and the caller gets false as for a
    // missing value.
    std::vector<char> data(1024);
    DWORD size = static_cast<DWORD>(data.size());
    LONG rc = RegQueryValueExA(handle, name, nullptr, &value.type,
                               reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS) return false;
    // The size reported by the query decides the length, so a NUL inside or at the end counts in
    // comparisons and a text stored without one stays recognisable.
    value.data.assign(data.data(), size);
    return true;
}

void WriteRawValue(const std::string& key, const char* name, const RawValue& value) {
    HKEY handle;
    // Opens the key if it exists and otherwise creates it with its missing parents. A failed
    // ASSERT leaves only this function; the calling test runs on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // RegSetValueEx counts a text's NUL in for a caller that forgot it, when the
    // byte after the data is one; a byte that is not keeps the data as given.
    std::string data = value.data + '#';
    EXPECT_EQ(RegSetValueExA(handle, name, 0, value.type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

bool KeyExists(const std::string& key) {
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(handle);
    return true;
}

// Lists a key's own values first, then those of each subkey by recursion. Only types and bytes are
// returned, not names.
std::vector<RawValue> ValuesBelow(const std::string& key) {
    std::vector<RawValue> values;
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return values;
    char name[256];
    std::vector<char> data(4096);
    for (DWORD i = 0;; ++i) {
        // Both sizes go in as capacities and come back as lengths, so they are set anew for each
        // value; otherwise a short value would shrink the room for the next.
        DWORD nameSize = sizeof name, size = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueA(handle, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                          &size) != ERROR_SUCCESS) {
            break;
        }
        values.push_back({type, std::string(data.data(), size)});
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(handle, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        for (const RawValue& v : ValuesBelow(key + "\\" + name)) values.push_back(v);
    }
    RegCloseKey(handle);
    return values;
}

namespace {

// Gives key and every key below it a null access list (everyone may do
// everything), so entries that denied a test's reads no longer stop the delete.
// The owner may always change the access list.
void DropAccessEntries(const std::string& key) {
    HKEY handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, WRITE_DAC | KEY_ENUMERATE_SUB_KEYS, &handle) !=
        ERROR_SUCCESS) {
        return;
    }
    SetSecurityInfo(handle, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr);
    char name[256];
    // Names are gathered first so that the handle can be closed before going deeper.
    std::vector<std::string> below;
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(handle, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        below.push_back(key + "\\" + name);
    }
    RegCloseKey(handle);
    for (const std::string& subkey : below) DropAccessEntries(subkey);
}

}  // namespace

// A missing key counts as deleted, which lets a fixture call this before anything was stored. Only
// a refusal for lack of access leads to a second try.
void DeleteKeyTree(const std::string& key) {
    LONG rc = RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    if (rc == ERROR_ACCESS_DENIED) {
        DropAccessEntries(key);
        rc = RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    }
    if (rc != ERROR_FILE_NOT_FOUND) {
        ASSERT_EQ(rc, ERROR_SUCCESS) << key;
    }
    ASSERT_FALSE(KeyExists(key)) << key;
}

namespace {

// Adds one entry for Everyone to the key's access list.
void AddEntryForEveryone(const std::string& key, ACCESS_MASK permissions, ACCESS_MODE mode, DWORD inheritance) {
    HKEY handle;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, READ_CONTROL | WRITE_DAC, &handle),
              ERROR_SUCCESS);
    // The old list lies inside the descriptor's memory, so the descriptor must live until the
    // merge is done and is the one to free.
    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(handle, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &oldDacl, nullptr, &descriptor),
              ERROR_SUCCESS);
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof everyone;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sidSize));
    EXPLICIT_ACCESS_A entry{};
    entry.grfAccessPermissions = permissions;
    entry.grfAccessMode = mode;
    entry.grfInheritance = inheritance;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries a pointer to the SID, not a name.
    entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(everyone);
    PACL newDacl = nullptr;
    ASSERT_EQ(SetEntriesInAclA(1, &entry, oldDacl, &newDacl), ERROR_SUCCESS);
    EXPECT_EQ(SetSecurityInfo(handle, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              newDacl, nullptr),
              ERROR_SUCCESS);
    LocalFree(newDacl);
    LocalFree(descriptor);
    RegCloseKey(handle);
}

}  // namespace

// Without inheritance, subkeys that already exist keep their rights.
void DenyWriteAccess(const std::string& key) {
    AddEntryForEveryone(key, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, DENY_ACCESS, NO_INHERITANCE);
}

// KEY_READ includes the denied right, so an open that asks for KEY_READ fails as a whole.
void DenyReadAccess(const std::string& key) {
    AddEntryForEveryone(key, KEY_QUERY_VALUE, DENY_ACCESS, NO_INHERITANCE);
}

void GrantEveryoneAllAccess(const std::string& key) {
    AddEntryForEveryone(key, KEY_ALL_ACCESS, GRANT_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
}

// Lets gtest show a failed comparison as bytes: "COM" prints as 43 4f 4d.
void PrintTo(const RawValue& value, std::ostream* os) {
    *os << "type " << value.type << " data";
    // Unsigned, so that bytes from 80 up do not print as negative numbers widened to eight digits.
    for (unsigned char c : value.data) {
        *os << ' ' << std::hex << std::setw(2) << std::setfill('0') << int(c) << std::dec;
    }
}
