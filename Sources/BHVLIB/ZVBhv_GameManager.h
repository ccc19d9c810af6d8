#pragma once
// What the behaviour framework uses of the game manager, as its Parts declare it. Minimal
// until the game manager is built: its spawned-object list goes through a services table
// that tests replace with a recording one.

#include <cstdint>

#include "BHVLIB/ZVBhv_HUDEx.h"
#include "BHVLIB/ZVBhv_Input.h"

class ZVBhv_Basic;
struct sQENOBJECT;

constexpr int ZVBHV_GM_DIFFICULTY_SETTINGS = 36;
// Entry of the difficulty table that caps the player's takedown combos level.
constexpr int ZVBHV_GM_DIFFICULTY_COMBOSLEVEL = 8;
// Bit of the cheat mask: big heads.
constexpr uint32_t ZVBHV_GM_CHEAT_BIGHEADS = 0x8;

struct ZVBHV_GM_PLAYERDATA {
    uint32_t Difficulty; // 0, 1 or 2
};

class ZVBhv_GameManager {
public:
    // Pauses in force; the event function skips frozen behaviours' updates while not 0.
    static uint32_t GlobalPauseCount;
    static ZVBHV_GM_PLAYERDATA PlayerData;
    // The logical input map.
    static ZVBhv_Input Input;

    // Game-wide state the player reads.
    static uint32_t Cheats;
    static float DifficultySetting[ZVBHV_GM_DIFFICULTY_SETTINGS];
    static ZVBhv_HUDEx HUDEx;
    // The objects that get the after-draw event; Register answers the new count.
    static int RegisterAfterDraw(sQENOBJECT* object);
    static void UnregisterAfterDraw(sQENOBJECT* object);
};

// Adds a behaviour to the game manager's list of spawned objects saved with the level state.
void GM_RegisterSpawnedObject(ZVBhv_Basic* bhv);
// Removes it; nothing when it is not in the list.
void GM_UnregisterSpawnedObject(ZVBhv_Basic* bhv);

class cGAMEMANAGERSERVICES {
public:
    virtual ~cGAMEMANAGERSERVICES() = default;
    virtual void RegisterSpawnedObject(ZVBhv_Basic*) {}
    virtual void UnregisterSpawnedObject(ZVBhv_Basic*) {}
};

// Installs services (null restores the minimal ones); returns the previous ones.
cGAMEMANAGERSERVICES* gameManagerServicesInstall(cGAMEMANAGERSERVICES* services);
