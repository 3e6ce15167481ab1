#pragma once
// The card journal's folders, made by the packages with rights of their own:
// every user of the desk may create the journal in them and append lines, no one
// but administrators and the system may change or delete them.
#include <string>

// The journal folder's owner and access list (SDDL), protected from the rights
// that the folders above would pass on.
extern const char* const JournalFolderSddl;

// The same for the folders that the packages make above a journal folder
// (%ProgramData%\Zelvantrik): users may look in, nothing more.
extern const char* const ParentFolderSddl;

// Makes %ProgramData%\Zelvantrik\Vesk and sets the owner and rights of both
// folders, also when they are there already. The journals made in them from then on
// get their rights from the folder; files already there keep their own (a user may
// have put one there, or a hard link to another). Returns "" or what was refused or
// failed, with the system's error text.
std::string MakeJournalFolder();

// The same for a journal folder given to the packages, when it is a local one
// (a share's rights are its server's). Refused: a drive's root, a name with . or ..,
// the Windows folder or one in it, a system folder (ProgramData, Program Files, Users).
std::string MakeGivenJournalFolder(const std::string& folder);
