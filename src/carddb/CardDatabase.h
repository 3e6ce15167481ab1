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
#include <functional>

#include "carddb/CardStore.h"
#include "vcl/System.h"

using TClaimDone = std::function<void(const TClaimAnswer&)>;

// Starts the thread when the setting Default\CardDatabase names a database (a
// missing or empty value: none). It connects at once, and says once, in a
// message box, which of the routines the desks call this login cannot run. A value that is no text
// (REG_SZ) keeps the guard on with a database that can never be reached. GUI
// thread, like everything here.
void OpenCardDatabase();
bool CardDatabaseOn();
// Claims the card number of claim; done runs on the GUI thread with the answer
// (never after CloseCardDatabase has begun).
void ClaimCardNumber(const TJournalLine& claim, TClaimDone done);
// Gives back the number of a claim that ClaimCardNumber made when no card got it.
void ReleaseClaim(const TJournalLine& claim);
// Adds a card line to the database as the journal recorded it; the line of a
// claimed write settles its claim by its outcome.
void StoreCardLine(const TJournalLine& line);
// Gives the thread at most CardDatabaseExitGraceMs to store what waits and to
// release the claims whose answers the window never took; what it has not
// stored then stays in the card journal, and the next connection of this desk
// settles it from there. A second call does nothing.
void CloseCardDatabase();

const unsigned long CardDatabaseExitGraceMs = 2000;
// How long a connection may take before the database counts as unreachable.
const unsigned CardLoginSeconds = 5;
