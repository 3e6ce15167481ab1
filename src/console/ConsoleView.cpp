#include "console/ConsoleView.h"

#include <algorithm>
#include <cstdio>

void TConsoleView::Show(const AnsiString& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    Collect(text);
}

// An empty status clears the window's line: nothing to print.
void TConsoleView::ShowStatus(const AnsiString& text) {
    if (!text.empty()) Show(text);
}

// A script has no one to hear it: the outcome it would call attention to is in
// the card's line and the exit code.
void TConsoleView::Beep() {}

void TConsoleView::Tell(const AnsiString& text) { Show(text); }

void TConsoleView::ShowButtons(CardButtons buttons) {
    if (buttons == CardButtons::Idle) Idle();
}

// As the window's radio group takes an index: below -1 is none, past the last
// is the last, and only a change is handed on.
void TConsoleView::ShowCoercivity(int choice) {
    choice = std::clamp(choice, -1, 1);
    if (choice == FCoercivity) return;
    FCoercivity = choice;
    if (choice >= 0 && OnCoercivity) OnCoercivity(choice);
}
