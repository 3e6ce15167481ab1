#pragma once
// The two files: the journal, which other programs read and other processes
// append to as well, and the pending file, which keeps the lines that have not
// reached the journal yet. Every write is flushed to the disk before it counts.
#include <windows.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "journal/JournalFolder.h"
#include "journal/JournalLine.h"
#include "vcl/System.h"

// A file operation that failed: the system's error and the folder it concerns.
struct TJournalFault {
    DWORD Error = ERROR_SUCCESS;
    std::wstring Folder;
    explicit operator bool() const { return Error != ERROR_SUCCESS; }
};

// Appends whole lines to the journal, each time with one write, starting on a
// line of its own whatever end an earlier write left, on a handle that may only
// append (and read, for the lock), shared with other programs; a journal that
// is not there yet is made, its header first. A journal or an append lock that
// another process holds is tried for some 50 ms, not waited for. Makes the folder
// when it is missing. Keeps the journal open between appends until Release, so
// lines that come in quick succession do not each open it; a failed append
// lets go of it. places must outlive it.
class TJournalAppender {
public:
    explicit TJournalAppender(const TJournalPlaces& places) : FPlaces(places) {}
    ~TJournalAppender();
    TJournalAppender(const TJournalAppender&) = delete;
    TJournalAppender& operator=(const TJournalAppender&) = delete;

    TJournalFault Append(const AnsiString& lines);
    bool Holds() const { return FFile != INVALID_HANDLE_VALUE; }
    void Release();

private:
    DWORD OpenAndAppend(const AnsiString& lines);

    const TJournalPlaces& FPlaces;
    HANDLE FFile = INVALID_HANDLE_VALUE;
};

// One append, the journal let go of at once.
TJournalFault AppendToJournal(const TJournalPlaces& places, const AnsiString& lines);

// Appends whole lines to the pending file, on a line of their own, making it
// and its folder as needed.
TJournalFault AppendToPending(const TJournalPlaces& places, const AnsiString& lines);

// Puts the lines of the given events that the journal and the pending file hold
// into found, by event, each with its fields as the file shows them. Whether
// both files could be read (one that is not there holds no line): only then
// does an event without a line have none.
bool FindJournalLines(const TJournalPlaces& places, const std::set<AnsiString>& events,
                      std::map<AnsiString, TJournalLine>& found);

// What a move of the pending lines came to.
struct TPendingMove {
    TJournalFault Fault;
    bool Done = false;     // no line waits to be moved (none was there, or all went)
    bool Staying = false;  // lines that may not go into the journal stay in the pending file
};

// Moves the pending lines that movable accepts into the journal in one write, in
// order, and leaves only the others in the pending file (a torn end, which is no
// line, among them). A line appended meanwhile keeps every line pending: it is
// moved again with the rest later, under the same event ids. Nothing to do when
// there is no pending file, or when another process of the user is moving it.
TPendingMove MovePendingToJournal(const TJournalPlaces& places,
                                  const std::function<bool(const AnsiString&)>& movable);
