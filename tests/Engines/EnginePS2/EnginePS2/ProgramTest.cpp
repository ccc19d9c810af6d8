// The program itself, run as a person runs it: in a window (SDL's dummy video and audio
// drivers stand in for a display and a sound card, so no screen is needed).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>
#include <unistd.h>

#include "MainRun.h"
#include "support/DiscBuilder.h"

namespace {

// A running program, its console output read line by line.
class Program {
public:
    Program(const DiscBuilder& disc, const std::string& padScript,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
            ::unsetenv("CI");
            ::unsetenv("DV_NO_WINDOW");
            ::unsetenv("WAYLAND_DISPLAY");
            ::setenv("DISPLAY", ":headless", 1);
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("DV_DISC_ROOT", disc.root().c_str(), 1);
            ::setenv("DV_HOST_ROOT", disc.root().c_str(), 1);
            ::setenv("DV_PAD_SCRIPT", padScript.c_str(), 1);
            for (const auto& [name, value] : env) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            ::execl(DV_PROGRAM, DV_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // Reads until a line holds the text; false at the end of the output or after the time.
    bool waitFor(const std::string& text, int seconds) {
        for (int waited = 0; waited < seconds * 10;) {
            size_t end;
            while ((end = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                lines_.push_back(line);
                if (line.find(text) != std::string::npos) {
                    return true;
                }
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) == 0) {
                ++waited;
                continue;
            }
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) {
                return false;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        return false;
    }
    // The exit status, or -1 when the program is still running after the time or died of a
    // signal.
    int wait(int seconds) {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(10000);
        }
        return -1;
    }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    int fd_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

// The window system's quit (SDL turns SIGTERM into it, as it does a click on the window's close
// button) ends the program in play at once, with status 0, long before the demo's inactivity
// time-out would.
TEST(Program, ClosingTheWindowEndsTheProgram) {
    DiscBuilder disc;
    demoDisc(disc);
    // START tapped through the controls movie, then nothing: the level runs on. A movie frame
    // takes as many fields as the host's clock lets pass while it is drawn, and a frame sees
    // every sample since the one before: a tap is only new to a frame that began after a
    // release, so the releases last longer than the slowest frame.
    const std::string script = disc.root() + "/pads.txt";
    {
        std::ofstream pads(script);
        pads << "0 0 plug dualshock\n";
        for (int vblank = 2; vblank < 600; vblank += 24) {
            pads << vblank << " 0 press START\n" << vblank + 2 << " 0 release START\n";
        }
    }
    Program program(disc, script);
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(program.waitFor("Re enable audio hack", 120));
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
    EXPECT_TRUE(program.waitFor("The window was closed: the program ends", 30));
    EXPECT_EQ(program.wait(30), 0);
}

// With DV_SHOTS the program runs without a window even where a display is named, writes a
// picture of each blank DV_SHOT_FRAMES lists and ends with the last; a list it cannot read
// ends it at once, and a program that ends before its last shot fails, each with a line saying
// so.
TEST(Program, ShotsOfChosenBlanksAreWrittenAndTheLastEndsTheRun) {
    DiscBuilder disc;
    demoDisc(disc);
    const std::string script = disc.root() + "/pads.txt";
    std::ofstream(script) << "0 0 plug dualshock\n";
    const std::string folder = disc.root() + "/shots";
    {
        Program program(disc, script, {{"DV_SHOTS", folder}, {"DV_SHOT_FRAMES", "40,8"}});
        ASSERT_GT(program.pid(), 0);
        EXPECT_TRUE(program.waitFor("shot-000040.png", 120));
        EXPECT_EQ(program.wait(30), 0);
    }
    namespace fs = std::filesystem;
    EXPECT_TRUE(fs::exists(folder + "/shot-000008.png"));
    EXPECT_GT(fs::file_size(folder + "/shot-000040.png"), 100u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    Program refused(disc, script, {{"DV_SHOTS", folder}, {"DV_SHOT_FRAMES", "40 later"}});
    ASSERT_GT(refused.pid(), 0);
    EXPECT_TRUE(refused.waitFor("is no list of blank numbers", 30));
    EXPECT_EQ(refused.wait(30), 1);

    // Without START the demo ends after the controls movie, long before the last blank asked
    // for: the run fails, saying so.
    Program ended(disc, script, {{"DV_SHOTS", folder}, {"DV_SHOT_FRAMES", "8 1000000"}});
    ASSERT_GT(ended.pid(), 0);
    EXPECT_TRUE(ended.waitFor("the program ended before 1 of its shots", 120));
    EXPECT_EQ(ended.wait(30), 1);
}

} // namespace
