#include "journal/JournalWriter.h"

TJournalWriter::TJournalWriter(TJournalPlaces places, std::function<void(const TJournalFault&)> onFault)
    : TThread(true), FPlaces(std::move(places)), FOnFault(std::move(onFault)),
      FWake(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    Start();
}

TJournalWriter::~TJournalWriter() {
    TerminateAndWait();
    CloseHandle(FWake);
}

void TJournalWriter::Add(const AnsiString& lines) {
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        FQueued += lines;
    }
    SetEvent(FWake);
}

AnsiString TJournalWriter::TakeQueued() {
    std::lock_guard<std::mutex> lock(FQueueLock);
    AnsiString lines;
    lines.swap(FQueued);
    return lines;
}

void TJournalWriter::TerminatedSet() { SetEvent(FWake); }

bool TJournalWriter::KeepPending(const AnsiString& lines) {
    if (lines.empty()) return true;
    const TJournalFault fault = AppendToPending(FPlaces, lines);
    if (!fault) return true;
    FOnFault(fault);
    std::lock_guard<std::mutex> lock(FQueueLock);
    FQueued.insert(0, lines);
    return false;
}

// The pending lines of an earlier run go first: the first pass finds them.
void TJournalWriter::Execute() {
    for (;;) {
        // Lines handed over before the terminate request are still taken.
        const bool stopping = Terminated();
        bool written = KeepPending(TakeQueued());
        if (const TJournalFault fault = MovePendingToJournal(FPlaces)) {
            FOnFault(fault);
            written = false;
        }
        if (stopping) return;
        WaitForSingleObject(FWake, written ? INFINITE : RetryMs);
    }
}
