/*
 * Turns card commands into journal lines and hands them to a writer, so that the GUI thread does
 * not wait for the disk. Open fixes the desk's names and places and creates the writer; a line
 * then gets its event and card when the command starts, and its outcome when it completes. Finish
 * and Close end the writer, in that order. The event counter is shared by the whole process, and a
 * shared flag silences messages that arrive after Finish.
 */
#include "journal/Journal.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include <cstdio>

#include "journal/JournalLine.h"
#include "journal/JournalText.h"
#include "journal/JournalWriter.h"
#include "res/VeskVersion.h"
#include "vcl/Application.h"
#include "vcl/SysUtils.h"
#include "vcl/Thread.h"

namespace {

// The events of this process, numbered: unique on the desk with its prefix.
std::atomic<unsigned long> events{0};

// Windows reuses process ids, so the start time stands before the id to tell two runs apart.
// EventOfRunningProgram parses this exact layout; change both together.
AnsiString EventPrefix() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    char text[40];
    std::snprintf(text, sizeof text, "%08lX%08lX-%lX-", created.dwHighDateTime, created.dwLowDateTime,
                  GetCurrentProcessId());
    return text;
}

// A SYSTEMTIME has separate fields and cannot be subtracted; this gives one count of 100 ns units.
ULONGLONG Ticks(const SYSTEMTIME& time) {
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    return (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

AnsiString Now() {
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    // Local time is derived from the same reading of the clock, so the difference below is the
    // zone's offset alone.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    const LONGLONG TicksPerMinute = 600000000;
    const LONGLONG offset = static_cast<LONGLONG>(Ticks(local) - Ticks(utc));
    // Division truncates toward zero, so half a minute is added away from zero first to round to
    // the nearest minute. Five hours behind UTC gives -300.5, cut to -300.
    const int offsetMinutes = static_cast<int>((offset + (offset < 0 ? -1 : 1) * TicksPerMinute / 2) / TicksPerMinute);
    return LocalIsoTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                        offsetMinutes);
}

// These words are stored in the journal's lines, so changing one changes what the importing system
// reads.
const char* ActionName(JournalAction action) {
    switch (action) {
    case JournalAction::Write: return "write";
    case JournalAction::WriteSeq: return "write-seq";
    case JournalAction::Read: return "read";
    }
    return "";
}

const char* OutcomeName(JournalOutcome outcome) {
    switch (outcome) {
    case JournalOutcome::Ok: return "ok";
    case JournalOutcome::Failed: return "failed";
    case JournalOutcome::Unknown: return "unknown";
    }
    return "";
}

// Card data is 8-bit text of the system's code page; the journal is UTF-8.
AnsiString Utf8FromAnsi(const AnsiString& text) { return Utf8FromWide(WideFromAnsi(text)); }

AnsiString FaultText(const TJournalFault& fault, const std::wstring& pending) {
    return "The card journal cannot be written in " + AnsiFromWide(fault.Folder) + ": " +
           SysErrorMessage(fault.Error) + "\nEvery card is kept in " + AnsiFromWide(pending) +
           " and goes into the journal as soon as it can be written.";
}

AnsiString StayingText(const std::wstring& pending) {
    return "Some lines in " + AnsiFromWide(pending) +
           " are not card lines of this computer and user. They stay there and do not go into the card journal.";
}

}  // namespace

std::wstring ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
}

// Empty when the lookup fails, a name too long for the buffer included.
std::wstring AccountName() {
    wchar_t name[512];
    ULONG size = 512;
    return GetUserNameExW(NameSamCompatible, name, &size) ? std::wstring(name, size) : std::wstring();
}

TJournal::~TJournal() {
    Finish();
    Close();
}

void TJournal::Open(TTell tell) {
    if (FWriter) return;
    const std::wstring computer = ComputerName();
    FDesk = {Utf8FromWide(computer), Utf8FromWide(AccountName()), EventPrefix(), FindJournalPlaces(computer)};
    FOpen = std::make_shared<std::atomic<bool>>(true);
    // Said once in the run, on the GUI thread, while the journal is open.
    auto told = std::make_shared<std::atomic<bool>>(false);
    auto once = [tell = std::move(tell), told, open = FOpen](const AnsiString& text) {
        // Both kinds of message share this flag: whichever comes first silences the other until
        // the journal is opened anew.
        if (told->exchange(true)) return;
        TThread::Queue([tell, text, open] {
            // Tested when the message is delivered, not when it is queued, so one still waiting at
            // Finish is dropped. The captured pointer keeps the flag alive even if the journal is
            // gone by then.
            if (open->load()) Application->CallGuarded([&] { tell(text); });
        });
    };
    const std::wstring pending = FDesk.Places.Pending;
    // The pending file is the user's own: a line in it goes into the journal only
    // as this program writes it, for this desk's computer and account.
    FWriter = new TJournalWriter(
        FDesk.Places,
        [computer = FDesk.Computer, user = FDesk.User](const AnsiString& line) {
            // Works on its own copies of the names, so the check does not touch FDesk from another
            // thread.
            return IsLineOfDesk(line, computer, user);
        },
        [once, pending](const TJournalFault& f) { once(FaultText(f, pending)); },
        [once, pending] { once(StayingText(pending)); });
}

TJournalLine TJournal::StartCardLine(JournalAction action, const TJournalCard& card) const {
    TJournalLine line = UnrecordedLine(action, card);
    // Open does not reset the counter: a journal opened again in the same process goes on
    // numbering under the same prefix, and no event repeats.
    line.Event = FDesk.EventPrefix + std::to_string(++events);
    return line;
}

TJournalLine TJournal::UnrecordedLine(JournalAction action, const TJournalCard& card) const {
    TJournalLine line;
    line.Time = Now();
    line.Computer = FDesk.Computer;
    line.User = FDesk.User;
    line.Version = VESK_VERSION_TEXT;
    line.Action = ActionName(action);
    line.Site = Utf8FromAnsi(card.Site);
    line.Card = Utf8FromAnsi(card.CardNo);
    line.Expiry = Utf8FromAnsi(card.Expiry);
    return line;
}

TJournalLine TJournal::RecordCard(TJournalLine line, JournalOutcome outcome, const AnsiString& reply) {
    // Replaces the time set at the start of the command.
    line.Time = Now();
    line.Outcome = OutcomeName(outcome);
    line.Reply = outcome == JournalOutcome::Ok ? AnsiString() : HexText(reply);
    // Without an open journal the line is still completed and returned, but stored nowhere.
    if (FWriter) FWriter->Add(FormatJournalLine(line));
    return line;
}

TJournalLine TJournal::RecordCard(JournalAction action, const TJournalCard& card, JournalOutcome outcome,
                                  const AnsiString& reply) {
    return RecordCard(StartCardLine(action, card), outcome, reply);
}

TJournalDesk TJournal::Desk() const { return FWriter ? FDesk : TJournalDesk{}; }

// An event begins with its run's process start time and id (EventPrefix).
bool EventOfRunningProgram(const AnsiString& event) {
    unsigned long high = 0, low = 0, id = 0;
    // The widths split the sixteen digits of the start time, which have no separator between the
    // halves.
    if (std::sscanf(event.c_str(), "%8lX%8lX-%lX-", &high, &low, &id) != 3) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // running, under another account
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    // The id may by now belong to a later process, which the start time shows. A process that has
    // ended can still be opened while a handle to it remains, hence the look at the exit code.
    const bool same = GetProcessTimes(process, &created, &exited, &kernel, &user) &&
                      created.dwHighDateTime == high && created.dwLowDateTime == low &&
                      GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return same;
}

void TJournal::Finish() {
    // Keeping the first time means that a later Close does not start the grace anew.
    if (!FWriter || FFinishedAt) return;
    FOpen->store(false);
    FWriter->Terminate();
    FFinishedAt = GetTickCount64();
}

void TJournal::Close() {
    if (!FWriter) return;
    Finish();
    if (FWriter->EndsWithin(FFinishedAt, ExitGraceMs)) {
        // Deleted only once its thread has ended; otherwise the object is left in memory, since
        // the thread may still be using it.
        delete FWriter;
    } else {
        // Stuck on the journal (a share that hangs): what it has not stored yet,
        // the lines of the stuck write too, is kept here; the thread itself ends
        // with the process.
        AppendToPending(FWriter->Places(), FWriter->TakeUnstored());
    }
    FWriter = nullptr;
    // Zero again, so that Finish works after another Open.
    FFinishedAt = 0;
}
