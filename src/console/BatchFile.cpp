#include "console/BatchFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace {

// Far beyond a day's cards; a file larger than this is not a batch.
const size_t MaxBatchBytes = 16 * 1024 * 1024;
const char* const ByteOrderMark = "\xEF\xBB\xBF";

// Splits one record off text at pos: its fields, and pos past its line end.
// False with problem set for a quote that never closes or text after a quoted field.
bool NextRecord(const std::string& text, size_t& pos, std::vector<std::string>& fields, std::string& problem) {
    fields.assign(1, std::string());
    bool quoted = false;
    bool afterQuote = false;  // a quoted field has ended: only a comma or the line end may follow
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
                fields.back() += '"';
                ++pos;
            } else {
                quoted = false;
                afterQuote = true;
            }
        } else if (c == ',') {
            fields.emplace_back();
            afterQuote = false;
        } else if (c == '\n' || c == '\r') {
            pos += (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
            return true;
        } else if (afterQuote) {
            problem = "text after a quoted field";
            return false;
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else {
            fields.back() += c;
        }
    }
    if (quoted) problem = "a quoted field does not end";
    return !quoted;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool BlankRecord(const std::vector<std::string>& fields) { return fields.size() == 1 && Trimmed(fields[0]).empty(); }

// Where each column is in a record; npos where the header has none.
struct TColumns {
    size_t card = std::string::npos, expiry = std::string::npos, site = std::string::npos;
    size_t count = 0;  // the header's fields: every row has as many
};

bool ReadHeader(const std::vector<std::string>& header, TColumns& columns, std::string& problem) {
    for (size_t i = 0; i < header.size(); ++i) {
        const std::string name = Lower(Trimmed(header[i]));
        size_t* column = name == "card" ? &columns.card : name == "expiry" ? &columns.expiry
                         : name == "site"                                 ? &columns.site
                                                                          : nullptr;
        if (!column) {
            problem = "line 1: unknown column \"" + header[i] + "\" (the columns are card, expiry, site)";
            return false;
        }
        if (*column != std::string::npos) {
            problem = "line 1: the column " + name + " is there twice";
            return false;
        }
        *column = i;
    }
    columns.count = header.size();
    if (columns.card == std::string::npos) problem = "line 1: no column card";
    return columns.card != std::string::npos;
}

std::string Cell(const std::vector<std::string>& fields, size_t column) {
    return column == std::string::npos ? std::string() : Trimmed(fields[column]);
}

}  // namespace

bool ParseBatchText(const std::string& text, std::vector<TBatchRow>& rows, std::string& problem) {
    rows.clear();
    size_t pos = text.compare(0, 3, ByteOrderMark) == 0 ? 3 : 0;
    std::vector<std::string> fields;
    TColumns columns;
    bool header = true;
    for (int line = 1; pos < text.size(); ++line) {
        if (!NextRecord(text, pos, fields, problem)) {
            problem = "line " + std::to_string(line) + ": " + problem;
            return false;
        }
        if (header) {
            if (!ReadHeader(fields, columns, problem)) return false;
            header = false;
        } else if (!BlankRecord(fields)) {
            if (fields.size() != columns.count) {
                problem = "line " + std::to_string(line) + ": " + std::to_string(fields.size()) +
                          " fields, the header has " + std::to_string(columns.count);
                return false;
            }
            rows.push_back({Cell(fields, columns.card), Cell(fields, columns.expiry), Cell(fields, columns.site)});
        }
    }
    if (header) problem = "the file is empty: it needs a header line";
    return !header;
}

bool ReadBatchFile(const std::string& path, std::vector<TBatchRow>& rows, std::string& problem) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        problem = path + " cannot be read";
        return false;
    }
    std::string text(MaxBatchBytes + 1, '\0');
    text.resize(std::fread(&text[0], 1, text.size(), file.get()));
    if (std::ferror(file.get())) {
        problem = path + " cannot be read";
        return false;
    }
    if (text.size() > MaxBatchBytes) {
        problem = path + " is larger than a batch can be (" + std::to_string(MaxBatchBytes / (1024 * 1024)) + " MB)";
        return false;
    }
    if (!ParseBatchText(text, rows, problem)) {
        problem = path + ", " + problem;
        return false;
    }
    return true;
}
