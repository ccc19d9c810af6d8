#pragma once
// Base of the player's states: the protocol the player drives (enter, leave, entry test, one
// fixed tick, one frame) and the binding of each state to its player.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerSettings.h"
#include "Host/Memory/ConsolePtr.h"

struct sQENOBJECT;
class ZVBhv_Player;
class ZVBhv_PlayerAnim;
class ZVBhv_PlayerSound;

// Answer of Update60 when the state switched the player to another state during the tick.
constexpr int ZVBHV_PLR_STATE_SWITCHED = 2;

class ZVBhv_PlayerState {
public:
    ZVBhv_PlayerState();
    virtual ~ZVBhv_PlayerState();
    virtual int Init() { return 0; }
    virtual int Shut() { return 0; }
    // 0 when the state may be entered now.
    virtual int CheckConditions() { return 0; }
    virtual int Update60() { return 0; }
    virtual void Update(float) {}
    virtual int CheckStateChange() { return 0; }

    void SetPlayer(ZVBhv_Player* p);
    ZVBhv_Player* GetPlayer() const { return player; }
    sQENOBJECT* GetObject() const { return object; }

    // Backs the player's settings up, then lets the level script write the event's set.
    void LoadSettings(ZVBHV_PLR_SETTING_EVENT event);
    void RestoreSettings();
    // The body search the player runs on its current state once a frame.
    void SearchNPCs();

    static int32_t SearchState;
    // Cleared at every state switch; the wall state sets it.
    static int32_t bCanEquipWeapon;

protected:
    ConsolePtr<sQENOBJECT> object;
    ConsolePtr<ZVBhv_Player> player;
    ConsolePtr<ZVBhv_PlayerAnim> anim;
    ConsolePtr<ZVBhv_PlayerSound> sound;
};
