#pragma once
// Basic types of the window and thread layer.
#include <stdexcept>
#include <string>

// Raw 8-bit bytes: commands, replies, field values and settings text.
using AnsiString = std::string;

class Exception : public std::runtime_error {
public:
    explicit Exception(const AnsiString& message) : std::runtime_error(message) {}
};

// Raised by StrToInt for text that is not a whole number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
