#pragma once
// The statements a desk runs on the site's card database, one connection's
// worth. Only SQL that SQL Server and PostgreSQL both take, every value bound:
// card data comes off a stripe, and names off the desk.
#include <string>
#include <vector>

#include "carddb/Odbc.h"
#include "journal/JournalLine.h"

// The row that holds a card number at the site.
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
    TOdbcStatus Problem;
};

// How a claim ends, from the card's outcome.
enum class ClaimSettlement {
    Issued,    // the card holds the number
    Released,  // no card holds it
    Unknown,   // a card may hold it: kept until an administrator has read the card
};

// The settlement that a card line's outcome ("ok", "failed", "unknown") calls for.
ClaimSettlement SettlementOf(const AnsiString& outcome);

// How long a statement may take before it counts as a database that cannot be
// reached.
const unsigned CardStatementSeconds = 5;

// The tables the desks need that the database lacks (or does not show the
// login), by name; Problem when the question itself failed.
TOdbcStatus MissingCardTables(TOdbcConnection& db, std::vector<std::string>& missing);

// Claims the number of claim (its site and card) for its event.
TClaimAnswer ClaimCardNumber(TOdbcConnection& db, const TJournalLine& claim);

// Settles the claim of claim's event; a claim that is no longer there (an
// administrator cleared it) is settled too.
TOdbcStatus SettleCardNumber(TOdbcConnection& db, const TJournalLine& claim, ClaimSettlement settlement);

// Adds a card line; a line whose event is there already counts as added.
TOdbcStatus InsertCardLine(TOdbcConnection& db, const TJournalLine& line);

// The claims of this computer and user that are still open, as lines with
// their event, site and card.
TOdbcStatus OpenClaimsOfDesk(TOdbcConnection& db, const AnsiString& computer, const AnsiString& user,
                             std::vector<TJournalLine>& claims);

// Whether a failure means the connection is gone (or never was): the statement
// was not refused by the database, it did not get there.
bool ConnectionLost(TOdbcConnection& db, const TOdbcStatus& status);
