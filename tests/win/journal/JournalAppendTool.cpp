// journal_append_tool FOLDER TAG COUNT: appends COUNT lines "TAG,<n>,<filler>"
// to the journal in FOLDER, one append each, as the program's writer does. For
// the test of several processes appending to one journal. An append that found
// the journal or its lock held by the other process is tried again, as the
// writer tries the lines again from the pending file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "journal/JournalFiles.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    TJournalPlaces places;
    places.Folder = argv[1];
    places.Journal = places.Folder + L"\\cards-TEST.csv";
    const std::wstring tag = argv[2];
    const int count = _wtoi(argv[3]);
    for (int n = 1; n <= count; ++n) {
        char line[200];
        // Long enough that a line torn by another process's append would show.
        std::snprintf(line, sizeof line, "%ls,%d,%0120d\r\n", tag.c_str(), n, n);
        TJournalFault fault;
        do {
            fault = AppendToJournal(places, line);
        } while (fault.Error == ERROR_LOCK_VIOLATION || fault.Error == ERROR_SHARING_VIOLATION);
        if (fault) {
            std::fprintf(stderr, "line %d: error %lu\n", n, fault.Error);
            return 1;
        }
    }
    return 0;
}
