// The cardsim program itself on a real pty: started, spoken to through its link, stopped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Bytes.h"

namespace cardsim {
namespace {

using test::Esc;
using test::ReadReply;
using test::WriteCommand;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Polls `done` every 10 ms until it holds or the patience runs out.
template <typename Condition>
bool WaitFor(Condition done) {
    for (const auto end = Clock::now() + kPatience; Clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/cardsim-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempDir() { std::system(("rm -rf " + path_).c_str()); }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A running cardsim; stdin is /dev/null unless a terminal pipe is asked for.
class Cardsim {
public:
    Cardsim(const TempDir& dir, std::vector<std::string> options, bool terminalPipe = false)
        : link_(dir.Path("link")), log_(dir.Path("log")) {
        std::vector<std::string> args = {CARDSIM_EXE, "--link", link_, "--log", log_, "--quiet"};
        args.insert(args.end(), options.begin(), options.end());
        int input[2] = {-1, -1};
        if (terminalPipe && pipe(input) != 0) ADD_FAILURE() << "pipe failed";
        pid_ = fork();
        if (pid_ == 0) Exec(args, terminalPipe ? input[0] : open("/dev/null", O_RDONLY));
        if (terminalPipe) {
            close(input[0]);
            terminal_ = input[1];
        }
    }

    ~Cardsim() {
        if (terminal_ >= 0) close(terminal_);
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& Link() const { return link_; }
    std::string Log() const { return ReadFile(log_); }
    void Type(const std::string& line) { ASSERT_EQ(write(terminal_, line.data(), line.size()), ssize_t(line.size())); }

    bool LinkExists() const {
        struct stat info {};
        return lstat(link_.c_str(), &info) == 0;
    }

    // The exit status, or -1 when the program did not end in time.
    int WaitExit() {
        int status = 0;
        if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    int Stop(int signal) {
        kill(pid_, signal);
        return WaitExit();
    }

private:
    [[noreturn]] static void Exec(const std::vector<std::string>& args, int input) {
        dup2(input, 0);
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }

    std::string link_;
    std::string log_;
    pid_t pid_ = -1;
    int terminal_ = -1;
    bool exited_ = false;
};

// The program's end of the line: the link opened raw, as a serial port.
class Line {
public:
    explicit Line(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (fd_ < 0) return;
        termios settings{};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        tcsetattr(fd_, TCSANOW, &settings);
    }
    ~Line() {
        if (fd_ >= 0) close(fd_);
    }
    bool Open() const { return fd_ >= 0; }

    void Send(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    // Reads until `count` bytes came, the line hung up, or the patience ran out.
    std::string Receive(size_t count) {
        std::string bytes;
        const auto end = Clock::now() + kPatience;
        while (bytes.size() < count && Clock::now() < end && !hungUp_) ReadSome(bytes, 50);
        return bytes;
    }

    bool WaitHangUp() {
        std::string ignored;
        const auto end = Clock::now() + kPatience;
        while (!hungUp_ && Clock::now() < end) ReadSome(ignored, 50);
        return hungUp_;
    }

private:
    void ReadSome(std::string& bytes, int timeoutMs) {
        pollfd fd{fd_, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0) return;
        char buffer[256];
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length > 0) {
            bytes.append(buffer, static_cast<size_t>(length));
        } else {
            hungUp_ = true;  // EOF or EIO: the master side is gone
        }
    }

    int fd_ = -1;
    bool hungUp_ = false;
};

// Log lines of one direction ("<-" or "->"), each as {seconds, hex}.
std::vector<std::pair<double, std::string>> LogLines(const std::string& log, const std::string& direction) {
    std::vector<std::pair<double, std::string>> lines;
    std::istringstream text(log);
    std::string line;
    while (std::getline(text, line)) {
        const size_t arrow = line.find(" " + direction + " ");
        if (arrow != std::string::npos) lines.emplace_back(std::stod(line.substr(0, arrow)), line.substr(arrow + 4));
    }
    return lines;
}

TEST(CardsimProgram, AnswersOnItsLinkKeepsCardsAcrossReopensAndStopsCleanly) {
    TempDir dir;
    Cardsim sim(dir, {"--auto-swipe", "50"});
    ASSERT_TRUE(WaitFor([&] { return sim.LinkExists(); }));
    {
        Line line(sim.Link());
        ASSERT_TRUE(line.Open());
        line.Send(Esc("e"));
        EXPECT_EQ(line.Receive(2), Esc("y"));
        line.Send(WriteCommand("1230042"));
        EXPECT_EQ(line.Receive(2), Esc("0"));
    }
    // The far end closed the port; the line must still work when it opens again.
    Line line(sim.Link());
    ASSERT_TRUE(line.Open());
    line.Send(Esc("r"));
    const std::string reply = ReadReply("1230042", '0');
    EXPECT_EQ(line.Receive(reply.size()), reply);

    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    EXPECT_FALSE(sim.LinkExists());
    const auto in = LogLines(sim.Log(), "<-");
    const auto out = LogLines(sim.Log(), "->");
    ASSERT_EQ(in.size(), 3u);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(in[0].second, "1B 65");
    EXPECT_EQ(out[0].second, "1B 79");
    EXPECT_EQ(in[1].second, "1B 77 1B 73 1B 02 31 32 33 30 30 34 32 3F 1C");
    EXPECT_EQ(in[2].second, "1B 72");
}

TEST(CardsimProgram, TakesCardsAndSwipesFromItsTerminal) {
    TempDir dir;
    Cardsim sim(dir, {"--stdin"}, true);
    ASSERT_TRUE(WaitFor([&] { return sim.LinkExists(); }));
    Line line(sim.Link());
    ASSERT_TRUE(line.Open());
    sim.Type("blank\nload 9990001\nload3 XY\n");
    line.Send(Esc("m"));
    ASSERT_TRUE(WaitFor([&] { return sim.Log().find("<- 1B 6D") != std::string::npos; }));
    sim.Type("\n");
    const std::string reply = Esc("s") + Esc("\x01") + Esc("\x02;") + "9990001?" + Esc("\x03") + "XY?\x1C" + Esc("0");
    EXPECT_EQ(line.Receive(reply.size()), reply);

    sim.Type("pick 0\n");
    line.Send(Esc("r"));
    ASSERT_TRUE(WaitFor([&] { return sim.Log().find("<- 1B 72") != std::string::npos; }));
    sim.Type("swipe\n");
    EXPECT_EQ(line.Receive(ReadReply("", '1').size()), ReadReply("", '1'));  // the first card is blank

    sim.Type("hangup\n");
    EXPECT_TRUE(line.WaitHangUp());
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_FALSE(sim.LinkExists());
}

TEST(CardsimProgram, SendsALateSplitReplyAsTwoBurstsAtTheirTimes) {
    TempDir dir;
    Cardsim sim(dir, {"--late", "200", "--split", "300", "--only", "e"});
    ASSERT_TRUE(WaitFor([&] { return sim.LinkExists(); }));
    Line line(sim.Link());
    ASSERT_TRUE(line.Open());
    line.Send(Esc("x"));
    EXPECT_EQ(line.Receive(2), Esc("0"));
    line.Send(Esc("e"));
    EXPECT_EQ(line.Receive(2), Esc("y"));

    // The log line of a burst may follow its bytes; once the simulator has stopped, every line is in.
    EXPECT_EQ(sim.Stop(SIGINT), 0);
    const auto in = LogLines(sim.Log(), "<-");
    const auto out = LogLines(sim.Log(), "->");
    ASSERT_EQ(in.size(), 2u);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].second, "1B");
    EXPECT_EQ(out[2].second, "79");
    // Lower bounds only (less the log's rounding to ms): a loaded machine may be later, never earlier.
    EXPECT_GE(out[1].first - in[1].first, 0.2 - 0.002);
    EXPECT_GE(out[2].first - out[1].first, 0.3 - 0.002);
}

TEST(CardsimProgram, HangsUpAfterTheLastAnswerWentOut) {
    TempDir dir;
    Cardsim sim(dir, {"--hangup-after", "2", "--late", "300"});
    ASSERT_TRUE(WaitFor([&] { return sim.LinkExists(); }));
    Line line(sim.Link());
    ASSERT_TRUE(line.Open());
    line.Send(Esc("e") + Esc("y") + Esc("x"));
    EXPECT_EQ(line.Receive(4), Esc("y") + Esc("0"));
    EXPECT_TRUE(line.WaitHangUp());
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_FALSE(sim.LinkExists());
}

TEST(CardsimProgram, RefusesABadCommandLineAndAFileInPlaceOfItsLink) {
    TempDir dir;
    Cardsim noLink(dir, {"--link"});
    EXPECT_EQ(noLink.WaitExit(), 2);

    std::ofstream(dir.Path("link")) << "keep";
    Cardsim sim(dir, {});
    EXPECT_EQ(sim.WaitExit(), 1);
    EXPECT_EQ(ReadFile(dir.Path("link")), "keep");
}

}  // namespace
}  // namespace cardsim
