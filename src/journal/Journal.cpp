#include "journal/Journal.h"

#include <windows.h>
#define SECURITY_WIN32
#include <security.h>

#include <cstdio>

#include "journal/JournalLine.h"
#include "journal/JournalNotice.h"
#include "journal/JournalText.h"
#include "journal/JournalWriter.h"
#include "res/VeskVersion.h"
#include "vcl/SysUtils.h"

namespace {

// What every line of this run says about the desk. GUI thread only.
struct TDesk {
    AnsiString Computer;
    AnsiString User;
    AnsiString EventPrefix;  // the process's start time and id: unique on the desk
    unsigned long Events = 0;
};

TDesk desk;                          // GUI thread only
TJournalWriter* writer = nullptr;    // GUI thread only

AnsiString EventPrefix() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    char text[40];
    std::snprintf(text, sizeof text, "%08lX%08lX-%lX-", created.dwHighDateTime, created.dwLowDateTime,
                  GetCurrentProcessId());
    return text;
}

ULONGLONG Ticks(const SYSTEMTIME& time) {
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    return (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

AnsiString Now() {
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    const LONGLONG TicksPerMinute = 600000000;
    const LONGLONG offset = static_cast<LONGLONG>(Ticks(local) - Ticks(utc));
    const int offsetMinutes = static_cast<int>((offset + (offset < 0 ? -1 : 1) * TicksPerMinute / 2) / TicksPerMinute);
    return LocalIsoTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                        offsetMinutes);
}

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

void TellFault(const TJournalFault& fault, const std::wstring& pending) {
    TellJournalProblem("The card journal cannot be written in " + AnsiFromWide(fault.Folder) + ": " +
                       SysErrorMessage(fault.Error) + "\nEvery card is kept in " + AnsiFromWide(pending) +
                       " and goes into the journal as soon as it can be written.");
}

void TellStaying(const std::wstring& pending) {
    TellJournalProblem("Some lines in " + AnsiFromWide(pending) +
                       " are not card lines of this computer and user. They stay there and do not go into the "
                       "card journal.");
}

}  // namespace

std::wstring ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? std::wstring(name, size) : std::wstring();
}

std::wstring AccountName() {
    wchar_t name[512];
    ULONG size = 512;
    return GetUserNameExW(NameSamCompatible, name, &size) ? std::wstring(name, size) : std::wstring();
}

void OpenJournal(std::function<bool()> windowIdle) {
    if (writer) return;
    const std::wstring computer = ComputerName();
    desk = {Utf8FromWide(computer), Utf8FromWide(AccountName()), EventPrefix(), desk.Events};
    StartJournalNotice(std::move(windowIdle));
    TJournalPlaces places = FindJournalPlaces(computer);
    const std::wstring pending = places.Pending;
    // The pending file is the user's own: a line in it goes into the journal only
    // as this program writes it, for this desk's computer and account.
    writer = new TJournalWriter(
        std::move(places),
        [computer = desk.Computer, user = desk.User](const AnsiString& line) {
            return IsLineOfDesk(line, computer, user);
        },
        [pending](const TJournalFault& f) { TellFault(f, pending); }, [pending] { TellStaying(pending); });
}

TJournalLine StartCardLine(JournalAction action, const TJournalCard& card) {
    TJournalLine line;
    line.Event = desk.EventPrefix + std::to_string(++desk.Events);
    line.Time = Now();
    line.Computer = desk.Computer;
    line.User = desk.User;
    line.Version = VESK_VERSION_TEXT;
    line.Action = ActionName(action);
    line.Site = Utf8FromAnsi(card.Site);
    line.Card = Utf8FromAnsi(card.CardNo);
    line.Expiry = Utf8FromAnsi(card.Expiry);
    return line;
}

TJournalLine RecordCard(TJournalLine line, JournalOutcome outcome, const AnsiString& reply) {
    line.Time = Now();
    line.Outcome = OutcomeName(outcome);
    line.Reply = outcome == JournalOutcome::Ok ? AnsiString() : HexText(reply);
    if (writer) writer->Add(FormatJournalLine(line));
    return line;
}

TJournalLine RecordCard(JournalAction action, const TJournalCard& card, JournalOutcome outcome,
                        const AnsiString& reply) {
    return RecordCard(StartCardLine(action, card), outcome, reply);
}

TJournalDesk JournalDesk() {
    if (!writer) return {};
    return {desk.Computer, desk.User, desk.EventPrefix, writer->Places()};
}

// An event begins with its run's process start time and id (EventPrefix).
bool EventOfRunningProgram(const AnsiString& event) {
    unsigned long high = 0, low = 0, id = 0;
    if (std::sscanf(event.c_str(), "%8lX%8lX-%lX-", &high, &low, &id) != 3) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // running, under another account
    FILETIME created, exited, kernel, user;
    DWORD code = 0;
    const bool same = GetProcessTimes(process, &created, &exited, &kernel, &user) &&
                      created.dwHighDateTime == high && created.dwLowDateTime == low &&
                      GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return same;
}

void CloseJournal() {
    if (!writer) return;
    writer->Terminate();
    if (WaitForSingleObject(writer->Handle(), JournalExitGraceMs) == WAIT_OBJECT_0) {
        delete writer;
    } else {
        // Stuck on the journal (a share that hangs): what it has not stored yet,
        // the lines of the stuck write too, is kept here; the thread itself ends
        // with the process.
        AppendToPending(writer->Places(), writer->TakeUnstored());
    }
    writer = nullptr;
    StopJournalNotice();
}
