#include "UnpluggableLine.h"

#include <algorithm>
#include <cstdlib>

namespace devicetest {

namespace {

// How long socat may take to start and connect, on a loaded machine.
const long StartSeconds = 10;

std::string WindowsPath(std::string unixPath) {
    for (char& c : unixPath) {
        if (c == '/') c = '\\';
    }
    return "Z:" + unixPath;
}

}  // namespace

UnpluggableLine::UnpluggableLine() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    const char* ports = getenv("VESK_PORTS_DIR");  // where the session's port links are
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (!ports || listener_ == INVALID_SOCKET ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return;
    }
    std::string command = std::string("/usr/bin/socat pty,raw,echo=0,link=") + ports +
                          "/com1 tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // socat's output goes to a log beside the links: never into this program's
    // own output, which ctest would wait on for as long as socat runs.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE log = CreateFileA(WindowsPath(std::string(ports) + "/unpluggable-line.log").c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = log;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
    if (!started) return;
    // Wine gives no handles for a Unix program; its connection says it runs.
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(listener_, &ready);
    timeval wait{StartSeconds, 0};
    if (select(0, &ready, nullptr, nullptr, &wait) == 1) device_ = accept(listener_, nullptr, nullptr);
}

UnpluggableLine::~UnpluggableLine() {
    Unplug();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    WSACleanup();
}

std::string UnpluggableLine::Hear(size_t count, DWORD timeoutMs) {
    std::string heard;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (Plugged() && heard.size() < count) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) break;
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(device_, &ready);
        const long left = static_cast<long>(deadline - now);
        timeval wait{left / 1000, (left % 1000) * 1000};
        if (select(0, &ready, nullptr, nullptr, &wait) != 1) break;
        char bytes[64];
        const int got = recv(device_, bytes, static_cast<int>(std::min<size_t>(sizeof bytes, count - heard.size())), 0);
        if (got <= 0) break;
        heard.append(bytes, static_cast<size_t>(got));
    }
    return heard;
}

void UnpluggableLine::Unplug() {
    if (device_ == INVALID_SOCKET) return;
    closesocket(device_);
    device_ = INVALID_SOCKET;
}

}  // namespace devicetest
