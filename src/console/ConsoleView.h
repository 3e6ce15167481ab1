#pragma once
// The card session's view in a console: the fields are the card the job sets,
// the status line and the messages go to stderr, and each card's end, the
// start-up's end and the session going idle are handed to the job. GUI thread.
#include <functional>

#include "session/CardView.h"

class TConsoleView : public TCardView {
public:
    // The card the next command takes; the session moves a run's number on through ShowCardNo.
    void SetFields(const TCardFields& fields) { FFields = fields; }
    // The status texts and messages shown since the last card's end: the
    // window's text for that end. Ends the collection until the next card's end.
    AnsiString TakeMessage();

    std::function<void()> OnReady;
    std::function<void()> OnIdle;
    std::function<void(const TCardReport&)> OnCardDone;
    // The coercivity choice changed: the job hands it to the session, as the
    // window's radio group does.
    std::function<void(int)> OnCoercivity;

private:
    void ShowStatus(const AnsiString& text) override;
    void Beep() override;
    void Tell(const AnsiString& text) override;
    void ShowButtons(CardButtons buttons) override;
    TCardFields Fields() override { return FFields; }
    void ShowCardNo(const AnsiString& cardNo) override { FFields.CardNo = cardNo; }
    void ShowExpiry(const AnsiString& expiry) override { FFields.Expiry = expiry; }
    void ShowCoercivity(int choice) override;
    void Ready() override;
    void CardDone(const TCardReport& report) override;

    void Show(const AnsiString& text);

    TCardFields FFields;
    // As the window's radio group: nothing chosen until the session chooses.
    int FCoercivity = -1;
    // Set from a card's end until TakeMessage.
    bool FCollecting = false;
    AnsiString FMessage;
};
