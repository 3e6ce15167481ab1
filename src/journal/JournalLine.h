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

// A field as RFC 4180 writes it: in double quotes, its own doubled, when it holds
// a comma, a double quote, CR or LF; as it is otherwise.
AnsiString CsvField(const AnsiString& text);

// The whole record, CRLF included.
AnsiString FormatJournalLine(const TJournalLine& line);

// Bytes as upper-case hex digits, two per byte, nothing between.
AnsiString HexText(const AnsiString& bytes);

// "2026-03-05T14:07:09+01:00": a local time to the second with its offset from
// UTC in minutes (east positive).
AnsiString LocalIsoTime(int year, int month, int day, int hour, int minute, int second,
                        int utcOffsetMinutes);
