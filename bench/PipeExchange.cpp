#include "PipeExchange.h"

#include <windows.h>

#include "BenchSupport.h"
#include "automation/JobMessage.h"
#include "automation/PipeSecurity.h"

namespace bench {

namespace {

HANDLE OpenPipe(const std::wstring& name, ULONGLONG deadline) {
    for (;;) {
        const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                        nullptr);
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return pipe;
        if (GetTickCount64() >= deadline) return INVALID_HANDLE_VALUE;
        WaitNamedPipeW(name.c_str(), 100);
    }
}

// One overlapped transfer, waited for until deadline; the bytes moved, or -1.
long Transfer(HANDLE pipe, bool write, char* bytes, DWORD size, ULONGLONG deadline) {
    OVERLAPPED io{};
    io.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const BOOL done = write ? WriteFile(pipe, bytes, size, nullptr, &io) : ReadFile(pipe, bytes, size, nullptr, &io);
    if (!done && GetLastError() == ERROR_IO_PENDING) {
        const ULONGLONG now = GetTickCount64();
        if (WaitForSingleObject(io.hEvent, now < deadline ? static_cast<DWORD>(deadline - now) : 0) != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &io);
        }
    }
    DWORD moved = 0;
    const bool ok = (done || GetLastError() == ERROR_IO_PENDING) && GetOverlappedResult(pipe, &io, &moved, TRUE);
    CloseHandle(io.hEvent);
    return ok ? static_cast<long>(moved) : -1;
}

// Reads and parses lines until the exit line.
void ReadAnswers(HANDLE pipe, ULONGLONG deadline, PipeExchange& exchange) {
    std::string text;
    char piece[4096];
    for (long got; (got = Transfer(pipe, false, piece, sizeof piece, deadline)) > 0;) {
        text.append(piece, static_cast<size_t>(got));
        for (size_t end; (end = text.find('\n')) != std::string::npos;) {
            const std::string line = text.substr(0, end);
            text.erase(0, end + 1);
            const TAnswerLine answer = ParseAnswerLine(line);
            if (answer.Kind != TAnswerLine::Kind::Exit) {
                exchange.Lines.push_back(line);
                continue;
            }
            exchange.Answered = Seconds();
            exchange.Exit = answer.Code;
            exchange.Ended = true;
            return;
        }
    }
    exchange.Failure = "no exit line came in time, or the pipe ended before it";
}

}  // namespace

PipeExchange ExchangeOverPipe(const std::string& request, unsigned timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    PipeExchange exchange;
    const HANDLE pipe = OpenPipe(AutomationPipeName(), deadline);
    if (pipe == INVALID_HANDLE_VALUE) {
        exchange.Failure = "the pipe cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return exchange;
    }
    exchange.Opened = Seconds();
    std::string line = request + "\n";
    if (Transfer(pipe, true, line.data(), static_cast<DWORD>(line.size()), deadline) != static_cast<long>(line.size())) {
        exchange.Failure = "the request cannot be written";
    } else {
        exchange.Sent = Seconds();
        ReadAnswers(pipe, deadline, exchange);
    }
    CloseHandle(pipe);
    return exchange;
}

}  // namespace bench
