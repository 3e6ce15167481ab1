#pragma once
// The serial link to the reader/writer: the port, the command send paths and the
// reply listener. Every function here runs on the GUI thread.
#include <windows.h>

#include "device/FairLock.h"
#include "device/Tvesk.h"
#include "vcl/System.h"

// The open port, INVALID_HANDLE_VALUE whenever it is not open. GUI thread only:
// the listener reads its own copy.
extern HANDLE CommHandle;
// The one reply listener, from OpenComm to CloseComm. GUI thread only.
extern TVesk* Listener;
// The port lock. Held for each single read of the listener (and the append of
// its byte), for each drain + write, and for a whole synchronous exchange, so
// two readers never split a reply. Never held while the listener waits for a
// delivery, nor while the GUI thread handles messages. Granted in turn.
extern FairLock PortLock;

// Opens and configures the port ("COM1:"), then creates the listener whatever
// the outcome. Shows one message for a failure. A baud text that is not a
// decimal number from 1 to 999999999 counts as settings that cannot be applied.
bool OpenComm(const AnsiString& port, const AnsiString& baudText);
// Drops whatever waits in the input, then writes text. False when the port is
// not open or the write failed.
bool WriteComm(const AnsiString& text);
// Collects one reply within the given whole seconds; empty when none came.
AnsiString CollectReply(int seconds);
// Writes ESC + command and collects its reply; the listener is left alone.
AnsiString Transact(const AnsiString& command, int seconds);
// Stops the listener and closes the port; a second call does nothing.
void CloseComm();

// Sends ESC + command; with a handler, the listener delivers the reply to it.
void SendCommand(const AnsiString& command, TReplyHandler handler);
// Disarms the listener.
void CancelCommand();
