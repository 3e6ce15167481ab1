#include "automation/PipeServer.h"

#include "automation/JobMessage.h"
#include "automation/OverlappedPipe.h"
#include "automation/PipeSecurity.h"
#include "vcl/Application.h"

namespace {

// A client that connects and says nothing holds no one else up longer than this;
// after the exit line, the client is given as long to read it and leave.
const DWORD RequestWaitMs = 10000;
const DWORD LeaveWaitMs = 5000;
const DWORD PipeBufferBytes = 64 * 1024;

enum class Io { Done, Failed, Stopped, TimedOut };

}  // namespace

// One connected client; every wait also ends at the server's stop.
class TPipeServer::TConnection : public TOverlappedPipe {
public:
    TConnection(HANDLE pipe, HANDLE stop) : TOverlappedPipe(pipe, false), FStop(stop) {}

    // Reads until a line end: Done with line, Failed for a client gone or a line
    // longer than MaxRequestBytes (tooLong set).
    Io ReadLine(std::string& line, bool& tooLong) {
        tooLong = false;
        std::string text;
        for (;;) {
            const size_t end = text.find('\n');
            if (end != std::string::npos) {
                line = text.substr(0, end);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return Io::Done;
            }
            if (text.size() > MaxRequestBytes) {
                tooLong = true;
                return Io::Failed;
            }
            StartRead();
            const Io io = Wait(ReadEnded(), RequestWaitMs);
            if (io != Io::Done) return io;
            const std::string got = ReadResult();
            if (got.empty()) return Io::Failed;
            text += got;
        }
    }

    Io Write(const std::string& bytes) {
        if (!BeginWrite(bytes)) return Io::Failed;
        const Io io = Wait(WriteEnded(), INFINITE);
        return io == Io::Done && !WriteResult(bytes.size()) ? Io::Failed : io;
    }

    // A read that ends when the client sends or leaves.
    void StartRead() { BeginRead(); }
    bool ClientLeft() { return ReadResult().empty(); }

    // Until the client has read the last line and closed its end: what it still
    // sends is dropped.
    void LetLeave() {
        const ULONGLONG since = GetTickCount64();
        for (;;) {
            const ULONGLONG passed = GetTickCount64() - since;
            if (passed >= LeaveWaitMs) return;
            StartRead();
            if (Wait(ReadEnded(), static_cast<DWORD>(LeaveWaitMs - passed)) != Io::Done || ClientLeft()) return;
        }
    }

    Io Wait(HANDLE event, DWORD ms) const {
        const HANDLE events[] = {FStop, event};
        switch (WaitForMultipleObjects(2, events, FALSE, ms)) {
        case WAIT_OBJECT_0: return Io::Stopped;
        case WAIT_OBJECT_0 + 1: return Io::Done;
        case WAIT_TIMEOUT: return Io::TimedOut;
        default: return Io::Failed;
        }
    }

private:
    HANDLE FStop;
};

TPipeServer::TPipeServer(JobArrived onJob, JobCancelled onCancel)
    : TThread(true), FOnJob(std::move(onJob)), FOnCancel(std::move(onCancel)),
      FStop(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    Start();
}

TPipeServer::~TPipeServer() {
    TerminateAndWait();
    CloseHandle(FStop);
}

void TPipeServer::TerminatedSet() { SetEvent(FStop); }

// A second window of the same user finds the name taken (the first instance
// only): the first window serves the pipe.
void TPipeServer::Execute() {
    TPipeSecurity security;
    const HANDLE pipe = CreateNamedPipeW(
        AutomationPipeName().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, PipeBufferBytes,
        PipeBufferBytes, 0, security.Attributes());
    if (pipe == INVALID_HANDLE_VALUE) return;
    OVERLAPPED connect{};
    connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    while (!Terminated()) {
        ResetEvent(connect.hEvent);
        bool connected = ConnectNamedPipe(pipe, &connect) || GetLastError() == ERROR_PIPE_CONNECTED;
        const DWORD error = connected ? ERROR_SUCCESS : GetLastError();
        // A client that came and went before the connection was taken; any
        // other failure would fail again at once: the pipe is given up.
        if (!connected && error != ERROR_IO_PENDING && error != ERROR_NO_DATA) break;
        if (error == ERROR_IO_PENDING) {
            const HANDLE events[] = {FStop, connect.hEvent};
            DWORD ignored = 0;
            connected = WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 &&
                        GetOverlappedResult(pipe, &connect, &ignored, FALSE);
        }
        if (connected) {
            TConnection connection(pipe, FStop);
            Serve(connection);
        }
        CancelIo(pipe);
        DisconnectNamedPipe(pipe);
    }
    CloseHandle(connect.hEvent);
    CloseHandle(pipe);
}

// The client's process is checked before its request is read: the same user's only.
void TPipeServer::Serve(TConnection& connection) {
    ULONG pid = 0;
    std::string problem;
    if (!GetNamedPipeClientProcessId(connection.Pipe(), &pid) || !RunsAsThisUser(pid, problem)) return;
    std::string line;
    bool tooLong = false;
    const Io io = connection.ReadLine(line, tooLong);
    TJobRequest request;
    if (io == Io::Done && JobRequestFromJson(line, request, problem)) return RunJob(connection, request);
    if (io != Io::Done && !tooLong) return;
    if (tooLong) problem = "the request is longer than " + std::to_string(MaxRequestBytes) + " bytes";
    if (connection.Write(ErrorJson(problem) + "\n" + ExitJson(2) + "\n") == Io::Done) connection.LetLeave();
}

// The window's lines until the exit line. Whatever the client sends meanwhile
// (its Ctrl+C) and its leaving are a Cancel, handed to the GUI thread; the job
// then ends with its exit line as any other.
void TPipeServer::RunJob(TConnection& connection, const TJobRequest& request) {
    auto channel = std::make_shared<TJobChannel>();
    // The routines hold copies of the handlers: the server may be gone by the
    // time the GUI thread runs them (its owner runs what is left as it goes).
    TThread::Queue(
        [onJob = FOnJob, channel, request] { Application->CallGuarded([&] { onJob(channel, request); }); });
    bool present = true;
    const auto cancel = [this, channel] {
        TThread::Queue([onCancel = FOnCancel, channel] { Application->CallGuarded([&] { onCancel(channel); }); });
    };
    connection.StartRead();
    for (;;) {
        const HANDLE events[] = {FStop, channel->Wake(), connection.ReadEnded()};
        const DWORD which = WaitForMultipleObjects(present ? 3 : 2, events, FALSE, INFINITE);
        if (which == WAIT_OBJECT_0 + 2) {
            cancel();
            present = !connection.ClientLeft();
            if (present) connection.StartRead();
            continue;
        }
        if (which != WAIT_OBJECT_0 + 1) return;
        // What came meanwhile goes in one write: the exit line is the last the window puts.
        std::string lines;
        bool last = false;
        for (const std::string& line : channel->TakeAll()) {
            lines += line + "\n";
            last = ParseAnswerLine(line).Kind == TAnswerLine::Kind::Exit;
        }
        if (present && !lines.empty() && connection.Write(lines) != Io::Done) {
            present = false;
            cancel();
        }
        if (last) {
            if (present) connection.LetLeave();
            return;
        }
    }
}
