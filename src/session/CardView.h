#pragma once
// The card session's one way to the operator: what it shows and tells. The main
// window implements it; a console host or a test implements it too. The
// session calls it on the GUI thread only, and never asks it to wait.
#include "journal/JournalLine.h"
#include "vcl/System.h"

// The card as the operator's fields hold it when a command starts.
struct TCardFields {
    AnsiString Site;
    AnsiString CardNo;
    AnsiString Expiry;
    int CardLength = 0;  // a card-length choice of CardData.h
};

// What became of one card of a command: the journal's outcomes, and the ends
// that record no line (Held: the card database holds the number for another
// card; Refused: the fields' checks refused it; Cancelled: Cancel or the close
// came first; Unreachable: the reader/writer or the card database could not be
// reached, and no card can hold the data).
enum class CardOutcome { Ok, Failed, Unknown, Held, Refused, Cancelled, Unreachable };

// One card's end, as a host that answers for every card needs it.
struct TCardReport {
    CardOutcome Outcome;
    // The card's journal line as recorded; for a card with no line, the line
    // it was started with (Event empty where not even that: a refused card).
    TJournalLine Line;
};

// What the command buttons allow: Idle = Write, Read and Write Seq; Busy = only
// Cancel; Settling = none, until the link has settled a Cancel.
enum class CardButtons { Idle, Busy, Settling };

class TCardView {
public:
    virtual ~TCardView() = default;

    // The status line's text; empty clears it.
    virtual void ShowStatus(const AnsiString& text) = 0;
    // The system's default sound, for an outcome the operator must look at.
    virtual void Beep() = 0;
    // A message the operator acknowledges; the view decides how to show it.
    virtual void Tell(const AnsiString& text) = 0;
    // A warning: the work goes on, but something needs seeing to (the
    // journal). A view without a warning of its own tells it.
    virtual void Warn(const AnsiString& text) { Tell(text); }
    virtual void ShowButtons(CardButtons buttons) = 0;
    // The fields as they are now.
    virtual TCardFields Fields() = 0;
    // The card number to show, in place of the field's.
    virtual void ShowCardNo(const AnsiString& cardNo) = 0;
    // The expiry of a card read.
    virtual void ShowExpiry(const AnsiString& expiry) = 0;
    // The coercivity option the session applies (an index of the coercivity
    // choices); the view hands a changed selection back to SetCoercivity.
    virtual void ShowCoercivity(int choice) = 0;
    // The start-up is over: the session takes commands.
    virtual void Ready() = 0;
    // Each card's end, after its journal line was handed over and before the
    // status line and messages of that end are shown. Only reports: the window
    // shows the same otherwise and needs nothing of it; a host that answers
    // for each card (the console program) acts on it once the session's
    // handler has returned, never inside this call.
    virtual void CardDone(const TCardReport&) {}
};
