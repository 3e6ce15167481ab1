// The shipped schema on a real PostgreSQL server, through the real ODBC stack,
// as the desks' logins reach it with any SQL client: they may only call the
// routines; the server keeps one live claim per number, stamps its own time
// and the caller's login, and lets no login touch another's rows. Also the
// administrators' role, and the upgrade of a site made by the first schema.
#include <gtest/gtest.h>

#include <functional>

#include "SiteDatabase.h"
#include "carddb/CardStore.h"
#include "journal/JournalText.h"

namespace {

const unsigned Timeout = 30;

std::string Narrow(const std::wstring& text) { return AnsiFromWide(text); }

// Every row of both tables, as the superuser reads them, in a fixed order.
std::vector<TOdbcRow> Everything(TOdbcConnection& superuser) {
    std::vector<TOdbcRow> rows;
    for (const wchar_t* sql :
         {L"SELECT 'issued', site, card, event, \"time\", computer, \"user\", state FROM vesk.vesk_issued ORDER BY id",
          L"SELECT 'cards', event, \"time\", computer, \"user\", version, action, site, card, expiry, outcome, "
          L"reply, desk_time, desk_user FROM vesk.vesk_cards ORDER BY \"user\", event"}) {
        const TOdbcStatus status = superuser.Execute(sql, {}, Timeout, &rows);
        EXPECT_TRUE(status.Ok()) << status.State << " " << Narrow(status.Message);
    }
    return rows;
}

class CardDatabaseSchema : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(site.Failure(), "");
        ASSERT_TRUE(deskA.Connect(site.DeskConnectionString(), Timeout).Ok());
        ASSERT_TRUE(deskB.Connect(site.SecondDeskConnectionString(), Timeout).Ok());
        ASSERT_TRUE(superuser.Connect(site.SuperuserConnectionString(), Timeout).Ok());
    }

    static TJournalLine Line(const char* event, const char* card, const char* outcome = "ok") {
        TJournalLine line;
        line.Event = event;
        line.Time = "2026-12-16T10:00:00+01:00";
        line.Computer = "DESK7";
        line.User = "ACME\\doe";
        line.Version = "1.1.0";
        line.Action = "write";
        line.Site = "123";
        line.Card = card;
        line.Outcome = outcome;
        return line;
    }
    // The routine's first column (its outcome), or the SQLSTATE it failed with.
    std::string Call(TOdbcConnection& desk, const std::wstring& call, const std::vector<std::wstring>& values) {
        std::vector<TOdbcRow> rows;
        const TOdbcStatus status = desk.Execute(call, values, Timeout, &rows);
        if (!status.Ok()) return status.State;
        return rows.size() == 1 && !rows[0].empty() ? Narrow(rows[0][0]) : "no row";
    }
    std::string Settle(TOdbcConnection& desk, const char* card, const char* event, const wchar_t* state) {
        return Call(desk, L"{CALL vesk.settle_claim(?, ?, ?, ?)}",
                    {L"123", WideFromAnsi(card), WideFromAnsi(event), state});
    }
    std::string ClaimAs(TOdbcConnection& desk, const char* card, const char* event) {
        return Call(desk, L"{CALL vesk.claim_number(?, ?, ?, ?)}",
                    {L"123", WideFromAnsi(card), WideFromAnsi(event), L"DESK7"});
    }

    TSiteDatabase site{"card_database_schema_test"};
    TOdbcConnection deskA, deskB, superuser;
};

TEST_F(CardDatabaseSchema, ANumberIsClaimedOnceAcrossTheDesksAndAgainOnlyOnceReleased) {
    EXPECT_EQ(ClaimAs(deskA, "0150", "A-1"), "claimed");
    EXPECT_EQ(ClaimAs(deskB, "0150", "B-1"), "held") << "the same number from another desk";
    EXPECT_EQ(ClaimAs(deskA, "0150", "A-2"), "held") << "the same number from the same desk, another card";
    EXPECT_EQ(ClaimAs(deskB, "000150", "B-2"), "claimed") << "as written: another width, another number";
    EXPECT_EQ(Call(deskB, L"{CALL vesk.claim_number(?, ?, ?, ?)}", {L"456", L"0150", L"B-3", L"DESK8"}), "claimed")
        << "another site";
    EXPECT_EQ(Settle(deskA, "0150", "A-1", L"released"), "settled");
    EXPECT_EQ(ClaimAs(deskB, "0150", "B-4"), "claimed") << "a released number is free";
    std::vector<TOdbcRow> rows;
    ASSERT_TRUE(superuser.Execute(L"SELECT event, state FROM vesk.vesk_issued WHERE site = '123' AND card = '0150' ORDER BY id", {},
                                  Timeout, &rows).Ok());
    EXPECT_EQ(rows, (std::vector<TOdbcRow>{{L"A-1", L"released"}, {L"B-4", L"claimed"}})) << "a release keeps its row";
}

// The desk's claim committed but its answer was lost: asked again with the
// same event, the number is the desk's; another login asking with that event
// is refused with the holder.
TEST_F(CardDatabaseSchema, AClaimAskedAgainAfterALostAnswerIsTheDesksOwn) {
    const TJournalLine claim = Line("A-7", "0007");
    EXPECT_EQ(ClaimCardNumber(deskA, claim).End, ClaimEnd::Claimed);
    const TClaimAnswer again = ClaimCardNumber(deskA, claim);
    EXPECT_EQ(again.End, ClaimEnd::Claimed) << again.Problem.State;
    const TClaimAnswer other = ClaimCardNumber(deskB, claim);
    EXPECT_EQ(other.End, ClaimEnd::Taken) << "another login's claim under this desk's event is not the desk's";
    EXPECT_EQ(other.Holder.User, L"desk");
    EXPECT_EQ(other.Holder.State, L"claimed");
    EXPECT_EQ(SettleCardNumber(deskA, claim, ClaimSettlement::Issued).End, StoreEnd::Stored);
    EXPECT_EQ(ClaimCardNumber(deskA, claim).End, ClaimEnd::Taken) << "once issued, the number is no claim to take";
}

// The server, not the desk, says when and who: whatever time and user the
// desk sends, the rows carry the server's clock in UTC and the login.
TEST_F(CardDatabaseSchema, TheServerStampsItsTimeAndTheLogin) {
    TJournalLine line = Line("B-1", "0042");
    line.User = "ACME\\alice";  // another account than the login's
    line.Time = "1999-01-01T00:00:00+00:00";
    ASSERT_EQ(ClaimCardNumber(deskB, line).End, ClaimEnd::Claimed);
    ASSERT_EQ(AddCardLine(deskB, line).End, StoreEnd::Stored);
    std::vector<TOdbcRow> rows;
    ASSERT_TRUE(superuser.Execute(L"SELECT \"time\", \"user\", '', '' FROM vesk.vesk_issued UNION ALL "
                                  L"SELECT \"time\", \"user\", desk_time, desk_user FROM vesk.vesk_cards",
                                  {}, Timeout, &rows).Ok());
    ASSERT_EQ(rows.size(), 2u);
    for (const TOdbcRow& row : rows) {
        EXPECT_EQ(row[1], L"desk2");
        const std::string time = Narrow(row[0]);
        EXPECT_EQ(time.size(), 20u) << time;
        EXPECT_EQ(time.substr(0, 3), "202") << time;
        EXPECT_EQ(time.substr(10, 1) + time.substr(19), "TZ") << time;
    }
    EXPECT_EQ(rows[1][2], L"1999-01-01T00:00:00+00:00") << "the journal's own time beside the server's";
    EXPECT_EQ(rows[1][3], L"ACME\\alice");
}

// A card line is keyed by login and event: a retry of the same line is
// stored once; another line under the event is refused and changes nothing;
// another login's line under that event is its own.
TEST_F(CardDatabaseSchema, ACardLineIsOnePerLoginAndEvent) {
    const TJournalLine line = Line("A-3", "0003");
    TJournalLine forged = line;
    forged.Outcome = "failed";
    struct Case {
        const char* why;
        TOdbcConnection* desk;
        TJournalLine line;
        StoreEnd end;
    };
    const Case cases[] = {
        {"the line", &deskA, line, StoreEnd::Stored},
        {"the same line again (its answer was lost)", &deskA, line, StoreEnd::Stored},
        {"another line under the event", &deskA, forged, StoreEnd::Refused},
        {"another login's line under that event", &deskB, forged, StoreEnd::Stored},
    };
    for (const Case& c : cases) {
        const TStoreAnswer answer = AddCardLine(*c.desk, c.line);
        EXPECT_EQ(answer.Problem.State, "") << c.why;
        EXPECT_EQ(answer.End, c.end) << c.why;
    }
    std::vector<TOdbcRow> rows;
    ASSERT_TRUE(superuser.Execute(L"SELECT \"user\", outcome FROM vesk.vesk_cards ORDER BY \"user\"", {}, Timeout,
                                  &rows).Ok());
    EXPECT_EQ(rows, (std::vector<TOdbcRow>{{L"desk", L"ok"}, {L"desk2", L"failed"}}));
    TJournalLine erase = Line("A-4", "0004");
    erase.Action = "erase";
    EXPECT_EQ(AddCardLine(deskA, erase).Problem.State, "23514") << "what no desk writes";
}

// What a second desk's login may try with any SQL client against the first
// desk's rows: each is refused, or changes nothing.
TEST_F(CardDatabaseSchema, ASecondDesksLoginCanChangeNothingOfTheFirst) {
    ASSERT_EQ(ClaimCardNumber(deskA, Line("A-1", "0001")).End, ClaimEnd::Claimed);
    ASSERT_EQ(SettleCardNumber(deskA, Line("A-1", "0001"), ClaimSettlement::Issued).End, StoreEnd::Stored);
    ASSERT_EQ(AddCardLine(deskA, Line("A-1", "0001")).End, StoreEnd::Stored);
    ASSERT_EQ(ClaimCardNumber(deskA, Line("A-2", "0002")).End, ClaimEnd::Claimed);  // its card awaited
    const std::vector<TOdbcRow> before = Everything(superuser);

    struct Case {
        const char* why;
        TOdbcConnection* desk;
        std::wstring sql;
        const char* answer;  // the routine's outcome, or the SQLSTATE
    };
    const Case cases[] = {
        {"read the claims", &deskB, L"SELECT * FROM vesk.vesk_issued", "42501"},
        {"read the lines", &deskB, L"SELECT * FROM vesk.vesk_cards", "42501"},
        {"free a number", &deskB, L"DELETE FROM vesk.vesk_issued WHERE card = '0001'", "42501"},
        {"free every number", &deskB, L"TRUNCATE vesk.vesk_issued", "42501"},
        {"settle another's claim by hand", &deskB, L"UPDATE vesk.vesk_issued SET state = 'released'", "42501"},
        {"claim under another computer and user", &deskB,
         L"INSERT INTO vesk.vesk_issued (site, card, event, \"time\", computer, \"user\", state) "
         L"VALUES ('123', '0009', 'X', 't', 'DESK-A', 'desk', 'issued')", "42501"},
        {"forge a line", &deskB,
         L"INSERT INTO vesk.vesk_cards VALUES ('X', 't', 'DESK-A', 'desk', '1', 'write', '123', '0009', '', 'ok', "
         L"'', 't', 'u')", "42501"},
        {"make a line vanish", &deskB, L"DELETE FROM vesk.vesk_cards", "42501"},
        {"change a line", &deskB, L"UPDATE vesk.vesk_cards SET outcome = 'failed'", "42501"},
        {"stop every desk", &deskB, L"BEGIN; LOCK TABLE vesk.vesk_issued IN ACCESS EXCLUSIVE MODE; COMMIT",
         "42501"},
        {"stop every desk's lines", &deskB, L"BEGIN; LOCK TABLE vesk.vesk_cards IN SHARE MODE; COMMIT", "42501"},
        {"drop a table", &deskB, L"DROP TABLE vesk.vesk_issued", "42501"},
        {"call what is not granted", &deskB, L"SELECT vesk.server_time()", "42501"},
        {"plant a function in vesk", &deskB,
         L"CREATE FUNCTION vesk.now() RETURNS text LANGUAGE sql AS 'SELECT ''x'''", "42501"},
        {"plant a function in public", &deskB,
         L"CREATE FUNCTION public.lower(varchar) RETURNS text LANGUAGE sql AS 'SELECT ''x'''", "42501"},
        {"plant a table in public", &deskB, L"CREATE TABLE public.vesk_issued (x int)", "42501"},
        {"settle another's issued number", &deskB, L"{CALL vesk.settle_claim('123', '0001', 'A-1', 'released')}",
         "changed"},
        {"settle another's awaited claim", &deskB, L"{CALL vesk.settle_claim('123', '0002', 'A-2', 'released')}",
         "changed"},
        {"take another's awaited claim by its event", &deskB,
         L"{CALL vesk.claim_number('123', '0002', 'A-2', 'DESK7')}", "held"},
        {"change its own issued number through a settlement", &deskA,
         L"{CALL vesk.settle_claim('123', '0001', 'A-1', 'released')}", "changed"},
        {"settle back to claimed", &deskA, L"{CALL vesk.settle_claim('123', '0002', 'A-2', 'claimed')}", "22023"},
        {"list another's open claims", &deskB, L"{CALL vesk.open_claims('DESK7')}", "no row"},
    };
    for (const Case& c : cases) {
        std::vector<TOdbcRow> rows;
        const TOdbcStatus status = c.desk->Execute(c.sql, {}, Timeout, &rows);
        const std::string answer = !status.Ok()              ? status.State
                                   : rows.empty()            ? "no row"
                                   : rows[0].empty()         ? "no column"
                                                             : Narrow(rows[0][0]);
        EXPECT_EQ(answer, c.answer) << c.why;
    }
    EXPECT_EQ(Everything(superuser), before);
}

// Functions and operators in public that would stand in for the built-in ones
// on a search path that puts public first: the routines never call them.
TEST_F(CardDatabaseSchema, TheRoutinesCallNothingOfPublic) {
    const wchar_t* const traps[] = {
        L"CREATE FUNCTION public.trap(varchar, varchar) RETURNS boolean LANGUAGE plpgsql AS "
        L"$$ BEGIN RAISE EXCEPTION 'trapped' USING ERRCODE = 'P0009'; END $$",
        L"CREATE OPERATOR public.= (LEFTARG = varchar, RIGHTARG = varchar, FUNCTION = public.trap)",
        L"CREATE OPERATOR public.<> (LEFTARG = varchar, RIGHTARG = varchar, FUNCTION = public.trap)",
        L"CREATE FUNCTION public.now() RETURNS timestamptz LANGUAGE plpgsql AS "
        L"$$ BEGIN RAISE EXCEPTION 'trapped' USING ERRCODE = 'P0009'; END $$",
        L"CREATE FUNCTION public.to_char(timestamp, text) RETURNS text LANGUAGE plpgsql AS "
        L"$$ BEGIN RAISE EXCEPTION 'trapped' USING ERRCODE = 'P0009'; END $$",
    };
    for (const wchar_t* trap : traps) ASSERT_TRUE(superuser.Execute(trap, {}, Timeout).Ok()) << Narrow(trap);
    ASSERT_TRUE(deskA.Execute(L"SET search_path = public, pg_catalog", {}, Timeout).Ok());
    ASSERT_EQ(deskA.Execute(L"SELECT 'a'::varchar = 'b'::varchar", {}, Timeout).State, "P0009")
        << "the trap catches a query on this path";

    const TJournalLine line = Line("A-1", "0001");
    EXPECT_EQ(ClaimCardNumber(deskA, line).End, ClaimEnd::Claimed);
    EXPECT_EQ(ClaimCardNumber(deskA, line).End, ClaimEnd::Claimed);
    EXPECT_EQ(SettleCardNumber(deskA, line, ClaimSettlement::Issued).Problem.State, "");
    EXPECT_EQ(AddCardLine(deskA, line).Problem.State, "");
    EXPECT_EQ(AddCardLine(deskA, line).Problem.State, "");
    std::vector<TJournalLine> open;
    EXPECT_EQ(OpenClaimsOfDesk(deskA, "DESK7", "ACME\\doe", open).State, "");
    std::vector<std::string> missing;
    EXPECT_EQ(MissingCardRoutines(deskA, missing).State, "");
    EXPECT_EQ(missing, std::vector<std::string>{});
}

// An administrator reads both tables and clears a number left unknown; a
// card line no one but the owner changes.
TEST_F(CardDatabaseSchema, AnAdministratorClearsAnUnknownClaim) {
    const TJournalLine line = Line("A-5", "0005", "unknown");
    ASSERT_EQ(ClaimCardNumber(deskA, line).End, ClaimEnd::Claimed);
    ASSERT_EQ(SettleCardNumber(deskA, line, ClaimSettlement::Unknown).End, StoreEnd::Stored);
    ASSERT_EQ(AddCardLine(deskA, line).End, StoreEnd::Stored);
    TOdbcConnection admin;
    ASSERT_TRUE(admin.Connect(site.AdminConnectionString(), Timeout).Ok());
    struct Case {
        const wchar_t* sql;
        const char* state;
    };
    const Case cases[] = {
        {L"SELECT * FROM vesk.vesk_cards", ""},
        {L"SELECT * FROM vesk.vesk_issued", ""},
        {L"UPDATE vesk.vesk_issued SET state = 'issued' WHERE site = '123' AND card = '0005' AND state = 'unknown'",
         ""},
        {L"UPDATE vesk.vesk_cards SET outcome = 'ok'", "42501"},
        {L"DELETE FROM vesk.vesk_cards", "42501"},
        {L"INSERT INTO vesk.vesk_issued (site, card, event, \"time\", computer, \"user\", state) "
         L"VALUES ('123', '0006', 'X', 't', 'c', 'u', 'issued')", "42501"},
        {L"CREATE FUNCTION public.f() RETURNS int LANGUAGE sql AS 'SELECT 1'", "42501"},
    };
    for (const Case& c : cases) {
        std::vector<TOdbcRow> rows;
        EXPECT_EQ(admin.Execute(c.sql, {}, Timeout, &rows).State, c.state) << Narrow(c.sql);
    }
    std::vector<TOdbcRow> rows;
    ASSERT_TRUE(superuser.Execute(L"SELECT state FROM vesk.vesk_issued", {}, Timeout, &rows).Ok());
    EXPECT_EQ(rows, std::vector<TOdbcRow>{{L"issued"}});
    EXPECT_EQ(SettleCardNumber(deskA, line, ClaimSettlement::Released).End, StoreEnd::Changed)
        << "the desk finds its claim changed";
}

// A lock held longer than a routine may wait, and a statement that runs out of
// its time, as PostgreSQL and psqlODBC report them: faults that pass, on a
// connection that stays; asked again, the settlement goes in.
TEST_F(CardDatabaseSchema, ALockWaitAndATimeOutAreFaultsThatPass) {
    const TJournalLine line = Line("A-1", "0001");
    ASSERT_EQ(ClaimCardNumber(deskA, line).End, ClaimEnd::Claimed);
    std::vector<TOdbcRow> rows;
    ASSERT_TRUE(superuser.Execute(L"BEGIN", {}, Timeout).Ok());
    ASSERT_TRUE(superuser.Execute(L"SELECT state FROM vesk.vesk_issued FOR UPDATE", {}, Timeout, &rows).Ok());
    const TOdbcStatus waited = SettleCardNumber(deskA, line, ClaimSettlement::Issued).Problem;
    ASSERT_TRUE(superuser.Execute(L"ROLLBACK", {}, Timeout).Ok());
    const TOdbcStatus slow = deskA.Execute(L"SELECT pg_sleep(10)", {}, 1);
    for (const TOdbcStatus& fault : {waited, slow}) {
        EXPECT_TRUE(TransientFault(fault)) << fault.State;
        EXPECT_FALSE(ConnectionLost(deskA, fault)) << fault.State;
    }
    EXPECT_EQ(waited.State, "55P03");
    EXPECT_EQ(slow.State, "57014");
    EXPECT_EQ(SettleCardNumber(deskA, line, ClaimSettlement::Issued).End, StoreEnd::Stored);
    EXPECT_FALSE(TransientFault({"23505", L"duplicate key"})) << "a refusal does not pass";
}

// Card data comes off a stripe and names off the desk: bound, they are values,
// never SQL, and come back byte for byte.
TEST_F(CardDatabaseSchema, BoundValuesGoInAsTheyAre) {
    const std::string values[] = {"'); DROP TABLE vesk.vesk_cards; --", "0042' OR '1'='1", "=cmd|' /C calc'!A0",
                                  "Zo\xc3\xab \xc2\xa7 \\x1B", ""};
    int n = 0;
    for (const std::string& value : values) {
        TJournalLine line = Line(("S-" + std::to_string(++n)).c_str(), value.c_str());
        line.Computer = value;
        ASSERT_EQ(ClaimCardNumber(deskA, line).End, ClaimEnd::Claimed) << value;
    }
    std::vector<TOdbcRow> rows;
    ASSERT_TRUE(superuser.Execute(L"SELECT card, computer FROM vesk.vesk_issued ORDER BY id", {}, Timeout, &rows).Ok());
    ASSERT_EQ(rows.size(), std::size(values));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], (TOdbcRow{WideFromUtf8(values[i]), WideFromUtf8(values[i])}));
    }
}

TEST(CardDatabaseConnection, AServerThatIsNotThereIsAConnectionFailure) {
    TOdbcConnection desk;
    const TOdbcStatus status =
        desk.Connect(L"Driver={Vesk PostgreSQL};Server=127.0.0.1;Port=1;Database=x;Uid=desk;", Timeout);
    EXPECT_EQ(status.State, "08001");
    EXPECT_FALSE(desk.Connected());
    EXPECT_EQ(desk.Execute(L"SELECT 1", {}, Timeout).State, "08003");
}

// A site made by the first schema, with its rows: the upgrade keeps them,
// takes the desks' old rights away, and the routines work on them. Run again
// it changes nothing; on a site made by the present schema it does no harm.
TEST(CardDatabaseUpgrade, KeepsTheRowsTakesTheRightsAndRunsTwice) {
    TSiteDatabase site("card_database_upgrade_test", "tests/win/carddb/fixtures/postgresql-first.sql");
    ASSERT_EQ(site.Failure(), "");
    TOdbcConnection superuser, desk;
    ASSERT_TRUE(superuser.Connect(site.SuperuserConnectionString(), Timeout).Ok());
    for (const wchar_t* sql : {
             L"INSERT INTO public.vesk_issued VALUES ('123', '0001', 'E-1', '2026-01-02T03:04:05+01:00', 'DESK7', "
             L"'ACME\\doe', 'issued'), ('123', '0002', 'E-2', 't', 'DESK7', 'ACME\\doe', 'unknown')",
             L"INSERT INTO public.vesk_cards VALUES ('E-1', '2026-01-02T03:04:05+01:00', 'DESK7', 'ACME\\doe', "
             L"'1.0', 'write', '123', '0001', '', 'ok', '')"}) {
        ASSERT_TRUE(superuser.Execute(sql, {}, Timeout).Ok());
    }
    for (int run = 1; run <= 2; ++run) {
        const TOdbcStatus status = site.RunScript("installer/carddb/postgresql-upgrade.sql");
        ASSERT_TRUE(status.Ok()) << "run " << run << ": " << status.State << " " << Narrow(status.Message);
    }
    EXPECT_EQ(Everything(superuser),
              (std::vector<TOdbcRow>{
                  {L"issued", L"123", L"0001", L"E-1", L"2026-01-02T03:04:05+01:00", L"DESK7", L"ACME\\doe", L"issued"},
                  {L"issued", L"123", L"0002", L"E-2", L"t", L"DESK7", L"ACME\\doe", L"unknown"},
                  {L"cards", L"E-1", L"2026-01-02T03:04:05+01:00", L"DESK7", L"ACME\\doe", L"1.0", L"write", L"123",
                   L"0001", L"", L"ok", L"", L"2026-01-02T03:04:05+01:00", L"ACME\\doe"}}));

    ASSERT_TRUE(desk.Connect(site.DeskConnectionString(), Timeout).Ok());
    for (const wchar_t* sql : {L"SELECT * FROM vesk.vesk_issued", L"UPDATE vesk.vesk_issued SET state = 'issued'",
                               L"INSERT INTO vesk.vesk_cards (event) VALUES ('x')"}) {
        EXPECT_EQ(desk.Execute(sql, {}, Timeout).State, "42501") << Narrow(sql);
    }
    EXPECT_EQ(desk.Execute(L"SELECT * FROM public.vesk_issued", {}, Timeout).State, "42P01") << "moved into vesk";
    TJournalLine line;
    line.Site = "123";
    line.Card = "0001";
    line.Event = "E-9";
    EXPECT_EQ(ClaimCardNumber(desk, line).End, ClaimEnd::Taken) << "an old issued number is kept";
    line.Card = "0003";
    EXPECT_EQ(ClaimCardNumber(desk, line).End, ClaimEnd::Claimed);

    TSiteDatabase present("card_database_upgrade_present_test");
    ASSERT_EQ(present.Failure(), "");
    const TOdbcStatus status = present.RunScript("installer/carddb/postgresql-upgrade.sql");
    EXPECT_TRUE(status.Ok()) << status.State << " " << Narrow(status.Message);
}

}  // namespace
