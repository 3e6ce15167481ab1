#include "console/ConsoleControl.h"

#include <windows.h>

#include "vcl/Application.h"
#include "vcl/Thread.h"

namespace {

// Windows gives a close, logoff or shutdown handler 5 seconds before it ends
// the process; a Cancel settles within the link's 3-second check and the
// journal finishes within its grace, so most of it is used, and never more.
const DWORD HandlerWaitMs = 4900;

// Both are set by HandleConsoleControl before the handler is installed and
// never changed after: the handler's thread reads them without a lock.
std::function<void()> interruptOnGuiThread;
HANDLE sessionClosed = nullptr;  // manual-reset: every handler that waits returns

BOOL WINAPI ControlHandler(DWORD) {
    // Queued routines must not throw: the session's own guard catches, as for every event.
    TThread::Queue([] { Application->CallGuarded(interruptOnGuiThread); });
    WaitForSingleObject(sessionClosed, HandlerWaitMs);
    // Handled: Ctrl+C and Ctrl+Break do not end the process; the host ends it
    // with its exit code once the session is closed.
    return TRUE;
}

}  // namespace

void HandleConsoleControl(std::function<void()> interrupt) {
    interruptOnGuiThread = std::move(interrupt);
    sessionClosed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(ControlHandler, TRUE);
}

void ConsoleSessionClosed() {
    if (sessionClosed) SetEvent(sessionClosed);
}
