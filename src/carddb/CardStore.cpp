#include "carddb/CardStore.h"

#include "journal/JournalText.h"

namespace {

const char* const CardRoutines[] = {"claim_number", "settle_claim", "add_card_line", "open_claims"};

std::wstring W(const AnsiString& utf8) { return WideFromUtf8(utf8); }

// A routine that answered outside its contract: a schema of another version.
TOdbcStatus Unexpected(const wchar_t* routine) {
    return {"HY000", std::wstring(L"The card database's ") + routine + L" gave an answer this program does not know."};
}

// ODBC's escape for a call of routine, a parameter bound to each value.
std::wstring CallOf(const wchar_t* routine, const std::vector<std::wstring>& values) {
    std::wstring call = std::wstring(L"{CALL ") + routine + L"(";
    for (size_t i = 0; i < values.size(); ++i) call += i == 0 ? L"?" : L", ?";
    return call + L")}";
}

// Calls a routine that answers one row whose first column is its outcome.
TOdbcStatus CallForOutcome(TOdbcConnection& db, const wchar_t* routine, const std::vector<std::wstring>& values,
                           TOdbcRow& row) {
    std::vector<TOdbcRow> rows;
    const TOdbcStatus status = db.Execute(CallOf(routine, values), values, CardStatementSeconds, &rows);
    if (!status.Ok()) return status;
    if (rows.size() != 1 || rows[0].empty()) return Unexpected(routine);
    row = rows[0];
    return status;
}

const wchar_t* StateWord(ClaimSettlement settlement) {
    switch (settlement) {
    case ClaimSettlement::Issued:
        return L"issued";
    case ClaimSettlement::Unknown:
        return L"unknown";
    case ClaimSettlement::Released:
        break;
    }
    return L"released";
}

}  // namespace

ClaimSettlement SettlementOf(const AnsiString& outcome) {
    if (outcome == "ok") return ClaimSettlement::Issued;
    if (outcome == "unknown") return ClaimSettlement::Unknown;
    return ClaimSettlement::Released;
}

TOdbcStatus MissingCardRoutines(TOdbcConnection& db, std::vector<std::string>& missing) {
    // Upper case: SQL Server's catalogue views under a case-sensitive collation;
    // PostgreSQL folds the names. Both show a login only what it may run.
    std::vector<TOdbcRow> rows;
    const TOdbcStatus status = db.Execute(
        L"SELECT ROUTINE_NAME FROM INFORMATION_SCHEMA.ROUTINES WHERE ROUTINE_SCHEMA = 'vesk' AND ROUTINE_NAME IN "
        L"('claim_number', 'settle_claim', 'add_card_line', 'open_claims')",
        {}, CardStatementSeconds, &rows);
    if (!status.Ok()) return status;
    for (const char* routine : CardRoutines) {
        bool found = false;
        for (const TOdbcRow& row : rows) found = found || (!row.empty() && row[0] == W(routine));
        if (!found) missing.push_back(std::string("vesk.") + routine);
    }
    return status;
}

TClaimAnswer ClaimCardNumber(TOdbcConnection& db, const TJournalLine& claim) {
    TClaimAnswer answer;
    TOdbcRow row;
    answer.Problem = CallForOutcome(db, L"vesk.claim_number",
                                    {W(claim.Site), W(claim.Card), W(claim.Event), W(claim.Computer)}, row);
    if (!answer.Problem.Ok()) return answer;
    if (row.size() != 6 || (row[0] != L"claimed" && row[0] != L"held")) {
        answer.Problem = Unexpected(L"vesk.claim_number");
        return answer;
    }
    answer.Holder = {row[1], row[2], row[3], row[4], row[5]};
    // The number is this card's when the server says so for a row of this
    // claim's event, still claimed: a new claim, or this login's own whose
    // answer was lost and that it asked for again. Only the server knows the
    // login: a row of this event that it calls held is another login's, which
    // used this desk's event, and its number goes onto no card here.
    const bool own = answer.Holder.Event == W(claim.Event) && answer.Holder.State == L"claimed";
    answer.End = row[0] == L"claimed" && own ? ClaimEnd::Claimed : ClaimEnd::Taken;
    return answer;
}

TStoreAnswer SettleCardNumber(TOdbcConnection& db, const TJournalLine& claim, ClaimSettlement settlement) {
    TStoreAnswer answer;
    TOdbcRow row;
    answer.Problem = CallForOutcome(db, L"vesk.settle_claim",
                                    {W(claim.Site), W(claim.Card), W(claim.Event), StateWord(settlement)}, row);
    if (!answer.Problem.Ok()) return answer;
    if (row[0] == L"changed") {
        answer.End = StoreEnd::Changed;
    } else if (row[0] != L"settled") {
        answer.Problem = Unexpected(L"vesk.settle_claim");
    }
    return answer;
}

TStoreAnswer AddCardLine(TOdbcConnection& db, const TJournalLine& line) {
    TStoreAnswer answer;
    TOdbcRow row;
    answer.Problem = CallForOutcome(db, L"vesk.add_card_line",
                                    {W(line.Event), W(line.Time), W(line.Computer), W(line.User), W(line.Version),
                                     W(line.Action), W(line.Site), W(line.Card), W(line.Expiry), W(line.Outcome),
                                     W(line.Reply)},
                                    row);
    if (!answer.Problem.Ok()) return answer;
    if (row[0] == L"refused") {
        answer.End = StoreEnd::Refused;
    } else if (row[0] != L"added" && row[0] != L"same") {
        answer.Problem = Unexpected(L"vesk.add_card_line");
    }
    return answer;
}

TOdbcStatus OpenClaimsOfDesk(TOdbcConnection& db, const AnsiString& computer, const AnsiString& user,
                             std::vector<TJournalLine>& claims) {
    std::vector<TOdbcRow> rows;
    const std::vector<std::wstring> values = {W(computer)};
    const TOdbcStatus status = db.Execute(CallOf(L"vesk.open_claims", values), values, CardStatementSeconds, &rows);
    for (const TOdbcRow& row : rows) {
        if (row.size() != 3) continue;
        TJournalLine claim;
        claim.Event = Utf8FromWide(row[0]);
        claim.Site = Utf8FromWide(row[1]);
        claim.Card = Utf8FromWide(row[2]);
        claim.Computer = computer;
        claim.User = user;
        claims.push_back(claim);
    }
    return status;
}

bool ConnectionLost(TOdbcConnection& db, const TOdbcStatus& status) {
    if (status.Ok()) return false;
    // 08: connection exceptions; 57P01: the server shut down.
    const std::string& s = status.State;
    return s.compare(0, 2, "08") == 0 || s == "57P01" || !db.Alive();
}

bool TransientFault(const TOdbcStatus& status) {
    const std::string& s = status.State;
    // PostgreSQL: 57014 a statement timed out or was cancelled, 55P03 a lock
    // not had in time, 40001/40P01 serialization failure, deadlock. ODBC:
    // HYT00/HYT01 a time-out, HY008 a cancelled call. SQL Server: a deadlock
    // victim is 40001 (1205); a lock time-out comes as HY000 with 1222.
    return s == "57014" || s == "55P03" || s == "40001" || s == "40P01" || s == "HYT00" || s == "HYT01" ||
           s == "HY008" || (s == "HY000" && status.Native == 1222);
}
