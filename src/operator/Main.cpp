#include "operator/Main.h"

#include "admin/Pass.h"
#include "res/VeskVersion.h"
#include "settings/Settings.h"
#include "vcl/Application.h"
#include "vcl/Dialogs.h"

TfrmMain* frmMain = nullptr;

namespace {

const char* const WindowCaption = VESK_PRODUCT_NAME " v" VESK_VERSION_TEXT;
const char* const UiFont = "MS Sans Serif";
const int UiFontHeight = 11;     // 8 pt at 96 pixels per inch
const int LabelFontHeight = 16;  // 12 pt

}  // namespace

TfrmMain::TfrmMain() {
    // The program's registry failures, Setup's too, are told from here.
    SetRegistryErrorHandler(
        [](const char* text) { Application->MessageBox(text, "Registry Error", MB_OK | MB_ICONERROR); });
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

// The settings into the controls, then the session's start-up; the window
// shows itself once that is over.
void TfrmMain::FormCreate(TObject*) {
    radGrpCardLen->SetItemIndex(ReadSettingNumber(Setting::CardLength));
    txtSite->SetText(ReadSettingText(Setting::SiteId));
    ApplyAllowSwitches();
    Application->ShowMainForm = false;
    FCards.Start();
}

LRESULT TfrmMain::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_SETTINGS_STORED) return TForm::WndProc(msg, wParam, lParam);
    Application->CallGuarded([this] { SettingsStored(); });
    return 0;
}

// In the order Setup lists them; a changed coercivity goes to the device (or
// waits behind a card awaited).
void TfrmMain::SettingsStored() {
    txtSite->SetText(ReadSettingText(Setting::SiteId));
    FCards.SettingsStored();
    radGrpCardLen->SetItemIndex(ReadSettingNumber(Setting::CardLength));
    ApplyAllowSwitches();
}

void TfrmMain::ApplyAllowSwitches() {
    ApplyAllowSwitch(Setting::AllowCoercivity, radGrpCoer);
    ApplyAllowSwitch(Setting::AllowExpiryDate, txtDate);
    ApplyAllowSwitch(Setting::AllowSiteId, txtSite);
    ApplyAllowSwitch(Setting::AllowCardLength, radGrpCardLen);
}

// Any non-zero switch lets the operator change the field.
void TfrmMain::ApplyAllowSwitch(Setting allow, TControl* control) {
    control->SetEnabled(ReadSettingNumber(allow) != 0);
}

void TfrmMain::radGrpCoerClick(TObject*) { FCards.SetCoercivity(radGrpCoer->ItemIndex()); }

void TfrmMain::Exit1Click(TObject*) { Close(); }

// Modeless: the main window stays usable; a gate already shown comes to the front.
void TfrmMain::Setup1Click(TObject*) { frmPass->Show(); }

// Also the end of the Windows session.
void TfrmMain::FormClose(TObject*, TCloseAction&) { FCards.Close(); }

void TfrmMain::cmdWriteClick(TObject*) { FCards.Write(); }

void TfrmMain::cmdWriteSeqClick(TObject*) { FCards.WriteRun(); }

void TfrmMain::cmdCancelClick(TObject*) {
    if (FJob) return FJob->CancelClicked();
    FCards.Cancel();
}

void TfrmMain::cmdReadClick(TObject*) { FCards.Read(); }

void TfrmMain::ShowStatus(const AnsiString& text) {
    labStatus->SetText(text);
    if (FJob && !text.empty()) FJob->Shown(text);
}

void TfrmMain::Beep() { ::Beep(); }

void TfrmMain::Tell(const AnsiString& text) {
    if (FJob) FJob->Shown(text);
    ShowMessage(text);
}

void TfrmMain::Warn(const AnsiString& text) {
    Application->MessageBox(text.c_str(), Application->Title().c_str(), MB_OK | MB_ICONWARNING);
}

void TfrmMain::ShowButtons(CardButtons buttons) {
    FButtons = buttons;
    EnableButtons();
    if (FJob && buttons == CardButtons::Idle) FJob->SessionIdle();
}

// A seated job holds the session between its cards as a run does: only Cancel.
void TfrmMain::EnableButtons() {
    const bool idle = FButtons == CardButtons::Idle && !FJob;
    cmdWrite->SetEnabled(idle);
    cmdRead->SetEnabled(idle);
    cmdWriteSeq->SetEnabled(idle);
    cmdCancel->SetEnabled(FButtons == CardButtons::Busy || (FJob && FButtons == CardButtons::Idle));
}

void TfrmMain::SeatJob(TWindowJob* job) {
    FJob = job;
    EnableButtons();
}

// As the operator would type them; a locked field keeps the text it was locked with.
void TfrmMain::ShowFields(const TCardFields& fields) {
    txtSite->SetText(fields.Site);
    txtCardNo->SetText(fields.CardNo);
    txtDate->SetText(fields.Expiry);
    radGrpCardLen->SetItemIndex(fields.CardLength);
}

// A locked field gives the text it was locked with.
TCardFields TfrmMain::Fields() {
    return {txtSite->Value(), txtCardNo->Text(), txtDate->Value(), radGrpCardLen->ItemIndex()};
}

void TfrmMain::ShowCardNo(const AnsiString& cardNo) { txtCardNo->SetText(cardNo); }

void TfrmMain::ShowExpiry(const AnsiString& expiry) { txtDate->SetText(expiry); }

// A changed selection raises radGrpCoerClick, which hands it to the session.
void TfrmMain::ShowCoercivity(int choice) { radGrpCoer->SetItemIndex(choice); }

void TfrmMain::Ready() {
    Show();
    if (FJob) FJob->SessionReady();
}

void TfrmMain::CardDone(const TCardReport& report) {
    if (FJob) FJob->CardReported(report);
}
