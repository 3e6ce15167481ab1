#pragma once
// VeskCard's exit codes: what a script learns of the whole command. Scripts and
// enrolment systems depend on them; they change only with a new major version.
#include "session/CardView.h"

enum ExitCode {
    ExitDone = 0,         // every card done
    ExitFailed = 1,       // a card failed (Write Failure, Read Failure)
    ExitRefused = 2,      // the command line, a field the checks refused, a locked field
    ExitUnknown = 3,      // Result Unknown: the card may or may not be written
    ExitHeld = 4,         // the card database holds the number for another card
    ExitUnreachable = 5,  // the reader/writer or the card database cannot be reached
    ExitCancelled = 6,    // Ctrl+C, the console closed, or no card within the timeout
};

// The exit code of a command that stopped at a card with this outcome.
ExitCode ExitCodeOf(CardOutcome outcome);

extern const CardOutcome AllCardOutcomes[7];

// The outcome's name in the output: "ok", "failed", "unknown", "held",
// "refused", "cancelled" or "unreachable".
const char* OutcomeName(CardOutcome outcome);

// The table of exit codes, for --help.
extern const char* const ExitCodeTable;
