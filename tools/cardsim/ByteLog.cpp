/*
 * Turns each chunk of bytes or note into one time-stamped line and writes it to an optional file,
 * to stderr, to both or to neither. The logging calls in the header end in Line, which measures
 * time from the construction of the log.
 */
#include "ByteLog.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cardsim {

ByteLog::ByteLog(const std::string& path, bool toStderr) : toStderr_(toStderr) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
}

ByteLog::~ByteLog() {
    if (file_) std::fclose(file_);
}

std::string ByteLog::Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Unsigned, so that bytes from 0x80 up give valid indexes: 0xE9 splits into 14 and 9 and
    // prints as E9.
    for (unsigned char byte : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

void ByteLog::Line(const std::string& text) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f ", seconds);
    const std::string line = stamp + text + "\n";
    if (file_) {
        std::fputs(line.c_str(), file_);
        std::fflush(file_);
    }
    if (toStderr_) std::fputs(line.c_str(), stderr);
}

}  // namespace cardsim
