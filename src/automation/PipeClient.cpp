#include "automation/PipeClient.h"

#include <algorithm>
#include <cstdio>

#include "automation/JobMessage.h"
#include "automation/OverlappedPipe.h"
#include "automation/PipeSecurity.h"
#include "console/CardOutput.h"
#include "console/ConsoleControl.h"
#include "console/ExitCode.h"
#include "vcl/Application.h"

namespace {

// How often a client that found every instance taken looks again.
const DWORD BusyRetryMs = 1000;
const char* const CancelLine = "{\"cancel\":true}\n";

int Fail(ExitCode code, const std::string& text) {
    std::fprintf(stderr, "VeskCard: %s\n", text.c_str());
    return code;
}

}  // namespace

HANDLE OpenAutomationPipe(ULONGLONG timeoutMs) {
    const std::wstring name = AutomationPipeName();
    const ULONGLONG since = GetTickCount64();
    for (;;) {
        const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                        nullptr);
        if (pipe != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) return pipe;
        const ULONGLONG waited = GetTickCount64() - since;
        if (waited >= timeoutMs) {
            SetLastError(ERROR_PIPE_BUSY);
            return INVALID_HANDLE_VALUE;
        }
        // Returns as soon as an instance is free.
        WaitNamedPipeW(name.c_str(), static_cast<DWORD>(std::min<ULONGLONG>(BusyRetryMs, timeoutMs - waited)));
    }
}

namespace {

// A Ctrl+C is handed to this thread as a queued routine: it writes while a read waits.
class TClientPipe : public TOverlappedPipe {
public:
    explicit TClientPipe(HANDLE pipe) : TOverlappedPipe(pipe, true) {}

    bool Write(const std::string& bytes) {
        if (!BeginWrite(bytes)) return false;
        WaitForSingleObject(WriteEnded(), INFINITE);
        return WriteResult(bytes.size());
    }

    // The next line (no line end); false when the pipe ended first or the line
    // is longer than any the window sends. Serves queued routines meanwhile.
    bool ReadLine(std::string& line) {
        for (;;) {
            if (TakeLine(FText, line)) return true;
            if (FText.size() > MaxWindowLineBytes || !ReadSome()) return false;
        }
    }

private:
    bool ReadSome() {
        BeginRead();
        const HANDLE ended = ReadEnded();
        while (MsgWaitForMultipleObjects(1, &ended, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
            Application->ProcessMessages();
        }
        const std::string got = ReadResult();
        FText += got;
        return !got.empty();
    }

    std::string FText;  // read and not yet taken
};

// The window's lines until its exit line, each as the windowless job gives it.
int TakeAnswers(TClientPipe& pipe, bool json) {
    const TCardOutput output(json);
    std::string line;
    while (pipe.ReadLine(line)) {
        const TAnswerLine answer = ParseAnswerLine(line);
        TCardReport report{};
        AnsiString message;
        switch (answer.Kind) {
        case TAnswerLine::Kind::Exit: return answer.Code;
        case TAnswerLine::Kind::Note: output.Note(answer.Text); break;
        case TAnswerLine::Kind::Error: std::fprintf(stderr, "VeskCard: %s\n", answer.Text.c_str()); break;
        case TAnswerLine::Kind::Card:
            if (!CardFromJson(line, report, message)) return Fail(ExitUnreachable, "the Vesk window sent a card line that is no card: " + line);
            output.Card(report, message);
            break;
        case TAnswerLine::Kind::Malformed: return Fail(ExitUnreachable, "the Vesk window sent a malformed line");
        }
    }
    return Fail(ExitUnreachable, "the Vesk window ended the job before telling its end (was it closed?)");
}

}  // namespace

std::optional<int> RunInWindow(const TJobRequest& request) {
    const unsigned timeoutSeconds = static_cast<unsigned>(request.Options.TimeoutSeconds);
    const HANDLE handle = OpenAutomationPipe(timeoutSeconds * 1000ULL);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (GetLastError() == ERROR_PIPE_BUSY) {
            return Fail(ExitCancelled, WindowBusyText(timeoutSeconds));
        }
        return Fail(ExitUnreachable, "the Vesk window's pipe cannot be opened (error " + std::to_string(GetLastError()) + ")");
    }
    TClientPipe pipe(handle);
    ULONG pid = 0;
    std::string problem = "the pipe's server cannot be told";
    if (!GetNamedPipeServerProcessId(handle, &pid) || !IsProgramOfThisUser(pid, L"Vesk.exe", problem)) {
        return Fail(ExitUnreachable, "refusing to hand the job to the pipe's server: " + problem);
    }
    if (!request.Options.Port.empty()) {
        return Fail(ExitRefused, "--port cannot be given while the Vesk window runs: the window owns the reader/writer");
    }
    std::string line;
    if (!JobRequestJson(request, line, problem)) return Fail(ExitRefused, problem);
    if (!pipe.Write(line + "\n")) return Fail(ExitUnreachable, "the job cannot be handed to the Vesk window");
    // Ctrl+C, Ctrl+Break, the console's close: the window cancels, and its exit line ends this.
    HandleConsoleControl([&pipe] { pipe.Write(CancelLine); });
    const int code = TakeAnswers(pipe, request.Options.Json);
    ConsoleSessionClosed();
    return code;
}
