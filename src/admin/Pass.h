#pragma once
// The password gate in front of the Setup dialog: one edit that shows "*" for
// every character; Enter compares the entry with the setup password, shows
// Setup when it matches, and hides the gate in every case, without a message.
#include "vcl/Forms.h"

class TfrmPass : public TForm {
public:
    TfrmPass();

    TEdit* txtPass;

    void FormCreate(TObject* Sender);
    void FormActivate(TObject* Sender);
    void txtPassKeyPress(TObject* Sender, char& Key);
};

extern TfrmPass* frmPass;
