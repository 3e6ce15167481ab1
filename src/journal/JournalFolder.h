#pragma once
// Where the journal and the pending file are. The journal's folder is the
// optional setting Default\JournalFolder (a local folder or \\server\share\folder),
// else %ProgramData%\Zelvantrik\<exe base name>. The program only reads that
// setting: the installer writes it.
#include <windows.h>

#include <string>

struct TJournalPlaces {
    std::wstring Folder;         // the journal's folder, without a trailing backslash
    std::wstring Journal;        // Folder\cards-<computer name>.csv
    std::wstring PendingFolder;  // %LOCALAPPDATA%\Zelvantrik\<exe base name>
    std::wstring Pending;        // PendingFolder\cards-pending.csv
};

// Reads the setting (with read access only; a missing one means the default folder).
TJournalPlaces FindJournalPlaces(const std::wstring& computerName);
