// The card session with a card database set, on the session's PostgreSQL
// server: every written number is claimed before its frame goes out and
// settled by the card's outcome, a number another card holds is never written,
// every journal line goes into the cards table under its CSV event, a
// database that cannot be reached stops writes (not reads) until it is back,
// and what a lock or a time-out held up goes in later.
#include <gtest/gtest.h>

#include "JournalTestSupport.h"
#include "SessionTest.h"
#include "SiteDatabase.h"
#include "carddb/CardStore.h"
#include "journal/Journal.h"
#include "journal/JournalFiles.h"
#include "journal/JournalText.h"
#include "settings/RawRegistry.h"
#include "vcl/VclTestSupport.h"

namespace {

using namespace sessiontest;

const unsigned Timeout = 30;
const char* const Unreachable = "The card database cannot be reached: ";

std::string Narrow(const std::wstring& text) { return AnsiFromWide(text); }

class DeskDatabase : public SessionTest {
protected:
    void BeforeStart() override {
        SetUpDatabase();
        WriteRawValue(Key("Default"), "CardDatabase", TextValue(Narrow(site.DeskConnectionString())));
    }
    void SetUpDatabase() {
        ASSERT_EQ(site.Failure(), "");
        ASSERT_TRUE(owner.Connect(site.SuperuserConnectionString(), Timeout).Ok());
        // Each test begins with no card journal of its own.
        place = FindJournalPlaces(computer);
        journaltest::RemovePath(place.Journal);
        journaltest::RemovePath(place.Pending);
        Prepare();
    }
    void TearDown() override {
        SessionTest::TearDown();
        journaltest::RemovePath(place.Journal);
    }
    // Runs with the database made, before the session starts.
    virtual void Prepare() {}

    std::vector<TOdbcRow> Query(const std::wstring& sql, const std::vector<std::wstring>& values = {}) {
        std::vector<TOdbcRow> rows;
        const TOdbcStatus status = owner.Execute(sql, values, Timeout, &rows);
        EXPECT_TRUE(status.Ok()) << status.State << " " << Narrow(status.Message);
        return rows;
    }
    void Run(const std::wstring& sql) { Query(sql); }
    // A claim of site 123 that a desk made.
    void Hold(const char* card, const std::string& event, const std::wstring& computer, const std::wstring& login,
              const char* state, const char* time = "2026-12-01T09:30:00Z") {
        Query(L"INSERT INTO vesk.vesk_issued (site, card, event, \"time\", computer, \"user\", state) "
              L"VALUES ('123', ?, ?, ?, ?, ?, ?)",
              {WideFromAnsi(card), WideFromAnsi(event), WideFromAnsi(time), computer, login, WideFromAnsi(state)});
    }
    // The latest claim of a number as "state event", or "none".
    std::string Claim(const wchar_t* card) {
        const std::vector<TOdbcRow> rows = Query(
            L"SELECT state, event FROM vesk.vesk_issued WHERE site = '123' AND card = ? ORDER BY id DESC", {card});
        return rows.empty() ? "none" : Narrow(rows[0][0] + L" " + rows[0][1]);
    }
    // The event of the journal's last line.
    std::string LastEvent() {
        const std::vector<std::string> lines = JournalLines();
        return lines.empty() ? "" : lines.back().substr(lines.back().rfind(' ') + 1);
    }
    // Whether a connection of the desk's login waits for a lock.
    bool DeskWaitsForALock() {
        return !Query(L"SELECT pid FROM pg_stat_activity WHERE usename = 'desk' AND wait_event_type = 'Lock'")
                    .empty();
    }
    // The cards table's lines as "action card outcome event", in the journal's
    // order (the line's number on the desk ends its event).
    std::vector<std::string> CardLines() {
        std::vector<std::string> lines;
        for (const TOdbcRow& r :
             Query(L"SELECT action, card, outcome, event FROM vesk.vesk_cards ORDER BY LENGTH(event), event")) {
            lines.push_back(Narrow(r[0] + L" " + r[1] + L" " + r[2] + L" " + r[3]));
        }
        return lines;
    }
    bool WaitFor(const std::function<bool()>& condition) { return PumpUntil(condition, 10000); }
    // The journal's records (the file this desk writes), each as "action card outcome event".
    std::vector<std::string> JournalLines() {
        std::vector<std::string> lines;
        // Not there yet, or being written: the writer is on its way.
        const std::string bytes = journaltest::FileBytes(place.Journal);
        if (bytes.empty() || bytes.back() != '\n') return lines;
        for (const journaltest::Record& r : journaltest::JournalRecords(place.Journal)) {
            lines.push_back(r[5] + " " + r[7] + " " + r[9] + " " + r[0]);
        }
        return lines;
    }
    // The database refuses every connection and ends those there are, as a
    // server that went away does; Restore lets them in again.
    void Cut() {
        Run(L"REVOKE CONNECT ON DATABASE desk_database_test FROM PUBLIC");
        Query(L"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
              L"WHERE datname = 'desk_database_test' AND usename = 'desk'");
    }
    void Restore() { Run(L"GRANT CONNECT ON DATABASE desk_database_test TO PUBLIC"); }
    // The session tells its messages as their answers come, while the test handles messages.
    bool Told(size_t count) {
        return PumpUntil([&] { return view.Told.size() >= count; }, 10000);
    }

    // Writes one card that the device writes; returns its status line.
    std::string WriteCard(const char* cardNo) {
        view.Shown.CardNo = cardNo;
        device.Run({D::Expect(WriteFrame(std::string("123") + cardNo)), D::Send(Ok)});
        session->Write();
        EXPECT_TRUE(WaitFor([&] { return view.Idle(); }));
        EXPECT_EQ(device.Finish(), "");
        return view.Status;
    }
    // Writes a card whose number the database refuses: nothing goes to the
    // device, the session is idle with one message more than before.
    std::vector<std::string> WriteRefused() {
        const size_t before = view.Told.size();
        session->Write();
        EXPECT_TRUE(Told(before + 1));
        EXPECT_TRUE(WaitFor([&] { return view.Idle(); }));
        device.Run({D::Silence(200)});
        EXPECT_EQ(device.Finish(), "") << "a refused number goes to no card";
        return std::vector<std::string>(view.Told.begin() + static_cast<long>(before), view.Told.end());
    }

    TSiteDatabase site{"desk_database_test"};
    TOdbcConnection owner;
    const std::wstring computer = ComputerName();
    const std::wstring user = AccountName();
    TJournalPlaces place;
};

struct OutcomeCase {
    const char* what;
    Script answer;        // after the write frame
    const char* status;
    const char* claim;    // the state the number is left in
    const char* outcome;  // of the line in both tables
};

std::ostream& operator<<(std::ostream& out, const OutcomeCase& c) { return out << c.what; }

class DeskDatabaseOutcome : public DeskDatabase, public ::testing::WithParamInterface<OutcomeCase> {};

// The number is claimed before the frame goes out; the card settles it, and
// its line is in the cards table under the journal's event.
TEST_P(DeskDatabaseOutcome, SettlesTheClaim) {
    const OutcomeCase& c = GetParam();
    SetFields("123", L4, "42", "");
    TOdbcConnection watcher;
    ASSERT_TRUE(watcher.Connect(site.SuperuserConnectionString(), Timeout).Ok());
    std::string claimAtFrame;
    Script script{D::Expect(WriteFrame("1230042")), D::Do([&] {
                      std::vector<TOdbcRow> rows;
                      watcher.Execute(L"SELECT state FROM vesk.vesk_issued WHERE card = '0042'", {}, Timeout, &rows);
                      claimAtFrame = rows.empty() ? "none" : Narrow(rows[0][0]);
                  })};
    script.insert(script.end(), c.answer.begin(), c.answer.end());
    device.Run(script);
    session->Write();
    ASSERT_TRUE(WaitFor([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, c.status);
    EXPECT_EQ(claimAtFrame, "claimed");

    ASSERT_TRUE(WaitFor([&] { return CardLines().size() == 1 && JournalLines().size() == 1; }));
    const std::string event = JournalLines()[0].substr(JournalLines()[0].rfind(' ') + 1);
    EXPECT_EQ(JournalLines()[0], std::string("write 0042 ") + c.outcome + " " + event);
    EXPECT_EQ(CardLines()[0], JournalLines()[0]);
    const std::string claim = std::string(c.claim) + " " + event;
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0042") == claim; })) << Claim(L"0042");
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, DeskDatabaseOutcome, ::testing::Values(
    OutcomeCase{"written", {D::Send(Ok)}, "Write Successfull", "issued", "ok"},
    OutcomeCase{"failed", {D::Send(Esc + "1")}, "Write Failure", "released", "failed"},
    OutcomeCase{"result unknown", {D::Send(Esc), D::Expect(Esc + "e"), D::Send(Esc + "y")},
                "Result Unknown, Check the Card", "unknown", "unknown"}));

// A write cancelled before its card: its claim is released, nothing holds the
// number; a success that crossed the Cancel is a written card.
TEST_F(DeskDatabase, ACancelledWriteReleasesItsNumberUnlessTheCardWasWritten) {
    SetFields("123", L4, "7", "");
    device.Run({D::Expect(WriteFrame("1230007"))});
    session->Write();
    ASSERT_TRUE(WaitFor([&] { return session->CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(Claim(L"0007").substr(0, 7), "claimed");
    CancelPending();
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0007").substr(0, 8) == "released"; })) << Claim(L"0007");

    device.Run({D::Expect(WriteFrame("1230007"))});
    session->Write();
    ASSERT_TRUE(WaitFor([&] { return session->CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    device.Run(CancelSettled({D::Send(Ok)}));
    session->Cancel();
    ASSERT_TRUE(WaitFor([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0007").substr(0, 6) == "issued"; })) << Claim(L"0007");
}

// Cancel while the claim waits for the database (an administrator's session
// holds the table): no frame goes out, and the number is not left held
// (released, or never claimed when the wait ran out first).
TEST_F(DeskDatabase, CancelWhileTheClaimWaitsWritesNothing) {
    SetFields("123", L4, "9", "");
    Run(L"BEGIN");
    Run(L"LOCK TABLE vesk.vesk_issued IN EXCLUSIVE MODE");
    session->Write();
    EXPECT_TRUE(session->ClaimAwaited());
    device.Run({D::Expect(Esc + "a"), D::AnswerChecks(300)});
    session->Cancel();
    EXPECT_TRUE(view.Idle()) << "no claim holds the session after Cancel";
    Run(L"COMMIT");
    ASSERT_TRUE(WaitFor([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0009") == "none" || Claim(L"0009").substr(0, 8) == "released"; }))
        << Claim(L"0009");
    device.Run({D::Silence(200)});
    EXPECT_EQ(device.Finish(), "") << "no frame after the Cancel";
    EXPECT_EQ(CardLines(), std::vector<std::string>{});
}

struct HolderCase {
    const char* state;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const HolderCase& c) { return out << c.state; }

class DeskDatabaseHeld : public DeskDatabase, public ::testing::WithParamInterface<HolderCase> {
protected:
    void Prepare() override { Hold("0150", "B-9", L"DESK-B\r\n\x1B[2J", L"ACME\\bob\u202E", GetParam().state); }
};

TEST_P(DeskDatabaseHeld, ANumberHeldElsewhereIsNotWritten) {
    SetFields("123", L4, "150", "");
    EXPECT_EQ(WriteRefused(), std::vector<std::string>{GetParam().message});
    EXPECT_EQ(view.Status, "");
    EXPECT_EQ(view.Shown.CardNo, "0150");
    EXPECT_EQ(Claim(L"0150"), std::string(GetParam().state) + " B-9");
}

INSTANTIATE_TEST_SUITE_P(Table, DeskDatabaseHeld, ::testing::Values(
    // What the holder's row says comes as one line of text: no line break,
    // escape or direction override of its own.
    HolderCase{"issued", "Card No. 0150 of Site ID 123 was issued on 2026-12-01T09:30:00Z on DESK-B   [2J by "
                         "ACME\\bob .\nIt is not written again."},
    HolderCase{"claimed", "Card No. 0150 of Site ID 123 is being written on 2026-12-01T09:30:00Z on DESK-B   [2J "
                          "by ACME\\bob .\nIt is not written again."},
    HolderCase{"unknown", "Card No. 0150 of Site ID 123 may have been written (Result Unknown) on "
                          "2026-12-01T09:30:00Z on DESK-B   [2J by ACME\\bob .\nIt is not written again."}));

class DeskDatabaseRun : public DeskDatabase {
protected:
    void Prepare() override { Hold("0003", "B-3", L"DESK-B", L"desk2", "issued"); }
};

// The run writes up to the number another desk issued, and stops there with
// that number in its field.
TEST_F(DeskDatabaseRun, StopsAtANumberIssuedElsewhere) {
    SetFields("123", L4, "1", "");
    device.Run({D::Expect(WriteFrame("1230001")), D::Send(Ok), D::Expect(WriteFrame("1230002")), D::Send(Ok)});
    session->WriteRun();
    ASSERT_TRUE(Told(1));
    ASSERT_TRUE(WaitFor([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    device.Run({D::Silence(200)});
    EXPECT_EQ(device.Finish(), "");
    ASSERT_EQ(view.Told.size(), 1u);
    EXPECT_EQ(view.Told[0].substr(0, 46), "Card No. 0003 of Site ID 123 was issued on 202");
    EXPECT_EQ(view.Shown.CardNo, "0003");
    EXPECT_EQ(view.Status, "");
    EXPECT_TRUE(WaitFor([&] {
        return Claim(L"0001").substr(0, 6) == "issued" && Claim(L"0002").substr(0, 6) == "issued";
    }));
    EXPECT_EQ(Claim(L"0003"), "issued B-3");
}

// The server gone: writes are refused with the one message and nothing goes to
// the device; reads go on. Back, the next write goes on without a restart, and
// every line is in the cards table once, the read's too.
TEST_F(DeskDatabase, WritesWaitForADatabaseThatWentAwayReadsGoOn) {
    SetFields("123", L4, "1", "");
    EXPECT_EQ(WriteCard("0001"), "Write Successfull");
    Cut();
    view.Shown.CardNo = "0002";
    const std::vector<std::string> texts = WriteRefused();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, strlen(Unreachable)), Unreachable);
    EXPECT_NE(texts[0].find("\nNo card is written until it can be"), std::string::npos) << texts[0];
    EXPECT_EQ(view.Status, "");

    device.Run({D::Expect(Esc + "r"), D::Send(ReadReply("1230077")), D::Expect(Esc + "m")});
    session->Read();
    ASSERT_TRUE(WaitFor([&] { return view.Shown.CardNo == "0077" && session->CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    CancelPending();

    Restore();
    view.Shown.CardNo = "0002";
    EXPECT_EQ(WriteCard("0002"), "Write Successfull");
    EXPECT_EQ(view.Told.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return CardLines().size() == 3; })) << CardLines().size();
    EXPECT_EQ(CardLines(), JournalLines());
    EXPECT_EQ(Claim(L"0001").substr(0, 6), "issued");
    EXPECT_EQ(Claim(L"0002").substr(0, 6), "issued");
}

// The server went while the card was on the line: its outcome is stored at the
// next connection, before the next claim.
TEST_F(DeskDatabase, AnOutcomeThatCouldNotBeStoredIsStoredAtTheNextConnection) {
    SetFields("123", L4, "5", "");
    device.Run({D::Expect(WriteFrame("1230005")), D::Do([&] { Cut(); }), D::Send(Ok)});
    session->Write();
    ASSERT_TRUE(WaitFor([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(view.Status, "Write Successfull");
    EXPECT_EQ(Claim(L"0005").substr(0, 7), "claimed");

    Restore();
    EXPECT_EQ(WriteCard("0006"), "Write Successfull");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0005").substr(0, 6) == "issued"; })) << Claim(L"0005");
    ASSERT_TRUE(WaitFor([&] { return CardLines().size() == 2; }));
    EXPECT_EQ(CardLines(), JournalLines());
}

// A read card's data comes from whoever made the card: it goes in as a value.
TEST_F(DeskDatabase, ACardsDataIsAValueNeverSql) {
    Hold("0150", "B-9", L"DESK-B", L"desk2", "issued");
    SetFields("123", LV, "", "");
    const std::string data = "12301'); DELETE FROM vesk.vesk_issued; --";
    device.Run({D::Expect(Esc + "r"), D::Send(ReadReply(data)), D::Expect(Esc + "m")});
    session->Read();
    ASSERT_TRUE(WaitFor([&] { return CardLines().size() == 1 && session->CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    CancelPending();
    const std::vector<TOdbcRow> rows = Query(L"SELECT site, card FROM vesk.vesk_cards");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(Narrow(rows[0][1]).find("'); DELETE FROM vesk.vesk_issued; --"), std::string::npos)
        << Narrow(rows[0][1]);
    EXPECT_EQ(Claim(L"0150"), "issued B-9");
}

// Claims that an earlier run of this desk (this computer, this login) left
// open: its journal line settles each, and goes into the cards table; a line
// of that event that names another computer, user, site or card is not the
// claim's line. One with no line whose run has ended may have been written.
class DeskDatabaseLeftClaims : public DeskDatabase {
protected:
    void Prepare() override {
        for (const char* n : {"1", "2", "3", "6", "7", "8"}) {
            Hold((std::string("000") + n).c_str(), ended + n, computer, L"desk", "claimed");
        }
        Hold("0004", ended + "4", L"DESK-B", L"desk", "claimed");
        Hold("0009", ended + "9", computer, L"desk2", "claimed");
        TJournalLine desk;
        desk.Computer = Utf8FromWide(computer);
        desk.User = Utf8FromWide(user);
        desk.Time = "2026-12-01T09:30:00+01:00";
        desk.Version = "1.0";
        desk.Action = "write";
        desk.Site = "123";
        desk.Outcome = "ok";
        // The claims' own lines, then lines under the events of others that
        // name another card, site or user: they say nothing of those claims.
        const TJournalLine lines[] = {Numbered(desk, "1", "0001", "ok"), Numbered(desk, "2", "0002", "failed"),
                                      Numbered(desk, "6", "0066", "failed"), Numbered(desk, "9", "0009", "failed")};
        TJournalLine otherSite = Numbered(desk, "7", "0007", "failed"), otherUser = Numbered(desk, "8", "0008", "failed");
        otherSite.Site = "456";
        otherUser.User = "ACME\\mallory";
        AnsiString text;
        for (const TJournalLine& line : lines) text += FormatJournalLine(line);
        text += FormatJournalLine(otherSite) + FormatJournalLine(otherUser);
        ASSERT_FALSE(AppendToJournal(place, text));
        PrepareMore();
        // Another program of this desk that runs still, its card on the line.
        STARTUPINFOW start{};
        start.cb = sizeof start;
        wchar_t command[] = L"cmd.exe";
        ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                   &start, &running));
        FILETIME created, exited, kernel, usage;
        ASSERT_TRUE(GetProcessTimes(running.hProcess, &created, &exited, &kernel, &usage));
        char prefix[40];
        snprintf(prefix, sizeof prefix, "%08lX%08lX-%lX-", created.dwHighDateTime, created.dwLowDateTime,
                 running.dwProcessId);
        runningEvent = std::string(prefix) + "1";
        Hold("0005", runningEvent, computer, L"desk", "claimed");
    }
    virtual void PrepareMore() {}
    TJournalLine Numbered(TJournalLine line, const char* n, const char* card, const char* outcome) const {
        line.Event = ended + n;
        line.Card = card;
        line.Outcome = outcome;
        return line;
    }
    void TearDown() override {
        if (running.hProcess) {
            TerminateProcess(running.hProcess, 0);
            CloseHandle(running.hThread);
            CloseHandle(running.hProcess);
        }
        DeskDatabase::TearDown();
    }
    const std::string ended = "0000000100000002-FFFFFFF0-";  // a run that is over
    PROCESS_INFORMATION running{};
    std::string runningEvent;
};

TEST_F(DeskDatabaseLeftClaims, AreSettledFromTheirOwnJournalLinesOnly) {
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0001") == "issued " + ended + "1"; })) << Claim(L"0001");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0002") == "released " + ended + "2"; })) << Claim(L"0002");
    for (const char* n : {"3", "6", "7", "8"}) {
        const std::wstring card = WideFromAnsi(std::string("000") + n);
        EXPECT_TRUE(WaitFor([&] { return Claim(card.c_str()) == "unknown " + ended + n; }))
            << n << ": " << Claim(card.c_str());
    }
    EXPECT_EQ(Claim(L"0004"), "claimed " + ended + "4") << "a claim from another computer";
    EXPECT_EQ(Claim(L"0009"), "claimed " + ended + "9") << "another login's claim";
    EXPECT_EQ(Claim(L"0005"), "claimed " + runningEvent) << "the claim of a program that runs";
    EXPECT_TRUE(WaitFor([&] { return CardLines().size() == 2; }));
    EXPECT_EQ(CardLines(), (std::vector<std::string>{"write 0001 ok " + ended + "1", "write 0002 failed " + ended + "2"}))
        << "the lines of the settled claims";
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

// The login has other lines under two of the events already (forged, or
// stored by hand): the server refuses the journal's, the desk says so once
// and goes on; the claims are settled all the same.
class DeskDatabaseRefusedLines : public DeskDatabaseLeftClaims {
protected:
    void PrepareMore() override {
        TOdbcConnection desk;
        ASSERT_TRUE(desk.Connect(site.DeskConnectionString(), Timeout).Ok());
        TJournalLine forged;
        forged.Action = "read";
        forged.Outcome = "ok";
        for (const char* n : {"1", "2"}) {
            forged.Event = ended + n;
            ASSERT_EQ(AddCardLine(desk, forged).End, StoreEnd::Stored);
        }
    }
};

TEST_F(DeskDatabaseRefusedLines, AreToldOnceAndNotTriedAgain) {
    ASSERT_TRUE(Told(1));
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0002") == "released " + ended + "2"; })) << Claim(L"0002");
    EXPECT_EQ(Claim(L"0001"), "issued " + ended + "1");
    SetFields("123", L4, "11", "");
    EXPECT_EQ(WriteCard("0011"), "Write Successfull");
    ASSERT_TRUE(WaitFor([&] { return Claim(L"0011").substr(0, 6) == "issued"; }));
    ASSERT_EQ(view.Told.size(), 1u);
    EXPECT_EQ(view.Told[0], "The card database refused the line of Card No. 0001 of Site ID 123: this user has "
                                "another line under its event " + ended + "1. The card journal keeps it; tell the "
                                "site's administrator. (Said once.)");
    EXPECT_EQ(Query(L"SELECT action FROM vesk.vesk_cards WHERE event LIKE '0000000100000002-%' ORDER BY event"),
              (std::vector<TOdbcRow>{{L"read"}, {L"read"}}));
}

// A routine dropped, another not granted to the desks: both are missing for
// this login.
class DeskDatabaseWithoutRoutines : public DeskDatabase {
protected:
    void Prepare() override {
        Run(L"DROP FUNCTION vesk.open_claims(varchar)");
        Run(L"REVOKE EXECUTE ON FUNCTION vesk.claim_number(varchar, varchar, varchar, varchar) FROM vesk_desk");
    }
};

TEST_F(DeskDatabaseWithoutRoutines, SaysOnceWhatIsMissingAndWritesNothing) {
    ASSERT_TRUE(Told(1));
    EXPECT_EQ(view.Told[0], "The card database has no routine vesk.claim_number, vesk.open_claims (or does not "
                                "let this user run it). No card can be written until the site's administrator has "
                                "created it.");
    SetFields("123", L4, "1", "");
    view.Told.clear();
    const std::vector<std::string> texts = WriteRefused();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, strlen(Unreachable)), Unreachable);
}

}  // namespace

namespace {

// A setting that is no text cannot name a database: the guard stays on, and
// every write is refused rather than written unguarded.
class DeskDatabaseSettingNotText : public DeskDatabase {
protected:
    void BeforeStart() override {
        SetUpDatabase();
        WriteRawValue(Key("Default"), "CardDatabase", NumberValue(1));
    }
};

TEST_F(DeskDatabaseSettingNotText, RefusesEveryWrite) {
    SetFields("123", L4, "1", "");
    EXPECT_EQ(WriteRefused(),
              std::vector<std::string>{std::string(Unreachable) +
                                       "Default\\CardDatabase is not a text (REG_SZ) value (HY024)\nNo card is "
                                       "written until it can be: without it no number is kept off two cards. "
                                       "Reading cards goes on."});
}

}  // namespace

namespace {

// An operator without administrator rights: the program only reads the
// settings, the card database's among them, and claims and settles all the same.
class DeskDatabaseStandardUser : public DeskDatabase {
protected:
    void BeforeStart() override {
        DeskDatabase::BeforeStart();
        WriteRawValue(Key("Default"), "SiteId", TextValue("123"));
        SetNumber("Default", "CardLength", 0);
        SetNumber("Default", "Coercivity", 0);
        DenyWriteAccess(Key("Default"));
    }
};

TEST_F(DeskDatabaseStandardUser, ClaimsAndSettlesWithReadAccessOnly) {
    SetFields("123", L4, "21", "");
    EXPECT_EQ(WriteCard("0021"), "Write Successfull");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0021").substr(0, 6) == "issued" && CardLines().size() == 1; }))
        << Claim(L"0021");
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

}  // namespace

namespace {

// An administrator holds the card's claim (a row lock in an open transaction)
// longer than the server lets a desk wait: the settlement runs out of time,
// and it and the card's line wait, in order, on the desk. The next claim,
// once the lock is gone, stores both; nothing is dropped or told.
TEST_F(DeskDatabase, WhatALockHeldUpGoesInAtTheNextClaim) {
    TOdbcConnection admin;
    ASSERT_TRUE(admin.Connect(site.AdminConnectionString(), Timeout).Ok());
    SetFields("123", L4, "31", "");
    device.Run({D::Expect(WriteFrame("1230031")), D::Do([&] {
                    std::vector<TOdbcRow> rows;
                    admin.Execute(L"BEGIN", {}, Timeout);
                    admin.Execute(L"SELECT state FROM vesk.vesk_issued WHERE card = '0031' FOR UPDATE", {}, Timeout,
                                  &rows);
                }),
                D::Send(Ok)});
    session->Write();
    ASSERT_TRUE(WaitFor([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    ASSERT_TRUE(PumpUntil([&] { return DeskWaitsForALock(); }, 20000)) << "the settlement waits for the lock";
    ASSERT_TRUE(PumpUntil([&] { return !DeskWaitsForALock(); }, 20000)) << "and gives up";
    EXPECT_EQ(Claim(L"0031").substr(0, 7), "claimed");
    EXPECT_EQ(CardLines(), std::vector<std::string>{}) << "the line waits behind the settlement";
    ASSERT_TRUE(admin.Execute(L"ROLLBACK", {}, Timeout).Ok());

    EXPECT_EQ(WriteCard("0032"), "Write Successfull");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0031").substr(0, 6) == "issued"; })) << Claim(L"0031");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0032").substr(0, 6) == "issued"; })) << Claim(L"0032");
    ASSERT_TRUE(WaitFor([&] { return CardLines().size() == 2; }));
    EXPECT_EQ(CardLines(), JournalLines());
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

// The claim went in but its answer was lost, and the desk asks again with the
// same event (here: the desk's login asks while the card is on the line): the
// number is the desk's own, the write and its settlement go on as ever, and
// the number has one row.
TEST_F(DeskDatabase, AClaimAskedAgainIsTheDesksOwn) {
    TOdbcConnection desk;
    ASSERT_TRUE(desk.Connect(site.DeskConnectionString(), Timeout).Ok());
    SetFields("123", L4, "33", "");
    ClaimEnd again = ClaimEnd::Unreachable;
    device.Run({D::Expect(WriteFrame("1230033")), D::Do([&] {
                    std::vector<TOdbcRow> rows;
                    desk.Execute(L"{CALL vesk.open_claims(?)}", {computer}, Timeout, &rows);
                    TJournalLine claim;
                    claim.Site = "123";
                    claim.Card = "0033";
                    claim.Event = rows.size() == 1 ? Narrow(rows[0][0]) : "";
                    claim.Computer = Utf8FromWide(computer);
                    again = ClaimCardNumber(desk, claim).End;
                }),
                D::Send(Ok)});
    session->Write();
    ASSERT_TRUE(WaitFor([&] { return view.Idle(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(again, ClaimEnd::Claimed);
    EXPECT_EQ(view.Status, "Write Successfull");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0033") == "issued " + LastEvent(); })) << Claim(L"0033");
    EXPECT_EQ(Query(L"SELECT count(*) FROM vesk.vesk_issued WHERE card = '0033'"), std::vector<TOdbcRow>{{L"1"}});
    EXPECT_EQ(view.Told, std::vector<std::string>{});
}

// An administrator released the number while its card was on the line: the
// desk's settlement finds the claim changed and says so, once in the run; the
// card's line goes in all the same.
TEST_F(DeskDatabase, AClaimChangedOnTheServerIsToldOnce) {
    TOdbcConnection admin;
    ASSERT_TRUE(admin.Connect(site.AdminConnectionString(), Timeout).Ok());
    SetFields("123", L4, "35", "");
    for (const char* card : {"0035", "0036"}) {
        const std::wstring number = WideFromAnsi(card);
        view.Shown.CardNo = card;
        device.Run({D::Expect(WriteFrame(std::string("123") + card)), D::Do([&] {
                        admin.Execute(L"UPDATE vesk.vesk_issued SET state = 'released' WHERE card = ?", {number},
                                      Timeout);
                    }),
                    D::Send(Ok)});
        session->Write();
        ASSERT_TRUE(WaitFor([&] { return view.Idle(); }));
        EXPECT_EQ(device.Finish(), "");
        ASSERT_TRUE(Told(1));
        EXPECT_TRUE(WaitFor([&] { return CardLines().size() == JournalLines().size(); }));
    }
    EXPECT_EQ(CardLines(), JournalLines());
    EXPECT_EQ(Claim(L"0035").substr(0, 8), "released") << "as the administrator left it";
    EXPECT_EQ(view.Told, std::vector<std::string>{"The claim of Card No. 0035 of Site ID 123 was changed in the "
                                                      "card database before this desk settled it. The card's line "
                                                      "is stored; tell the site's administrator. (Said once.)"});
}

}  // namespace
