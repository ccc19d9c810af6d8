#pragma once
// The grappling rope thrown up to an anchor overhead: the throw, the pull up the straightened
// rope, then hanging and swinging gently, climbing hand over hand, sliding slowly or fast, and
// letting go into the fall.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState_Rope.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

enum ZVBHV_PLR_ROPECEILING_STATE : int32_t {
    ZVBHV_PLR_ROPECEILING_THROW = 0,
    ZVBHV_PLR_ROPECEILING_STRAIGHTEN = 1,
    ZVBHV_PLR_ROPECEILING_PULL = 2,
    ZVBHV_PLR_ROPECEILING_HANG = 5,
    ZVBHV_PLR_ROPECEILING_CLIMB = 6,
    ZVBHV_PLR_ROPECEILING_SLIDE = 7,
    ZVBHV_PLR_ROPECEILING_SLIDEEND = 8,
    ZVBHV_PLR_ROPECEILING_LETGO = 12,
};

// How the swing is steered; the ceiling rope only lets it settle.
enum ZVBHV_ROPE_WAY : int32_t {
    ZVBHV_ROPE_WAY_SETTLE = 0,
};

enum : uint32_t {
    ZVBHV_PLR_ANIM_ROPE_HANG = 161,
    ZVBHV_PLR_ANIM_ROPE_HANG_OTHER = 162,
    ZVBHV_PLR_ANIM_ROPE_CLIMB = 163,
    ZVBHV_PLR_ANIM_ROPE_SLIDE = 164,
    ZVBHV_PLR_ANIM_ROPE_SLIDE_FAST = 165,
    ZVBHV_PLR_ANIM_ROPE_SLIDE_END = 166,
};

class ZVBhv_PlayerState_RopeCeiling : public ZVBhv_PlayerState_Rope {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_ROPECEILING;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    void SetRopeMinMaxSize();
    void UpdateSwing60(float input, int force);
    void GetAngleCoef(float input, float* amplitude, float* target, float* phase,
                      ZVBHV_ROPE_WAY* way, float low, float window, float high, float rest,
                      float rate, float threshold, int force);

    float SwingPhase = 0.0f;
    float SwingTarget = 0.0f;
    float SwingAmplitude = 0.0f;
    float SwayPhase = 0.0f;
    float SwayBlend = 0.0f;
    ZVBHV_ROPE_WAY SwingWay = ZVBHV_ROPE_WAY_SETTLE;
    uint8_t SwingAnimFlags[2]{};
    int32_t Bounced = 0;
    float HangYaw = 0.0f;

private:
    void StartHang();
    int Hanging();
    int Climbing();
    int Sliding();
    int SlideEnding();
    int LettingGo();
    // The grip follows the hands; the player's own rope hangs around the listed nodes.
    int Hang();
    sZVBHVPLRANMANIM_DATA* Push(uint32_t id, uint32_t flags);
};
