#pragma once
// The link's queue: the commands that wait to go out, the requests for the one
// under way (Cancel, the close), and the completions that wait for the GUI
// thread. The GUI thread and the link's thread meet only here.
#include <windows.h>

#include <deque>
#include <memory>
#include <mutex>

#include "device/Comm.h"
#include "vcl/Mailbox.h"

class TLinkQueue : public std::enable_shared_from_this<TLinkQueue> {
public:
    TLinkQueue() = default;
    TLinkQueue(const TLinkQueue&) = delete;
    TLinkQueue& operator=(const TLinkQueue&) = delete;

    // GUI thread.
    void Reset();
    void Push(TCommand command);
    // Ends the card commands that wait to go out as Cancelled, and asks the
    // thread to cancel the one under way if it is a card command; otherwise
    // queues an ESC a.
    void Cancel();
    void Close();
    bool Idle();
    // Runs the completions that are ready, one after the other. One that shows
    // a message box handles messages meanwhile: completions that get ready then
    // wait for it to return, unless the link is closing (those only record).
    void RunReady(bool closing);

    // The link's thread.
    // Waits for the next command; false once the link is closing.
    bool TakeNext(TCommand& command);
    bool CancelAsked();
    bool Closing();
    // Hands the completion to the GUI thread; the command is no longer under way.
    // Returns whether a Cancel was asked for it: one asked later queues an ESC a
    // of its own.
    bool End(const TCommand& command, const TAnswer& answer);
    // Closing: ends the commands that never went out (the GUI thread too, once
    // the thread has ended).
    void EndLeft();
    // Set at every request; waits on it may end early for one.
    HANDLE Wake() const { return waiting_.Wake(); }

private:
    struct TEnded {
        TCompletion Done;
        TAnswer Answer;
    };
    bool TakeReady(TEnded& ended);
    void PostReady(const TCommand& command, const TAnswer& answer);  // caller holds lock_

    // Guards the members below but waiting_ and running_, and is held around
    // the calls on waiting_ that must agree with them: the look at the close
    // and the take that puts a command under way, the close, Cancel's look at
    // what waits, Idle.
    std::mutex lock_;
    bool underWay_ = false;           // the thread took a command and has not ended it
    bool underWayCard_ = false;       // ... and it waits for a card
    bool cancel_ = false;             // asked for the command under way
    std::deque<TEnded> ready_;        // ended, completions still to run
    // Queued, not yet sent; its close is the link's. Its lock is taken inside lock_, never around it.
    TMailbox<TCommand> waiting_;
    bool running_ = false;            // GUI thread only: RunReady is on its stack
};
