#include <algorithm>

#include "vcl/Controls.h"

namespace {

// As in a dialog, an arrow key that moves the focus to an option selects it.
bool ArrowKeyDown() {
    for (int key : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
        if (GetKeyState(key) & 0x8000) return true;
    }
    return false;
}

}  // namespace

TRadioGroup::TRadioGroup(TWinControl* parent, int left, int top, int width, int height,
                         const AnsiString& caption, const std::vector<AnsiString>& items)
    : TWinControl(parent) {
    CreateHandle("BUTTON", caption, WS_VISIBLE | WS_CLIPCHILDREN | BS_GROUPBOX, WS_EX_CONTROLPARENT, left, top,
                 width, height);
    for (const AnsiString& item : items) {
        // Plain (not automatic) radio buttons: a click only tells the group.
        // BS_NOTIFY tells it when an option gets the focus as well.
        DWORD style = WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON | BS_NOTIFY | (FButtons.empty() ? WS_GROUP : 0);
        HWND button = CreateWindowExA(0, "BUTTON", item.c_str(), style, 0, 0, 0, 0, Handle(), nullptr,
                                      GetModuleHandleA(nullptr), nullptr);
        if (!button) throw Exception("Cannot create the option " + item);
        SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
        FButtons.push_back(button);
    }
    ArrangeButtons();
    ShowSelection();
}

void TRadioGroup::SetItemIndex(int index) {
    index = std::max(index, -1);
    index = std::min(index, Count() - 1);
    if (index == FItemIndex) return;
    FItemIndex = index;
    ShowSelection();
    if (FItemIndex >= 0 && OnClick) OnClick(this);
}

void TRadioGroup::SetEnabled(bool value) {
    TWinControl::SetEnabled(value);
    for (HWND button : FButtons) EnableWindow(button, value);
}

LRESULT TRadioGroup::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    auto option = std::find(FButtons.begin(), FButtons.end(), reinterpret_cast<HWND>(lParam));
    const bool fromOption = lParam != 0 && option != FButtons.end();
    switch (msg) {
        case WM_COMMAND:
            // Wine notifies a click on a disabled option too; and another
            // process may have enabled an option of a locked group.
            if (fromOption && Enabled() &&
                (HIWORD(wParam) == BN_CLICKED || (HIWORD(wParam) == BN_SETFOCUS && ArrowKeyDown()))) {
                SetItemIndex(static_cast<int>(option - FButtons.begin()));
            }
            if (fromOption) return 0;
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            if (fromOption) return CtlColor(reinterpret_cast<HDC>(wParam), msg);
            break;
        case WM_ERASEBKGND: {
            // A group box leaves its inside to the window below it, and the form
            // clips its children: paint it here or it shows what was there before.
            RECT r;
            GetClientRect(Handle(), &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        case WM_SETFOCUS:
            if (!FButtons.empty()) ::SetFocus(FButtons[FItemIndex >= 0 ? FItemIndex : 0]);
            return 0;
    }
    return TWinControl::WndProc(msg, wParam, lParam);
}

void TRadioGroup::FontChanged() {
    TWinControl::FontChanged();
    for (HWND button : FButtons) SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
    ArrangeButtons();
}

void TRadioGroup::ArrangeButtons() {
    if (FButtons.empty()) return;
    TEXTMETRICA metrics{};
    HDC dc = GetDC(Handle());
    HGDIOBJ old = SelectObject(dc, Font());
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);

    // One column below the caption line, the spare height shared out evenly.
    const int count = Count();
    const int space = Height() - metrics.tmHeight - Scale(5);
    const int buttonHeight = std::max(space / count, 1);
    const int topMargin = metrics.tmHeight + Scale(1) + (space % count) / 2;
    const int sideMargin = Scale(8);
    for (int i = 0; i < count; ++i) {
        SetWindowPos(FButtons[i], nullptr, sideMargin, topMargin + i * buttonHeight, Width() - 2 * sideMargin,
                     buttonHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TRadioGroup::ShowSelection() {
    for (int i = 0; i < Count(); ++i) {
        SendMessageA(FButtons[i], BM_SETCHECK, i == FItemIndex ? BST_CHECKED : BST_UNCHECKED, 0);
        // Tab enters the group at its selected option (the first when none is).
        const bool tabStop = i == std::max(FItemIndex, 0);
        LONG_PTR style = GetWindowLongPtrA(FButtons[i], GWL_STYLE);
        SetWindowLongPtrA(FButtons[i], GWL_STYLE, tabStop ? style | WS_TABSTOP : style & ~WS_TABSTOP);
    }
}
