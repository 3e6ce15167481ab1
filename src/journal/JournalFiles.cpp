#include "journal/JournalFiles.h"

#include <algorithm>

#include "journal/FolderPath.h"
#include "journal/JournalLine.h"

namespace {

// How often a journal or a lock that another process holds is tried, and the
// pause between two tries. A line must be on the disk within 100 ms of its
// card's answer whatever holds the journal (a program that opened it without
// sharing, a process that keeps its append lock): the writer never waits for it
// longer than this (some 50 ms with Windows' 15.6 ms sleeps), and the lines go
// to the pending file instead.
const int BriefAttempts = 4;
const DWORD BriefPauseMs = 10;

// Bytes far beyond any data, locked as mutexes among the processes that use a
// file: one around each append (and the pending file's read and rewriting), one
// for the whole move of the pending lines.
const DWORD AppendLockOffsetHigh = 0x7FFFFFFF;
const DWORD MoverLockOffsetHigh = 0x7FFFFFFE;

class TByteLock {
public:
    // Tries it attempts times, BriefPauseMs apart, never waiting for it.
    TByteLock(HANDLE file, DWORD offsetHigh, int attempts) : FFile(file) {
        FOverlapped.OffsetHigh = offsetHigh;
        for (int attempt = 1;; ++attempt) {
            FHeld = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &FOverlapped);
            if (FHeld || GetLastError() != ERROR_LOCK_VIOLATION || attempt == attempts) break;
            Sleep(BriefPauseMs);
        }
    }
    ~TByteLock() {
        if (FHeld) UnlockFileEx(FFile, 0, 1, 0, &FOverlapped);
    }
    TByteLock(const TByteLock&) = delete;
    TByteLock& operator=(const TByteLock&) = delete;
    bool Held() const { return FHeld; }

private:
    HANDLE FFile;
    OVERLAPPED FOverlapped{};
    bool FHeld = false;
};

DWORD WriteFlushed(HANDLE file, const AnsiString& data) {
    DWORD written = 0;
    if (!WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) return GetLastError();
    if (written != data.size()) return ERROR_DISK_FULL;
    if (!FlushFileBuffers(file)) return GetLastError();
    return ERROR_SUCCESS;
}

// A write that broke off (a full disk, a quota, a share that went away, a crash)
// leaves a torn end; the next lines start on a line of their own, so that the
// torn part stands alone and is never glued to a whole record.
DWORD StartOnFreshLine(HANDLE file, AnsiString& lines) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return GetLastError();
    if (size.QuadPart == 0) return ERROR_SUCCESS;
    OVERLAPPED last{};
    const ULONGLONG lastByte = static_cast<ULONGLONG>(size.QuadPart) - 1;
    last.Offset = static_cast<DWORD>(lastByte);
    last.OffsetHigh = static_cast<DWORD>(lastByte >> 32);
    char byte = 0;
    DWORD read = 0;
    if (!ReadFile(file, &byte, 1, &read, &last)) return GetLastError();
    if (read == 1 && byte != '\n') lines.insert(0, "\r\n");
    return ERROR_SUCCESS;
}

// Appends while holding the append lock; file may read (the lock and the look
// at its last byte need that) and append, not write elsewhere. NTFS appends
// whole writes at the end by itself; where the end is found and written at in
// two steps (Wine does so), the lock keeps two processes' lines from
// overwriting. A partial write counts as failed: the lines are written again,
// whole, from the start of a fresh line.
DWORD AppendLocked(HANDLE file, AnsiString lines) {
    TByteLock lock(file, AppendLockOffsetHigh, BriefAttempts);
    if (!lock.Held()) return GetLastError();
    if (const DWORD error = StartOnFreshLine(file, lines)) return error;
    return WriteFlushed(file, lines);
}

const DWORD ReadAndAppend = GENERIC_READ | FILE_APPEND_DATA;

// Makes the journal with its header and the lines. Made alone (no sharing), so
// no line of another process can come before the header.
DWORD CreateJournal(const std::wstring& path, const AnsiString& lines) {
    HANDLE file = CreateFileW(path.c_str(), ReadAndAppend, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    const DWORD error = WriteFlushed(file, JournalFileStart + lines);
    CloseHandle(file);
    return error;
}

// The pending lines split into those that go into the journal and those that
// stay: every piece up to a line break, and a torn end without one, which is
// no line and stays.
struct TPendingSplit {
    AnsiString Moving;
    AnsiString Staying;
};

TPendingSplit SplitPending(const AnsiString& data, const std::function<bool(const AnsiString&)>& movable) {
    TPendingSplit split;
    for (size_t start = 0; start < data.size();) {
        const size_t end = std::min(data.find('\n', start), data.size() - 1) + 1;
        const AnsiString line = data.substr(start, end - start);
        (movable(line) ? split.Moving : split.Staying) += line;
        start = end;
    }
    return split;
}

DWORD ReadAll(HANDLE file, AnsiString& data) {
    TByteLock lock(file, AppendLockOffsetHigh, BriefAttempts);
    LARGE_INTEGER size;
    if (!lock.Held() || !GetFileSizeEx(file, &size)) return GetLastError();
    data.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!data.empty() && !ReadFile(file, &data[0], static_cast<DWORD>(data.size()), &read, nullptr)) {
        return GetLastError();
    }
    data.resize(read);
    return ERROR_SUCCESS;
}

// Leaves only the staying lines in the pending file unless it has grown since it
// was read; whether it did. Not flushed: a rewrite that a power cut undoes only
// moves the lines again, under the same event ids.
DWORD KeepUnlessGrown(HANDLE file, size_t readSize, const AnsiString& staying, bool& grown) {
    TByteLock lock(file, AppendLockOffsetHigh, BriefAttempts);
    LARGE_INTEGER size;
    if (!lock.Held() || !GetFileSizeEx(file, &size)) return GetLastError();
    grown = static_cast<size_t>(size.QuadPart) != readSize;
    if (grown) return ERROR_SUCCESS;
    LARGE_INTEGER start{};
    DWORD written = 0;
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
        !WriteFile(file, staying.data(), static_cast<DWORD>(staying.size()), &written, nullptr) ||
        !SetEndOfFile(file)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

}  // namespace

TJournalAppender::~TJournalAppender() { Release(); }

void TJournalAppender::Release() {
    if (FFile == INVALID_HANDLE_VALUE) return;
    CloseHandle(FFile);
    FFile = INVALID_HANDLE_VALUE;
}

TJournalFault TJournalAppender::Append(const AnsiString& lines) {
    const DWORD error = FFile == INVALID_HANDLE_VALUE ? OpenAndAppend(lines) : AppendLocked(FFile, lines);
    if (error) Release();
    return {error, FPlaces.Folder};
}

// Makes the journal with the lines, or opens it, keeps it and appends them.
DWORD TJournalAppender::OpenAndAppend(const AnsiString& lines) {
    if (FPlaces.FolderError) return FPlaces.FolderError;
    if (const DWORD error = CreateFolderPath(FPlaces.Folder)) return error;
    for (int attempt = 1;; ++attempt) {
        const DWORD created = CreateJournal(FPlaces.Journal, lines);
        if (created != ERROR_FILE_EXISTS) return created;
        FFile = CreateFileW(FPlaces.Journal.c_str(), ReadAndAppend, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FFile != INVALID_HANDLE_VALUE) return AppendLocked(FFile, lines);
        // Being made by another process, held by a program that shares nothing,
        // or gone again since it was found.
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_FILE_NOT_FOUND) || attempt == BriefAttempts) {
            return error;
        }
        Sleep(BriefPauseMs);
    }
}

TJournalFault AppendToJournal(const TJournalPlaces& places, const AnsiString& lines) {
    return TJournalAppender(places).Append(lines);
}

TJournalFault AppendToPending(const TJournalPlaces& places, const AnsiString& lines) {
    DWORD error = places.PendingFolderError ? places.PendingFolderError : CreateFolderPath(places.PendingFolder);
    if (!error) {
        HANDLE file = CreateFileW(places.Pending.c_str(), ReadAndAppend, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
        } else {
            error = AppendLocked(file, lines);
            CloseHandle(file);
        }
    }
    return {error, places.PendingFolder};
}

namespace {

// Adds the lines of the events still left that the file holds, read whole
// under its append lock (no line half-written); false when it could not be
// read. A file that is not there holds none.
bool FindLinesIn(const std::wstring& path, std::set<AnsiString>& left, std::map<AnsiString, TJournalLine>& found) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    AnsiString data;
    const bool read = ReadAll(file, data) == ERROR_SUCCESS;
    CloseHandle(file);
    for (size_t at = 0, end; !left.empty() && (end = data.find("\r\n", at)) != AnsiString::npos; at = end + 2) {
        TJournalLine line;
        if (ParseJournalLine(data.substr(at, end + 2 - at), line) && left.erase(line.Event)) found[line.Event] = line;
    }
    return read;
}

}  // namespace

bool FindJournalLines(const TJournalPlaces& places, const std::set<AnsiString>& events,
                      std::map<AnsiString, TJournalLine>& found) {
    std::set<AnsiString> left = events;
    bool complete = true;
    const std::pair<const std::wstring*, DWORD> files[] = {{&places.Journal, places.FolderError},
                                                           {&places.Pending, places.PendingFolderError}};
    for (const auto& file : files) {
        // A folder that cannot be used names no file to read.
        if (file.second != ERROR_SUCCESS) {
            complete = false;
        } else if (!FindLinesIn(*file.first, left, found)) {
            complete = false;
        }
    }
    return complete;
}

TPendingMove MovePendingToJournal(const TJournalPlaces& places,
                                  const std::function<bool(const AnsiString&)>& movable) {
    TPendingMove move;
    // No folder, no pending file; and Pending is no path to open then.
    move.Done = places.PendingFolderError != ERROR_SUCCESS;
    if (move.Done) return move;
    HANDLE file = CreateFileW(places.Pending.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        move.Done = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (!move.Done) move.Fault = {error, places.PendingFolder};
        return move;
    }
    {
        TByteLock mover(file, MoverLockOffsetHigh, 1);
        AnsiString data;
        bool grown = false;
        if (!mover.Held()) {
            // Another process of the user moves them.
        } else if (const DWORD error = ReadAll(file, data)) {
            move.Fault = {error, places.PendingFolder};
        } else if (data.empty()) {
            move.Done = true;
        } else {
            const TPendingSplit split = SplitPending(data, movable);
            if (!split.Moving.empty()) move.Fault = AppendToJournal(places, split.Moving);
            if (!move.Fault) {
                move.Fault = {KeepUnlessGrown(file, data.size(), split.Staying, grown), places.PendingFolder};
            }
            move.Staying = !split.Staying.empty();
            move.Done = !move.Fault && !grown;
        }
    }
    CloseHandle(file);
    return move;
}
