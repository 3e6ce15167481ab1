/*
 * Ties Win32 windows to objects and routes their messages. CreateHandle stores the object in the
 * window's user data; StaticWndProc looks it up for each message and runs the virtual WndProc
 * under the application's exception guard, and the default handler calls the window class's own
 * procedure. Containers send notification and colour messages back to the child concerned, and
 * pass font, DPI and size changes down. Bounds and font heights are kept in design pixels and
 * scaled when applied, so repeated DPI changes don't add up rounding errors. CreateHandle must run
 * before members that use the window.
 */
#include "vcl/Controls.h"

#include <algorithm>
#include <cstring>

#include "vcl/Application.h"

namespace {

RECT BoundsInParent(const TControl& control) {
    RECT r{};
    GetWindowRect(control.Handle(), &r);
    // Two points are mapped as one rectangle, from screen to the parent's client area. Without a
    // parent the bounds stay in screen coordinates.
    if (control.Parent()) MapWindowPoints(nullptr, control.Parent()->Handle(), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void Erase(std::vector<TControl*>& list, TControl* control) {
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
}

// The screen's DPI, on systems that have one DPI for every monitor.
int SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixelsPerInch > 0 ? pixelsPerInch : DesignDpi;
}

// The DPI of the monitor that a top-level window is on (Windows 10 1607 on);
// before that, the system's.
int WindowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    // The pointer is null where user32 doesn't export the function, and the result is 0 for an
    // invalid window; both fall back to the system's DPI.
    const UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
    return dpi ? static_cast<int>(dpi) : SystemDpi();
}

// Whether a high-contrast theme is on: then the theme's colours rule.
bool HighContrast() {
    HIGHCONTRASTA contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

}  // namespace

// --- TControl --------------------------------------------------------------

TControl::TControl(TWinControl* parent)
    : TComponent(parent), FParent(parent), FDpi(parent ? parent->FDpi : SystemDpi()) {
    if (FParent) FParent->FControls.push_back(this);
}

TControl::~TControl() {
    if (FParent) {
        Erase(FParent->FControls, this);
        Erase(FParent->FTabList, this);
    }
    if (FHandle) {
        // Detach comes first so that the messages DestroyWindow sends no longer reach this object,
        // whose derived parts are already gone. Detach clears FHandle, hence the copy. If the
        // window went earlier, WM_NCDESTROY has already made FHandle null and there is nothing to
        // destroy.
        HWND handle = FHandle;
        Detach();
        DestroyWindow(handle);
    }
}

TControl* TControl::FromHandle(HWND handle) {
    // Only our windows run StaticWndProc; the user data of any other window is not ours to read.
    if (!handle || GetWindowLongPtrA(handle, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&StaticWndProc)) {
        return nullptr;
    }
    return reinterpret_cast<TControl*>(GetWindowLongPtrA(handle, GWLP_USERDATA));
}

void TControl::CreateHandle(const char* className, const AnsiString& text, DWORD style, DWORD exStyle,
                            int left, int top, int width, int height) {
    // A window of our own class gets the object through its creation parameter, so its WndProc
    // sees messages from WM_NCCREATE on. A system class knows nothing of the object and is
    // subclassed after creation, so its creation messages don't pass through WndProc.
    const bool own = std::strcmp(className, TWinControl::OwnClassName()) == 0;
    HWND parentHandle = FParent ? FParent->Handle() : nullptr;
    if (FParent) style |= WS_CHILD;
    FDesign = {left, top, width, height};
    HWND handle = CreateWindowExA(exStyle, className, text.c_str(), style, Scale(left), Scale(top), Scale(width),
                                  Scale(height), parentHandle, nullptr, GetModuleHandleA(nullptr),
                                  own ? this : nullptr);
    if (!handle) throw Exception(AnsiString("Cannot create a window of class ") + className);
    if (!own) {
        FHandle = handle;
        // The object is stored before the procedure is swapped: StaticWndProc must be able to find
        // it from the first message on.
        SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        FDefaultProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StaticWndProc)));
    }
    // A top-level window starts at the DPI of the monitor it is on.
    if (!FParent) FDpi = WindowDpi(handle);
    SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
    // InTabList is virtual, so a class that overrides it must call CreateHandle from its own
    // constructor or later; during a base constructor the base's answer would be used.
    if (FParent && InTabList()) {
        FParent->FTabList.push_back(this);
        FParent->Restack();
    }
}

LRESULT CALLBACK TControl::StaticWndProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages sent before this one, such as WM_GETMINMAXINFO to a top-level window, find no
    // object yet and go to DefWindowProc.
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->FHandle = handle;
        SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    TControl* self = FromHandle(handle);
    if (!self) return DefWindowProcA(handle, msg, wParam, lParam);
    // The one guard between the system and every event handler: an exception
    // must never unwind through the system's message dispatch.
    LRESULT result = 0;
    // If the handler throws, the guard deals with the exception and the message is answered with
    // 0.
    Application->CallGuarded([&] { result = self->WndProc(msg, wParam, lParam); });
    // The window's last message, also when something else destroyed it: the
    // object lets go of it, so it never touches a handle that a new window reuses.
    if (msg == WM_NCDESTROY) self->Detach();
    return result;
}

void TControl::Detach() {
    // A subclassed window gets its class's procedure back. A window of our own class keeps
    // StaticWndProc, which finds null user data from now on and uses DefWindowProc.
    if (FDefaultProc != DefWindowProcA) {
        SetWindowLongPtrA(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FDefaultProc));
    }
    SetWindowLongPtrA(FHandle, GWLP_USERDATA, 0);
    FHandle = nullptr;
}

LRESULT TControl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefaultHandler(msg, wParam, lParam);
}

LRESULT TControl::DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(FDefaultProc, FHandle, msg, wParam, lParam);
}

void TControl::Notify(WORD) {}

LRESULT TControl::CtlColor(HDC dc, UINT msg) {
    SetTextColor(dc, TextColor());
    const int background = msg == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE;
    SetBkColor(dc, GetSysColor(background));
    // A system colour brush belongs to the system: nobody has to delete it, and it can be returned
    // for each message.
    return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
}

void TControl::SetEnabled(bool value) {
    FEnabled = value;
    EnableWindow(FHandle, value);
}

bool TControl::Visible() const { return (GetWindowLongPtrA(FHandle, GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetVisible(bool value) { ShowWindow(FHandle, value ? SW_SHOWNA : SW_HIDE); }

AnsiString TControl::Text() const {
    // The length may be reported larger than the text is, so the buffer is sized by it, plus the
    // terminating null, and then cut to the count really copied.
    int length = GetWindowTextLengthA(FHandle);
    AnsiString text(static_cast<size_t>(length) + 1, '\0');
    length = GetWindowTextA(FHandle, &text[0], length + 1);
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

void TControl::SetText(const AnsiString& text) {
    SetWindowTextA(FHandle, text.c_str());
    TextChanged();
}

void TControl::SetFont(const AnsiString& face, int heightPx) {
    FFontFace = face;
    FFontHeight = heightPx;
    // The old font stays alive until every window has been given the new one.
    auto old = FFont;
    MakeFont();
    FontChanged();
}

void TControl::MakeFont() {
    // A negative height asks for the character height, without internal leading. A design height
    // of 12 at 144 dpi gives -18.
    HFONT font = CreateFontA(-Scale(FFontHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, FFontFace.c_str());
    FFont.reset(font, [](void* f) { DeleteObject(static_cast<HGDIOBJ>(f)); });
}

HFONT TControl::Font() const {
    if (FFont) return static_cast<HFONT>(FFont.get());
    if (FParent) return FParent->Font();
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void TControl::FontChanged() {
    SendMessageA(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
}

void TControl::SetFontColor(COLORREF color) {
    FHasFontColor = true;
    FFontColor = color;
    InvalidateRect(FHandle, nullptr, TRUE);
}

COLORREF TControl::TextColor() const {
    return FHasFontColor && !HighContrast() ? FFontColor : GetSysColor(COLOR_WINDOWTEXT);
}

// MulDiv rounds to the nearest integer: 10 design pixels at 120 dpi are 12.5, which gives 13.
int TControl::Scale(int designPixels) const { return MulDiv(designPixels, FDpi, DesignDpi); }

void TControl::ChangeDpi(int dpi) {
    FDpi = dpi;
    // The old font stays alive until every window has been given the new one.
    auto old = FFont;
    if (FFont) MakeFont();
    // A top-level window only takes the new DPI and font here; its own bounds are left alone.
    if (FParent) PlaceAtDesign();
    FontChanged();
}

void TControl::PlaceAtDesign() {
    SetWindowPos(FHandle, nullptr, Scale(FDesign.left), Scale(FDesign.top), Scale(FDesign.width),
                 Scale(FDesign.height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::SetTabOrder(int position) {
    if (FParent && InTabList()) FParent->MoveInTabOrder(this, position);
}

void TControl::SetFocus() { ::SetFocus(FHandle); }

int TControl::Left() const { return BoundsInParent(*this).left; }
int TControl::Top() const { return BoundsInParent(*this).top; }

int TControl::Width() const {
    RECT r = BoundsInParent(*this);
    return r.right - r.left;
}

int TControl::Height() const {
    RECT r = BoundsInParent(*this);
    return r.bottom - r.top;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    FDesign = {left, top, width, height};
    PlaceAtDesign();
}

void TControl::SetSize(int width, int height) {
    // The position is neither moved nor changed in the design. SetActualSize doesn't record its
    // size, so the design has to be set here for a later DPI change.
    FDesign.width = width;
    FDesign.height = height;
    SetActualSize(Scale(width), Scale(height));
}

void TControl::SetActualSize(int width, int height) {
    SetWindowPos(FHandle, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::SetAlign(TAlign value) {
    FAlign = value;
    if (FParent) FParent->AlignControls();
}

// --- TWinControl -------------------------------------------------------------

TWinControl::TWinControl(TWinControl* parent) : TControl(parent) {}

// Leaving this to the base destructor would be too late: each child erases itself from FControls
// and FTabList, which are members of this class.
TWinControl::~TWinControl() {
    // The children go while this object and its window are still whole.
    DestroyComponents();
}

const char* TWinControl::OwnClassName() {
    static const char* name = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &TControl::StaticWndProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // A class background may be a system colour index plus one in place of a brush handle.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = "VeskWindow";
        RegisterClassA(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

LRESULT TWinControl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            // A menu command has no control window, so lParam is 0, FromHandle gives null and the
            // message goes on to the default handling.
            if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam))) {
                child->Notify(HIWORD(wParam));
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
            if (TControl* child = FromHandle(reinterpret_cast<HWND>(lParam))) {
                return child->CtlColor(reinterpret_cast<HDC>(wParam), msg);
            }
            break;
        case WM_SIZE:
            AlignControls();
            break;
    }
    return TControl::WndProc(msg, wParam, lParam);
}

void TWinControl::FontChanged() {
    TControl::FontChanged();
    for (TControl* child : FControls) {
        // A child with a font of its own is skipped, and so is everything below it, since its
        // children inherit from it. The others pass the change on through their own override.
        if (!child->FFont) child->FontChanged();
    }
}

void TWinControl::ChangeDpi(int dpi) {
    // The order matters. This object's font is remade first, because children without their own
    // borrow it. Each child then returns to its design bounds, which undoes any alignment, so the
    // aligned ones are placed again last.
    TControl::ChangeDpi(dpi);
    for (TControl* child : FControls) child->ChangeDpi(dpi);
    AlignControls();
}

void TWinControl::AlignControls() {
    RECT client;
    GetClientRect(Handle(), &client);
    int top = 0;
    // Heights add up in creation order. At 144 dpi, children with design heights 30 and 20 become
    // 45 and 30 pixels high: the first sits at 0, the second at 45, and a third would start at 75.
    for (TControl* child : FControls) {
        if (child->Align() != alTop) continue;
        // The client area is measured; the height is the child's design at its DPI.
        const int height = child->Scale(child->FDesign.height);
        SetWindowPos(child->Handle(), nullptr, 0, top, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
        top += height;
    }
}

void TWinControl::MoveInTabOrder(TControl* control, int position) {
    // The control is taken out first, so position counts among the others. In A, B, C, moving A to
    // 1 gives B, A, C; moving it to 3 is past the last place, 2, and gives B, C, A. A negative
    // position also means last.
    Erase(FTabList, control);
    const int last = static_cast<int>(FTabList.size());
    if (position < 0 || position > last) position = last;
    FTabList.insert(FTabList.begin() + position, control);
    Restack();
}

void TWinControl::Restack() {
    // The dialog keys move through the children in z-order, so the tab order is
    // the z-order. A label takes no part in it (no tab stop), and assistive
    // technology names a field after the label right before it.
    HWND after = HWND_TOP;
    // Each window goes right behind the one placed before it, the first on top. With an edit and a
    // button in the tab list and a label naming the edit, the order is label, edit, button.
    // Children not placed here, such as labels that name nothing, end up behind them all.
    auto place = [&after](const TControl* control) {
        SetWindowPos(control->Handle(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = control->Handle();
    };
    for (TControl* child : FTabList) {
        for (TControl* label : FControls) {
            if (label->Names() == child) place(label);
        }
        place(child);
    }
}
