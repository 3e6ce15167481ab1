#pragma once
// What a card job needs of the view it runs through: the card the next command
// takes, the texts shown since a card's end, and the session's reports. The
// console's view and the window's seat for a job from the automation pipe are
// such views. GUI thread.
#include <functional>

#include "session/CardView.h"

class TJobView {
public:
    virtual ~TJobView() = default;

    // The card the next command takes; the session moves a run's number on through the view.
    virtual void SetFields(const TCardFields& fields) = 0;
    // The status texts and messages shown since the last card's end: the
    // window's text for that end. Ends the collection until the next card's end.
    AnsiString TakeMessage();

    std::function<void()> OnReady;
    std::function<void()> OnIdle;
    std::function<void(const TCardReport&)> OnCardDone;
    // The coercivity choice changed: the job hands it to the session, as the
    // window's radio group does. The window's own group does that itself.
    std::function<void(int)> OnCoercivity;

protected:
    // A text the operator is shown: part of the message of the card that ended last.
    void Collect(const AnsiString& text);
    // A card's end: its message is collected from here, and the report handed on.
    void CardEnded(const TCardReport& report);
    void Idle();
    void StartupOver();

private:
    // Set from a card's end until TakeMessage.
    bool FCollecting = false;
    AnsiString FMessage;
};
