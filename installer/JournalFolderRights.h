#pragma once
// The card journal's default folder, made by the packages with rights of its
// own: every user of the desk may create the journal in it and append lines,
// no one but administrators and the system may change or delete them.
#include <string>

// The folder's security descriptor (SDDL), protected from the rights that the
// folders above would pass on.
extern const char* const JournalFolderSddl;

// Makes %ProgramData%\Zelvantrik\Vesk (and what is missing above it) and sets
// its rights, also when it is there already: they pass on to the journal files
// in it. Returns "" or what failed, with the system's error text.
std::string MakeJournalFolder();
