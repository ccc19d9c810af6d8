#pragma once
// Climbing a ladder rung by rung: attached to the object whose action helper the player used,
// the player climbs while the stick is held, stops on a rung, climbs down, slides when the stick
// is pushed hard, and gets off onto the ledge at the top or the floor at the bottom. The pipe
// (climbed hand over hand) shares the attachment and the descent; see ZVBhv_PlayerState_Pipe.h.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Helper;
struct sQENOBJECT;

// Whole-body animations of the ladder and the pipe.
enum : uint32_t {
    ZVBHV_PLR_ANIM_LADDER_HOLD = 140,
    ZVBHV_PLR_ANIM_LADDER_UP = 142,
    ZVBHV_PLR_ANIM_LADDER_GETOFF = 143,
    ZVBHV_PLR_ANIM_LADDER_GETON = 144,
    ZVBHV_PLR_ANIM_LADDER_DOWN = 145,
    ZVBHV_PLR_ANIM_LADDER_SLIDE = 146,
    ZVBHV_PLR_ANIM_LADDER_SLIDESTOP = 148,
    ZVBHV_PLR_ANIM_LADDER_GETOFF_LOW = 156, // the top met past half a climbing cycle
    ZVBHV_PLR_ANIM_PIPE_HOLD = 176,
    ZVBHV_PLR_ANIM_PIPE_UP = 177,
    ZVBHV_PLR_ANIM_PIPE_GETOFF = 178,
    ZVBHV_PLR_ANIM_PIPE_DOWN = 179,
    ZVBHV_PLR_ANIM_PIPE_SLIDE = 180,
    ZVBHV_PLR_ANIM_PIPE_SLIDESTOP = 181,
    ZVBHV_PLR_ANIM_PIPE_GETON = 185,
};

// Sub-states of the ladder and the pipe.
enum : int32_t {
    ZVBHV_PLR_LADDER_HOLD = 0,
    ZVBHV_PLR_LADDER_UP = 2,
    ZVBHV_PLR_LADDER_DOWN = 3,
    ZVBHV_PLR_LADDER_SLIDESTOP = 4,
    ZVBHV_PLR_LADDER_SLIDESTART = 5,
    ZVBHV_PLR_LADDER_SLIDE = 6,
    ZVBHV_PLR_LADDER_GETON_WAIT = 7, // at the top, until the weapon is put away
    ZVBHV_PLR_LADDER_GETON = 8,      // stepping onto the ladder from the top
    ZVBHV_PLR_LADDER_GETOFF = 9,     // getting off at the top
};

// Settings word of the pipe: its descent a tick, before the factors.
enum : int { PLRSET_PIPE_DESCENT = 1180 };

// What the ladder and the pipe share: the attachment to the object of the helper that was used,
// the entry and exit, and the tests along its axis.
class ZVBhv_PlayerState_Attached : public ZVBhv_PlayerState {
public:
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    ~ZVBhv_PlayerState_Attached() override;

    // The object climbed: its position is the origin, the second row of its transform the axis
    // from the climbing side towards it.
    MTH_VECTOR3 Origin() const;
    MTH_VECTOR3 Axis() const;
    // 1 when a ray from the feet raised by rise runs reach along the axis and meets nothing.
    int NothingAhead(float rise, float reach);
    // A floor within the descent's reach under the feet.
    int FloorReached();
    // The descent's floor test: reached, the player stands (true).
    bool DescentLanded();

    int32_t SubState = ZVBHV_PLR_LADDER_HOLD;
    float DescentFactor = 0.0f;
    float SlideBoost = 0.0f;
    ConsolePtr<ZVBhv_Helper> Helper;
    // The helper's owner, forgotten with it or with the helper's object.
    ConsolePtr<sQENOBJECT> Owner;
    ConsolePtr<sQENOBJECT> HelperObject;

protected:
    // Takes the HUD's current helper and its owner, and places the player at the bottom (back by
    // bottomBack along the axis, turning to it) or at the top (ahead by topAhead, raised by
    // topRise, turning away); answers whether the player arrived at the bottom. Without a helper
    // or an owner nothing is attached and the first tick hands over to standing.
    bool Attach(int event, float bottomBack, float topAhead, float topRise);
    void Detach();
    // A state that lost its object (or never had one) hands over to standing; answers 2 then.
    int LostObject();
    // The common first steps of a tick; answers -1 when the tick goes on.
    int TickStart(bool shadowFirst);
    // The smoothed stick and the slide's growth while back is held; the pipe goes straight from
    // climbing down to sliding.
    void SlideWhileBack(uint32_t hold, uint32_t slide, uint32_t stop, bool straightToSlide,
                        bool snap);
    // The slide's stop and the end of a stop without back held.
    void StopWithoutBack(uint32_t hold, uint32_t stop);
    // Stepping on from the top: until the animation ends the camera looks from lower down by
    // extraHeight and turns round; then the player hangs back by back along the axis, raised by
    // rise (negative: lowered), facing the object.
    int SteppingOn(float extraHeight, float back, float rise, uint32_t hold, bool snap);
    int WaitForWeapon(uint32_t getOn);
    // The head animation's passes, its time over its duration, and a distance over one cycle a
    // tick.
    uint32_t HeadLoops() const;
    float HeadProgress() const;
    float PerTick(float perCycle) const;
    void Move(float vz);
    void StartDescent(uint32_t anim, int32_t sub, float factor);
    void ZeroFactors() { DescentFactor = SlideBoost = 0.0f; }
    // The drawn position follows the real one at once again.
    void NoGlide();
    virtual void Snap() {}
    virtual int StoredLoops() const = 0;
    virtual void StoreLoops(int32_t n) = 0;
};

class ZVBhv_PlayerState_Ladder : public ZVBhv_PlayerState_Attached {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_LADDER;

    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;

    // The wall behind the ladder has ended: the top is reached.
    int MustGetOff();
    // Something 8 to 26 over the feet forbids climbing on.
    int CheckCeiling();
    // The height over the floor to the nearest rung; left as it is with no floor under the feet.
    void SnapPosToLadder();
    // The feet are within the lower 30 % of a rung's step.
    int IsOnLadderStep();

    int32_t LoopCount = 0;

protected:
    void Snap() override { SnapPosToLadder(); }
    int StoredLoops() const override { return LoopCount; }
    void StoreLoops(int32_t n) override { LoopCount = n; }

private:
    int Holding();
    int ClimbingUp();
    int ClimbingDown();
    int GettingOff();
};
