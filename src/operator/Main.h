#pragma once
// The operator's main window: the fields of the card, the coercivity and card-length
// choices, the status line and the command buttons; its start-up sequence runs the
// device handshake, and closing it closes the link. Writing and reading cards run
// from its buttons; the device's replies come back to the completion routines below,
// on the GUI thread, when the link has paired each answer with its command.
#include "operator/Session.h"
#include "settings/SettingsTable.h"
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
    // Bounds the wait for the card database's claim of a write's number.
    TTimer* tmrClaim;
    TMainMenu* MainMenu1;
    TMenuItem* File1;
    TMenuItem* Setup1;
    TMenuItem* Exit1;
    TRadioGroup* radGrpCardLen;
    TButton* cmdWriteSeq;
    TButton* cmdRead;

    void FormClose(TObject* Sender, TCloseAction& Action);
    void cmdWriteClick(TObject* Sender);
    void FormCreate(TObject* Sender);
    void cmdCancelClick(TObject* Sender);
    void tmrDelayTimer(TObject* Sender);
    void tmrClaimTimer(TObject* Sender);
    void Exit1Click(TObject* Sender);
    void Setup1Click(TObject* Sender);
    void radGrpCoerClick(TObject* Sender);
    void cmdReadClick(TObject* Sender);
    void cmdWriteSeqClick(TObject* Sender);

    // Runs then once the given time has passed on tmrDelay; the window handles
    // everything meanwhile. Cancel and the close stop it. Nothing runs after
    // the close.
    void Pause(int milliseconds, std::function<void()> then);

    // Queues the coercivity command for the selected option: it goes out behind
    // a card that is awaited. Its text is on the status line meanwhile when the
    // window is idle.
    void SetCoercivity();

    // The claim of the write under way is awaited, for ClaimWaitMs at most;
    // EndClaimWait: no longer (its answer came, Cancel, the bound, the close).
    void StartClaimWait();
    void EndClaimWait();

    const TSession& Session() const { return FSession; }
    TSession& Session() { return FSession; }

    // The four command buttons: idle = Write, Read and Write Seq enabled, Cancel
    // disabled; busy = the reverse.
    void SetBusy(bool busy);

private:
    void CreateControls();
    void CreateMenu();
    void ApplyAllowSwitch(Setting allow, TControl* control);

    TSession FSession;
};

extern TfrmMain* frmMain;

// The completion routine of a card command, given the device's answer.
using TReplyHandler = void (*)(AnsiString reply);

// Validates the fields, enters the busy state and sends the write frame with
// handler as its completion. False, with nothing sent and the buttons as they
// were, after a message box that names the first field in error.
bool StartWrite(TReplyHandler handler);
// Completion of a single write.
void WriteDone(AnsiString reply);
// Completion of each write of a run: the next number, a pause, the next write.
void WriteSeqDone(AnsiString reply);
// Completion of both read commands: fills the fields, then asks for the next card.
void ReadDone(AnsiString reply);
