#pragma once
// The card journal: one line per completed card command in the desk's CSV file,
// which the site's access-control system imports. Nothing of it shows in the
// window but the one message when the journal cannot be written.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "journal/JournalFolder.h"
#include "journal/JournalLine.h"
#include "vcl/System.h"

enum class JournalAction { Write, WriteSeq, Read };

// What became of the card: Unknown is a write whose answer was cut short, so the
// card may or may not hold the data.
enum class JournalOutcome { Ok, Failed, Unknown };

// A card as written or as read; empty texts where there is none.
struct TJournalCard {
    AnsiString Site;
    AnsiString CardNo;
    AnsiString Expiry;
};

// The desk as its lines name it: the computer, and DOMAIN\user of the process's
// account as its logon session holds it (no lookup that may ask a domain
// controller at start-up).
std::wstring ComputerName();
std::wstring AccountName();

// What the lines of this run say of the desk, and where they go; for another
// thread (a copy).
struct TJournalDesk {
    AnsiString Computer;     // UTF-8, as the lines have it
    AnsiString User;
    AnsiString EventPrefix;  // every event of this run begins with it
    TJournalPlaces Places;
};
// Whether the run that wrote an event of this computer still runs. Any thread.
bool EventOfRunningProgram(const AnsiString& event);

class TJournalWriter;

// The journal of one card session. GUI thread, but where a member says otherwise.
class TJournal {
public:
    // Told the one message of the run when the journal cannot be written, or
    // the pending file holds lines that are not this desk's; on the GUI thread.
    using TTell = std::function<void(const AnsiString& text)>;

    TJournal() = default;
    ~TJournal();
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    // Starts the writer, which first moves the lines that an earlier run left
    // pending.
    void Open(TTell tell);
    // The line of a card command about to go out: a new event, the time, the
    // desk and the card.
    TJournalLine StartCardLine(JournalAction action, const TJournalCard& card) const;
    // The same without an event, for a card that is told of but never recorded
    // (a command refused before it went out): the events stay without gaps.
    TJournalLine UnrecordedLine(JournalAction action, const TJournalCard& card) const;
    // Hands over the line of one completed card command, timed now; any outcome
    // but Ok keeps the device's reply. Returns the line as handed over. Never
    // waits for the disk.
    TJournalLine RecordCard(TJournalLine line, JournalOutcome outcome, const AnsiString& reply);
    // The same for a card command that had no line started.
    TJournalLine RecordCard(JournalAction action, const TJournalCard& card, JournalOutcome outcome,
                            const AnsiString& reply);
    // What the lines say of the desk, and where they go; empty before Open.
    TJournalDesk Desk() const;
    // Tells the writer to finish; Close waits for it, for ExitGraceMs at most
    // from Finish. The lines it has not written by then stay in the pending
    // file. A second call does nothing.
    void Finish();
    void Close();

    static const unsigned long ExitGraceMs = 2000;

private:
    TJournalDesk FDesk;
    TJournalWriter* FWriter = nullptr;
    ULONGLONG FFinishedAt = 0;  // GetTickCount64 at Finish
    // Set while the journal is open: a message the writer's thread hands over
    // after the close is not told.
    std::shared_ptr<std::atomic<bool>> FOpen;
};
