#pragma once
// The operator's main window: the fields of the card, the coercivity and card-length
// choices, the status line and the command buttons; its start-up sequence runs the
// device handshake, and closing it closes the link.
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

class TfrmMain : public TForm {
public:
    TfrmMain();

    TButton* cmdWrite;
    TLabel* labStatus;
    TRadioGroup* radGrpCoer;
    TEdit* txtSite;
    TEdit* txtCardNo;
    TEdit* txtDate;
    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label3;
    TButton* cmdCancel;
    TTimer* tmrDelay;
    TMainMenu* MainMenu1;
    TMenuItem* File1;
    TMenuItem* Setup1;
    TMenuItem* Exit1;
    TRadioGroup* radGrpCardLen;
    TButton* cmdWriteSeq;
    TButton* cmdRead;

    void FormClose(TObject* Sender, TCloseAction& Action);
    void FormCreate(TObject* Sender);
    void tmrDelayTimer(TObject* Sender);
    void Exit1Click(TObject* Sender);
    void Setup1Click(TObject* Sender);
    void radGrpCoerClick(TObject* Sender);

    // Waits the given time on tmrDelay while handling the application's messages,
    // so other handlers and completion routines run inside it.
    void Delay(int milliseconds);

private:
    void CreateControls();
    void CreateMenu();
    void ApplyAllowSwitch(const char* name, TControl* control);
};

extern TfrmMain* frmMain;
