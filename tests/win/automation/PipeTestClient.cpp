#include "PipeTestClient.h"

#include <algorithm>

#include "automation/JobMessage.h"
#include "automation/PipeClient.h"

namespace pipetest {

namespace {

double Seconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

TPipeTestClient::TPipeTestClient(ULONGLONG deadline)
    : TOverlappedPipe(OpenAutomationPipe(deadline - std::min(deadline, GetTickCount64())), true),
      FDeadline(deadline) {}

bool TPipeTestClient::EndedInTime(HANDLE ended) const {
    const ULONGLONG now = GetTickCount64();
    return WaitForSingleObject(ended, now < FDeadline ? static_cast<DWORD>(FDeadline - now) : 0) == WAIT_OBJECT_0;
}

bool TPipeTestClient::Send(const std::string& line) {
    const std::string bytes = line + "\n";
    return Open() && BeginWrite(bytes) && EndedInTime(WriteEnded()) && WriteResult(bytes.size());
}

bool TPipeTestClient::ReadLine(std::string& line) {
    for (;;) {
        if (TakeLine(FText, line)) return true;
        if (!Open()) return false;
        BeginRead();
        const std::string got = EndedInTime(ReadEnded()) ? ReadResult() : std::string();
        if (got.empty()) return false;
        FText += got;
    }
}

TPipeExchange ExchangeOverPipe(const std::string& request, unsigned timeoutMs) {
    TPipeExchange exchange;
    TPipeTestClient client(GetTickCount64() + timeoutMs);
    if (!client.Open()) {
        exchange.Failure = "the pipe cannot be opened: no server, or every instance taken until the deadline";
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
