#include "carddb/CardStore.h"

#include "journal/JournalText.h"

namespace {

const char* const CardTables[] = {"vesk_cards", "vesk_issued"};

std::wstring W(const AnsiString& utf8) { return WideFromUtf8(utf8); }

// SQLSTATE class 23: the row breaks a key or a check. SQL Server says 23000 for
// a duplicate key, PostgreSQL 23505.
bool IntegrityViolation(const TOdbcStatus& status) { return status.State.compare(0, 2, "23") == 0; }

TOdbcStatus FindHolder(TOdbcConnection& db, const TJournalLine& claim, std::vector<TOdbcRow>& rows) {
    return db.Execute(L"SELECT event, \"time\", computer, \"user\", state FROM vesk_issued WHERE site = ? AND card = ?",
                      {W(claim.Site), W(claim.Card)}, CardStatementSeconds, &rows);
}

}  // namespace

ClaimSettlement SettlementOf(const AnsiString& outcome) {
    if (outcome == "ok") return ClaimSettlement::Issued;
    if (outcome == "unknown") return ClaimSettlement::Unknown;
    return ClaimSettlement::Released;
}

TOdbcStatus MissingCardTables(TOdbcConnection& db, std::vector<std::string>& missing) {
    // Upper case: SQL Server's catalogue views under a case-sensitive collation;
    // PostgreSQL folds the names.
    std::vector<TOdbcRow> rows;
    const TOdbcStatus status = db.Execute(
        L"SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_NAME IN ('vesk_cards', 'vesk_issued')", {},
        CardStatementSeconds, &rows);
    if (!status.Ok()) return status;
    for (const char* table : CardTables) {
        bool found = false;
        for (const TOdbcRow& row : rows) found = found || (!row.empty() && row[0] == W(table));
        if (!found) missing.push_back(table);
    }
    return status;
}

TClaimAnswer ClaimCardNumber(TOdbcConnection& db, const TJournalLine& claim) {
    // A holder that lets go between the refused insert and the look-up frees
    // the number: one more try takes it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        TClaimAnswer answer;
        answer.Problem = db.Execute(
            L"INSERT INTO vesk_issued (site, card, event, \"time\", computer, \"user\", state) "
            L"VALUES (?, ?, ?, ?, ?, ?, 'claimed')",
            {W(claim.Site), W(claim.Card), W(claim.Event), W(claim.Time), W(claim.Computer), W(claim.User)},
            CardStatementSeconds);
        if (answer.Problem.Ok()) {
            answer.End = ClaimEnd::Claimed;
            return answer;
        }
        if (!IntegrityViolation(answer.Problem)) return answer;
        std::vector<TOdbcRow> rows;
        const TOdbcStatus found = FindHolder(db, claim, rows);
        if (!found.Ok()) {
            answer.Problem = found;
            return answer;
        }
        if (!rows.empty() && rows[0].size() == 5) {
            const TOdbcRow& r = rows[0];
            answer.End = ClaimEnd::Taken;
            answer.Holder = {r[0], r[1], r[2], r[3], r[4]};
            return answer;
        }
    }
    TClaimAnswer answer;
    answer.Problem = {"23000", L"The number's claim was refused, and no card holds it."};
    return answer;
}

TOdbcStatus SettleCardNumber(TOdbcConnection& db, const TJournalLine& claim, ClaimSettlement settlement) {
    const std::vector<std::wstring> key = {W(claim.Site), W(claim.Card), W(claim.Event)};
    switch (settlement) {
    case ClaimSettlement::Released:
        return db.Execute(L"DELETE FROM vesk_issued WHERE site = ? AND card = ? AND event = ? AND state = 'claimed'",
                          key, CardStatementSeconds);
    case ClaimSettlement::Issued:
        return db.Execute(L"UPDATE vesk_issued SET state = 'issued' WHERE site = ? AND card = ? AND event = ?", key,
                          CardStatementSeconds);
    case ClaimSettlement::Unknown:
        return db.Execute(L"UPDATE vesk_issued SET state = 'unknown' WHERE site = ? AND card = ? AND event = ?",
                          key, CardStatementSeconds);
    }
    return {};
}

TOdbcStatus InsertCardLine(TOdbcConnection& db, const TJournalLine& line) {
    const TOdbcStatus status = db.Execute(
        L"INSERT INTO vesk_cards (event, \"time\", computer, \"user\", version, action, site, card, expiry, "
        L"outcome, reply) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {W(line.Event), W(line.Time), W(line.Computer), W(line.User), W(line.Version), W(line.Action), W(line.Site),
         W(line.Card), W(line.Expiry), W(line.Outcome), W(line.Reply)},
        CardStatementSeconds);
    // Refused by the event's key: the line is there from an earlier try. (A
    // check would refuse it again: the card journal keeps it.)
    if (IntegrityViolation(status)) return {};
    return status;
}

TOdbcStatus OpenClaimsOfDesk(TOdbcConnection& db, const AnsiString& computer, const AnsiString& user,
                             std::vector<TJournalLine>& claims) {
    std::vector<TOdbcRow> rows;
    const TOdbcStatus status =
        db.Execute(L"SELECT event, site, card FROM vesk_issued WHERE computer = ? AND \"user\" = ? AND state = 'claimed'",
                   {W(computer), W(user)}, CardStatementSeconds, &rows);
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
    // 08: connection exceptions; 57P01: the server shut down; HYT: time-outs.
    const std::string& s = status.State;
    return s.compare(0, 2, "08") == 0 || s == "57P01" || s.compare(0, 3, "HYT") == 0 || !db.Alive();
}
