// The lines that the main window's card commands leave in the journal: one per
// completed command with what went onto the card or came off it, nothing for a
// cancelled command or a refused field; a journal that cannot be written keeps
// the cards going, tells the operator once when the window is idle, and gets
// every line once it can be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "JournalTestSupport.h"
#include "device/Comm.h"
#include "journal/FolderPath.h"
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

struct SessionEndCase {
    const char* what;
    bool reading;
    Script crossing;  // what the device does once it heard ESC a (the check follows it)
    std::vector<CardColumns> lines;
};

// Windows ends the session (logoff, shutdown) while a card is awaited: the
// process may be ended as soon as WM_ENDSESSION returns. By then the device is
// told to stop waiting, an answer that crossed that is in the journal, and
// nothing is shown. A write is recorded unless the check after the ESC a
// proves that no card was swiped.
TEST_F(JournalRecord, TheSessionsEndAbandonsTheAwaitedCardAndLeavesItsLineOnTheDisk) {
    const std::string E = Esc + "e";
    const SessionEndCase cases[] = {
        {"write, nothing crosses, the check answered", false, {D::Expect(E), D::Send(Esc + "y")}, {}},
        {"write, the check unanswered: the card may be written", false, {D::Expect(E)},
         {{"write", "123", "0042", "", "unknown", ""}}},
        {"write, its success crosses", false, {D::Send(Ok), D::Expect(E)}, {{"write", "123", "0042", "", "ok", ""}}},
        {"read, a card crosses", true, {D::Send(ReadReply("1230007")), D::Expect(E)},
         {{"read", "123", "0007", "", "ok", ""}}},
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
        EXPECT_FALSE(frmMain->Cards().Link().IsOpen());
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

// A card's data is whatever its maker put on the stripe: a formula and line
// breaks in it stay text of one field of one line.
TEST_F(JournalRecord, ACardsDataCannotBecomeAnotherLineOrAFormula) {
    MessageBoxWatcher boxes;
    SetFields("123", L4, "", "");
    const std::string reply = ReadReply("=1+2\r\n,x,ok", '1');  // an error status ends the reading
    device.Run({D::Expect(Esc + "r"), D::Send(reply)});
    Click(frmMain->cmdRead->Handle());
    ASSERT_TRUE(PumpUntil([] { return ButtonState() == "idle"; }));
    EXPECT_EQ(device.Finish(), "");
    EXPECT_EQ(CardsWhen(1),
              (std::vector<CardColumns>{{"read", "", "'=1+2\\x0D\\x0A,x,ok", "", "failed", HexText(reply)}}));
    const std::string bytes = FileBytes(journal);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2) << "the header and one line";
}

// Another process holds the journal's append lock and does not let go (it needs
// no more than read and append rights): each line goes to the pending file at
// once, flushed, and the operator is told as for a journal that cannot be
// written; once the lock is let go the lines arrive in their order.
TEST_F(JournalRecord, LinesThatAHeldAppendLockKeepsOutGoToThePendingFileAtOnce) {
    frmMain->Show();  // as the message loop does: nothing is told before the window shows
    MessageBoxWatcher boxes;
    SetFields("123", L4, "1", "");
    WriteCard("1230001");
    ASSERT_EQ(CardsWhen(1).size(), 1u);
    {
        HeldLock other(journal, AppendLockByte);
        ASSERT_TRUE(other.Held());
        SetFields("123", L4, "2", "");
        WriteCard("1230002");
        SetFields("123", L4, "3", "");
        WriteCard("1230003");
        ASSERT_TRUE(PumpUntil([&] { return CsvRecords(FileBytes(pending)).size() == 2; }));
        ASSERT_TRUE(PumpUntil([&] { return boxes.Messages().size() == 1; }));
        const std::string start = "The card journal cannot be written in " +
                                  Narrow(journal.substr(0, journal.find_last_of(L'\\'))) + ": ";
        EXPECT_EQ(boxes.Messages()[0].text.compare(0, start.size(), start), 0) << boxes.Messages()[0].text;
        EXPECT_EQ(Cards().size(), 1u);
    }
    EXPECT_EQ(CardsWhen(3), (std::vector<CardColumns>{{"write", "123", "0001", "", "ok", ""},
                                                      {"write", "123", "0002", "", "ok", ""},
                                                      {"write", "123", "0003", "", "ok", ""}}));
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(pending).empty(); }));
    EXPECT_EQ(boxes.Messages().size(), 1u);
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
    // The writer empties the pending file once the lines are in the journal.
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(pending).empty(); })) << "the pending file is emptied";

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
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(pending).empty(); })) << "the pending file is emptied";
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
    EXPECT_TRUE(PumpUntil([&] { return FileBytes(pending).empty(); })) << "the pending file is emptied";
}

// A setting that names no absolute folder is a journal that cannot be written,
// named as given: the lines wait, nothing goes under the current folder.
class RelativeJournalFolder : public JournalRecord {
protected:
    void BeforeStart() override {
        work = FreshFolder(Wide(GetExeBaseName()));
        GetCurrentDirectoryW(MAX_PATH, startFolder);
        SetCurrentDirectoryW(work.c_str());
        WriteRawValue(Key("Default"), "JournalFolder", TextValue("journals"));
    }
    void TearDown() override {
        JournalRecord::TearDown();
        SetCurrentDirectoryW(startFolder);
        RemovePath(work);
    }

    std::wstring work;
    wchar_t startFolder[MAX_PATH];
};

TEST_F(RelativeJournalFolder, IsAJournalThatCannotBeWritten) {
    frmMain->Show();
    MessageBoxWatcher boxes;
    SetFields("123", L4, "1", "");
    WriteCard("1230001");
    ASSERT_TRUE(PumpUntil([&] { return boxes.Messages().size() == 1; }));
    const std::string text = boxes.Messages()[0].text;
    const std::string start = "The card journal cannot be written in journals: ";
    EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
    EXPECT_NE(text.find(Narrow(pending)), std::string::npos) << text;
    EXPECT_EQ(CsvRecords(FileBytes(pending)).size(), 1u);
    EXPECT_FALSE(FileExists(work + L"\\journals"));
    EXPECT_FALSE(FileExists(journal));
}

// The pending file is the user's own: lines in it that this program did not
// write for this computer and account stay there, and the operator is told once.
class ForeignPendingLines : public JournalRecord {
protected:
    void BeforeStart() override {
        // The message may come as soon as the start-up is over.
        boxes = std::make_unique<MessageBoxWatcher>();
        own.Event = "01DC6F2A3C4E5F60-1A2C-1";
        own.Time = "2026-03-05T14:07:09+01:00";
        own.Computer = Narrow(Environment(L"COMPUTERNAME"));
        own.User = Narrow(Environment(L"USERDOMAIN") + L"\\" + Environment(L"USERNAME"));
        own.Version = "1.1.0";
        own.Action = "write";
        own.Site = "123";
        own.Card = "0042";
        own.Outcome = "ok";
        TJournalLine otherUser = own;
        otherUser.Event = "01DC6F2A3C4E5F60-1A2C-2";
        otherUser.User = own.User + "x";
        TJournalLine byHand = own;  // a formula where the program writes '=
        byHand.Event = "01DC6F2A3C4E5F60-1A2C-3";
        std::string formula = FormatJournalLine(byHand);
        formula.replace(formula.find(",123,"), 5, ",=1+2,");
        staying = FormatJournalLine(otherUser) + formula;
        CreateFolderPath(pending.substr(0, pending.find_last_of(L'\\')));
        WriteFileBytes(pending, FormatJournalLine(own) + staying);
    }

    TJournalLine own;
    std::string staying;
    std::unique_ptr<MessageBoxWatcher> boxes;
};

TEST_F(ForeignPendingLines, StayInThePendingFileAndTheOperatorIsToldOnceTheStartUpIsOver) {
    EXPECT_EQ(CardsWhen(1), (std::vector<CardColumns>{{"write", "123", "0042", "", "ok", ""}}));
    ASSERT_TRUE(PumpUntil([&] { return boxes->Messages().size() == 1; }));
    EXPECT_EQ(boxes->Messages()[0].text, "Some lines in " + Narrow(pending) +
                                            " are not card lines of this computer and user. They stay there and "
                                            "do not go into the card journal.");
    EXPECT_EQ(FileBytes(pending), staying);

    SetFields("123", L4, "7", "");
    WriteCard("1230007");
    EXPECT_EQ(CardsWhen(2).back(), (CardColumns{"write", "123", "0007", "", "ok", ""}));
    EXPECT_EQ(FileBytes(pending), staying);
    PumpFor(500);
    EXPECT_EQ(boxes->Messages().size(), 1u);
}

}  // namespace
}  // namespace journaltest
