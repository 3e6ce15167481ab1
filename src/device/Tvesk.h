#pragma once
// The link's thread: it alone uses the open port. It takes the queued commands
// one at a time, sends each, collects its answer in the command's form, and
// ends it through the queue, which hands the completion to the GUI thread.
#include "device/LinkQueue.h"
#include "device/Port.h"
#include "vcl/Thread.h"

class TVesk : public TThread {
public:
    // Starts at once: first abandons whatever an earlier run left waiting for a
    // card, then serves the queue until it closes.
    TVesk(TPort& port, TLinkQueue& queue);
    ~TVesk() override;

protected:
    void Execute() override;

private:
    enum class Stop { None, Cancel, Close };

    void Perform(const TCommand& command);
    void CollectExchange(const TCommand& command, TAnswerCollector& answer);
    void CollectCard(const TCommand& command, TAnswerCollector& answer);
    // Tells the device to stop waiting for the card (ESC a) and takes an answer
    // that crossed that through a communications check: its full wait after a
    // Cancel, a short grace at the close. The check's clean answer is the proof
    // that no card was written (TAnswer::NoCard).
    void Abandon(const TCommand& command, TAnswerCollector& answer, Stop stop);
    // Sends the communications check and reads up to its answer; what came
    // before it goes into earlier, when given. The close cuts a check without
    // earlier short, and gives one with earlier the close's grace. False when
    // it was not answered.
    bool Check(TAnswerCollector* earlier);
    // One read into answer; false when the line is gone.
    bool ReadInto(TAnswerCollector& answer);
    Stop Stopping(bool cancellable);
    // noCard: see TAnswer::NoCard.
    void End(const TCommand& command, AnswerEnd end, const TAnswerCollector& answer, bool noCard = false);
    // Ends a command whose bytes never went out: it wrote no card.
    void Unsent(const TCommand& command, AnswerEnd end, const TAnswerCollector& answer);

    TPort& FPort;
    TLinkQueue& FQueue;
    // This thread's own. FOwed: an exchange gave up before its answer was whole,
    // which may still come; the next command is preceded by a check. FSilent:
    // the last check went unanswered, the device answers nothing; until it is
    // heard again, an exchange that gets no answer leaves nothing owed (one
    // check tells as much as one per command would).
    bool FOwed = false;
    bool FSilent = false;
};
