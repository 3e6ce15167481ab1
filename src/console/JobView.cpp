#include "console/JobView.h"

AnsiString TJobView::TakeMessage() {
    FCollecting = false;
    return std::move(FMessage);
}

void TJobView::Collect(const AnsiString& text) {
    if (!FCollecting) return;
    if (!FMessage.empty()) FMessage += '\n';
    FMessage += text;
}

void TJobView::CardEnded(const TCardReport& report) {
    FMessage.clear();
    FCollecting = true;
    if (OnCardDone) OnCardDone(report);
}

void TJobView::Idle() {
    if (OnIdle) OnIdle();
}

void TJobView::StartupOver() {
    if (OnReady) OnReady();
}
