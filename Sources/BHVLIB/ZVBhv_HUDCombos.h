#pragma once
// The combo takedown's prompt: a random sequence of single stick pushes laid on a dial in the
// middle of the screen, with a clock that empties as the time runs out. The takedown state
// starts it, runs it every frame and drops it; the HUD starts it with the level and draws it.

#include <cstdint>

#include "BHVLIB/ZVBhv_CombosNG.h"
#include "Host/Memory/ConsolePtr.h"

struct sGDBSND;

constexpr int ZVBHV_HUDCOMBOS_MAX_MOVES = 10;
// Update's answers.
constexpr int ZVBHV_HUDCOMBOS_RUNNING = 0;
constexpr int ZVBHV_HUDCOMBOS_TIMEOUT = 1;
constexpr int ZVBHV_HUDCOMBOS_DONE = 3;

enum ZVBHV_HUDCOMBOS_STATE : uint32_t {
    ZVBHV_HUDCOMBOS_IDLE = 0,
    ZVBHV_HUDCOMBOS_REQUESTED = 1,
    ZVBHV_HUDCOMBOS_OPENING = 7,
    ZVBHV_HUDCOMBOS_WAITMOVE = 8,
    ZVBHV_HUDCOMBOS_WRONGMOVE = 9,
};

// The length of the current sequence's opening, which the drawing follows.
extern float ZVBHV_COMBOSNG_TIME_MAKE_COMBOS_OPEN;

class ZVBhv_HUDCombos {
public:
    ZVBhv_HUDCombos() = default;

    void OnStartGame();
    // Lets go of the timer sound and of the level's sounds.
    void OnEndGame();
    // Enters and leaves 2D drawing itself.
    void OnAfterDraw();
    // A takedown's prompt: started, run (0 running, 3 entered in time, 1 out of time) and
    // dropped. Dropping it silences its timer.
    void Init();
    int Update(float dt);
    void Reset();

    // The current sequence: single pushes, gestures 16..19 of the recogniser.
    static int nMoves;
    static ZVBHV_COMBOSNG_ATOMIC Moves[ZVBHV_HUDCOMBOS_MAX_MOVES];

    uint32_t State = ZVBHV_HUDCOMBOS_IDLE;
    float StateTimer = 0.0f;
    float ErrorTimer = 0.0f;
    int8_t ResetIndex = -1; // the move the recogniser was last reset to
    int8_t DoneCount = 0;   // moves entered, so the index of the one expected
    float Flash[ZVBHV_HUDCOMBOS_MAX_MOVES] = {};
    ZVBhv_CombosNG Recogniser;
    int32_t Turning = 0;
    float TurnTime = 0.0f;
    float DialAngle = 0.0f;
    float DialTarget = 0.0f;
    float TimeLimit = 0.0f;
    int32_t SegmentX[ZVBHV_HUDCOMBOS_MAX_MOVES] = {};
    int32_t SegmentY[ZVBHV_HUDCOMBOS_MAX_MOVES] = {};
    ConsolePtr<sGDBSND> TickSound{nullptr};
    ConsolePtr<sGDBSND> ErrorSound{nullptr};
    ConsolePtr<sGDBSND> TimerSound{nullptr};
    uint32_t TimerHandle = 0;
    int32_t Hurry = 0;

private:
    void Open();
    int Running(float dt);
    void StopTimer();
};

// Sound entries the prompt loads from the level's database.
constexpr const char* ZVBHV_HUDCOMBOS_TICK_SOUND = "menu_arm_toggle_menu_2";
constexpr const char* ZVBHV_HUDCOMBOS_TIMER_SOUND = "SYS_TIMER";
// The security alarm, shared with the button-memory mini-game.
constexpr const char* ZVBHV_SECURITY_ALARM_SOUND = "SECURITY_ALARM";

// Tests of the prompt's callers stand in for it: while a stand-in is installed every operation
// but the drawing's own work is reported to it by name ("HUDCombos.Init", ...) and Update
// answers what it answers. Answers the stand-in it replaces.
using HUDCOMBOS_STANDIN = int (*)(const char* call);
HUDCOMBOS_STANDIN hudCombosStandIn(HUDCOMBOS_STANDIN standIn);
