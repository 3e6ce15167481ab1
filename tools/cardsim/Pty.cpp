#include "Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace cardsim {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string ReadLink(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

}  // namespace

Pty::Pty(std::string linkPath) : linkPath_(std::move(linkPath)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) Fail("posix_openpt");
    try {
        if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("unlockpt");
        slaveName_ = ptsname(master_);
        slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) Fail("open " + slaveName_);
        termios settings{};
        if (tcgetattr(slave_, &settings) != 0) Fail("tcgetattr");
        cfmakeraw(&settings);
        if (tcsetattr(slave_, TCSANOW, &settings) != 0) Fail("tcsetattr");
        MakeLink();
    } catch (...) {
        Close();
        throw;
    }
}

Pty::~Pty() { Close(); }

void Pty::HangUp(int patienceMs) {
    constexpr int kStepMs = 5;
    for (int waited = 0; waited < patienceMs && FarEndHasUnread(); waited += kStepMs) poll(nullptr, 0, kStepMs);
    Close();
}

// Polling the slave also pushes bytes still on their way into its input queue.
bool Pty::FarEndHasUnread() const {
    pollfd slave{slave_, POLLIN, 0};
    return poll(&slave, 1, 0) > 0 && (slave.revents & POLLIN);
}

void Pty::Close() {
    if (master_ < 0) return;
    RemoveLink();
    if (slave_ >= 0) close(slave_);
    close(master_);
    slave_ = master_ = -1;
}

// Replaces a link left by an earlier run in one step, but never a file that is not a link.
void Pty::MakeLink() {
    struct stat existing {};
    if (lstat(linkPath_.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        errno = EEXIST;
        Fail(linkPath_ + " exists and is not a link");
    }
    const std::string temporary = linkPath_ + ".cardsim-" + std::to_string(getpid());
    unlink(temporary.c_str());
    if (symlink(slaveName_.c_str(), temporary.c_str()) != 0) Fail("symlink " + temporary);
    if (rename(temporary.c_str(), linkPath_.c_str()) != 0) {
        unlink(temporary.c_str());
        Fail("rename to " + linkPath_);
    }
}

// Leaves the link alone when another simulator has taken the path over since.
void Pty::RemoveLink() {
    if (ReadLink(linkPath_) == slaveName_) unlink(linkPath_.c_str());
}

}  // namespace cardsim
