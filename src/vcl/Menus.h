#pragma once
// The menu bar of a form: items with "&" accelerators, sub-items and click events.
#include <windows.h>

#include <vector>

#include "vcl/Classes.h"
#include "vcl/System.h"

class TMainMenu;

// An item of the menu bar or of a submenu. An item with sub-items opens them;
// one without (on the bar or in a submenu) raises OnClick when chosen.
class TMenuItem : public TComponent {
public:
    TMenuItem(TMainMenu* menu, const AnsiString& caption);  // on the menu bar
    TMenuItem(TMenuItem* parent, const AnsiString& caption);  // in parent's submenu

    const AnsiString& Caption() const { return FCaption; }
    UINT Command() const { return FCommand; }
    const std::vector<TMenuItem*>& Items() const { return FItems; }

    TNotifyEvent OnClick;

private:
    friend class TMainMenu;
    void AppendTo(HMENU menu) const;
    TMenuItem* Find(UINT command);

    TMainMenu* FMenu;
    AnsiString FCaption;
    UINT FCommand;
    std::vector<TMenuItem*> FItems;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;

    HMENU Handle() const { return FHandle; }
    const std::vector<TMenuItem*>& Items() const { return FItems; }
    // Raises the OnClick of the item with this command id; false when none has it.
    bool DispatchCommand(UINT command);

private:
    friend class TMenuItem;
    friend class TForm;
    // Builds the Win32 menu again from the items and shows it on the form.
    void Rebuild();
    std::vector<TMenuItem*> FItems;
    HMENU FHandle = nullptr;
    HWND FWindow = nullptr;  // the form showing the menu
};
