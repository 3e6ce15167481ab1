#pragma once
// Direct registry access for the settings tests: looks at and prepares the stored
// values behind the store's back, takes write access away, and cleans up.
#include <windows.h>

#include <string>
#include <vector>

struct RawValue {
    DWORD type;
    std::string data;
    bool operator==(const RawValue& o) const { return type == o.type && data == o.data; }
};

// The data bytes of a text as the registry keeps a REG_SZ: the characters and their NUL.
inline RawValue TextValue(const std::string& text) { return {REG_SZ, text + '\0'}; }
RawValue NumberValue(DWORD number);

// HKLM subkeys; fail the calling test through gtest assertions.
bool ReadRawValue(const std::string& key, const char* name, RawValue& value);
void WriteRawValue(const std::string& key, const char* name, const RawValue& value);
bool KeyExists(const std::string& key);
// Every value of key and of all its subkeys.
std::vector<RawValue> ValuesBelow(const std::string& key);
void DeleteKeyTree(const std::string& key);
// Denies everyone the setting of values and the creation of subkeys on key, so the
// store's open for writing fails while reading stays possible.
void DenyWriteAccess(const std::string& key);
// Denies everyone the reading of key's values, as a key that only administrators may read.
void DenyReadAccess(const std::string& key);
// Grants everyone every right on key and, by inheritance, on the keys below it.
void GrantEveryoneAllAccess(const std::string& key);

void PrintTo(const RawValue& value, std::ostream* os);
