#pragma once
// The serial link to the reader/writer: the port, the command send paths and the
// reply listener. Every function here runs on the GUI thread, but ReadPortByte,
// which the listener's passes use too.
#include <windows.h>

#include "device/FairLock.h"
#include "device/Tvesk.h"
#include "vcl/System.h"

// The open port, INVALID_HANDLE_VALUE whenever it is not open. GUI thread only:
// the listener reads its own copy.
extern HANDLE CommHandle;
// The one reply listener, from OpenComm to CloseComm. GUI thread only.
extern TVesk* Listener;
// The port lock. Held by the listener for each read that waits for a reply's
// first byte and, once that byte came, until the silence that ends the reply;
// by each drain + write; and for a whole synchronous exchange. So no two
// readers ever split a reply. Never held while the listener waits for a
// delivery, nor while the GUI thread handles messages. Granted in turn.
extern FairLock PortLock;

// No reply of the device comes near this: a pass or a drain that reads more is
// facing a line that never falls silent (a chattering device, a floating input).
const size_t MaxReplyBytes = 4096;

// Pause after a read that failed at once (an unplugged USB adapter, no port at
// all): a loop over such reads must not spin. The length of one silent read.
const DWORD FailedReadPauseMs = 50;

enum class PortRead { Byte, Silence, Failed };
// One read of one byte under the port's timeouts. A failed read clears the
// port's error state: a driver that aborts on a line error fails every later
// read and write until the error is cleared. Caller holds PortLock.
PortRead ReadPortByte(HANDLE port, char& byte);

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
