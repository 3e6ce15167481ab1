/*
 * Names the automation pipe, builds the descriptor that limits who may open it, and checks the
 * process at its other end. The checks and the descriptor use the same user SID, read from this
 * process's token by OurUser. A check opens the process by its ID, reads its token and closes the
 * handle again; whatever cannot be read counts as a refusal, with the reason in problem.
 */
#include "automation/PipeSecurity.h"

#include <sddl.h>

#include <vector>

#include "journal/JournalText.h"
#include "vcl/System.h"

namespace {

// The token's user (TOKEN_USER and its SID), or empty when it cannot be read.
std::vector<BYTE> UserOfToken(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // The first call is expected to fail and only tells the size, as the SID after the structure
    // varies in length.
    GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    if (size == 0 || !GetTokenInformation(token, ::TokenUser, user.data(), size, &size)) user.clear();
    CloseHandle(token);
    return user;
}

// The SID lies in the vector's own buffer: the vector must not be empty and has to outlive the
// pointer.
PSID SidOf(const std::vector<BYTE>& user) { return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid; }

// This process's user never changes: read once, on the first check.
const std::vector<BYTE>& OurUser() {
    // An empty result is kept too: each later check then fails, and TPipeSecurity throws.
    static const std::vector<BYTE> user = UserOfToken(GetCurrentProcess());
    return user;
}

std::wstring ImageName(HANDLE process) {
    wchar_t path[MAX_PATH * 2];
    DWORD size = MAX_PATH * 2;
    if (!QueryFullProcessImageNameW(process, 0, path, &size)) return L"";
    const std::wstring full(path, size);
    const size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

}  // namespace

std::wstring AutomationPipeName() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\Zelvantrik.Vesk." + std::to_wstring(session);
}

TPipeSecurity::TPipeSecurity() {
    const std::vector<BYTE>& user = OurUser();
    wchar_t* sid = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(SidOf(user), &sid)) throw Exception("The desk's user cannot be read");
    // Protected (P): nothing is inherited; GA for the user and SYSTEM only.
    const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")(A;;GA;;;SY)";
    // The text now holds its own copy, so the SID string is freed before the conversion that may
    // throw.
    LocalFree(sid);
    FAttributes.nLength = sizeof FAttributes;
    FAttributes.bInheritHandle = FALSE;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &FAttributes.lpSecurityDescriptor, nullptr)) {
        throw Exception("The automation pipe's security descriptor cannot be made");
    }
}

TPipeSecurity::~TPipeSecurity() { LocalFree(FAttributes.lpSecurityDescriptor); }

namespace {

// Opens pid to examine it; null with problem set when it cannot be.
HANDLE OpenToExamine(DWORD pid, std::string& problem) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) problem = "process " + std::to_string(pid) + " cannot be examined";
    return process;
}

bool SameUser(HANDLE process, DWORD pid, std::string& problem) {
    const std::vector<BYTE> theirs = UserOfToken(process);
    const std::vector<BYTE>& ours = OurUser();
    // Emptiness is tested first, since SidOf reads through the buffer.
    if (!theirs.empty() && !ours.empty() && EqualSid(SidOf(theirs), SidOf(ours))) return true;
    problem = "process " + std::to_string(pid) + " does not run as this user";
    return false;
}

}  // namespace

bool RunsAsThisUser(DWORD pid, std::string& problem) {
    HANDLE process = OpenToExamine(pid, problem);
    if (!process) return false;
    const bool same = SameUser(process, pid, problem);
    CloseHandle(process);
    return same;
}

bool IsProgramOfThisUser(DWORD pid, const std::wstring& program, std::string& problem) {
    // One open handle serves both tests, so the image and the user are of the same process.
    HANDLE process = OpenToExamine(pid, problem);
    if (!process) return false;
    bool ok = _wcsicmp(ImageName(process).c_str(), program.c_str()) == 0;
    if (!ok) problem = "process " + std::to_string(pid) + " is not " + AnsiFromWide(program);
    // After a wrong image the user is not looked at, which keeps the first problem text.
    ok = ok && SameUser(process, pid, problem);
    CloseHandle(process);
    return ok;
}
