#pragma once
// The button-memory mini-game of consoles: a row of stick-gesture pictures scrolls through a
// highlighted centre slot and the player performs the one in the centre before the clock runs
// out. Its one instance belongs to the consoles that run it; they create it, open it, update
// and draw it each frame and close it on its result.

#include <cstdint>

#include "BHVLIB/ZVBhv_CombosNG.h"
#include "BHVLIB/ZVBhv_Menu.h"

struct sGDBSND;

// One position of the row: its geometry and alphas stay, the icon in it moves on.
struct ZVBHV_MENUSIMON_SLOT {
    uint8_t Icon;    // index of the icon now here
    int16_t X;       // the row lies at y 208, its icons 64 x 64
    uint8_t Gesture; // also the picture's region in the gestures' sheet
    uint8_t NormalAlpha;
    uint8_t MemoryAlpha;
    uint8_t Status; // ZVBHV_MENUSIMON_FAILED
};

constexpr uint8_t ZVBHV_MENUSIMON_FAILED = 0x1;

// The game's state, as GetState answers it.
enum : int32_t {
    ZVBHV_MENUSIMON_IDLE = 0,
    ZVBHV_MENUSIMON_REVEAL = 1, // memory mode only
    ZVBHV_MENUSIMON_PLAYING = 2,
    ZVBHV_MENUSIMON_TIMEOUT = 3,
    ZVBHV_MENUSIMON_SUCCESS = 4,
    ZVBHV_MENUSIMON_CANCELLED = 5,
};

// Bits of the game's own flags word.
enum : uint32_t {
    ZVBHV_MENUSIMON_MEMORY = 0x1,
    ZVBHV_MENUSIMON_RELEASED = 0x4, // the cancel button was seen up since the opening
    ZVBHV_MENUSIMON_TOCK = 0x10000000,
    ZVBHV_MENUSIMON_SCROLLING = 0x20000000,
    ZVBHV_MENUSIMON_RUNNING = 0x80000000,
};

enum : int {
    ZVBHV_MENUSIMON_TICK = 0,
    ZVBHV_MENUSIMON_TOCKSOUND = 1,
    ZVBHV_MENUSIMON_ALARM = 2,
};

constexpr int ZVBHV_MENUSIMON_ICONS = 6;
constexpr int ZVBHV_MENUSIMON_GAUGES = 4;
// The security alarm of the level's sounds; a level without it plays nothing for a wrong move.
constexpr const char* ZVBHV_MENUSIMON_ALARM_SOUND = "SECURITY_ALARM";

class ZVBhv_MenuSimon : public ZVBhv_MenuMultiple {
public:
    ZVBhv_MenuSimon();

    using ZVBhv_MenuMultiple::Create;
    void Open() override;
    void Close() override;
    void Update(float dt) override;
    void Draw() override;

    // gestures: how many to perform (rounded up to whole gauges of five, one to four gauges);
    // time: seconds on the clock; memory: hide the coming gestures.
    virtual void Create(int gestures, float time, int memory);
    virtual void InitMove();
    virtual void Move(float dt);
    // add: 1 puts a cell back, 0 takes one away; 1 when the last cell went.
    virtual int AddBar(int add);
    virtual int GetState() { return GameState; }
    virtual void Failed() {}
    virtual void Succeeded() {}
    virtual void InitSound();

    uint32_t PlaySound(sGDBSND* sound, float volume);

    ZVBhv_MenuSimonClock Clock;
    ZVBhv_MenuFrame Frame;
    ZVBhv_MenuSimonIcon Icons[ZVBHV_MENUSIMON_ICONS];
    ZVBHV_MENUSIMON_SLOT Slots[ZVBHV_MENUSIMON_ICONS];
    ZVBhv_MenuBar Gauges[ZVBHV_MENUSIMON_GAUGES];
    ZVBhv_CombosNG Combos;
    int32_t TotalGestures = 5;
    int32_t Remaining = 0;
    float MoveTimer = 0.0f;
    float TotalTime = 0.0f;
    float TimeFactor = 1.0f;
    float TickInterval = 0.5f;
    float TickTimer = 0.5f;
    sGDBSND* Sounds[3] = {};
    int32_t GameState = ZVBHV_MENUSIMON_IDLE;
    uint32_t SimonFlags = 0;

private:
    uint8_t Alpha(int position) const;
    void NextGesture();
};
