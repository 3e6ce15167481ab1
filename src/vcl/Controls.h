#pragma once
// Controls: thin wrappers over Win32 windows. Each object owns its HWND; the
// window procedure finds the object through GWLP_USERDATA and turns the
// notifications into events. Positions are pixels in the parent's client area.
// Positions, sizes and font heights given to a control are design pixels at
// 96 dpi, scaled to the DPI of its form's monitor; what the getters give are
// actual pixels. A control keeps its design, so that a form moved to a monitor
// of another scale lays itself out again from it.
#include <windows.h>

#include <memory>
#include <vector>

#include "vcl/Classes.h"
#include "vcl/System.h"

class TWinControl;

// The DPI that the design is drawn at.
const int DesignDpi = 96;

// alTop: the control spans its parent's client width at the top, below the
// controls aligned there before it, and keeps doing so when the parent is resized.
enum TAlign { alNone, alTop };

class TControl : public TComponent {
public:
    ~TControl() override;

    HWND Handle() const { return FHandle; }
    TWinControl* Parent() const { return FParent; }
    // The object behind one of our windows, or null.
    static TControl* FromHandle(HWND handle);

    // The program's own word, not the window's: another process may enable a
    // window of ours, but a control the program disabled stays disabled to it.
    bool Enabled() const { return FEnabled; }
    virtual void SetEnabled(bool value);
    // The control's own visibility flag, whether or not its parent is shown.
    bool Visible() const;
    void SetVisible(bool value);

    // The window text: a caption for labels, buttons, groups and forms.
    AnsiString Text() const;
    virtual void SetText(const AnsiString& text);
    AnsiString Caption() const { return Text(); }
    void SetCaption(const AnsiString& text) { SetText(text); }

    // A font of the control's own (character height in pixels); until it has
    // one it uses its parent's.
    void SetFont(const AnsiString& face, int heightPx);
    HFONT Font() const;
    // A text colour of the control's own. A high-contrast theme overrides it:
    // then, as without one, the control's text takes the theme's text colour.
    void SetFontColor(COLORREF color);
    COLORREF TextColor() const;

    // The DPI that the control is laid out for, and design pixels at it.
    int Dpi() const { return FDpi; }
    int Scale(int designPixels) const;

    // Position in the parent's tab order (0 = first, past the end = last); the
    // others keep their order around it. Labels take no part in it.
    void SetTabOrder(int position);
    void SetFocus();

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    void SetSize(int width, int height);
    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign value);

protected:
    explicit TControl(TWinControl* parent);
    // Makes the window. System classes are subclassed so that every message of
    // the control passes through WndProc.
    void CreateHandle(const char* className, const AnsiString& text, DWORD style, DWORD exStyle,
                      int left, int top, int width, int height);

    // Every message of the window; the default passes it to the class's own procedure.
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandler(UINT msg, WPARAM wParam, LPARAM lParam);
    // A WM_COMMAND notification that the control sent to its parent.
    virtual void Notify(WORD code);
    // The brush for a WM_CTLCOLOR* message about this control (or a part of it).
    virtual LRESULT CtlColor(HDC dc, UINT msg);
    // The effective font changed: sends it to the window.
    virtual void FontChanged();
    virtual void TextChanged() {}
    // In actual pixels, not scaled.
    void SetActualSize(int width, int height);
    // Whether the control has a place in its parent's tab order.
    virtual bool InTabList() const { return true; }
    // The control that this one names for assistive technology, or null.
    virtual TControl* Names() const { return nullptr; }
    // Lays the control out again from its design for a new DPI: its place, its
    // font, and (in containers) its children.
    virtual void ChangeDpi(int dpi);

private:
    friend class TWinControl;
    static LRESULT CALLBACK StaticWndProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam);
    void Detach();
    void MakeFont();
    // Puts the window at its design bounds, scaled to its DPI.
    void PlaceAtDesign();

    TWinControl* FParent;
    HWND FHandle = nullptr;
    bool FEnabled = true;
    WNDPROC FDefaultProc = DefWindowProcA;
    int FDpi;
    struct {
        int left, top, width, height;
    } FDesign{};  // design pixels
    std::shared_ptr<void> FFont;  // owns an HFONT; null = the parent's
    AnsiString FFontFace;
    int FFontHeight = 0;  // design pixels
    bool FHasFontColor = false;
    COLORREF FFontColor = 0;
    TAlign FAlign = alNone;
};

// A control that holds others: forms, panels, radio groups.
class TWinControl : public TControl {
public:
    ~TWinControl() override;
    const std::vector<TControl*>& Controls() const { return FControls; }

protected:
    explicit TWinControl(TWinControl* parent);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void FontChanged() override;
    void ChangeDpi(int dpi) override;
    // Registers the window class shared by our own windows (forms, panels).
    static const char* OwnClassName();

private:
    friend class TControl;
    friend class TLabel;
    void MoveInTabOrder(TControl* control, int position);
    // The z-order: the tab order, each label right before the control it names.
    void Restack();
    // Places the aligned children, in the order they were created.
    void AlignControls();
    std::vector<TControl*> FControls;  // every child, in creation order
    std::vector<TControl*> FTabList;   // the children that take part in the tab order, in it
};

class TLabel : public TControl {
public:
    // Sized to its text, now and whenever its text or font changes.
    TLabel(TWinControl* parent, int left, int top, const AnsiString& caption);
    // A fixed size, whatever its text.
    TLabel(TWinControl* parent, int left, int top, int width, int height, const AnsiString& caption);
    ~TLabel() override;

    // The field that this label names: a sibling, which a screen reader then
    // announces by the label's text. The tab order stays as it is.
    void SetFocusControl(TControl* control);
    // A live region: a screen reader reads out each new text (politely, after
    // what it is saying) without the operator moving the focus to it.
    void SetLiveRegion();

protected:
    void FontChanged() override;
    void TextChanged() override;
    bool InTabList() const override { return false; }
    TControl* Names() const override { return FFocusControl; }

private:
    void FitToText();
    bool FAutoSize;
    TControl* FFocusControl = nullptr;
    bool FLive = false;
    AnsiString FAnnounced;  // the text last told to assistive technology
};

class TEdit : public TControl {
public:
    TEdit(TWinControl* parent, int left, int top, int width, int height,
          const AnsiString& text = AnsiString());
    // Shows every character as c; 0 shows the text itself.
    void SetPasswordChar(char c);
    // At most length characters may be typed; 0 = no limit.
    void SetMaxLength(int length);
    // What the field holds: the text typed, or, while the program keeps the
    // field disabled, the text the program left in it. Text that another
    // process puts into a disabled box counts for nothing and is put back.
    AnsiString Value() const { return Enabled() ? Text() : FLockedText; }
    void SetEnabled(bool value) override;
    void SetText(const AnsiString& text) override;

    TKeyPressEvent OnKeyPress;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void Notify(WORD code) override;

private:
    AnsiString FLockedText;
};

class TButton : public TControl {
public:
    TButton(TWinControl* parent, int left, int top, int width, int height, const AnsiString& caption);
    // Raised on a click; never while the button is disabled.
    TNotifyEvent OnClick;

protected:
    void Notify(WORD code) override;
};

enum TCheckBoxState { cbUnchecked = 0, cbChecked = 1, cbGrayed = 2 };

// Caption on the left of the box. A click toggles unchecked <-> checked only
// (grayed goes to checked); code may set any byte, which State gives back.
class TCheckBox : public TControl {
public:
    TCheckBox(TWinControl* parent, int left, int top, int width, int height, const AnsiString& caption);
    int State() const { return FState; }
    // Takes the low-order byte of value. A byte other than 0, 1 or 2 shows checked.
    void SetState(int value);

protected:
    void Notify(WORD code) override;

private:
    unsigned char FState = cbUnchecked;
};

// A drop-down list with an edit part for free typing.
class TComboBox : public TControl {
public:
    TComboBox(TWinControl* parent, int left, int top, int width, int height,
              const std::vector<AnsiString>& items);
    void SetMaxLength(int length);
};

// A group box of radio buttons in one column; the group alone decides which is
// selected. Setting ItemIndex to a new value selects it and raises OnClick
// inside the call; the same value raises nothing; below -1 counts as -1 (no
// selection, and clearing raises nothing); past the last counts as the last;
// all of it whether or not the group is enabled. A click on an unselected
// option does the same as setting it; on the selected one it raises nothing.
class TRadioGroup : public TWinControl {
public:
    TRadioGroup(TWinControl* parent, int left, int top, int width, int height,
                const AnsiString& caption, const std::vector<AnsiString>& items);
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(FButtons.size()); }
    // The window of one option (for tests and keyboard focus).
    HWND ButtonHandle(int index) const { return FButtons.at(index); }
    void SetEnabled(bool value) override;

    TNotifyEvent OnClick;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void FontChanged() override;

private:
    void ArrangeButtons();
    void ShowSelection();
    std::vector<HWND> FButtons;
    int FItemIndex = -1;
};

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A plain container with 3-D bevels: the outer bevel, a border of the face
// colour, then the inner bevel, each bevel BevelWidth pixels wide.
class TPanel : public TWinControl {
public:
    TPanel(TWinControl* parent, int left, int top, int width, int height);
    void SetBevelOuter(TBevelCut cut);
    void SetBevelInner(TBevelCut cut);
    void SetBevelWidth(int width);
    void SetBorderWidth(int width);

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
};
