#pragma once
// The CSV file of VeskCard's batch command: a header line that names the
// columns (card, and optionally expiry and site, in any order and case), then
// one card per row. Fields as RFC 4180 has them (quoted fields, doubled quotes);
// an empty cell of expiry or site means the program's own value.
#include <string>
#include <vector>

struct TBatchRow {
    std::string Card;
    std::string Expiry;  // empty: none given
    std::string Site;    // empty: none given
};

// Reads the rows of file (its bytes as they are; a UTF-8 byte order mark is
// skipped). False with problem set when the file cannot be read, is larger than
// a batch can be, or is not such a CSV file.
bool ReadBatchFile(const std::string& path, std::vector<TBatchRow>& rows, std::string& problem);
// The same for the file's text; line numbers in problem count from 1.
bool ParseBatchText(const std::string& text, std::vector<TBatchRow>& rows, std::string& problem);
