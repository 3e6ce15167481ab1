#include "JournalFolderRights.h"

#include <windows.h>
#include <userenv.h>

#include <vector>

#include "OwnedFolders.h"
#include "journal/JournalText.h"
#include "vcl/SysUtils.h"

// O:BA    owned by administrators: the owner may always change the rights
// D:P     protected: nothing comes from ProgramData, which lets a file's creator do anything with it
// BA, SY  administrators and the system: full control of the folder and everything in it
// BU      users, on the folder: list, read, add a file (0x1200AB; no subfolders, no deleting)
// BU      users, on each file: read and append (0x12008D; no writing over data, no deleting)
// S-1-3-4 the file's owner (its creator) gets no more than that: without this entry an
//         owner may always change a file's rights, and so give itself the rest
const char* const JournalFolderSddl =
    "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;;0x1200ab;;;BU)(A;OIIO;0x12008d;;;BU)(A;OIIO;0x12008d;;;S-1-3-4)";

// BU      users: list, read and traverse (0x1200A9), here and in what passes it on
const char* const ParentFolderSddl = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

namespace {

// The system's folders as the system's environment names them: the installer's
// action runs with the system's own, which no user sets.
struct KnownFolder {
    const wchar_t* path;
    bool tree;  // the folder and everything in it, or only the folder itself
};

const KnownFolder Untouchable[] = {
    {L"%SystemRoot%", true},     {L"%ProgramData%", false}, {L"%ProgramFiles%", false},
    {L"%ProgramW6432%", false},  {L"%ProgramFiles(x86)%", false},
    {L"%PUBLIC%", false},
};

std::wstring Expanded(const wchar_t* path) {
    wchar_t expanded[MAX_PATH];
    const DWORD length = ExpandEnvironmentStringsW(path, expanded, MAX_PATH);
    return length == 0 || length > MAX_PATH ? L"" : expanded;
}

SystemFolders UntouchableFolders() {
    SystemFolders folders;
    for (const KnownFolder& known : Untouchable) {
        (known.tree ? folders.trees : folders.alone).push_back(Expanded(known.path));
    }
    wchar_t profiles[MAX_PATH];  // the users' profiles: C:\Users
    DWORD size = MAX_PATH;
    if (GetProfilesDirectoryW(profiles, &size)) folders.alone.push_back(profiles);
    return folders;
}

std::string RefusedGiven(const std::string& folder, const std::string& reason) {
    return "Refused the journal folder " + folder + ": " + reason;
}

}  // namespace

std::string MakeJournalFolder() {
    const std::wstring programData = Expanded(L"%ProgramData%");
    if (programData.empty()) return "Cannot find the folder %ProgramData%: " + SysErrorMessage(GetLastError());
    return MakeOwnedFolders(programData, {{L"Zelvantrik", ParentFolderSddl, true}, {L"Vesk", JournalFolderSddl, true}});
}

std::string MakeGivenJournalFolder(const std::string& folder) {
    if (folder.compare(0, 2, "\\\\") == 0) return "";
    std::wstring path = WideFromAnsi(folder);
    if (path.size() > 3 && path.back() == L'\\') path.pop_back();
    std::vector<OwnedFolder> levels;
    for (size_t start = 3; start <= path.size() && path.size() > 3;) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring name = path.substr(start, end - start);
        if (name.empty() || name == L"." || name == L"..") return RefusedGiven(folder, "it names no single folder.");
        levels.push_back({name, ParentFolderSddl, false});
        start = end + 1;
    }
    if (levels.empty()) return RefusedGiven(folder, "it is a drive's root.");
    levels.back() = {levels.back().name, JournalFolderSddl, true};
    return MakeOwnedFolders(path.substr(0, 3), levels, UntouchableFolders());
}
