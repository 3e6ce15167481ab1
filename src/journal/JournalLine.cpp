#include "journal/JournalLine.h"

#include <cstdio>
#include <cstdlib>

// The byte order mark lets a spreadsheet that opens the file by its name take it
// as UTF-8; importers skip it with the header.
const char* const JournalFileStart =
    "\xEF\xBB\xBF" "event,time,computer,user,version,action,site,card,expiry,outcome,reply\r\n";

AnsiString CsvField(const AnsiString& text) {
    if (text.find_first_of(",\"\r\n") == AnsiString::npos) return text;
    AnsiString quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

AnsiString FormatJournalLine(const TJournalLine& line) {
    AnsiString record;
    const char* separator = "";
    for (const AnsiString* field : {&line.Event, &line.Time, &line.Computer, &line.User, &line.Version,
                                    &line.Action, &line.Site, &line.Card, &line.Expiry, &line.Outcome,
                                    &line.Reply}) {
        record += separator;
        record += CsvField(*field);
        separator = ",";
    }
    return record + "\r\n";
}

AnsiString HexText(const AnsiString& bytes) {
    static const char Digits[] = "0123456789ABCDEF";
    AnsiString hex;
    for (unsigned char b : bytes) {
        hex += Digits[b >> 4];
        hex += Digits[b & 0xF];
    }
    return hex;
}

AnsiString LocalIsoTime(int year, int month, int day, int hour, int minute, int second,
                        int utcOffsetMinutes) {
    const int offset = std::abs(utcOffsetMinutes);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", year, month, day, hour,
                  minute, second, utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}
