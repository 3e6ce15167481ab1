// The rights that the packages give the card journal's folders: every user may
// create a journal and append to it, nobody but administrators and the system may
// write over lines, delete them or change the rights; administrators own the
// folders; nothing comes from the folders above. And the folders that a given
// journal folder may not be.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <initializer_list>
#include <string>

#include "JournalFolderRights.h"
#include "journal/JournalTestSupport.h"

namespace {

struct Grants {
    ACCESS_MASK folder = 0;  // on the folder itself
    ACCESS_MASK files = 0;   // on each file made in it
};

// What the descriptor's entries grant sid, on the folder and, by inheritance, on its files.
Grants GrantsOf(PSECURITY_DESCRIPTOR descriptor, const char* sidText) {
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidA(sidText, &sid));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    Grants grants;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        GetAce(dacl, i, reinterpret_cast<void**>(&header));
        EXPECT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "only entries that allow";
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        if (!EqualSid(&ace->SidStart, sid)) continue;
        if (!(header->AceFlags & INHERIT_ONLY_ACE)) grants.folder |= ace->Mask;
        if (header->AceFlags & OBJECT_INHERIT_ACE) grants.files |= ace->Mask;
    }
    LocalFree(sid);
    return grants;
}

const ACCESS_MASK AnyChange = FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE | WRITE_DAC |
                              WRITE_OWNER;

// Owned by administrators (a user who owned the folder could give itself any right),
// protected, full control for administrators and the system.
void ExpectInstallersFolder(PSECURITY_DESCRIPTOR descriptor) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing is inherited from ProgramData";
    PSID owner = nullptr, administrators = nullptr;
    BOOL defaulted = FALSE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    ASSERT_TRUE(ConvertStringSidToSidA("BA", &administrators));
    EXPECT_TRUE(owner && EqualSid(owner, administrators));
    LocalFree(administrators);
    for (const char* full : {"BA", "SY"}) {
        const Grants g = GrantsOf(descriptor, full);
        EXPECT_EQ(g.folder, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << full;
        EXPECT_EQ(g.files, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << full;
    }
}

PSECURITY_DESCRIPTOR Descriptor(const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    return descriptor;
}

TEST(JournalFolderRights, UsersCreateAndAppendOnlyAdministratorsDoEverything) {
    PSECURITY_DESCRIPTOR descriptor = Descriptor(JournalFolderSddl);
    ExpectInstallersFolder(descriptor);

    const Grants users = GrantsOf(descriptor, "BU");
    for (ACCESS_MASK needed : std::initializer_list<ACCESS_MASK>{FILE_LIST_DIRECTORY, FILE_ADD_FILE, FILE_TRAVERSE, SYNCHRONIZE}) {
        EXPECT_EQ(users.folder & needed, needed) << std::hex << needed;
    }
    // On a folder FILE_WRITE_DATA is FILE_ADD_FILE: the one change users may make.
    EXPECT_EQ(users.folder & (FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | (AnyChange & ~FILE_WRITE_DATA)), 0u);
    // What the program opens a journal with: append only, and read for the lock that keeps appends whole.
    for (ACCESS_MASK needed : std::initializer_list<ACCESS_MASK>{FILE_APPEND_DATA, FILE_READ_DATA, FILE_READ_ATTRIBUTES, SYNCHRONIZE}) {
        EXPECT_EQ(users.files & needed, needed) << std::hex << needed;
    }
    EXPECT_EQ(users.files & AnyChange, 0u);

    // The user who makes a journal owns it; an owner could otherwise change its rights.
    const Grants owner = GrantsOf(descriptor, "S-1-3-4");
    EXPECT_EQ(owner.files, users.files);
    EXPECT_EQ(owner.folder, 0u);

    EXPECT_EQ(GrantsOf(descriptor, "WD").files, 0u) << "nobody else";
    LocalFree(descriptor);
}

// %ProgramData%\Zelvantrik: users look in and reach the journal folder, and change nothing.
TEST(JournalFolderRights, UsersOnlyLookIntoTheFoldersAbove) {
    PSECURITY_DESCRIPTOR descriptor = Descriptor(ParentFolderSddl);
    ExpectInstallersFolder(descriptor);
    const Grants users = GrantsOf(descriptor, "BU");
    const ACCESS_MASK lookIn = FILE_LIST_DIRECTORY | FILE_TRAVERSE;
    EXPECT_EQ(users.folder & lookIn, lookIn);
    EXPECT_EQ(users.folder & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | AnyChange), 0u);
    EXPECT_EQ(users.files & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | AnyChange), 0u);
    EXPECT_EQ(GrantsOf(descriptor, "WD").folder, 0u) << "nobody else";
    LocalFree(descriptor);
}

// The desk's own folders, found where Windows keeps them, by any spelling.
TEST(JournalFolderRights, AGivenFolderIsNeverADrivesRootOrASystemFolder) {
    using journaltest::Environment;
    using journaltest::Narrow;
    const std::string windows = Narrow(Environment(L"SystemRoot"));
    const std::string programData = Narrow(Environment(L"ProgramData"));
    const std::string programFiles = Narrow(Environment(L"ProgramFiles"));
    const std::string profile = Narrow(Environment(L"USERPROFILE"));
    const std::string profiles = profile.substr(0, profile.rfind('\\'));
    wchar_t shortProgramData[MAX_PATH];
    ASSERT_NE(GetShortPathNameW(Environment(L"ProgramData").c_str(), shortProgramData, MAX_PATH), 0u);
    const struct {
        std::string folder;
        std::string reason;
    } cases[] = {
        {"C:\\", "it is a drive's root."},
        {windows + "\\Journals", "and nothing is made in it."},
        {windows + "\\SYSTEM32\\Journals", "and nothing is made in it."},
        {programData, "it is the system's folder"},
        {Narrow(shortProgramData), "it is the system's folder"},
        {programFiles + "\\", "it is the system's folder"},
        {profiles, "it is the system's folder"},
        {Narrow(Environment(L"PUBLIC")), "it is the system's folder"},
        {programData + "\\Journals\\..", "it names no single folder."},
        {programData + "\\.\\Journals", "it names no single folder."},
    };
    for (const auto& c : cases) {
        const std::string refusal = MakeGivenJournalFolder(c.folder);
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.folder << ": " << refusal;
        EXPECT_EQ(refusal.rfind("Refused the ", 0), 0u) << c.folder << ": " << refusal;
    }
    EXPECT_FALSE(journaltest::FileExists(Environment(L"SystemRoot") + L"\\Journals"));
}

TEST(JournalFolderRights, AGivenLocalFolderIsMadeAShareIsLeftToItsServer) {
    using journaltest::Narrow;
    const std::wstring base = journaltest::FreshFolder(L"given-journal-folder");
    EXPECT_EQ(MakeGivenJournalFolder(Narrow(base) + "\\Site\\Journals\\"), "");
    EXPECT_NE(GetFileAttributesW((base + L"\\Site\\Journals").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(MakeGivenJournalFolder("\\\\vesk-no-such-server\\journals"), "");
}

}  // namespace
