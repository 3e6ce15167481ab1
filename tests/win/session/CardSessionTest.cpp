// The card session as a console host would run it: no window, a view that
// records what the operator would see, the real link, journal and settings.
#include <ostream>
#include <string>
#include <vector>

#include "SessionTest.h"
#include "device/CardData.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {
namespace {

const char* const UnknownText = "Result Unknown, Check the Card";

using CardSessionFlow = SessionTest;

struct WriteCase {
    const char* what;
    std::string reply;
    const char* status;
    int beeps;
};

std::ostream& operator<<(std::ostream& out, const WriteCase& c) { return out << c.what; }

class CardSessionWrite : public CardSessionFlow, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(CardSessionWrite, ShowsItsModeThenItsOutcome) {
    const WriteCase& c = GetParam();
    device.Run({D::Expect(WriteFrame("1230042")), D::Send(c.reply)});
    session->Write();
    EXPECT_EQ(view.Status, "Write Mode: Swipe a Card");
    EXPECT_EQ(view.Buttons, CardButtons::Busy);
    EXPECT_EQ(view.Shown.CardNo, "0042") << "the fixed width shows before the card";
    ASSERT_TRUE(PumpUntil([&] { return view.Buttons == CardButtons::Idle; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, c.status);
    EXPECT_EQ(view.Beeps, c.beeps);
    EXPECT_EQ(view.Told, std::vector<std::string>{});
    EXPECT_TRUE(session->Idle());
}

INSTANTIATE_TEST_SUITE_P(Table, CardSessionWrite,
                         ::testing::Values(WriteCase{"the device's success", Ok, "Write Successfull", 0},
                                           WriteCase{"an error status", Esc + "1", "Write Failure", 1}));

struct FieldCase {
    const char* what;
    TCardFields fields;
    const char* told;
};

std::ostream& operator<<(std::ostream& out, const FieldCase& c) { return out << c.what; }

class CardSessionFields : public CardSessionFlow, public ::testing::WithParamInterface<FieldCase> {};

// The first field in error is told; nothing goes out, the buttons stay.
TEST_P(CardSessionFields, InErrorAreToldAndNothingIsSent) {
    view.Shown = GetParam().fields;
    device.Run({D::Silence(200)});
    session->Write();
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Told, std::vector<std::string>{GetParam().told});
    EXPECT_EQ(view.ButtonsShown, std::vector<CardButtons>{});
    EXPECT_TRUE(session->Idle());
}

// A refused card is reported without an event, and takes none: the journal's
// events run on without a gap, so a missing one always means a lost line.
TEST_F(CardSessionFlow, ARefusedCardTakesNoEventNumber) {
    device.Run({D::Expect(WriteFrame("1230042")), D::Send(Ok), D::Expect(WriteFrame("1230043")), D::Send(Ok)});
    session->Write();
    ASSERT_TRUE(PumpUntil([&] { return view.Reports.size() == 1; }));
    view.Shown.CardNo = "4x";
    session->Write();
    view.Shown.CardNo = "43";
    session->Write();
    ASSERT_TRUE(PumpUntil([&] { return view.Reports.size() == 3; }));
    EXPECT_EQ(device.Finish(), "");
    const auto number = [](const std::string& event) { return std::stoul(event.substr(event.rfind('-') + 1)); };
    EXPECT_EQ(view.Reports[1].Outcome, CardOutcome::Refused);
    EXPECT_EQ(view.Reports[1].Line.Event, "");
    EXPECT_EQ(number(view.Reports[2].Line.Event), number(view.Reports[0].Line.Event) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardSessionFields,
    ::testing::Values(FieldCase{"a two-digit site", {"12", "42", "", CardLength4Digit}, "Site ID MUST BE 3 Digits"},
                      FieldCase{"no number", {"123", "4x", "", CardLength4Digit}, "Card No. NOT Numeric"},
                      FieldCase{"more than digits", {"123", "4x", "", CardLengthVariable}, "Card No. MUST BE Numeric"},
                      FieldCase{"a short expiry", {"123", "42", "2512", CardLength4Digit},
                                "Date MUST BE of the form YYMMDD"}));

class CardSessionLineGone : public CardSessionFlow {
protected:
    CardSessionLineGone() : CardSessionFlow(ScriptedDevice::HangUpLine{}) {}
};

// The line hangs up while the written card is awaited: the card may be written,
// and that is said as every "Result Unknown" is: with a beep.
TEST_F(CardSessionLineGone, DuringAWriteIsAResultUnknownWithItsBeep) {
    device.Run({D::Expect(WriteFrame("1230042")), D::HangUp()});
    session->Write();
    ASSERT_TRUE(PumpUntil([&] { return view.Told.size() == 1 && view.Buttons == CardButtons::Idle; }, 10000));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Told, std::vector<std::string>{"The reader/writer on COM13 cannot be reached"});
    EXPECT_EQ(view.Status, UnknownText);
    EXPECT_EQ(view.Beeps, 1);
}

// The line hangs up while a write waits and a coercivity change waits behind
// it: both commands end, and the operator hears of the one loss once.
TEST_F(CardSessionLineGone, WithACoercivityChangeQueuedIsToldOnce) {
    device.Run({D::Expect(WriteFrame("1230042")), D::HangUp()});
    session->Write();
    session->SetCoercivity(1);
    ASSERT_TRUE(PumpUntil(
        [&] { return session->CoercivityChanges() == 0 && session->Link().Idle() && view.Buttons == CardButtons::Idle; },
        10000));
    EXPECT_EQ(device.Finish(), "");
    PumpFor(200);
    EXPECT_EQ(view.Told, std::vector<std::string>{"The reader/writer on COM13 cannot be reached"});
    EXPECT_EQ(view.Status, UnknownText);
}

}  // namespace
}  // namespace sessiontest
