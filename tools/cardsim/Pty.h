#pragma once
// The simulated device's end of a serial line: a pseudo-terminal master, with a link to its
// slave for the program (Wine's COMn) to open.

#include <string>

namespace cardsim {

class Pty {
public:
    // Opens the pty in raw mode and links `linkPath` to its slave; throws std::runtime_error.
    explicit Pty(std::string linkPath);
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Master() const { return master_; }
    const std::string& SlaveName() const { return slaveName_; }
    // Hangs up once the far end has read what was sent (the kernel discards unread bytes at a
    // hang-up) or the patience runs out. Removes the link.
    void HangUp(int patienceMs);
    // Closes at once; the far end sees the line go away. Removes the link.
    void Close();

private:
    bool FarEndHasUnread() const;
    void MakeLink();
    void RemoveLink();

    std::string linkPath_;
    std::string slaveName_;
    int master_ = -1;
    int slave_ = -1;  // held open so the master never sees a hang-up when the far end closes
};

}  // namespace cardsim
