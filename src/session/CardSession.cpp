#include "session/CardSession.h"

#include "device/DeviceRules.h"
#include "journal/JournalText.h"
#include "session/CardRules.h"
#include "settings/Settings.h"

namespace {

const char* const CoercivityText = "Setting Coercivity, Wait...";
const char* const WriteRunPrompt = "Write Seq. Mode: Swipe a Card";
const char* const WriteUnknownText = "Result Unknown, Check the Card";
// A card whose write succeeded although the operator had cancelled it.
const char* const WrittenDespiteCancelText = "Card Written before the Cancel";

// How long a write waits for the card database's claim of its number: longer
// than a connection and a statement may take on a slow server, which answer
// themselves; a database that answers nothing at all (a stopped server, a
// network that drops everything) does not hold the operator longer.
const unsigned ClaimWaitMs = 12000;
static_assert(ClaimWaitMs > (CardLoginSeconds + CardStatementSeconds) * 1000, "a slow server is not cut short");
const TOdbcStatus ClaimNotAnswered{"HYT00",
                                   L"It did not answer within " + std::to_wstring(ClaimWaitMs / 1000) + L" seconds"};

// The pauses after each start-up exchange and between two cards of a run.
const int HandshakePauseMs = 100;
const int WriteRunPauseMs = 200;
const int ReadRunPauseMs = 100;

// How the journal records a write's outcome.
JournalOutcome Recorded(WriteOutcome outcome) {
    switch (outcome) {
    case WriteOutcome::Written: return JournalOutcome::Ok;
    case WriteOutcome::Failed: return JournalOutcome::Failed;
    case WriteOutcome::Unknown: break;
    }
    return JournalOutcome::Unknown;
}

// How a host is told the journal's outcome.
CardOutcome Reported(JournalOutcome outcome) {
    switch (outcome) {
    case JournalOutcome::Ok: return CardOutcome::Ok;
    case JournalOutcome::Failed: return CardOutcome::Failed;
    case JournalOutcome::Unknown: break;
    }
    return CardOutcome::Unknown;
}

// Where the card that holds the number was written, and by whom.
AnsiString NumberTakenText(const TJournalLine& claim, const TIssuedNumber& holder) {
    const AnsiString card = AnsiFromWide(WideFromUtf8(claim.Card));
    const AnsiString site = AnsiFromWide(WideFromUtf8(claim.Site));
    const char* how = holder.State == L"issued"    ? " was issued "
                      : holder.State == L"unknown" ? " may have been written (Result Unknown) "
                                                   : " is being written ";
    return "Card No. " + card + " of Site ID " + site + how + "on " + AnsiFromWide(holder.Time) + " on " +
           AnsiFromWide(holder.Computer) + " by " + AnsiFromWide(holder.User) + ".\nIt is not written again.";
}

AnsiString DatabaseUnreachableText(const TOdbcStatus& problem) {
    return "The card database cannot be reached: " + AnsiFromWide(problem.Message) + " (" + problem.State +
           ")\nNo card is written until it can be: without it no number is kept off two cards. Reading "
           "cards goes on.";
}

}  // namespace

TCardSession::TCardSession(TCardView& view) : FView(view) {
    FPauseTimer.SetEnabled(false);
    FPauseTimer.OnTimer = [this](TObject*) { PauseOver(); };
    FClaimTimer.SetEnabled(false);
    FClaimTimer.SetInterval(ClaimWaitMs);
    FClaimTimer.OnTimer = [this](TObject*) { ClaimWaitOver(); };
    FIdleTimer.SetEnabled(false);
    FIdleTimer.SetInterval(1);
    FIdleTimer.OnTimer = [this](TObject*) { TellWhenIdle(); };
}

TCardSession::~TCardSession() { Close(); }

// The start-up sequence: the journal, the database, the link, the handshake,
// and last the stored coercivity. The exchanges run one after the other as
// their answers come.
void TCardSession::Start() { Start(ReadSettingText(Setting::ComPort)); }

void TCardSession::Start(const AnsiString& port) {
    Status("Initializing...");
    FJournal.Open([this](const AnsiString& text) { JournalProblem(text); });
    FDatabase.Open(FJournal.Desk(), [this](const AnsiString& text) { FView.Tell(text); });
    if (!FLink.Open(port, "9600")) FView.Tell(FLink.OpenFailure());
    RunHandshake(0);
}

void TCardSession::RunHandshake(size_t step) {
    if (step == HandshakeSteps) return ApplyStoredCoercivity();
    const HandshakeStep& s = Handshake[step];
    FLink.Send({s.command, AnswerForm::Reply, s.waitMs, [this, step](const TAnswer& a) { HandshakeAnswered(step, a); }});
}

void TCardSession::HandshakeAnswered(size_t step, const TAnswer& answer) {
    if (FMode == Mode::Closed) return;
    if (answer.Reply != Handshake[step].expected) {
        FHandshakeFailed = true;
        FView.Tell(Handshake[step].failureText + answer.Reply);
    }
    Pause(HandshakePauseMs, [this, step] { RunHandshake(step + 1); });
}

// Last of the start-up: the stored coercivity, whose selection sends its command.
void TCardSession::ApplyStoredCoercivity() {
    FView.ShowCoercivity(ReadSettingNumber(Setting::Coercivity));
    if (FCoercivityChanges == 0) StartupDone();
}

void TCardSession::StartupDone() {
    FMode = Mode::Idle;
    FView.Ready();
    if (!FJournalProblem.empty()) FIdleTimer.SetEnabled(true);
}

void TCardSession::SettingsStored() { FView.ShowCoercivity(ReadSettingNumber(Setting::Coercivity)); }

void TCardSession::SetCoercivity(int choice) {
    if (FMode == Mode::Starting || FMode == Mode::Idle) Status(CoercivityText);
    ++FCoercivityChanges;
    FLink.Send({choice == 0 ? CoercivityLowCommand : CoercivityHighCommand, AnswerForm::Reply, ExchangeWaitMs,
                [this, told = FLossesTold](const TAnswer& a) { CoercivityDone(a, told); }});
}

// lossesTold: FLossesTold when the command was sent.
void TCardSession::CoercivityDone(const TAnswer& answer, unsigned lossesTold) {
    --FCoercivityChanges;
    if (FMode == Mode::Closed) return;
    // One loss of the line, one message: told since this went out, nothing more.
    const bool lossTold = answer.End == AnswerEnd::Unreachable && !LossUntold(lossesTold);
    if (answer.Reply != SuccessStatus && !lossTold) FView.Tell("Error Setting the Coercivity " + answer.Reply);
    // Only its own text: a card's outcome or a run's prompt set since stays.
    if (FStatus == CoercivityText) Status("");
    if (FMode == Mode::Starting && FCoercivityChanges == 0) StartupDone();
}

void TCardSession::Write() {
    if (StartWrite(JournalAction::Write)) Status("Write Mode: Swipe a Card");
}

void TCardSession::WriteRun() {
    const TCardFields fields = FView.Fields();
    if (fields.CardLength == CardLengthVariable) {
        Report(CardOutcome::Refused, UnrecordedLine(JournalAction::WriteSeq, fields));
        FView.Tell("Cannot Select Sequential for Variable Length Cards");
        return;
    }
    if (StartWrite(JournalAction::WriteSeq)) Status(WriteRunPrompt);
}

void TCardSession::Read() {
    Status("Read Mode: Swipe a Card");
    FView.ShowButtons(CardButtons::Busy);
    FMode = Mode::Read;
    SendCard(ReadCommand, AnswerForm::Reply, JournalAction::Read);
}

// A write whose claim is still awaited sent nothing: it ends at once, and the
// claim's answer gives its number back.
void TCardSession::Cancel() {
    if (FClaimAwaited) Report(CardOutcome::Cancelled, FCardOnTheLine);
    Status("");
    FPauseTimer.SetEnabled(false);
    FAfterPause = nullptr;
    EndClaimWait();
    FLink.Cancel();
    if (FCardAwaited) {
        FMode = Mode::Settling;
        FView.ShowButtons(CardButtons::Settling);
    } else {
        EnterIdle();
    }
}

void TCardSession::Close() {
    if (FMode == Mode::Closed) return;
    FMode = Mode::Closed;
    FPauseTimer.SetEnabled(false);
    FAfterPause = nullptr;
    EndClaimWait();
    FIdleTimer.SetEnabled(false);
    // The link first: its last completions record their cards. Then the
    // journal and the database finish side by side, each within its grace.
    FLink.Close();
    FJournal.Finish();
    FDatabase.Finish();
    FJournal.Close();
    FDatabase.Close();
}

// Checks the fields, enters the busy state and sends the write frame (after
// the number's claim). False, with nothing sent and the buttons as they were,
// after a message that names the first field in error.
bool TCardSession::StartWrite(JournalAction action) {
    const TCardFields fields = FView.Fields();
    TCheckedCard card;
    const char* problem = CheckCardFields(fields.Site, fields.CardNo, fields.Expiry, fields.CardLength, card);
    // The field shows its fixed-width form even when a later field is in error.
    if (!card.WidenedCardNo.empty()) FView.ShowCardNo(card.WidenedCardNo);
    if (problem) {
        Report(CardOutcome::Refused, UnrecordedLine(action, fields));
        FView.Tell(problem);
        return false;
    }
    FView.ShowButtons(CardButtons::Busy);
    FMode = action == JournalAction::WriteSeq ? Mode::WriteSeq : Mode::Write;
    FCardOnTheLine = FJournal.StartCardLine(action, {card.Site, card.CardNo, card.Expiry});
    const AnsiString frame = ComposeWriteFrame(card.Site, card.CardNo, card.Expiry);
    if (!FDatabase.On()) {
        SendCard(frame, AnswerForm::Status, action);
        return true;
    }
    StartClaimWait();
    const TJournalLine claim = FCardOnTheLine;
    FDatabase.Claim(claim, [this, claim, frame, action](const TClaimAnswer& a) { ClaimAnswered(claim, frame, action, a); });
    return true;
}

// The database's answer to claim's claim: the write frame goes out for a
// number that is this card's, and for no other. An answer no longer awaited
// (past ClaimWaitMs, after Cancel or the close, or for an earlier write)
// belongs to no write: the number it claimed is given back, as no frame went
// out for it.
void TCardSession::ClaimAnswered(const TJournalLine& claim, const AnsiString& frame, JournalAction action,
                                 const TClaimAnswer& answer) {
    const bool claimed = answer.End == ClaimEnd::Claimed;
    if (FMode == Mode::Closed || !FClaimAwaited || claim.Event != FCardOnTheLine.Event) {
        if (claimed) FDatabase.Release(claim);
        return;
    }
    EndClaimWait();
    if (claimed) return SendCard(frame, AnswerForm::Status, action);
    if (answer.End == ClaimEnd::Taken) return RefuseWrite(CardOutcome::Held, NumberTakenText(claim, answer.Holder));
    RefuseWrite(CardOutcome::Unreachable, DatabaseUnreachableText(answer.Problem));
}

// A write that cannot go on for its number: the number stays in its field, as
// after a failed card, and text says why.
void TCardSession::RefuseWrite(CardOutcome outcome, const AnsiString& text) {
    Report(outcome, FCardOnTheLine);
    FView.Beep();
    Status("");
    EnterIdle();
    FView.Tell(text);
}

// Sends a card command: it waits until a card is swiped, or Cancel.
void TCardSession::SendCard(const AnsiString& command, AnswerForm form, JournalAction action) {
    FCardAwaited = true;
    FLink.Send({command, form, 0, [this, action, told = FLossesTold](const TAnswer& a) { CardAnswered(action, a, told); }});
}

// Whether a command that ended Unreachable is the first to tell of it since it
// was sent (lossesTold: FLossesTold then); it counts as told from now on.
bool TCardSession::LossUntold(unsigned lossesTold) {
    if (FLossesTold != lossesTold) return false;
    ++FLossesTold;
    return true;
}

// The completion of every card command: the session's mode decides what the
// answer means.
void TCardSession::CardAnswered(JournalAction action, const TAnswer& answer, unsigned lossesTold) {
    FCardAwaited = false;
    const bool write = action != JournalAction::Read;
    // A number is given back only when the link knows that no card got it;
    // otherwise the write's line is recorded, and its outcome settles it.
    if (write && answer.NoCard) FDatabase.Release(FCardOnTheLine);
    switch (FMode) {
    case Mode::Closed:
        return RecordOnly(action, answer, CardOutcome::Cancelled);
    case Mode::Settling:
        return AnswerCrossedCancel(action, answer);
    default:
        break;
    }
    if (answer.End == AnswerEnd::Unreachable || answer.End == AnswerEnd::Closed) {
        // The line went while the card was awaited: the card may have been
        // swiped just then, and the operator is told so too.
        RecordOnly(action, answer, CardOutcome::Unreachable);
        return DeviceUnreachable(write && !answer.NoCard, answer.End == AnswerEnd::Closed || LossUntold(lossesTold));
    }
    switch (action) {
    case JournalAction::Write: return WriteDone(answer.Reply);
    case JournalAction::WriteSeq: return WriteSeqDone(answer.Reply);
    case JournalAction::Read: return ReadDone(answer.Reply);
    }
}

// How a card command that the operator had cancelled ended: an answer crossed
// the Cancel, or none did. A written card is a written card: it is recorded, a
// run's number moves past it, and the operator is told; so is a card that may
// be written, for want of proof that it was not.
void TCardSession::AnswerCrossedCancel(JournalAction action, const TAnswer& answer) {
    EnterIdle();
    RecordOnly(action, answer, CardOutcome::Cancelled);
    if (action == JournalAction::Read || answer.NoCard) return;
    switch (JudgeWrite(answer.Reply)) {
    case WriteOutcome::Written:
        if (action == JournalAction::WriteSeq) AdvanceCardNo();
        Status(WrittenDespiteCancelText);
        break;
    case WriteOutcome::Unknown:
        FView.Beep();
        Status(WriteUnknownText);
        break;
    case WriteOutcome::Failed:
        break;
    }
}

// The line gone, or the device unanswering, while a card was awaited: the
// command is over, and the operator is told once (tell: not yet told of this
// loss). A card that may be written
// is a "Result Unknown", with its beep.
void TCardSession::DeviceUnreachable(bool cardMayBeWritten, bool tell) {
    EnterIdle();
    if (cardMayBeWritten) FView.Beep();
    Status(cardMayBeWritten ? WriteUnknownText : "");
    if (tell) FView.Tell("The reader/writer on " + FLink.PortName() + " cannot be reached");
}

// The completions run on the GUI thread, through the application's guard.
// Each first records its card in the journal, as the answer came.

void TCardSession::WriteDone(const AnsiString& reply) {
    RecordWrite(reply);
    EnterIdle();
    switch (JudgeWrite(reply)) {
    case WriteOutcome::Written:
        Status("Write Successfull");
        break;
    case WriteOutcome::Failed:
        FView.Beep();
        Status("Write Failure");
        break;
    case WriteOutcome::Unknown:
        FView.Beep();
        Status(WriteUnknownText);
        break;
    }
}

void TCardSession::WriteSeqDone(const AnsiString& reply) {
    RecordWrite(reply);
    const WriteOutcome outcome = JudgeWrite(reply);
    if (outcome != WriteOutcome::Written) {
        FView.Beep();
        EnterIdle();
        Status(outcome == WriteOutcome::Unknown ? AnsiString(WriteUnknownText) : "Write Failure " + reply);
        return;
    }
    if (const char* problem = AdvanceCardNo()) {
        FView.Tell(problem);
        EndRun();
        return;
    }
    Pause(WriteRunPauseMs, [this] { NextRunCard(); });
}

void TCardSession::NextRunCard() {
    if (!StartWrite(JournalAction::WriteSeq)) return EndRun();
    // Shown again: a coercivity change between the cards emptied the status line.
    Status(WriteRunPrompt);
}

// Shows the number after the one in the card-number field. Returns why that
// cannot be done, or null; the field keeps its text then.
const char* TCardSession::AdvanceCardNo() {
    const TCardFields fields = FView.Fields();
    AnsiString next;
    const char* problem = NextCardNo(fields.CardNo, fields.CardLength, next);
    if (!problem) FView.ShowCardNo(next);
    return problem;
}

// A run that ends for a reason its message has told: beep, no status, idle.
void TCardSession::EndRun() {
    FView.Beep();
    Status("");
    EnterIdle();
}

void TCardSession::ReadDone(const AnsiString& reply) {
    const TReadResult card = RecordRead(reply);
    // The card data into the fields; the site ID is only compared.
    if (card.HasData) {
        if (card.IsSplit && card.Site != FView.Fields().Site) {
            FView.Tell("Warning Site ID is " + card.Site + " and does not match");
        }
        FView.ShowCardNo(card.CardNo);
        if (card.HasExpiry) FView.ShowExpiry(card.Expiry);
    }
    if (!card.Ok) {
        Status("Read Failure");
        EnterIdle();
        return;
    }
    Pause(ReadRunPauseMs, [this] { ReadNextCard(); });
}

void TCardSession::ReadNextCard() {
    Status("Read Successfull, Swipe Another");
    SendCard(ReadNextCommand, AnswerForm::Reply, JournalAction::Read);
}

void TCardSession::EnterIdle() {
    FMode = Mode::Idle;
    FView.ShowButtons(CardButtons::Idle);
    if (!FJournalProblem.empty()) FIdleTimer.SetEnabled(true);
}

void TCardSession::JournalProblem(const AnsiString& text) {
    FJournalProblem = text;
    FIdleTimer.SetEnabled(true);
}

// After the handler that went idle has returned, so the card's own outcome is
// shown first; a command started meanwhile puts it off again.
void TCardSession::TellWhenIdle() {
    FIdleTimer.SetEnabled(false);
    if (FMode != Mode::Idle || FJournalProblem.empty()) return;
    const AnsiString text = std::move(FJournalProblem);
    FJournalProblem.clear();
    FView.Warn(text);
}

void TCardSession::RecordWrite(const AnsiString& reply) {
    const JournalOutcome outcome = Recorded(JudgeWrite(reply));
    const TJournalLine line = FJournal.RecordCard(FCardOnTheLine, outcome, reply);
    FDatabase.Store(line);
    Report(Reported(outcome), line);
}

TReadResult TCardSession::RecordRead(const AnsiString& reply) {
    const TReadResult card = ParseReadReply(reply, FView.Fields().CardLength);
    const JournalOutcome outcome = card.Ok ? JournalOutcome::Ok : JournalOutcome::Failed;
    const TJournalLine line =
        FJournal.RecordCard(JournalAction::Read, {card.Site, card.CardNo, card.Expiry}, outcome, reply);
    FDatabase.Store(line);
    Report(Reported(outcome), line);
    return card;
}

// Records the card an answer tells of, and shows nothing. A write is recorded
// unless the link knows it put nothing on a card; a read without an answer
// read no card. A card left without a line is reported with the outcome unrecorded.
void TCardSession::RecordOnly(JournalAction action, const TAnswer& answer, CardOutcome unrecorded) {
    if (action == JournalAction::Read) {
        if (!answer.Reply.empty()) return static_cast<void>(RecordRead(answer.Reply));
        return Report(unrecorded, UnrecordedLine(action, {}));
    }
    if (!answer.NoCard) return RecordWrite(answer.Reply);
    Report(unrecorded, FCardOnTheLine);
}

void TCardSession::Report(CardOutcome outcome, const TJournalLine& line) { FView.CardDone({outcome, line}); }

// The line reported for a card that has none (a read not read, a write the
// fields' checks refused): no event, as nothing was recorded or claimed under one.
TJournalLine TCardSession::UnrecordedLine(JournalAction action, const TCardFields& fields) const {
    return FJournal.UnrecordedLine(action, {fields.Site, fields.CardNo, fields.Expiry});
}

void TCardSession::Status(const AnsiString& text) {
    FStatus = text;
    FView.ShowStatus(text);
}

// Runs then once the given time has passed; everything else goes on meanwhile.
// Cancel and the close stop it. Nothing runs after the close.
void TCardSession::Pause(int milliseconds, std::function<void()> then) {
    if (FMode == Mode::Closed) return;
    FAfterPause = std::move(then);
    FPauseTimer.SetEnabled(false);
    FPauseTimer.SetInterval(static_cast<unsigned>(milliseconds));
    FPauseTimer.SetEnabled(true);
}

void TCardSession::PauseOver() {
    FPauseTimer.SetEnabled(false);
    std::function<void()> then = std::move(FAfterPause);
    FAfterPause = nullptr;
    if (then) then();
}

// The claim of the write under way is awaited, for ClaimWaitMs at most;
// EndClaimWait: no longer (its answer came, Cancel, the bound, the close).
void TCardSession::StartClaimWait() {
    FClaimAwaited = true;
    FClaimTimer.SetEnabled(false);
    FClaimTimer.SetEnabled(true);
}

void TCardSession::EndClaimWait() {
    FClaimAwaited = false;
    FClaimTimer.SetEnabled(false);
}

// The database holds no operator: a claim that has not been answered in time
// is one the write does without, as if the database could not be reached.
void TCardSession::ClaimWaitOver() {
    const bool awaited = FClaimAwaited;
    EndClaimWait();
    if (awaited) RefuseWrite(CardOutcome::Unreachable, DatabaseUnreachableText(ClaimNotAnswered));
}
