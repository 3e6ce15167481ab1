#include "automation/OverlappedPipe.h"

TOverlappedPipe::TOverlappedPipe(HANDLE pipe, bool owned) : FPipe(pipe), FOwned(owned) {
    FRead.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FWrite.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TOverlappedPipe::~TOverlappedPipe() {
    CancelIo(FPipe);
    if (FOwned) CloseHandle(FPipe);
    CloseHandle(FRead.hEvent);
    CloseHandle(FWrite.hEvent);
}

void TOverlappedPipe::BeginRead() {
    ResetEvent(FRead.hEvent);
    FReadFailed = !ReadFile(FPipe, FBuffer, sizeof FBuffer, nullptr, &FRead) && GetLastError() != ERROR_IO_PENDING;
    if (FReadFailed) SetEvent(FRead.hEvent);
}

std::string TOverlappedPipe::ReadResult() {
    DWORD got = 0;
    if (FReadFailed || !GetOverlappedResult(FPipe, &FRead, &got, FALSE)) return {};
    return std::string(FBuffer, got);
}

bool TOverlappedPipe::BeginWrite(const std::string& bytes) {
    ResetEvent(FWrite.hEvent);
    return WriteFile(FPipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &FWrite) ||
           GetLastError() == ERROR_IO_PENDING;
}

bool TOverlappedPipe::WriteResult(size_t bytes) {
    DWORD put = 0;
    return GetOverlappedResult(FPipe, &FWrite, &put, FALSE) && put == bytes;
}
