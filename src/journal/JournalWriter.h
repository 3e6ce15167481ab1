#pragma once
// The journal's writer thread. The GUI thread hands it whole lines and never
// waits. While no line waits in the pending file, the thread appends each batch
// straight to the journal; when the journal cannot be written, the batch goes
// to the pending file instead, and later batches go behind it there until the
// pending lines have been moved into the journal, tried every RetryMs. Either
// way a batch counts as stored once it is flushed to the disk, some 50 ms after
// its hand-over at most however long another process holds the journal. The
// journal stays open while lines keep coming and is let go of HoldMs after the
// last, so that it can be renamed away between runs.
#include <windows.h>

#include <functional>
#include <mutex>

#include "journal/JournalFiles.h"
#include "vcl/Mailbox.h"
#include "vcl/Thread.h"

class TJournalWriter : public TThread {
public:
    static const DWORD RetryMs = 2000;
    static const DWORD HoldMs = 1000;

    // Run on the writer's thread: movable for each pending line, whether it may
    // go into the journal; onFault for every failed write; onStaying for every
    // move that leaves lines that movable refused in the pending file.
    TJournalWriter(TJournalPlaces places, std::function<bool(const AnsiString&)> movable,
                   std::function<void(const TJournalFault&)> onFault, std::function<void()> onStaying);
    ~TJournalWriter() override;

    // Hands lines over. Any thread.
    void Add(const AnsiString& lines);
    // Every line handed over that is in neither file yet, in order, including
    // those of a write still under way; they are the caller's now. For an exit
    // that cannot wait for the thread.
    AnsiString TakeUnstored();
    const TJournalPlaces& Places() const { return FPlaces; }

protected:
    void Execute() override;
    // The terminate request closes the mailbox: the last pass still takes the
    // lines handed over before it.
    void TerminatedSet() override { FQueued.Close(); }

private:
    // The lines handed over that are not stored yet, the ones taken before first.
    AnsiString TakeLines();
    // Moves the lines handed over behind FTaken; the caller holds FTakenLock.
    void TakeQueued();
    void LinesStored();
    // One pass over the lines handed over; returns whether lines wait in the pending file.
    bool Pass(bool pendingWaits);
    bool AppendDirect(const AnsiString& lines);
    bool KeepPending(const AnsiString& lines);
    bool MovePending();

    const TJournalPlaces FPlaces;
    const std::function<bool(const AnsiString&)> FMovable;
    const std::function<void(const TJournalFault&)> FOnFault;
    const std::function<void()> FOnStaying;
    TJournalAppender FJournal;  // the writer thread's only
    // Guards FTaken, and is held around the takes from FQueued, so that
    // TakeUnstored finds every line in the one or the other.
    std::mutex FTakenLock;
    AnsiString FTaken;                // taken by the thread, in neither file yet
    TMailbox<AnsiString> FQueued;     // handed over, not taken yet; its lock is taken inside FTakenLock
};
