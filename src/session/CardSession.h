#pragma once
// The operator's work with the reader/writer, without a window: the start-up
// handshake, writing one card or a run, reading, Cancel, the coercivity, the
// settings Setup stored, and the close. It reaches the operator only through
// its view (TCardView). Everything here runs on the GUI thread; the device's
// answers and the card database's come back to it as completions there, and
// nothing waits in a loop of its own: a host needs only a message loop.
#include <functional>

#include "carddb/CardDatabase.h"
#include "device/CardData.h"
#include "device/Comm.h"
#include "journal/Journal.h"
#include "session/CardView.h"
#include "vcl/ExtCtrls.h"

class TCardSession {
public:
    explicit TCardSession(TCardView& view);
    ~TCardSession();
    TCardSession(const TCardSession&) = delete;
    TCardSession& operator=(const TCardSession&) = delete;

    // Opens the journal, the card database and the link, and runs the
    // handshake; the view's Ready follows its last exchange. The port is the
    // settings' unless a host names another (the console program's --port).
    void Start();
    void Start(const AnsiString& port);
    // Validates the fields and sends one card's write frame (after the card
    // database's claim of its number, with a database set). A field in error is
    // told, and nothing is sent.
    void Write();
    // The same for a run of cards: after each good card the number goes up by
    // one and the next card is awaited.
    void WriteRun();
    // Reads cards into the fields until one fails or Cancel.
    void Read();
    // The device is told to stop waiting; an answer that crossed the Cancel
    // still comes to the card command's completion, and until the link has
    // settled that, no other card command can start.
    void Cancel();
    // Queues the coercivity command for choice (0 low, 1 high): it goes out
    // behind a card that is awaited.
    void SetCoercivity(int choice);
    // Setup stored the settings: the stored coercivity is applied.
    void SettingsStored();
    // Also the end of the Windows session: the card awaited is abandoned at the
    // device and its answer, if one crosses that, recorded; the journal's lines
    // are on the disk before this returns. A second call does nothing.
    void Close();

    // What it is doing, for its host and its tests.
    bool Starting() const { return FMode == Mode::Starting; }
    bool Idle() const { return FMode == Mode::Idle; }
    bool CardAwaited() const { return FCardAwaited; }
    bool ClaimAwaited() const { return FClaimAwaited; }
    bool Pausing() const { return static_cast<bool>(FAfterPause); }
    // Every start-up exchange got the answer it must get (false while they run).
    bool DeviceAnswered() const { return FMode != Mode::Starting && !FHandshakeFailed; }
    int CoercivityChanges() const { return FCoercivityChanges; }
    // The link the session speaks through; its host may take the line away.
    TLink& Link() { return FLink; }
    const TLink& Link() const { return FLink; }

private:
    enum class Mode {
        Starting,  // the start-up exchanges run
        Idle,
        Write,     // a single write: its card is awaited
        WriteSeq,  // a run of writes: a card is awaited, or the pause between two
        Read,      // reading: a card is awaited, or the pause between two
        Settling,  // cancelled; the link settles whether an answer crossed the Cancel
        Closed,    // completions only record what became of a card
    };

    void RunHandshake(size_t step);
    void HandshakeAnswered(size_t step, const TAnswer& answer);
    void ApplyStoredCoercivity();
    void StartupDone();
    void CoercivityDone(const TAnswer& answer, unsigned lossesTold);

    bool StartWrite(JournalAction action);
    const char* AdvanceCardNo();
    void SendCard(const AnsiString& command, AnswerForm form, JournalAction action);
    void CardAnswered(JournalAction action, const TAnswer& answer, unsigned lossesTold);
    void ClaimAnswered(const TJournalLine& claim, const AnsiString& frame, JournalAction action,
                       const TClaimAnswer& answer);
    void RefuseWrite(CardOutcome outcome, const AnsiString& text);
    void AnswerCrossedCancel(JournalAction action, const TAnswer& answer);
    void DeviceUnreachable(bool cardMayBeWritten, bool tell);
    bool LossUntold(unsigned lossesTold);
    void WriteDone(const AnsiString& reply);
    void WriteSeqDone(const AnsiString& reply);
    void NextRunCard();
    void ReadDone(const AnsiString& reply);
    void ReadNextCard();
    void EndRun();
    void EnterIdle();

    void RecordWrite(const AnsiString& reply);
    TReadResult RecordRead(const AnsiString& reply);
    void RecordOnly(JournalAction action, const TAnswer& answer, CardOutcome unrecorded);
    void Report(CardOutcome outcome, const TJournalLine& line);
    TJournalLine UnrecordedLine(JournalAction action, const TCardFields& fields) const;

    void Status(const AnsiString& text);
    void JournalProblem(const AnsiString& text);
    void TellWhenIdle();
    void Pause(int milliseconds, std::function<void()> then);
    void PauseOver();
    void StartClaimWait();
    void EndClaimWait();
    void ClaimWaitOver();

    TCardView& FView;
    TLink FLink;
    TJournal FJournal;
    TCardDatabase FDatabase;
    Mode FMode = Mode::Starting;
    // A start-up exchange did not get the answer it must get.
    bool FHandshakeFailed = false;
    // A card command was sent and its completion has not run.
    bool FCardAwaited = false;
    // The card database was asked for the number of the write under way and its
    // answer has not come: the write frame waits for it, for a bounded time
    // (FClaimTimer). An answer that comes when this is no longer set, or for
    // another line than FCardOnTheLine, is late and belongs to no write.
    bool FClaimAwaited = false;
    // The line of the write under way, started when its card was taken from the
    // fields: its completion records it, whatever the fields show by then, under
    // the event its number was claimed for.
    TJournalLine FCardOnTheLine;
    // What the pause on FPauseTimer leads to; empty when none runs.
    std::function<void()> FAfterPause;
    // Coercivity commands sent whose completions have not run.
    int FCoercivityChanges = 0;
    // How many times a command's end has told the operator that the device
    // cannot be reached: a command sent before the last of them tells nothing
    // more of the same loss.
    unsigned FLossesTold = 0;
    // What the status line shows, as the session last set it.
    AnsiString FStatus;
    // The journal's message, kept until the session is idle: it never holds
    // up a command or the pause between two cards. Told by FIdleTimer.
    AnsiString FJournalProblem;
    TTimer FIdleTimer{nullptr};
    TTimer FPauseTimer{nullptr};
    TTimer FClaimTimer{nullptr};
};
