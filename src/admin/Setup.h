#pragma once
// The Setup dialog: the stored defaults (coercivity, card length, port, site ID)
// and the switches that let the operator change fields of the main window. It
// is loaded once at start-up; OK stores every value and tells the main window
// (WM_SETTINGS_STORED), which applies all but the port at once. Shown, modeless, only by the
// password gate.
#include "vcl/Forms.h"

class TfrmSetup : public TForm {
public:
    TfrmSetup();

    TPanel* Panel2;
    TLabel* Label4;
    TRadioGroup* radGrpCoer;
    TRadioGroup* radGrpCardLen;
    TLabel* Label5;
    TComboBox* cmbPort;
    TLabel* Label3;
    TEdit* txtSite;
    TPanel* Panel1;
    TLabel* Label2;
    TCheckBox* chkAlwCoer;
    TCheckBox* chkAlwCardLen;
    TCheckBox* chkAlwSite;
    TCheckBox* chkAlwDate;
    TButton* Button1;
    TButton* Button2;

    void FormCreate(TObject* Sender);
    void Button1Click(TObject* Sender);
    void Button2Click(TObject* Sender);

private:
    TPanel* CreatePanel(int height);
    void CreateDefaultsPanel();
    void CreateAllowPanel();
};

extern TfrmSetup* frmSetup;
