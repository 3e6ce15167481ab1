#pragma once
// What a desk asks of the site's card database, one connection's worth. The
// desks' login may only call the routines of schema vesk: the server stamps
// its own time and the caller's login and touches only the caller's rows.
// Every value bound (card data comes off a stripe, and names off the desk);
// the ODBC call escape, which SQL Server and psqlODBC both take.
#include <string>
#include <vector>

#include "carddb/Odbc.h"
#include "journal/JournalLine.h"

// The row that holds a card number at the site (the database's thread cleans
// it with ShownDatabaseText before the window gets it).
struct TIssuedNumber {
    std::wstring Event;
    std::wstring Time;
    std::wstring Computer;
    std::wstring User;
    std::wstring State;  // "claimed", "issued" or "unknown"
};

enum class ClaimEnd {
    Claimed,      // the number is this card's now
    Taken,        // another card holds it: Holder says which
    Unreachable,  // no answer from the database: Problem says why
};

struct TClaimAnswer {
    ClaimEnd End = ClaimEnd::Unreachable;
    TIssuedNumber Holder;
    TOdbcStatus Problem;  // its Message cleaned the same way
};

// How a claim ends, from the card's outcome.
enum class ClaimSettlement {
    Issued,    // the card holds the number
    Released,  // no card holds it
    Unknown,   // a card may hold it: kept until an administrator has read the card
};

// The settlement that a card line's outcome ("ok", "failed", "unknown") calls for.
ClaimSettlement SettlementOf(const AnsiString& outcome);

// What the server made of a settlement or a card line that reached it.
enum class StoreEnd {
    Stored,   // settled; the line added, or there already as it is (a retry)
    Changed,  // the claim is no longer this login's open claim: an administrator changed it
    Refused,  // this login has another line under the event
};

struct TStoreAnswer {
    StoreEnd End = StoreEnd::Stored;
    TOdbcStatus Problem;  // the call did not get its answer
};

// How long a statement may take before it counts as a database that cannot be
// reached.
const unsigned CardStatementSeconds = 5;

// The routines the desks call that this login cannot see (missing, or not
// granted to it), by name; Problem when the question itself failed.
TOdbcStatus MissingCardRoutines(TOdbcConnection& db, std::vector<std::string>& missing);

// Claims the number of claim (its site and card) for its event, from its computer.
TClaimAnswer ClaimCardNumber(TOdbcConnection& db, const TJournalLine& claim);

// Settles this login's claim of claim's event.
TStoreAnswer SettleCardNumber(TOdbcConnection& db, const TJournalLine& claim, ClaimSettlement settlement);

// Adds a card line under this login, with the journal's time and user.
TStoreAnswer AddCardLine(TOdbcConnection& db, const TJournalLine& line);

// This login's claims from computer that are still open, as lines with their
// event, site and card, and the desk's computer and user.
TOdbcStatus OpenClaimsOfDesk(TOdbcConnection& db, const AnsiString& computer, const AnsiString& user,
                             std::vector<TJournalLine>& claims);

// Whether a failure means the connection is gone (or never was): the statement
// was not refused by the database, it did not get there.
bool ConnectionLost(TOdbcConnection& db, const TOdbcStatus& status);

// Whether a failure passes: a statement that ran out of time or was cancelled,
// a lock not had in time, a deadlock or serialization victim. Asked again
// later, the same statement may well go through.
bool TransientFault(const TOdbcStatus& status);
