#pragma once
// The one message per run of the program that tells the operator that the
// journal cannot be written. Any thread may ask for it; it shows on the GUI
// thread once the main window is idle, so it never holds up a command or the
// pause between two cards of a run.
#include <functional>

#include "vcl/System.h"

// GUI thread. windowIdle tells whether the window is shown and has no command
// under way. Starts a new run: the next problem is told again.
void StartJournalNotice(std::function<bool()> windowIdle);
// Any thread. Only the first call after StartJournalNotice shows its text.
void TellJournalProblem(const AnsiString& text);
// GUI thread. Nothing is shown any more.
void StopJournalNotice();
