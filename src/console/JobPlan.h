#pragma once
// What VeskCard is to do, with the settings applied as the window applies them:
// the site ID and the expiry where given and allowed to change, else the
// window's own (the settings' site ID, an empty expiry); the settings' card length.
#include <string>
#include <vector>

#include "console/BatchFile.h"
#include "console/ConsoleOptions.h"
#include "session/CardView.h"

struct TJobPlan {
    JobKind Kind = JobKind::Write;
    // write: the card; batch: its rows; run: the first card; read: none
    std::vector<TCardFields> Cards;
    // How many cards are to be done.
    int Count = 0;
};

// What the console parsed, with a batch's rows read from its file: a job as it
// is asked for, before the settings apply (the window applies its own).
struct TJobRequest {
    TConsoleOptions Options;
    std::vector<TBatchRow> Rows;  // batch only
};

// The fields' values as the window starts with them, and which may change.
struct TWindowFields {
    AnsiString Site;
    int CardLength = 0;
    bool SiteAllowed = false;
    bool ExpiryAllowed = false;
};

// As the settings give them now (a missing value is stored with its default, as the window does).
TWindowFields ReadWindowFields();

// False with problem set for a batch file that cannot be read.
bool ReadJobRequest(const TConsoleOptions& options, TJobRequest& request, std::string& problem);
// False with problem set when the command cannot be done as given: a locked field given.
bool MakeJobPlan(const TJobRequest& request, const TWindowFields& window, TJobPlan& plan, std::string& problem);
