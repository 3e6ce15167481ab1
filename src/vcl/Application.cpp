#include "vcl/Application.h"

static TApplication theApplication;
TApplication* Application = &theApplication;

void TApplication::Initialize() {}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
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

AnsiString TApplication::Title() const {
    AnsiString name = ExeName();
    auto slash = name.find_last_of('\\');
    if (slash != AnsiString::npos) name.erase(0, slash + 1);
    auto dot = name.find_last_of('.');
    if (dot != AnsiString::npos) name.erase(dot);
    return name;
}
