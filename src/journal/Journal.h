#pragma once
// The card journal: one line per completed card command in the desk's CSV file,
// which the site's access-control system imports. Nothing of it shows in the
// window but the one message when the journal cannot be written.
#include <functional>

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

// Starts the writer, which first moves the lines that an earlier run left
// pending. windowIdle: see StartJournalNotice. GUI thread.
void OpenJournal(std::function<bool()> windowIdle);
// Hands over the line of one completed card command; any outcome but Ok keeps the
// device's reply. Never waits for the disk. GUI thread.
void RecordCard(JournalAction action, const TJournalCard& card, JournalOutcome outcome, const AnsiString& reply);
// Gives the writer at most ExitGraceMs to finish; the lines it has not written
// by then stay in the pending file. A second call does nothing. GUI thread.
void CloseJournal();

const unsigned long JournalExitGraceMs = 2000;
