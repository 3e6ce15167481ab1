/*
 * Checks the write frame and the read parser against bytes spelled out by hand, so that a fault
 * shared by composing and parsing cannot cancel itself out. Small builders make the inputs and the
 * expected results: one wraps card data in a well-formed reply, others give the result for no
 * data, unsplit data and split data. Two tables then run through ComposeWriteFrame and
 * ParseReadReply, which are compared independently of each other. Control bytes are made readable
 * before they reach a failure message.
 */
#include "device/CardData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <vector>

// Stands outside the unnamed namespace, like PrintTo below, because gtest finds both through the
// namespace of their argument type. A new field in TReadResult has to be added to both, or a
// difference in it goes unnoticed or unprinted.
bool operator==(const TReadResult& a, const TReadResult& b)
{
    return a.HasData == b.HasData && a.IsSplit == b.IsSplit && a.HasExpiry == b.HasExpiry &&
           a.Site == b.Site && a.CardNo == b.CardNo && a.Expiry == b.Expiry && a.Ok == b.Ok;
}

namespace {

// Different bytes always give different text, because the backslash is escaped too: ESC, s,
// backslash becomes \x1Bs\x5C. The loop variable is unsigned since a byte from 80 up could
// otherwise be negative and print with extra F digits.
std::string Visible(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace

void PrintTo(const TReadResult& r, std::ostream* os)
{
    *os << "{HasData=" << r.HasData << " IsSplit=" << r.IsSplit << " HasExpiry=" << r.HasExpiry
        << " Site=\"" << Visible(r.Site) << "\" CardNo=\"" << Visible(r.CardNo) << "\" Expiry=\""
        << Visible(r.Expiry) << "\" Ok=" << r.Ok << "}";
}

namespace {

using Bytes = std::string;

// Bytes of a literal, 00 bytes included.
template <std::size_t N>
Bytes B(const char (&literal)[N])
{
    // N counts the terminating 00, hence N - 1. Building from the bare pointer would stop at the
    // first 00: B("123\x00" "0042") keeps all 8 bytes, not 3. Literals are broken after an escape
    // where a hex digit follows, as \x takes in every hex digit behind it.
    return Bytes(literal, N - 1);
}

// A well-formed read reply around the given card data and status byte.
Bytes Reply(const Bytes& cardData, char status = '0')
{
    // The ';' is the one byte that the parser skips after the track tag, so cardData starts right
    // behind it.
    return B("\x1bs\x1b\x02;") + cardData + B("?\x1c\x1b") + status;
}

TReadResult NoData() { return {}; }

// The result when the length fits no layout: everything stays in CardNo, and Site and Expiry
// remain empty.
TReadResult Whole(const Bytes& cardData, bool ok)
{
    TReadResult r;
    r.HasData = true;
    r.CardNo = cardData;
    r.Ok = ok;
    return r;
}

TReadResult Split(const Bytes& site, const Bytes& cardNo, const Bytes& expiry, bool ok)
{
    TReadResult r;
    r.HasData = true;
    r.IsSplit = true;
    // Derived from the text, so an expected expiry flag can never disagree with the expected
    // expiry.
    r.HasExpiry = !expiry.empty();
    r.Site = site;
    r.CardNo = cardNo;
    r.Expiry = expiry;
    r.Ok = ok;
    return r;
}

const int FourDigit = CardLength4Digit;
const int SixDigit = CardLength6Digit;
const int Variable = CardLengthVariable;

TEST(ComposeWriteFrame, GivesTheWriteCommandByteForByte)
{
    struct Case {
        const char* site;
        const char* cardNo;
        const char* expiry;
        Bytes line; // as it goes out, with the ESC that the sender adds
    };
    const Case cases[] = {
        {"123", "0042", "251231",
         B("\x1b\x77\x1b\x73\x1b\x02\x31\x32\x33\x30\x30\x34\x32\x32\x35\x31\x32\x33\x31\x3f\x1c")},
        {"123", "000042", "",
         B("\x1b\x77\x1b\x73\x1b\x02\x31\x32\x33\x30\x30\x30\x30\x34\x32\x3f\x1c")},
        // "Variable" with an empty card number: site ID and expiry alone.
        {"123", "", "251231", B("\x1bw\x1bs\x1b\x02" "123251231?\x1c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.line));
        // ComposeWriteFrame leaves out the leading ESC, so it is put in front here. Comparing the
        // visible forms is as strict as comparing the bytes, and a mismatch prints readably.
        EXPECT_EQ(Visible(ESC + ComposeWriteFrame(c.site, c.cardNo, c.expiry)), Visible(c.line));
    }
}

// A split needs an exact length: 3 for the site plus the card number's width, with or without 6
// for the expiry. That is 7 or 13 under FourDigit and 9 or 15 under SixDigit. So 1230042251231, 13
// long, splits as 4 digit but stays whole as 6 digit, and 12310000, 8 long, stays whole. Content
// is not looked at: 1234567890123 under FourDigit gives 123, 4567 and 890123.
TEST(ParseReadReply, TakesRepliesApartByTheirStructureAndLengthsAlone)
{
    const Bytes long300(300, '7');
    struct Case {
        const char* what;
        Bytes reply;
        // A plain int, so that rows can pass choices that match no card length, such as -1 and 3.
        int cardLength;
        TReadResult expected;
    };
    // Ok needs an end mark, then an FS, then '0' as the second byte after that FS. The first FS
    // behind the end mark decides: with FS ESC 1 FS ESC 0 the status is '1' and Ok is false,
    // though the parts are kept. A 00 cuts the reply, so FS 00 0 has no status left. The 255-byte
    // cut shortens only the card data: 300 bytes with an end mark still reach their status,
    // without one they do not.
    const std::vector<Case> cases = {
        // The worked example: any byte after the tag and after FS.
        {"example", B("\x1bs\x1b\x02X1230042?\x1cY0"), FourDigit, Split("123", "0042", "", true)},
        {"4 digit with expiry", Reply("1230042251231"), FourDigit, Split("123", "0042", "251231", true)},
        {"6 digit", Reply("123000042"), SixDigit, Split("123", "000042", "", true)},
        {"6 digit with expiry", Reply("123000042251231"), SixDigit, Split("123", "000042", "251231", true)},
        {"outgrown 4 digit number", Reply("12310000"), FourDigit, Whole("12310000", true)},
        {"4 digit card read as 6 digit", Reply("1230042251231"), SixDigit, Whole("1230042251231", true)},
        {"6 digit card read as 4 digit", Reply("123000042"), FourDigit, Whole("123000042", true)},
        {"10-digit number taken for an expiry", Reply("1234567890123"), FourDigit,
         Split("123", "4567", "890123", true)},
        {"variable, empty", Reply(""), Variable, Whole("", true)},
        {"variable, 5", Reply("12345"), Variable, Whole("12345", true)},
        {"variable, 7", Reply("1230042"), Variable, Whole("1230042", true)},
        {"variable, 9", Reply("123000042"), Variable, Whole("123000042", true)},
        {"variable, 13", Reply("1230042251231"), Variable, Whole("1230042251231", true)},
        {"variable, 15", Reply("123000042251231"), Variable, Whole("123000042251231", true)},
        {"nothing selected", Reply("1230042"), -1, Whole("1230042", true)},
        {"choice out of range", Reply("123000042"), 3, Whole("123000042", true)},
        {"letters and control bytes split by length", Reply(B("AB\x01" "DEFG")), FourDigit,
         Split(B("AB\x01"), "DEFG", "", true)},
        {"end mark right after the skipped byte", Reply(""), FourDigit, Whole("", true)},
        {"skipped byte is never examined", B("\x1bs\x1b\x02?1230042?\x1c\x1b" "0"), FourDigit,
         Split("123", "0042", "", true)},
        {"tracks before the tag are skipped",
         B("\x1bs\x1b\x01%AB\x1b?\x1b\x02;1230042?\x1b\x03" "99?\x1c\x1b" "0"), FourDigit,
         Split("123", "0042", "", true)},
        {"bare status", B("\x1b" "0"), FourDigit, NoData()},
        {"empty reply", "", FourDigit, NoData()},
        {"block start not first", "x" + Reply("1230042"), FourDigit, NoData()},
        {"no track tag", B("\x1bs\x1b\x01;1230042?\x1c\x1b" "0"), FourDigit, NoData()},
        {"tag's ESC is the last byte", B("\x1bs\x1b"), FourDigit, NoData()},
        {"ends right after the tag", B("\x1bs\x1b\x02"), FourDigit, NoData()},
        {"ends after the skipped byte", B("\x1bs\x1b\x02;"), Variable, Whole("", false)},
        {"no end mark", B("\x1bs\x1b\x02;1230042"), FourDigit, Split("123", "0042", "", false)},
        {"no block end", B("\x1bs\x1b\x02;1230042?\x1b" "0"), FourDigit, Split("123", "0042", "", false)},
        {"block end alone", B("\x1bs\x1b\x02;1230042?\x1c"), FourDigit, Split("123", "0042", "", false)},
        {"block end and one byte", B("\x1bs\x1b\x02;1230042?\x1c\x1b"), FourDigit,
         Split("123", "0042", "", false)},
        {"failing status keeps the parts", Reply("1230042251231", '1'), FourDigit,
         Split("123", "0042", "251231", false)},
        {"byte between FS and status unexamined", B("\x1bs\x1b\x02;1230042?\x1c\x1c" "0"), FourDigit,
         Split("123", "0042", "", true)},
        {"the first FS decides", B("\x1bs\x1b\x02;1230042?\x1c\x1b" "1\x1c\x1b" "0"), FourDigit,
         Split("123", "0042", "", false)},
        {"FS inside the card data does not count", B("\x1bs\x1b\x02;1\x1cx0?"), Variable,
         Whole(B("1\x1cx0"), false)},
        {"FS found after bytes that follow the end mark", B("\x1bs\x1b\x02;1230042?\x1b\x03" "1?\x1c\x1b" "0"),
         FourDigit, Split("123", "0042", "", true)},
        {"00 ends the card data and the reply", Reply(B("123\x00" "0042")), FourDigit, Whole("123", false)},
        {"00 before the status", B("\x1bs\x1b\x02;1230042?\x1c\x00" "0"), FourDigit,
         Split("123", "0042", "", false)},
        {"00 inside the block start", B("\x1b\x00s\x1b\x02;1230042?\x1c\x1b" "0"), FourDigit, NoData()},
        {"255 bytes kept whole", Reply(long300.substr(0, 255)), Variable, Whole(long300.substr(0, 255), true)},
        {"longer card data cut at 255", Reply(long300), Variable, Whole(long300.substr(0, 255), true)},
        {"cut card data without end mark", B("\x1bs\x1b\x02;") + long300, FourDigit,
         Whole(long300.substr(0, 255), false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseReadReply(c.reply, c.cardLength), c.expected) << Visible(c.reply);
    }
}

} // namespace
