#include "admin/Setup.h"

#include "session/CardRules.h"
#include "settings/Settings.h"
#include "vcl/Application.h"
#include "vcl/Dialogs.h"

TfrmSetup* frmSetup = nullptr;

namespace {

// An allow switch: its check box here and its stored value, in the order they
// are loaded and stored.
struct AllowSwitch {
    TCheckBox* TfrmSetup::*box;
    Setting setting;
};

const AllowSwitch AllowSwitches[] = {
    {&TfrmSetup::chkAlwCoer, Setting::AllowCoercivity},
    {&TfrmSetup::chkAlwDate, Setting::AllowExpiryDate},
    {&TfrmSetup::chkAlwSite, Setting::AllowSiteId},
    {&TfrmSetup::chkAlwCardLen, Setting::AllowCardLength},
};

}  // namespace

TfrmSetup::TfrmSetup() {
    SetCaption("Setup");
    SetBorderStyle(bsSizeable);
    SetBorderIcons(biSystemMenu);
    SetSize(292, 277);
    SetFont("MS Sans Serif", 11);
    CreateDefaultsPanel();
    CreateAllowPanel();
    // Neither button is the default or the cancel button: Enter and Esc press neither.
    Button1 = new TButton(this, 33, 217, 75, 25, "&Ok");
    Button2 = new TButton(this, 169, 217, 75, 25, "&Cancel");
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    // The switches come first when tabbing through the dialog.
    Panel1->SetTabOrder(0);
    OnCreate = [this](TObject* s) { FormCreate(s); };
}

TPanel* TfrmSetup::CreatePanel(int height) {
    auto* panel = new TPanel(this, 0, 0, 0, height);
    panel->SetBevelInner(bvRaised);
    panel->SetBevelWidth(2);
    panel->SetBorderWidth(1);
    panel->SetAlign(alTop);
    return panel;
}

// Created in tab order: coercivity, port, card length, site ID.
void TfrmSetup::CreateDefaultsPanel() {
    Panel2 = CreatePanel(113);
    Label4 = new TLabel(Panel2, 96, 8, "Default Values");
    radGrpCoer = new TRadioGroup(Panel2, 8, 24, 73, 57, " Coercivity ", {"Low", "High"});
    radGrpCoer->SetItemIndex(0);
    Label5 = new TLabel(Panel2, 208, 24, "Port");
    cmbPort = new TComboBox(Panel2, 192, 40, 65, 21, {"COM1:", "COM2:", "COM3:", "COM4:"});
    // No longer a name than the program reads at start-up.
    const SettingInfo& port = SettingOf(Setting::ComPort);
    cmbPort->SetText(port.defaultText);
    cmbPort->SetMaxLength(static_cast<int>(port.capacity) - 1);
    radGrpCardLen = new TRadioGroup(Panel2, 88, 24, 89, 73, " Card Length ", {"4 Digit", "6 Digit", "Variable"});
    radGrpCardLen->SetItemIndex(0);
    Label3 = new TLabel(Panel2, 208, 64, "Site ID");
    txtSite = new TEdit(Panel2, 200, 80, 49, 21, "txtSite");
    // Each label names its field for a screen reader.
    Label5->SetFocusControl(cmbPort);
    Label3->SetFocusControl(txtSite);
}

void TfrmSetup::CreateAllowPanel() {
    Panel1 = CreatePanel(88);
    Label2 = new TLabel(Panel1, 80, 8, "Allow Users to Change");
    chkAlwCoer = new TCheckBox(Panel1, 16, 24, 89, 17, "Coercivity");
    chkAlwCardLen = new TCheckBox(Panel1, 144, 24, 89, 17, "Card Length");
    chkAlwSite = new TCheckBox(Panel1, 16, 48, 89, 17, "Site ID");
    chkAlwDate = new TCheckBox(Panel1, 144, 48, 89, 17, "Expiry Date");
}

// Loads the controls once; showing the dialog later never reloads them.
void TfrmSetup::FormCreate(TObject*) {
    radGrpCoer->SetItemIndex(ReadSettingNumber(Setting::Coercivity));
    radGrpCardLen->SetItemIndex(ReadSettingNumber(Setting::CardLength));
    cmbPort->SetText(ReadSettingText(Setting::ComPort));
    txtSite->SetText(ReadSettingText(Setting::SiteId));
    for (const AllowSwitch& s : AllowSwitches) (this->*s.box)->SetState(ReadSettingNumber(s.setting));
}

// Stores every value, then tells the main window, which applies them at once.
// The port takes effect at the next start. A user
// who may not write the settings is told so before anything is stored, and the
// dialog stays open with the edits: nothing is ever half-stored.
void TfrmSetup::Button1Click(TObject*) {
    const AnsiString site = txtSite->Text();
    if (!IsSiteId(site)) {
        ShowMessage("Site ID MUST BE 3 DIGITS");
        return;
    }
    if (!CanStoreSettings()) {
        Application->MessageBox(
            "The settings cannot be stored: that needs administrator rights. "
            "Start the program with Run as administrator to change them.",
            "Registry Error", MB_OK | MB_ICONERROR);
        return;
    }
    WriteSettingText(Setting::SiteId, site.c_str());
    WriteSettingNumber(Setting::Coercivity, radGrpCoer->ItemIndex());
    WriteSettingNumber(Setting::CardLength, radGrpCardLen->ItemIndex());
    WriteSettingText(Setting::ComPort, cmbPort->Text().c_str());
    for (const AllowSwitch& s : AllowSwitches) WriteSettingNumber(s.setting, (this->*s.box)->State());
    if (TForm* main = Application->MainForm()) SendMessageA(main->Handle(), WM_SETTINGS_STORED, 0, 0);
    Close();
}

// The edits stay in the controls for the next showing.
void TfrmSetup::Button2Click(TObject*) { Close(); }
