/*
 * Draws a panel as two nested bevels with a border between them. Each setter stores its value and
 * invalidates the window; on WM_PAINT or WM_PRINTCLIENT, Paint then works one rectangle inwards
 * from the client edge.
 */
#include "vcl/Controls.h"

namespace {

void FillStrip(HDC dc, int left, int top, int right, int bottom, int colorIndex) {
    RECT r{left, top, right, bottom};
    FillRect(dc, &r, GetSysColorBrush(colorIndex));
}

// A bevel of width 1-pixel frames: light above and left, dark below and right
// (the other way round when lowered). Shrinks r by the bevel.
void DrawBevel(HDC dc, RECT& r, TBevelCut cut, int width) {
    if (cut == bvNone) return;
    const int light = cut == bvRaised ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW;
    const int dark = cut == bvRaised ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
    // With r at 0,0,100,50, the light strips stop short of x 99 and y 49, so the dark ones own the
    // top right and bottom left corners; r then becomes 1,1,99,49 for the next frame.
    for (int i = 0; i < width; ++i) {
        FillStrip(dc, r.left, r.top, r.right - 1, r.top + 1, light);
        FillStrip(dc, r.left, r.top, r.left + 1, r.bottom - 1, light);
        FillStrip(dc, r.right - 1, r.top, r.right, r.bottom, dark);
        FillStrip(dc, r.left, r.bottom - 1, r.right, r.bottom, dark);
        InflateRect(&r, -1, -1);
    }
}

}  // namespace

TPanel::TPanel(TWinControl* parent, int left, int top, int width, int height) : TWinControl(parent) {
    CreateHandle(OwnClassName(), AnsiString(), WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, left, top,
                 width, height);
}

void TPanel::SetBevelOuter(TBevelCut cut) {
    FBevelOuter = cut;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TPanel::SetBevelInner(TBevelCut cut) {
    FBevelInner = cut;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TPanel::SetBevelWidth(int width) {
    FBevelWidth = width;
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TPanel::SetBorderWidth(int width) {
    FBorderWidth = width;
    InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TPanel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Handle(), &ps);
        Paint(dc);
        EndPaint(Handle(), &ps);
        return 0;
    }
    // The sender supplies the device context here, so there is no BeginPaint or EndPaint.
    if (msg == WM_PRINTCLIENT) {
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    }
    return TWinControl::WndProc(msg, wParam, lParam);
}

void TPanel::Paint(HDC dc) {
    RECT r;
    GetClientRect(Handle(), &r);
    DrawBevel(dc, r, FBevelOuter, FBevelWidth);
    // With an outer bevel of width 1 and a border of 2, the inner bevel starts 3 pixels in; with
    // bvNone outside, it starts at 2.
    InflateRect(&r, -FBorderWidth, -FBorderWidth);
    DrawBevel(dc, r, FBevelInner, FBevelWidth);
}
