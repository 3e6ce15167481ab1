#pragma once
// The Setup dialog: the stored defaults (coercivity, card length, port, site ID)
// and the switches that let the operator change fields of the main window. It
// is loaded once at start-up; OK stores every value and tells OnStored, so the
// main window applies all but the port at once. Shown, modeless, only by the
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

    // Raised once OK has stored every value.
    TNotifyEvent OnStored;

private:
    TPanel* CreatePanel(int height);
    void CreateDefaultsPanel();
    void CreateAllowPanel();
};

extern TfrmSetup* frmSetup;
