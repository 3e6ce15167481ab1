// The installer's folders, made on real files: each one that is missing is made,
// what is there and was made by an installer is kept with what it holds, a file or
// a system folder in the way is refused. Wine keeps neither owners nor rights on
// files, so the rights set are checked by what the lists grant (JournalFolderRightsTest).
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <string>

#include "OwnedFolders.h"
#include "journal/JournalTestSupport.h"

namespace {

using journaltest::FileBytes;
using journaltest::FileExists;
using journaltest::FreshFolder;
using journaltest::WriteFileBytes;

const char* const Rights = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(OwnedFolders, MakesWhatIsMissingAndKeepsWhatAnInstallerMade) {
    const std::wstring base = FreshFolder(L"owned-folders");
    ASSERT_EQ(MakeOwnedFolders(base, {{L"Maker", Rights, true}, {L"Product", Rights, true}}), "");
    ASSERT_TRUE(IsFolder(base + L"\\Maker\\Product"));

    // The next install (a repair, an upgrade) finds them made by an installer: kept, with the journal in them.
    WriteFileBytes(base + L"\\Maker\\Product\\cards-DESK.csv", "a line\r\n");
    EXPECT_EQ(MakeOwnedFolders(base + L"\\", {{L"Maker", Rights, true}, {L"Product", Rights, false}}), "");
    EXPECT_EQ(FileBytes(base + L"\\Maker\\Product\\cards-DESK.csv"), "a line\r\n");
}

TEST(OwnedFolders, RefusesAFileOrAMissingBase) {
    const std::wstring base = FreshFolder(L"owned-folders-refused");
    WriteFileBytes(base + L"\\Maker", "not a folder");
    const std::string refusal = MakeOwnedFolders(base, {{L"Maker", Rights, true}, {L"Product", Rights, true}});
    EXPECT_EQ(refusal, "Refused the folder " + journaltest::Narrow(base) + "\\Maker: it is a file.");
    EXPECT_EQ(FileBytes(base + L"\\Maker"), "not a folder");

    const std::string missing = MakeOwnedFolders(base + L"\\Absent", {{L"Maker", Rights, true}});
    EXPECT_EQ(missing.rfind("Cannot open the folder " + journaltest::Narrow(base) + "\\Absent: ", 0), 0u) << missing;
    EXPECT_FALSE(FileExists(base + L"\\Absent"));
}

// Found by what they are: another spelling of the same folder is refused too.
TEST(OwnedFolders, LeavesSystemFoldersAlone) {
    const std::wstring base = FreshFolder(L"owned-folders-system");
    const std::wstring system = base + L"\\System Folder Of The Desk";
    const std::wstring inSystem = system + L"\\Settings";
    ASSERT_TRUE(CreateDirectoryW(system.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(inSystem.c_str(), nullptr));
    wchar_t shortName[MAX_PATH];
    ASSERT_NE(GetShortPathNameW(system.c_str(), shortName, MAX_PATH), 0u);
    std::wstring upper = inSystem;
    CharUpperW(&upper[0]);

    const std::string name = journaltest::Narrow(system);
    struct Case {
        const char* what;
        SystemFolders untouchable;
        std::vector<OwnedFolder> levels;
        std::string refusal;  // "" where the folders are made
    };
    const Case cases[] = {
        {"a tree, by its short name", {{shortName}, {}}, {{L"System Folder Of The Desk", Rights, true}},
         "Refused the folder " + name + ": it is the system's folder " + journaltest::Narrow(shortName) +
             ", and nothing is made in it."},
        {"the way into the tree", {{system}, {}},
         {{L"System Folder Of The Desk", Rights, false}, {L"Settings", Rights, true}},
         "Refused the folder " + name + ": it is the system's folder " + name + ", and nothing is made in it."},
        {"a folder alone, in other letters", {{}, {upper}},
         {{L"System Folder Of The Desk", Rights, false}, {L"Settings", Rights, true}},
         "Refused the folder " + name + "\\Settings: it is the system's folder " + journaltest::Narrow(upper) + "."},
        {"a folder alone, on the way to one made in it", {{}, {system}},
         {{L"System Folder Of The Desk", Rights, false}, {L"Journals", Rights, true}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MakeOwnedFolders(base, c.levels, c.untouchable), c.refusal);
    }
    EXPECT_TRUE(IsFolder(system + L"\\Journals"));
    EXPECT_FALSE(FileExists(inSystem + L"\\Journals"));
}

PSID Sid(const char* text) {
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidA(text, &sid)) << text;
    return sid;
}

TEST(OwnedFolders, InstallersOwnersAreAdministratorsTheSystemTrustedInstallerAndTheActionsAccount) {
    const char* const action = "S-1-5-21-1111-2222-3333-500";
    const struct {
        const char* owner;
        bool installers;
    } cases[] = {
        {"BA", true},
        {"SY", true},
        {"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", true},
        {action, true},
        {"BU", false},                          // users: a folder made by any of them
        {"AU", false},                          // authenticated users
        {"WD", false},                          // everyone
        {"S-1-5-21-1111-2222-3333-1001", false},  // a standard user of the desk's domain
        {"S-1-3-0", false},                     // creator owner: never a real owner
    };
    PSID self = Sid(action);
    for (const auto& c : cases) {
        PSID owner = Sid(c.owner);
        EXPECT_EQ(IsInstallersOwner(owner, self), c.installers) << c.owner;
        LocalFree(owner);
    }
    PSID user = Sid("S-1-5-21-1111-2222-3333-1001");
    EXPECT_FALSE(IsInstallersOwner(user, nullptr)) << "an action whose account is unknown trusts no user";
    LocalFree(user);
    LocalFree(self);
}

}  // namespace
