#pragma once
// The card session's view in a test: it records what the operator would see and
// hear, and serves the fields as the test sets them. The session calls it on the
// GUI thread only; a test's device thread reaches it through OnGuiThread.
#include <string>
#include <vector>

#include "session/CardSession.h"
#include "session/CardView.h"

class RecordingView : public TCardView {
public:
    // The session that a changed coercivity choice goes back to, as the
    // window's option group hands it.
    TCardSession* Session = nullptr;
    // The fields: the test sets them, the session's ShowCardNo and ShowExpiry
    // write them.
    TCardFields Shown{"123", "42", "", CardLength4Digit};
    std::string Status;
    std::vector<std::string> Told;
    int Beeps = 0;
    CardButtons Buttons = CardButtons::Idle;
    std::vector<CardButtons> ButtonsShown;
    std::vector<std::string> CardNosShown;
    std::vector<std::string> ExpiriesShown;
    int Coercivity = -1;  // as the window's option group: none chosen yet
    std::vector<int> CoercivitiesShown;
    bool IsReady = false;
    std::vector<TCardReport> Reports;

    void ShowStatus(const AnsiString& text) override;
    void Beep() override;
    void Tell(const AnsiString& text) override;
    void ShowButtons(CardButtons buttons) override;
    TCardFields Fields() override;
    void ShowCardNo(const AnsiString& cardNo) override;
    void ShowExpiry(const AnsiString& expiry) override;
    void ShowCoercivity(int choice) override;
    void Ready() override;
    void CardDone(const TCardReport& report) override { Reports.push_back(report); }

    // The operator picks a coercivity option: a changed one goes to the session.
    void PickCoercivity(int choice);
    // The command buttons as shown: Write, Read and Write Seq, or only Cancel.
    bool Idle() const { return Buttons == CardButtons::Idle; }
    bool Busy() const { return Buttons == CardButtons::Busy; }
};
