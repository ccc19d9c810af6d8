#pragma once
// The shared base of the eight walking states; no state of its own is registered. The stick's
// magnitude picks a speed range, each with its own looping animation and its play-rate and
// movement-speed bounds, which the states write into the settings block every tick.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"

// Settings words the walking states read.
enum : int {
    PLRSET_CAM_LOOKAT_RISE = 1240, // counted down while running, so the camera keeps up
    PLRSET_CAM_LOOKAT_FALL = 1241,
    PLRSET_VISUALTURN_RANGE = 1340, // forward
    PLRSET_VISUALTURN_RANGE_BACK = 1341,
    PLRSET_VISUALTURN_TURN = 1352,
    PLRSET_VISUALTURN_SCALE = 1353,
    PLRSET_LEAN = 1356,
    PLRSET_FIRSTPERSON_SPEED = 1362, // min, max
    PLRSET_MOVE_SMOOTHING = 1382,
};

// Whole-body animations of the walking states.
enum : uint32_t {
    ZVBHV_PLR_ANIM_WALKSLOW = 2,
    ZVBHV_PLR_ANIM_WALKFAST = 6,
    ZVBHV_PLR_ANIM_WALKBACK = 7,
    ZVBHV_PLR_ANIM_CROUCHWALK = 10,
    ZVBHV_PLR_ANIM_WALK = 11,
    ZVBHV_PLR_ANIM_CROUCHBACK = 12,
    ZVBHV_PLR_ANIM_CROUCHRIGHT = 18,
    ZVBHV_PLR_ANIM_CROUCHLEFT = 19,
    ZVBHV_PLR_ANIM_RUN = 27,
    ZVBHV_PLR_ANIM_RUNBACK = 32,
    ZVBHV_PLR_ANIM_STRAFERIGHT = 65,
    ZVBHV_PLR_ANIM_STRAFERIGHTFAST = 66,
    ZVBHV_PLR_ANIM_STRAFELEFT = 71,
    ZVBHV_PLR_ANIM_STRAFELEFTFAST = 72,
};

// A perception velocity a range leaves as it is.
constexpr int ZVBHV_PLR_VELOCITY_KEPT = -1;

// One speed range: its animation, the settings words of its play-rate and speed bounds (two
// each) with the values written into them, and the perception velocity it gives the player.
struct sZVBHVPLRMOVERANGE {
    uint32_t Anim;
    int RateWord;
    float RateMin, RateMax;
    int SpeedWord;
    float SpeedMin, SpeedMax;
    int Velocity;
};

// A walking state's speed-range table: where it lives in the settings block (its bounds, then
// its count), the values written there, and its ranges (one fewer than the bounds).
struct sZVBHVPLRMOVETABLE {
    int Words;
    int Count;
    float Bounds[5];
    const sZVBHVPLRMOVERANGE* Ranges;
    bool CountDownCamera; // at the top range
};

class ZVBhv_PlayerState_Move : public ZVBhv_PlayerState {
public:
    int Init() override { return 0; }
    int Shut() override { return 0; }
    int CheckConditions() override;
    // The crouched first-person speed at t in 0..1.
    float GetFirstCurrentMotionSpeed(float t);
    // 1 when a wall blocks the forward walk; else turns the camera along a wall met at an angle
    // (none met: no turn) and answers 0.
    int CheckStopWall();

    // The range of a magnitude in a table of the settings block (-1: none), and where in it the
    // magnitude lies.
    int GetRange(int words, float magnitude, float* t);

protected:
    // What every member's entry and exit share, and what the standing members add.
    void EnterCommon();
    void LeaveCommon();
    void EnterStanding(ZVBHV_PLR_SETTING_EVENT event);
    void LeaveStanding();
    // The first steps of a standing walk's tick: the run's bit cleared, the gear's buttons and
    // the table written.
    void BeginTick(const sZVBHVPLRMOVETABLE& table);
    // The range looked up this tick: a new one is selected; answers the movement speed at t.
    float FollowRange(const sZVBHVPLRMOVETABLE& table, int r, float t);
    // A device in use that blocks moving stops the walk at once.
    int StopForDevice();
    int StopCrouchedForDevice();
    void SetCrouched(bool on);
    void WriteTable(const sZVBHVPLRMOVETABLE& table);
    // The smoothed magnitude moves a tenth of the way up, a fifth of the way down.
    void SmoothStick();
    // A range newly selected: the camera words come back, the range's animation is asked for
    // and the perception velocity set.
    void SelectRange(const sZVBHVPLRMOVETABLE& table, int r);
    // Every tick at the top range.
    void RunAtTop(const sZVBHVPLRMOVETABLE& table, int r);
    // Sets the head animation's play rate at t and answers the movement speed at t.
    float RateAndSpeed(float t);
    // The crouched members' speed: the first-person range in the first-person view.
    float CrouchedSpeed();
    float SmoothingDivisor();
    // Hands over to the idle states with the stick forced still; answers 0.
    int Stop();
    int StopCrouched();
    int StopStandingUp();
    // The members' side of the stick: the sideways strafes' x, and whether the alternative
    // layout is in use.
    float StrafeAxis();
    bool Layout0() const;
    // The sideways walks' tick: side -1 left, +1 right; other is the opposite walk.
    int StrafeTick(const sZVBHVPLRMOVETABLE& table, float side, ZVBhv_PlayerState* other);
    // The crouched walks' movement along a travel angle, and their sideways tick.
    void CrouchedMove(float angle);
    int CrouchedStrafeTick(float side, ZVBhv_PlayerState* walk, ZVBhv_PlayerState* other);
    // The crouched walks' entry: the animation's bounds are written before the script's event,
    // so that the event may change them.
    void EnterCrouched(ZVBHV_PLR_SETTING_EVENT event, uint32_t animId, int rateWord, int speedWord,
                       const float bounds[4]);
    void LeaveCrouched();
    // The crouched forward and backward walks' stick rules (forward +1, backward -1) once
    // their candidates have refused.
    int CrouchedDirection(float dir);
};
