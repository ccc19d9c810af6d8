#pragma once
// Runs the program's main in a child process, so every run starts from the program's initial
// state and its exit status is real. The child's console lines and the facts it reports come
// back to the test.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class DiscBuilder;
class PadScript;
class ZVBhv_Player;

struct StartupRun {
    int status = -1;
    std::vector<std::string> lines;
    std::map<std::string, long long> facts;

    bool has(const std::string& line) const {
        for (const auto& l : lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }
    bool mentions(const std::string& text) const {
        for (const auto& l : lines) {
            if (l.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Index of the first line containing the text, or -1.
    int indexOf(const std::string& text) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& l : lines) {
            n += l.find(text) != std::string::npos;
        }
        return n;
    }
    long long fact(const std::string& key) const {
        auto it = facts.find(key);
        return it == facts.end() ? -999999 : it->second;
    }
};

// A probe's report line "WHAT value at seconds".
struct RunEvent {
    std::string what;
    long value;
    float at;
};
// The run's report lines, in order.
std::vector<RunEvent> runEvents(const StartupRun& run);
// The reports of one kind, and their values.
std::vector<RunEvent> eventsNamed(const std::vector<RunEvent>& events, const std::string& what);
std::vector<long> eventValues(const std::vector<RunEvent>& events);

// The run's lines that start with the prefix, in order.
std::vector<std::string> linesStarting(const StartupRun& run, const std::string& prefix);

// In the child (setup and after hooks): report a fact or a line to the test.
void fact(const char* key, long long value);
void childLine(const std::string& text);

// setup runs before main, after before its facts are reported.
StartupRun runMain(const std::vector<std::string>& args, const DiscBuilder& disc,
                   const std::function<void()>& setup = {},
                   const std::function<void()>& after = {});

// Runs started side by side, collected together (long runs take the time of one).
struct MainChild {
    int pid = -1;
    int fd = -1;
};
MainChild startMain(const std::vector<std::string>& args, const DiscBuilder& disc,
                    const std::function<void()>& setup = {},
                    const std::function<void()>& after = {});
std::vector<StartupRun> finishMains(const std::vector<MainChild>& children);

// Level runs.
constexpr uint32_t kCyclesPerField = 294912000 / 60;
// A tiny movie of the movie writer (32 x 32, with sound) of the given frames.
std::string demoMovie(int frames);
// The shell's movies, tiny and short (the controls movie 30 frames, long enough to press START
// in).
void demoMovies(DiscBuilder& disc);
// Edition, modules, the shell's movies, the game-over movie, the sample level as KORVEL and the
// streamed-sound bank its chime and music play from. The level's intro movie and its automatic
// radio message, which stops the player a few seconds in, are left out unless asked for: the
// runs' timings and pad routes count from the level's first frame.
constexpr int kIntroFrames = 90;
void demoDisc(DiscBuilder& disc, bool intro = false, bool message = false);
// In the child: each vertical blank moves the program clock on by step cycles, then runs
// the hook (when set).
extern void (*g_onVblank)();
void drivenClock(uint32_t step = kCyclesPerField);
// Presses buttons of the first pad on and off every two fields over a range, so a callback
// waiting for them sees a touch whenever it starts looking.
void tapEvery(PadScript& pads, uint32_t from, uint32_t to, uint16_t buttons);
// The level's player, or null.
class ZVBhv_Player;
ZVBhv_Player* samplePlayer();
// Starts the pads' script afresh, the first pad plugged with nothing held from now on, and
// installs it (what came before, the START taps through the movies, is gone).
void plugQuietPad(PadScript& pads);
// Called from a vertical-blank hook: once the level has started, the first pad is left
// plugged with nothing held, so START taps that brought the demo past its movies do not go on
// to pause the level.
void quietPadsOnceStarted();
// The movement stick pushed along the rooms (dir +1 towards their far end, -1 back), turned back
// towards their middle line by as much as the player has strayed from it, as seen from the
// current camera (the stick's y runs from forward at 0, its x from left at 0); set at that
// vertical blank. Another line (lineY) and a stick pushed less than fully (push) may be asked.
void steerAlongX(PadScript& pads, const ZVBhv_Player* p, uint32_t at, float dir, float lineY = 0.0f,
                 float push = 1.0f);
