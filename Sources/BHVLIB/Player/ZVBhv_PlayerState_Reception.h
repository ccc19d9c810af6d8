#pragma once
// What the five landings share; no state of its own is registered. A landing takes the damage
// of the height fallen, hands over to the death by falling when the life is used up, plays the
// landing of its height class and gives way to the idle or walking states.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

constexpr int PLRSET_RECEPTIONF_SMOOTHING = 1438;

// Whole-body animations of the landings.
enum : uint32_t {
    ZVBHV_PLR_ANIM_RECEPTIONF_LOW = 53,
    ZVBHV_PLR_ANIM_RECEPTIONF_MEDIUM = 54,
    ZVBHV_PLR_ANIM_RECEPTIONF_WEAK = 55,
    ZVBHV_PLR_ANIM_RECEPTIONS_LOW = 61,
    ZVBHV_PLR_ANIM_RECEPTION_MEDIUM = 62, // every landing but the forward one
    ZVBHV_PLR_ANIM_RECEPTION_WEAK = 63,
    ZVBHV_PLR_ANIM_RECEPTIONR_LOW = 70,
    ZVBHV_PLR_ANIM_RECEPTIONL_LOW = 76,
    ZVBHV_PLR_ANIM_RECEPTIONB_LOW = 80,
};

// What tells one landing from another: its event, its animations by class (low, medium, and
// medium with little life left) and its end message.
struct sZVBHVPLRRECEPTIONKIND {
    ZVBHV_PLR_SETTING_EVENT Event;
    uint32_t Low, Medium, Weak;
    bool Forward; // keeps the velocity and the lean, and walks on
    const char* EndMessage;
};

class ZVBhv_PlayerState_Reception : public ZVBhv_PlayerState {
public:
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int32_t Class = 0;

protected:
    // The entry and the exit; 1 when the entry handed over to the death by falling.
    int Enter(const sZVBHVPLRRECEPTIONKIND& kind);
    void Leave(const sZVBHVPLRRECEPTIONKIND& kind);
    // The tick of every landing but the forward one.
    int Tick(const sZVBHVPLRRECEPTIONKIND& kind);
    // A heavy landing stands the player up once its animation has ended.
    void StandWhenEnded();
};
