/*
 * Keeps a tree of menu items and mirrors it in a Win32 menu. Each item's constructor adds it to
 * its parent and rebuilds the whole bar; a choice comes back as a command id, which
 * DispatchCommand looks up through the tree to raise OnClick.
 */
#include "vcl/Menus.h"

#include <algorithm>

namespace {

// Command ids start above the dialog's IDOK and IDCANCEL, which the dialog keys send.
UINT NextCommand() {
    static UINT next = 100;
    return next++;
}

}  // namespace

TMenuItem::TMenuItem(TMainMenu* menu, const AnsiString& caption)
    : TComponent(menu), FMenu(menu), FCaption(caption), FCommand(NextCommand()) {
    menu->FItems.push_back(this);
    menu->Rebuild();
}

TMenuItem::TMenuItem(TMenuItem* parent, const AnsiString& caption)
    : TComponent(parent), FMenu(parent->FMenu), FCaption(caption), FCommand(NextCommand()) {
    // The first sub-item turns its parent from a command into a popup, so the bar is built anew.
    parent->FItems.push_back(this);
    FMenu->Rebuild();
}

void TMenuItem::AppendTo(HMENU menu) const {
    if (FItems.empty()) {
        AppendMenuA(menu, MF_STRING, FCommand, FCaption.c_str());
        return;
    }
    HMENU submenu = CreatePopupMenu();
    for (const TMenuItem* item : FItems) item->AppendTo(submenu);
    // The menu now owns the submenu: DestroyMenu on the bar frees it too.
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), FCaption.c_str());
}

TMenuItem* TMenuItem::Find(UINT command) {
    if (command == FCommand) return this;
    for (TMenuItem* item : FItems) {
        if (TMenuItem* found = item->Find(command)) return found;
    }
    return nullptr;
}

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner) {}

TMainMenu::~TMainMenu() {
    if (FWindow) ::SetMenu(FWindow, nullptr);
    if (FHandle) DestroyMenu(FHandle);
}

bool TMainMenu::DispatchCommand(UINT command) {
    for (TMenuItem* item : FItems) {
        if (TMenuItem* found = item->Find(command)) {
            // An item found without a handler still counts as dispatched.
            if (found->Items().empty() && found->OnClick) found->OnClick(found);
            return true;
        }
    }
    return false;
}

void TMainMenu::Rebuild() {
    HMENU bar = CreateMenu();
    for (const TMenuItem* item : FItems) item->AppendTo(bar);
    HMENU old = FHandle;
    FHandle = bar;
    if (FWindow) {
        ::SetMenu(FWindow, bar);
        DrawMenuBar(FWindow);
    }
    // The old bar goes last, once the window shows the new one.
    if (old) DestroyMenu(old);
}
