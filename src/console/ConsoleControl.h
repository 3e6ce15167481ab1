#pragma once
// Ctrl+C, Ctrl+Break, the console's close, the logoff and the shutdown. Windows
// calls the handler on a thread of its own, and ends the process when a close,
// logoff or shutdown handler returns: the handler hands the interrupt to the GUI
// thread (queued, as the link hands its answers) and waits until the host says
// its session is closed, for a bounded time.
#include <functional>

// interrupt runs on the GUI thread, once per event; it must lead to
// ConsoleSessionClosed. Call once, on the GUI thread, before the session starts.
void HandleConsoleControl(std::function<void()> interrupt);
// The session is closed (the card awaited abandoned, the journal on disk): a
// waiting handler returns. Any thread.
void ConsoleSessionClosed();
