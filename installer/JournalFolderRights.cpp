#include "JournalFolderRights.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "journal/FolderPath.h"
#include "journal/JournalText.h"
#include "vcl/SysUtils.h"

// D:P     protected: nothing comes from ProgramData, which lets a file's creator do anything with it
// BA, SY  administrators and the system: full control of the folder and everything in it
// BU      users, on the folder: list, read, add a file (0x1200AB; no subfolders, no deleting)
// BU      users, on each file: read and append (0x12008D; no writing over data, no deleting)
// S-1-3-4 the file's owner (its creator) gets no more than that: without this entry an
//         owner may always change a file's rights, and so give itself the rest
const char* const JournalFolderSddl =
    "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1200ab;;;BU)(A;OIIO;0x12008d;;;BU)(A;OIIO;0x12008d;;;S-1-3-4)";

namespace {

std::string Failed(const std::string& what, unsigned long error) {
    return "Cannot " + what + ": " + SysErrorMessage(error);
}

}  // namespace

std::string MakeJournalFolder() {
    wchar_t folder[MAX_PATH];
    const DWORD length = ExpandEnvironmentStringsW(L"%ProgramData%\\Zelvantrik\\Vesk", folder, MAX_PATH);
    if (length == 0 || length > MAX_PATH) return Failed("find the folder %ProgramData%", GetLastError());
    const std::string name = AnsiFromWide(folder);
    if (const DWORD error = CreateFolderPath(folder)) return Failed("make the folder " + name, error);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(JournalFolderSddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return Failed("read the journal folder's rights", GetLastError());
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    // Through SetNamedSecurityInfo, so journal files already in the folder get the rights too.
    const DWORD error = SetNamedSecurityInfoW(folder, SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return error ? Failed("set the rights of the folder " + name, error) : "";
}
