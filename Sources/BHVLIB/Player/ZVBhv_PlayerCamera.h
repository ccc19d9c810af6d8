#pragma once
// The camera that follows the player: it owns one engine camera object, turns the camera
// stick into yaw and pitch once a frame, smooths the points every view is built from and
// keeps the 21 camera states the player's states and gear ask for.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
class ZVBhv_PlayerVolume;
struct sQENOBJECT;
struct sQENOBJ_CAMERA;

enum ZVBHV_PLR_CAM_STATE : int32_t {
    ZVBHV_PLR_CAM_NONE = 0,
    ZVBHV_PLR_CAM_THIRD = 1,
    ZVBHV_PLR_CAM_GOTOFIRST = 2,
    ZVBHV_PLR_CAM_FIRST = 3,
    ZVBHV_PLR_CAM_GOTOSNIPE = 4,
    ZVBHV_PLR_CAM_SNIPE = 5,
    ZVBHV_PLR_CAM_FROZEN = 6,
    ZVBHV_PLR_CAM_FATALITY = 7,
    ZVBHV_PLR_CAM_FATALITYSTATIC = 8,
    ZVBHV_PLR_CAM_FATALITYCOMBOS = 9,
    ZVBHV_PLR_CAM_HIDDEN = 10,
    ZVBHV_PLR_CAM_REMOVED = 11,
    ZVBHV_PLR_CAM_CLOSEUP = 12,
    ZVBHV_PLR_CAM_STATIC = 13,
    ZVBHV_PLR_CAM_STATIC2 = 14,
    ZVBHV_PLR_CAM_ROPE = 15,
    ZVBHV_PLR_CAM_MESSAGE = 16,
    ZVBHV_PLR_CAM_DIE = 17,
    ZVBHV_PLR_CAM_PLAYHINT = 18,
    ZVBHV_PLR_CAM_FIRSTOFFSET = 19,
    ZVBHV_PLR_CAM_GRABBODY = 20,
    ZVBHV_PLR_CAM_COUNT = 21,
};

// Flags.
enum : uint32_t {
    ZVBHV_PLR_CAM_INPUT = 0x1,
    ZVBHV_PLR_CAM_ANGLEUPDATE = 0x2,
    ZVBHV_PLR_CAM_ROLL = 0x10, // kept for the states that ask for it; no view reads it
    ZVBHV_PLR_CAM_ALIGNLOCK = 0x40,
    ZVBHV_PLR_CAM_ACTIVE = 0x80,
    ZVBHV_PLR_CAM_PADCORRECT = 0x100,
    ZVBHV_PLR_CAM_NODECAL = 0x800,
    ZVBHV_PLR_CAM_VIEWPRESSED = 0x1000,
    ZVBHV_PLR_CAM_PITCHHELD = 0x2000,
    ZVBHV_PLR_CAM_FORCEAUTOPITCH = 0x4000,
    ZVBHV_PLR_CAM_GEARMANUAL = 0x8000,
    ZVBHV_PLR_CAM_VIEWLOCK = 0x10000,
    ZVBHV_PLR_CAM_VIEWRESET = 0x20000,
};

// Flags2.
enum : uint32_t {
    ZVBHV_PLR_CAM2_FATALITYFALLBACK = 0x1,
    ZVBHV_PLR_CAM2_BODYTURN = 0x2,
    ZVBHV_PLR_CAM2_BODYTURNNEG = 0x4,
    ZVBHV_PLR_CAM2_SCOPESHIFT = 0x8,
    ZVBHV_PLR_CAM2_LOOKBACK = 0x10,
    ZVBHV_PLR_CAM2_NARROWPITCH = 0x20,
    ZVBHV_PLR_CAM2_DIEFIRST = 0x40,
    ZVBHV_PLR_CAM2_RESETPITCH = 0x80,
    ZVBHV_PLR_CAM2_TURNBACK = 0x100,
    // What Init clears.
    ZVBHV_PLR_CAM2_INITCLEARED = 0x13E,
};

// The record the frozen camera keeps.
struct sZVBHVPLRCAMFREEZE {
    MTH_VECTOR3 From;
    MTH_VECTOR3 At;
    float Duration; // the caller's factor on entry
    float Elapsed;
    float Roll;
    int32_t ReturnState;
    float Turns;
};
static_assert(sizeof(sZVBHVPLRCAMFREEZE) == 44);

// The record of the view from a hiding place or a mounted gun.
struct sZVBHVPLRCAMHIDDEN {
    ConsolePtr<sQENOBJ_CAMERA> View;
    float YawUp, PitchUp, YawDown, PitchDown;
    float BlendTime;
    float Elapsed;
    MTH_VECTOR3 StartFrom;
    MTH_VECTOR3 StartAt;
    float StartFov;
    float StartRoll;
    float Yaw, YawWanted, Pitch, PitchWanted;
    float YawSpeed, PitchSpeed;
    float YawRate, PitchRate;
};
static_assert(sizeof(sZVBHVPLRCAMHIDDEN) == 92);

// The fixed view of a static takedown.
struct sZVBHVPLRCAMFATALITY {
    MTH_VECTOR3 From;
    MTH_VECTOR3 At;
    float Roll;
    float Fov;
};
static_assert(sizeof(sZVBHVPLRCAMFATALITY) == 32);

// The view of a hint being played and how far it has got.
struct sZVBHVPLRCAMHINT {
    ConsolePtr<sQENOBJ_CAMERA> View;
    float Progress;
};
static_assert(sizeof(sZVBHVPLRCAMHINT) == 8);

// The record of the first-person offset view: the last two words are kept.
struct sZVBHVPLRCAMFIRSTOFFSET {
    float Words[3];
    float Blend;
    float Rate;
};
static_assert(sizeof(sZVBHVPLRCAMFIRSTOFFSET) == 20);

class ZVBhv_PlayerCamera {
public:
    ZVBhv_PlayerCamera();
    virtual ~ZVBhv_PlayerCamera() = default;

    void Create(ZVBhv_Player* player, ZVBhv_PlayerVolume* volume);
    sQENOBJECT* CreateQenCamera();
    void SetQenCamera(sQENOBJECT* object);
    void Init(float distance);
    void Destroy();
    void Update(float dt, int ticks);

    void SetState(ZVBHV_PLR_CAM_STATE state, void* data);
    ZVBHV_PLR_CAM_STATE GetState() const { return State; }
    sQENOBJECT* GetCameraObj() const { return CameraObj; }
    void SetUpdateInput(int on);
    void SetUpdateAngle(int on);
    void SetPadCorrect(float value) { PadCorrect = value * 0.5f; }
    void SetXYAngleAlignLock(float speed, float step, float range);
    void SetViewXYAngleLock(int lock, float plus, float minus, const float* center);
    void SetBehind(float angle);
    void SetBehind();
    void GetTargetHeadPos(MTH_VECTOR3* out) const { *out = TargetHeadPos; }
    float InputGetX();
    float InputGetY();
    int GetRotationDirection();

    // For the state managers.
    void SetTargetPos(int ticks);
    static void BuildVectorFromAngleXYZDist(const MTH_VECTOR3& origin, float yaw, float pitch,
                                            float dist, MTH_VECTOR3* out);
    // The state dispatch; it runs the manager of the current state.
    void ManageState(float dt, int ticks);
    void SetRoll(int enable);
    // The managers of the states.
    void ManageStateThird(int ticks);
    void ManageStateGotoFirst(int ticks);
    void ManageStateFirst(float dt, int ticks);
    void ManageStateGotoSnipe(int ticks);
    void ManageStateSnipe(int ticks);
    void ManageStateFreezed(float dt, int ticks);
    void ManageStateFatality(float dt, int ticks);
    void ManageStateFatalityStatic(float dt, int ticks);
    void ManageStateFatalityCombos(float dt, int ticks);
    void ManageStateHidden(float dt);
    void ManageStateCloseUp(float dt, int ticks);
    void ManageStateMessage(float dt);
    void ManageStateDie(float dt, int ticks);
    void ManageStatePlayHint(float dt, int ticks);
    void ManageStateFirstOffset(float dt, int ticks);
    void ManageStateGrabBody(float dt, int ticks);
    void ManageStateArm() {}

    // The eye at yaw, pitch and distance around a secured look-at point near ref, stopped in
    // front of what lies between them; outDist is the eye's distance from the look-at point.
    void GetFromAtDist(const MTH_VECTOR3& ref, float yaw, float pitch, float dist,
                       MTH_VECTOR3* from, MTH_VECTOR3* at, float* outDist, int, int);
    // The field of view that widens as the eye closes in on the look-at point.
    float GetFov(const MTH_VECTOR3& from, const MTH_VECTOR3& at, float maxDist, float*);
    // The look-at point kept clear of ceilings, floors and walls around the player's body.
    void SecurizeAt(MTH_VECTOR3* out, const MTH_VECTOR3& wanted);
    // Pulls the eye towards the look-at point when a tube of the radius around their line
    // meets something.
    void Securize(MTH_VECTOR3* from, MTH_VECTOR3* at, MTH_VECTOR3* outFrom, MTH_VECTOR3* outAt, int,
                  int enable, float radius);
    // Hides the player while the eye is inside its body or the body it carries.
    void SetupPlayerVisibility();
    // The run-long count of frames with the eye clear of the bodies starts again (tests).
    static void ResetVisibility();
    // The camera's collision queries so far (rays, boxes).
    static uint32_t RayQueries, BoxQueries;

    // A settings word the camera divides by: a gap the level script left (0, not a number or
    // vanishingly small) is covered in one step.
    float Divisor(int word);
    float Divisor(float value);

private:
    void UpdateVisualPosition(int ticks);
    void InitPositions();
    void UpdateXYZAngleView(int ticks);
    void UpdateXYZAngle(int ticks);
    void UpdateTargetDecal(int ticks);
    void UpdateRoll(int ticks);
    void UpdateMaxDist(int ticks);
    void ApplyViewLock();
    void UpdateBodyTurn();
    float Word(int word) const;
    float WorldFacing() const;
    bool Config0() const;
    bool FreeMode() const;
    float Dodge() const;
    void SaveCurrentView();
    void EnterFrozen(void* data);
    void EnterHidden(void* data);
    void EnterMessage(float* angle);
    void EnterDie();
    // False (and traced once) when a value the frame produced is not a number.
    bool IsSound() const;
    void CheckFirst();
    // One camera ray bounded at its end; false with the end point when nothing was hit.
    bool CastRay(const MTH_VECTOR3& from, const MTH_VECTOR3& to, float* param, MTH_VECTOR3* hit);
    // Whether the box around the eye touches the object's collision elements.
    bool BoxTouches(sQENOBJECT* object, const MTH_VECTOR3& eye);
    void BlendStatic(int ticks, const MTH_VECTOR3& from, const MTH_VECTOR3& at);
    void WriteView(const MTH_VECTOR3& from, const MTH_VECTOR3& at);
    void SetSeeThrough(bool on);
    // Moves both target points beside the player on the scope's side.
    void ScopeShift();
    // The midpoint of the body and head nodes.
    MTH_VECTOR3 MidBody();
    // Gives up the takedown's node camera for the rest of the takedown; node is the camera
    // node's world position, null when there is none.
    void FatalityFallback(const MTH_VECTOR3* node, int kind);
    // The unit horizontal heading of the view saved at death.
    MTH_VECTOR3 DieHeading();
    // The death camera falling from the eyes to the floor.
    void DieFromTheEyes(float dt, int ticks);

public:
    sZVBHVPLRCAMHINT HintData{};
    // A level camera the level may destroy while it is looked from.
    sQENKEPTOBJECT StaticCamObj{};
    uint32_t StaticCamFlags{};
    ConsolePtr<sQENOBJECT> QenCamera{};
    ConsolePtr<sQENOBJ_CAMERA> QenCameraData{};
    ConsolePtr<sQENOBJECT> CameraObj{};
    float CeilingZ{};
    float FloorZ{};
    MTH_VECTOR3 TargetPosWanted{};
    MTH_VECTOR3 TargetHeadPos{};
    MTH_VECTOR3 VolumeCenter{};
    MTH_VECTOR3 SideOffset{};
    MTH_VECTOR3 SideOffsetWanted{};
    float TargetDecal{};
    float TargetDecalWanted{};
    float PadCorrect{};
    ZVBHV_PLR_CAM_STATE State{};
    float ViewLockCenter{}, ViewLockPlus{}, ViewLockMinus{};
    float AlignAngle{};
    float AlignSpeed{};
    float AlignStep{};
    float FirstDist{}, FirstDistStart{};
    float FirstSwayPhase{};
    MTH_VECTOR3 FirstLastPos{};
    float ScopeDist{}, ScopeDistStart{};
    int32_t FatalityData{};
    uint32_t FatalityCamNode[3]{};
    uint32_t FatalityTargetNode[3]{};
    sZVBHVPLRCAMHIDDEN HiddenData{};
    ConsolePtr<sQENOBJECT> PlayerObj{};
    ConsolePtr<ZVBhv_Player> Player{};
    ConsolePtr<ZVBhv_PlayerVolume> Volume{};
    float Blend{}, BlendDir{};
    float RopeBlendRate{};
    float Fov{};
    float Zoom{};
    float ZoomWanted{};
    float CloseInTime{};
    float XYAngleView{};
    float XYAngle{};
    float XYAngleWanted{};
    float AlignOffset{};
    MTH_VECTOR3 VisualPos{};
    MTH_VECTOR3 CurFrom{}, CurAt{};
    float SideOffsetDist{};
    ConsolePtr<sQENOBJ_CAMERA> CameraData{};
    uint32_t Flags{};
    float MoveValue{};
    float ShakeX{};
    float ShakeY{};
    float MaxDist{};
    float ZAngleWanted{};
    float ZAngle{};
    float DieSide{};
    sZVBHVPLRCAMFREEZE FreezeData{};
    float FirstOffsetBlend{}, FirstOffsetRate{};
    MTH_VECTOR3 RopeAt{}, RopeFrom{};
    MTH_VECTOR3 From{}, At{};
    float Roll{}, SavedFov{};
    sZVBHVPLRCAMFATALITY FatalityStaticData{};
    float Distance{};
    float DistanceStart{};
    float ScopeZoom{};
    float InputX{}, InputY{};
    uint32_t Flags2{};
    float ScopeSide{};
    float ExtraHeight{};
    // What this level has already reported of the script's settings (a trace each, once).
    uint32_t Reported{};
};
