#include <windows.h>

#include <cstdlib>
#include <exception>

#include "admin/Pass.h"
#include "admin/Setup.h"
#include "automation/WindowJobs.h"
#include "operator/Main.h"
#include "vcl/Application.h"

// The runtime's default handler for an exception that nothing catches prints
// the type's demangled name to a console this program does not have, and
// brings in the whole demangler for it. Ending at once is what it does anyway.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    try {
        Application->Initialize();
        // The main window's start-up is over before Setup loads its controls.
        Application->CreateForm(frmMain);
        Application->CreateForm(frmSetup);
        Application->CreateForm(frmPass);
        // VeskCard's jobs, through the window while it runs.
        const TWindowJobs jobs(*frmMain);
        Application->Run();
    } catch (const std::exception& e) {
        Application->ShowException(e);
    }
    return 0;
}
