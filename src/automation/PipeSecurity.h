#pragma once
// Who may be at either end of the automation pipe: the desk's user only. The
// pipe's name is one per logon session; its security descriptor grants the
// token's user and SYSTEM and no one else; each end checks the other process.
#include <windows.h>

#include <string>

// \\.\pipe\Zelvantrik.Vesk.<session id> of this process's logon session.
std::wstring AutomationPipeName();

// The pipe's security attributes: full access for this process's user (its
// token's user SID) and SYSTEM, nothing for anyone else, nothing inherited.
class TPipeSecurity {
public:
    // Throws Exception when the descriptor cannot be made.
    TPipeSecurity();
    ~TPipeSecurity();
    TPipeSecurity(const TPipeSecurity&) = delete;
    TPipeSecurity& operator=(const TPipeSecurity&) = delete;
    SECURITY_ATTRIBUTES* Attributes() { return &FAttributes; }

private:
    SECURITY_ATTRIBUTES FAttributes{};
};

// Whether process pid runs as this process's user (its token's user SID);
// false with problem set when it does not or cannot be told.
bool RunsAsThisUser(DWORD pid, std::string& problem);
// The same, and its image is program (a file name such as L"Vesk.exe").
bool IsProgramOfThisUser(DWORD pid, const std::wstring& program, std::string& problem);
