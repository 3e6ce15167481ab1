// A claimed number whose card's answer is lost, and a claim whose database
// stops answering, on the session's PostgreSQL server. A number whose write
// frame went out is given back only when the device proves that no card was
// written (ESC y, nothing before it, after the ESC a); without that proof the
// card is recorded unknown in the journal and the number stays unknown. A
// database that answers nothing holds the window no longer than its bound,
// and the claim it answers late is given back, with nothing sent.
#include <gtest/gtest.h>

#include <atomic>

#include "../operator/MainWindowTest.h"
#include "JournalTestSupport.h"
#include "SiteDatabase.h"
#include "device/Comm.h"
#include "journal/JournalText.h"
#include "operator/Main.h"
#include "settings/RawRegistry.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace {

using namespace operatortest;
using journaltest::CardColumns;

const unsigned Timeout = 30;
const char* const DatabaseName = "lost_answer_test";

std::string Narrow(const std::wstring& text) { return AnsiFromWide(text); }

// The table queries, in one place: "none" when no claim holds the number (a
// release keeps its row as released), else its state.
std::string NumberState(TOdbcConnection& superuser, const char* card) {
    std::vector<TOdbcRow> rows;
    const TOdbcStatus status = superuser.Execute(
        L"SELECT state FROM vesk.vesk_issued WHERE site = '123' AND card = ? AND state <> 'released'",
        {WideFromAnsi(card)}, Timeout, &rows);
    if (!status.Ok()) return "query failed: " + status.State + " " + Narrow(status.Message);
    return rows.empty() ? "none" : Narrow(rows[0][0]);
}

// The server process of the desk's connection, as the server's superuser sees
// it; 0 when there is not exactly one.
long DeskBackend(TOdbcConnection& superuser) {
    std::vector<TOdbcRow> rows;
    superuser.Execute(L"SELECT pid FROM pg_stat_activity WHERE datname = ? AND usename = 'desk'",
                      {WideFromAnsi(DatabaseName)}, Timeout, &rows);
    return rows.size() == 1 ? std::stol(rows[0][0]) : 0;
}

// Stops or continues a server process as a signal does (the server's
// superuser runs kill through the server): a database that answers nothing.
// No row goes to the program: kill reads none, and a row flushed after it
// exited fails the COPY with a broken pipe. Empty when done, else the error.
std::string Signal(TOdbcConnection& superuser, const char* signal, long pid) {
    const std::wstring command = L"kill -" + WideFromAnsi(signal) + L" " + std::to_wstring(pid);
    const TOdbcStatus status =
        superuser.Execute(L"COPY (SELECT WHERE false) TO PROGRAM '" + command + L"'", {}, Timeout, nullptr);
    return status.Ok() ? "" : status.State + " " + Narrow(status.Message);
}

class LostAnswer : public OperatorTest, public journaltest::ProgramJournal {
protected:
    void BeforeStart() override {
        ASSERT_EQ(site.Failure(), "");
        ASSERT_TRUE(superuser.Connect(site.SuperuserConnectionString(), Timeout).Ok());
        WriteRawValue(Key("Default"), "CardDatabase", TextValue(Narrow(site.DeskConnectionString())));
    }
    void TearDown() override {
        // Always: a stopped server process would hold every later test.
        if (stopped) Signal(superuser, "CONT", stopped);
        OperatorTest::TearDown();
    }
    bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 15000) {
        return PumpUntil(condition, timeoutMs);
    }
    std::string State(const char* card) { return NumberState(superuser, card); }
    // The device hears nothing for a while: no frame went out.
    void NothingSent() {
        device.Run({D::Silence(300)});
        EXPECT_EQ(device.Finish(), "") << "nothing goes to the device";
    }

    TSiteDatabase site{DatabaseName};
    TOdbcConnection superuser;
    long stopped = 0;  // the server process stopped, until continued
};

enum class Move { Cancel, Close, CancelThenClose };

struct LostCase {
    const char* what;
    Move move;
    Script afterTheCheck;   // the device, once it heard the ESC a and the check
    const char* status;     // once settled, when the window stays open
    const char* outcome;    // of the journal's line; empty: none
    const char* state;      // of the number
};

std::ostream& operator<<(std::ostream& out, const LostCase& c) { return out << c.what; }

class LostAnswerCase : public LostAnswer, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostAnswerCase, ANumberIsGivenBackOnlyOnProof) {
    const LostCase& c = GetParam();
    SetFields("123", L4, "42", "");
    MessageBoxWatcher boxes;
    std::atomic<bool> sent{false}, checking{false};
    Script script{D::Expect(WriteFrame("1230042")), D::Do([&] { sent = true; }), D::Expect(Esc + "a"),
                  D::Expect(Esc + "e"), D::Do([&] { checking = true; })};
    script.insert(script.end(), c.afterTheCheck.begin(), c.afterTheCheck.end());
    device.Run(script);
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(WaitFor([&] { return sent.load() && CardAwaited(); }));
    EXPECT_EQ(State("0042"), "claimed");
    if (c.move == Move::Close) {
        frmMain->Close();
    } else {
        Click(frmMain->cmdCancel->Handle());
        if (c.move == Move::CancelThenClose) {
            ASSERT_TRUE(WaitFor([&] { return checking.load(); }));
            frmMain->Close();
        }
    }
    // A Cancel's unanswered check waits as long as an exchange does.
    ASSERT_TRUE(WaitFor([] { return Application->Terminated() || ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    if (!Application->Terminated()) {
        EXPECT_EQ(frmMain->labStatus->Text(), c.status);
    }
    if (c.outcome[0]) {
        // No reply came that was no success: the reply column stays empty.
        EXPECT_EQ(CardsWhen(1), (std::vector<CardColumns>{{"write", "123", "0042", "", c.outcome, ""}}));
    } else {
        EXPECT_EQ(Cards(), std::vector<CardColumns>{});
    }
    EXPECT_TRUE(WaitFor([&] { return State("0042") == c.state; })) << State("0042");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

const char* const Unknown = "Result Unknown, Check the Card";

INSTANTIATE_TEST_SUITE_P(Table, LostAnswerCase, ::testing::Values(
    LostCase{"the close, the device's answer lost: unknown", Move::Close, {}, "", "unknown", "unknown"},
    LostCase{"Cancel, the device answers nothing more: unknown, and the window says so", Move::Cancel, {},
             Unknown, "unknown", "unknown"},
    LostCase{"Cancel, then the close while the check waits, the answer lost: unknown", Move::CancelThenClose, {},
             "", "unknown", "unknown"},
    LostCase{"Cancel, the check answered and nothing before it: no card, the number given back", Move::Cancel,
             {D::Send(Esc + "y")}, "", "", "none"},
    LostCase{"the close, the check answered and nothing before it: no card", Move::Close, {D::Send(Esc + "y")}, "",
             "", "none"},
    LostCase{"Cancel, then the close while the check waits, the success 120 ms later: written",
             Move::CancelThenClose, {D::Pause(120), D::Send(Ok)}, "", "ok", "issued"}));

// The success crosses the Cancel: a written card, whatever the Cancel.
TEST_F(LostAnswer, ASuccessThatCrossesTheCancelIsWritten) {
    SetFields("123", L4, "42", "");
    device.Run({D::Expect(WriteFrame("1230042"))});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(WaitFor([] { return CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    device.Run(CancelSettled({D::Send(Ok)}));
    Click(frmMain->cmdCancel->Handle());
    ASSERT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Card Written before the Cancel");
    EXPECT_EQ(CardsWhen(1), (std::vector<CardColumns>{{"write", "123", "0042", "", "ok", ""}}));
    EXPECT_TRUE(WaitFor([&] { return State("0042") == "issued"; })) << State("0042");
}

// The desk's server process stopped: the claim is never answered in time. The
// window gives the write up within its bound with the one message, Cancel
// during a claim ends at once, and once the server goes on, each claim it
// then answers is given back; nothing ever goes to the device.
TEST_F(LostAnswer, ADatabaseThatAnswersNothingHoldsNoWindow) {
    ASSERT_TRUE(WaitFor([&] { return DeskBackend(superuser) != 0; }));
    const long backend = DeskBackend(superuser);
    ASSERT_EQ(Signal(superuser, "STOP", backend), "");
    stopped = backend;

    SetFields("123", L4, "42", "");
    MessageBoxWatcher boxes;
    device.Run({D::Silence(500)});
    Click(frmMain->cmdWrite->Handle());
    EXPECT_TRUE(frmMain->Cards().ClaimAwaited());
    ASSERT_TRUE(WaitFor([&] { return boxes.Texts().size() == 1; }, 30000));
    EXPECT_TRUE(WaitFor([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(boxes.Texts()[0],
              "The card database cannot be reached: It did not answer within 12 seconds (HYT00)\nNo card is "
              "written until it can be: without it no number is kept off two cards. Reading cards goes on.");
    EXPECT_EQ(frmMain->txtCardNo->Text(), "0042");

    frmMain->txtCardNo->SetText("43");
    Click(frmMain->cmdWrite->Handle());
    EXPECT_TRUE(frmMain->Cards().ClaimAwaited());
    // Cancel always tells the device to stop waiting; no frame went out.
    device.Run({D::Expect(Esc + "a"), D::AnswerChecks(300)});
    Click(frmMain->cmdCancel->Handle());
    EXPECT_EQ(ButtonState(), "idle") << "no claim holds the window after Cancel";
    EXPECT_FALSE(frmMain->Cards().ClaimAwaited());
    EXPECT_EQ(device.Finish(), "");

    // The server goes on: it answers the two claims, then the next write's. The
    // window takes the answers in that order, so the two late ones have given
    // their numbers back before the next card's line settles its own; a late
    // claim that sent its frame would meet the device's Expect.
    ASSERT_EQ(Signal(superuser, "CONT", backend), "");
    stopped = 0;
    frmMain->txtCardNo->SetText("44");
    device.Run({D::Expect(WriteFrame("1230044")), D::Send(Ok)});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(WaitFor([] { return ButtonState() == "idle" && !CardAwaited(); }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(frmMain->labStatus->Text(), "Write Successfull");
    EXPECT_TRUE(WaitFor([&] { return State("0044") == "issued"; })) << State("0044");
    EXPECT_EQ(State("0042"), "none");
    EXPECT_EQ(State("0043"), "none");
    NothingSent();
    EXPECT_EQ(CardsWhen(1), (std::vector<CardColumns>{{"write", "123", "0044", "", "ok", ""}}));
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

}  // namespace
