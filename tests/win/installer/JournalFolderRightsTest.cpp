// The rights that the packages give the card journal's default folder: every
// user may create a journal and append to it, nobody but administrators and the
// system may write over lines, delete them or change the rights; nothing comes
// from the folders above.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <initializer_list>
#include <string>

#include "JournalFolderRights.h"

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

TEST(JournalFolderRights, UsersCreateAndAppendOnlyAdministratorsDoEverything) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(JournalFolderSddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing is inherited from ProgramData";

    for (const char* full : {"BA", "SY"}) {
        const Grants g = GrantsOf(descriptor, full);
        EXPECT_EQ(g.folder, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << full;
        EXPECT_EQ(g.files, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS)) << full;
    }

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

}  // namespace
