#include "automation/PipeServer.h"

#include "automation/JobMessage.h"
#include "automation/OverlappedPipe.h"
#include "automation/PipeSecurity.h"
#include "vcl/Application.h"
#include "vcl/Thread.h"

namespace {

// A client that connects and says nothing holds no one else up longer than this;
// after the exit line, the client is given as long to read it and leave.
const DWORD RequestWaitMs = 10000;
const DWORD LeaveWaitMs = 5000;
const DWORD PipeBufferBytes = 64 * 1024;
// Clients served at once, each waiting its turn in the window; one more finds
// the pipe busy and tries again. Instances are made as clients come and kept.
const DWORD MaxClients = 16;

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
            if (TakeLine(text, line)) return Io::Done;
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

namespace {

// The first instance takes the name: a second window of the same user finds it
// taken, and the first window serves the pipe. INVALID_HANDLE_VALUE when it
// cannot be made (MaxClients are, the name is another's, no descriptor).
HANDLE CreateInstance(bool first) {
    try {
        TPipeSecurity security;
        return CreateNamedPipeW(
            AutomationPipeName().c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, MaxClients, PipeBufferBytes,
            PipeBufferBytes, 0, security.Attributes());
    } catch (const Exception&) {
        return INVALID_HANDLE_VALUE;
    }
}

}  // namespace

// One instance of the pipe and the thread that serves its clients, one after
// the other, until the server stops (every wait also ends then).
class TPipeServer::TInstance : public TThread {
public:
    TInstance(TPipeServer& server, HANDLE pipe) : TThread(true), FServer(server), FPipe(pipe) { Start(); }
    ~TInstance() override {
        TerminateAndWait();
        CloseHandle(FPipe);
    }

protected:
    void Execute() override {
        OVERLAPPED connect{};
        connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        for (;;) {
            const Accept accepted = FServer.AcceptClient(FPipe, connect);
            if (accepted == Accept::Stopped || accepted == Accept::Failed) break;
            if (accepted == Accept::Client) ServeClient();
            DisconnectNamedPipe(FPipe);
        }
        FServer.ListeningEnds();
        CloseHandle(connect.hEvent);
    }

private:
    void ServeClient() {
        FServer.ListeningEnds();
        {
            TConnection connection(FPipe, FServer.FStop);
            FServer.Serve(connection);
        }
        FServer.ListeningAgain();
    }

    TPipeServer& FServer;
    const HANDLE FPipe;
};

TPipeServer::TPipeServer(JobArrived onJob, JobCancelled onCancel)
    : FOnJob(std::move(onJob)), FOnCancel(std::move(onCancel)), FStop(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    std::lock_guard<std::mutex> lock(FLock);
    AddInstance(true);
}

// A job's client still connected is left without its exit line.
TPipeServer::~TPipeServer() {
    SetEvent(FStop);
    std::vector<std::unique_ptr<TInstance>> instances;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
        instances.swap(FInstances);
    }
    instances.clear();
    CloseHandle(FStop);
}

// Guard: FLock.
void TPipeServer::AddInstance(bool first) {
    const HANDLE pipe = CreateInstance(first);
    if (pipe == INVALID_HANDLE_VALUE) return;
    FInstances.push_back(std::make_unique<TInstance>(*this, pipe));
    ++FListening;
}

// An instance took a client (or was given up). When it was the last one
// listening, another one listens before that client is served (MaxClients at
// most): the next client's request comes in its turn, and the name is never
// free for another program to take.
void TPipeServer::ListeningEnds() {
    std::lock_guard<std::mutex> lock(FLock);
    --FListening;
    if (FListening == 0 && !FStopping && FInstances.size() < MaxClients) AddInstance(false);
}

void TPipeServer::ListeningAgain() {
    std::lock_guard<std::mutex> lock(FLock);
    ++FListening;
}

TPipeServer::Accept TPipeServer::AcceptClient(HANDLE pipe, OVERLAPPED& connect) const {
    ResetEvent(connect.hEvent);
    if (ConnectNamedPipe(pipe, &connect) || GetLastError() == ERROR_PIPE_CONNECTED) return Accept::Client;
    // A client that came and went before the connection was taken; any other
    // failure would fail again at once: the instance is given up.
    if (GetLastError() == ERROR_NO_DATA) return Accept::Gone;
    if (GetLastError() != ERROR_IO_PENDING) return Accept::Failed;
    const HANDLE events[] = {FStop, connect.hEvent};
    const bool connected = WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
    if (!connected) CancelIo(pipe);
    DWORD ignored = 0;
    const bool taken = GetOverlappedResult(pipe, &connect, &ignored, TRUE);
    if (!connected) return Accept::Stopped;
    return taken ? Accept::Client : Accept::Gone;
}

// The client's process is checked before its request is read: the same user's only.
void TPipeServer::Serve(TConnection& connection) const {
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
void TPipeServer::RunJob(TConnection& connection, const TJobRequest& request) const {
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
