// Where the journal goes: the folder the administrator named, or the system's
// ProgramData, whatever the user's environment says; a setting that names no
// absolute folder is a journal that cannot be written, never a folder under the
// current one.
#include <gtest/gtest.h>
#include <windows.h>

#include "JournalTestSupport.h"
#include "journal/JournalFiles.h"
#include "journal/JournalFolder.h"
#include "settings/RawRegistry.h"
#include "settings/Settings.h"

namespace journaltest {
namespace {

class JournalFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // As Windows started the test: the system's folders.
        programData = Environment(L"ProgramData");
        localAppData = Environment(L"LOCALAPPDATA");
        const std::wstring program = L"\\Zelvantrik\\" + Wide(GetExeBaseName());
        defaultFolder = programData + program;
        pendingFolder = localAppData + program;
        work = FreshFolder(L"journal-folder");
        GetCurrentDirectoryW(MAX_PATH, startFolder);
        SetCurrentDirectoryW(work.c_str());
        DeleteKeyTree(SettingsKeyPath("Default"));
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"ProgramData", programData.c_str());
        SetEnvironmentVariableW(L"LOCALAPPDATA", localAppData.c_str());
        SetCurrentDirectoryW(startFolder);
        DeleteKeyTree(SettingsKeyPath("Default"));
        RemovePath(work);
    }
    std::wstring programData, localAppData, defaultFolder, pendingFolder, work;
    wchar_t startFolder[MAX_PATH];
};

// The user may set any environment before starting the program: the journal and
// the pending file stay in the system's folders.
TEST_F(JournalFolder, TheSystemsFoldersNotTheEnvironments) {
    SetEnvironmentVariableW(L"ProgramData", (work + L"\\mine").c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", (work + L"\\mine").c_str());
    const TJournalPlaces places = FindJournalPlaces(L"DESK7");
    EXPECT_EQ(places.Folder, defaultFolder);
    EXPECT_EQ(places.FolderError, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(places.Journal, defaultFolder + L"\\cards-DESK7.csv");
    EXPECT_EQ(places.PendingFolder, pendingFolder);
    EXPECT_EQ(places.Pending, pendingFolder + L"\\cards-pending.csv");
}

struct SettingCase {
    const char* what;
    RawValue value;
    std::wstring folder;  // what the places name; empty: the default folder
    DWORD error;          // why nothing can be written there
};

TEST_F(JournalFolder, OnlyAnAbsoluteFolderInAPlainStringIsUsed) {
    const SettingCase cases[] = {
        {"a local folder", TextValue("D:\\Journals\\"), L"D:\\Journals", ERROR_SUCCESS},
        {"a share", TextValue("\\\\server\\journals"), L"\\\\server\\journals", ERROR_SUCCESS},
        {"empty: none given", TextValue(""), L"", ERROR_SUCCESS},
        {"relative", TextValue("journals"), L"journals", ERROR_BAD_PATHNAME},
        {"relative to the drive", TextValue("\\journals"), L"\\journals", ERROR_BAD_PATHNAME},
        {"a device", TextValue("\\\\.\\COM1"), L"\\\\.\\COM1", ERROR_BAD_PATHNAME},
        {"expanded from the environment", {REG_EXPAND_SZ, std::string("%TEMP%\\journals\0", 17)},
         L"Default\\JournalFolder", ERROR_UNSUPPORTED_TYPE},
        {"a number", NumberValue(1), L"Default\\JournalFolder", ERROR_UNSUPPORTED_TYPE},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteRawValue(SettingsKeyPath("Default"), "JournalFolder", c.value);
        const TJournalPlaces places = FindJournalPlaces(L"DESK7");
        EXPECT_EQ(places.Folder, c.folder.empty() ? defaultFolder : c.folder);
        EXPECT_EQ(places.FolderError, c.error);
        if (c.error == ERROR_SUCCESS) continue;
        EXPECT_EQ(AppendToJournal(places, "j,1\r\n").Error, c.error) << "a journal that cannot be written";
        EXPECT_FALSE(FileExists(work + L"\\journals")) << "nothing under the current folder";
    }
}

}  // namespace
}  // namespace journaltest
