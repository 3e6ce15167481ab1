#pragma once
// What VeskCard is to do, with the settings applied as the window applies them:
// the site ID and the expiry where given and allowed to change, else the
// window's own (the settings' site ID, an empty expiry); the settings' card length.
#include <string>
#include <vector>

#include "console/ConsoleOptions.h"
#include "session/CardView.h"

struct TJobPlan {
    JobKind Kind = JobKind::Write;
    // write: the card; batch: its rows; run: the first card; read: none
    std::vector<TCardFields> Cards;
    // How many cards are to be done.
    int Count = 0;
};

// False with problem set when the command cannot be done as given: a locked
// field given, a batch file that cannot be read.
bool MakeJobPlan(const TConsoleOptions& options, TJobPlan& plan, std::string& problem);
