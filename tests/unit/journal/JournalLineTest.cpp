// The journal's line: RFC 4180 fields, the columns in their order, the reply in
// hex and the local time with its offset.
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
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\nfeed", "\"line\nfeed\""},
        {" padded ", " padded "},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const FieldCase& c : cases) EXPECT_EQ(CsvField(c.text), c.field) << c.text;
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
