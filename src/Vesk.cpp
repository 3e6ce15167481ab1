#include <windows.h>

#include <exception>

#include "admin/Pass.h"
#include "admin/Setup.h"
#include "operator/Main.h"
#include "vcl/Application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Initialize();
        // The main window's start-up is over before Setup loads its controls.
        Application->CreateForm(frmMain);
        Application->CreateForm(frmSetup);
        Application->CreateForm(frmPass);
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
