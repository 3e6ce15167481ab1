#include "operator/Main.h"

#include <climits>
#include <cstdio>

#include "admin/Pass.h"
#include "device/CardData.h"
#include "device/Comm.h"
#include "device/DeviceBytes.h"
#include "journal/Journal.h"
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
    int waitSeconds;
    AnsiString expected;
    const char* failureText;
};

const HandshakeStep Handshake[] = {
    {"e", 3, AnsiString{ESC, 'y'}, "Error Checking Communications"},
    {"bK", 3, SuccessStatus, "Error Setting BPI"},
    {AnsiString("z=") + '\x16', 2, SuccessStatus, "Error Setting Leading Spaces"},
};

const char* const CoercivityLow = "y";
const char* const CoercivityHigh = "x";
const int CoercivityWaitSeconds = 3;

const char* const WriteRunPrompt = "Write Seq. Mode: Swipe a Card";

// The pauses between two cards of a run.
const int WriteRunPauseMs = 200;
const int ReadRunPauseMs = 100;

// Counts the operator's Cancels. A completion routine that pauses goes on only
// when none came during its pause. GUI thread only.
unsigned long cancels = 0;

// A coercivity change asked for while a command was under way: its exchange
// would have taken the card's answer as its own, so it runs once nothing waits
// for a card (ApplyDeferredCoercivity). GUI thread only.
bool coercivityDeferred = false;

void ApplyDeferredCoercivity() {
    if (!coercivityDeferred) return;
    coercivityDeferred = false;
    frmMain->SetCoercivity();
}

// The card that the write under way puts on the line: its completion records
// it, whatever the fields show by then. GUI thread only.
TJournalCard cardOnTheLine;

// Pauses a run of cards, the window live meanwhile. True when the run still
// stands afterwards: not cancelled, and the window not closed (the link is then
// gone and nothing may be shown). A coercivity change asked for during the
// pause runs then, between the two cards.
bool PauseRun(int milliseconds) {
    const unsigned long before = cancels;
    frmMain->Delay(milliseconds);
    if (cancels != before || Application->Terminated()) return false;
    ApplyDeferredCoercivity();
    return true;
}

// What became of one written card, judged on the device's answer: the window
// tells it and the journal records it.
JournalOutcome JudgeWrite(const AnsiString& reply) {
    if (reply == SuccessStatus) return JournalOutcome::Ok;
    // Only the first half of a status: the card may well be written.
    if (reply == AnsiString(1, ESC)) return JournalOutcome::Unknown;
    return JournalOutcome::Failed;
}

const char* const WriteUnknownText = "Result Unknown, Check the Card";

// Hands the journal the line of the write whose answer has come.
void RecordWrite(JournalAction action, const AnsiString& reply) {
    RecordCard(action, cardOnTheLine, JudgeWrite(reply), reply);
}

// A send that failed, or the line gone while a card was awaited: the command
// is over, and the operator is told once.
void DeviceUnreachable() {
    coercivityDeferred = false;
    frmMain->SetBusy(false);
    frmMain->labStatus->SetText("");
    ShowMessage("The reader/writer on " + PortName() + " cannot be reached");
}

// Sends an asynchronous command; on a failed send the command is over.
bool Send(const AnsiString& command, TReplyHandler handler) {
    if (SendCommand(command, handler)) return true;
    DeviceUnreachable();
    return false;
}

// The card-number width of a card-length choice, 0 when it has none.
int CardNoWidth(int cardLength) {
    if (cardLength == CardLength4Digit) return 4;
    if (cardLength == CardLength6Digit) return 6;
    return 0;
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
    const int width = frmMain->radGrpCardLen->ItemIndex() == CardLength4Digit ? 4 : 6;
    frmMain->txtCardNo->SetText(FixedWidth(number + 1, width));
    return nullptr;
}

// A run that ends for a reason its message box has told: beep, no status, idle.
void EndRun() {
    Beep();
    frmMain->labStatus->SetText("");
    frmMain->SetBusy(false);
}

// Puts the card data of a read into the fields. The site ID field is only compared.
void ShowReadCard(const TReadResult& card) {
    if (!card.HasData) return;
    if (card.IsSplit && card.Site != frmMain->txtSite->Text()) {
        ShowMessage("Warning Site ID is " + card.Site + " and does not match");
    }
    frmMain->txtCardNo->SetText(card.CardNo);
    if (card.HasExpiry) frmMain->txtDate->SetText(card.Expiry);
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
// and last the stored coercivity, whose selection sends its command.
void TfrmMain::FormCreate(TObject*) {
    labStatus->SetText("Initializing...");
    OpenJournal([this] { return IsWindowVisible(Handle()) && !cmdCancel->Enabled(); });

    int cardLength = 0;
    ReadSettingNumber("Default", "CardLength", 0, cardLength);
    radGrpCardLen->SetItemIndex(cardLength);
    AnsiString port = ReadSettingText("Default", "ComPort", "COM1:", 6);
    txtSite->SetText(ReadSettingText("Default", "SiteId", "000", 4));
    ApplyAllowSwitch("Coercivity", radGrpCoer);
    ApplyAllowSwitch("ExpiryDate", txtDate);
    ApplyAllowSwitch("SiteID", txtSite);
    ApplyAllowSwitch("CardLength", radGrpCardLen);

    OpenComm(port, "9600");
    OnLineLost = DeviceUnreachable;
    for (const HandshakeStep& step : Handshake) {
        AnsiString reply = Transact(step.command, step.waitSeconds);
        if (reply != step.expected) ShowMessage(step.failureText + reply);
        Delay(100);
    }

    int coercivity = 0;
    ReadSettingNumber("Default", "Coercivity", 0, coercivity);
    radGrpCoer->SetItemIndex(coercivity);
}

// Any non-zero switch lets the operator change the field.
void TfrmMain::ApplyAllowSwitch(const char* name, TControl* control) {
    int allowed = 0;
    ReadSettingNumber("Allow", name, 0, allowed);
    control->SetEnabled(allowed != 0);
}

void TfrmMain::radGrpCoerClick(TObject*) {
    if (cmdCancel->Enabled()) {
        coercivityDeferred = true;
        return;
    }
    SetCoercivity();
}

void TfrmMain::SetCoercivity() {
    labStatus->SetText("Setting Coercivity, Wait...");
    // The exchange blocks the window; show the text first.
    Refresh();
    AnsiString reply =
        Transact(radGrpCoer->ItemIndex() == 0 ? CoercivityLow : CoercivityHigh, CoercivityWaitSeconds);
    if (reply != SuccessStatus) ShowMessage("Error Setting the Coercivity " + reply);
    labStatus->SetText("");
}

void TfrmMain::Delay(int milliseconds) {
    tmrDelay->SetEnabled(false);
    tmrDelay->SetInterval(static_cast<unsigned>(milliseconds));
    tmrDelay->SetEnabled(true);
    for (;;) {
        Application->ProcessMessages();
        // A close while waiting ends the wait too, so the caller returns to a
        // loop that can end the program.
        if (!tmrDelay->Enabled() || Application->Terminated()) return;
        // Sleep until the next message: the timer's tick, the listener's
        // hand-over and the operator's input all come as one.
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

void TfrmMain::tmrDelayTimer(TObject*) { tmrDelay->SetEnabled(false); }

void TfrmMain::Exit1Click(TObject*) { Close(); }

// Modeless: the main window stays usable; a gate already shown comes to the front.
void TfrmMain::Setup1Click(TObject*) { frmPass->Show(); }

void TfrmMain::FormClose(TObject*, TCloseAction&) {
    CloseComm();
    CloseJournal();
}

void TfrmMain::SetBusy(bool busy) {
    cmdWrite->SetEnabled(!busy);
    cmdRead->SetEnabled(!busy);
    cmdWriteSeq->SetEnabled(!busy);
    cmdCancel->SetEnabled(busy);
}

bool StartWrite(TReplyHandler handler) {
    const AnsiString site = Trim(frmMain->txtSite->Text());
    if (!IsSiteId(site)) return Refuse("Site ID MUST BE 3 Digits");
    if (!WidenCardNo()) return Refuse("Card No. NOT Numeric");
    const AnsiString cardNo = Trim(frmMain->txtCardNo->Text());
    if (!IsAllDigits(cardNo)) return Refuse("Card No. MUST BE Numeric");
    const AnsiString expiry = Trim(frmMain->txtDate->Text());
    if (!expiry.empty() && (expiry.size() != 6 || !IsAllDigits(expiry))) {
        return Refuse("Date MUST BE of the form YYMMDD");
    }
    frmMain->SetBusy(true);
    cardOnTheLine = {site, cardNo, expiry};
    return Send(ComposeWriteFrame(site, cardNo, expiry), handler);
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

// The device may still answer the cancelled command; its late reply waits in
// the input until the next send drains it, and reaches no completion routine.
void TfrmMain::cmdCancelClick(TObject*) {
    labStatus->SetText("");
    ++cancels;
    CancelCommand();
    Transact("a", 0);
    SetBusy(false);
    ApplyDeferredCoercivity();
}

void TfrmMain::cmdReadClick(TObject*) {
    labStatus->SetText("Read Mode: Swipe a Card");
    SetBusy(true);
    Send("r", ReadDone);
}

// The completion routines run on the GUI thread on behalf of the listener, which
// runs them through the application's guard: an exception never reaches it. Each
// first records its card in the journal, as the answer came, then runs a
// coercivity change deferred while its card was awaited, so that the card's
// outcome is what the status line shows last.

void WriteDone(AnsiString reply) {
    RecordWrite(JournalAction::Write, reply);
    ApplyDeferredCoercivity();
    frmMain->SetBusy(false);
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

void WriteSeqDone(AnsiString reply) {
    RecordWrite(JournalAction::WriteSeq, reply);
    ApplyDeferredCoercivity();
    const JournalOutcome outcome = JudgeWrite(reply);
    if (outcome != JournalOutcome::Ok) {
        Beep();
        frmMain->SetBusy(false);
        frmMain->labStatus->SetText(outcome == JournalOutcome::Unknown ? AnsiString(WriteUnknownText)
                                                                     : "Write Failure " + reply);
        return;
    }
    if (const char* problem = AdvanceCardNo()) {
        ShowMessage(problem);
        EndRun();
        return;
    }
    if (!PauseRun(WriteRunPauseMs)) return;
    if (!StartWrite(WriteSeqDone)) {
        EndRun();
        return;
    }
    // Shown again: a coercivity change between the cards emptied the status line.
    frmMain->labStatus->SetText(WriteRunPrompt);
}

void ReadDone(AnsiString reply) {
    const TReadResult card = ParseReadReply(reply, frmMain->radGrpCardLen->ItemIndex());
    RecordCard(JournalAction::Read, {card.Site, card.CardNo, card.Expiry},
               card.Ok ? JournalOutcome::Ok : JournalOutcome::Failed, reply);
    ApplyDeferredCoercivity();
    ShowReadCard(card);
    if (!card.Ok) {
        frmMain->labStatus->SetText("Read Failure");
        frmMain->SetBusy(false);
        return;
    }
    if (!PauseRun(ReadRunPauseMs)) return;
    frmMain->labStatus->SetText("Read Successfull, Swipe Another");
    Send("m", ReadDone);
}
