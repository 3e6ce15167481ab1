#include "vcl/Application.h"

#include <commctrl.h>

#include "vcl/Forms.h"
#include "vcl/StrUtils.h"
#include "vcl/Thread.h"

static TApplication theApplication;
TApplication* Application = &theApplication;

TApplication::TApplication() = default;

TApplication::~TApplication() {
    FMainForm = nullptr;
    while (!FForms.empty()) FForms.pop_back();
}

void TApplication::Initialize() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    InitSynchronize();
}

void TApplication::Adopt(TForm* form) {
    FForms.emplace_back(form);
    if (!FMainForm) {
        FMainForm = form;
    } else {
        // Owned by the main form: kept in front of it, no taskbar button of its own.
        SetWindowLongPtrA(form->Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(FMainForm->Handle()));
    }
}

void TApplication::RunCreateHandler(TForm* form) {
    CallGuarded([form] { form->DoCreate(); });
}

void TApplication::Run() {
    if (FMainForm && ShowMainForm) FMainForm->Show();
    MSG msg;
    while (!FTerminated) {
        if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
            FTerminated = true;
            break;
        }
        Dispatch(msg);
    }
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            FTerminated = true;
        } else {
            Dispatch(msg);
        }
    }
}

void TApplication::Dispatch(MSG& msg) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root && TForm::IsFormHandle(root) && IsDialogMessageA(root, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

void TApplication::HandleException(const std::exception& e) {
    if (OnException) return OnException(e);
    ShowException(e);
}

void TApplication::ShowUnknownException() { HandleException(Exception("Unknown exception")); }

int TApplication::MessageBox(const char* text, const char* caption, UINT flags) {
    // Owned by no window and task-modal: every window of the program is disabled
    // while it is up. A box owned by one form would leave the others usable, and
    // their handlers would run while a completion routine waits on the box.
    return ::MessageBoxA(nullptr, text, caption, flags | MB_TASKMODAL);
}

void TApplication::ShowException(const std::exception& e) {
    MessageBox(e.what(), Title().c_str(), MB_OK | MB_ICONERROR);
}

AnsiString TApplication::ExeName() const {
    // Paths may be longer than MAX_PATH: grow the buffer until the name fits.
    AnsiString path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return AnsiString();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

AnsiString TApplication::Title() const { return FileBaseName(ExeName()); }
