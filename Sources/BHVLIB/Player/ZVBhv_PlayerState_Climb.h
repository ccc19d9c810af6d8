#pragma once
// Hanging from the top edge of a wall: caught while falling past it or lowered into from above,
// the player hangs with its hands on the edge, shuffles along it hand over hand, pulls itself up
// onto it into a crouch, or lets go. Also the base of the lowering over a marked edge, which
// shares its tests.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "Host/Memory/ConsolePtr.h"

struct sQENHITRAY;

// Settings words of hanging, lowering and clambering.
enum : int {
    PLRSET_CLIMB_SHUFFLE_LEFT = 1168,  // distance a tick
    PLRSET_CLIMB_SHUFFLE_RIGHT = 1170, // distance a tick
    PLRSET_CLIMB_DEPTH = 1462,         // the edge above the hanging feet; the grab ray's height
    PLRSET_CLIMB_REACH = 1463,         // the grab ray and the wall rays
    PLRSET_CLIMB_TOP_RAY = 1464,       // the ray down onto the edge's top
    PLRSET_CLIMB_BLENDIN = 1465,       // the hang's blend-in out of a fall
    PLRSET_CLIMB_DROP = 1466,          // the wall rays run this far under the top
    PLRSET_CLIMB_SPACING = 1467,       // half the spacing of the two side rays
    PLRSET_CLIMB_MAX_ANGLE = 1468,     // radians
    PLRSET_CLIMB_TURN = 1469,          // seconds for a whole circle
    PLRSET_CLIMB_HAND_AHEAD = 1474,    // the hands ahead of the side rays' points
    PLRSET_CLIMB_HAND_REACH = 1475,    // a hand's move sideways
    PLRSET_CLIMB_PULLUP = 1479,        // the pull-up lands this far ahead
    PLRSET_CLIMB_DROP_HOLD = 1481,     // seconds back is held from the grab before letting go
    PLRSET_CLIMB_PULLUP_HOLD = 1482,   // seconds forward is held from the grab before pulling up
};

// Whole-body animations of the ledge and of clambering.
enum : uint32_t {
    ZVBHV_PLR_ANIM_CLIMB_PULLUP = 13,
    ZVBHV_PLR_ANIM_CLIMB_HANG = 14,
    ZVBHV_PLR_ANIM_CLIMB_FAILED = 15,
    ZVBHV_PLR_ANIM_CLIMB_LEFT = 16,
    ZVBHV_PLR_ANIM_CLIMB_RIGHT = 17,
    ZVBHV_PLR_ANIM_CLIMB_LOWER = 132,
    ZVBHV_PLR_ANIM_CLIMB_LOWER_CROUCHED = 133,
    ZVBHV_PLR_ANIM_CLAMBER = 273,
};

// The hang's steps.
enum : int32_t {
    ZVBHV_PLR_CLIMB_HANGING = 0,
    ZVBHV_PLR_CLIMB_LEFT = 1,
    ZVBHV_PLR_CLIMB_RIGHT = 2,
    ZVBHV_PLR_CLIMB_PULLUP_START = 3,
    ZVBHV_PLR_CLIMB_PULLUP = 4,
    ZVBHV_PLR_CLIMB_PULLUP_FAILED = 5,
};

// Bits of the hang's flag word.
enum : int32_t {
    ZVBHV_PLR_CLIMB_DANGEROUS = 0x1, // the top above the edge hurts
    ZVBHV_PLR_CLIMB_RELEASED = 0x2,  // the stick came back: a move may start
};

// The player's forward axis: the second row of its object's world matrix.
MTH_VECTOR3 plrForwardAxis(const ZVBhv_Player* player);
// The angle that turns a direction onto another (acos of their dot product), positive when the
// turn runs the way the facing angle grows.
float plrTurnAngle(const MTH_VECTOR3& from, const MTH_VECTOR3& to);
// While a state places the player by leaps (on): the facing free, the camera's alignment held
// and the drawn position gliding after the real one; and after it (off).
void plrPlacedByState(ZVBhv_Player* player, int on);

class ZVBhv_PlayerState_Climb : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_CLIMB;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    // Entered, the grab is tested from where the player falls; while hanging, only the wall and
    // the room are tested again.
    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;

    // An edge's top can be grabbed from a position facing an angle: sets the hook point's
    // height, the ledge vector's height and the hook object.
    int CheckHook(const MTH_VECTOR3& position, float angle);
    // A straight enough wall stands ahead of the point: writes the angle (unless null), the
    // hand points and the hook point's x and y.
    int CheckAlignment(const MTH_VECTOR3& point, const MTH_VECTOR3& direction, float* angle);
    // The body fits at the hook point moved back from the wall.
    int CheckVolume(const MTH_VECTOR3& point, const MTH_VECTOR3& direction);
    // A marked edge lies ahead with a drop past it; the edge's hit is left in the ray.
    int CheckFall(const MTH_VECTOR3& position, const MTH_VECTOR3& forward, sQENHITRAY* ray);
    // A hand move to a side (0 left, otherwise right) finds room and an edge to hold.
    int CheckMoveHand(unsigned side);
    // There is room to pull up; sets the pull-up point.
    int CheckJump();
    // The top ahead is of the surface that hurts.
    int CheckDangerousSurface();

    float InitTurnTime = 0.0f;
    MTH_VECTOR3 HookPoint{};
    MTH_VECTOR3 LedgeVector{};
    ConsolePtr<sQENOBJECT> HookObject{};
    MTH_VECTOR3 LeftHand{};
    MTH_VECTOR3 RightHand{};
    float WallAngle = -1.0f;
    int32_t SubState = ZVBHV_PLR_CLIMB_HANGING;
    MTH_VECTOR3 PullUpPoint{};
    float DropTimer = 0.0f;
    float PullUpTimer = 0.0f;
    int32_t Flags = 0;

protected:
    // The turn towards the wall, started again.
    void TurnToWall();
    int Hanging();
    int Shuffle(unsigned side);
    int StartPullUp();
    int PullUp();
    int PullUpFailed();
    // The animation of a sub-state that idles, looping.
    void HangIdle();
};
