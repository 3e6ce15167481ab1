/*
 * Stands in for the window: what the session shows is kept as the latest value, a history or both,
 * and a changed coercivity choice is handed back to the session.
 */
#include "RecordingView.h"

void RecordingView::ShowStatus(const AnsiString& text) { Status = text; }

void RecordingView::Beep() { ++Beeps; }

void RecordingView::Tell(const AnsiString& text) { Told.push_back(text); }

void RecordingView::ShowButtons(CardButtons buttons) {
    Buttons = buttons;
    ButtonsShown.push_back(buttons);
}

TCardFields RecordingView::Fields() { return Shown; }

void RecordingView::ShowCardNo(const AnsiString& cardNo) {
    Shown.CardNo = cardNo;
    CardNosShown.push_back(cardNo);
}

void RecordingView::ShowExpiry(const AnsiString& expiry) {
    Shown.Expiry = expiry;
    ExpiriesShown.push_back(expiry);
}

void RecordingView::ShowCoercivity(int choice) {
    CoercivitiesShown.push_back(choice);
    PickCoercivity(choice);
}

void RecordingView::PickCoercivity(int choice) {
    if (choice == Coercivity) return;
    // Stored before the call, so showing this same choice again from within SetCoercivity would
    // stop at the check above.
    Coercivity = choice;
    Session->SetCoercivity(choice);
}

void RecordingView::Ready() { IsReady = true; }
