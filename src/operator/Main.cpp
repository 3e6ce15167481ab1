#include "operator/Main.h"

#include "admin/Pass.h"
#include "device/Comm.h"
#include "device/DeviceBytes.h"
#include "settings/Settings.h"
#include "vcl/Application.h"
#include "vcl/Dialogs.h"

TfrmMain* frmMain = nullptr;

namespace {

const char* const WindowCaption = "Pellucor Ordenix v1.1.0";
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

    labStatus = new TLabel(this, 24, 336, 265, 20, "");
    labStatus->SetFont(UiFont, LabelFontHeight);
    labStatus->SetFontColor(RGB(255, 0, 0));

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
    // A close while waiting ends the wait too, so the caller returns to a loop
    // that can end the program.
    while (tmrDelay->Enabled() && !Application->Terminated()) Application->ProcessMessages();
}

void TfrmMain::tmrDelayTimer(TObject*) { tmrDelay->SetEnabled(false); }

void TfrmMain::Exit1Click(TObject*) { Close(); }

// Modeless: the main window stays usable; a gate already shown comes to the front.
void TfrmMain::Setup1Click(TObject*) { frmPass->Show(); }

void TfrmMain::FormClose(TObject*, TCloseAction&) { CloseComm(); }
