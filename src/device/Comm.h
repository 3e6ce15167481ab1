#pragma once
// The serial link to the reader/writer: one object that owns the port and the
// thread that speaks to it (TVesk). Callers hand it commands; it sends them one
// at a time, in order, and pairs every answer with the command it belongs to:
// the device answers in order, one answer per command. Each command's
// completion runs on the GUI thread once its answer is settled.
#include <functional>
#include <memory>

#include "device/Answer.h"
#include "vcl/System.h"

enum class AnswerEnd {
    // The answer came whole; for an exchange, also what came within its wait
    // (nothing, or only its ESC), which the caller judges.
    Answered,
    // Cancel came while the command waited for its card. Reply holds an answer
    // that crossed the Cancel (the card was swiped before the device heard it).
    Cancelled,
    // The link closed before the command ended; Reply holds what had come.
    Closed,
    // It could not be sent, the line went away while it waited, or the device
    // answered no communications check before it: the device cannot be reached.
    Unreachable,
};

struct TAnswer {
    AnswerEnd End;
    AnsiString Reply;  // the answer's bytes, 00 bytes and noise before its ESC dropped
    // The link knows that this command put nothing on a card: its bytes never
    // went out (it could not be sent, Cancel or the close ended it in the
    // queue, the link was not open), or, abandoned by Cancel or the close, the
    // device answered the communications check that followed the ESC a with
    // ESC y and sent nothing at all before it since the command went out. Only
    // that proves it: without it a card command that ended with no answer (a
    // check unanswered, the line gone) may have had its card swiped.
    bool NoCard = false;
};

using TCompletion = std::function<void(const TAnswer&)>;

struct TCommand {
    AnsiString Bytes;        // what follows the ESC on the line
    AnswerForm Form;
    unsigned long WaitMs;    // an exchange's wait; 0: until its card is swiped
    TCompletion Done;        // may be empty

    // A card command: it waits until the operator swipes, and has an answer.
    bool WaitsForACard() const { return WaitMs == 0 && Form != AnswerForm::None; }
};

class TLinkQueue;
class TPort;
class TVesk;

// One link on one port. Every member is called on the GUI thread, and none of
// them waits for the device; the destructor closes the link.
class TLink {
public:
    TLink();
    ~TLink();
    TLink(const TLink&) = delete;
    TLink& operator=(const TLink&) = delete;

    // Opens and configures the port ("COM1:") and starts the link, whatever the
    // outcome: a port that did not open makes every command Unreachable, and
    // OpenFailure says why. A baud text that is not a decimal number from 1 to
    // 999999999 counts as settings that cannot be applied. The first command on
    // the line abandons whatever an earlier run left waiting for a card (ESC a).
    bool Open(const AnsiString& port, const AnsiString& baudText);
    // Why the last Open did not open the port; empty when it did.
    const AnsiString& OpenFailure() const { return FOpenFailure; }
    // The port that Open was given, as the settings name it.
    const AnsiString& PortName() const { return FPortName; }
    // Queues a command behind those already queued.
    void Send(TCommand command);
    // Ends the command that waits for its card, sent or queued: the device is
    // told to stop waiting (ESC a), and a communications check settles whether
    // an answer crossed the Cancel (NoCard when none did). An answer that is
    // already arriving is taken whole. A command not yet on the line does not go out.
    void Cancel();
    // Abandons a command that still waits for its card (ESC a) and settles, as
    // Cancel does, whether an answer crossed that, within a short grace (a
    // Cancel's check under way gets the same grace, from the close); then stops
    // the link and closes the port. The commands not yet ended end as Closed,
    // their completions run before this returns. A second call does nothing.
    void Close();
    // Open ran and Close did not; the port itself may have failed.
    bool IsOpen() const { return FThread != nullptr; }
    // No command queued, under way, or with a completion still to run.
    bool Idle() const;

private:
    AnsiString FPortName;
    AnsiString FOpenFailure;
    std::unique_ptr<TPort> FPort;  // the thread alone uses it while it runs
    // Shared with the completions handed to the GUI thread, so one that runs
    // after the link is gone still finds it.
    std::shared_ptr<TLinkQueue> FQueue;
    TVesk* FThread = nullptr;
};
