// The journal's files: appends from several processes stay whole lines after one
// header; a torn end never merges with the next line; a held lock or a held
// journal is a fault at once, not a wait; pending lines move over in order, and
// those that may not stay behind; folders are made; a journal that cannot be
// written says why.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <regex>

#include "JournalTestSupport.h"
#include "journal/FolderPath.h"
#include "journal/JournalFiles.h"
#include "journal/JournalLine.h"

namespace journaltest {
namespace {

class JournalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        root = FreshFolder(L"journal-files");
        places.Folder = root + L"\\share\\journal";
        places.Journal = places.Folder + L"\\cards-TEST.csv";
        places.PendingFolder = root + L"\\local";
        places.Pending = places.PendingFolder + L"\\cards-pending.csv";
    }
    void TearDown() override { RemovePath(root); }

    // Makes the journal's folder unreachable: a file stands where a folder above it must be.
    void Block() { WriteFileBytes(root + L"\\share", "not a folder"); }
    void Unblock() { RemovePath(root + L"\\share"); }

    std::wstring root;
    TJournalPlaces places;
};

// The test's own pending lines are whole "p,<number>" ones; any other stays.
bool TestLine(const AnsiString& line) { return std::regex_match(line, std::regex("p,[0-9]+\r\n")); }


PROCESS_INFORMATION StartAppender(const std::wstring& folder, const wchar_t* tag, int count) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring tool = exe;
    tool = tool.substr(0, tool.find_last_of(L'\\') + 1) + L"journal_append_tool.exe";
    std::wstring command = L"\"" + tool + L"\" \"" + folder + L"\" " + tag + L" " + std::to_wstring(count);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    EXPECT_TRUE(CreateProcessW(tool.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process))
        << GetLastError();
    return process;
}

DWORD WaitForExit(PROCESS_INFORMATION& process) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

// Both processes start on a journal that is not there yet: one makes it, and
// its header is the first line whichever appends first. Every round anew.
TEST_F(JournalFiles, TwoProcessesAppendWholeLinesAfterOneHeader) {
    const int Lines = 500;
    for (int round = 0; round < 5; ++round) {
        RemovePath(places.Folder);
        PROCESS_INFORMATION a = StartAppender(places.Folder, L"A", Lines);
        PROCESS_INFORMATION b = StartAppender(places.Folder, L"B", Lines);
        ASSERT_EQ(WaitForExit(a), 0u);
        ASSERT_EQ(WaitForExit(b), 0u);
        const std::vector<Record> records = JournalRecords(places.Journal);
        ASSERT_EQ(records.size(), 2u * Lines) << "round " << round;
        std::map<std::string, int> last;
        for (const Record& r : records) {
            ASSERT_EQ(r.size(), 3u);
            const int n = std::stoi(r[1]);
            EXPECT_EQ(n, last[r[0]] + 1) << "each process's lines in its order";
            EXPECT_EQ(std::stoi(r[2]), n);
            EXPECT_EQ(r[2].size(), 120u);
            last[r[0]] = n;
        }
        EXPECT_EQ(last, (std::map<std::string, int>{{"A", Lines}, {"B", Lines}}));
    }
}

TEST_F(JournalFiles, PendingLinesMoveOverInOrderOnceTheJournalCanBeWritten) {
    Block();
    ASSERT_FALSE(AppendToPending(places, "p,1\r\n"));
    ASSERT_FALSE(AppendToPending(places, "p,2\r\n"));
    TPendingMove move = MovePendingToJournal(places, TestLine);
    EXPECT_TRUE(move.Fault);
    EXPECT_EQ(move.Fault.Folder, places.Folder);
    EXPECT_FALSE(move.Done);
    EXPECT_EQ(FileBytes(places.Pending), "p,1\r\np,2\r\n") << "nothing leaves the pending file";
    EXPECT_FALSE(FileExists(places.Journal));

    Unblock();
    ASSERT_FALSE(AppendToPending(places, "p,3\r\n"));
    move = MovePendingToJournal(places, TestLine);
    EXPECT_FALSE(move.Fault);
    EXPECT_TRUE(move.Done);
    EXPECT_FALSE(move.Staying);
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"p", "1"}, {"p", "2"}, {"p", "3"}}));
    EXPECT_TRUE(FileExists(places.Pending));
    EXPECT_EQ(FileBytes(places.Pending), "");

    EXPECT_TRUE(MovePendingToJournal(places, TestLine).Done);
    EXPECT_EQ(JournalRecords(places.Journal).size(), 3u) << "an empty pending file moves nothing";
}

// Lines that may not go into the journal (written by hand, another account's, a
// torn end that a crash left) stay in the pending file, in their order; the
// others go.
TEST_F(JournalFiles, PendingLinesThatMayNotGoStayBehind) {
    CreateDirectoryW(places.PendingFolder.c_str(), nullptr);
    WriteFileBytes(places.Pending, "p,1\r\nx,2\r\np,3\r\ny,4\r\np,5,tor");
    const TPendingMove move = MovePendingToJournal(places, TestLine);
    EXPECT_FALSE(move.Fault);
    EXPECT_TRUE(move.Done) << "nothing left to move";
    EXPECT_TRUE(move.Staying);
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"p", "1"}, {"p", "3"}}));
    EXPECT_EQ(FileBytes(places.Pending), "x,2\r\ny,4\r\np,5,tor");

    ASSERT_FALSE(AppendToPending(places, "p,6\r\n"));
    EXPECT_TRUE(MovePendingToJournal(places, TestLine).Staying);
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"p", "1"}, {"p", "3"}, {"p", "6"}}))
        << "the torn end stood alone and stayed";
    EXPECT_EQ(FileBytes(places.Pending), "x,2\r\ny,4\r\np,5,tor\r\n");
}

// Another process of the same user moves them: this one leaves them alone.
TEST_F(JournalFiles, PendingLinesThatAnotherProcessMovesAreLeftToIt) {
    ASSERT_FALSE(AppendToPending(places, "p,1\r\n"));
    {
        HeldLock other(places.Pending, MoverLockByte);
        ASSERT_TRUE(other.Held());
        const TPendingMove move = MovePendingToJournal(places, TestLine);
        EXPECT_FALSE(move.Fault);
        EXPECT_FALSE(move.Done) << "tried again later";
        EXPECT_FALSE(FileExists(places.Journal));
        EXPECT_EQ(FileBytes(places.Pending), "p,1\r\n");
    }
    EXPECT_TRUE(MovePendingToJournal(places, TestLine).Done);
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"p", "1"}}));
}

struct TornCase {
    const char* what;
    std::string before;  // the lines in the file (after the journal's header)
    std::string after;
};

// A write that broke off left a torn end: the next line stands on its own,
// never glued onto it, in the journal and in the pending file alike.
TEST_F(JournalFiles, TheNextLineAfterATornEndIsARecordOfItsOwn) {
    const std::string header = JournalFileStart;
    const std::string whole = "B,1," + std::string(40, '0') + "\r\n";
    const TornCase cases[] = {
        {"a torn record", "A,1,done\r\nA,8,000", "A,1,done\r\nA,8,000\r\n" + whole},
        {"torn after its CR", "A,8,000\r", "A,8,000\r\r\n" + whole},
        {"whole records", "A,1,done\r\n", "A,1,done\r\n" + whole},
        {"no line yet", "", whole},
    };
    CreateFolderPath(places.Folder);
    CreateFolderPath(places.PendingFolder);
    for (const TornCase& c : cases) {
        WriteFileBytes(places.Journal, header + c.before);
        EXPECT_FALSE(AppendToJournal(places, whole)) << c.what;
        EXPECT_EQ(FileBytes(places.Journal), header + c.after) << c.what;
        EXPECT_EQ(JournalRecords(places.Journal).back(), (Record{"B", "1", std::string(40, '0')})) << c.what;

        WriteFileBytes(places.Pending, c.before);
        EXPECT_FALSE(AppendToPending(places, whole)) << c.what;
        EXPECT_EQ(FileBytes(places.Pending), c.after) << c.what;
    }
}

// Whatever holds the journal or its lock, an append does not wait for it: it
// fails at once with the reason, for the writer to keep the lines pending.
TEST_F(JournalFiles, AHeldAppendLockIsAFaultNotAWait) {
    ASSERT_FALSE(AppendToJournal(places, "j,1\r\n"));
    ASSERT_FALSE(AppendToPending(places, "p,1\r\n"));
    {
        HeldLock journalLock(places.Journal, AppendLockByte);
        HeldLock pendingLock(places.Pending, AppendLockByte);
        ASSERT_TRUE(journalLock.Held() && pendingLock.Held());
        EXPECT_EQ(AppendToJournal(places, "j,2\r\n").Error, static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        EXPECT_EQ(AppendToPending(places, "p,2\r\n").Error, static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        const TPendingMove move = MovePendingToJournal(places, TestLine);
        EXPECT_EQ(move.Fault.Error, static_cast<DWORD>(ERROR_LOCK_VIOLATION));
        EXPECT_FALSE(move.Done);
    }
    ASSERT_FALSE(AppendToPending(places, "p,3\r\n"));
    EXPECT_TRUE(MovePendingToJournal(places, TestLine).Done);
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"j", "1"}, {"p", "1"}, {"p", "3"}}));
}

// A spreadsheet that has the journal open keeps others from writing it: the
// line waits, the journal is written once the spreadsheet lets it go.
TEST_F(JournalFiles, AJournalHeldWithoutSharingIsAFault) {
    ASSERT_FALSE(AppendToJournal(places, "j,1\r\n"));
    HANDLE reader = CreateFileW(places.Journal.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const TJournalFault fault = AppendToJournal(places, "j,2\r\n");
    EXPECT_EQ(fault.Error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(reader);
    EXPECT_FALSE(AppendToJournal(places, "j,3\r\n"));
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"j", "1"}, {"j", "3"}}));
}

struct FolderCase {
    const char* what;
    std::wstring folder;  // below the test's root; "Q:..." as it is
    bool made;
};

TEST_F(JournalFiles, FoldersAreMadeWhereTheyCanBe) {
    WriteFileBytes(root + L"\\file", "x");
    const FolderCase cases[] = {
        {"three levels", root + L"\\a\\b\\c", true},
        {"there already", root + L"\\a", true},
        {"with a file in the way", root + L"\\file\\d", false},
        {"on a drive that is not mapped", L"Y:\\vesk-journal\\desk", false},
    };
    for (const FolderCase& c : cases) {
        const DWORD error = CreateFolderPath(c.folder);
        EXPECT_EQ(error == ERROR_SUCCESS, c.made) << c.what << ": " << error;
        const DWORD attributes = GetFileAttributesW(c.folder.c_str());
        EXPECT_EQ(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY), c.made) << c.what;
    }
}

}  // namespace
}  // namespace journaltest
