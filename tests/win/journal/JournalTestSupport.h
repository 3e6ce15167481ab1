#pragma once
// Looking at the journal and the pending file from outside: their bytes, their
// records, and folders made and removed for a test.
#include <windows.h>

#include <string>
#include <vector>

namespace journaltest {

using Record = std::vector<std::string>;

// The file's bytes; empty when it is not there.
std::string FileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
// Removes a file or a folder with everything in it; nothing when it is not there.
void RemovePath(const std::wstring& path);
// A new empty folder under the temporary folder, named after the test.
std::wstring FreshFolder(const std::wstring& name);

// The records of CSV text (RFC 4180: quoted fields, CRLF line ends). The text
// must end with a line end; a record that does not is reported as a failure.
std::vector<Record> CsvRecords(const std::string& text);
// The journal's records after the byte order mark and the header, which must
// be there exactly as the file's first line.
std::vector<Record> JournalRecords(const std::wstring& path);

// Holds a byte lock of a file for the whole time of this object, as another
// process may: the appending processes' or the pending lines' mover's.
class HeldLock {
public:
    HeldLock(const std::wstring& path, DWORD offsetHigh);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Held() const { return held; }

private:
    HANDLE file;
    OVERLAPPED at{};
    bool held;
};

const DWORD AppendLockByte = 0x7FFFFFFF;  // the byte that every appending process locks
const DWORD MoverLockByte = 0x7FFFFFFE;   // the byte that a process moving the pending lines locks

std::wstring Environment(const wchar_t* name);
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// action, site, card, expiry, outcome, reply: the columns after the desk's.
using CardColumns = std::vector<std::string>;

// The journal and the pending file that the main window of this test program
// writes where the settings name no folder; neither is there before or after.
class ProgramJournal {
protected:
    ProgramJournal();
    ~ProgramJournal();

    // The card columns of the journal's records once it holds count of them,
    // handling messages meanwhile; the desk's columns are checked on the way.
    std::vector<CardColumns> CardsWhen(size_t count);
    // The card columns of the journal's records as it stands: none when there
    // is no journal.
    std::vector<CardColumns> Cards();

    std::wstring journal, pending;
};

}  // namespace journaltest
