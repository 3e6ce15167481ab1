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

// How long a reply that ends in a lone ESC waits for the status byte that
// completes it: a slow adapter may hand the two over far more than the 50 ms of
// silence apart, and a write judged on the ESC alone would be taken for failed.
const DWORD StatusWaitMs = 500;

enum class PortRead { Byte, Silence, Failed };
// One read of one byte under the port's timeouts. A failed read clears the
// port's error state: a driver that aborts on a line error fails every later
// read and write until the error is cleared. Caller holds PortLock.
PortRead ReadPortByte(HANDLE port, char& byte);
// ReadPortByte under the normal timeouts, for the loops that wait for a reply:
// a read that comes back at once with nothing counts as failed, so that they
// back off from it as from a failed read. Caller holds PortLock.
PortRead ReadReplyByte(HANDLE port, char& byte);
// Whether a reply, after a silent read, is complete: it has begun, and it does
// not end in a lone ESC whose status byte may still come (lastByteAt: the tick
// of its last byte).
bool ReplyComplete(const AnsiString& reply, ULONGLONG lastByteAt);
// Whether the port's line is gone: a handle that no longer works as a serial
// port (an unplugged USB adapter, a hung-up line; reads may then still return
// nothing after their timeout). Caller holds PortLock.
bool LineGone(HANDLE port);

// Called on the GUI thread, the listener disarmed, when the line went away
// while a command waited. GUI thread only.
using TLineLostHandler = void (*)();
extern TLineLostHandler OnLineLost;

// Opens and configures the port ("COM1:"), then creates the listener whatever
// the outcome. Shows one message for a failure. A baud text that is not a
// decimal number from 1 to 999999999 counts as settings that cannot be applied.
bool OpenComm(const AnsiString& port, const AnsiString& baudText);
// The port that OpenComm was given, as the settings name it.
const AnsiString& PortName();
// Drops whatever waits in the input, then writes text. False when the port is
// not open or the write failed or wrote only part of text.
bool WriteComm(const AnsiString& text);
// Collects one reply within the given seconds (of a monotonic clock); empty
// when none came.
AnsiString CollectReply(int seconds);
// Writes ESC + command and collects its reply; the listener is left alone.
AnsiString Transact(const AnsiString& command, int seconds);
// Abandons a command that still waits for its card at the device (ESC a), stops
// the listener and closes the port; a second call does nothing.
void CloseComm();

// Sends ESC + command; with a handler, the listener delivers the reply to it.
// False when the send failed; a handler is then not left armed. After an
// exchange that gave up before its answer was whole, a command with a handler
// first waits for that answer (see SendCommand in Comm.cpp).
bool SendCommand(const AnsiString& command, TReplyHandler handler);
// Disarms the listener: no answer to the command reaches its handler any more,
// not even one that is arriving.
void CancelCommand();
