#pragma once
// The grappling rope thrown to the top of a wall: the throw with its spiral trail, the carry to
// the wall, hanging against it, climbing hand over hand, rappelling slowly or fast, and either
// pulling up onto the ledge or letting go at the rope's lower end.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Rope.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_DynamicBodySegment;

enum ZVBHV_PLR_ROPEALONG_STATE : int32_t {
    ZVBHV_PLR_ROPEALONG_THROW = 0,
    ZVBHV_PLR_ROPEALONG_STRAIGHTEN = 1,
    ZVBHV_PLR_ROPEALONG_CARRY = 2,
    ZVBHV_PLR_ROPEALONG_ARRIVE = 3,
    ZVBHV_PLR_ROPEALONG_HANG = 4,
    ZVBHV_PLR_ROPEALONG_CLIMB = 5,
    ZVBHV_PLR_ROPEALONG_RAPPEL = 6,
    ZVBHV_PLR_ROPEALONG_PULLUP = 9,
    ZVBHV_PLR_ROPEALONG_LETGO = 10,
};

// How the rope is shaped around the hands: the first shaping, then the hand-over-hand cycle.
enum ZVBHV_PLR_ROPEALONG_GRIP : int32_t {
    ZVBHV_PLR_ROPEALONG_GRIP_FIRST = 1,
    ZVBHV_PLR_ROPEALONG_GRIP_BOTH4 = 5, // both hands, hand 4 above
    ZVBHV_PLR_ROPEALONG_GRIP_HAND4 = 6,
    ZVBHV_PLR_ROPEALONG_GRIP_BOTH3 = 7, // both hands, hand 3 above
    ZVBHV_PLR_ROPEALONG_GRIP_HAND3 = 8,
};

enum : uint32_t {
    ZVBHV_PLR_ANIM_WALLROPE_ARRIVE = 100,
    ZVBHV_PLR_ANIM_WALLROPE_HANG = 101,
    ZVBHV_PLR_ANIM_WALLROPE_CLIMB = 102,
    ZVBHV_PLR_ANIM_WALLROPE_RAPPEL = 103,
    ZVBHV_PLR_ANIM_WALLROPE_PULLUP = 106,
    ZVBHV_PLR_ANIM_WALLROPE_LETGO = 107,
    ZVBHV_PLR_ANIM_WALLROPE_RAPPEL_FAST = 108,
};

// Flags: the rope was thrown to a corner's grapple point, whose top is never climbed onto.
constexpr uint32_t ZVBHV_PLR_ROPEALONG_CORNER = 0x1;

class ZVBhv_PlayerState_RopeAlongG : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_ROPEALONGG;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;

    void SetRopeMaxSize();
    void RopeUpdate();
    // The rappel speed table's index of a stick magnitude; -1 beyond its bounds.
    int GetRange(float value);
    // One climbing or rappelling step, pressed 0.25 towards the wall where the rope box fits.
    void UpdatePosition();
    void SetRopeThrowCurve(float t, float h, float ax, float ay, float bx, float by, float k);
    void SetRopeStraight(float s);
    void SpawnParticles(const MTH_VECTOR3& at, const MTH_VECTOR3* velocity);

    // The rope body while the player still owns it (null once the body has gone).
    ZVBhv_DynamicBodySegment* Body();
    // The segments both the settings and the body know of.
    int SegmentCount();

    float SubStateTime = 0.0f;
    float CurveHeight = 0.0f;
    float ThrowDuration = 0.0f;
    float StraightDuration = 0.0f;
    float FirstOffset[2]{};
    float SecondOffset[2]{};
    int32_t SubState = 0;
    MTH_VECTOR3 PreviousTip{};
    float GripLength = 0.0f;
    float MaxRopeLength = 0.0f;
    float GripTimer = 0.0f;
    int32_t GripMode = 0;
    float RopeLength = 0.0f;
    float MaxRopeLengthCopy = 0.0f;
    sZVBHVPLRROPEACTION Action{};
    ConsolePtr<ZVBhv_DynamicBodySegment> Rope;
    MTH_VECTOR3 WallPoint{};
    MTH_VECTOR3 StartPosition{};
    float TravelTime = 0.0f;
    float TravelDuration = 0.0f;
    // Bit 0: entered through the corner's request. The static cameras read this word too: none
    // of its bits lets them take the view from the wall rope.
    uint32_t Flags = 0;

    // The spiral trail's turn, shared by every throw.
    static float TrailAngle;

private:
    sZVBHVPLRROPETHROW ThrowView();
    // A settings float, or `fallback` (traced once per entry) when the script wrote no number.
    float Word(int word, float fallback);
    sZVBHVPLRANMANIM_DATA* Push(uint32_t id, uint32_t flags);
    // The climb and the rappels play at the speeds of a pair of words.
    sZVBHVPLRANMANIM_DATA* PushPaced(uint32_t id, int rateWord, int speedWord);
    int Arriving();
    int Hanging();
    int Climbing();
    int Rappelling();
    int PullingUp();
    int LettingGo();
    // One step of the hand-over-hand cycle: the rope hangs from the upper hand, through the lower
    // one when both hold it; past `limit` seconds the cycle moves on to `next`.
    void Grip(int segments, const MTH_VECTOR3& upper, const MTH_VECTOR3* lower, float limit,
              ZVBHV_PLR_ROPEALONG_GRIP next);

    uint32_t Traced = 0;
};
