#pragma once
// The journal's writer thread. The GUI thread hands it whole lines and never
// waits; the thread keeps each batch in the pending file, flushed, and then moves
// the pending file's lines into the journal. While the journal cannot be written
// it tries again every RetryMs; the lines wait in the pending file meanwhile.
#include <windows.h>

#include <functional>
#include <mutex>

#include "journal/JournalFiles.h"
#include "vcl/Thread.h"

class TJournalWriter : public TThread {
public:
    static const DWORD RetryMs = 2000;

    // onFault runs on the writer's thread for every failed write.
    TJournalWriter(TJournalPlaces places, std::function<void(const TJournalFault&)> onFault);
    ~TJournalWriter() override;

    // Hands lines over. Any thread.
    void Add(const AnsiString& lines);
    // The lines handed over that the thread has not taken yet; they are the
    // caller's now.
    AnsiString TakeQueued();
    const TJournalPlaces& Places() const { return FPlaces; }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    // Keeps lines in the pending file; false when that failed (they are queued again).
    bool KeepPending(const AnsiString& lines);

    const TJournalPlaces FPlaces;
    const std::function<void(const TJournalFault&)> FOnFault;
    std::mutex FQueueLock;
    AnsiString FQueued;  // guard: FQueueLock
    // Auto-reset; set by Add and Terminate.
    HANDLE FWake;
};
