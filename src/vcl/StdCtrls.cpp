// The simple controls: label, edit box, push button, check box, combo box.
#include "vcl/Accessibility.h"
#include "vcl/Controls.h"

// --- TLabel ------------------------------------------------------------------

TLabel::TLabel(TWinControl* parent, int left, int top, const AnsiString& caption)
    : TControl(parent), FAutoSize(true) {
    CreateHandle("STATIC", caption, WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, left, top, 0, 0);
    FitToText();
}

TLabel::TLabel(TWinControl* parent, int left, int top, int width, int height, const AnsiString& caption)
    : TControl(parent), FAutoSize(false) {
    CreateHandle("STATIC", caption, WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, left, top, width, height);
}

TLabel::~TLabel() {
    if (FLive && Handle()) ClearAnnotations(Handle());
}

void TLabel::SetFocusControl(TControl* control) {
    FFocusControl = control;
    if (Parent()) Parent()->Restack();
}

void TLabel::SetLiveRegion() {
    FLive = true;
    FAnnounced = Text();
    AnnotateLiveRegion(Handle());
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    FitToText();
}

void TLabel::TextChanged() {
    FitToText();
    if (!FLive) return;
    // Only a new text is news; an empty one has nothing to read out.
    const AnsiString text = Text();
    if (text == FAnnounced) return;
    FAnnounced = text;
    if (!text.empty()) RaiseLiveRegionChanged(Handle());
}

void TLabel::FitToText() {
    if (!FAutoSize) return;
    const AnsiString text = Text();
    HDC dc = GetDC(Handle());
    HGDIOBJ old = SelectObject(dc, Font());
    RECT r{};
    // An empty label keeps the height of a line.
    DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    SetActualSize(text.empty() ? 0 : r.right, r.bottom);
}

// --- TEdit -------------------------------------------------------------------

TEdit::TEdit(TWinControl* parent, int left, int top, int width, int height, const AnsiString& text)
    : TControl(parent) {
    CreateHandle("EDIT", text, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, left, top,
                 width, height);
}

void TEdit::SetPasswordChar(char c) {
    SendMessageA(Handle(), EM_SETPASSWORDCHAR, static_cast<unsigned char>(c), 0);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TEdit::SetMaxLength(int length) { SendMessageA(Handle(), EM_LIMITTEXT, length, 0); }

void TEdit::SetEnabled(bool value) {
    if (!value && Enabled()) FLockedText = Text();
    TControl::SetEnabled(value);
}

// The locked text is set first, so the change notice finds the box as it should be.
void TEdit::SetText(const AnsiString& text) {
    if (!Enabled()) FLockedText = text;
    TControl::SetText(text);
}

void TEdit::Notify(WORD code) {
    if (code == EN_CHANGE && !Enabled() && Text() != FLockedText) SetWindowTextA(Handle(), FLockedText.c_str());
}

LRESULT TEdit::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_GETDLGCODE: {
            // Enter is a key like any other here (OnKeyPress sees it), not the dialog's OK.
            LRESULT code = DefaultHandler(msg, wParam, lParam);
            auto* keyMsg = reinterpret_cast<const MSG*>(lParam);
            if (keyMsg && ((keyMsg->message == WM_KEYDOWN && keyMsg->wParam == VK_RETURN) ||
                           (keyMsg->message == WM_CHAR && keyMsg->wParam == '\r'))) {
                code |= DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_CHAR:
            if (OnKeyPress) {
                char key = static_cast<char>(wParam);
                OnKeyPress(this, key);
                if (key == 0) return 0;
                wParam = static_cast<unsigned char>(key);
            }
            break;
    }
    return TControl::WndProc(msg, wParam, lParam);
}

// --- TButton -----------------------------------------------------------------

TButton::TButton(TWinControl* parent, int left, int top, int width, int height, const AnsiString& caption)
    : TControl(parent) {
    CreateHandle("BUTTON", caption, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, left, top, width, height);
}

void TButton::Notify(WORD code) {
    // Wine notifies a click (BM_CLICK) on a disabled button; Windows does not.
    // Nor does a click count on a button that another process enabled.
    if (code == BN_CLICKED && Enabled() && OnClick) OnClick(this);
}

// --- TCheckBox ---------------------------------------------------------------

TCheckBox::TCheckBox(TWinControl* parent, int left, int top, int width, int height, const AnsiString& caption)
    : TControl(parent) {
    // A three-state box that does not change itself: the object decides what a click does.
    CreateHandle("BUTTON", caption, WS_VISIBLE | WS_TABSTOP | BS_3STATE | BS_LEFTTEXT, 0, left, top, width,
                 height);
}

void TCheckBox::SetState(int value) {
    FState = static_cast<unsigned char>(value);
    const WPARAM shown = FState == cbUnchecked ? BST_UNCHECKED
                         : FState == cbGrayed  ? BST_INDETERMINATE
                                               : BST_CHECKED;
    SendMessageA(Handle(), BM_SETCHECK, shown, 0);
}

void TCheckBox::Notify(WORD code) {
    if (code != BN_CLICKED || !Enabled()) return;
    // The operator never makes it grayed; whatever shows a tick loses it.
    SetState(FState == cbUnchecked || FState == cbGrayed ? cbChecked : cbUnchecked);
}

// --- TComboBox ---------------------------------------------------------------

TComboBox::TComboBox(TWinControl* parent, int left, int top, int width, int height,
                     const std::vector<AnsiString>& items)
    : TControl(parent) {
    // The window's height includes the dropped-down list.
    const int listHeight = (static_cast<int>(items.size()) + 1) * height;
    CreateHandle("COMBOBOX", AnsiString(), WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL,
                 0, left, top, width, height + listHeight);
    for (const AnsiString& item : items) SendMessageA(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

void TComboBox::SetMaxLength(int length) { SendMessageA(Handle(), CB_LIMITTEXT, length, 0); }
