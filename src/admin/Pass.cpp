#include "admin/Pass.h"

#include "admin/Setup.h"
#include "settings/Settings.h"
#include "settings/SetupPassword.h"
#include "vcl/Dialogs.h"

TfrmPass* frmPass = nullptr;

TfrmPass::TfrmPass() {
    SetCaption("Password Entry");
    SetBorderStyle(bsSingle);
    SetBorderIcons(biSystemMenu);
    SetFont("MS Sans Serif", 11);
    SetClientSize(262, 68);
    txtPass = new TEdit(this, 40, 16, 185, 21);
    txtPass->SetPasswordChar('*');
    txtPass->OnKeyPress = [this](TObject* s, char& k) { txtPassKeyPress(s, k); };
    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnActivate = [this](TObject* s) { FormActivate(s); };
}

void TfrmPass::FormCreate(TObject*) { txtPass->SetText(""); }

// Each time the gate becomes active, also on coming back from another window,
// a partly typed entry is discarded.
void TfrmPass::FormActivate(TObject*) { txtPass->SetText(""); }

// Keys other than Enter only edit the text. No count of attempts; a wrong entry
// gets no message, but an operator whose account may not read the password
// learns why no entry can open Setup.
void TfrmPass::txtPassKeyPress(TObject*, char& Key) {
    if (Key != '\r') return;
    switch (CheckSetupPassword(GetExeBaseName(), NormalizeSetupPassword(txtPass->Text()))) {
        case SetupPasswordCheck::Matches:
            frmSetup->Show();
            break;
        case SetupPasswordCheck::NeedsAdministrator:
            ShowMessage("Setup needs administrator rights. Start the program with Run as administrator to open it.");
            break;
        case SetupPasswordCheck::DoesNotMatch:
            break;
    }
    Close();
}
