#pragma once
// Text that the database hands the window (a holder's time, computer, user and
// state; a driver's message) is whatever a login stored there, or a driver
// said: before it leaves the database's unit, it is cut to one line of plain
// text that cannot run on for pages. Portable: no Win32.
#include <cstddef>
#include <string>

// The longest field the window shows from the database, in characters.
const std::size_t ShownFieldChars = 64;
// A driver's message is longer by nature.
const std::size_t ShownMessageChars = 256;

// text with every control character (C0 with CR, LF and tab, DEL, C1), line
// and paragraph separator and direction override as one blank, cut after
// maxChars characters with "..." (never inside a surrogate pair).
std::wstring ShownDatabaseText(const std::wstring& text, std::size_t maxChars);
