// The batch command's CSV file: what a spreadsheet or an enrolment system
// exports is read as its cards, in order; anything else is refused with the
// line it is on, and no card of it is taken.
#include <gtest/gtest.h>

#include "console/BatchFile.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;  // card, expiry, site

Rows Read(const std::string& text, std::string& problem) {
    std::vector<TBatchRow> rows;
    Rows read;
    if (!ParseBatchText(text, rows, problem)) return read;
    for (const TBatchRow& row : rows) read.push_back({row.Card, row.Expiry, row.Site});
    return read;
}

TEST(BatchFile, ReadsTheCardsOfWhatIsExported) {
    struct Case {
        const char* why;
        std::string text;
        Rows rows;
    } cases[] = {
        {"the card column alone", "card\n0150\n151\n", {{"0150", "", ""}, {"151", "", ""}}},
        {"columns in any order and case, CRLF, a byte order mark",
         "\xEF\xBB\xBFSite,Expiry,CARD\r\n123,271231,0150\r\n,,0151\r\n",
         {{"0150", "271231", "123"}, {"0151", "", ""}}},
        {"quoted fields, a doubled quote, a comma inside", "card,site\n\"0150\",\"1,2\"\"3\"\n",
         {{"0150", "", "1,2\"3"}}},
        {"blanks around a cell are not the card's", "card , expiry\n 0150 , 271231 \n", {{"0150", "271231", ""}}},
        {"blank lines and no last line end", "card\n\n0150\n\n0151", {{"0150", "", ""}, {"0151", "", ""}}},
        {"a header and no cards", "card\n", {}},
        // Not the program's to judge here: the session's checks refuse it, at its turn.
        {"a card the window will refuse", "card\n12x\n", {{"12x", "", ""}}},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(Read(c.text, problem), c.rows) << c.why;
        EXPECT_EQ(problem, "") << c.why;
    }
}

TEST(BatchFile, RefusesWhatIsNotSuchAFileAndSaysWhere) {
    struct Case {
        const char* why;
        std::string text;
        std::string problem;
    } cases[] = {
        {"empty", "", "the file is empty: it needs a header line"},
        {"no card column", "number\n0150\n", "line 1: unknown column \"number\" (the columns are card, expiry, site)"},
        {"only other columns", "site\n123\n", "line 1: no column card"},
        {"a column twice", "card,Card\n1,2\n", "line 1: the column card is there twice"},
        {"a row with a field too many", "card\n0150\n0151,123\n", "line 3: 2 fields, the header has 1"},
        {"a row with a field too few", "card,site\n0150\n", "line 2: 1 fields, the header has 2"},
        {"a quote that never ends", "card\n\"0150\n", "line 2: a quoted field does not end"},
        {"text after a quoted field", "card\n\"01\"50\n", "line 2: text after a quoted field"},
    };
    for (const Case& c : cases) {
        std::string problem;
        std::vector<TBatchRow> rows;
        EXPECT_FALSE(ParseBatchText(c.text, rows, problem)) << c.why;
        EXPECT_EQ(problem, c.problem) << c.why;
    }
}

}  // namespace
