#include "console/ExitCode.h"

ExitCode ExitCodeOf(CardOutcome outcome) {
    switch (outcome) {
    case CardOutcome::Ok: return ExitDone;
    case CardOutcome::Failed: return ExitFailed;
    case CardOutcome::Refused: return ExitRefused;
    case CardOutcome::Unknown: return ExitUnknown;
    case CardOutcome::Held: return ExitHeld;
    case CardOutcome::Unreachable: return ExitUnreachable;
    case CardOutcome::Cancelled: break;
    }
    return ExitCancelled;
}

const CardOutcome AllCardOutcomes[7] = {CardOutcome::Ok,      CardOutcome::Failed,    CardOutcome::Unknown,
                                         CardOutcome::Held,    CardOutcome::Refused,   CardOutcome::Cancelled,
                                         CardOutcome::Unreachable};

const char* OutcomeName(CardOutcome outcome) {
    switch (outcome) {
    case CardOutcome::Ok: return "ok";
    case CardOutcome::Failed: return "failed";
    case CardOutcome::Unknown: return "unknown";
    case CardOutcome::Held: return "held";
    case CardOutcome::Refused: return "refused";
    case CardOutcome::Cancelled: return "cancelled";
    case CardOutcome::Unreachable: break;
    }
    return "unreachable";
}

const char* const ExitCodeTable =
    "Exit codes:\n"
    "  0  every card done\n"
    "  1  a card failed (Write Failure, Read Failure)\n"
    "  2  usage; a field refused by the program's checks (its message on stderr); a locked field given\n"
    "  3  Result Unknown: check the card\n"
    "  4  the number is held in the card database\n"
    "  5  the reader/writer or the card database cannot be reached\n"
    "  6  cancelled (Ctrl+C, the console closed) or no card swiped within the timeout\n";
