#pragma once
// Where the journal and the pending file are. The journal's folder is the
// optional setting Default\JournalFolder (a REG_SZ naming an absolute local
// folder or \\server\share\folder), else %ProgramData%\Zelvantrik\<exe base name>.
// The program only reads that setting: the installer writes it. The system's
// folders come from the system, never from the user's environment, which the
// user may set to anything before starting the program.
#include <windows.h>

#include <string>

struct TJournalPlaces {
    std::wstring Folder;         // the journal's folder, without a trailing backslash
    std::wstring Journal;        // Folder\cards-<computer name>.csv
    std::wstring PendingFolder;  // %LOCALAPPDATA%\Zelvantrik\<exe base name>
    std::wstring Pending;        // PendingFolder\cards-pending.csv
    // Why a folder cannot be used at all (a setting that names no usable folder,
    // a system folder not found); then Folder names what was given.
    DWORD FolderError = ERROR_SUCCESS;
    DWORD PendingFolderError = ERROR_SUCCESS;
};

// Reads the setting (with read access only; a missing or empty one means the
// default folder).
TJournalPlaces FindJournalPlaces(const std::wstring& computerName);
