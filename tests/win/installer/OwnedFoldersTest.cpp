// The installer's folders, made on real files: each one that is missing is made,
// what is there and was made by an installer is kept with what it holds, a file or
// a system folder in the way is refused. Wine keeps neither owners nor rights on
// files, so the rights set are checked by what the lists grant (JournalFolderRightsTest).
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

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

// Others' handles on a folder that is there already: the install shares what they
// hold and asks nothing their sharing refuses, so an ordinary one (a window, a
// prompt whose current folder it is, which shares no deletion) does not stop it. A
// handle that may rename or delete the folder does: while the next folder is made
// in it, nobody may move it, and so nothing is made in it.
TEST(OwnedFolders, OthersHandlesOnAFolderStopTheInstallOnlyWhereTheyMayMoveIt) {
    const struct {
        const char* what;
        DWORD access;
        DWORD sharing;
        bool installs;
    } cases[] = {
        {"a window that lists it", FILE_LIST_DIRECTORY | SYNCHRONIZE,
         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
        {"a prompt's current folder, sharing no deletion", FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"a program adding a file, sharing no deletion", FILE_ADD_FILE | SYNCHRONIZE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"a program that may rename it", DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
         false},
        {"a program that lets nobody read it", FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_WRITE, false},
    };
    const std::wstring base = FreshFolder(L"owned-folders-held");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring maker = base + L"\\Maker";
        journaltest::RemovePath(maker);
        ASSERT_EQ(MakeOwnedFolders(base, {{L"Maker", Rights, true}}), "");
        const HANDLE other = CreateFileW(maker.c_str(), c.access, c.sharing, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
        const std::string result = MakeOwnedFolders(base, {{L"Maker", Rights, true}, {L"Product", Rights, true}});
        CloseHandle(other);
        if (c.installs) {
            EXPECT_EQ(result, "");
        } else {
            EXPECT_EQ(result.rfind("Cannot open the folder " + journaltest::Narrow(maker) + ": ", 0), 0u) << result;
        }
        EXPECT_EQ(IsFolder(maker + L"\\Product"), c.installs);
    }
}

// The access list a file or folder has, as SDDL.
std::string DaclOf(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        return "(cannot read)";
    }
    char* text = nullptr;
    std::string dacl = "(cannot show)";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        dacl = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return dacl;
}

// As its owner may: on the file alone.
void SetDacl(const std::wstring& path, const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_TRUE(SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor)) << GetLastError();
    LocalFree(descriptor);
}

// What a user put in the folder before the install (a file, a hard link to a file
// elsewhere) keeps its own rights: those of the folder are set on it alone. Windows
// would add the folder's inheritable entries to an access list like these; Wine
// shows a file's rights by its Unix mode, which would change as well.
TEST(OwnedFolders, WhatAFolderHoldsKeepsItsOwnRights) {
    const std::wstring base = FreshFolder(L"owned-folders-held-files");
    ASSERT_EQ(MakeOwnedFolders(base, {{L"Maker", Rights, true}}), "");
    const std::wstring elsewhere = base + L"\\elsewhere.txt";
    WriteFileBytes(base + L"\\Maker\\put-there.csv", "a user's file");
    WriteFileBytes(elsewhere, "a file the user may not change");
    ASSERT_TRUE(CreateHardLinkW((base + L"\\Maker\\linked.csv").c_str(), elsewhere.c_str(), nullptr)) << GetLastError();
    for (const std::wstring& file : {base + L"\\Maker\\put-there.csv", elsewhere}) SetDacl(file, "D:(A;;FA;;;WD)");
    struct Kept {
        const wchar_t* file;
        std::string dacl;
    };
    std::vector<Kept> kept;
    for (const wchar_t* file : {L"\\Maker\\put-there.csv", L"\\Maker\\linked.csv", L"\\elsewhere.txt"}) {
        kept.push_back({file, DaclOf(base + file)});
    }

    ASSERT_EQ(MakeOwnedFolders(base, {{L"Maker", Rights, true}}), "");
    for (const Kept& k : kept) EXPECT_EQ(DaclOf(base + k.file), k.dacl) << journaltest::Narrow(k.file);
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
