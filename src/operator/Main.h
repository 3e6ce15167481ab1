#pragma once
// The operator's main window: the fields of the card, the coercivity and card-length
// choices, the status line and the command buttons. It is the card session's
// view: its buttons and choices go to the session, and the session shows
// through it what it does. The window appears once the session's start-up
// handshake is over; closing it closes the session.
#include "session/CardSession.h"
#include "settings/SettingsTable.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

// A job another program handed the window (the automation pipe). While it is
// seated, it sees what the session shows the operator, the window's Cancel is
// its, and the other command buttons stay off. GUI thread.
class TWindowJob {
public:
    virtual ~TWindowJob() = default;
    // A status text or a message the operator is shown (never empty).
    virtual void Shown(const AnsiString& text) = 0;
    virtual void SessionReady() = 0;
    virtual void SessionIdle() = 0;
    virtual void CardReported(const TCardReport& report) = 0;
    virtual void CancelClicked() = 0;
};

class TfrmMain : public TForm, private TCardView {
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
    void Exit1Click(TObject* Sender);
    void Setup1Click(TObject* Sender);
    void radGrpCoerClick(TObject* Sender);
    void cmdReadClick(TObject* Sender);
    void cmdWriteSeqClick(TObject* Sender);

    // The work the window shows.
    TCardSession& Cards() { return FCards; }
    // The job the window runs for another program, or null when none.
    void SeatJob(TWindowJob* job);
    // The card a job's next command takes, in the fields.
    void ShowFields(const TCardFields& fields);

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    // Setup stored the settings: the fields and switches follow them, and the
    // session applies the coercivity.
    void SettingsStored();
    void CreateControls();
    void CreateMenu();
    void ApplyAllowSwitches();
    void ApplyAllowSwitch(Setting allow, TControl* control);

    // TCardView
    void ShowStatus(const AnsiString& text) override;
    void Beep() override;
    void Tell(const AnsiString& text) override;
    void Warn(const AnsiString& text) override;
    void ShowButtons(CardButtons buttons) override;
    TCardFields Fields() override;
    void ShowCardNo(const AnsiString& cardNo) override;
    void ShowExpiry(const AnsiString& expiry) override;
    void ShowCoercivity(int choice) override;
    void Ready() override;
    void CardDone(const TCardReport& report) override;
    void EnableButtons();

    // GUI thread: the buttons the session allows, and the job seated.
    CardButtons FButtons = CardButtons::Idle;
    TWindowJob* FJob = nullptr;
    TCardSession FCards{*this};
};

extern TfrmMain* frmMain;
