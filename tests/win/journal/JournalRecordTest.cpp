// The lines that the main window's card commands leave in the journal: one per
// completed command with what went onto the card or came off it, nothing for a
// cancelled command or a refused field; a journal that cannot be written keeps
// the cards going, tells the operator once when the window is idle, and gets
// every line once it can be written.
#include <gtest/gtest.h>

#include <atomic>

#include "JournalTestSupport.h"
#include "device/Comm.h"
#include "journal/Journal.h"
#include "journal/JournalLine.h"
#include "operator/Main.h"
#include "operator/MainWindowTest.h"
#include "settings/RawRegistry.h"
#include "settings/Settings.h"
#include "support/MessageBoxWatcher.h"
#include "vcl/VclTestSupport.h"

namespace journaltest {
namespace {

using namespace operatortest;

class JournalRecord : public OperatorTest, public ProgramJournal {
protected:
    // Writes one card with Write; the device takes it.
    void WriteCard(const char* cardData) {
        device.Run({D::Expect(WriteFrame(cardData)), D::Send(Ok)});
        Click(frmMain->cmdWrite->Handle());
        ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
        EXPECT_EQ(device.Finish(), "");
    }
};

// Single writes: a good one, refused ones, one whose success a byte trails, one
// cut short after its ESC, cancelled ones; the card as it went onto the line,
// whatever the field shows by the time the device answers.
TEST_F(JournalRecord, SingleWritesAsWritten) {
    MessageBoxWatcher boxes;
    SetFields("123", L4, "42", "251231");
    device.Run({D::Expect(WriteFrame("1230042251231")), D::Do([] { SendText(frmMain->txtCardNo->Handle(), "77"); }),
                D::Send(Ok)});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");

    SetFields("12", L4, "42", "");
    Click(frmMain->cmdWrite->Handle());  // refused: site ID
    SetFields("123", LV, "", "");
    device.Run({D::Expect(WriteFrame("123")), D::Send(Esc + "0x")});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");

    SetFields("123", L4, "43", "");  // the answer cut short after its ESC; a check sees no more of it
    device.Run({D::Expect(WriteFrame("1230043")), D::Send(Esc), D::Expect(Esc + "e"), D::Send(Esc + "y")});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");

    // Cancelled: once with nothing crossing the Cancel (no card, no line), once
    // with the card's success crossing it (a card written).
    for (const Script& crossing : {Script{}, Script{D::Send(Ok)}}) {
        SetFields("456", L6, "9", "");
        device.Run({D::Expect(WriteFrame("456000009"))});
        Click(frmMain->cmdWrite->Handle());
        EXPECT_EQ(device.Finish(), "");
        device.Run(CancelSettled(crossing));
        Click(frmMain->cmdCancel->Handle());
        ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
        EXPECT_EQ(device.Finish(), "");
    }

    EXPECT_EQ(CardsWhen(4), (std::vector<CardColumns>{{"write", "123", "0042", "251231", "ok", ""},
                                                      {"write", "123", "", "", "ok", ""},
                                                      {"write", "123", "0043", "", "unknown", "1B"},
                                                      {"write", "456", "000009", "", "ok", ""}}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Site ID MUST BE 3 Digits"});
}

// A run that meets a failed card, and one that ends at the largest number.
TEST_F(JournalRecord, RunsCardByCard) {
    MessageBoxWatcher boxes;
    SetFields("123", L4, "1", "");
    device.Run({D::Expect(WriteFrame("1230001")), D::Send(Ok), D::Expect(WriteFrame("1230002")), D::Send(Ok),
                D::Expect(WriteFrame("1230003")), D::Send(Esc + "2")});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(PumpUntil([&] { return device.Received().size() > 0 && ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");

    SetFields("123", L4, "2147483646", "251231");
    device.Run({D::Expect(WriteFrame("1232147483646251231")), D::Send(Ok),
                D::Expect(WriteFrame("1232147483647251231")), D::Send(Ok)});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(PumpUntil([&] { return boxes.Texts().size() == 1 && ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");

    EXPECT_EQ(CardsWhen(5), (std::vector<CardColumns>{
                                {"write-seq", "123", "0001", "", "ok", ""},
                                {"write-seq", "123", "0002", "", "ok", ""},
                                {"write-seq", "123", "0003", "", "failed", "1B32"},
                                {"write-seq", "123", "2147483646", "251231", "ok", ""},
                                {"write-seq", "123", "2147483647", "251231", "ok", ""}}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Card No. 2147483647 is the Largest"});
}

// A reading run: a card of another site, one that does not split, one read
// with an error status; then a reply that is only the status.
TEST_F(JournalRecord, ReadsAsRead) {
    MessageBoxWatcher boxes;
    SetFields("456", L4, "", "");
    device.Run({D::Expect(Esc + "r"), D::Send(ReadReply("1230042251231")), D::Expect(Esc + "m"),
                D::Send(ReadReply("123000042")), D::Expect(Esc + "m"), D::Send(ReadReply("1230042", '1'))});
    Click(frmMain->cmdRead->Handle());
    ASSERT_TRUE(PumpUntil([&] { return device.Received().size() > 2 && ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    device.Run({D::Expect(Esc + "r"), D::Send(Ok)});
    Click(frmMain->cmdRead->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");

    const std::vector<CardColumns> cards = CardsWhen(4);
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0], (CardColumns{"read", "123", "0042", "251231", "ok", ""})) << "the card's own site";
    EXPECT_EQ(cards[1], (CardColumns{"read", "", "123000042", "", "ok", ""}));
    EXPECT_EQ(cards[2], (CardColumns{"read", "123", "0042", "", "failed",
                                     "1B731B011B023B313233303034323F1B033F1C1B31"}));
    EXPECT_EQ(cards[3], (CardColumns{"read", "", "", "", "failed", "1B30"}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>(2, "Warning Site ID is 123 and does not match"));
}

// Another process holds the journal's append lock and does not let go (as one
// stuck on a share that hangs): the writer waits in it. The window still closes
// at once but for the writer's two seconds, and every line that has not reached
// the journal, the one of the stuck write too, stays in the pending file, for
// the next start to move.
struct SessionEndCase {
    const char* what;
    bool reading;
    Script crossing;  // what the device sends once it heard ESC a
    std::vector<CardColumns> lines;
};

// Windows ends the session (logoff, shutdown) while a card is awaited: the
// process may be ended as soon as WM_ENDSESSION returns. By then the device is
// told to stop waiting, an answer that crossed that is in the journal, and
// nothing is shown.
TEST_F(JournalRecord, TheSessionsEndAbandonsTheAwaitedCardAndLeavesItsLineOnTheDisk) {
    const SessionEndCase cases[] = {
        {"write, nothing crosses", false, {}, {}},
        {"write, its success crosses", false, {D::Send(Ok)}, {{"write", "123", "0042", "", "ok", ""}}},
        {"read, a card crosses", true, {D::Send(ReadReply("1230007"))}, {{"read", "123", "0007", "", "ok", ""}}},
    };
    for (const SessionEndCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!frmMain) Start(GoodHandshake("y"));
        RemovePath(journal);
        MessageBoxWatcher boxes;
        SetFields("123", L4, "42", "");
        device.Run({D::Expect(c.reading ? Esc + "r" : WriteFrame("1230042"))});
        Click((c.reading ? frmMain->cmdRead : frmMain->cmdWrite)->Handle());
        ASSERT_EQ(device.Finish(), "");

        Script abandon{D::Expect(Esc + "a")};
        abandon.insert(abandon.end(), c.crossing.begin(), c.crossing.end());
        abandon.push_back(D::Silence(300));
        device.Run(abandon);
        EXPECT_EQ(SendMessageA(frmMain->Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
        SendMessageA(frmMain->Handle(), WM_ENDSESSION, TRUE, 0);
        EXPECT_FALSE(CommOpen());
        std::vector<CardColumns> lines;
        if (FileExists(journal)) {
            for (const Record& r : JournalRecords(journal)) lines.emplace_back(r.begin() + 5, r.end());
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(device.Finish(), "");
        PumpFor(200);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
        frmMain = nullptr;  // closed; the next case starts a window of its own
        app = std::make_unique<TApplication>();
        Application = app.get();
        Application->Initialize();
    }
}

TEST_F(JournalRecord, AtExitAStuckWriterGetsTwoSecondsAndItsLinesStayPending) {
    SetFields("123", L4, "1", "");
    WriteCard("1230001");
    ASSERT_EQ(CardsWhen(1).size(), 1u);
    HANDLE other = CreateFileW(journal.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    OVERLAPPED appendLock{};
    appendLock.OffsetHigh = 0x7FFFFFFF;  // the byte that every appending process locks
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &appendLock));

    WriteCard("1230001");  // the writer gets stuck on this line's append
    WriteCard("1230001");  // this one waits behind it, or goes with it
    const ULONGLONG closing = GetTickCount64();
    frmMain->Close();
    const ULONGLONG closeMs = GetTickCount64() - closing;
    EXPECT_GE(closeMs, JournalExitGraceMs - 100);
    EXPECT_LT(closeMs, JournalExitGraceMs + 3000) << "the close does not wait for the stuck writer";
    const std::vector<Record> kept = CsvRecords(FileBytes(pending));
    ASSERT_EQ(kept.size(), 2u) << "both lines that did not reach the journal";
    const std::vector<Record> first = JournalRecords(journal);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(kept[0][0], first[0][0]);
    EXPECT_NE(kept[1][0], kept[0][0]);

    // Let go: the stuck write ends in the journal; the next start moves the
    // pending lines over, so the lines of that write come twice, under their ids.
    UnlockFileEx(other, 0, 1, 0, &appendLock);
    CloseHandle(other);
    ASSERT_TRUE(PumpUntil([&] { return JournalRecords(journal).size() >= 2; }));
    EXPECT_EQ(CsvRecords(FileBytes(pending)), kept) << "left for the next start";
    OpenJournal([] { return true; });
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(pending).empty(); }));
    CloseJournal();
    const std::vector<Record> lines = JournalRecords(journal);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), first[0]);
    EXPECT_EQ(std::vector<Record>(lines.end() - 2, lines.end()), kept) << "the pending lines come last, in order";
    EXPECT_EQ(lines[1], kept[0]) << "the stuck write's line came first";
}

// The writer keeps the journal open only while lines come: a second after the
// last it lets go, so an import can rename it away; the next line makes a new
// journal with its header. No pending file is made while the journal can be written.
TEST_F(JournalRecord, BetweenRunsTheJournalCanBeRenamedAwayAndIsMadeAgain) {
    SetFields("123", L4, "1", "");
    WriteCard("1230001");
    WriteCard("1230001");
    ASSERT_EQ(CardsWhen(2).size(), 2u);
    const std::wstring imported = journal + L".imported";
    RemovePath(imported);
    ASSERT_TRUE(PumpUntil([&] { return MoveFileW(journal.c_str(), imported.c_str()) != 0; }, 5000))
        << "the journal is let go of once no line comes";
    WriteCard("1230001");
    EXPECT_EQ(CardsWhen(1), (std::vector<CardColumns>{{"write", "123", "0001", "", "ok", ""}}));
    const std::string header = JournalFileStart;
    EXPECT_EQ(FileBytes(journal).compare(0, header.size(), header), 0) << "a new journal, its header first";
    EXPECT_EQ(JournalRecords(imported).size(), 2u);
    EXPECT_FALSE(FileExists(pending));
    RemovePath(imported);
}

// The journal's folder cannot be reached: a file stands where a folder above it
// must be, until the test takes it away.
class UnwritableJournal : public JournalRecord {
protected:
    void BeforeStart() override {
        root = FreshFolder(Wide(GetExeBaseName()));
        WriteFileBytes(root + L"\\share", "not a folder");
        folder = root + L"\\share\\journal";
        journal = folder + L"\\cards-" + Environment(L"COMPUTERNAME") + L".csv";
        WriteRawValue(Key("Default"), "JournalFolder", TextValue(Narrow(folder)));
    }
    void TearDown() override {
        JournalRecord::TearDown();
        RemovePath(root);
    }
    size_t PendingLines() { return CsvRecords(FileBytes(pending)).size(); }

    std::wstring root, folder;
};

TEST_F(UnwritableJournal, CardsGoOnTheOperatorIsToldOnceWhenIdleAndTheLinesArriveLater) {
    frmMain->Show();  // as the message loop does: nothing is told before the window shows
    MessageBoxWatcher boxes;
    SetFields("123", L4, "1", "");
    std::atomic<bool> third{false};
    device.Run({D::Expect(WriteFrame("1230001")), D::Send(Ok), D::Expect(WriteFrame("1230002")), D::Send(Ok),
                D::Expect(WriteFrame("1230003")), D::Do([&] { third = true; })});
    Click(frmMain->cmdWriteSeq->Handle());
    ASSERT_TRUE(PumpUntil([&] { return third.load() && PendingLines() == 2; }));
    EXPECT_EQ(device.Finish(), "") << "the run goes on as always";
    PumpFor(500);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{}) << "nothing shows while the run goes on";

    device.Run(CancelSettled());
    Click(frmMain->cmdCancel->Handle());
    ASSERT_TRUE(PumpUntil([&] { return boxes.Messages().size() == 1; }));
    EXPECT_EQ(device.Finish(), "");
    const ShownMessage told = boxes.Messages()[0];
    EXPECT_EQ(told.caption, GetExeBaseName());
    const std::string start = "The card journal cannot be written in " + Narrow(folder) + ": ";
    EXPECT_EQ(told.text.compare(0, start.size(), start), 0) << told.text;
    EXPECT_GT(told.text.find('.', start.size()), start.size()) << "the system's error text follows";
    EXPECT_NE(told.text.find(Narrow(pending)), std::string::npos) << told.text;
    EXPECT_FALSE(FileExists(journal));

    RemovePath(root + L"\\share");
    EXPECT_EQ(CardsWhen(2), (std::vector<CardColumns>{{"write-seq", "123", "0001", "", "ok", ""},
                                                      {"write-seq", "123", "0002", "", "ok", ""}}));
    EXPECT_EQ(FileBytes(pending), "") << "the pending file is empty";

    // Unwritable again: a program holds the journal and shares nothing. Told once per run only.
    HANDLE holder = CreateFileW(journal.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    SetFields("123", L4, "5", "");
    device.Run({D::Expect(WriteFrame("1230005")), D::Send(Ok)});
    Click(frmMain->cmdWrite->Handle());
    ASSERT_TRUE(PumpUntil([&] { return ButtonState() == "idle" && PendingLines() == 1; }));
    EXPECT_EQ(device.Finish(), "");
    PumpFor(1000);
    EXPECT_EQ(boxes.Messages().size(), 1u);
    CloseHandle(holder);
    EXPECT_EQ(CardsWhen(3).back(), (CardColumns{"write", "123", "0005", "", "ok", ""}));
    EXPECT_EQ(FileBytes(pending), "");
}

// The folder comes back between two retries: a line handed over then goes
// behind the lines that wait, not before them.
TEST_F(UnwritableJournal, ALineThatComesWhileOthersWaitGoesBehindThem) {
    MessageBoxWatcher boxes;  // the journal's one message, once the window is idle
    SetFields("123", L4, "1", "");
    WriteCard("1230001");
    ASSERT_TRUE(PumpUntil([&] { return PendingLines() == 1; }));
    RemovePath(root + L"\\share");
    SetFields("123", L4, "2", "");
    WriteCard("1230002");
    EXPECT_EQ(CardsWhen(2), (std::vector<CardColumns>{{"write", "123", "0001", "", "ok", ""},
                                                      {"write", "123", "0002", "", "ok", ""}}));
    EXPECT_EQ(FileBytes(pending), "");
}

}  // namespace
}  // namespace journaltest
