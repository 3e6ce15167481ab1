// Figures of the card database's routines under Wine, called as the program
// calls them on one connection logged in as the desks' role, as the database
// thread runs them: for each card of a run, its number's claim, the claim's
// settlement as issued and the card's line in the cards table, each a call of
// its own with autocommit. Then the same numbers claimed again for other
// events: each refused claim answers with the number's holder.
// The database is made afresh from the shipped schema on the Wine session's
// PostgreSQL server, on this machine over the loopback, and dropped at the end.
//   card_database_bench [cards]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "SiteDatabase.h"
#include "carddb/CardDatabase.h"
#include "carddb/CardStore.h"
#include "journal/JournalText.h"

namespace {

using bench::Seconds;

const double GoalMs = 5;  // the 99th percentile of a card's three statements

TJournalLine CardLine(const char* eventPrefix, int number) {
    char card[16];
    std::snprintf(card, sizeof card, "%07d", number);
    TJournalLine line;
    line.Event = eventPrefix + std::to_string(number);
    line.Time = LocalIsoTime(2026, 12, 17, 9, 30, 0, 60);
    line.Computer = "BENCH-DESK";
    line.User = "SITE\\bench";
    line.Version = "1.1.0";
    line.Action = "write-seq";
    line.Site = "123";
    line.Card = card;
    line.Outcome = "ok";
    return line;
}

std::string Described(const TOdbcStatus& status) { return status.State + " " + AnsiFromWide(status.Message); }

double Percentile99(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return bench::Percentile(ms, 0.99);
}

// Every card's claim, settlement and line; false, having said why, at the
// first statement that fails.
bool WriteCards(TOdbcConnection& desk, int cards) {
    std::vector<double> claims, wholes;
    for (int n = 1; n <= cards; ++n) {
        const TJournalLine line = CardLine("B-", n);
        const double start = Seconds();
        const TClaimAnswer claim = ClaimCardNumber(desk, line);
        const double claimed = Seconds();
        if (claim.End != ClaimEnd::Claimed) {
            std::printf("card %d: the claim failed: %s\n", n, Described(claim.Problem).c_str());
            return false;
        }
        TStoreAnswer stored = SettleCardNumber(desk, line, ClaimSettlement::Issued);
        if (stored.Problem.Ok() && stored.End == StoreEnd::Stored) stored = AddCardLine(desk, line);
        const double end = Seconds();
        if (!stored.Problem.Ok() || stored.End != StoreEnd::Stored) {
            std::printf("card %d: the settlement or the line failed: %s\n", n, Described(stored.Problem).c_str());
            return false;
        }
        claims.push_back((claimed - start) * 1000);
        wholes.push_back((end - start) * 1000);
    }
    std::printf("%d cards, each claimed, settled as issued and its line added:\n", cards);
    std::printf("  claim + settlement + line: %s\n", bench::Spread(wholes, 2).c_str());
    std::printf("  the claim alone:           %s\n", bench::Spread(claims, 2).c_str());
    const double p99 = Percentile99(wholes);
    std::printf("  goal: 99th percentile of claim + settlement + line <= %.0f ms: %.2f ms, %s\n", GoalMs, p99,
                p99 <= GoalMs ? "met" : "NOT met");
    return true;
}

// The same numbers claimed for other events: the insert refused by the
// number's index, then the holder read back.
bool RefuseCards(TOdbcConnection& desk, int cards) {
    std::vector<double> refusals;
    for (int n = 1; n <= cards; ++n) {
        const double start = Seconds();
        const TClaimAnswer claim = ClaimCardNumber(desk, CardLine("C-", n));
        refusals.push_back((Seconds() - start) * 1000);
        if (claim.End != ClaimEnd::Taken) {
            std::printf("card %d: a claim of an issued number was not refused: %s\n", n,
                        Described(claim.Problem).c_str());
            return false;
        }
    }
    std::printf("%d claims of numbers already issued, each refused with its holder:\n  %s\n", cards,
                bench::Spread(refusals, 2).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int cards = argc > 1 ? std::atoi(argv[1]) : 2000;
    setvbuf(stdout, nullptr, _IONBF, 0);  // figures show as they come
    TSiteDatabase site("card_database_bench");
    if (!site.Failure().empty()) {
        std::printf("no card database: %s\n", site.Failure().c_str());
        return 1;
    }
    TOdbcConnection desk;
    const double start = Seconds();
    const TOdbcStatus login = desk.Connect(site.DeskConnectionString(), CardLoginSeconds);
    if (!login.Ok()) {
        std::printf("the desk cannot log in: %s\n", Described(login).c_str());
        return 1;
    }
    std::printf("the desk's login: %.1f ms\n", (Seconds() - start) * 1000);
    if (!WriteCards(desk, cards) || !RefuseCards(desk, cards)) return 1;
    std::printf("(the session's server runs with fsync=off: one that flushes every commit to its disk adds that "
                "flush to each statement)\n");
    return 0;
}
