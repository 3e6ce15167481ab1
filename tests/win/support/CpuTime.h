/*
 * Adds the kernel and user time of a thread or of the process, so the difference of two readings
 * is the CPU used between them.
 */
#pragma once
// CPU time used so far, for showing that a wait waits instead of spinning.
#include <windows.h>

inline double CpuSeconds(const FILETIME& kernel, const FILETIME& user) {
    auto seconds = [](const FILETIME& t) {
        // FILETIME counts units of 100 ns in two halves: high 0 and low 25,000,000 give 2.5
        // seconds.
        return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

inline double ThreadCpuSeconds(HANDLE thread = GetCurrentThread()) {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(thread, &created, &exited, &kernel, &user);
    return CpuSeconds(kernel, user);
}

inline double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return CpuSeconds(kernel, user);
}
