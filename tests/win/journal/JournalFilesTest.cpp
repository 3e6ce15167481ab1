// The journal's files: appends from several processes stay whole lines after one
// header; pending lines move over in order and leave the pending file empty;
// folders are made; a journal that cannot be written says why.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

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
    const TJournalFault fault = MovePendingToJournal(places);
    EXPECT_TRUE(fault);
    EXPECT_EQ(fault.Folder, places.Folder);
    EXPECT_EQ(FileBytes(places.Pending), "p,1\r\np,2\r\n") << "nothing leaves the pending file";
    EXPECT_FALSE(FileExists(places.Journal));

    Unblock();
    ASSERT_FALSE(AppendToPending(places, "p,3\r\n"));
    EXPECT_FALSE(MovePendingToJournal(places));
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"p", "1"}, {"p", "2"}, {"p", "3"}}));
    EXPECT_TRUE(FileExists(places.Pending));
    EXPECT_EQ(FileBytes(places.Pending), "");

    EXPECT_FALSE(MovePendingToJournal(places));
    EXPECT_EQ(JournalRecords(places.Journal).size(), 3u) << "an empty pending file moves nothing";
}

// What a crash left in the middle of an append is no line: it is not moved.
TEST_F(JournalFiles, ATornEndOfThePendingFileIsNotMoved) {
    CreateDirectoryW(places.PendingFolder.c_str(), nullptr);
    WriteFileBytes(places.Pending, "p,1\r\np,2\r\np,3,tor");
    EXPECT_FALSE(MovePendingToJournal(places));
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"p", "1"}, {"p", "2"}}));
    EXPECT_EQ(FileBytes(places.Pending), "");
}

// Another process of the same user moves them: this one leaves them alone.
TEST_F(JournalFiles, PendingLinesThatAnotherProcessMovesAreLeftToIt) {
    ASSERT_FALSE(AppendToPending(places, "p,1\r\n"));
    HANDLE other = CreateFileW(places.Pending.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    OVERLAPPED lock{};
    lock.OffsetHigh = 0x7FFFFFFE;  // the byte that a process moving the lines locks
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lock));
    EXPECT_FALSE(MovePendingToJournal(places));
    EXPECT_FALSE(FileExists(places.Journal));
    EXPECT_EQ(FileBytes(places.Pending), "p,1\r\n");
    UnlockFileEx(other, 0, 1, 0, &lock);
    CloseHandle(other);
    EXPECT_FALSE(MovePendingToJournal(places));
    EXPECT_EQ(JournalRecords(places.Journal), (std::vector<Record>{{"p", "1"}}));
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
