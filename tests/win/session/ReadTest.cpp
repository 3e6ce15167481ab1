// Reading cards: each reply fills the card-number and expiry fields, a card of
// another site is warned about, a good read asks for the next card with "m",
// and a failed one ends reading.
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "SessionTest.h"
#include "vcl/VclTestSupport.h"

namespace sessiontest {
namespace {

using Read = SessionTest;

struct ReadCase {
    const char* what;
    int cardLength;
    const char* site;  // the site ID field, as typed
    std::string reply;
    const char* warning;  // null: no message
    const char* cardNoAfter;
    const char* expiryAfter;
    bool ok;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) { return out << c.what; }

class ReadReplies : public Read, public ::testing::WithParamInterface<ReadCase> {};

// The fields start as "old" and "991231". A good read goes on with "m" and
// stays busy; a failed one is idle with "Read Failure".
TEST_P(ReadReplies, FillTheFields) {
    const ReadCase& c = GetParam();
    SetFields(c.site, c.cardLength, "old", "991231");
    std::atomic<bool> answered{false};
    Script script{D::Expect(Esc + "r"), D::Send(c.reply)};
    if (c.ok) script.push_back(D::Expect(Esc + "m"));
    script.push_back(D::Do([&] { answered = true; }));
    device.Run(script);
    session->Read();
    EXPECT_EQ(view.Status, "Read Mode: Swipe a Card");
    EXPECT_TRUE(view.Busy());

    ASSERT_TRUE(PumpUntil([&] { return answered.load() && (c.ok ? session->CardAwaited() : view.Idle()); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Told, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    EXPECT_EQ(view.Shown.CardNo, c.cardNoAfter);
    EXPECT_EQ(view.Shown.Expiry, c.expiryAfter);
    EXPECT_EQ(view.Shown.Site, c.site);
    EXPECT_EQ(view.Status, c.ok ? "Read Successfull, Swipe Another" : "Read Failure");
    EXPECT_EQ(view.Buttons, c.ok ? CardButtons::Busy : CardButtons::Idle);
}

const char* const Mismatch = "Warning Site ID is 123 and does not match";

INSTANTIATE_TEST_SUITE_P(Table, ReadReplies, ::testing::Values(
    ReadCase{"with expiry", L4, "123", ReadReply("1230042251231"), nullptr, "0042", "251231", true},
    ReadCase{"without expiry: the expiry field stays", L4, "123", ReadReply("1230042"), nullptr, "0042", "991231",
             true},
    ReadCase{"another site", L4, "456", ReadReply("1230042251231"), Mismatch, "0042", "251231", true},
    ReadCase{"the site with a leading blank", L4, " 123", ReadReply("1230042"), Mismatch, "0042", "991231", true},
    ReadCase{"Variable: all of it", LV, "456", ReadReply("1230042251231"), nullptr, "1230042251231", "991231",
             true},
    ReadCase{"a 6-digit card under 4 Digit", L4, "456", ReadReply("123000042"), nullptr, "123000042", "991231",
             true},
    ReadCase{"card data, failing status", L4, "123", ReadReply("1230042251231", '1'), nullptr, "0042", "251231",
             false},
    ReadCase{"bare success status", L4, "123", Ok, nullptr, "old", "991231", false},
    ReadCase{"no block end", L4, "123", Esc + "s" + Esc + "\x02;1230042?", nullptr, "0042", "991231", false}));

// Card after card with "m", each filling the fields, until Cancel.
TEST_F(Read, GoesOnCardAfterCardUntilCancel) {
    SetFields("123", L4, "", "");
    std::atomic<bool> third{false};
    device.Run({D::Expect(Esc + "r"), D::Send(ReadReply("1230001251231")), D::Expect(Esc + "m"),
                D::Send(ReadReply("4560002")), D::Expect(Esc + "m"), D::Do([&] { third = true; })});
    session->Read();
    ASSERT_TRUE(PumpUntil([&] { return third.load() && session->CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Shown.CardNo, "0002");
    EXPECT_EQ(view.Shown.Expiry, "251231") << "a card without expiry leaves the earlier one";
    EXPECT_EQ(view.Told, std::vector<std::string>{"Warning Site ID is 456 and does not match"});
    EXPECT_EQ(view.Status, "Read Successfull, Swipe Another");

    CancelPending();
    EXPECT_EQ(view.Status, "");
    EXPECT_FALSE(session->CardAwaited());
}

}  // namespace
}  // namespace sessiontest
