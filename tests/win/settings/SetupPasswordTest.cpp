// The setup password store: PBKDF2 through the system's crypto provider against
// known answers, the record it keeps under the program's key, and the check.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "settings/PasswordHash.h"
#include "settings/RawRegistry.h"
#include "settings/SetupPassword.h"

namespace {

// Named after this executable, like every registry test's key.
const std::string Program = "setup_password_test";
const std::string ProgramKey = "SOFTWARE\\Zelvantrik\\" + Program;
// A subkey of its own, so the record can have access rights that differ from those of the settings
// beside it.
const std::string PasswordKey = ProgramKey + "\\Password";

// Two digits make one byte, so "55ac" becomes 55 AC. A single digit left at the end is dropped.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Gives the bytes 00, 01, 02 and so on. As a salt it begins with a zero byte, so code that took
// the salt for a C string would see it as empty.
std::string Counting(size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The hash is raw bytes, not hex: the 64 digits of each answer stand for 32 bytes. The last row
// returns below as a stored record in UsesTheStoredIterationCount.
TEST(PasswordHash, Pbkdf2HmacSha256KnownAnswers) {
    struct Case {
        std::string password, salt;
        unsigned iterations;
        std::string hex;
    };
    const Case cases[] = {
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
        {"SPARROW", Counting(16), 1000, "fbb8599d225d8854ff35877bc792e97b6c3c8eb175ae4b556eb3f8d3f525671c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DerivePasswordHash(c.password, c.salt, c.iterations), FromHex(c.hex)) << c.password;
    }
}

// Two salts of 16 random bytes are equal so rarely that the inequality can be relied on.
TEST(PasswordHash, RandomSaltsDifferAndComparisonNeedsEveryByte) {
    const ByteString a = RandomBytes(PasswordSaltBytes), b = RandomBytes(PasswordSaltBytes);
    EXPECT_EQ(a.size(), PasswordSaltBytes);
    EXPECT_NE(a, b);
    ByteString lastDiffers = a;
    // Flips one bit in the very last byte, which a comparison that stops early would miss.
    lastDiffers.back() ^= 1;
    EXPECT_TRUE(EqualInConstantTime(a, a));
    EXPECT_FALSE(EqualInConstantTime(a, lastDiffers));
    // A matching beginning is not enough: 15 equal bytes against 16 must fail, as must an empty
    // string.
    EXPECT_FALSE(EqualInConstantTime(a, a.substr(0, 15)));
    EXPECT_FALSE(EqualInConstantTime(a, ""));
}

// Blanks, tabs and line ends are removed at both ends and letters become upper case, but a space
// inside stays and makes the entry unacceptable. The last row has seven characters and its
// accented letter is raised too, from E9 to C9, so it is refused for not being one of A to Z and
// not for its length.
TEST(SetupPasswordRule, NormalisedAsTheGateDoesAndSevenLettersOnly) {
    struct Case {
        std::string entry, normalised;
        bool acceptable;
    };
    const Case cases[] = {
        {"sparrow", "SPARROW", true},       {" \tSparRow \r\n", "SPARROW", true},
        {"spar row", "SPAR ROW", false},    {"sparro", "SPARRO", false},
        {"sparrows", "SPARROWS", false},    {"sparr0w", "SPARR0W", false},
        {"", "", false},                    {"\xe9sparro", "\xc9SPARRO", false},  // a code-page letter
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeSetupPassword(c.entry), c.normalised) << c.entry;
        // The rule is applied to the normalised text; the entry as typed is not what it judges.
        EXPECT_EQ(IsAcceptableSetupPassword(c.normalised), c.acceptable) << c.entry;
    }
}

// Whether data holds password in any letter case, as 8-bit text or as UTF-16.
bool HoldsPassword(const std::string& data, const std::string& password) {
    auto lower = [](std::string s) {
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes from 80 up would give where char is signed.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::string wide;
    // A zero byte after each character gives UTF-16 in Windows byte order for plain letters: 's'
    // becomes 73 00.
    for (char c : password) wide += std::string{c, '\0'};
    const std::string haystack = lower(data);
    return haystack.find(lower(password)) != std::string::npos || haystack.find(lower(wide)) != std::string::npos;
}

// Removes the record before and after each test. The delete also copes with the access entries
// that some tests put on the password key.
class SetupPasswordStore : public ::testing::Test {
protected:
    void SetUp() override { DeleteKeyTree(ProgramKey); }
    void TearDown() override { DeleteKeyTree(ProgramKey); }
};

TEST_F(SetupPasswordStore, KeepsASaltedSlowHashAndNeverThePassword) {
    ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
    RawValue iterations{}, salt{}, hash{};
    ASSERT_TRUE(ReadRawValue(PasswordKey, "Iterations", iterations));
    ASSERT_TRUE(ReadRawValue(PasswordKey, "Salt", salt));
    ASSERT_TRUE(ReadRawValue(PasswordKey, "Hash", hash));
    EXPECT_EQ(iterations, NumberValue(SetupPasswordIterations));
    // Ties the constant to a lower limit, since the other checks would follow it down if it were
    // reduced.
    EXPECT_GE(SetupPasswordIterations, 100000u);
    EXPECT_EQ(salt.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(salt.data.size(), 16u);
    EXPECT_EQ(hash.type, static_cast<DWORD>(REG_BINARY));
    // Deriving the hash again from the salt read back shows that salt, count and hash in the
    // registry belong together.
    EXPECT_EQ(hash.data, DerivePasswordHash("SPARROW", salt.data, SetupPasswordIterations));
    // Searches each value below the program's key, not just the three known ones, so a copy kept
    // elsewhere in the tree would be found.
    for (const RawValue& v : ValuesBelow(ProgramKey)) EXPECT_FALSE(HoldsPassword(v.data, "SPARROW"));
    // Proves the search on mixed case: 2 dots, 7 letters of 2 bytes each and 1 dot make the 17
    // bytes. The length is given because the text contains zero bytes.
    EXPECT_TRUE(HoldsPassword(std::string("..s\0p\0A\0r\0R\0o\0w\0.", 17), "SPARROW")) << "the search itself finds UTF-16";

    // A new password gets a new salt; the old one no longer opens.
    ASSERT_EQ(StoreSetupPassword(Program, "FINCHES"), ERROR_SUCCESS);
    RawValue newSalt{};
    ASSERT_TRUE(ReadRawValue(PasswordKey, "Salt", newSalt));
    EXPECT_NE(newSalt.data, salt.data);
    EXPECT_TRUE(MatchesSetupPassword(Program, "FINCHES"));
    EXPECT_FALSE(MatchesSetupPassword(Program, "SPARROW"));
}

// The check does not normalise: "sparrow" fails against a stored "SPARROW", so the caller has to
// normalise the entry first. With nothing stored, even an empty entry must not match.
TEST_F(SetupPasswordStore, ChecksOnlyTheExactNormalisedPassword) {
    EXPECT_FALSE(MatchesSetupPassword(Program, "SPARROW")) << "nothing stored opens nothing";
    EXPECT_FALSE(MatchesSetupPassword(Program, ""));
    ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
    EXPECT_TRUE(MatchesSetupPassword(Program, "SPARROW"));
    for (const char* entry : {"SPARROX", "SPARRO", "SPARROWS", "sparrow", "", "SPAR ROW"}) {
        EXPECT_FALSE(MatchesSetupPassword(Program, entry)) << entry;
    }
}

TEST_F(SetupPasswordStore, UsesTheStoredIterationCount) {
    // A record made elsewhere with another count: the count beside the hash decides.
    WriteRawValue(PasswordKey, "Iterations", NumberValue(1000));
    // Salt, count and hash are those of the third known answer. A check that used
    // SetupPasswordIterations instead of the stored 1000 would derive another hash and fail.
    WriteRawValue(PasswordKey, "Salt", {REG_BINARY, Counting(16)});
    WriteRawValue(PasswordKey, "Hash",
                  {REG_BINARY, FromHex("fbb8599d225d8854ff35877bc792e97b6c3c8eb175ae4b556eb3f8d3f525671c")});
    EXPECT_TRUE(MatchesSetupPassword(Program, "SPARROW"));
}

// Each case damages one value of an otherwise complete record, and then even the right password
// must fail. The text "200" takes 4 bytes with its NUL, as many as a real count, so only its type
// gives it away. Hashes of 31 and 33 bytes stand on either side of the valid length of 32.
TEST_F(SetupPasswordStore, AnIncompleteRecordOpensNothing) {
    struct Case {
        const char* what;
        const char* name;
        // Left empty, that is type REG_NONE without data, it means that the named value is deleted
        // instead of overwritten.
        RawValue value;
    };
    const Case cases[] = {
        {"no iteration count", "Iterations", {}},
        {"a count of 0", "Iterations", NumberValue(0)},
        {"a count as text", "Iterations", TextValue("200")},
        {"a short salt", "Salt", {REG_BINARY, Counting(15)}},
        {"no salt", "Salt", {}},
        {"a short hash", "Hash", {REG_BINARY, std::string(31, 'x')}},
        {"a long hash", "Hash", {REG_BINARY, std::string(33, 'x')}},
        {"no hash", "Hash", {}},
    };
    for (const Case& c : cases) {
        // Storing again makes the record whole after the damage of the case before.
        ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, PasswordKey.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        if (c.value.type == REG_NONE && c.value.data.empty()) {
            RegDeleteValueA(key, c.name);
        } else {
            RegSetValueExA(key, c.name, 0, c.value.type, reinterpret_cast<const BYTE*>(c.value.data.data()),
                           static_cast<DWORD>(c.value.data.size()));
        }
        RegCloseKey(key);
        EXPECT_FALSE(MatchesSetupPassword(Program, "SPARROW")) << c.what;
    }
}

// A raised count is honoured up to ten times ours; past that the record is no
// record of ours (0xFFFFFFFF would hold the window for over an hour), even with
// a hash that the count really made.
TEST_F(SetupPasswordStore, ACountFarAboveOursIsNoRecord) {
    // The last count that is accepted and the first that is not.
    for (const unsigned count : {10 * SetupPasswordIterations, 10 * SetupPasswordIterations + 1}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
        RawValue salt;
        ASSERT_TRUE(ReadRawValue(PasswordKey, "Salt", salt));
        WriteRawValue(PasswordKey, "Iterations", NumberValue(count));
        // The hash fits the raised count in both rounds, so a refusal can only come from the count
        // itself.
        WriteRawValue(PasswordKey, "Hash", {REG_BINARY, DerivePasswordHash("SPARROW", salt.data, count)});
        EXPECT_EQ(MatchesSetupPassword(Program, "SPARROW"), count <= 10 * SetupPasswordIterations);
    }
}

// The well-known SIDs that an access entry of the key names, with the rights they grant.
std::vector<std::pair<WELL_KNOWN_SID_TYPE, ACCESS_MASK>> AllowedOn(const std::string& key) {
    std::vector<std::pair<WELL_KNOWN_SID_TYPE, ACCESS_MASK>> allowed;
    HKEY handle;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, READ_CONTROL, &handle), ERROR_SUCCESS);
    // Points into the descriptor, which is a copy independent of the key's handle. The handle may
    // therefore be closed early, but the descriptor is freed only after the loop.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_EQ(GetSecurityInfo(handle, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              ERROR_SUCCESS);
    RegCloseKey(handle);
    // A null list, which allows everyone everything, has no entries to walk. The result is then
    // empty and differs from the two entries the test expects.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        GetAce(dacl, i, reinterpret_cast<void**>(&ace));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // The SID is stored in the entry itself, beginning at this field, so the field's address
        // is the SID's address.
        PSID sid = &ace->SidStart;
        // Stays in place for an account that is none of the four looked for, so an unexpected
        // entry still shows up in the result.
        WELL_KNOWN_SID_TYPE type = WinNullSid;
        for (WELL_KNOWN_SID_TYPE t : {WinBuiltinAdministratorsSid, WinLocalSystemSid, WinBuiltinUsersSid, WinWorldSid}) {
            if (IsWellKnownSid(sid, t)) type = t;
        }
        allowed.emplace_back(type, ace->Mask);
    }
    LocalFree(descriptor);
    return allowed;
}

TEST_F(SetupPasswordStore, OnlyAdministratorsMayReadOrChangeItWhateverTheKeyAboveAllows) {
    // The program's key opened to everyone, for all its subkeys.
    WriteRawValue(ProgramKey + "\\Default", "SiteId", TextValue("000"));
    // Granted before the password is stored, so that a password key which took over its parent's
    // rights would show an entry for Everyone.
    GrantEveryoneAllAccess(ProgramKey);

    ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
    // Wine keeps no "protected" flag to look at; the entries show that the key's
    // rights are its own.
    const auto allowed = AllowedOn(PasswordKey);
    // Compared as a whole, so an additional entry fails the test as much as a missing one, and so
    // does another order.
    const std::vector<std::pair<WELL_KNOWN_SID_TYPE, ACCESS_MASK>> expected = {
        {WinBuiltinAdministratorsSid, KEY_ALL_ACCESS}, {WinLocalSystemSid, KEY_ALL_ACCESS}};
    EXPECT_EQ(allowed, expected) << "neither read nor write access for other accounts";
    EXPECT_TRUE(MatchesSetupPassword(Program, "SPARROW"));
}

// Keeps two outcomes apart: without a record the answer is a plain mismatch, but a record that
// cannot be read allows no verdict. The right and the wrong password therefore get the same answer
// once reading is denied.
TEST_F(SetupPasswordStore, ARecordThatMayNotBeReadNeedsAnAdministrator) {
    EXPECT_EQ(CheckSetupPassword(Program, "SPARROW"), SetupPasswordCheck::DoesNotMatch) << "none stored";
    ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
    EXPECT_EQ(CheckSetupPassword(Program, "SPARROW"), SetupPasswordCheck::Matches);
    EXPECT_EQ(CheckSetupPassword(Program, "FINCHES"), SetupPasswordCheck::DoesNotMatch);
    DenyReadAccess(PasswordKey);
    for (const char* entry : {"SPARROW", "FINCHES"}) {
        EXPECT_EQ(CheckSetupPassword(Program, entry), SetupPasswordCheck::NeedsAdministrator) << entry;
    }
}

// The refusal comes back as the Windows error code. The old password can match afterwards only if
// salt, count and hash were all left as they were, so a half-written record would fail here.
TEST_F(SetupPasswordStore, ARefusedWriteReportsItsErrorAndKeepsTheOldPassword) {
    ASSERT_EQ(StoreSetupPassword(Program, "SPARROW"), ERROR_SUCCESS);
    DenyWriteAccess(PasswordKey);
    EXPECT_EQ(StoreSetupPassword(Program, "FINCHES"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(MatchesSetupPassword(Program, "SPARROW"));
    EXPECT_FALSE(MatchesSetupPassword(Program, "FINCHES"));
}

}  // namespace
