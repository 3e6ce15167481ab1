#pragma once
// The platform thread class: a thread body to override, a terminate request the
// body polls, a wait for its end, and Synchronize to run code on the GUI thread.
#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>

#include "vcl/System.h"

// Makes the calling thread the GUI thread that serves Synchronize: creates the
// hidden window that the other threads wake it through. Idempotent; the first
// call decides. The first TThread made also calls it.
void InitSynchronize();

// Runs every routine queued by Synchronize, one at a time; returns whether any
// ran. GUI thread only. Message dispatch calls it through the hidden window.
bool CheckSynchronize();

class TThread {
public:
    // The thread starts at once unless createSuspended. A class derived from
    // TThread that has members of its own must pass true and call Start() at the
    // end of its own constructor: the thread may run Execute only on a whole object.
    explicit TThread(bool createSuspended);
    // Terminates and waits for a thread that still runs (unless called on it).
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Lets a suspended thread run; does nothing once it runs.
    void Start();
    // Sets Terminated and returns at once; Execute is expected to notice.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // Blocks until the thread has ended. On the GUI thread it keeps running
    // the routines that the thread hands over with Synchronize meanwhile.
    void WaitFor();
    bool Finished() const { return FFinished.load(); }
    // Waits for the thread's end until graceMs have passed since since (a
    // GetTickCount64 time), without serving Synchronize; true when it ended.
    bool EndsWithin(ULONGLONG since, DWORD graceMs) const;
    HANDLE Handle() const { return FHandle; }
    // The object deletes itself when Execute returns. Set it before the thread
    // can end (e.g. while the thread waits in Synchronize); then never touch it.
    void SetFreeOnTerminate(bool value) { FFreeOnTerminate.store(value); }
    // An exception that escaped Execute, or null.
    std::exception_ptr FatalException() const { return FFatalException; }

    // Hands routine to the GUI thread and returns at once, from any thread; the
    // GUI thread runs it the next time it handles messages, in the order
    // queued. routine must not throw.
    static void Queue(std::function<void()> routine);

protected:
    virtual void Execute() = 0;
    // Called by Terminate on the terminating thread, after Terminated is set:
    // lets a thread that blocks on something of its own be woken.
    virtual void TerminatedSet() {}
    // Runs routine on the GUI thread and waits until it has run; an exception
    // that leaves routine is raised again here. Called on the GUI thread itself,
    // it runs routine directly.
    void Synchronize(const std::function<void()>& routine);
    // Terminates the thread and waits for its end unless it has ended or this is
    // that thread. A derived destructor calls it before its own members go.
    void TerminateAndWait();

private:
    static DWORD WINAPI ThreadProc(LPVOID self);

    HANDLE FHandle = nullptr;
    DWORD FThreadID = 0;
    bool FSuspended;                         // creating/owning thread only
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::exception_ptr FFatalException;      // written by the thread before FFinished
};
