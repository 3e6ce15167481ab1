// The time of one setup-password check under Wine: one PBKDF2-HMAC-SHA256
// derivation with the iteration count that new hashes get.
//   password_bench [checks]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "settings/PasswordHash.h"
#include "settings/SetupPassword.h"

int main(int argc, char** argv) {
    const int checks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    const ByteString salt = RandomBytes(PasswordSaltBytes);
    std::vector<double> seconds;
    for (int i = 0; i < checks; ++i) {
        QueryPerformanceCounter(&start);
        DerivePasswordHash("SPARROW", salt, SetupPasswordIterations);
        QueryPerformanceCounter(&end);
        seconds.push_back(static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("setup password check, %u iterations: median %.3f s, fastest %.3f s, slowest %.3f s (%d checks)\n",
                SetupPasswordIterations, seconds[seconds.size() / 2], seconds.front(), seconds.back(), checks);
    return 0;
}
