// The journal's line: RFC 4180 fields that nothing a card holds can turn into
// another line, field or formula; the columns in their order; which lines the
// pending file may hand on; the reply in hex and the local time with its offset.
#include <gtest/gtest.h>

#include "journal/JournalLine.h"

namespace {

struct FieldCase {
    const char* text;
    const char* field;
};

TEST(CsvField, QuotesOnlyWhereNeeded) {
    const FieldCase cases[] = {
        {"", ""},
        {"1230042", "1230042"},
        {"ACME\\j.doe", "ACME\\j.doe"},
        {"ACME\\Doe, John", "\"ACME\\Doe, John\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {" padded ", " padded "},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const FieldCase& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
}

// What a card's maker put on the stripe stays text of one field: no control
// character reaches the file, and no spreadsheet computes a field.
TEST(CsvField, CardDataCannotBecomeALineAFieldOrAFormula) {
    const FieldCase cases[] = {
        {"two\r\nlines", "two\\x0D\\x0Alines"},
        {"line\nfeed,ok,1", "\"line\\x0Afeed,ok,1\""},
        {"tab\there", "tab\\x09here"},
        {"\x1B" "1\x7F", "\\x1B1\\x7F"},
        {"c1 \xC2\x85 next line, \xC2\xA0 a space", "\"c1 \\x85 next line, \xC2\xA0 a space\""},
        {"\xC2", "\xC2"},  // a lone lead byte is no control character
        {"=1+2", "'=1+2"},
        {"+41 44 000", "'+41 44 000"},
        {"-2147483648", "'-2147483648"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"\r=1", "\\x0D=1"},  // begins with a backslash once shown
        {"1=1", "1=1"},
        {"'=1", "'=1"},
    };
    for (const FieldCase& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
    EXPECT_EQ(CsvField(std::string("a\0b", 3)), "a\\x00b");
}

TEST(JournalLine, ColumnsInTheHeadersOrder) {
    TJournalLine line{"01DC6F2A3C4E5F60-1A2C-7", "2026-03-05T14:07:09+01:00", "DESK-7", "ACME\\Doe, John",
                      "1.1.0", "write-seq", "123", "0042", "251231", "failed", "1B31"};
    EXPECT_EQ(FormatJournalLine(line),
              "01DC6F2A3C4E5F60-1A2C-7,2026-03-05T14:07:09+01:00,DESK-7,\"ACME\\Doe, John\",1.1.0,"
              "write-seq,123,0042,251231,failed,1B31\r\n");
    EXPECT_EQ(FormatJournalLine(TJournalLine{}), ",,,,,,,,,,\r\n");
    EXPECT_EQ(JournalFileStart, std::string("\xEF\xBB\xBF"
                                            "event,time,computer,user,version,action,site,card,expiry,outcome,"
                                            "reply\r\n"));
}

const TJournalLine DeskLine{"01DC6F2A3C4E5F60-1A2C-7", "2026-03-05T14:07:09+01:00", "DESK-7", "ACME\\Doe, John",
                            "1.1.0", "read", "=1", "0042", "", "ok", ""};

struct PendingLineCase {
    const char* what;
    std::string text;
    bool movable;
};

// Only lines as this program writes them, for this computer and account, go
// from the pending file into the journal.
TEST(IsLineOfDesk, OnlyWholeLinesOfThisComputerAndUser) {
    const std::string line = FormatJournalLine(DeskLine);
    TJournalLine otherUser = DeskLine;
    otherUser.User = "ACME\\mallory";
    TJournalLine otherComputer = DeskLine;
    otherComputer.Computer = "DESK-8";
    const PendingLineCase cases[] = {
        {"as written", line, true},
        {"another user's", FormatJournalLine(otherUser), false},
        {"another computer's", FormatJournalLine(otherComputer), false},
        {"torn", line.substr(0, line.size() - 5), false},
        {"without its CR", line.substr(0, line.size() - 2) + "\n", false},
        {"two lines in one", line + line, false},
        {"a field too many", line.substr(0, line.size() - 2) + ",\r\n", false},
        {"a formula as written by hand", "01DC6F2A3C4E5F60-1A2C-7,2026-03-05T14:07:09+01:00,DESK-7,\"ACME\\Doe, John\","
                                         "1.1.0,read,=1,0042,,ok,\r\n", false},
        {"a line break inside quotes", "01DC6F2A3C4E5F60-1A2C-7,2026-03-05T14:07:09+01:00,DESK-7,\"ACME\\Doe, John\","
                                       "1.1.0,read,\"1\r\n2\",0042,,ok,\r\n", false},
        {"quotes where none are needed", "01DC6F2A3C4E5F60-1A2C-7,2026-03-05T14:07:09+01:00,\"DESK-7\",\"ACME\\Doe, "
                                         "John\",1.1.0,read,'=1,0042,,ok,\r\n", false},
        {"an open quote", line.substr(0, line.size() - 2) + "\"\r\n", false},
        {"empty", "", false},
        {"a line break alone", "\r\n", false},
    };
    for (const PendingLineCase& c : cases) {
        EXPECT_EQ(IsLineOfDesk(c.text, "DESK-7", "ACME\\Doe, John"), c.movable) << c.what << ": " << c.text;
    }
}

TEST(HexText, TwoUpperCaseDigitsPerByte) {
    EXPECT_EQ(HexText(""), "");
    EXPECT_EQ(HexText("\x1b" "1"), "1B31");
    EXPECT_EQ(HexText(std::string("\x00\xff\x1c\x0a", 4)), "00FF1C0A");
}

TEST(LocalIsoTime, SecondsAndTheOffset) {
    EXPECT_EQ(LocalIsoTime(2026, 3, 5, 14, 7, 9, 60), "2026-03-05T14:07:09+01:00");
    EXPECT_EQ(LocalIsoTime(2026, 12, 31, 23, 59, 59, 0), "2026-12-31T23:59:59+00:00");
    EXPECT_EQ(LocalIsoTime(2026, 1, 1, 0, 0, 0, -300), "2026-01-01T00:00:00-05:00");
    EXPECT_EQ(LocalIsoTime(2026, 7, 1, 9, 30, 0, 330), "2026-07-01T09:30:00+05:30");
    EXPECT_EQ(LocalIsoTime(2026, 7, 1, 9, 30, 0, -570), "2026-07-01T09:30:00-09:30");
}

}  // namespace
