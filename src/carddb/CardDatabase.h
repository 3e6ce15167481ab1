#pragma once
// The site's card database as the window uses it. A thread of its own holds the
// connection, so no connect and no statement ever waits on the GUI thread. The
// GUI thread hands it requests, which it runs in order; a claim's answer comes
// back to the GUI thread as a completion. Settlements and card lines that cannot
// be stored (no connection, or a lock or time-out on the server) wait, in
// order, and are tried again at the next claim; a new connection also settles
// the claims that an earlier run of this desk left open, from the card journal.
// What the server refuses outright (a line under an event this login used for
// another line, a claim an administrator changed) is said once and not tried
// again. With no database set, nothing here does anything.
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "carddb/CardStore.h"
#include "journal/Journal.h"
#include "vcl/System.h"

using TClaimDone = std::function<void(const TClaimAnswer&)>;

class TCardDatabaseThread;

// The card database of one card session; with no database set, nothing here
// does anything. GUI thread, like everything here.
class TCardDatabase {
public:
    // A message for the operator, said once in the run (the routines a login
    // cannot run, a line refused, a claim changed); on the GUI thread.
    using TTell = std::function<void(const AnsiString& text)>;

    TCardDatabase() = default;
    ~TCardDatabase();
    TCardDatabase(const TCardDatabase&) = delete;
    TCardDatabase& operator=(const TCardDatabase&) = delete;

    // Starts the thread when the setting Default\CardDatabase names a database
    // (a missing or empty value: none). It connects at once, and tells which of
    // the routines the desks call this login cannot run. A value that is no
    // text (REG_SZ) keeps the guard on with a database that can never be
    // reached. desk: the journal's, whose lines settle an earlier run's claims.
    void Open(const TJournalDesk& desk, TTell tell);
    bool On() const { return FThread != nullptr; }
    // Claims the card number of claim; done runs on the GUI thread with the
    // answer (never after Finish).
    void Claim(const TJournalLine& claim, TClaimDone done);
    // Gives back the number of a claim that Claim made when no card got it.
    void Release(const TJournalLine& claim);
    // Adds a card line to the database as the journal recorded it; the line of
    // a claimed write settles its claim by its outcome.
    void Store(const TJournalLine& line);
    // Tells the thread to store what waits and to release the claims whose
    // answers were never taken, and to end; Close waits for that, ExitGraceMs
    // at most from Finish. What it has not stored then stays in the card
    // journal, and the next connection of this desk settles it from there. A
    // second call does nothing.
    void Finish();
    void Close();

    static const unsigned long ExitGraceMs = 2000;

private:
    TCardDatabaseThread* FThread = nullptr;
    ULONGLONG FFinishedAt = 0;  // GetTickCount64 at Finish
    // Set until Finish: what the thread hands over later is not taken.
    std::shared_ptr<std::atomic<bool>> FOpen;
};

// How long a connection may take before the database counts as unreachable.
const unsigned CardLoginSeconds = 5;
