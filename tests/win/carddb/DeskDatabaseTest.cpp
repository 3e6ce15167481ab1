// The main window with a card database set, on the session's PostgreSQL
// server: every written number is claimed before its frame goes out and
// settled by the card's outcome, a number another card holds is never written,
// every journal line goes into the cards table under its CSV event, and a
// database that cannot be reached stops writes (not reads) until it is back.
#include <gtest/gtest.h>

#include "../operator/MainWindowTest.h"
#include "JournalTestSupport.h"
#include "SiteDatabase.h"
#include "journal/Journal.h"
#include "journal/JournalFiles.h"
#include "journal/JournalText.h"
#include "operator/Main.h"
#include "settings/RawRegistry.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace {

using namespace operatortest;

const unsigned Timeout = 30;
const char* const Unreachable = "The card database cannot be reached: ";

std::string Narrow(const std::wstring& text) { return AnsiFromWide(text); }

class DeskDatabase : public OperatorTest {
protected:
    void BeforeStart() override {
        SetUpDatabase();
        WriteRawValue(Key("Default"), "CardDatabase", TextValue(Narrow(site.DeskConnectionString())));
    }
    void SetUpDatabase() {
        ASSERT_EQ(site.Failure(), "");
        ASSERT_TRUE(owner.Connect(site.OwnerConnectionString(), Timeout).Ok());
        // Each test begins with no card journal of its own.
        place = FindJournalPlaces(computer);
        journaltest::RemovePath(place.Journal);
        journaltest::RemovePath(place.Pending);
        Prepare();
    }
    void TearDown() override {
        OperatorTest::TearDown();
        journaltest::RemovePath(place.Journal);
    }
    // Runs with the database made, before the window starts.
    virtual void Prepare() {}

    std::vector<TOdbcRow> Query(const std::wstring& sql, const std::vector<std::wstring>& values = {}) {
        std::vector<TOdbcRow> rows;
        const TOdbcStatus status = owner.Execute(sql, values, Timeout, &rows);
        EXPECT_TRUE(status.Ok()) << status.State << " " << Narrow(status.Message);
        return rows;
    }
    void Run(const std::wstring& sql) { Query(sql); }
    // The claim of a number as "state event", or "none".
    std::string Claim(const wchar_t* card) {
        const std::vector<TOdbcRow> rows =
            Query(L"SELECT state, event FROM vesk_issued WHERE site = '123' AND card = ?", {card});
        return rows.empty() ? "none" : Narrow(rows[0][0] + L" " + rows[0][1]);
    }
    // The cards table's lines as "action card outcome event", in the journal's
    // order (the line's number on the desk ends its event).
    std::vector<std::string> CardLines() {
        std::vector<std::string> lines;
        for (const TOdbcRow& r :
             Query(L"SELECT action, card, outcome, event FROM vesk_cards ORDER BY LENGTH(event), event")) {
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
    // The window shows its message boxes while it handles messages.
    static bool Shown(const MessageBoxWatcher& boxes, size_t count) {
        return PumpUntil([&] { return boxes.Messages().size() >= count; }, 10000);
    }

    // Writes one card that the device writes; returns its status line.
    std::string WriteCard(const char* cardNo) {
        frmMain->txtCardNo->SetText(cardNo);
        device.Run({D::Expect(WriteFrame(std::string("123") + cardNo)), D::Send(Ok)});
        Click(frmMain->cmdWrite->Handle());
        EXPECT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
        EXPECT_EQ(device.Finish(), "");
        return frmMain->labStatus->Text();
    }
    // Clicks Write (or Write Seq) for a number the database refuses: nothing
    // goes to the device, the window is idle with one message.
    std::vector<std::string> WriteRefused(HWND button, MessageBoxWatcher& boxes) {
        Click(button);
        EXPECT_TRUE(Shown(boxes, 1));
        EXPECT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
        device.Run({D::Silence(200)});
        EXPECT_EQ(device.Finish(), "") << "a refused number goes to no card";
        return boxes.Texts();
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
    ASSERT_TRUE(watcher.Connect(site.OwnerConnectionString(), Timeout).Ok());
    std::string claimAtFrame;
    Script script{D::Expect(WriteFrame("1230042")), D::Do([&] {
                      std::vector<TOdbcRow> rows;
                      watcher.Execute(L"SELECT state FROM vesk_issued WHERE card = '0042'", {}, Timeout, &rows);
                      claimAtFrame = rows.empty() ? "none" : Narrow(rows[0][0]);
                  })};
    script.insert(script.end(), c.answer.begin(), c.answer.end());
    MessageBoxWatcher boxes;
    device.Run(script);
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), c.status);
    EXPECT_EQ(claimAtFrame, "claimed");

    ASSERT_TRUE(WaitFor([&] { return CardLines().size() == 1 && JournalLines().size() == 1; }));
    const std::string event = JournalLines()[0].substr(JournalLines()[0].rfind(' ') + 1);
    EXPECT_EQ(JournalLines()[0], std::string("write 0042 ") + c.outcome + " " + event);
    EXPECT_EQ(CardLines()[0], JournalLines()[0]);
    const std::string claim = c.claim[0] ? std::string(c.claim) + " " + event : "none";
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0042") == claim; })) << Claim(L"0042");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, DeskDatabaseOutcome, ::testing::Values(
    OutcomeCase{"written", {D::Send(Ok)}, "Write Successfull", "issued", "ok"},
    OutcomeCase{"failed", {D::Send(Esc + "1")}, "Write Failure", "", "failed"},
    OutcomeCase{"result unknown", {D::Send(Esc), D::Expect(Esc + "e"), D::Send(Esc + "y")},
                "Result Unknown, Check the Card", "unknown", "unknown"}));

// A write cancelled before its card: nothing holds the number; a success that
// crossed the Cancel is a written card.
TEST_F(DeskDatabase, ACancelledWriteReleasesItsNumberUnlessTheCardWasWritten) {
    SetFields("123", L4, "7", "");
    device.Run({D::Expect(WriteFrame("1230007"))});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(WaitFor([] { return CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(Claim(L"0007").substr(0, 7), "claimed");
    CancelPending();
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0007") == "none"; }));

    device.Run({D::Expect(WriteFrame("1230007"))});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(WaitFor([] { return CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    device.Run(CancelSettled({D::Send(Ok)}));
    Click(frmMain->cmdCancel->Handle());
    ASSERT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0007").substr(0, 6) == "issued"; })) << Claim(L"0007");
}

// Cancel while the claim waits for the database (another session holds the
// table): no frame goes out, and the number is not left held.
TEST_F(DeskDatabase, CancelWhileTheClaimWaitsWritesNothing) {
    SetFields("123", L4, "9", "");
    Run(L"BEGIN");
    Run(L"LOCK TABLE vesk_issued IN EXCLUSIVE MODE");
    Click(frmMain->cmdWrite->Handle());
    EXPECT_TRUE(frmMain->Session().ClaimAwaited);
    device.Run({D::Expect(Esc + "a"), D::AnswerChecks(300)});
    Click(frmMain->cmdCancel->Handle());
    EXPECT_EQ(ButtonState(), "mixed") << "Cancel is done, the claim not yet";
    Run(L"COMMIT");
    ASSERT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0009") == "none"; })) << Claim(L"0009");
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
    void Prepare() override {
        Query(L"INSERT INTO vesk_issued VALUES ('123', '0150', 'B-9', '2026-12-01T09:30:00+01:00', 'DESK-B', "
              L"'ACME\\bob', ?)",
              {WideFromAnsi(GetParam().state)});
    }
};

TEST_P(DeskDatabaseHeld, ANumberHeldElsewhereIsNotWritten) {
    SetFields("123", L4, "150", "");
    MessageBoxWatcher boxes;
    EXPECT_EQ(WriteRefused(frmMain->cmdWrite->Handle(), boxes), std::vector<std::string>{GetParam().message});
    EXPECT_EQ(frmMain->labStatus->Text(), "");
    EXPECT_EQ(frmMain->txtCardNo->Text(), "0150");
    EXPECT_EQ(Claim(L"0150"), std::string(GetParam().state) + " B-9");
}

INSTANTIATE_TEST_SUITE_P(Table, DeskDatabaseHeld, ::testing::Values(
    HolderCase{"issued", "Card No. 0150 of Site ID 123 was issued on 2026-12-01T09:30:00+01:00 on DESK-B by "
                         "ACME\\bob.\nIt is not written again."},
    HolderCase{"claimed", "Card No. 0150 of Site ID 123 is being written on 2026-12-01T09:30:00+01:00 on DESK-B "
                          "by ACME\\bob.\nIt is not written again."},
    HolderCase{"unknown", "Card No. 0150 of Site ID 123 may have been written (Result Unknown) on "
                          "2026-12-01T09:30:00+01:00 on DESK-B by ACME\\bob.\nIt is not written again."}));

class DeskDatabaseRun : public DeskDatabase {
protected:
    void Prepare() override {
        Run(L"INSERT INTO vesk_issued VALUES ('123', '0003', 'B-3', '2026-12-01T09:30:00+01:00', 'DESK-B', "
            L"'ACME\\bob', 'issued')");
    }
};

// The run writes up to the number another desk issued, and stops there with
// that number in its field.
TEST_F(DeskDatabaseRun, StopsAtANumberIssuedElsewhere) {
    SetFields("123", L4, "1", "");
    MessageBoxWatcher boxes;
    device.Run({D::Expect(WriteFrame("1230001")), D::Send(Ok), D::Expect(WriteFrame("1230002")), D::Send(Ok)});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(Shown(boxes, 1));
    ASSERT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    device.Run({D::Silence(200)});
    EXPECT_EQ(device.Finish(), "");
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].substr(0, 46), "Card No. 0003 of Site ID 123 was issued on 202");
    EXPECT_EQ(frmMain->txtCardNo->Text(), "0003");
    EXPECT_EQ(frmMain->labStatus->Text(), "");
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
    frmMain->txtCardNo->SetText("0002");
    MessageBoxWatcher boxes;
    const std::vector<std::string> texts = WriteRefused(frmMain->cmdWrite->Handle(), boxes);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, strlen(Unreachable)), Unreachable);
    EXPECT_NE(texts[0].find("\nNo card is written until it can be"), std::string::npos) << texts[0];
    EXPECT_EQ(frmMain->labStatus->Text(), "");

    device.Run({D::Expect(Esc + "r"), D::Send(ReadReply("1230077")), D::Expect(Esc + "m")});
    Click(frmMain->cmdRead->Handle());
    ASSERT_TRUE(WaitFor([] { return frmMain->txtCardNo->Text() == "0077" && CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    CancelPending();

    Restore();
    frmMain->txtCardNo->SetText("0002");
    EXPECT_EQ(WriteCard("0002"), "Write Successfull");
    EXPECT_EQ(boxes.Texts().size(), 1u);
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
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Successfull");
    EXPECT_EQ(Claim(L"0005").substr(0, 7), "claimed");

    Restore();
    EXPECT_EQ(WriteCard("0006"), "Write Successfull");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0005").substr(0, 6) == "issued"; })) << Claim(L"0005");
    ASSERT_TRUE(WaitFor([&] { return CardLines().size() == 2; }));
    EXPECT_EQ(CardLines(), JournalLines());
}

// A read card's data comes from whoever made the card: it goes in as a value.
TEST_F(DeskDatabase, ACardsDataIsAValueNeverSql) {
    Run(L"INSERT INTO vesk_issued VALUES ('123', '0150', 'B-9', 't', 'DESK-B', 'bob', 'issued')");
    SetFields("123", LV, "", "");
    const std::string data = "12301'); DELETE FROM vesk_issued; --";
    device.Run({D::Expect(Esc + "r"), D::Send(ReadReply(data)), D::Expect(Esc + "m")});
    Click(frmMain->cmdRead->Handle());
    ASSERT_TRUE(WaitFor([&] { return CardLines().size() == 1 && CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    CancelPending();
    const std::vector<TOdbcRow> rows = Query(L"SELECT site, card FROM vesk_cards");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(Narrow(rows[0][1]).find("'); DELETE FROM vesk_issued; --"), std::string::npos) << Narrow(rows[0][1]);
    EXPECT_EQ(Claim(L"0150"), "issued B-9");
}

// Claims that an earlier run of this desk left open: its journal line settles
// each, and goes into the cards table; one with no line whose run has ended
// may have been written.
class DeskDatabaseLeftClaims : public DeskDatabase {
protected:
    void Prepare() override {
        TJournalLine desk;
        desk.Computer = Utf8FromWide(computer);
        desk.User = Utf8FromWide(user);
        desk.Time = "2026-12-01T09:30:00+01:00";
        desk.Version = "1.0";
        desk.Action = "write";
        desk.Site = "123";
        const AnsiString ended = "0000000100000002-FFFFFFF0-";  // a run that is over
        for (const char* n : {"1", "2", "3"}) {
            Query(L"INSERT INTO vesk_issued VALUES ('123', ?, ?, 't', ?, ?, 'claimed')",
                  {WideFromAnsi(std::string("000") + n), WideFromAnsi(ended + n), computer, user});
        }
        Run(L"INSERT INTO vesk_issued VALUES ('123', '0004', '0000000100000002-FFFFFFF0-4', 't', 'DESK-B', 'bob', "
            L"'claimed')");
        TJournalLine written = desk, failed = desk;
        written.Event = ended + "1";
        written.Card = "0001";
        written.Outcome = "ok";
        failed.Event = ended + "2";
        failed.Card = "0002";
        failed.Outcome = "failed";
        ASSERT_FALSE(AppendToJournal(place, FormatJournalLine(written) + FormatJournalLine(failed)));
        // Another program of this desk that runs still, its card on the line.
        STARTUPINFOW start{sizeof start};
        wchar_t command[] = L"cmd.exe";
        ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                                   &start, &running));
        FILETIME created, exited, kernel, usage;
        ASSERT_TRUE(GetProcessTimes(running.hProcess, &created, &exited, &kernel, &usage));
        char prefix[40];
        snprintf(prefix, sizeof prefix, "%08lX%08lX-%lX-", created.dwHighDateTime, created.dwLowDateTime,
                 running.dwProcessId);
        runningEvent = std::string(prefix) + "1";
        Query(L"INSERT INTO vesk_issued VALUES ('123', '0005', ?, 't', ?, ?, 'claimed')",
              {WideFromAnsi(runningEvent), computer, user});
    }
    void TearDown() override {
        if (running.hProcess) {
            TerminateProcess(running.hProcess, 0);
            CloseHandle(running.hThread);
            CloseHandle(running.hProcess);
        }
        DeskDatabase::TearDown();
    }
    PROCESS_INFORMATION running{};
    std::string runningEvent;
};

TEST_F(DeskDatabaseLeftClaims, AreSettledFromTheJournal) {
    const std::string ended = "0000000100000002-FFFFFFF0-";
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0001") == "issued " + ended + "1"; })) << Claim(L"0001");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0002") == "none"; })) << Claim(L"0002");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0003") == "unknown " + ended + "3"; })) << Claim(L"0003");
    EXPECT_EQ(Claim(L"0004"), "claimed " + ended + "4") << "another desk's claim";
    EXPECT_EQ(Claim(L"0005"), "claimed " + runningEvent) << "the claim of a program that runs";
    EXPECT_TRUE(WaitFor([&] { return CardLines().size() == 2; }));
    EXPECT_EQ(CardLines(), JournalLines()) << "the lines of the settled claims";
}

class DeskDatabaseWithoutTables : public DeskDatabase {
protected:
    void Prepare() override { Run(L"DROP TABLE vesk_issued"); }
    MessageBoxWatcher boxes;
};

TEST_F(DeskDatabaseWithoutTables, SaysOnceWhatIsMissingAndWritesNothing) {
    ASSERT_TRUE(Shown(boxes, 1));
    EXPECT_EQ(boxes.Texts()[0], "The card database has no table vesk_issued (or does not show it to this user). No "
                                "card can be written until the site's administrator has created it.");
    SetFields("123", L4, "1", "");
    boxes.Clear();
    const std::vector<std::string> texts = WriteRefused(frmMain->cmdWrite->Handle(), boxes);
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
    MessageBoxWatcher boxes;
    EXPECT_EQ(WriteRefused(frmMain->cmdWrite->Handle(), boxes),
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
    MessageBoxWatcher boxes;
};

TEST_F(DeskDatabaseStandardUser, ClaimsAndSettlesWithReadAccessOnly) {
    SetFields("123", L4, "21", "");
    EXPECT_EQ(WriteCard("0021"), "Write Successfull");
    EXPECT_TRUE(WaitFor([&] { return Claim(L"0021").substr(0, 6) == "issued" && CardLines().size() == 1; }))
        << Claim(L"0021");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

}  // namespace
