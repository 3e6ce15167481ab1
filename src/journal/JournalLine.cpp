#include "journal/JournalLine.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

// The byte order mark lets a spreadsheet that opens the file by its name take it
// as UTF-8; importers skip it with the header.
const char* const JournalFileStart =
    "\xEF\xBB\xBF" "event,time,computer,user,version,action,site,card,expiry,outcome,reply\r\n";

namespace {

const char HexDigits[] = "0123456789ABCDEF";
const char* const LineEnd = "\r\n";
const size_t ColumnCount = 11;

void AppendHex(AnsiString& text, unsigned char byte) {
    text += HexDigits[byte >> 4];
    text += HexDigits[byte & 0xF];
}

bool IsC1Control(const AnsiString& text, size_t at) {
    if (static_cast<unsigned char>(text[at]) != 0xC2 || at + 1 >= text.size()) return false;
    const unsigned char next = static_cast<unsigned char>(text[at + 1]);
    return next >= 0x80 && next <= 0x9F;
}

// No line break, tab or other control character reaches the file: a reader of
// the journal (or an importer) would take it for the end of a line or a field.
AnsiString WithoutControls(const AnsiString& text) {
    AnsiString shown;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F || IsC1Control(text, i)) {
            if (c == 0xC2) ++i;
            shown += "\\x";
            AppendHex(shown, static_cast<unsigned char>(text[i]));
        } else {
            shown += text[i];
        }
    }
    return shown;
}

// The field's text as the file holds it, before quoting. A spreadsheet computes
// a cell that begins with one of =+-@; the common guard is a leading '.
AnsiString ShownField(const AnsiString& text) {
    AnsiString shown = WithoutControls(text);
    if (!shown.empty() && AnsiString("=+-@").find(shown[0]) != AnsiString::npos) shown.insert(0, 1, '\'');
    return shown;
}

// The fields of the one record that text is, CRLF at its end and nowhere else;
// false when it is not such a record.
bool SplitRecord(const AnsiString& text, std::vector<AnsiString>& fields) {
    const size_t end = text.find(LineEnd);
    if (end == AnsiString::npos || end + 2 != text.size()) return false;
    AnsiString field;
    bool quoted = false;
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (quoted && c == '"' && i + 1 < end && text[i + 1] == '"') {
            field += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return !quoted;
}

}  // namespace

AnsiString CsvField(const AnsiString& text) {
    const AnsiString shown = ShownField(text);
    if (shown.find_first_of(",\"") == AnsiString::npos) return shown;
    AnsiString quoted = "\"";
    for (char c : shown) {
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
    return record + LineEnd;
}

// A line is taken only as this program writes it: its fields, written again,
// give the very same bytes, so nothing in it was added or changed by hand.
bool IsLineOfDesk(const AnsiString& text, const AnsiString& computer, const AnsiString& user) {
    TJournalLine line;
    return ParseJournalLine(text, line) && line.Computer == ShownField(computer) && line.User == ShownField(user);
}

bool ParseJournalLine(const AnsiString& text, TJournalLine& line) {
    std::vector<AnsiString> f;
    if (!SplitRecord(text, f) || f.size() != ColumnCount) return false;
    const TJournalLine parsed{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
    if (FormatJournalLine(parsed) != text) return false;
    line = parsed;
    return true;
}

AnsiString HexText(const AnsiString& bytes) {
    AnsiString hex;
    for (unsigned char b : bytes) AppendHex(hex, b);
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
