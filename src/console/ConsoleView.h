#pragma once
// The card session's view in a console: the fields are the card the job sets,
// the status line and the messages go to stderr, and each card's end, the
// start-up's end and the session going idle are handed to the job. GUI thread.
#include "console/JobView.h"

class TConsoleView : public TCardView, public TJobView {
public:
    void SetFields(const TCardFields& fields) override { FFields = fields; }

private:
    void ShowStatus(const AnsiString& text) override;
    void Beep() override;
    void Tell(const AnsiString& text) override;
    void ShowButtons(CardButtons buttons) override;
    TCardFields Fields() override { return FFields; }
    void ShowCardNo(const AnsiString& cardNo) override { FFields.CardNo = cardNo; }
    void ShowExpiry(const AnsiString& expiry) override { FFields.Expiry = expiry; }
    void ShowCoercivity(int choice) override;
    void Ready() override { StartupOver(); }
    void CardDone(const TCardReport& report) override { CardEnded(report); }

    void Show(const AnsiString& text);

    TCardFields FFields;
    // As the window's radio group: nothing chosen until the session chooses.
    int FCoercivity = -1;
};
