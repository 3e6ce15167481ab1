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
    if (!FMainForm) FMainForm = form;
}

void TApplication::RunCreateHandler(TForm* form) {
    CallGuarded([form] { form->DoCreate(); });
}

void TApplication::Run() {
    if (FMainForm) FMainForm->Show();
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

void TApplication::CallGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        // Nothing may unwind through the system's message dispatch.
        ShowException(Exception("Unknown exception"));
    }
}

int TApplication::MessageBox(const char* text, const char* caption, UINT flags) {
    return ::MessageBoxA(GetActiveWindow(), text, caption, flags);
}

void TApplication::ShowException(const std::exception& e) {
    MessageBox(e.what(), Title().c_str(), MB_OK | MB_ICONERROR);
}

AnsiString TApplication::ExeName() const {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return AnsiString(path, n < sizeof path ? n : 0);
}

AnsiString TApplication::Title() const { return FileBaseName(ExeName()); }
