// The settings store against the real registry: values are prepared and checked
// directly under this test program's own key, and every failure it reports is recorded.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "settings/RawRegistry.h"
#include "settings/Settings.h"
#include "settings/SettingsWatch.h"

namespace {

// Named after this executable, as the store names it.
const std::string ProgramKey = "SOFTWARE\\Zelvantrik\\registry_settings_test";
const std::string DefaultKey = ProgramKey + "\\Default";
const std::string AllowKey = ProgramKey + "\\Allow";

const std::string Filler(8, '\xCC');  // marks the bytes past a buffer's capacity

// Gives each test an absent program key and an empty list of faults. Tests prepare values with the
// raw helpers, call the store, and then look at three things: the result, the bytes left in the
// registry, and the messages reported on the way.
class RegistrySettings : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteKeyTree(ProgramKey);
        // The handler holds a pointer to this fixture, so TearDown has to take it away before the
        // object is gone.
        SetRegistryErrorHandler([this](const char* text) { faults.push_back(text); });
    }
    void TearDown() override {
        SetRegistryErrorHandler(nullptr);
        DeleteKeyTree(ProgramKey);
    }

    // If the value cannot be read, the result has type 0 and no data, and the caller's comparison
    // usually fails too, beside the message naming the key.
    RawValue Stored(const std::string& key, const char* name) {
        RawValue value{};
        EXPECT_TRUE(ReadRawValue(key, name, value)) << key << " " << name;
        return value;
    }

    // Reads through the store into a buffer with filler past its capacity and
    // checks that the filler is untouched; returns the text up to its NUL.
    std::string ReadText(const char* section, const char* name, const char* defaultText,
                         DWORD capacity) {
        // Prefilled with a byte other than NUL, so a NUL found later was put there by the store.
        // For a capacity of 6 the buffer holds 6 such bytes and then 8 of filler.
        std::string buffer(capacity, '\x55');
        buffer += Filler;
        // The store is told the capacity only, not that the buffer really goes on behind it.
        ReadSettingText(section, name, defaultText, &buffer[0], capacity);
        EXPECT_EQ(buffer.substr(capacity), Filler) << "written past the capacity of " << capacity;
        // Without any NUL, find returns npos, which is larger than the capacity, so the check
        // below fails and the whole buffer is returned.
        size_t end = buffer.find('\0');
        EXPECT_LT(end, size_t{capacity}) << "no NUL within the capacity";
        return buffer.substr(0, end);
    }

    // What the store reported, in order.
    std::vector<std::string> faults;
};

TEST_F(RegistrySettings, FirstStartStoresEveryDefaultWithoutAMessage) {
    ASSERT_FALSE(KeyExists(ProgramKey));
    // Starting at -1 shows that each 0 checked below was really delivered by a read.
    int cardLength = -1, allowCoer = -1, allowDate = -1, allowSite = -1, allowLength = -1,
        coercivity = -1;
    ReadSettingNumber("Default", "CardLength", 0, cardLength);
    std::string port = ReadText("Default", "ComPort", "COM1:", 6);
    std::string site = ReadText("Default", "SiteId", "000", 4);
    ReadSettingNumber("Allow", "Coercivity", 0, allowCoer);
    ReadSettingNumber("Allow", "ExpiryDate", 0, allowDate);
    ReadSettingNumber("Allow", "SiteID", 0, allowSite);
    ReadSettingNumber("Allow", "CardLength", 0, allowLength);
    ReadSettingNumber("Default", "Coercivity", 0, coercivity);

    EXPECT_EQ(port, "COM1:");
    EXPECT_EQ(site, "000");
    for (int number : {cardLength, allowCoer, allowDate, allowSite, allowLength, coercivity}) {
        EXPECT_EQ(number, 0);
    }
    EXPECT_EQ(Stored(DefaultKey, "CardLength"), NumberValue(0));
    EXPECT_EQ(Stored(DefaultKey, "ComPort"), TextValue("COM1:"));
    EXPECT_EQ(Stored(DefaultKey, "SiteId"), TextValue("000"));
    // Three characters and the NUL: the default fills its 4 bytes exactly when it is read back
    // with a capacity of 4.
    EXPECT_EQ(Stored(DefaultKey, "SiteId").data.size(), 4u);
    EXPECT_EQ(Stored(DefaultKey, "Coercivity"), NumberValue(0));
    for (const char* name : {"Coercivity", "ExpiryDate", "SiteID", "CardLength"}) {
        EXPECT_EQ(Stored(AllowKey, name), NumberValue(0)) << name;
    }
    EXPECT_TRUE(faults.empty());
}

TEST_F(RegistrySettings, KeyIsNamedAfterTheRunningExecutable) {
    EXPECT_EQ(GetExeBaseName(), "registry_settings_test");
    WriteSettingNumber("Default", "CardLength", 2);
    EXPECT_EQ(Stored(DefaultKey, "CardLength"), NumberValue(2));
    // Opening creates the key, since only the other section has been written so far. The caller
    // owns the handle and closes it.
    HKEY key = OpenSettingsKey("Allow");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(AllowKey));
    EXPECT_TRUE(faults.empty());
}

// One stored value and the outcome of reading it as text. When replacedByDefault is set, the read
// must also have overwritten the stored value with the default; otherwise type and bytes stay as
// they were.
struct TextCase {
    const char* what;
    RawValue stored;
    DWORD capacity;
    const char* defaultText;
    std::string expected;
    bool replacedByDefault;
};

// Fitting is decided by bytes including a NUL, which is added when the data lacks one. "COM10"
// with its NUL takes 6 bytes and fits 6, while "COM10:" needs 7, so the default is returned and
// stored. The type plays no part: the binary bytes "12" read as text and stay binary, and the
// number 0x3231 lies in memory as 31 32 00 00 and reads as "12".
TEST_F(RegistrySettings, TextReadsWhatFitsItsCapacityAndReplacesTheRest) {
    const std::vector<TextCase> cases = {
        {"5 characters fill a capacity of 6", TextValue("COM10"), 6, "COM1:", "COM10", false},
        {"6 characters do not", TextValue("COM10:"), 6, "COM1:", "COM1:", true},
        {"4 characters in 4", TextValue("0000"), 4, "000", "000", true},
        {"content is not judged", TextValue("12"), 4, "000", "12", false},
        {"empty text", TextValue(""), 4, "000", "", false},
        {"text stored without its NUL gets one", {REG_SZ, "COM10"}, 6, "COM1:", "COM10", false},
        {"no room left for the NUL", {REG_SZ, "COM10:"}, 6, "COM1:", "COM1:", true},
        {"raw bytes of another type", {REG_BINARY, "12"}, 4, "000", "12", false},
        {"raw bytes without room for a NUL", {REG_BINARY, "1234"}, 4, "000", "000", true},
        {"a number's bytes, up to their first 00", NumberValue(0x3231), 6, "COM1:", "12", false},
        {"several texts: the first", {REG_MULTI_SZ, std::string("ab\0c\0\0", 6)}, 6, "COM1:", "ab",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces type and data alike, so no row depends on what the row before left behind.
        WriteRawValue(DefaultKey, "Value", c.stored);
        EXPECT_EQ(ReadText("Default", "Value", c.defaultText, c.capacity), c.expected);
        // Looked at after the read, because it is the read that replaces an unfit value.
        EXPECT_EQ(Stored(DefaultKey, "Value"),
                  c.replacedByDefault ? TextValue(c.defaultText) : c.stored);
    }
    EXPECT_TRUE(faults.empty());
}

// A capacity of 1 has room for the NUL alone and gives "", and 3 gives "CO". What is stored must
// not depend on the reader's buffer, or one small buffer would shorten the setting for later
// readers.
TEST_F(RegistrySettings, TextDefaultIsCutToTheCapacityButStoredWhole) {
    for (DWORD capacity : {DWORD{1}, DWORD{3}}) {
        SCOPED_TRACE(capacity);
        // Removes the default stored in the round before, so that each capacity meets a missing
        // value.
        DeleteKeyTree(ProgramKey);
        EXPECT_EQ(ReadText("Default", "ComPort", "COM1:", capacity),
                  std::string("COM1:").substr(0, capacity - 1));
        EXPECT_EQ(Stored(DefaultKey, "ComPort"), TextValue("COM1:"));
    }
    EXPECT_TRUE(faults.empty());
}

// The overload that returns a string follows the same rules: the first read finds a stored value,
// the second finds none and stores its default.
TEST_F(RegistrySettings, TextIntoAnAnsiString) {
    WriteRawValue(DefaultKey, "ComPort", TextValue("COM10"));
    EXPECT_EQ(ReadSettingText("Default", "ComPort", "COM1:", 6), "COM10");
    EXPECT_EQ(ReadSettingText("Default", "SiteId", "000", 4), "000");
    EXPECT_EQ(Stored(DefaultKey, "SiteId"), TextValue("000"));
}

// The counterpart of TextCase for numbers; a replaced value must end up as a REG_DWORD holding the
// default.
struct NumberCase {
    const char* what;
    RawValue stored;
    int defaultValue;
    int expected;
    bool replacedByDefault;
};

// Unlike text, a number is judged by its type: "12" with its NUL takes 3 bytes and would fit, yet
// it is replaced, and so are 4 bytes of REG_BINARY. A REG_DWORD shorter than 4 bytes is accepted
// with its missing high bytes as 0, so the single byte 02 reads as 2 and no data reads as 0 rather
// than as the default 3. The bytes 01 00 00 80 make 0x80000001, which is INT_MIN + 1.
TEST_F(RegistrySettings, NumberReadsANumberOfUpToFourBytesAndReplacesAnythingElse) {
    const std::vector<NumberCase> cases = {
        {"a stored number", NumberValue(1), 0, 1, false},
        {"all bits set is -1", NumberValue(0xFFFFFFFF), 0, -1, false},
        {"high bit set", {REG_DWORD, std::string("\x01\x00\x00\x80", 4)}, 0, INT_MIN + 1, false},
        {"one byte fills the low-order byte only", {REG_DWORD, "\x02"}, 0, 2, false},
        {"no data at all is 0", {REG_DWORD, ""}, 3, 0, false},
        {"a text of 4 characters", TextValue("1234"), 1, 1, true},
        {"a text that would fit", TextValue("12"), 1, 1, true},
        {"a switch typed as text \"0\" stays locked", TextValue("0"), 0, 0, true},
        {"an 8-byte number", {REG_QWORD, std::string(8, '\0')}, 2, 2, true},
        {"4 bytes of raw data", {REG_BINARY, std::string("\x01\x00\x00\x00", 4)}, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRawValue(AllowKey, "Value", c.stored);
        int value = -1;  // every bit set, so short data shows whether it was zero-filled
        ReadSettingNumber("Allow", "Value", c.defaultValue, value);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(Stored(AllowKey, "Value"),
                  c.replacedByDefault ? NumberValue(static_cast<DWORD>(c.defaultValue)) : c.stored);
    }
    EXPECT_TRUE(faults.empty());
}

TEST_F(RegistrySettings, WritesStoreTextWithItsNulAndNumbersAsFourBytes) {
    // Each value starts with the type that the write below does not use, so the writes must change
    // the type as well as the data.
    WriteRawValue(DefaultKey, "Coercivity", TextValue("High"));
    WriteRawValue(DefaultKey, "SiteId", NumberValue(7));

    WriteSettingText("Default", "SiteId", "000");
    WriteSettingNumber("Default", "Coercivity", -1);
    WriteSettingText("Allow", "Empty", "");

    EXPECT_EQ(Stored(DefaultKey, "SiteId"), TextValue("000"));
    EXPECT_EQ(Stored(DefaultKey, "Coercivity"), (RawValue{REG_DWORD, "\xFF\xFF\xFF\xFF"}));
    // An empty text is still one byte long, its NUL.
    EXPECT_EQ(Stored(AllowKey, "Empty"), (RawValue{REG_SZ, std::string(1, '\0')}));
    EXPECT_TRUE(faults.empty());
}

// What one refused store reports, in this order: the later two steps are reported as well although
// the key could not be opened. Tests compare the whole list, so an extra message from the read
// itself would fail them.
const std::vector<std::string> WriteFailure = {"Trying to Create KeyEx", "Trying to Set ValueEx",
                                               "Trying to Close Handle"};

// A standard user: the keys may be read, not written.
TEST_F(RegistrySettings, WithoutWriteAccessReadsGiveTheStoredValuesAndOnlyStoresAreRefused) {
    // Values are prepared before access is taken away, because WriteRawValue asks for every right
    // on the key.
    WriteRawValue(DefaultKey, "ComPort", TextValue("COM7:"));
    WriteRawValue(DefaultKey, "CardLength", NumberValue(2));
    WriteRawValue(AllowKey, "SiteID", TextValue("1"));
    DenyWriteAccess(DefaultKey);
    DenyWriteAccess(AllowKey);
    // Compared again at the end to show that none of the refused stores changed a value, whatever
    // the calls returned.
    const std::vector<RawValue> before = ValuesBelow(ProgramKey);

    EXPECT_EQ(ReadText("Default", "ComPort", "COM1:", 6), "COM7:");
    int cardLength = -1;
    ReadSettingNumber("Default", "CardLength", 0, cardLength);
    EXPECT_EQ(cardLength, 2);
    EXPECT_TRUE(faults.empty());

    // A missing value and a number of the wrong type: the default, after the
    // messages of its refused store alone.
    EXPECT_EQ(ReadText("Default", "SiteId", "000", 4), "000");
    EXPECT_EQ(faults, WriteFailure);
    // Emptied after each step so that the next comparison sees the messages of one operation only.
    faults.clear();
    int allowSite = -1;
    ReadSettingNumber("Allow", "SiteID", 0, allowSite);
    EXPECT_EQ(allowSite, 0);
    EXPECT_EQ(faults, WriteFailure);
    faults.clear();

    WriteSettingNumber("Default", "CardLength", 1);
    EXPECT_EQ(faults, WriteFailure);
    EXPECT_EQ(ValuesBelow(ProgramKey), before);
}

// The question itself creates both keys and must stay silent, even when the answer is no. Denying
// one key at a time shows that a single writable section is not enough.
TEST_F(RegistrySettings, SettingsCanBeStoredOnlyWhereBothKeysMayBeWritten) {
    EXPECT_TRUE(CanStoreSettings());
    EXPECT_TRUE(KeyExists(DefaultKey) && KeyExists(AllowKey));
    for (const std::string* key : {&DefaultKey, &AllowKey}) {
        SCOPED_TRACE(*key);
        // Also gets rid of the access entry from the round before, which would otherwise make the
        // first check of this round fail.
        DeleteKeyTree(ProgramKey);
        // Creates both keys again, and DenyWriteAccess needs an existing key to work on.
        ASSERT_TRUE(CanStoreSettings());
        DenyWriteAccess(*key);
        EXPECT_FALSE(CanStoreSettings());
    }
    EXPECT_TRUE(faults.empty());
}

// A key that cannot be created: a non-volatile key may not live under a volatile one.
TEST_F(RegistrySettings, WhenTheKeyCannotBeCreatedNothingIsStored) {
    HKEY parent;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProgramKey.c_str(), 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &parent, nullptr),
              ERROR_SUCCESS);
    // Closing the handle does not remove the volatile key; it stays in the way until TearDown
    // deletes it.
    RegCloseKey(parent);

    int allowSite = -1;
    // The default is 1 here, so a result of 0 or an untouched -1 would be noticed.
    ReadSettingNumber("Allow", "SiteID", 1, allowSite);
    EXPECT_EQ(allowSite, 1);
    EXPECT_EQ(faults, WriteFailure);
    faults.clear();

    // The old content fills the array with its NUL, so the default has to replace all of it to
    // compare equal.
    char site[4] = "abc";
    ReadSettingText("Allow", "Note", "000", site, sizeof site);
    EXPECT_STREQ(site, "000");
    EXPECT_EQ(faults, WriteFailure);
    faults.clear();

    WriteSettingText("Allow", "Note", "x");
    EXPECT_EQ(faults, WriteFailure);
    faults.clear();

    // Opening alone neither sets a value nor closes a handle, so a single message is expected
    // instead of three.
    EXPECT_EQ(OpenSettingsKey("Allow"), nullptr);
    EXPECT_EQ(faults, std::vector<std::string>{"Trying to Create KeyEx"});
    EXPECT_FALSE(KeyExists(AllowKey));
}


// A reader keeps what it read until the watch tells of a change: each value set
// under the program's key, in either section, is told once; a key beside it is not.
TEST_F(RegistrySettings, AWatchTellsOfEachChangeUnderTheProgramsKeyOnce) {
    // Begins with the same characters as the program's key but is a sibling of it, not a subkey.
    const std::string Beside = ProgramKey + "_beside\\Allow";
    // Creates the program's key with both sections before the watch exists; without that key each
    // look would count as a change and the second look below would fail.
    ASSERT_TRUE(CanStoreSettings());
    TSettingsWatch watch;
    // The first look reports a change though nothing was written, so a reader that starts with
    // nothing reads once.
    EXPECT_TRUE(watch.Changed()) << "the first look";
    EXPECT_FALSE(watch.Changed());
    for (const std::string* key : {&AllowKey, &DefaultKey}) {
        SCOPED_TRACE(*key);
        WriteRawValue(*key, "SiteID", NumberValue(1));
        EXPECT_TRUE(watch.Changed());
        // Asking takes the change away. The next round then shows that the watch is ready again
        // after having told of one.
        EXPECT_FALSE(watch.Changed()) << "told once";
    }
    WriteRawValue(Beside, "SiteID", NumberValue(0));
    EXPECT_FALSE(watch.Changed());
    // This key lies outside the tree that TearDown deletes, so the test removes it itself.
    DeleteKeyTree(ProgramKey + "_beside");
    EXPECT_TRUE(faults.empty());
}

// Nothing to watch: a reader reads every time.
TEST_F(RegistrySettings, WithoutTheProgramsKeyEveryLookIsAChange) {
    // SetUp has deleted the key and nothing here creates it. A watch that answered false would
    // leave a reader with old values for good.
    TSettingsWatch watch;
    EXPECT_TRUE(watch.Changed());
    EXPECT_TRUE(watch.Changed());
}

}  // namespace
