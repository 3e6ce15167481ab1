// The shipped schema on a real PostgreSQL server, through the real ODBC stack:
// one number is claimed once across desks, the desks' role can add but never
// change or remove a card line, and bound values go in as they are.
#include <gtest/gtest.h>

#include "SiteDatabase.h"

namespace {

const unsigned Timeout = 30;

class CardDatabaseSchema : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(site.Failure(), "");
        for (TOdbcConnection* desk : {&deskA, &deskB}) {
            const TOdbcStatus status = desk->Connect(site.DeskConnectionString(), Timeout);
            ASSERT_TRUE(status.Ok()) << status.State;
        }
    }

    static std::vector<std::wstring> Claim(const wchar_t* site, const wchar_t* card, const wchar_t* event) {
        return {site, card, event, L"2026-12-16T10:00:00+01:00", L"DESK7", L"ACME\\doe", L"claimed"};
    }
    std::string ClaimOn(TOdbcConnection& desk, const std::vector<std::wstring>& claim) {
        return desk.Execute(L"INSERT INTO vesk_issued (site, card, event, \"time\", computer, \"user\", state) "
                            L"VALUES (?, ?, ?, ?, ?, ?, ?)",
                            claim, Timeout).State;
    }
    static std::vector<std::wstring> Line(const std::wstring& event, const std::wstring& card) {
        return {event, L"2026-12-16T10:00:00+01:00", L"DESK7", L"ACME\\doe", L"1.1.0", L"read", L"123", card, L"",
                L"ok", L""};
    }
    TOdbcStatus AddLine(TOdbcConnection& desk, const std::vector<std::wstring>& line) {
        return desk.Execute(L"INSERT INTO vesk_cards (event, \"time\", computer, \"user\", version, action, site, "
                            L"card, expiry, outcome, reply) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            line, Timeout);
    }

    TSiteDatabase site{"card_database_schema_test"};
    TOdbcConnection deskA, deskB;
};

TEST_F(CardDatabaseSchema, ANumberIsClaimedOnceAcrossTheDesks) {
    EXPECT_EQ(ClaimOn(deskA, Claim(L"123", L"0150", L"A-1")), "");
    EXPECT_EQ(ClaimOn(deskB, Claim(L"123", L"0150", L"B-1")), "23505") << "the same number from another desk";
    EXPECT_EQ(ClaimOn(deskA, Claim(L"123", L"0150", L"A-2")), "23505") << "the same number from the same desk";
    EXPECT_EQ(ClaimOn(deskB, Claim(L"123", L"000150", L"B-2")), "") << "as written: another width, another number";
    EXPECT_EQ(ClaimOn(deskB, Claim(L"456", L"0150", L"B-3")), "") << "another site";
}

// What the desks' role may do: add, read and settle claims, add card lines;
// nothing that changes or removes a card line, nor a claim's number.
TEST_F(CardDatabaseSchema, TheDesksRoleAddsCardLinesAndSettlesClaimsOnly) {
    ASSERT_TRUE(AddLine(deskA, Line(L"E-1", L"0042")).Ok());
    ASSERT_EQ(ClaimOn(deskA, Claim(L"123", L"0042", L"E-1")), "");
    struct Case {
        const wchar_t* sql;
        const char* state;
    };
    const Case cases[] = {
        {L"SELECT site, card, state FROM vesk_issued", ""},
        {L"UPDATE vesk_issued SET state = 'issued' WHERE event = 'E-1'", ""},
        {L"UPDATE vesk_issued SET card = '0043' WHERE event = 'E-1'", "42501"},
        {L"SELECT * FROM vesk_cards", "42501"},
        {L"UPDATE vesk_cards SET outcome = 'failed'", "42501"},
        {L"DELETE FROM vesk_cards", "42501"},
        {L"DROP TABLE vesk_cards", "42501"},
        {L"DELETE FROM vesk_issued WHERE event = 'E-1'", ""},
    };
    for (const Case& c : cases) {
        std::vector<TOdbcRow> rows;
        EXPECT_EQ(deskA.Execute(c.sql, {}, Timeout, &rows).State, c.state) << std::string(c.sql, c.sql + wcslen(c.sql));
    }
}

// What no desk writes is refused by the tables themselves.
TEST_F(CardDatabaseSchema, ValuesOutsideTheJournalsAreRefused) {
    std::vector<std::wstring> line = Line(L"E-2", L"0042");
    line[5] = L"erase";
    EXPECT_EQ(AddLine(deskA, line).State, "23514");
    EXPECT_EQ(ClaimOn(deskA, {L"123", L"0044", L"E-3", L"t", L"DESK7", L"u", L"lost"}), "23514");
    EXPECT_EQ(AddLine(deskA, Line(L"E-4", L"0045")).State, "");
    EXPECT_EQ(AddLine(deskB, Line(L"E-4", L"0045")).State, "23505") << "one line per event";
}

// Card data comes off a stripe and names off the desk: bound, they are values,
// never SQL, and come back byte for byte.
TEST_F(CardDatabaseSchema, BoundValuesGoInAsTheyAre) {
    const std::wstring values[] = {L"'); DROP TABLE vesk_cards; --", L"0042' OR '1'='1", L"=cmd|' /C calc'!A0",
                                   L"Zo\u00eb \u00a7 \\x1B", L""};
    int n = 0;
    for (const std::wstring& value : values) {
        const std::wstring event = L"S-" + std::to_wstring(++n);
        ASSERT_EQ(ClaimOn(deskA, {L"123", value, event, L"t", value, value, L"claimed"}), "");
    }
    TOdbcConnection owner;
    ASSERT_TRUE(owner.Connect(site.OwnerConnectionString(), Timeout).Ok());
    std::vector<TOdbcRow> rows;
    ASSERT_TRUE(owner.Execute(L"SELECT card, computer, \"user\" FROM vesk_issued WHERE event = ?", {L"S-1"}, Timeout,
                              &rows).Ok());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (TOdbcRow{values[0], values[0], values[0]}));
    rows.clear();
    ASSERT_TRUE(owner.Execute(L"SELECT card FROM vesk_issued ORDER BY event", {}, Timeout, &rows).Ok());
    ASSERT_EQ(rows.size(), std::size(values));
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i][0], values[i]);
}

TEST(CardDatabaseConnection, AServerThatIsNotThereIsAConnectionFailure) {
    TOdbcConnection desk;
    const TOdbcStatus status =
        desk.Connect(L"Driver={Vesk PostgreSQL};Server=127.0.0.1;Port=1;Database=x;Uid=desk;", Timeout);
    EXPECT_EQ(status.State, "08001");
    EXPECT_FALSE(desk.Connected());
    EXPECT_EQ(desk.Execute(L"SELECT 1", {}, Timeout).State, "08003");
}

}  // namespace
