#pragma once
// The two files: the journal, which other programs read and other processes
// append to as well, and the pending file, which keeps the lines that have not
// reached the journal yet. Every write is flushed to the disk before it counts.
#include <windows.h>

#include <string>

#include "journal/JournalFolder.h"
#include "vcl/System.h"

// A file operation that failed: the system's error and the folder it concerns.
struct TJournalFault {
    DWORD Error = ERROR_SUCCESS;
    std::wstring Folder;
    explicit operator bool() const { return Error != ERROR_SUCCESS; }
};

// Appends whole lines to the journal with one write on a handle that may only
// append, shared with other programs; a journal that is not there yet is made,
// its header first. Makes the folder when it is missing.
TJournalFault AppendToJournal(const TJournalPlaces& places, const AnsiString& lines);

// Appends whole lines to the pending file, making it and its folder as needed.
TJournalFault AppendToPending(const TJournalPlaces& places, const AnsiString& lines);

// Moves the pending file's lines into the journal in one write, in order, then
// empties it. A line appended meanwhile keeps every line pending: it is moved
// again with the rest later, under the same event ids. Nothing to do when there
// is no pending file, or when another process of the user is moving it.
TJournalFault MovePendingToJournal(const TJournalPlaces& places);
