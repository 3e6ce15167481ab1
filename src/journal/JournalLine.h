#pragma once
// One line of the card journal: a CSV record (RFC 4180) in the columns that the
// access-control system imports. Portable: no Win32.
#include "vcl/System.h"

// What the line tells, each field already in UTF-8.
struct TJournalLine {
    AnsiString Event;    // unique on the desk; the same when the line is written again
    AnsiString Time;     // local time, ISO 8601 with the UTC offset (LocalIsoTime)
    AnsiString Computer;
    AnsiString User;     // DOMAIN\user
    AnsiString Version;
    AnsiString Action;   // "write", "write-seq" or "read"
    AnsiString Site;
    AnsiString Card;
    AnsiString Expiry;
    AnsiString Outcome;  // "ok", "failed" or "unknown"
    AnsiString Reply;    // the device's answer in hex when it was no success, else empty
};

// The file's first bytes: the UTF-8 byte order mark and the header line, CRLF included.
extern const char* const JournalFileStart;

// A field as it goes into a line. Card data comes from whoever made the card, so
// what it says must not become something else in the file or in a spreadsheet:
// each control character (C0, DEL, and C1 in UTF-8) is shown as \xNN; a field
// that a spreadsheet would take for a formula (=, +, -, @ first) gets a leading
// '; a field that holds a comma or a double quote is quoted as RFC 4180 says,
// its own double quotes doubled.
AnsiString CsvField(const AnsiString& text);

// The whole record, CRLF included: one line, whatever its fields hold.
AnsiString FormatJournalLine(const TJournalLine& line);

// Whether text is a whole line as FormatJournalLine writes it (CRLF included)
// that names this computer and user: the only lines that the pending file may
// hand on to the journal.
bool IsLineOfDesk(const AnsiString& text, const AnsiString& computer, const AnsiString& user);

// The fields of a whole line as FormatJournalLine writes it (CRLF included), as
// the file shows them; false for anything else.
bool ParseJournalLine(const AnsiString& text, TJournalLine& line);

// Bytes as upper-case hex digits, two per byte, nothing between.
AnsiString HexText(const AnsiString& bytes);

// "2026-03-05T14:07:09+01:00": a local time to the second with its offset from
// UTC in minutes (east positive).
AnsiString LocalIsoTime(int year, int month, int day, int hour, int minute, int second,
                        int utcOffsetMinutes);
