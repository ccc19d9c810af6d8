#pragma once
// The takedown the combo chose: the player's and the guard's paired animations with the
// takedown's sound, a camera on the animation's nodes, slow motion and a skin switch driven by
// the animation's events, and the player left where the animation put it.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/BLib/MthTypes.h"

class ZVBhv_NpcNg;

// The takedown kinds the states tell apart; the others come from the combo's table.
enum : int32_t {
    ZVBHV_PLR_FATALITY_NOROOM = 11,  // the combo was won, but there is no room around the guard
    ZVBHV_PLR_FATALITY_CRAMPED = 12, // lost, and no room to step aside: the guard's own spot
    ZVBHV_PLR_FATALITY_ARMED = 13,   // lost against a guard with a gun
    ZVBHV_PLR_FATALITY_UNARMED = 14, // lost against one without
    ZVBHV_PLR_FATALITY_KINDS = 15,
};

// The camera's flag raised for the takedown's time.
constexpr uint32_t ZVBHV_PLR_CAM_TAKEDOWN = 0x400;
// Flags: the player was moved onto the guard's place.
constexpr uint32_t ZVBHV_PLR_FATALITY_PLACED = 0x2;

class ZVBhv_PlayerState_Fatality : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_FATALITY;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_TAKEDOWN;

    ZVBhv_PlayerState_Fatality() = default;
    ~ZVBhv_PlayerState_Fatality() override;
    ZVBhv_PlayerState_Fatality(const ZVBhv_PlayerState_Fatality&) = delete;
    ZVBhv_PlayerState_Fatality& operator=(const ZVBhv_PlayerState_Fatality&) = delete;

    int Init() override;
    int Shut() override;
    int CheckConditions() override { return 0; }
    int Update60() override;

    // The animation events' offset of the camera variant (-1: none).
    int GetCamIDOffset();
    void PlayAnim();
    void ManageBulletTime();
    void TriggerFXEvents();
    // The effect events the animations carry (the event's number past the offset); no effect
    // is made of them.
    void TriggerFX(int type, int node) {
        (void)type;
        (void)node;
    }
    // The guard both halves of the takedown work on (null: none); forgotten, by both, when its
    // object is destroyed.
    void HoldGuard(ZVBhv_NpcNg* guard);

    MTH_VECTOR3 Place{};
    uint32_t EventFlags = 0;
    int32_t CameraVariant = 0;
    float BulletTimeTarget = 1.0f;
    uint32_t SoundHandle = 0;
    int32_t Phase = 0;
    int32_t Kind = 0;
    uint32_t Flags = 0;
    ZVBhv_NpcNg* pGuard = nullptr;
    MTH_VECTOR3 Direction{};

    // Shut leaves the player where the ending put it.
    static int bDontTeleport;
    // Where the player stood, and which way the guard was, when a cramped takedown moved it.
    static MTH_VECTOR3 SavPlayerPos;
    static MTH_VECTOR3 SavPlayerDir;
};
