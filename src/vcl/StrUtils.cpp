#include "vcl/StrUtils.h"

#include <cstdint>

namespace {

[[noreturn]] void NotAnInteger(const AnsiString& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsHexPrefix(const AnsiString& text, size_t& pos) {
    if (pos < text.size() && (text[pos] == '$' || text[pos] == 'x' || text[pos] == 'X')) {
        ++pos;
        return true;
    }
    if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
        return true;
    }
    return false;
}

// Hex digits give the 32-bit pattern; leading zeros do not count towards the 8.
bool ParseHex(const AnsiString& text, size_t pos, uint32_t& value) {
    value = 0;
    if (pos == text.size()) return false;
    for (; pos < text.size(); ++pos) {
        int digit = HexDigit(text[pos]);
        if (digit < 0 || value > 0x0FFFFFFFu) return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

// Decimal digits, limited to what a signed 32-bit number can hold with the sign.
bool ParseDecimal(const AnsiString& text, size_t pos, bool negative, uint32_t& value) {
    const uint32_t limit = negative ? 2147483648u : 2147483647u;
    value = 0;
    if (pos == text.size()) return false;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c < '0' || c > '9') return false;
        uint32_t digit = static_cast<uint32_t>(c - '0');
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

int StrToInt(const AnsiString& text) {
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';

    uint32_t magnitude = 0;
    bool ok = IsHexPrefix(text, pos) ? ParseHex(text, pos, magnitude)
                                     : ParseDecimal(text, pos, negative, magnitude);
    if (!ok) NotAnInteger(text);
    // Two's complement, so "$FFFFFFFF" is -1 and "-2147483648" fits.
    uint32_t bits = negative ? 0u - magnitude : magnitude;
    return static_cast<int32_t>(bits);
}

AnsiString Trim(const AnsiString& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

AnsiString FileBaseName(const AnsiString& path) {
    // find_last_of gives npos when there is none: npos + 1 is 0, the whole path,
    // and a cut at npos keeps the whole name.
    AnsiString name = path.substr(path.find_last_of('\\') + 1);
    return name.substr(0, name.find_last_of('.'));
}
