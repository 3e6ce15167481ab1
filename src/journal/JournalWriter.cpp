#include "journal/JournalWriter.h"

TJournalWriter::TJournalWriter(TJournalPlaces places, std::function<bool(const AnsiString&)> movable,
                               std::function<void(const TJournalFault&)> onFault, std::function<void()> onStaying)
    : TThread(true), FPlaces(std::move(places)), FMovable(std::move(movable)), FOnFault(std::move(onFault)),
      FOnStaying(std::move(onStaying)), FJournal(FPlaces) {
    Start();
}

TJournalWriter::~TJournalWriter() { TerminateAndWait(); }

void TJournalWriter::Add(const AnsiString& lines) { FQueued.Put(lines); }

void TJournalWriter::TakeQueued() {
    for (const AnsiString& lines : FQueued.TakeAll()) FTaken += lines;
}

AnsiString TJournalWriter::TakeUnstored() {
    std::lock_guard<std::mutex> lock(FTakenLock);
    TakeQueued();
    AnsiString lines;
    lines.swap(FTaken);
    return lines;
}

AnsiString TJournalWriter::TakeLines() {
    std::lock_guard<std::mutex> lock(FTakenLock);
    TakeQueued();
    return FTaken;
}

void TJournalWriter::LinesStored() {
    std::lock_guard<std::mutex> lock(FTakenLock);
    FTaken.clear();
}

// Lines that failed to reach the journal go to the pending file at once; the
// journal is tried again only after RetryMs.
bool TJournalWriter::AppendDirect(const AnsiString& lines) {
    const TJournalFault fault = FJournal.Append(lines);
    if (!fault) {
        LinesStored();
        return true;
    }
    FOnFault(fault);
    KeepPending(lines);
    return false;
}

// False when the pending file cannot be written either: the lines stay taken
// and are tried again with the next pass.
bool TJournalWriter::KeepPending(const AnsiString& lines) {
    if (lines.empty()) return true;
    if (const TJournalFault fault = AppendToPending(FPlaces, lines)) {
        FOnFault(fault);
        return false;
    }
    LinesStored();
    return true;
}

// True when no line waits in the pending file any more.
bool TJournalWriter::MovePending() {
    const TPendingMove move = MovePendingToJournal(FPlaces, FMovable);
    if (move.Fault) FOnFault(move.Fault);
    if (move.Staying) FOnStaying();
    return move.Done;
}

bool TJournalWriter::Pass(bool pendingWaits) {
    const AnsiString lines = TakeLines();
    if (!pendingWaits) return !lines.empty() && !AppendDirect(lines);
    return !KeepPending(lines) || !MovePending();
}

// Until the first pass has looked, lines that an earlier run left may wait.
void TJournalWriter::Execute() {
    bool pendingWaits = true;
    for (;;) {
        // Lines handed over before the terminate request are still taken.
        const bool stopping = FQueued.Closing();
        pendingWaits = Pass(pendingWaits);
        if (stopping) break;
        const DWORD wait = pendingWaits ? RetryMs : FJournal.Holds() ? HoldMs : INFINITE;
        if (!FQueued.Wait(wait)) FJournal.Release();
    }
    // A writer that an exit gave up on is never deleted.
    FJournal.Release();
}
