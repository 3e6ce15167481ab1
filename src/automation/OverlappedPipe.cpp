/*
 * Starts reads and writes on a pipe without waiting for them and collects their results later. The
 * order is begin, wait on that operation's event, then take the result, before the next one of the
 * same kind begins: each kind has just one OVERLAPPED and one buffer. The pending flags carry what
 * is unfinished to the destructor.
 */
#include "automation/OverlappedPipe.h"

TOverlappedPipe::TOverlappedPipe(HANDLE pipe, bool owned) : FPipe(pipe), FOwned(owned) {
    FRead.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    FWrite.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TOverlappedPipe::~TOverlappedPipe() {
    if (FReadPending || FWritePending) CancelIoEx(FPipe, nullptr);
    DWORD ignored = 0;
    if (FReadPending) GetOverlappedResult(FPipe, &FRead, &ignored, TRUE);
    if (FWritePending) GetOverlappedResult(FPipe, &FWrite, &ignored, TRUE);
    if (FOwned) CloseHandle(FPipe);
    CloseHandle(FRead.hEvent);
    CloseHandle(FWrite.hEvent);
}

void TOverlappedPipe::BeginRead() {
    ResetEvent(FRead.hEvent);
    FReadFailed = !ReadFile(FPipe, FBuffer, sizeof FBuffer, nullptr, &FRead) && GetLastError() != ERROR_IO_PENDING;
    FReadPending = !FReadFailed;
    // A failed start would leave the event unset and a waiter hanging. BeginWrite does not set its
    // event, so after false nobody may wait on it.
    if (FReadFailed) SetEvent(FRead.hEvent);
}

std::string TOverlappedPipe::ReadResult() {
    if (FReadFailed) return {};
    DWORD got = 0;
    const bool ok = GetOverlappedResult(FPipe, &FRead, &got, FALSE);
    FReadPending = !ok && GetLastError() == ERROR_IO_INCOMPLETE;
    return ok ? std::string(FBuffer, got) : std::string();
}

bool TOverlappedPipe::BeginWrite(const std::string& bytes) {
    ResetEvent(FWrite.hEvent);
    FWriting = bytes;
    FWritePending = WriteFile(FPipe, FWriting.data(), static_cast<DWORD>(FWriting.size()), nullptr, &FWrite) ||
                    GetLastError() == ERROR_IO_PENDING;
    return FWritePending;
}

bool TOverlappedPipe::WriteResult(size_t bytes) {
    DWORD put = 0;
    const bool ok = GetOverlappedResult(FPipe, &FWrite, &put, FALSE);
    FWritePending = !ok && GetLastError() == ERROR_IO_INCOMPLETE;
    return ok && put == bytes;
}
