#pragma once
// What the operator's window is doing with the reader/writer: a record without
// windows. The main window shows it and its handlers and the commands'
// completions move it on; nothing waits in a loop of its own.
#include <functional>

#include "journal/Journal.h"

enum class SessionMode {
    Starting,  // the start-up exchanges run; the window is not shown yet
    Idle,
    Write,     // a single write: its card is awaited
    WriteSeq,  // a run of writes: a card is awaited, or the pause between two
    Read,      // reading: a card is awaited, or the pause between two
    Settling,  // cancelled; the link settles whether an answer crossed the Cancel
    Closed,    // the window closed: completions only record what became of a card
};

struct TSession {
    SessionMode Mode = SessionMode::Starting;
    // A card command was sent and its completion has not run.
    bool CardAwaited = false;
    // The card database was asked for the number of the write under way and its
    // answer has not come: the write frame waits for it, for a bounded time
    // (tmrClaim). An answer that comes when this is no longer set, or for
    // another line than CardOnTheLine, is late and belongs to no write.
    bool ClaimAwaited = false;
    // The line of the write under way, started when its card was taken from the
    // fields: its completion records it, whatever the fields show by then, under
    // the event its number was claimed for.
    TJournalLine CardOnTheLine;
    // What the pause on the window's timer leads to; empty when none runs.
    std::function<void()> AfterPause;
    // Coercivity commands sent whose completions have not run.
    int CoercivityChanges = 0;
};
