#pragma once
// Recording fakes for the parts the player calls that are not built yet: one log of every call
// in order, with answers the test scripts by call name (and argument).

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerState.h"

class PlayerRecorder {
public:
    PlayerRecorder();
    ~PlayerRecorder();
    PlayerRecorder(const PlayerRecorder&) = delete;
    PlayerRecorder& operator=(const PlayerRecorder&) = delete;

    // The answer of a call, for every argument or for one.
    void Answer(const std::string& call, float value) { answers_[{call, kAny}] = value; }
    void Answer(const std::string& call, int arg, float value) { answers_[{call, arg}] = value; }
    void Log(const std::string& entry) {
        if (before) {
            before();
        }
        log.push_back(entry);
    }
    // The log's entries with their argument where it has one ("Camera.Update:2").
    std::vector<std::string> log;
    // Calls left out of the log (asked many times a frame).
    std::vector<std::string> quiet;
    // Told before each call is logged (a watcher of the real HUD adds what changed first).
    std::function<void()> before;

private:
    static constexpr int kAny = -1000000;
    static float Record(void* user, const char* call, int arg);
    std::map<std::pair<std::string, int>, float> answers_;
};

// A state whose ticks are scripted: Update60 answers from a list (then 0), may switch the
// player to another state first, and logs what happens to it.
class RecordingState : public ZVBhv_PlayerState {
public:
    RecordingState(PlayerRecorder& rec, std::string name) : rec_(rec), name_(std::move(name)) {}
    int Init() override;
    int Shut() override;
    int Update60() override;
    void Update(float) override { rec_.Log(name_ + ".Update"); }
    ZVBhv_PlayerAnim* Anim() const { return anim.get(); }
    ZVBhv_PlayerSound* Sound() const { return sound.get(); }

    int inits = 0, shuts = 0, ticks = 0;
    std::vector<int> answers;
    ZVBhv_PlayerState* switchTo = nullptr; // entered in the first tick
    int settingsEvent = -1;                // loaded in Init, restored in Shut
    ZVBhv_PlayerState* nextAtShut = nullptr;

private:
    PlayerRecorder& rec_;
    std::string name_;
};
