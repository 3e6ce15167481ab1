#include "operator/Main.h"

#include <climits>
#include <cstdio>

#include "admin/Pass.h"
#include "carddb/CardDatabase.h"
#include "device/CardData.h"
#include "device/Comm.h"
#include "device/DeviceBytes.h"
#include "journal/Journal.h"
#include "journal/JournalText.h"
#include "res/VeskVersion.h"
#include "settings/Settings.h"
#include "vcl/Application.h"
#include "vcl/Dialogs.h"
#include "vcl/StrUtils.h"

TfrmMain* frmMain = nullptr;

namespace {

const char* const WindowCaption = VESK_PRODUCT_NAME " v" VESK_VERSION_TEXT;
const char* const UiFont = "MS Sans Serif";
const int UiFontHeight = 11;     // 8 pt at 96 pixels per inch
const int LabelFontHeight = 16;  // 12 pt

// The start-up exchanges, in the order they run. A reply is good only when it
// equals the expected bytes exactly.
struct HandshakeStep {
    AnsiString command;
    unsigned long waitMs;
    AnsiString expected;
    const char* failureText;
};

const HandshakeStep Handshake[] = {
    {CheckCommand, ExchangeWaitMs, CheckAnswer, "Error Checking Communications"},
    {SetBpiCommand, ExchangeWaitMs, SuccessStatus, "Error Setting BPI"},
    {SetLeadingSpacesCommand, LeadingSpacesWaitMs, SuccessStatus, "Error Setting Leading Spaces"},
};
const size_t HandshakeSteps = sizeof Handshake / sizeof Handshake[0];

const char* const CoercivityText = "Setting Coercivity, Wait...";
const char* const WriteRunPrompt = "Write Seq. Mode: Swipe a Card";
const char* const WriteUnknownText = "Result Unknown, Check the Card";
// A card whose write succeeded although the operator had cancelled it.
const char* const WrittenDespiteCancelText = "Card Written before the Cancel";

// How long a write waits for the card database's claim of its number: longer
// than a connection and a statement may take on a slow server, which answer
// themselves; a database that answers nothing at all (a stopped server, a
// network that drops everything) does not hold the window longer.
const unsigned ClaimWaitMs = 12000;
static_assert(ClaimWaitMs > (CardLoginSeconds + CardStatementSeconds) * 1000, "a slow server is not cut short");
const TOdbcStatus ClaimNotAnswered{"HYT00",
                                   L"It did not answer within " + std::to_wstring(ClaimWaitMs / 1000) + L" seconds"};

// The pauses after each start-up exchange and between two cards of a run.
const int HandshakePauseMs = 100;
const int WriteRunPauseMs = 200;
const int ReadRunPauseMs = 100;

TSession& Session() { return frmMain->Session(); }

bool Closed() { return Session().Mode == SessionMode::Closed; }

// What became of one written card, judged on the device's answer: the window
// tells it and the journal records it.
JournalOutcome JudgeWrite(const AnsiString& reply) {
    if (reply == SuccessStatus) return JournalOutcome::Ok;
    // No answer that the link could prove to be none (see TAnswer::NoCard), or
    // only the first half of a status that a check saw no more of: the card
    // may well be written.
    if (reply.empty() || reply == AnsiString(1, ESC)) return JournalOutcome::Unknown;
    return JournalOutcome::Failed;
}

void RecordWrite(const AnsiString& reply) {
    StoreCardLine(RecordCard(Session().CardOnTheLine, JudgeWrite(reply), reply));
}

TReadResult RecordRead(const AnsiString& reply) {
    const TReadResult card = ParseReadReply(reply, frmMain->radGrpCardLen->ItemIndex());
    StoreCardLine(RecordCard(JournalAction::Read, {card.Site, card.CardNo, card.Expiry},
                             card.Ok ? JournalOutcome::Ok : JournalOutcome::Failed, reply));
    return card;
}

// Records the card an answer tells of, and shows nothing. A write is recorded
// unless the link knows it put nothing on a card; a read without an answer
// read no card.
void RecordOnly(JournalAction action, const TAnswer& answer) {
    if (action == JournalAction::Read) {
        if (!answer.Reply.empty()) RecordRead(answer.Reply);
    } else if (!answer.NoCard) {
        RecordWrite(answer.Reply);
    }
}

void EnterIdle() {
    Session().Mode = SessionMode::Idle;
    frmMain->SetBusy(false);
}

// The line gone, or the device unanswering, while a card was awaited: the
// command is over, and the operator is told once. status: what the status
// line says of the card.
void DeviceUnreachable(const char* status) {
    EnterIdle();
    frmMain->labStatus->SetText(status);
    ShowMessage("The reader/writer on " + PortName() + " cannot be reached");
}

// The fixed-width forms "%0.4d" and "%0.6d": at least width digits, after the
// sign if there is one; a number that outgrows the width keeps all its digits.
AnsiString FixedWidth(int number, int width) {
    char text[16];
    snprintf(text, sizeof text, "%.*d", width, number);
    return text;
}

bool Refuse(const char* message) {
    ShowMessage(message);
    return false;
}

// Under a fixed card length, rewrites the card-number field in its fixed-width
// form. False when the field holds no whole number; it keeps its text then.
bool WidenCardNo() {
    const int width = CardNoWidth(frmMain->radGrpCardLen->ItemIndex());
    if (width == 0) return true;
    try {
        frmMain->txtCardNo->SetText(FixedWidth(StrToInt(frmMain->txtCardNo->Text()), width));
    } catch (const EConvertError&) {
        return false;
    }
    return true;
}

// Puts the number after the one in the card-number field into it. Returns why
// that cannot be done, or null; the field keeps its text then, so no wrapped
// or negative-going number is ever written.
const char* AdvanceCardNo() {
    int number;
    try {
        number = StrToInt(frmMain->txtCardNo->Text());
    } catch (const EConvertError&) {
        return "Card No. NOT Numeric";
    }
    if (number == INT_MAX) return "Card No. 2147483647 is the Largest";
    // A run under any choice but "4 Digit" counts in six digits.
    const int cardLength = frmMain->radGrpCardLen->ItemIndex();
    const int width = CardNoWidth(cardLength == CardLength4Digit ? CardLength4Digit : CardLength6Digit);
    frmMain->txtCardNo->SetText(FixedWidth(number + 1, width));
    return nullptr;
}

// A run that ends for a reason its message box has told: beep, no status, idle.
void EndRun() {
    Beep();
    frmMain->labStatus->SetText("");
    EnterIdle();
}

// Puts the card data of a read into the fields. The site ID field is only compared.
void ShowReadCard(const TReadResult& card) {
    if (!card.HasData) return;
    if (card.IsSplit && card.Site != frmMain->txtSite->Value()) {
        ShowMessage("Warning Site ID is " + card.Site + " and does not match");
    }
    frmMain->txtCardNo->SetText(card.CardNo);
    if (card.HasExpiry) frmMain->txtDate->SetText(card.Expiry);
}

// How a card command that the operator had cancelled ended: an answer crossed
// the Cancel, or none did. A written card is a written card: it is recorded, a
// run's number moves past it, and the window says so; so does a card that may
// be written, for want of proof that it was not.
void AnswerCrossedCancel(JournalAction action, const TAnswer& answer) {
    EnterIdle();
    RecordOnly(action, answer);
    if (action == JournalAction::Read || answer.NoCard) return;
    switch (JudgeWrite(answer.Reply)) {
    case JournalOutcome::Ok:
        if (action == JournalAction::WriteSeq) AdvanceCardNo();
        frmMain->labStatus->SetText(WrittenDespiteCancelText);
        break;
    case JournalOutcome::Unknown:
        Beep();
        frmMain->labStatus->SetText(WriteUnknownText);
        break;
    case JournalOutcome::Failed:
        break;
    }
}

// The completion of every card command: the window's state decides what the
// answer means to it.
void CardAnswered(JournalAction action, TReplyHandler handler, const TAnswer& answer) {
    Session().CardAwaited = false;
    const bool write = action != JournalAction::Read;
    // A number is given back only when the link knows that no card got it;
    // otherwise the write's line is recorded, and its outcome settles it.
    if (write && answer.NoCard) ReleaseClaim(Session().CardOnTheLine);
    switch (Session().Mode) {
    case SessionMode::Closed:
        return RecordOnly(action, answer);
    case SessionMode::Settling:
        return AnswerCrossedCancel(action, answer);
    default:
        break;
    }
    if (answer.End == AnswerEnd::Unreachable || answer.End == AnswerEnd::Closed) {
        // The line went while the card was awaited: the card may have been
        // swiped just then, and the window says so too.
        RecordOnly(action, answer);
        return DeviceUnreachable(write && !answer.NoCard ? WriteUnknownText : "");
    }
    handler(answer.Reply);
}

// Sends a card command: it waits until a card is swiped, or Cancel.
void SendCard(const AnsiString& command, AnswerForm form, JournalAction action, TReplyHandler handler) {
    Session().CardAwaited = true;
    SendCommand({command, form, 0, [action, handler](const TAnswer& a) { CardAnswered(action, handler, a); }});
}

JournalAction ActionOf(TReplyHandler handler) {
    return handler == WriteSeqDone ? JournalAction::WriteSeq : JournalAction::Write;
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

// A write that cannot go on for its number: the number stays in its field, as
// after a failed card, and text says why.
void RefuseWrite(const AnsiString& text) {
    Beep();
    frmMain->labStatus->SetText("");
    EnterIdle();
    ShowMessage(text);
}

AnsiString DatabaseUnreachableText(const TOdbcStatus& problem) {
    return "The card database cannot be reached: " + AnsiFromWide(problem.Message) + " (" + problem.State +
           ")\nNo card is written until it can be: without it no number is kept off two cards. Reading "
           "cards goes on.";
}

// The database's answer to claim's claim: the write frame goes out for a
// number that is this card's, and for no other. An answer the window no longer
// waits for (past ClaimWaitMs, after Cancel or the close, or for an earlier
// write) belongs to no write: the number it claimed is given back, as no frame
// went out for it.
void ClaimAnswered(const TJournalLine& claim, const AnsiString& frame, JournalAction action, TReplyHandler handler,
                   const TClaimAnswer& answer) {
    const bool claimed = answer.End == ClaimEnd::Claimed;
    if (Closed() || !Session().ClaimAwaited || claim.Event != Session().CardOnTheLine.Event) {
        if (claimed) ReleaseClaim(claim);
        return;
    }
    frmMain->EndClaimWait();
    if (claimed) return SendCard(frame, AnswerForm::Status, action, handler);
    RefuseWrite(answer.End == ClaimEnd::Taken ? NumberTakenText(claim, answer.Holder)
                                              : DatabaseUnreachableText(answer.Problem));
}

void StartupDone() {
    Session().Mode = SessionMode::Idle;
    frmMain->Show();
}

void CoercivityDone(const TAnswer& answer) {
    --Session().CoercivityChanges;
    if (Closed()) return;
    if (answer.Reply != SuccessStatus) ShowMessage("Error Setting the Coercivity " + answer.Reply);
    // Only its own text: a card's outcome or a run's prompt set since stays.
    if (frmMain->labStatus->Text() == CoercivityText) frmMain->labStatus->SetText("");
    if (Session().Mode == SessionMode::Starting && Session().CoercivityChanges == 0) StartupDone();
}

// Last of the start-up: the stored coercivity, whose selection sends its command.
void ApplyStoredCoercivity() {
    frmMain->radGrpCoer->SetItemIndex(ReadSettingNumber(Setting::Coercivity));
    if (Session().CoercivityChanges == 0) StartupDone();
}

void RunHandshake(size_t step);

void HandshakeAnswered(size_t step, const TAnswer& answer) {
    if (Closed()) return;
    if (answer.Reply != Handshake[step].expected) ShowMessage(Handshake[step].failureText + answer.Reply);
    frmMain->Pause(HandshakePauseMs, [step] { RunHandshake(step + 1); });
}

void RunHandshake(size_t step) {
    if (step == HandshakeSteps) return ApplyStoredCoercivity();
    const HandshakeStep& s = Handshake[step];
    SendCommand({s.command, AnswerForm::Reply, s.waitMs, [step](const TAnswer& a) { HandshakeAnswered(step, a); }});
}

}  // namespace

TfrmMain::TfrmMain() {
    SetCaption(WindowCaption);
    SetBorderStyle(bsSizeable);
    SetBorderIcons(biSystemMenu | biMinimize);
    SetSize(375, 481);
    SetFont(UiFont, UiFontHeight);
    SetIcon(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1)));
    CreateControls();
    CreateMenu();
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
}

// Created in tab order: the command buttons first, so Write has the focus.
void TfrmMain::CreateControls() {
    cmdWrite = new TButton(this, 24, 384, 75, 25, "&Write");
    cmdRead = new TButton(this, 107, 384, 75, 25, "&Read");
    cmdWriteSeq = new TButton(this, 190, 384, 75, 25, "Write &Seq");
    cmdCancel = new TButton(this, 273, 384, 75, 25, "&Cancel");
    cmdCancel->SetEnabled(false);
    cmdWrite->OnClick = [this](TObject* s) { cmdWriteClick(s); };
    cmdRead->OnClick = [this](TObject* s) { cmdReadClick(s); };
    cmdWriteSeq->OnClick = [this](TObject* s) { cmdWriteSeqClick(s); };
    cmdCancel->OnClick = [this](TObject* s) { cmdCancelClick(s); };

    radGrpCoer = new TRadioGroup(this, 24, 16, 137, 105, " Coercivity ", {"Low", "High"});
    radGrpCoer->OnClick = [this](TObject* s) { radGrpCoerClick(s); };
    radGrpCardLen = new TRadioGroup(this, 200, 16, 145, 105, " Card Length ", {"4 Digit", "6 Digit", "Variable"});
    radGrpCardLen->SetItemIndex(0);

    txtSite = new TEdit(this, 184, 150, 57, 24);
    txtCardNo = new TEdit(this, 184, 200, 161, 24);
    txtDate = new TEdit(this, 184, 250, 89, 24);

    Label1 = new TLabel(this, 24, 153, "Site ID");
    Label2 = new TLabel(this, 24, 203, "Card No.");
    Label3 = new TLabel(this, 24, 253, "Expiry (yymmdd)");
    for (TLabel* label : {Label1, Label2, Label3}) label->SetFont(UiFont, LabelFontHeight);
    // Each label names its field for a screen reader.
    Label1->SetFocusControl(txtSite);
    Label2->SetFocusControl(txtCardNo);
    Label3->SetFocusControl(txtDate);

    labStatus = new TLabel(this, 24, 336, 265, 20, "");
    labStatus->SetFont(UiFont, LabelFontHeight);
    // Red, but for a high-contrast theme, whose text colour the window layer keeps.
    labStatus->SetFontColor(RGB(255, 0, 0));
    // Modes and outcomes are read out as they come, wherever the focus is.
    labStatus->SetLiveRegion();

    tmrDelay = new TTimer(this);
    tmrDelay->SetEnabled(false);
    tmrDelay->SetInterval(500);
    tmrDelay->OnTimer = [this](TObject* s) { tmrDelayTimer(s); };

    tmrClaim = new TTimer(this);
    tmrClaim->SetEnabled(false);
    tmrClaim->SetInterval(ClaimWaitMs);
    tmrClaim->OnTimer = [this](TObject* s) { tmrClaimTimer(s); };
}

void TfrmMain::CreateMenu() {
    MainMenu1 = new TMainMenu(this);
    File1 = new TMenuItem(MainMenu1, "&File");
    Setup1 = new TMenuItem(MainMenu1, "&Setup");
    Exit1 = new TMenuItem(File1, "E&xit");
    Exit1->OnClick = [this](TObject* s) { Exit1Click(s); };
    Setup1->OnClick = [this](TObject* s) { Setup1Click(s); };
    SetMenu(MainMenu1);
}

// The start-up sequence: settings into the controls, the link, the handshake,
// and last the stored coercivity, whose selection sends its command. The
// exchanges run one after the other as their answers come; the window shows
// itself once the last is done.
void TfrmMain::FormCreate(TObject*) {
    labStatus->SetText("Initializing...");
    OpenJournal([this] { return IsWindowVisible(Handle()) && FSession.Mode == SessionMode::Idle; });
    OpenCardDatabase();

    radGrpCardLen->SetItemIndex(ReadSettingNumber(Setting::CardLength));
    AnsiString port = ReadSettingText(Setting::ComPort);
    txtSite->SetText(ReadSettingText(Setting::SiteId));
    ApplyAllowSwitch(Setting::AllowCoercivity, radGrpCoer);
    ApplyAllowSwitch(Setting::AllowExpiryDate, txtDate);
    ApplyAllowSwitch(Setting::AllowSiteId, txtSite);
    ApplyAllowSwitch(Setting::AllowCardLength, radGrpCardLen);

    Application->ShowMainForm = false;
    OpenComm(port, "9600");
    RunHandshake(0);
}

// Any non-zero switch lets the operator change the field.
void TfrmMain::ApplyAllowSwitch(Setting allow, TControl* control) {
    control->SetEnabled(ReadSettingNumber(allow) != 0);
}

void TfrmMain::radGrpCoerClick(TObject*) { SetCoercivity(); }

void TfrmMain::SetCoercivity() {
    if (FSession.Mode == SessionMode::Starting || FSession.Mode == SessionMode::Idle) {
        labStatus->SetText(CoercivityText);
    }
    ++FSession.CoercivityChanges;
    SendCommand({radGrpCoer->ItemIndex() == 0 ? CoercivityLowCommand : CoercivityHighCommand, AnswerForm::Reply,
                 ExchangeWaitMs, CoercivityDone});
}

void TfrmMain::Pause(int milliseconds, std::function<void()> then) {
    if (FSession.Mode == SessionMode::Closed) return;
    FSession.AfterPause = std::move(then);
    tmrDelay->SetEnabled(false);
    tmrDelay->SetInterval(static_cast<unsigned>(milliseconds));
    tmrDelay->SetEnabled(true);
}

void TfrmMain::tmrDelayTimer(TObject*) {
    tmrDelay->SetEnabled(false);
    std::function<void()> then = std::move(FSession.AfterPause);
    FSession.AfterPause = nullptr;
    if (then) then();
}

void TfrmMain::StartClaimWait() {
    FSession.ClaimAwaited = true;
    tmrClaim->SetEnabled(false);
    tmrClaim->SetEnabled(true);
}

void TfrmMain::EndClaimWait() {
    FSession.ClaimAwaited = false;
    tmrClaim->SetEnabled(false);
}

// The database holds no window: a claim that has not been answered in time is
// one the write does without, as if the database could not be reached.
void TfrmMain::tmrClaimTimer(TObject*) {
    const bool awaited = FSession.ClaimAwaited;
    EndClaimWait();
    if (awaited) RefuseWrite(DatabaseUnreachableText(ClaimNotAnswered));
}

void TfrmMain::Exit1Click(TObject*) { Close(); }

// Modeless: the main window stays usable; a gate already shown comes to the front.
void TfrmMain::Setup1Click(TObject*) { frmPass->Show(); }

// Also the end of the Windows session: the card awaited is abandoned at the
// device and its answer, if one crosses that, recorded; the journal's lines
// are on the disk before this returns.
void TfrmMain::FormClose(TObject*, TCloseAction&) {
    FSession.Mode = SessionMode::Closed;
    tmrDelay->SetEnabled(false);
    FSession.AfterPause = nullptr;
    EndClaimWait();
    CloseComm();
    CloseJournal();
    CloseCardDatabase();
}

void TfrmMain::SetBusy(bool busy) {
    cmdWrite->SetEnabled(!busy);
    cmdRead->SetEnabled(!busy);
    cmdWriteSeq->SetEnabled(!busy);
    cmdCancel->SetEnabled(busy);
}

bool StartWrite(TReplyHandler handler) {
    const AnsiString site = Trim(frmMain->txtSite->Value());
    if (!IsSiteId(site)) return Refuse("Site ID MUST BE 3 Digits");
    if (!WidenCardNo()) return Refuse("Card No. NOT Numeric");
    const AnsiString cardNo = Trim(frmMain->txtCardNo->Text());
    if (!IsAllDigits(cardNo)) return Refuse("Card No. MUST BE Numeric");
    const AnsiString expiry = Trim(frmMain->txtDate->Value());
    if (!expiry.empty() && (expiry.size() != 6 || !IsAllDigits(expiry))) {
        return Refuse("Date MUST BE of the form YYMMDD");
    }
    frmMain->SetBusy(true);
    const JournalAction action = ActionOf(handler);
    Session().Mode = action == JournalAction::WriteSeq ? SessionMode::WriteSeq : SessionMode::Write;
    Session().CardOnTheLine = StartCardLine(action, {site, cardNo, expiry});
    const AnsiString frame = ComposeWriteFrame(site, cardNo, expiry);
    if (!CardDatabaseOn()) {
        SendCard(frame, AnswerForm::Status, action, handler);
        return true;
    }
    frmMain->StartClaimWait();
    const TJournalLine claim = Session().CardOnTheLine;
    ClaimCardNumber(claim, [claim, frame, action, handler](const TClaimAnswer& a) {
        ClaimAnswered(claim, frame, action, handler, a);
    });
    return true;
}

void TfrmMain::cmdWriteClick(TObject*) {
    if (StartWrite(WriteDone)) labStatus->SetText("Write Mode: Swipe a Card");
}

void TfrmMain::cmdWriteSeqClick(TObject*) {
    if (radGrpCardLen->ItemIndex() == CardLengthVariable) {
        ShowMessage("Cannot Select Sequential for Variable Length Cards");
        return;
    }
    if (StartWrite(WriteSeqDone)) labStatus->SetText(WriteRunPrompt);
}

// The device is told to stop waiting; an answer that crossed the Cancel still
// comes to the card command's completion, and until the link has settled that,
// no other card command can start. A write whose claim is still awaited sent
// nothing: it ends at once, and the claim's answer gives its number back.
void TfrmMain::cmdCancelClick(TObject*) {
    labStatus->SetText("");
    tmrDelay->SetEnabled(false);
    FSession.AfterPause = nullptr;
    EndClaimWait();
    CancelCommand();
    if (FSession.CardAwaited) {
        FSession.Mode = SessionMode::Settling;
        cmdCancel->SetEnabled(false);
    } else {
        EnterIdle();
    }
}

void TfrmMain::cmdReadClick(TObject*) {
    labStatus->SetText("Read Mode: Swipe a Card");
    SetBusy(true);
    FSession.Mode = SessionMode::Read;
    SendCard(ReadCommand, AnswerForm::Reply, JournalAction::Read, ReadDone);
}

// The completion routines run on the GUI thread, through the application's
// guard. Each first records its card in the journal, as the answer came.

void WriteDone(AnsiString reply) {
    RecordWrite(reply);
    EnterIdle();
    switch (JudgeWrite(reply)) {
    case JournalOutcome::Ok:
        frmMain->labStatus->SetText("Write Successfull");
        break;
    case JournalOutcome::Failed:
        Beep();
        frmMain->labStatus->SetText("Write Failure");
        break;
    case JournalOutcome::Unknown:
        Beep();
        frmMain->labStatus->SetText(WriteUnknownText);
        break;
    }
}

void NextRunCard() {
    if (!StartWrite(WriteSeqDone)) return EndRun();
    // Shown again: a coercivity change between the cards emptied the status line.
    frmMain->labStatus->SetText(WriteRunPrompt);
}

void WriteSeqDone(AnsiString reply) {
    RecordWrite(reply);
    const JournalOutcome outcome = JudgeWrite(reply);
    if (outcome != JournalOutcome::Ok) {
        Beep();
        EnterIdle();
        frmMain->labStatus->SetText(outcome == JournalOutcome::Unknown ? AnsiString(WriteUnknownText)
                                                                     : "Write Failure " + reply);
        return;
    }
    if (const char* problem = AdvanceCardNo()) {
        ShowMessage(problem);
        EndRun();
        return;
    }
    frmMain->Pause(WriteRunPauseMs, NextRunCard);
}

void ReadNextCard() {
    frmMain->labStatus->SetText("Read Successfull, Swipe Another");
    SendCard(ReadNextCommand, AnswerForm::Reply, JournalAction::Read, ReadDone);
}

void ReadDone(AnsiString reply) {
    const TReadResult card = RecordRead(reply);
    ShowReadCard(card);
    if (!card.Ok) {
        frmMain->labStatus->SetText("Read Failure");
        EnterIdle();
        return;
    }
    frmMain->Pause(ReadRunPauseMs, ReadNextCard);
}
