#include "PipeTestClient.h"

#include "automation/JobMessage.h"
#include "automation/PipeSecurity.h"

namespace pipetest {

namespace {

double Seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

HANDLE OpenPipe(ULONGLONG deadline) {
    const std::wstring name = AutomationPipeName();
    for (;;) {
        const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                        nullptr);
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return pipe;
        if (GetTickCount64() >= deadline) return INVALID_HANDLE_VALUE;
        WaitNamedPipeW(name.c_str(), 100);
    }
}

}  // namespace

TPipeTestClient::TPipeTestClient(ULONGLONG deadline) : FDeadline(deadline), FPipe(OpenPipe(deadline)) {}

TPipeTestClient::~TPipeTestClient() {
    if (Open()) CloseHandle(FPipe);
}

// One overlapped transfer, waited for until the deadline; the bytes moved, or -1.
long TPipeTestClient::Transfer(bool write, char* bytes, DWORD size) {
    OVERLAPPED io{};
    io.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const BOOL done = write ? WriteFile(FPipe, bytes, size, nullptr, &io) : ReadFile(FPipe, bytes, size, nullptr, &io);
    const bool pending = !done && GetLastError() == ERROR_IO_PENDING;
    if (pending) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now < FDeadline ? static_cast<DWORD>(FDeadline - now) : 0;
        if (WaitForSingleObject(io.hEvent, left) != WAIT_OBJECT_0) CancelIoEx(FPipe, &io);
    }
    DWORD moved = 0;
    const bool ok = (done || pending) && GetOverlappedResult(FPipe, &io, &moved, TRUE);
    CloseHandle(io.hEvent);
    return ok ? static_cast<long>(moved) : -1;
}

bool TPipeTestClient::Send(const std::string& line) {
    std::string bytes = line + "\n";
    return Open() && Transfer(true, &bytes[0], static_cast<DWORD>(bytes.size())) == static_cast<long>(bytes.size());
}

bool TPipeTestClient::ReadLine(std::string& line) {
    char piece[4096];
    for (;;) {
        if (TakeLine(FText, line)) return true;
        const long got = Open() ? Transfer(false, piece, sizeof piece) : -1;
        if (got <= 0) return false;
        FText.append(piece, static_cast<size_t>(got));
    }
}

TPipeExchange ExchangeOverPipe(const std::string& request, unsigned timeoutMs) {
    TPipeExchange exchange;
    TPipeTestClient client(GetTickCount64() + timeoutMs);
    if (!client.Open()) {
        exchange.Failure = "the pipe cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return exchange;
    }
    exchange.Opened = Seconds();
    if (!client.Send(request)) {
        exchange.Failure = "the request cannot be written";
        return exchange;
    }
    exchange.Sent = Seconds();
    for (std::string line; client.ReadLine(line);) {
        const TAnswerLine answer = ParseAnswerLine(line);
        if (answer.Kind != TAnswerLine::Kind::Exit) {
            exchange.Lines.push_back(line);
            continue;
        }
        exchange.Answered = Seconds();
        exchange.Exit = answer.Code;
        exchange.Ended = true;
        return exchange;
    }
    exchange.Failure = "no exit line came in time, or the pipe ended before it";
    return exchange;
}

}  // namespace pipetest
