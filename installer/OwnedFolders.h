#pragma once
// Folders that the installer makes as the system for folders that users work in.
// A standard user may prepare such a path before the install: make one of its
// folders (and so own it, and may later change its rights) or put a link there
// (and so have the system set rights on a folder of the user's choice). So each
// folder is opened without following links and held open, which keeps it from
// being renamed or removed, while the next one is made in it; a link is refused,
// a folder that no installer made is renamed aside and made anew, and the owner
// and the rights are set on the open folder, never through its name, and on it
// alone: what it holds keeps its own.
#include <windows.h>

#include <string>
#include <vector>

struct OwnedFolder {
    std::wstring name;   // one folder, without backslashes
    const char* rights;  // its owner and protected access list, as SDDL
    // Rights set at every install. Otherwise a folder made by an installer or the
    // system (C:\Program Files, C:\Users) keeps its own, and rights are for one made here.
    bool ours;
};

// Folders the installer must not change, found by what they are, not by how a path
// names them (short names, letter case).
struct SystemFolders {
    std::vector<std::wstring> trees;  // neither the folder nor anything in it
    std::vector<std::wstring> alone;  // the folder itself, not the ones in it
};

// Makes base\levels[0]\levels[1]... (base, which is not changed, must exist).
// Returns "" or what was refused or failed, with the folder and the system's error text.
std::string MakeOwnedFolders(const std::wstring& base, const std::vector<OwnedFolder>& levels,
                             const SystemFolders& untouchable = {});

// Whether a folder with this owner was made by an installer: Administrators, SYSTEM,
// TrustedInstaller, or the account the installer's action runs as.
bool IsInstallersOwner(PSID owner, PSID self);
