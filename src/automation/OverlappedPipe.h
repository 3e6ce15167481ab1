#pragma once
// One end of the automation pipe with overlapped I/O: a read and a write under
// way at once, each with an event of its own (set when it ends), so that a
// wait can also watch something else: the server's stop, a Ctrl+C.
#include <windows.h>

#include <string>

class TOverlappedPipe {
public:
    // owned: the pipe's handle is closed with this.
    TOverlappedPipe(HANDLE pipe, bool owned);
    // Cancels what is under way, and waits for it to end: until then the
    // system still writes into this object's buffer and OVERLAPPED structures.
    ~TOverlappedPipe();
    TOverlappedPipe(const TOverlappedPipe&) = delete;
    TOverlappedPipe& operator=(const TOverlappedPipe&) = delete;

    HANDLE Pipe() const { return FPipe; }
    HANDLE ReadEnded() const { return FRead.hEvent; }
    HANDLE WriteEnded() const { return FWrite.hEvent; }

protected:
    // Starts a read into the buffer; its event is set also when it fails at once.
    void BeginRead();
    // What the ended read brought; empty when the pipe ended or failed.
    std::string ReadResult();
    // Starts the write of a copy of bytes (the system reads it until the write
    // ends, which may be after the caller's bytes are gone); false when it failed at once.
    bool BeginWrite(const std::string& bytes);
    // Whether the ended write put every byte.
    bool WriteResult(size_t bytes);

private:
    HANDLE FPipe;
    bool FOwned;
    // The last read failed as it was started: it has no result.
    bool FReadFailed = false;
    // Started, and its result not yet taken: it may still be under way.
    bool FReadPending = false;
    bool FWritePending = false;
    OVERLAPPED FRead{};
    OVERLAPPED FWrite{};
    char FBuffer[4096];
    std::string FWriting;  // the bytes of the last write
};
