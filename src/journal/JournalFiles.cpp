#include "journal/JournalFiles.h"

#include "journal/FolderPath.h"
#include "journal/JournalLine.h"

namespace {

// How long a journal that another program holds alone (one being made, or opened
// without sharing) is waited for before it counts as one that cannot be written.
const int BusyJournalAttempts = 50;
const DWORD BusyJournalPauseMs = 10;

// Bytes far beyond any data, locked as mutexes among the processes that use a
// file: one around each append (and the pending file's read and emptying), one
// for the whole move of the pending lines.
const DWORD AppendLockOffsetHigh = 0x7FFFFFFF;
const DWORD MoverLockOffsetHigh = 0x7FFFFFFE;

class TByteLock {
public:
    TByteLock(HANDLE file, DWORD offsetHigh, DWORD flags) : FFile(file) {
        FOverlapped.OffsetHigh = offsetHigh;
        FHeld = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &FOverlapped);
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
    bool FHeld;
};

DWORD WriteFlushed(HANDLE file, const AnsiString& data) {
    DWORD written = 0;
    if (!WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) return GetLastError();
    if (written != data.size()) return ERROR_DISK_FULL;
    if (!FlushFileBuffers(file)) return GetLastError();
    return ERROR_SUCCESS;
}

// Appends while holding the append lock; file may read (a lock needs that) and
// append, not write elsewhere. NTFS appends whole writes at the end by itself;
// where the end is found and written at in two steps (Wine does so), the lock
// keeps two processes' lines from overwriting.
DWORD AppendLocked(HANDLE file, const AnsiString& lines) {
    TByteLock lock(file, AppendLockOffsetHigh, 0);
    return lock.Held() ? WriteFlushed(file, lines) : GetLastError();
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

// The lines of data: everything up to its last line break. What follows it is
// the torn end of a write that a crash or a power cut broke off.
AnsiString WholeLines(const AnsiString& data) {
    const size_t end = data.rfind('\n');
    return end == AnsiString::npos ? AnsiString() : data.substr(0, end + 1);
}

DWORD ReadAll(HANDLE file, AnsiString& data) {
    TByteLock lock(file, AppendLockOffsetHigh, 0);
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

// Empties the pending file unless it has grown since it was read. Not flushed:
// an emptying that a power cut undoes only moves the lines again, under the
// same event ids.
DWORD EmptyUnlessGrown(HANDLE file, size_t readSize) {
    TByteLock lock(file, AppendLockOffsetHigh, 0);
    LARGE_INTEGER size;
    if (!lock.Held() || !GetFileSizeEx(file, &size)) return GetLastError();
    if (static_cast<size_t>(size.QuadPart) != readSize) return ERROR_SUCCESS;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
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
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_FILE_NOT_FOUND) || attempt == BusyJournalAttempts) {
            return error;
        }
        Sleep(BusyJournalPauseMs);
    }
}

TJournalFault AppendToJournal(const TJournalPlaces& places, const AnsiString& lines) {
    return TJournalAppender(places).Append(lines);
}

TJournalFault AppendToPending(const TJournalPlaces& places, const AnsiString& lines) {
    DWORD error = CreateFolderPath(places.PendingFolder);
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

TJournalFault MovePendingToJournal(const TJournalPlaces& places) {
    HANDLE file = CreateFileW(places.Pending.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return {error, places.PendingFolder};
    }
    TJournalFault fault;
    {
        TByteLock mover(file, MoverLockOffsetHigh, LOCKFILE_FAIL_IMMEDIATELY);
        AnsiString data;
        if (!mover.Held()) {
            // Another process of the user moves them.
        } else if (const DWORD error = ReadAll(file, data)) {
            fault = {error, places.PendingFolder};
        } else if (!data.empty()) {
            const AnsiString lines = WholeLines(data);
            if (!lines.empty()) fault = AppendToJournal(places, lines);
            if (!fault) fault = {EmptyUnlessGrown(file, data.size()), places.PendingFolder};
        }
    }
    CloseHandle(file);
    return fault;
}

bool PendingIsEmpty(const TJournalPlaces& places) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(places.Pending.c_str(), GetFileExInfoStandard, &data)) {
        return data.nFileSizeHigh == 0 && data.nFileSizeLow == 0;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
