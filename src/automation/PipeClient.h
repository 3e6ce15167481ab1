#pragma once
// The console program's end of the automation pipe: with this user's Vesk
// window serving it, the job goes to the window, and what the window answers
// comes out as the windowless job's own output would (the card lines on
// stdout, the texts on stderr, the exit code); Ctrl+C asks the window to cancel.
#include <windows.h>

#include <optional>

#include "console/JobPlan.h"

// The job's exit code once the window ran it, or refused it; nullopt when no
// window serves the pipe: the console runs the session itself. GUI thread,
// with Application initialised.
std::optional<int> RunInWindow(const TJobRequest& request);

// The pipe, once the window has a free instance (it serves many clients, each
// job waiting its turn there; one client more waits here, for timeoutMs at
// most). INVALID_HANDLE_VALUE with the error ERROR_FILE_NOT_FOUND when no
// window serves it, ERROR_PIPE_BUSY when it is still busy. Identification
// only: the server cannot act as this user.
HANDLE OpenAutomationPipe(ULONGLONG timeoutMs);
