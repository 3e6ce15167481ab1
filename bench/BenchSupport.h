#pragma once
// What the benchmarks share: a precise clock, a message pump that handles the
// application's messages as its loop would, percentiles, and the threads that
// a step of the program started, found from outside (the link and the journal
// export none of theirs).
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/CpuTime.h"
#include "vcl/Application.h"

namespace bench {

inline double Seconds() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Handles messages as the application's loop would until done() or timeoutMs.
inline bool Pump(const std::function<bool()>& done, DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        Application->ProcessMessages();
        if (done()) return true;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    }
}

// sorted must not be empty.
inline double Percentile(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// "median 1.0 ms, 99th percentile 2.0 ms, min 0.5 ms, max 3.0 ms" of times in
// ms, with as many decimals as asked for.
inline std::string Spread(std::vector<double> ms, int decimals = 1) {
    if (ms.empty()) return "no times";
    std::sort(ms.begin(), ms.end());
    char text[160];
    std::snprintf(text, sizeof text, "median %.*f ms, 99th percentile %.*f ms, min %.*f ms, max %.*f ms", decimals,
                  Percentile(ms, 0.5), decimals, Percentile(ms, 0.99), decimals, ms.front(), decimals, ms.back());
    return text;
}

// The ids of the process's threads that run now.
inline std::set<DWORD> ThreadIds() {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    }
    CloseHandle(snapshot);
    return ids;
}

// Threads to time, kept open so that their times stay readable after they end.
class Threads {
public:
    Threads() = default;
    // The threads that run now and did not when before was taken.
    explicit Threads(const std::set<DWORD>& before) {
        for (DWORD id : ThreadIds()) {
            if (!before.count(id)) FHandles.push_back(OpenThread(THREAD_QUERY_INFORMATION, FALSE, id));
        }
    }
    ~Threads() {
        for (HANDLE thread : FHandles) CloseHandle(thread);
    }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    Threads(Threads&& other) noexcept : FHandles(std::move(other.FHandles)) { other.FHandles.clear(); }
    Threads& operator=(Threads&& other) noexcept {
        std::swap(FHandles, other.FHandles);
        return *this;
    }

    size_t Count() const { return FHandles.size(); }
    // Under Wine in steps of 10 ms: figures want runs long enough for that.
    double CpuSeconds() const {
        double seconds = 0;
        for (HANDLE thread : FHandles) seconds += ThreadCpuSeconds(thread);
        return seconds;
    }

private:
    std::vector<HANDLE> FHandles;
};

// The threads that step started.
inline Threads StartedBy(const std::function<void()>& step) {
    const std::set<DWORD> before = ThreadIds();
    step();
    return Threads(before);
}

}  // namespace bench
