// Drives the real program from outside, as an operator would, inside the same
// Wine session: finds its windows, reads and clicks controls, answers message boxes.
// A CAPTION may be CAPTION@PROGRAM: the window of that program only (two desks at once).
//   wintool wait-window CAPTION TIMEOUT_MS     wait until the window is shown
//   wintool wait-active CAPTION TIMEOUT_MS     wait until the shown window is the active one (its
//                                              program has handled its activation)
//   wintool controls CAPTION                   one line per child: class|id|enabled|checked|text(hex)
//   wintool click CAPTION TEXT                 press the button whose text is TEXT
//   wintool set-text CAPTION INDEX TEXT        set the text of the INDEX-th edit box
//   wintool type CAPTION INDEX TEXT            type TEXT into the INDEX-th edit box (\r for Enter)
//   wintool menu CAPTION LETTER                choose the menu-bar item whose accelerator is LETTER
//   wintool boxes TIMEOUT_MS PROGRAM           wait for message boxes of PROGRAM (e.g. Vesk.exe),
//                                              print caption|text(hex), press OK
//   wintool close CAPTION                      ask the window to close
//   wintool open-port NAME                     exit 0 when the serial port can be opened
//   wintool deny-write KEY                     deny everyone the writing of HKLM\KEY (as for a standard user)
//   wintool hold-lock FILE                     hold the journal's append lock of FILE with read rights
//                                              only, as any user may; prints "locked", lets go at the
//                                              end of its standard input
//   wintool accessible CAPTION                 what a screen reader learns of each window inside,
//                                              one line each: class|role|state(hex)|name(hex)
//   wintool live CAPTION TIMEOUT_MS            until the time is up, one line per live-region change
//                                              in the window's program: class|name(hex)
//   wintool manifest FILE                      the program's manifest as it is embedded
//   wintool version FILE                       the file's version resource: name=value lines
//   wintool pipe-send FILE                     sends FILE's bytes to the Vesk window's automation pipe
//                                              (this logon session's), prints what it answers up to
//                                              its exit line; exit 1 when the pipe cannot be opened
//   wintool pipe-state                         that pipe now: "absent", "free" (awaits a client) or "busy"
//   wintool pipe-serve                         serves that pipe's name itself (as a program that took it
//                                              first): prints "serving", then, once its one client has
//                                              gone, "read N" for the bytes the client sent
#include <windows.h>
#include <aclapi.h>
// The interface ids from the header itself: the import library's IID_IAccessible is not the real one.
#include <initguid.h>
#include <oleacc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// WM_GETTEXT, since GetWindowText does not ask the controls of another process.
std::string Text(HWND w) {
    auto n = SendMessageA(w, WM_GETTEXTLENGTH, 0, 0);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    n = SendMessageA(w, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(&s[0]));
    s.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s;
}

std::string Hex(const std::string& s) {
    std::string out;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

std::string ClassOf(HWND w) {
    char cls[64] = {};
    GetClassNameA(w, cls, sizeof cls);
    return cls;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> all;
    EnumChildWindows(
        parent,
        [](HWND w, LPARAM out) {
            reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// The file name of the program that owns a window, e.g. "Vesk.exe"; "" when unknown.
std::string ProgramOf(HWND w) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return "";
    char path[MAX_PATH];
    DWORD size = MAX_PATH;
    const bool named = QueryFullProcessImageNameA(process, 0, path, &size);
    CloseHandle(process);
    if (!named) return "";
    const char* name = std::strrchr(path, '\\');
    return name ? name + 1 : path;
}

// The shown window of this caption; CAPTION@PROGRAM (e.g. "...@VeskB.exe") names the
// one of that program, where two programs show windows of the same caption.
HWND FindShown(const char* target) {
    std::string caption = target, program;
    const size_t at = caption.rfind('@');
    if (at != std::string::npos) {
        program = caption.substr(at + 1);
        caption.resize(at);
    }
    for (HWND w = FindWindowExA(nullptr, nullptr, nullptr, caption.c_str()); w;
         w = FindWindowExA(nullptr, w, nullptr, caption.c_str())) {
        if (IsWindowVisible(w) && (program.empty() || _stricmp(ProgramOf(w).c_str(), program.c_str()) == 0)) return w;
    }
    return nullptr;
}

// The message boxes that the program named shows: other tests that share the
// Wine session show boxes of their own, which are theirs to answer.
std::vector<HWND> MessageBoxes(const std::string& program) {
    std::vector<HWND> boxes;
    EnumWindows(
        [](HWND w, LPARAM out) {
            if (IsWindowVisible(w) && ClassOf(w) == "#32770" && GetDlgItem(w, 0xFFFF))
                reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [&](HWND w) { return _stricmp(ProgramOf(w).c_str(), program.c_str()) != 0; }),
                boxes.end());
    return boxes;
}

int WaitWindow(const char* caption, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!FindShown(caption)) {
        if (GetTickCount() - start > timeoutMs) return 1;
        Sleep(20);
    }
    return 0;
}

int WaitActive(const char* caption, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (GetForegroundWindow() != FindShown(caption) || !FindShown(caption)) {
        if (GetTickCount() - start > timeoutMs) return 1;
        Sleep(20);
    }
    return 0;
}

int Controls(const char* caption) {
    HWND w = FindShown(caption);
    if (!w) return 1;
    for (HWND c : Children(w)) {
        int checked = ClassOf(c) == "Button" ? static_cast<int>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
        std::printf("%s|%d|%d|%d|%s\n", ClassOf(c).c_str(), GetDlgCtrlID(c), IsWindowEnabled(c) ? 1 : 0,
                    checked, Hex(Text(c)).c_str());
    }
    return 0;
}

int Click(const char* caption, const char* text) {
    HWND w = FindShown(caption);
    if (!w) return 1;
    for (HWND c : Children(w)) {
        if (ClassOf(c) == "Button" && Text(c) == text) {
            PostMessageA(c, BM_CLICK, 0, 0);
            return 0;
        }
    }
    return 1;
}

HWND EditBox(const char* caption, int index) {
    HWND w = FindShown(caption);
    if (!w) return nullptr;
    int seen = 0;
    for (HWND c : Children(w)) {
        if (ClassOf(c) == "Edit" && seen++ == index) return c;
    }
    return nullptr;
}

int SetEditText(const char* caption, int index, const char* text) {
    HWND edit = EditBox(caption, index);
    if (!edit) return 1;
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return 0;
}

// Character messages, as the keyboard would give them; "\r" in TEXT is Enter.
int Type(const char* caption, int index, std::string text) {
    HWND edit = EditBox(caption, index);
    if (!edit) return 1;
    for (size_t at; (at = text.find("\\r")) != std::string::npos;) text.replace(at, 2, "\r");
    for (char c : text) PostMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
    return 0;
}

// As Alt+LETTER does. Menu handles are not shared between processes under Wine,
// so the window's own menu code finds the item.
int Menu(const char* caption, char letter) {
    HWND w = FindShown(caption);
    if (!w) return 1;
    PostMessageA(w, WM_SYSCOMMAND, SC_KEYMENU, static_cast<unsigned char>(letter));
    return 0;
}

int Boxes(DWORD timeoutMs, const std::string& program) {
    DWORD start = GetTickCount();
    std::vector<HWND> answered;
    while (GetTickCount() - start <= timeoutMs) {
        for (HWND box : MessageBoxes(program)) {
            bool seen = false;
            for (HWND a : answered) seen = seen || a == box;
            if (seen) continue;
            answered.push_back(box);
            std::printf("%s|%s\n", Text(box).c_str(), Hex(Text(GetDlgItem(box, 0xFFFF))).c_str());
            std::fflush(stdout);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        Sleep(20);
    }
    return 0;
}

int Close(const char* caption) {
    HWND w = FindShown(caption);
    if (!w) return 1;
    PostMessageA(w, WM_CLOSE, 0, 0);
    return 0;
}

std::string Narrow(const wchar_t* text) {
    if (!text) return "";
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &s[0], n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

// What a screen reader asks of an object: its name, role and state.
struct Told {
    std::string name;
    long role = 0;
    long state = 0;
};

bool Ask(IAccessible* object, VARIANT child, Told& told) {
    BSTR name = nullptr;
    if (FAILED(object->get_accName(child, &name))) return false;
    told.name = Narrow(name);
    SysFreeString(name);
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(object->get_accRole(child, &v)) && v.vt == VT_I4) told.role = v.lVal;
    VariantClear(&v);
    if (SUCCEEDED(object->get_accState(child, &v)) && v.vt == VT_I4) told.state = v.lVal;
    VariantClear(&v);
    return true;
}

int Accessible(const char* caption) {
    HWND w = FindShown(caption);
    if (!w) return 1;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<HWND> windows = Children(w);
    windows.insert(windows.begin(), w);
    for (HWND c : windows) {
        IAccessible* object = nullptr;
        const HRESULT found = AccessibleObjectFromWindow(c, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                         reinterpret_cast<void**>(&object));
        if (FAILED(found)) {
            std::fprintf(stderr, "%s: no accessible object (%08lx)\n", ClassOf(c).c_str(), found);
            return 1;
        }
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        Told told;
        const bool asked = Ask(object, self, told);
        object->Release();
        if (!asked) {
            std::fprintf(stderr, "%s: no name\n", ClassOf(c).c_str());
            return 1;
        }
        std::printf("%s|%ld|%lx|%s\n", ClassOf(c).c_str(), told.role, told.state, Hex(told.name).c_str());
    }
    return 0;
}

#ifndef EVENT_OBJECT_LIVEREGIONCHANGED
#define EVENT_OBJECT_LIVEREGIONCHANGED 0x8019
#endif

// As a screen reader hears of a live region: the event, then the object's name.
void CALLBACK LiveRegionChanged(HWINEVENTHOOK, DWORD, HWND w, LONG object, LONG child, DWORD, DWORD) {
    IAccessible* accessible = nullptr;
    VARIANT which;
    VariantInit(&which);
    if (FAILED(AccessibleObjectFromEvent(w, object, child, &accessible, &which))) return;
    Told told;
    if (Ask(accessible, which, told)) {
        std::printf("%s|%s\n", ClassOf(w).c_str(), Hex(told.name).c_str());
        std::fflush(stdout);
    }
    accessible->Release();
}

int Live(const char* caption, DWORD timeoutMs) {
    HWND w = FindShown(caption);
    if (!w) return 1;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr,
                                         LiveRegionChanged, process, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook) return 1;
    std::printf("listening\n");
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    for (DWORD now = start; now - start < timeoutMs; now = GetTickCount()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - (now - start), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    UnhookWinEvent(hook);
    return 0;
}

int Manifest(const char* file) {
    HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return 1;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) std::fwrite(data, 1, SizeofResource(module, found), stdout);
    FreeLibrary(module);
    return data ? 0 : 1;
}

int Version(const char* file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
    if (!size) return 1;
    std::vector<char> data(size);
    if (!GetFileVersionInfoA(file, 0, size, data.data())) return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return 1;
    std::printf("FileVersionNumber=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    std::printf("ProductVersionNumber=%u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                LOWORD(fixed->dwProductVersionLS));
    std::printf("FileType=%lu\n", fixed->dwFileType);
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < sizeof *translation) {
        return 1;
    }
    for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                             "OriginalFilename", "ProductName", "ProductVersion"}) {
        char path[128];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language,
                      translation->codePage, name);
        char* value = nullptr;
        if (VerQueryValueA(data.data(), path, reinterpret_cast<void**>(&value), &length) && length) {
            std::printf("%s=%s\n", name, value);
        }
    }
    return 0;
}

int OpenPort(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(h);
    return 0;
}

// The byte far beyond any data that every process appending to the journal locks.
int HoldLock(const char* file) {
    HANDLE h = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    OVERLAPPED at{};
    at.OffsetHigh = 0x7FFFFFFF;
    if (h == INVALID_HANDLE_VALUE) return 1;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    UnlockFileEx(h, 0, 1, 0, &at);
    CloseHandle(h);
    return 0;
}

// Another program with a folder open until its input ends: "list" as a prompt whose
// current folder it is (sharing no deletion), "delete" as one that may rename it.
int HoldFolder(const char* folder, const std::string& how) {
    const bool toDelete = how == "delete";
    if (!toDelete && how != "list") return 2;
    const DWORD access = (toDelete ? DELETE : FILE_LIST_DIRECTORY) | SYNCHRONIZE;
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (toDelete ? FILE_SHARE_DELETE : 0);
    HANDLE h = CreateFileA(folder, access, sharing, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(h);
    return 0;
}

// Under Wine every program runs as one user who may write everything: a deny
// entry for everyone on the key stands in for a standard user's rights.
int DenyWrite(const char* key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, READ_CONTROL | WRITE_DAC, &handle) != ERROR_SUCCESS) return 1;
    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    GetSecurityInfo(handle, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldDacl, nullptr,
                    &descriptor);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    EXPLICIT_ACCESSA entry{};
    entry.grfAccessPermissions = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
    entry.grfAccessMode = DENY_ACCESS;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = reinterpret_cast<LPSTR>(everyone);
    PACL newDacl = nullptr;
    DWORD result = SetEntriesInAclA(1, &entry, oldDacl, &newDacl);
    if (result == ERROR_SUCCESS) {
        result = SetSecurityInfo(handle, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, newDacl,
                                 nullptr);
    }
    LocalFree(newDacl);
    FreeSid(everyone);
    LocalFree(descriptor);
    RegCloseKey(handle);
    return result == ERROR_SUCCESS ? 0 : 1;
}

std::string AutomationPipe() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return "\\\\.\\pipe\\Zelvantrik.Vesk." + std::to_string(session);
}

// Busy: its one instance is taken, and does not free within a millisecond.
int PipeState() {
    const bool free = WaitNamedPipeA(AutomationPipe().c_str(), 1);
    std::printf("%s\n", free ? "free" : GetLastError() == ERROR_SEM_TIMEOUT ? "busy" : "absent");
    return 0;
}

int PipeServe() {
    HANDLE pipe = CreateNamedPipeA(AutomationPipe().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    std::printf("serving\n");
    std::fflush(stdout);
    size_t read = 0;
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) read += got;
    }
    std::printf("read %lu\n", static_cast<unsigned long>(read));
    CloseHandle(pipe);
    return 0;
}

int PipeSend(const char* file) {
    std::string bytes;
    if (FILE* in = std::fopen(file, "rb")) {
        char chunk[65536];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.append(chunk, got);
        std::fclose(in);
    }
    HANDLE pipe = CreateFileA(AutomationPipe().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    DWORD put = 0;
    WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    // Up to the window's exit line; what it answers before it is all there is.
    std::string answer;
    char chunk[4096];
    DWORD got = 0;
    while (answer.find("\"exit\"") == std::string::npos && ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        answer.append(chunk, got);
    }
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    CloseHandle(pipe);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "wait-window" && argc == 4) return WaitWindow(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (cmd == "wait-active" && argc == 4) return WaitActive(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (cmd == "controls" && argc == 3) return Controls(argv[2]);
    if (cmd == "click" && argc == 4) return Click(argv[2], argv[3]);
    if (cmd == "set-text" && argc == 5) return SetEditText(argv[2], std::atoi(argv[3]), argv[4]);
    if (cmd == "type" && argc == 5) return Type(argv[2], std::atoi(argv[3]), argv[4]);
    if (cmd == "menu" && argc == 4) return Menu(argv[2], argv[3][0]);
    if (cmd == "boxes" && argc == 4) return Boxes(std::strtoul(argv[2], nullptr, 10), argv[3]);
    if (cmd == "close" && argc == 3) return Close(argv[2]);
    if (cmd == "open-port" && argc == 3) return OpenPort(argv[2]);
    if (cmd == "deny-write" && argc == 3) return DenyWrite(argv[2]);
    if (cmd == "hold-lock" && argc == 3) return HoldLock(argv[2]);
    if (cmd == "hold-folder" && argc == 4) return HoldFolder(argv[2], argv[3]);
    if (cmd == "accessible" && argc == 3) return Accessible(argv[2]);
    if (cmd == "live" && argc == 4) return Live(argv[2], std::strtoul(argv[3], nullptr, 10));
    if (cmd == "manifest" && argc == 3) return Manifest(argv[2]);
    if (cmd == "version" && argc == 3) return Version(argv[2]);
    if (cmd == "pipe-send" && argc == 3) return PipeSend(argv[2]);
    if (cmd == "pipe-state" && argc == 2) return PipeState();
    if (cmd == "pipe-serve" && argc == 2) return PipeServe();
    std::fprintf(stderr,
                 "usage: wintool wait-window|wait-active|controls|click|set-text|type|menu|boxes|close|open-port|deny-write|"
                 "hold-lock|hold-folder|accessible|live|manifest|version|pipe-send|pipe-state|pipe-serve ...\n");
    return 2;
}
