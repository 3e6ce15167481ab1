// Writing one card: the checks of the fields in their order with their messages,
// the fixed-width card number, the frame on the line, the device's answer in the
// status line, and Cancel while the card is pending.
#include <ostream>
#include <string>
#include <vector>

#include "SessionTest.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {
namespace {

using Write = SessionTest;

struct FieldsCase {
    const char* what;
    const char* site;
    int cardLength;
    const char* cardNo;
    const char* expiry;
    const char* message;   // null: accepted
    const char* cardData;  // accepted: the card data in the frame
    const char* cardNoAfter;
};

std::ostream& operator<<(std::ostream& out, const FieldsCase& c) { return out << c.what; }

class WriteFields : public Write, public ::testing::WithParamInterface<FieldsCase> {};

// Each row: the one message and nothing on the line, or no message and the
// exact frame; and what the card-number field holds afterwards.
TEST_P(WriteFields, CheckedInOrder) {
    const FieldsCase& c = GetParam();
    SetFields(c.site, c.cardLength, c.cardNo, c.expiry);
    session->Write();

    if (c.message) {
        EXPECT_EQ(view.Told, std::vector<std::string>{c.message});
        device.Run({D::Silence(50)});
        EXPECT_TRUE(view.Idle());
        EXPECT_EQ(view.ButtonsShown, std::vector<CardButtons>{});
        EXPECT_EQ(view.Status, "");
    } else {
        EXPECT_EQ(view.Told, std::vector<std::string>{});
        device.Run({D::Expect(WriteFrame(c.cardData)), D::Silence(50)});
        EXPECT_TRUE(view.Busy());
        EXPECT_EQ(view.Status, "Write Mode: Swipe a Card");
    }
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Shown.CardNo, c.cardNoAfter);
    EXPECT_EQ(view.Shown.Site, c.site);
    EXPECT_EQ(view.ExpiriesShown, std::vector<std::string>{}) << "the expiry field is never rewritten";
}

const char* const SiteMessage = "Site ID MUST BE 3 Digits";
const char* const NotNumeric = "Card No. NOT Numeric";
const char* const NotDigits = "Card No. MUST BE Numeric";
const char* const DateMessage = "Date MUST BE of the form YYMMDD";

INSTANTIATE_TEST_SUITE_P(Table, WriteFields, ::testing::Values(
    FieldsCase{"site trimmed", " 123 ", L4, "42", "", nullptr, "1230042", "0042"},
    FieldsCase{"site of two digits", "12", L4, "42", "", SiteMessage, nullptr, "42"},
    FieldsCase{"site of four digits", "1234", L4, "42", "", SiteMessage, nullptr, "42"},
    FieldsCase{"site with a letter", "12a", L4, "42", "", SiteMessage, nullptr, "42"},
    FieldsCase{"4 Digit, empty", "123", L4, "", "", NotNumeric, nullptr, ""},
    FieldsCase{"4 Digit, trailing blank", "123", L4, "42 ", "", NotNumeric, nullptr, "42 "},
    FieldsCase{"4 Digit, negative", "123", L4, "-5", "", NotDigits, nullptr, "-0005"},
    FieldsCase{"4 Digit, 42", "123", L4, "42", "251231", nullptr, "1230042251231", "0042"},
    FieldsCase{"4 Digit, outgrown", "123", L4, "12345", "", nullptr, "12312345", "12345"},
    FieldsCase{"4 Digit, hexadecimal", "123", L4, "$1F", "", nullptr, "1230031", "0031"},
    FieldsCase{"6 Digit, 42 after blanks", "123", L6, "  42", "", nullptr, "123000042", "000042"},
    FieldsCase{"6 Digit, empty", "123", L6, "", "", NotNumeric, nullptr, ""},
    FieldsCase{"Variable, empty", "123", LV, "", "251231", nullptr, "123251231", ""},
    FieldsCase{"Variable, leading zeros", "123", LV, "00123", "", nullptr, "12300123", "00123"},
    FieldsCase{"Variable, trimmed", "123", LV, " 42 ", "", nullptr, "12342", " 42 "},
    FieldsCase{"Variable, letters", "123", LV, "4a2", "", NotDigits, nullptr, "4a2"},
    FieldsCase{"no card length, left as typed", "123", -1, "42", "", nullptr, "12342", "42"},
    FieldsCase{"expiry of four digits", "123", L4, "42", "2512", DateMessage, nullptr, "0042"},
    FieldsCase{"expiry that is no date", "123", L4, "42", "991399", nullptr, "1230042991399", "0042"},
    FieldsCase{"expiry trimmed", "123", L4, "42", " 251231 ", nullptr, "1230042251231", "0042"},
    FieldsCase{"bad site and bad expiry", "12", L4, "42", "1", SiteMessage, nullptr, "42"}));

struct ReplyCase {
    const char* what;
    std::vector<std::string> bursts;  // the device's answer
    DWORD gapMs;
    const char* status;
    Script after;  // what the device hears and answers afterwards
};

std::ostream& operator<<(std::ostream& out, const ReplyCase& c) { return out << c.what; }

class WriteReply : public Write, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(WriteReply, EndsIdleWithItsStatus) {
    const ReplyCase& c = GetParam();
    SetFields("123", L4, "42", "");
    Script script{D::Expect(WriteFrame("1230042")), D::SendBursts(c.bursts, c.gapMs)};
    script.insert(script.end(), c.after.begin(), c.after.end());
    device.Run(script);
    session->Write();
    ASSERT_TRUE(PumpUntil([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, c.status);
    EXPECT_EQ(view.Shown.CardNo, "0042");
    EXPECT_FALSE(session->CardAwaited());
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

// A check that the device answers: it tells whether a status byte is still on its way.
const Script Checked{D::Expect(Esc + "e"), D::Send(Esc + "y")};

INSTANTIATE_TEST_SUITE_P(Table, WriteReply, ::testing::Values(
    ReplyCase{"success", {Ok}, 0, "Write Successfull", {}},
    ReplyCase{"error status", {Esc + "1"}, 0, "Write Failure", {}},
    // The status pair decides; what trails it is no part of the answer.
    ReplyCase{"success and one byte more", {Ok + "x"}, 0, "Write Successfull", {}},
    // A stray byte while the card is awaited is no answer: the device still
    // waits for the card, and its answer comes to this write.
    ReplyCase{"a stray byte, then success", {"\xff", Ok}, 100, "Write Successfull", {}},
    ReplyCase{"a 00 byte, then an error status", {std::string(1, '\0'), Esc + "1"}, 100, "Write Failure", {}},
    // A slow adapter hands the status byte over long after its ESC.
    ReplyCase{"success torn in two", {Esc, "0"}, 300, "Write Successfull", {}},
    ReplyCase{"error status torn in two", {Esc, "1"}, 300, "Write Failure", {}},
    // Later than the status wait: the check finds the status byte before its answer.
    ReplyCase{"status byte 800 ms after its ESC", {Esc, "0"}, 800, "Write Successfull", Checked},
    // The card may well be written: never "Write Failure".
    ReplyCase{"ESC alone", {Esc}, 0, "Result Unknown, Check the Card", Checked}));

struct CancelCase {
    const char* what;
    Script crossing;     // what the device sends after it heard ESC a
    const char* status;  // once the Cancel is settled
};

// The device may have taken a card just before it heard ESC a: its answer
// crosses the Cancel. A written card is told, as it is recorded; otherwise
// the Cancel leaves an empty status line.
TEST_F(Write, CancelWhilePendingSettlesWhetherTheCardWasWritten) {
    const CancelCase cases[] = {
        {"nothing crosses", {}, ""},
        {"a success crosses", {D::Send(Ok)}, "Card Written before the Cancel"},
        {"an error status crosses", {D::Send(Esc + "1")}, ""},
        {"only an ESC crosses", {D::Send(Esc)}, "Result Unknown, Check the Card"},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetFields("123", L4, "42", "");
        device.Run({D::Expect(WriteFrame("1230042"))});
        session->Write();
        EXPECT_EQ(device.Finish(), "");

        device.Run(CancelSettled(c.crossing));
        session->Cancel();
        EXPECT_EQ(view.Status, "");
        // No other card command starts before the Cancel is settled.
        EXPECT_EQ(view.Buttons, CardButtons::Settling);
        ASSERT_TRUE(PumpUntil([&] { return view.Idle(); }));
        EXPECT_EQ(device.Finish(), "");
        EXPECT_EQ(view.Status, c.status);
        EXPECT_EQ(view.Told, std::vector<std::string>{});

        // The next write takes only its own answer.
        device.Run({D::Expect(WriteFrame("1230042")), D::Send(Esc + "1")});
        session->Write();
        ASSERT_TRUE(PumpUntil([&] { return view.Idle(); }));
        EXPECT_EQ(device.Finish(), "");
        EXPECT_EQ(view.Status, "Write Failure");
    }
}

}  // namespace
}  // namespace sessiontest
