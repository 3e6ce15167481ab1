#pragma once
// Top-level windows. A form is created hidden; its controls are made in the
// derived class's constructor, and OnCreate runs when the application has
// created it (TApplication::CreateForm), with the controls already there.
// Keyboard navigation works as in a dialog: Tab/Shift+Tab follow the tab order,
// Alt+letter presses the button with that accelerator. A form follows the system:
// it lays itself out again when it moves to a monitor of another scale, and
// repaints in the new colours when the colours or the high-contrast theme change.
#include <windows.h>

#include <functional>

#include "vcl/Controls.h"

class TMainMenu;

enum TCloseAction { caNone, caHide };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

enum TFormBorderStyle { bsSizeable, bsSingle };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

class TForm : public TWinControl {
public:
    TForm();

    void SetBorderStyle(TFormBorderStyle style);
    // A combination of TBorderIcon flags.
    void SetBorderIcons(unsigned icons);
    // The size of the area inside the frame, caption and menu bar.
    void SetClientSize(int width, int height);
    void SetIcon(HICON icon);
    void SetMenu(TMainMenu* menu);

    // Shows the form, centred on the screen the first time, and brings it to
    // the front and activates it (also when it is already shown).
    void Show();
    void Hide();
    // Runs OnClose with the action caHide. Unless the handler sets caNone, the
    // form is hidden, and closing the application's main form terminates it.
    // The close box, the system menu and Alt+F4 come here too, and so does the
    // end of the Windows session (logoff, shutdown).
    void Close();
    // Repaints the form and all its controls at once, without waiting for messages.
    void Refresh();
    // Has the form and all its controls repainted when messages are next handled.
    void Repaint();

    TNotifyEvent OnCreate;
    TNotifyEvent OnActivate;
    TCloseEvent OnClose;

    // Whether handle is the window of one of our forms.
    static bool IsFormHandle(HWND handle);

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TApplication;
    void DoCreate();
    void Activated(bool active);
    // The control that was focused last, or else the first in the tab order.
    HWND ControlToFocus() const;
    void ApplyStyle();

    TMainMenu* FMenu = nullptr;
    TFormBorderStyle FBorderStyle = bsSizeable;
    unsigned FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    bool FPlaced = false;         // centred once, at the first showing
    HWND FFocused = nullptr;      // the control to give the focus back to on activation
};
