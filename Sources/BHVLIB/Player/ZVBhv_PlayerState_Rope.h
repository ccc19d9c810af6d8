#pragma once
// The shared base of the ceiling rope; no state of its own is registered. It throws the rope
// from the hand to the anchor along a random curve with a smoke trail, straightens it, pulls the
// player up the straight rope and keeps it hanging from the anchor through the gripping hands.
// The derived state's tick drives these steps.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_DynamicBodySegment;

enum : uint32_t {
    ZVBHV_PLR_ANIM_ROPE_THROW = 99,
};

// Animation events of the whole-body stack that move the grip.
enum : uint32_t {
    ZVBHV_PLR_ROPE_EVENT_NODE1 = 1,
    ZVBHV_PLR_ROPE_EVENT_HAND4 = 200,
    ZVBHV_PLR_ROPE_EVENT_HAND3 = 201,
};

// What the state keeps of the targeting's record: the anchor and the action's direction.
struct sZVBHVPLRROPEACTION {
    MTH_VECTOR3 Anchor;
    MTH_VECTOR3 Direction;
};

// What the throw works on, as both rope states hold it: the player, the rope body and the
// segments both the settings and the body know of, the anchor and the tip's last trail point.
struct sZVBHVPLRROPETHROW {
    ZVBhv_Player* Player;
    ZVBhv_DynamicBodySegment* Body; // null once the body has gone
    int Segments;
    MTH_VECTOR3 Anchor;
    MTH_VECTOR3* PreviousTip;
    // One trail particle at a point of the tip's path: t is the throw's progress, along the
    // path's unit direction (zero while the tip stands still).
    void (*Trail)(void* state, const MTH_VECTOR3& at, float t, const MTH_VECTOR3& along);
    void* State;
};

// Lays the rope along the throw's curve up to t and trails smoke along the tip's path.
void plrRopeThrowCurve(const sZVBHVPLRROPETHROW& rope, float t, float h, float ax, float ay,
                       float bx, float by, float k);
// The whole curve flattened towards the straight line from the hand as s goes from 0 to 1.
void plrRopeStraight(const sZVBHVPLRROPETHROW& rope, float s, float h, const float (&first)[2],
                     const float (&second)[2]);
// The facing of an action direction; false when it has no horizontal part to face.
bool plrRopeFacing(const MTH_VECTOR3& d, float* angle);

// What both rope states read of the player's rope and settings. `traced` keeps which trace a
// state has given, so each is given once while it runs; `state` names it in the trace.
// The state's copy of the player's rope body, dropped once the player's is another (the player
// destroys its own at the game's end).
ZVBhv_DynamicBodySegment* plrRopeBody(const ZVBhv_Player* p,
                                      ConsolePtr<ZVBhv_DynamicBodySegment>& rope);
// The segments to place: settings word 1488, never more than the body holds.
int plrRopeSegmentCount(ZVBhv_Player* p, const ZVBhv_DynamicBodySegment* body, uint32_t& traced,
                        const char* state);
// A settings float, the fallback when the level script wrote no number there.
float plrRopeWord(ZVBhv_Player* p, int word, float fallback, uint32_t& traced, const char* state);

class ZVBhv_PlayerState_Rope : public ZVBhv_PlayerState {
public:
    int Init() override;

    void SetRope();
    void SetRopeThrowCurve(float t, float h, float ax, float ay, float bx, float by, float k);
    void SetRopeStraight(float s);
    // 1 while s is below 1.
    int SetRopeDragLine(float s);
    int ManageStateThrow();
    int ManageStateThrowStraight();
    int ManageStateDrag(float);
    int ManageStateHang();
    void SpawnParticles(const MTH_VECTOR3& at, const MTH_VECTOR3* velocity);

    // The rope body while the player still owns it (null once the body has gone).
    ZVBhv_DynamicBodySegment* Body();
    // The segments both the settings and the body know of.
    int SegmentCount();
    // A settings float, or `fallback` (traced once per entry) when the script wrote no number.
    float Word(int word, float fallback);

    float RopeLength = 0.0f;
    float MaxRopeLength = 0.0f;
    float HangRopeLength = 0.0f;
    float GripBlend = 0.0f;
    MTH_VECTOR3 SmoothedGrip{};
    MTH_VECTOR3 HangPoint{};
    MTH_VECTOR3 StartPosition{};
    ConsolePtr<ZVBhv_DynamicBodySegment> Rope;
    int32_t SubState = 0;
    float SubStateTime = 0.0f;
    float CurveHeight = 0.0f;
    float PullDuration = 0.0f;
    float ThrowDuration = 0.0f;
    float StraightDuration = 0.0f;
    float FirstOffset[2]{};
    float SecondOffset[2]{};
    MTH_VECTOR3 PreviousTip{};
    sZVBHVPLRROPEACTION Action{};

protected:
    sZVBHVPLRROPETHROW ThrowView();

    // What was traced since the entry, so that a bad value is told once, not every tick.
    uint32_t Traced = 0;
};
