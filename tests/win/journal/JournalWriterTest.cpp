// The writer thread: a write that hangs (a share that does not answer) holds its
// lines, and an exit that cannot wait for it takes them, with the lines handed
// over since, in their order.
#include <gtest/gtest.h>
#include <windows.h>

#include "JournalTestSupport.h"
#include "journal/JournalWriter.h"

namespace journaltest {
namespace {

TEST(JournalWriter, AnExitTakesTheLinesOfAWriteThatHangs) {
    const std::wstring root = FreshFolder(L"journal-writer");
    TJournalPlaces places;
    places.Folder = root + L"\\share";
    places.Journal = places.Folder + L"\\cards-TEST.csv";
    places.PendingFolder = root + L"\\local";
    places.Pending = places.PendingFolder + L"\\cards-pending.csv";
    // Neither file can be written: every write of the writer fails.
    places.FolderError = ERROR_BAD_PATHNAME;
    places.PendingFolderError = ERROR_PATH_NOT_FOUND;
    HANDLE hanging = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    {
        // The first failed write hangs until the test lets it go.
        TJournalWriter writer(
            places, [](const AnsiString&) { return true; },
            [&](const TJournalFault&) {
                SetEvent(hanging);
                WaitForSingleObject(answered, INFINITE);
            },
            [] {});
        writer.Add("a,1\r\n");
        ASSERT_EQ(WaitForSingleObject(hanging, 10000), WAIT_OBJECT_0);
        writer.Add("a,2\r\n");
        EXPECT_EQ(writer.TakeUnstored(), "a,1\r\na,2\r\n");
        EXPECT_EQ(writer.TakeUnstored(), "") << "they are the caller's now";
        SetEvent(answered);
    }
    EXPECT_FALSE(FileExists(places.Folder));
    EXPECT_FALSE(FileExists(places.PendingFolder));
    CloseHandle(hanging);
    CloseHandle(answered);
    RemovePath(root);
}

}  // namespace
}  // namespace journaltest
