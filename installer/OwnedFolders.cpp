#include "OwnedFolders.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>

#include "journal/JournalText.h"
#include "vcl/SysUtils.h"

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct LocalFreer {
    void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

// A folder is first looked at, sharing everything (a system folder that others hold
// open must still be recognised), then held: reading its list, so that the sharing
// rules apply, and with the rights to change its owner and rights where it is the
// installer's. Held without asking to delete it: others' handles (a window or a
// prompt open on it, which often share no deletion) then do not stand in the way;
// only a folder that is renamed aside is opened to delete.
const DWORD InspectAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
const DWORD HeldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
const DWORD ChangeAccess = HeldAccess | READ_CONTROL | WRITE_DAC | WRITE_OWNER;
const DWORD RenameAccess = HeldAccess | DELETE;
const DWORD OpenFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// Administrators, SYSTEM, NT SERVICE\TrustedInstaller.
const char* const InstallerOwners[] = {"BA", "SY", "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"};

// The system's own rights to read and change any folder for backup and restore:
// a folder that a user prepared may deny the system every access.
const char* const BackupPrivileges[] = {SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME};

std::string Failed(const std::string& what, const std::wstring& folder, DWORD error) {
    return "Cannot " + what + " " + AnsiFromWide(folder) + ": " + SysErrorMessage(error);
}

std::string Refused(const std::wstring& folder, const std::string& reason) {
    return "Refused the folder " + AnsiFromWide(folder) + ": " + reason;
}

Handle Inspect(const std::wstring& folder) {
    HANDLE handle = CreateFileW(folder.c_str(), InspectAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, OpenFlags, nullptr);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The same folder, not its name again, without sharing deletion: nobody renames,
// removes or replaces it while the installer holds it.
Handle Hold(HANDLE inspected, DWORD access) {
    HANDLE handle = ReOpenFile(inspected, access, FILE_SHARE_READ | FILE_SHARE_WRITE, OpenFlags);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Privileges that the account does not hold stay off; a folder that then cannot be
// opened fails the install with its own message.
void EnableBackupPrivileges() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
    for (const char* name : BackupPrivileges) {
        TOKEN_PRIVILEGES privileges = {1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
        if (LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) {
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        }
    }
    CloseHandle(token);
}

// The account the action runs as.
std::vector<BYTE> SelfUser() {
    std::vector<BYTE> user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (!GetTokenInformation(token, TokenUser, user.data(), size, &size)) user.clear();
    CloseHandle(token);
    return user;
}

BY_HANDLE_FILE_INFORMATION InfoOf(HANDLE folder) {
    BY_HANDLE_FILE_INFORMATION info = {};
    GetFileInformationByHandle(folder, &info);
    return info;
}

// The open folder's own attributes; its name's too, for a system that reports links only there (Wine).
bool IsLink(HANDLE folder, const std::wstring& path) {
    const DWORD named = GetFileAttributesW(path.c_str());
    const bool namedLink = named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT);
    return namedLink || (InfoOf(folder).dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool SameFolder(HANDLE a, HANDLE b) {
    const BY_HANDLE_FILE_INFORMATION x = InfoOf(a), y = InfoOf(b);
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

// The first of folders that is the open folder, or "".
std::wstring FoundAmong(HANDLE folder, const std::vector<std::wstring>& folders) {
    for (const std::wstring& candidate : folders) {
        const Handle other = Inspect(candidate);
        if (other && SameFolder(folder, other.get())) return candidate;
    }
    return L"";
}

std::string SystemFolderRefusal(HANDLE folder, const std::wstring& path, bool last, const SystemFolders& system) {
    const std::wstring tree = FoundAmong(folder, system.trees);
    if (!tree.empty()) {
        return Refused(path, "it is the system's folder " + AnsiFromWide(tree) + ", and nothing is made in it.");
    }
    const std::wstring alone = last ? FoundAmong(folder, system.alone) : L"";
    if (!alone.empty()) return Refused(path, "it is the system's folder " + AnsiFromWide(alone) + ".");
    return "";
}

bool MadeByInstaller(HANDLE folder, PSID self) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const LocalMemory held(descriptor);
    return IsInstallersOwner(owner, self);
}

// Kept beside it under a name of its own, with whatever it holds.
std::string RenameAside(HANDLE folder, const std::wstring& path) {
    SYSTEMTIME now;
    GetSystemTime(&now);
    wchar_t stamp[32];
    wsprintfW(stamp, L".aside-%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    // The full name as the system spells it: a bare name would be taken from the current folder.
    const std::wstring target = L"\\??\\" + path + stamp;
    const DWORD size = static_cast<DWORD>(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(size);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    target.copy(rename->FileName, target.size());
    if (SetFileInformationByHandle(folder, FileRenameInfo, rename, size)) return "";
    return Failed("rename aside the folder that no installer made,", path, GetLastError());
}

// The folder's own descriptor only (its protection comes with it), never what it
// holds: SetSecurityInfo and SetNamedSecurityInfo would pass the inheritable entries
// on to every file and folder in it, and a user may have put there a hard link to
// any file, or a junction to any folder, for the system to change.
std::string SetRights(HANDLE folder, const std::wstring& path, PSECURITY_DESCRIPTOR rights) {
    if (SetKernelObjectSecurity(folder, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, rights)) return "";
    return Failed("set the owner and rights of", path, GetLastError());
}

// Makes the folder unless it is there, and looks at it; made tells which. Made with
// its rights: for a moment with the rights of the folder above, users could make
// folders in it.
std::string InspectLevel(const std::wstring& path, PSECURITY_DESCRIPTOR rights, bool& made, Handle& folder) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, rights, FALSE};
    made = CreateDirectoryW(path.c_str(), &attributes);
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return Failed("make the folder", path, GetLastError());
    folder = Inspect(path);
    if (!folder) return Failed("open the folder", path, GetLastError());
    if (IsLink(folder.get(), path)) {
        return Refused(path, "it is a link (a junction or a symbolic link) to another place. Remove it and "
                             "install again.");
    }
    if (!(InfoOf(folder.get()).dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Refused(path, "it is a file.");
    return "";
}

std::string ReplaceLevel(const std::wstring& path, PSECURITY_DESCRIPTOR rights, bool& made, Handle& folder) {
    Handle renaming = Hold(folder.get(), RenameAccess);
    folder.reset();
    if (!renaming) return Failed("open the folder", path, GetLastError());
    std::string failure = RenameAside(renaming.get(), path);
    renaming.reset();
    if (failure.empty()) failure = InspectLevel(path, rights, made, folder);
    if (failure.empty() && !made) failure = Refused(path, "it was made again while it was being replaced.");
    return failure;
}

std::string MakeLevel(const std::wstring& path, const OwnedFolder& level, bool last, PSID self,
                      const SystemFolders& system, Handle& held) {
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(level.rights, SDDL_REVISION_1, &rights, nullptr)) {
        return Failed("read the rights for", path, GetLastError());
    }
    const LocalMemory heldRights(rights);
    bool made = false;
    Handle folder;
    std::string failure = InspectLevel(path, rights, made, folder);
    if (failure.empty()) failure = SystemFolderRefusal(folder.get(), path, last, system);
    if (failure.empty() && !made && !MadeByInstaller(folder.get(), self)) {
        failure = ReplaceLevel(path, rights, made, folder);
    }
    if (!failure.empty()) return failure;
    const bool change = made || level.ours;
    held = Hold(folder.get(), change ? ChangeAccess : HeldAccess);
    if (!held) return Failed("open the folder", path, GetLastError());
    return change ? SetRights(held.get(), path, rights) : "";
}

}  // namespace

bool IsInstallersOwner(PSID owner, PSID self) {
    if (self && EqualSid(owner, self)) return true;
    for (const char* text : InstallerOwners) {
        PSID sid = nullptr;
        if (!ConvertStringSidToSidA(text, &sid)) continue;
        const LocalMemory held(sid);
        if (EqualSid(owner, sid)) return true;
    }
    return false;
}

std::string MakeOwnedFolders(const std::wstring& base, const std::vector<OwnedFolder>& levels,
                             const SystemFolders& untouchable) {
    EnableBackupPrivileges();
    std::vector<BYTE> user = SelfUser();
    const PSID self = user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    std::vector<Handle> held;
    const Handle inspected = Inspect(base);
    held.push_back(inspected ? Hold(inspected.get(), HeldAccess) : nullptr);
    if (!held.back()) return Failed("open the folder", base, GetLastError());
    std::wstring path = base.back() == L'\\' ? base.substr(0, base.size() - 1) : base;
    for (size_t i = 0; i < levels.size(); ++i) {
        path += L"\\" + levels[i].name;
        held.emplace_back();
        const std::string failure =
            MakeLevel(path, levels[i], i + 1 == levels.size(), self, untouchable, held.back());
        if (!failure.empty()) return failure;
    }
    return "";
}
