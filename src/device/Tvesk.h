#pragma once
// The reply listener: a thread that, while armed, collects the device's reply to
// an asynchronous command and hands it to the command's handler on the GUI thread.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "vcl/System.h"
#include "vcl/Thread.h"

enum class PortRead;

// The completion routine armed with an asynchronous command.
using TReplyHandler = void (*)(AnsiString reply);

class TVesk : public TThread {
public:
    TVesk(bool createSuspended, HANDLE port);
    ~TVesk() override;

    // One polling pass: reads until a read brings no byte, and hands a reply
    // that came to the GUI thread. Listener thread. False when the pass ended
    // on a failed read with nothing collected (a port that cannot be read).
    bool PollReply();
    // Disarms and calls the armed handler with the reply. GUI thread, through
    // Synchronize. Delivers nothing when an Arm has emptied the reply since it
    // ended (it answered the command that the arming replaced), nor after a
    // Disarm (the command was cancelled).
    void DeliverReply();
    // Disarms, forgets the handler and tells OnLineLost (Comm.h), unless the
    // command was cancelled meanwhile. GUI thread, through Synchronize.
    void DeliverLineLost();
    // Makes the listener wait for a reply for handler. GUI thread.
    void Arm(TReplyHandler handler);
    // Starts no further pass and forgets the handler: a reply that a pass under
    // way completes reaches no handler. GUI thread.
    void Disarm();
    // Bytes that a send drained from the input while the listener was armed:
    // they came after its command went out, so they begin its reply, which the
    // next pass completes and delivers. GUI thread, under PortLock.
    void TakeDrained(const AnsiString& bytes);

    bool Armed() const { return FArmed.load(); }
    AnsiString Reply() const;
    // True while DeliverReply runs the handler, i.e. the delivery is on the GUI
    // thread's stack and the listener cannot end before it returns. GUI thread.
    bool Delivering() const { return FDelivering; }
    // Makes the listener forget its port, which is about to be closed. GUI thread.
    void ReleasePort();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    enum class PassOutcome;
    // The pass's port work, under PortLock.
    PassOutcome CollectReply();
    PortRead ReadIntoReply();
    // Whether the thread was told to terminate CloseGraceMs or more ago;
    // closingSince is when the pass first saw it (0 until then).
    bool ClosedTooLongAgo(ULONGLONG& closingSince) const;
    bool ReplyEmpty() const;

    // The port handle: its reads happen under PortLock (Comm.h), and so does
    // ReleasePort, the one change after construction.
    HANDLE FPort;
    // The one flag between the threads: only ever stored and loaded whole.
    std::atomic<bool> FArmed{false};
    // The reply collected so far. Guard: FReplyLock. The listener appends to it
    // while it also holds PortLock, so a send (drain, Arm, write under PortLock)
    // never sees a byte read before its drain appended after its Arm.
    AnsiString FReply;
    // GUI thread only: written by Arm, cleared by Disarm and DeliverLineLost,
    // called by DeliverReply.
    TReplyHandler FOnReply = nullptr;
    mutable std::mutex FReplyLock;
    // Auto-reset; set by Arm, Disarm and Terminate. The listener blocks on it
    // while disarmed and while it pauses after a failed read.
    HANDLE FWake;
    // GUI thread only.
    bool FDelivering = false;
};
