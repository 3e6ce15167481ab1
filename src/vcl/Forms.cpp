#include "vcl/Forms.h"

#include "vcl/Application.h"
#include "vcl/Menus.h"

namespace {

const DWORD kStyleKept = WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE;

BOOL CALLBACK ForwardColorChange(HWND child, LPARAM) {
    SendMessageA(child, WM_SYSCOLORCHANGE, 0, 0);
    return TRUE;
}

}  // namespace

TForm::TForm() : TWinControl(nullptr) {
    CreateHandle(OwnClassName(), AnsiString(), 0, 0, 0, 0, 320, 240);
    ApplyStyle();
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
    FBorderStyle = style;
    ApplyStyle();
}

void TForm::SetBorderIcons(unsigned icons) {
    FBorderIcons = icons;
    ApplyStyle();
}

void TForm::ApplyStyle() {
    DWORD style = WS_CAPTION | WS_CLIPCHILDREN | (FBorderStyle == bsSizeable ? WS_THICKFRAME : 0);
    // The title bar shows minimise and maximise boxes only beside a system menu.
    if (FBorderIcons & biSystemMenu) {
        style |= WS_SYSMENU;
        if (FBorderIcons & biMinimize) style |= WS_MINIMIZEBOX;
        if (FBorderIcons & biMaximize) style |= WS_MAXIMIZEBOX;
    }
    style |= static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_STYLE)) & kStyleKept;
    SetWindowLongPtrA(Handle(), GWL_STYLE, style);
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetClientSize(int width, int height) {
    RECT r{0, 0, Scale(width), Scale(height)};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_STYLE)), GetMenu(Handle()) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_EXSTYLE)));
    SetActualSize(r.right - r.left, r.bottom - r.top);
}

void TForm::SetIcon(HICON icon) {
    SendMessageA(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void TForm::SetMenu(TMainMenu* menu) {
    if (FMenu) FMenu->FWindow = nullptr;
    FMenu = menu;
    if (FMenu) FMenu->FWindow = Handle();
    ::SetMenu(Handle(), FMenu ? FMenu->Handle() : nullptr);
}

void TForm::Show() {
    if (!FPlaced) {
        FPlaced = true;
        SetWindowPos(Handle(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - Width()) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - Height()) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(Handle(), IsIconic(Handle()) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(Handle());
}

void TForm::Hide() { ShowWindow(Handle(), SW_HIDE); }

void TForm::Close() {
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    Hide();
    if (Application->MainForm() == this) Application->Terminate();
}

void TForm::Refresh() {
    RedrawWindow(Handle(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TForm::Repaint() {
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

bool TForm::IsFormHandle(HWND handle) { return dynamic_cast<TForm*>(FromHandle(handle)) != nullptr; }

void TForm::DoCreate() {
    if (OnCreate) OnCreate(this);
}

void TForm::Activated(bool active) {
    if (!active) {
        // Remember where the operator was, to come back there.
        HWND focus = GetFocus();
        if (focus && IsChild(Handle(), focus)) FFocused = focus;
        return;
    }
    HWND control = ControlToFocus();
    ::SetFocus(control ? control : Handle());
    if (OnActivate) OnActivate(this);
}

HWND TForm::ControlToFocus() const {
    if (FFocused && IsChild(Handle(), FFocused) && IsWindowVisible(FFocused) && IsWindowEnabled(FFocused)) {
        return FFocused;
    }
    return GetNextDlgTabItem(Handle(), nullptr, FALSE);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE:  // the close box, the system menu, Alt+F4
            Close();
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // Windows ends the process once this returns: the form closes as at
            // a close box, so that what closing it does is done.
            if (wParam) Close();
            return 0;
        case WM_ACTIVATE:
            if (!HIWORD(wParam)) Activated(LOWORD(wParam) != WA_INACTIVE);
            return 0;
        case WM_SETFOCUS:
            // The form itself is no place for the keyboard (e.g. after restoring it from the taskbar).
            if (HWND control = ControlToFocus()) ::SetFocus(control);
            return 0;
        case WM_NEXTDLGCTL: {
            // Windows' dialog keys ask the window to move the focus (Wine moves it
            // itself); a plain window must do it, or Tab and the arrows go nowhere.
            HWND next = lParam ? reinterpret_cast<HWND>(wParam)
                               : GetNextDlgTabItem(Handle(), GetFocus(), wParam != 0);
            if (next) ::SetFocus(next);
            return 0;
        }
        case WM_DPICHANGED:
            // Moved to a monitor of another scale (or its scale changed): the
            // controls are laid out again from their design, the form takes the
            // place that Windows suggests.
            ChangeDpi(LOWORD(wParam));
            if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
                SetWindowPos(Handle(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        case WM_SETTINGCHANGE:
            if (wParam == SPI_SETHIGHCONTRAST) Repaint();
            break;
        case WM_SYSCOLORCHANGE:
            // The controls learn of new colours from their top-level window.
            EnumChildWindows(Handle(), &ForwardColorChange, 0);
            Repaint();
            break;
        case WM_COMMAND:
            if (lParam == 0 && HIWORD(wParam) == 0) {
                // Enter presses the focused push button, as in the class library; otherwise
                // the dialog's IDOK and IDCANCEL mean nothing here.
                TControl* focused = FromHandle(GetFocus());
                if (LOWORD(wParam) == IDOK && dynamic_cast<TButton*>(focused)) {
                    SendMessageA(focused->Handle(), BM_CLICK, 0, 0);
                } else if (FMenu) {
                    FMenu->DispatchCommand(LOWORD(wParam));
                }
                return 0;
            }
            break;
    }
    return TWinControl::WndProc(msg, wParam, lParam);
}
