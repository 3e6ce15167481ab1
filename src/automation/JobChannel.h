#pragma once
// One job's way back from the GUI thread to the pipe's thread: the window's
// lines (no line end), in order. The GUI thread only puts and never waits; the
// pipe's thread waits on the mailbox's wake and takes them all.
#include <string>

#include "vcl/Mailbox.h"

using TJobChannel = TMailbox<std::string>;
