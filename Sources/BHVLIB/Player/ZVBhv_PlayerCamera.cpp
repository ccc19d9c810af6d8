/*
 * Moves the camera that follows the player and switches it between third person, first person,
 * scope, static level cameras, takedowns, hiding and death. SetState records a request with its
 * start values; Update, run once a frame, eases positions and angles and then lets ManageState run
 * the handler of the current state. A handler works out an eye and a look-at point, usually
 * shortens the line between them by casting rays, and stores the result in the camera object.
 * Create has to come first, since settings and positions are read through the player and its
 * volume.
 */
#include "BHVLIB/Player/ZVBhv_PlayerCamera.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_GrabBody.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_GL.h"

namespace {

// Settings words the camera reads.
enum : int {
    kHeadroom = 1211,
    kAutoPitchDivisor = 1212,
    kAutoPitchFollow = 1214,
    kDefaultPitch = 1215,
    kPitchBelow = 1219,
    kPitchAbove = 1220,
    kAutoYawSpeed = 1224,
    kAutoViewDivisor = 1225,
    kRollDivisor = 1226,
    kOrbitDistance = 1227,
    kOrbitDivisor = 1228,
    kStartFov = 1230,
    kTargetXYDivisor = 1238,
    kTargetRise = 1240,
    kTargetFall = 1241,
    kScopeTargetRise = 1242,
    kScopeTargetFall = 1243,
    kSideDivisor = 1244,   // x, y, z
    kVisualDivisor = 1252, // x, y, z
    kStartCamera = 1255,
    kDodgeFactor = 1333,
    kYawDivisor = 1335,
    kAirventHeight = 1360,
};

// Reported, once a level each.
enum : uint32_t {
    kReportedDivisor = 0x1,
    kReportedStartCamera = 0x2,
    kReportedNotANumber = 0x4,
    kReportedUnsound = 0x8,
    kReportedNoObject = 0x10,
    kReportedNotACamera = 0x20,
};

constexpr int16_t kCameraTag = 1014;
constexpr uint32_t kCameraPriority = 2;
constexpr float kStartDistance = 10.0f;
// A twelfth of a full turn, or 30 degrees.
constexpr float kNarrowPitch = 0.5235988f;
// Just short of a quarter turn, so the automatic pitch does not reach the vertical, where a view
// has no side.
constexpr float kMaxPitch = 1.5706964f;
// 15 degrees; the 24 rays of EnterMessage make one full circle with it.
constexpr float kMessageStep = 0.2617994f;
// Lengths and divisors below this count as zero, so that nothing is divided by them.
constexpr float kTinyLength = 1e-6f;
constexpr uint32_t kRiding = 0x2;

const char* const kFatalityNodes[3][2] = {
    {"FatalityCam01", "FatalityCam01.Target"},
    {"FatalityCam02", "FatalityCam02.Target"},
    {"FatalityCam03", "FatalityCam03.Target"},
};

float Wrap(float a) {
    return ZVBhv_Player::WrapAngle(a);
}

float Diff(float a, float b) {
    return ZVBhv_Player_Util_GetAngleDiff(a, b);
}

float Interp(float a, float b, float t) {
    return ZVBhv_Player_Util_InterpolateAngle(a, b, t);
}

// Angle 0 looks along -y and a quarter turn along +x; the eye of a following camera lies the
// opposite way.
MTH_VECTOR3 Forward(float a) {
    return {std::sin(a), -std::cos(a), 0.0f};
}

MTH_VECTOR3 Sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

MTH_VECTOR3 AddScaled(const MTH_VECTOR3& a, const MTH_VECTOR3& d, float k) {
    return {a.x + d.x * k, a.y + d.y * k, a.z + d.z * k};
}

float Length(const MTH_VECTOR3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool Finite(const MTH_VECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The unit vector from an eye towards its look-at point; a view whose points meet looks along
// the fallback direction instead.
MTH_VECTOR3 ViewDirection(const sQENOBJ_CAMERA& view, const MTH_VECTOR3& fallback) {
    const MTH_VECTOR3 d = Sub(view.At, view.From);
    const float len = Length(d);
    // Written as a negated test so that a NaN length takes the fallback as well.
    if (!(len >= kTinyLength) || !std::isfinite(len)) {
        return fallback;
    }
    return {d.x / len, d.y / len, d.z / len};
}

// The object of the level whose address the word holds, when it is a camera.
sQENOBJECT* LevelCamera(uint32_t word) {
    sQENENGINE* e = qenEngine;
    if (!e || word == 0) {
        return nullptr;
    }
    // Walks the engine's live objects and only compares addresses, so a stale or invented word is
    // not followed as a pointer.
    for (int16_t tag = e->FirstTag; tag != -1; tag = e->pTags[tag].NextUsed) {
        for (sQENOBJECT* o = e->pTags[tag].pFirst; o; o = o->pNext) {
            if (o->Type == QEN_OBJECT_CAMERA && hostAddr(o) == word && o->pTypeData) {
                return o;
            }
        }
    }
    return nullptr;
}

// Gives one freeze count back to every behaviour of the class.
void Unfreeze(const sQENZVCLASS& zvClass) {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    for (int16_t tag = e->FirstTag; tag != -1; tag = e->pTags[tag].NextUsed) {
        for (sQENOBJECT* o = e->pTags[tag].pFirst; o; o = o->pNext) {
            ZVBhv_Basic* bhv = zvbuBehaviourOf(o);
            // Classes are compared by address, so a derived class does not match. The test on the
            // count keeps it from going below zero.
            if (bhv && &bhv->GetUCID() == &zvClass && bhv->GetFreezeCount() > 0) {
                bhv->SetFreezeCount(bhv->GetFreezeCount() - 1);
            }
        }
    }
}

} // namespace

ZVBhv_PlayerCamera::ZVBhv_PlayerCamera() = default;

// --- Settings -------------------------------------------------------------------------------

float ZVBhv_PlayerCamera::Word(int word) const {
    // A word that is not a finite number reads as 0, so it cannot spread through the sums it goes
    // into.
    const float v = Player->Settings.Float(word);
    return std::isfinite(v) ? v : 0.0f;
}

// Makes a value fit to divide by. Tiny and non-finite values become 1, which turns an easing step
// x += (target - x) / k into a jump to the target; negative values pass unchanged. The warning
// comes once until Create clears the report bits.
float ZVBhv_PlayerCamera::Divisor(float value) {
    if (std::isfinite(value) && std::fabs(value) >= kTinyLength) {
        return value;
    }
    if (!(Reported & kReportedDivisor)) {
        Reported |= kReportedDivisor;
        hlpWARNING("\"Camera divisor %g left unset: one step instead\"", double(value));
    }
    return 1.0f;
}

float ZVBhv_PlayerCamera::Divisor(int word) {
    // Read directly and not through Word, so that the warning shows the value as the script left
    // it.
    return Divisor(Player->Settings.Float(word));
}

bool ZVBhv_PlayerCamera::Config0() const {
    return (Player->ControlFlags & PLR_CONTROL_CONFIG0) != 0;
}

bool ZVBhv_PlayerCamera::FreeMode() const {
    return (Player->StatusFlags & PLR_STATUS_FREEMODE) != 0;
}

// A factor on the turning steps below: 1 in normal play, the settings word while the player is in
// dodge mode.
float ZVBhv_PlayerCamera::Dodge() const {
    return Player->GetDodgeMode() ? Word(kDodgeFactor) : 1.0f;
}

float ZVBhv_PlayerCamera::WorldFacing() const {
    return Player->GetXYAngle();
}

// --- Life -----------------------------------------------------------------------------------

void ZVBhv_PlayerCamera::Create(ZVBhv_Player* player, ZVBhv_PlayerVolume* volume) {
    Volume = volume;
    PlayerObj = player->GetObject();
    Player = player;
    // Init and SetQenCamera read the settings through Player, and Init also reads Volume, so these
    // pointers have to be set before the calls below.
    Reported = 0;
    Init(kStartDistance);
    CreateQenCamera();
    SetQenCamera(QenCamera);
    for (int i = 0; i < 3; ++i) {
        FatalityCamNode[i] = qenOB_DELMORMESH_NameToElementID(kFatalityNodes[i][0]);
        FatalityTargetNode[i] = qenOB_DELMORMESH_NameToElementID(kFatalityNodes[i][1]);
    }
    InputX = InputY = 0.0f;
}

sQENOBJECT* ZVBhv_PlayerCamera::CreateQenCamera() {
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_CAMERA, kCameraTag, kCameraPriority);
    QenCamera = o;
    QenCameraData = o ? static_cast<sQENOBJ_CAMERA*>(o->pTypeData.get()) : nullptr;
    return o;
}

// Makes the object the one that views are written to and the engine's current camera. The first
// points are copied from the level camera named in the settings; if the word names none, the
// object keeps its points and gets only its field of view and roll.
void ZVBhv_PlayerCamera::SetQenCamera(sQENOBJECT* object) {
    CameraObj = object;
    CameraData = object ? static_cast<sQENOBJ_CAMERA*>(object->pTypeData.get()) : nullptr;
    sQENOBJ_CAMERA* view = CameraData;
    // Without a camera object the rest still runs: the code that writes a view tests CameraData
    // first.
    if (!view) {
        if (!(Reported & kReportedNoObject)) {
            Reported |= kReportedNoObject;
            hlpERROR("\"The player's camera object could not be made\"");
        }
        return;
    }
    // The word is the script's: only an address that is a camera of this level is followed.
    const uint32_t word = Player->Settings.Word(kStartCamera);
    if (sQENOBJECT* start = LevelCamera(word)) {
        const sQENOBJ_CAMERA* from = static_cast<sQENOBJ_CAMERA*>(start->pTypeData.get());
        view->From = from->From;
        view->At = from->At;
    } else if (!(Reported & kReportedStartCamera)) {
        Reported |= kReportedStartCamera;
        hlpERROR("\"PlayerSetSetting: word %d (0x%08x) is no camera of the level\"", kStartCamera,
                 unsigned(word));
    }
    view->Fov = Word(kStartFov);
    view->Roll = 0.0f;
    qenGL_SetCurrentCamera(object);
}

// Puts the camera back to its starting values in third person, with the eye at the given distance.
// SetBehind uses it for each restart, and Update when it has no sound state to go back to.
void ZVBhv_PlayerCamera::Init(float distance) {
    ZAngleWanted = ZAngle = Config0() ? Word(kDefaultPitch) : 0.0f;
    ExtraHeight = 0.0f;
    // A plain assignment, so the input and angle flags go off too; callers that need them set them
    // again after Init.
    Flags = ZVBHV_PLR_CAM_ACTIVE;
    SideOffset = {0.0f, 0.0f, 0.0f};
    SideOffsetWanted = SideOffset;
    Distance = DistanceStart = distance;
    State = ZVBHV_PLR_CAM_THIRD;
    MaxDist = Word(kOrbitDistance);
    TargetHeadPos = Player->VisualPosition;
    VisualPos = TargetHeadPos;
    TargetPosWanted = VisualPos;
    TargetPosWanted.z += Volume->startEyeHeight;
    TargetHeadPos.z += Volume->startEyeHeight;
    // The camera takes over the player's angle before that is set to 0 below; the other way round
    // the heading would be lost.
    XYAngleView = XYAngle = XYAngleWanted = Player->XYAngle;
    AlignOffset = 0.0f;
    Player->SetXYAngle(0.0f);
    MoveValue = TargetDecalWanted = TargetDecal = 0.0f;
    Flags2 &= ~ZVBHV_PLR_CAM2_INITCLEARED;
    Zoom = ZoomWanted = 0.0f;
    Fov = Word(kStartFov);
    ScopeSide = 1.0f;
    StaticCamObj = nullptr;
}

void ZVBhv_PlayerCamera::Destroy() {
    // QenCamera is the object this class made and has to destroy. CameraObj may be set from
    // elsewhere and is merely forgotten.
    if (QenCamera) {
        zvbuDestroyObject(QenCamera);
    }
    Volume = nullptr;
    QenCamera = nullptr;
    QenCameraData = nullptr;
    CameraObj = nullptr;
    CameraData = nullptr;
    PlayerObj = nullptr;
    // A null Player makes Update return at its first test.
    Player = nullptr;
}

// --- Requests -------------------------------------------------------------------------------

void ZVBhv_PlayerCamera::SetUpdateInput(int on) {
    Flags = on ? (Flags | ZVBHV_PLR_CAM_INPUT) : (Flags & ~uint32_t(ZVBHV_PLR_CAM_INPUT));
}

void ZVBhv_PlayerCamera::SetUpdateAngle(int on) {
    Flags =
        on ? (Flags | ZVBHV_PLR_CAM_ANGLEUPDATE) : (Flags & ~uint32_t(ZVBHV_PLR_CAM_ANGLEUPDATE));
}

void ZVBhv_PlayerCamera::SetXYAngleAlignLock(float speed, float step, float) {
    // The speed is a divisor, and one of 1 or more starts the alignment. With speed 8 and an angle
    // of 0.8 to go, the first tick turns 0.1 and the second 0.0875. A smaller value ends the
    // alignment and drops its offset.
    if (speed >= 1.0f) {
        AlignAngle = WorldFacing();
        AlignSpeed = speed;
        AlignStep = step;
        Flags |= ZVBHV_PLR_CAM_ALIGNLOCK;
    } else {
        AlignOffset = 0.0f;
        Flags &= ~uint32_t(ZVBHV_PLR_CAM_ALIGNLOCK);
    }
}

void ZVBhv_PlayerCamera::SetViewXYAngleLock(int lock, float plus, float minus,
                                            const float* center) {
    if (!lock) {
        Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWLOCK);
        return;
    }
    // While a lock is on, further requests are ignored, so a state may ask every frame without
    // moving the centre.
    if (Flags & ZVBHV_PLR_CAM_VIEWLOCK) {
        return;
    }
    Flags |= ZVBHV_PLR_CAM_VIEWLOCK;
    // With no centre given, the lock is laid around the yaw wanted at this moment.
    ViewLockCenter = Wrap(center ? *center : XYAngleWanted);
    ViewLockPlus = plus;
    ViewLockMinus = minus;
}

void ZVBhv_PlayerCamera::SetBehind(float angle) {
    MTH_VECTOR3 from = Volume->centre;
    // The probe goes from the body's centre away from the given angle. With an orbit distance of
    // 12 it is 10 long, and a hit at 0.6 of it lets the camera start 6 away.
    MTH_VECTOR3 to = AddScaled(from, Forward(angle), -(Word(kOrbitDistance) - 2.0f));
    sQENHITRAY ray{};
    Player->MotionSolver.InitHitRayCamera(&ray, &from, &to, 0xFFFFFFFFu, 0);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    float free = Length(Sub(to, from));
    if (ray.HitFlags & QEN_HITRAY_HIT) {
        free *= ray.BestParam;
    }
    Init(free);
    // Init has just reduced the flags to the active bit, so input and angle updates are switched
    // on here and not earlier.
    Flags |= ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE;
    Flags &= ~uint32_t(ZVBHV_PLR_CAM_PITCHHELD);
    qenGL_SetCurrentCamera(CameraObj);
    SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
}

void ZVBhv_PlayerCamera::SetBehind() {
    SetBehind(WorldFacing());
}

float ZVBhv_PlayerCamera::InputGetX() {
    if (!(Flags & ZVBHV_PLR_CAM_INPUT)) {
        return 0.0f;
    }
    // In the Config0 layout a stick of its own turns the camera; otherwise the movement stick does
    // both.
    const ZVBHV_INPUT_AXE_TYPE axe = Config0() ? ZVBHV_INPUT_AXE_CAMERA : ZVBHV_INPUT_AXE_MOVE;
    // The sign is turned round here; callers that add to the yaw subtract this value, and
    // GetRotationDirection undoes it.
    return -ZVBhv_GameManager::Input.GetAxe(&Player->Controller, axe, INP_STICK_X);
}

float ZVBhv_PlayerCamera::InputGetY() {
    if (!(Flags & ZVBHV_PLR_CAM_INPUT)) {
        return 0.0f;
    }
    const ZVBHV_INPUT_AXE_TYPE axe = Config0() ? ZVBHV_INPUT_AXE_CAMERA : ZVBHV_INPUT_AXE_MOVE;
    const float y = ZVBhv_GameManager::Input.GetAxe(&Player->Controller, axe, INP_STICK_Y);
    return (ZVBhv_GameManager::PlayerData.Flags & ZVBHV_GM_PLAYER_INVERTCAMERA) ? -y : y;
}

int ZVBhv_PlayerCamera::GetRotationDirection() {
    const float x = InputGetX();
    // InputGetX is already negated, so a stick pushed to its positive side gives 1 here.
    // Deflections below 0.0001 count as none.
    if (x >= 0.0001f) {
        return -1;
    }
    return x <= -0.0001f ? 1 : 0;
}

void ZVBhv_PlayerCamera::BuildVectorFromAngleXYZDist(const MTH_VECTOR3& origin, float yaw,
                                                     float pitch, float dist, MTH_VECTOR3* out) {
    // With yaw 0, pitch 0 and distance 10 the result is 10 along +y from the origin, which is
    // behind a camera looking along -y. A positive pitch raises it.
    const float cp = std::cos(pitch);
    *out = {origin.x - dist * cp * std::sin(yaw), origin.y + dist * cp * std::cos(yaw),
            origin.z + dist * std::sin(pitch)};
}

// Eases the look-at point toward its wanted place, one step for each tick, so that a slow frame
// covers the same way as several quick ones.
void ZVBhv_PlayerCamera::SetTargetPos(int ticks) {
    MTH_VECTOR3 dir;
    Player->Get2DDir(&dir);
    // This adds to TargetPosWanted itself. InitPositions rebuilds that point each frame; without
    // it the push would pile up.
    TargetPosWanted = AddScaled(TargetPosWanted, dir, TargetDecal);
    const bool riding = (Player->MotionSolver.groundFlags & kRiding) != 0;
    // The setting counts double: a divisor of 4 closes an eighth of the horizontal gap per tick.
    const float xy = 2.0f * Divisor(kTargetXYDivisor);
    const bool scope = State == ZVBHV_PLR_CAM_SNIPE;
    for (int i = 0; i < ticks; ++i) {
        // On ground that carries the player the point follows sideways at once, since easing would
        // trail behind the motion.
        if (riding) {
            TargetHeadPos.x = TargetPosWanted.x;
            TargetHeadPos.y = TargetPosWanted.y;
        } else {
            TargetHeadPos.x += (TargetPosWanted.x - TargetHeadPos.x) / xy;
            TargetHeadPos.y += (TargetPosWanted.y - TargetHeadPos.y) / xy;
        }
    }
    for (int i = 0; i < ticks; ++i) {
        // Rising and falling have settings of their own, and the scope a second pair. The case is
        // chosen anew each tick from where the point now lies.
        const bool rising = TargetHeadPos.z < TargetPosWanted.z;
        const int word = scope ? (rising ? kScopeTargetRise : kScopeTargetFall)
                               : (rising ? kTargetRise : kTargetFall);
        TargetHeadPos.z += (TargetPosWanted.z - TargetHeadPos.z) / Divisor(word);
    }
}

// --- Frame update ---------------------------------------------------------------------------

bool ZVBhv_PlayerCamera::IsSound() const {
    // These are the numbers the next frame builds on. Easing adds to the old value, so a NaN in
    // one of them would not go away by itself.
    const float values[] = {
        ZAngle,      ZAngleWanted, XYAngle, XYAngleWanted, XYAngleView, AlignOffset, MaxDist,
        TargetDecal, InputX,       InputY,  ShakeX,        ShakeY,      Distance,    Fov};
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    if (!Finite(VisualPos) || !Finite(TargetHeadPos) || !Finite(TargetPosWanted) ||
        !Finite(SideOffset) || !Finite(VolumeCenter)) {
        return false;
    }
    if (const sQENOBJ_CAMERA* view = CameraData) {
        return Finite(view->From) && Finite(view->At) && std::isfinite(view->Fov) &&
               std::isfinite(view->Roll);
    }
    return true;
}

// Runs the frame in a fixed order: smoothed position, target points, angles, look-at push, roll,
// distance and then the state's handler, each step reading what the earlier ones wrote. A result
// that is not finite is thrown away at the end.
void ZVBhv_PlayerCamera::Update(float dt, int ticks) {
    if (!Player) {
        return;
    }
    // Requests that last one frame are dropped even while the camera is off, so that they do not
    // take effect when it comes back on.
    if (!(Flags & ZVBHV_PLR_CAM_ACTIVE)) {
        Flags &= ~uint32_t(ZVBHV_PLR_CAM_FORCEAUTOPITCH);
        Player->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_NOCUPBOARD);
        return;
    }
    // Settings words are the level script's: a frame they would take out of the numbers is
    // refused and the last good camera kept.
    const ZVBhv_PlayerCamera before = *this;
    // The copy of this object holds just a pointer to the view, so the view's own numbers are
    // saved separately.
    sQENOBJ_CAMERA viewBefore{};
    if (const sQENOBJ_CAMERA* view = CameraData) {
        viewBefore = *view;
    }

    // With angle updates off, the target points are still rebuilt from the last smoothed position,
    // while yaw, pitch, push and roll stand still.
    if (!(Flags & ZVBHV_PLR_CAM_ANGLEUPDATE)) {
        InitPositions();
    } else {
        // Has to run before InitPositions, which starts its points from the smoothed position.
        UpdateVisualPosition(ticks);
        InitPositions();
        // The Config0 layout, a pressed view button or a gear that asks for it gives pitch to the
        // stick; otherwise the pitch looks after itself.
        const bool manual =
            Config0() || (Flags & (ZVBHV_PLR_CAM_VIEWPRESSED | ZVBHV_PLR_CAM_GEARMANUAL));
        if (manual) {
            UpdateXYZAngleView(ticks);
            // The shake fades by a tenth on each update in this branch.
            ShakeX -= ShakeX * 0.1f;
            ShakeY -= ShakeY * 0.1f;
        } else {
            UpdateXYZAngle(ticks);
        }
        UpdateTargetDecal(ticks);
        UpdateRoll(ticks);
    }
    UpdateMaxDist(ticks);
    ManageState(dt, ticks);
    // Cleared after the handler has run, so a request made before this update is seen by all of it
    // and lasts for one.
    Flags &= ~uint32_t(ZVBHV_PLR_CAM_FORCEAUTOPITCH);
    Player->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_NOCUPBOARD);

    if (!IsSound()) {
        if (!(Reported & kReportedUnsound)) {
            hlpERROR("\"Camera settings gave no number: the last good view is kept\"");
        }
        // The report bits survive the return to the old state so that the message is not repeated,
        // and the flags survive so that requests already used up do not come back.
        const uint32_t reported = Reported | kReportedUnsound;
        const uint32_t flags = Flags;
        *this = before;
        Reported = reported;
        Flags = flags;
        // The view goes back with the rest before the camera is judged again: it is part of
        // what IsSound reads.
        sQENOBJ_CAMERA* view = CameraData;
        const bool viewWasGood = Finite(viewBefore.From) && Finite(viewBefore.At) &&
                                 std::isfinite(viewBefore.Fov) && std::isfinite(viewBefore.Roll);
        if (view && viewWasGood) {
            *view = viewBefore;
        }
        if (!IsSound()) {
            // Nothing good to go back to: start again from behind the player.
            Init(kStartDistance);
            // Init cuts the flags down to the active bit, so the ones in force are put back after
            // it.
            Flags = flags;
            if (view && !viewWasGood) {
                view->From = TargetHeadPos;
                view->At = AddScaled(TargetHeadPos, Forward(XYAngleView), 1.0f);
                view->Fov = std::isfinite(Fov) ? Fov : 1.0f;
                view->Roll = 0.0f;
            }
        }
    }
}

void ZVBhv_PlayerCamera::UpdateVisualPosition(int ticks) {
    const float a = WorldFacing();
    // The cosine and sine give the direction at right angles to the facing: at angle 0 the facing
    // is -y and the offset goes along +x.
    SideOffsetWanted.x = std::cos(a) * SideOffsetDist;
    SideOffsetWanted.y = std::sin(a) * SideOffsetDist;
    const MTH_VECTOR3 p = Player->VisualPosition;
    const float vx = Divisor(kVisualDivisor), vy = Divisor(kVisualDivisor + 1),
                vz = Divisor(kVisualDivisor + 2);
    const float sx = Divisor(kSideDivisor), sy = Divisor(kSideDivisor + 1),
                sz = Divisor(kSideDivisor + 2);
    for (int i = 0; i < ticks; ++i) {
        // Each tick closes a fixed share of the gap: with a divisor of 5, a gap of 10 becomes 8
        // and then 6.4.
        VisualPos.x += (p.x - VisualPos.x) / vx;
        VisualPos.y += (p.y - VisualPos.y) / vy;
        VisualPos.z += (p.z - VisualPos.z) / vz;
        SideOffset.x += (SideOffsetWanted.x - SideOffset.x) / sx;
        SideOffset.y += (SideOffsetWanted.y - SideOffset.y) / sy;
        SideOffset.z += (SideOffsetWanted.z - SideOffset.z) / sz;
    }
}

void ZVBhv_PlayerCamera::InitPositions() {
    const ZVBhv_PlayerVolume& volume = *Volume;
    TargetPosWanted = VisualPos;
    if (State == ZVBHV_PLR_CAM_SNIPE) {
        TargetPosWanted.z += volume.scopeEyeHeight;
    } else {
        TargetPosWanted.z += volume.eyeHeight + (Config0() ? ExtraHeight : 0.0f);
    }
    // The extra height is a request for one frame and is used up here, also in the layout that
    // ignores it.
    ExtraHeight = 0.0f;
    CeilingZ = Player->MotionSolver.ceiling.point.z;
    FloorZ = Player->MotionSolver.floorPoint.z;
    VolumeCenter = VisualPos;
    // Half of cameraDrop comes off the height: a volume 18 high with a drop of 4 puts this point
    // 16 above the smoothed position.
    VolumeCenter.z += volume.height - 0.5f * volume.cameraDrop;
}

// Keeps the wanted yaw within the locked arc. It runs after the stick has moved the yaw and before
// the camera follows, so the camera does not aim past the edge.
void ZVBhv_PlayerCamera::ApplyViewLock() {
    if (!(Flags & ZVBHV_PLR_CAM_VIEWLOCK)) {
        return;
    }
    const float lo = Wrap(ViewLockCenter - ViewLockMinus);
    const float hi = Wrap(ViewLockCenter + ViewLockPlus);
    const float a = XYAngleWanted;
    // An arc across angle zero has its upper end below its lower one. With centre 0.1 and 0.5 to
    // each side it runs from 5.88 through zero to 0.6, and what is outside lies between 0.6 and
    // 5.88.
    const bool outside = hi < lo ? (hi < a && a < lo) : (a < lo || a > hi);
    if (outside) {
        // A yaw outside goes to whichever end is nearer.
        XYAngleWanted = Diff(a, lo) < Diff(a, hi) ? lo : hi;
    }
}

// Tells the player's body how far to turn toward the view. Without the request bit the offset goes
// back to 0, so a state has to ask on each update.
void ZVBhv_PlayerCamera::UpdateBodyTurn() {
    if (!(Flags2 & ZVBHV_PLR_CAM2_BODYTURN)) {
        Player->YawOffsetTarget = 0.0f;
        return;
    }
    const float a = Wrap(XYAngleWanted);
    const float f = Wrap(Player->XYAngle);
    // This is the sine of the view angle less the body angle. It supplies the direction, since
    // Diff gives just the size of the difference.
    const float cross = std::cos(f) * std::sin(a) - std::sin(f) * std::cos(a);
    const float sign = cross > 0.0f ? 1.0f : (cross < 0.0f ? -1.0f : 0.0f);
    float v = Diff(a, f) * sign;
    // One direction is allowed at a time: negative offsets normally, positive ones with the second
    // bit. A turn the other way is held at 0.
    if ((Flags2 & ZVBHV_PLR_CAM2_BODYTURNNEG) ? v < 0.0f : v > 0.0f) {
        v = 0.0f;
    }
    Player->YawOffsetTarget = v;
}

// Turns the camera by stick, pitch included. Stick input is shaped and smoothed first, then pitch
// is limited, then yaw is moved by one of two schemes depending on the layout.
void ZVBhv_PlayerCamera::UpdateXYZAngleView(int ticks) {
    float yawFast = 0.045f, yawSlow = 0.0198f, pitchFast = 0.026f, pitchSlow = 0.0104f;
    float curveX = 4.0f, curveY = 8.0f;
    if (Player->InputBtnViewPressed()) {
        // This gear view turns slowest, and its zero curve values make the stick answer in a
        // straight line.
        if (plrGearCurrentDeviceView(Player) == 4) {
            yawSlow = pitchSlow = 0.0015f;
            yawFast = pitchFast = 0.015f;
            curveX = curveY = 0.0f;
        } else {
            yawSlow = 0.0099f;
            yawFast = 0.0225f;
            pitchSlow = 0.008f;
            pitchFast = 0.02f;
        }
    }
    // Zoom slows the turning: at zoom 0 the yaw speed is 0.045, at 1 it is 0.0198 and at 0.5 it is
    // 0.0324 with the normal values.
    const float yawSpeed = yawSlow + (1.0f - Zoom) * (yawFast - yawSlow);
    const float pitchSpeed = pitchSlow + (1.0f - Zoom) * (pitchFast - pitchSlow);
    float x = InputGetX();
    float y = InputGetY();
    // Small deflections are weakened while a full one stays 1: with a curve of 4, half a
    // deflection gives 0.5 / 3, about 0.17.
    x = x / (curveX * (1.0f - std::fabs(x)) + 1.0f);
    y = y / (curveY * (1.0f - std::fabs(y)) + 1.0f);
    for (int i = 0; i < ticks; ++i) {
        // Speed builds up but stops at once. From rest with the stick held at 1 the value goes
        // 0.1, 0.19 and on; a smaller deflection is taken over immediately.
        InputX = std::fabs(x) < std::fabs(InputX) ? x : InputX + (x - InputX) * 0.1f;
        InputY = std::fabs(y) < std::fabs(InputY) ? y : InputY + (y - InputY) * 0.1f;
    }

    const bool config0 = Config0();
    const bool reset = Player->InputBtnViewResetPressed() != 0;
    // The second bit is set by BlendStatic in the previous frame, so that the view has its default
    // pitch when a static camera gives way.
    if (config0 && (reset || (Flags2 & ZVBHV_PLR_CAM2_RESETPITCH))) {
        ZAngleWanted = Word(kDefaultPitch);
    } else {
        for (int i = 0; i < ticks; ++i) {
            ZAngleWanted += InputY * pitchSpeed;
        }
    }
    const bool narrow = (Flags2 & ZVBHV_PLR_CAM2_NARROWPITCH) != 0;
    // The narrow limit is the same up and down; otherwise two settings give the two sides.
    const float lo = narrow ? kNarrowPitch : Word(kPitchBelow);
    const float hi = narrow ? kNarrowPitch : Word(kPitchAbove);
    // The lower limit is stored as a positive size and negated here.
    ZAngleWanted = std::fmax(std::fmin(ZAngleWanted, hi), -lo);

    const float d = Dodge();
    Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWRESET);
    ZAngle += (ZAngleWanted - ZAngle) * d * 0.25f;
    if (Flags & ZVBHV_PLR_CAM_FORCEAUTOPITCH) {
        Flags &= ~uint32_t(ZVBHV_PLR_CAM_PITCHHELD);
    } else if (ZAngle > Word(kPitchAbove) * 0.5f || ZAngle < -Word(kPitchBelow) * 0.5f) {
        Flags |= ZVBHV_PLR_CAM_PITCHHELD;
    } else {
        Flags &= ~uint32_t(ZVBHV_PLR_CAM_PITCHHELD);
    }

    if (!config0) {
        // Two stages follow each other here: the yaw closes a quarter of its gap to the wanted
        // yaw, and the view yaw a quarter of its gap to that.
        for (int i = 0; i < ticks; ++i) {
            XYAngleWanted = Wrap(XYAngleWanted - InputX * d * yawSpeed);
            ApplyViewLock();
            XYAngle = Wrap(Interp(XYAngle, XYAngleWanted, 0.25f));
            XYAngleView = Interp(XYAngleView, XYAngle, 0.25f);
        }
        return;
    }
    const bool free = FreeMode();
    for (int i = 0; i < ticks; ++i) {
        if ((Flags & ZVBHV_PLR_CAM_ALIGNLOCK) && !free) {
            // Once the player's own angle is practically 0 the alignment is complete; it is set to
            // exactly 0 and the lock released.
            if (Diff(Player->XYAngle, 0.0f) <= 0.0001f) {
                Flags &= ~uint32_t(ZVBHV_PLR_CAM_ALIGNLOCK);
                Player->SetXYAngle(0.0f);
            } else {
                const float f = Wrap(Player->XYAngle);
                // The shorter way to zero: an angle of 0.5 gives -0.5, and one of 6 gives about
                // +0.28, up through the full turn.
                const float delta = f <= PLR_PI ? -f : PLR_TWOPI - f;
                const float s = delta / Divisor(AlignSpeed);
                Player->SetXYAngle(Wrap(f + s));
                // The camera turns back by what the player's angle gains. Their sum stays the
                // same, so the body keeps its heading while the camera swings round to it.
                XYAngleWanted -= s;
            }
            XYAngleWanted = Wrap(XYAngleWanted);
            XYAngle = Interp(XYAngle, XYAngleWanted, 1.0f / Divisor(kYawDivisor));
        } else {
            XYAngleWanted = Wrap(XYAngleWanted - InputX * d * yawSpeed);
            ApplyViewLock();
            // Comes after the lock, so that the body turns toward a yaw the lock allows.
            UpdateBodyTurn();
            XYAngle = Interp(XYAngle, XYAngleWanted, 0.25f);
        }
        bool snapped = false;
        if (free && (reset || (Flags2 & ZVBHV_PLR_CAM2_TURNBACK))) {
            // A turn back looks from the player's front, half a turn from the facing; a plain
            // reset goes to the facing itself.
            const float back = (Flags2 & ZVBHV_PLR_CAM2_TURNBACK) ? PLR_PI : 0.0f;
            XYAngle = XYAngleWanted = Wrap(Player->XYAngle + back);
            snapped = true;
        }
        XYAngle = Wrap(XYAngle);
        // The view yaw overshoots by a tenth and settles, unless it is catching up a snap.
        XYAngleView = Interp(XYAngleView, XYAngle, snapped ? 0.2f : 1.1f);
    }
    // These three are requests for one update and are used up here.
    Flags2 &=
        ~uint32_t(ZVBHV_PLR_CAM2_TURNBACK | ZVBHV_PLR_CAM2_BODYTURN | ZVBHV_PLR_CAM2_BODYTURNNEG);
    // In free mode the reset goes past easing: all three yaws take the player's angle, so nothing
    // is left to swing after a static camera.
    if ((Flags2 & ZVBHV_PLR_CAM2_RESETPITCH) && free) {
        XYAngleWanted = XYAngleView = XYAngle = Player->XYAngle;
    }
}

// Turns the camera by itself: the pitch levels out to suit the ceiling, and the yaw follows the
// movement stick or an alignment in progress.
void ZVBhv_PlayerCamera::UpdateXYZAngle(int ticks) {
    const bool free = FreeMode();
    const float x = free ? 0.0f : InputGetX();
    if (Player->InputBtnViewResetPressed()) {
        // Stays set across frames, so one press of the button carries the whole return;
        // UpdateXYZAngleView takes it off again.
        Flags |= ZVBHV_PLR_CAM_VIEWRESET;
    }
    // Moving at this speed band or resetting the view gives up a pitch held by hand, so that the
    // automatic pitch takes over again.
    if ((Player->CondCurrentState.IsTrue(&Player->StateMoveF) && Player->SpeedBand >= 3) ||
        (Flags & ZVBHV_PLR_CAM_VIEWRESET)) {
        Flags &= ~uint32_t(ZVBHV_PLR_CAM_PITCHHELD);
    }
    const float d = Dodge();
    if (!(Flags & ZVBHV_PLR_CAM_PITCHHELD) || (Flags & ZVBHV_PLR_CAM_FORCEAUTOPITCH)) {
        // A low ceiling flattens the pitch. With a default of 0.4 and a headroom setting of 10, a
        // ceiling 5 away gives a target of 0.2, and one 10 or more away the full 0.4.
        const float h = std::fmin(std::fabs(VolumeCenter.z - CeilingZ), Word(kHeadroom));
        const float target = Word(kDefaultPitch) * h / Divisor(kHeadroom);
        float k;
        if (Flags & ZVBHV_PLR_CAM_VIEWRESET) {
            ZAngleWanted = target;
            // A reset goes straight for the target with a divisor of 0.3 times the usual, so it
            // closes its gap over three times as fast.
            k = Word(kAutoPitchDivisor) * 0.3f;
        } else {
            const float follow = Word(kAutoPitchFollow);
            for (int i = 0; i < ticks; ++i) {
                ZAngleWanted += (target - ZAngleWanted) * follow;
            }
            k = Word(kAutoPitchDivisor);
        }
        ZAngleWanted = std::fmax(std::fmin(ZAngleWanted, kMaxPitch), -kMaxPitch);
        ZAngle += (ZAngleWanted - ZAngle) / Divisor(k) * d;
    }

    const float pad = (Flags & ZVBHV_PLR_CAM_PADCORRECT) ? PadCorrect : 0.0f;
    for (int i = 0; i < ticks; ++i) {
        if ((Flags & ZVBHV_PLR_CAM_ALIGNLOCK) && free) {
            // The lock in free mode follows the player's angle plus an offset that dies away, so
            // the camera ends exactly on the player's angle.
            AlignOffset -= AlignOffset / Divisor(AlignSpeed);
            float a = Player->XYAngle + AlignOffset;
            if (AlignSpeed > 1.0f) {
                a = Wrap(a);
                // The divisor shrinks each tick, which speeds the camera up. From speed 3 with
                // step 1 it closes half of the gap, then all of it, and from then on takes the
                // angle directly.
                AlignSpeed -= AlignStep;
                XYAngleWanted = Interp(XYAngleWanted, a, 1.0f / Divisor(AlignSpeed));
            } else {
                XYAngleWanted = a;
            }
            XYAngle = XYAngleWanted;
        } else {
            if (Flags & ZVBHV_PLR_CAM_ALIGNLOCK) {
                if (Diff(Player->XYAngle, 0.0f) <= 0.0001f) {
                    Flags &= ~uint32_t(ZVBHV_PLR_CAM_ALIGNLOCK);
                    Player->SetXYAngle(0.0f);
                } else {
                    const float t = 1.0f / Divisor(AlignSpeed);
                    // The player's angle runs to 0 while the camera runs to the facing noted when
                    // the lock was set. Both use the same share, so they arrive together.
                    Player->SetXYAngle(Interp(Player->XYAngle, 0.0f, t));
                    XYAngleWanted = Interp(XYAngleWanted, AlignAngle, t);
                }
            } else {
                // The stick and the pad correction add up here; in free mode the stick's part is
                // 0.
                XYAngleWanted -= (x + pad) * Word(kAutoYawSpeed) * d;
            }
            XYAngleWanted = Wrap(XYAngleWanted);
            XYAngle = Interp(XYAngle, XYAngleWanted, 1.0f / Divisor(kYawDivisor));
        }
        XYAngle = Wrap(XYAngle);
        // A second easing on top of the yaw, with a divisor of its own, softens the start and end
        // of a turn.
        XYAngleView = Interp(XYAngleView, XYAngle, 1.0f / Divisor(kAutoViewDivisor));
    }
}

void ZVBhv_PlayerCamera::UpdateTargetDecal(int ticks) {
    if (Flags & ZVBHV_PLR_CAM_NODECAL) {
        TargetDecalWanted = 0.0f;
    } else if (ZAngle > 0.0f) {
        // Looking down from above pushes the look-at point ahead of the player, by 4 at the limit:
        // a pitch of 0.6 with a limit of 1.2 gives 2. A pitch below zero pulls it back instead, by
        // up to 2.
        TargetDecalWanted = ZAngle / Divisor(kPitchAbove) * 4.0f;
    } else {
        TargetDecalWanted = ZAngle / Divisor(kPitchBelow) * 2.0f;
    }
    ZVBhv_PlayerCondition_CurrentState& current = Player->CondCurrentState;
    // In these four states the look-at point stays on the player.
    if (current.IsTrue(&Player->StateAlongS) || current.IsTrue(&Player->StateLadder) ||
        current.IsTrue(&Player->StatePipe) || current.IsTrue(&Player->StateClimb)) {
        TargetDecalWanted = 0.0f;
    }
    // A frame without a tick keeps the old push.
    if (ticks >= 1) {
        TargetDecal = TargetDecalWanted;
    }
}

void ZVBhv_PlayerCamera::UpdateRoll(int ticks) {
    sQENOBJ_CAMERA* view = CameraData;
    if (!view) {
        return;
    }
    const float k = Divisor(kRollDivisor);
    for (int i = 0; i < ticks; ++i) {
        // The roll dies away toward level on its own, so a state that wants a tilt has to keep
        // writing it.
        view->Roll -= view->Roll / k;
    }
}

void ZVBhv_PlayerCamera::UpdateMaxDist(int ticks) {
    const float target = Word(kOrbitDistance);
    const float k = Divisor(kOrbitDivisor);
    for (int i = 0; i < ticks; ++i) {
        // The orbit distance in use eases to the setting, so a script can change the setting
        // without a jump.
        MaxDist += (target - MaxDist) / k;
    }
}

// --- States ---------------------------------------------------------------------------------

void ZVBhv_PlayerCamera::SaveCurrentView() {
    // Keeps the present view as the start of a blend. Static cameras, the hint and the death view
    // share these fields, and EnterMessage writes From and At too, so each entry replaces the
    // start of the one before.
    if (const sQENOBJ_CAMERA* view = CameraData) {
        From = view->From;
        At = view->At;
        SavedFov = view->Fov;
        Roll = view->Roll;
    }
}

// Enters a state. It prepares what the state's handler needs and leaves the view itself to the
// next ManageState. What data points to depends on the state, and the caller has to pass the
// matching record.
void ZVBhv_PlayerCamera::SetState(ZVBHV_PLR_CAM_STATE state, void* data) {
    switch (state) {
        case ZVBHV_PLR_CAM_THIRD:
        case ZVBHV_PLR_CAM_STATIC:
        case ZVBHV_PLR_CAM_STATIC2:
        case ZVBHV_PLR_CAM_ROPE:
        case ZVBHV_PLR_CAM_MESSAGE:
            break;
        default:
            // A negative direction means that no blend runs; the states listed above set the
            // direction themselves or leave it as it is.
            BlendDir = -1.0f;
            break;
    }
    // Asking for the current state again does nothing, except for the states whose request carries
    // new data.
    if (state == State) {
        switch (state) {
            case ZVBHV_PLR_CAM_HIDDEN:
            case ZVBHV_PLR_CAM_STATIC:
            case ZVBHV_PLR_CAM_STATIC2:
            case ZVBHV_PLR_CAM_ROPE:
            case ZVBHV_PLR_CAM_MESSAGE:
            case ZVBHV_PLR_CAM_PLAYHINT:
                break;
            default:
                return;
        }
    }
    const sQENOBJ_CAMERA* view = CameraData;
    switch (state) {
        case ZVBHV_PLR_CAM_THIRD: {
            const auto* request = static_cast<const sZVBHVPLRSTATICCAM*>(data);
            // Direction 0 makes a static camera fade out into third person. Without a request, or
            // with bit 0x8 set, the view cuts over.
            BlendDir = (request && !(request->Flags & 0x8)) ? 0.0f : -1.0f;
            break;
        }
        case ZVBHV_PLR_CAM_GOTOSNIPE:
            if (Player->CondCurrentState.IsTrue(&Player->StateAlongS) &&
                plrAlongSPhase(Player) < 5) {
                SetState(ZVBHV_PLR_CAM_SNIPE, nullptr);
                // The nested call has already set the state; falling through would put the
                // approach state in its place.
                return;
            }
            if (view) {
                MTH_VECTOR3 head;
                Player->GetHeadPos(&head);
                // The approach closes a share of this starting distance in every tick.
                ScopeDist = ScopeDistStart = Length(Sub(view->From, head));
            }
            break;
        case ZVBHV_PLR_CAM_SNIPE:
            ScopeZoom = 0.0f;
            break;
        case ZVBHV_PLR_CAM_FROZEN:
            EnterFrozen(data);
            break;
        case ZVBHV_PLR_CAM_FATALITY:
            Flags2 &= ~uint32_t(ZVBHV_PLR_CAM2_FATALITYFALLBACK);
            if (data) {
                FatalityData = *static_cast<const int32_t*>(data);
            }
            break;
        case ZVBHV_PLR_CAM_FATALITYSTATIC:
            if (data) {
                FatalityStaticData = *static_cast<const sZVBHVPLRCAMFATALITY*>(data);
            }
            break;
        case ZVBHV_PLR_CAM_FATALITYCOMBOS:
            // The five seconds belong with the rate of 0.2 in the handler, which makes the
            // approach run from 0 to 1.
            CloseInTime = 5.0f;
            FirstDist = std::fmin(Distance, Word(kOrbitDistance));
            break;
        case ZVBHV_PLR_CAM_HIDDEN:
            EnterHidden(data);
            break;
        case ZVBHV_PLR_CAM_STATIC:
        case ZVBHV_PLR_CAM_STATIC2:
            if (const auto* request = static_cast<const sZVBHVPLRSTATICCAM*>(data)) {
                // The object is named by level data: only a camera of the level is looked from.
                if (!LevelCamera(hostAddr(request->Object))) {
                    if (!(Reported & kReportedNotACamera)) {
                        Reported |= kReportedNotACamera;
                        hlpERROR("\"Static camera request: object 0x%08x is no camera of the "
                                 "level, refused\"",
                                 unsigned(hostAddr(request->Object)));
                    }
                    // The refusal comes before anything is changed, so the current state and its
                    // blend go on.
                    return;
                }
                // Asking again for the camera already being blended in leaves the blend where it
                // is. A different camera, or none coming in, starts anew from the present view.
                if (BlendDir <= 0.0f || request->Object.get() != StaticCamObj.get()) {
                    StaticCamObj = request->Object.get();
                    StaticCamFlags = request->Flags;
                    // Bit 0x8 asks for a cut, so the blend starts out complete.
                    Blend = (StaticCamFlags & 0x8) ? 1.0f : 0.0f;
                    SaveCurrentView();
                }
            }
            BlendDir = 1.0f;
            break;
        case ZVBHV_PLR_CAM_ROPE:
            if (data) {
                RopeBlendRate = *static_cast<const float*>(data);
            }
            BlendDir = 1.0f;
            Blend = 0.0f;
            if (view) {
                // The handler blends from the moving third-person view toward this saved one.
                RopeAt = view->At;
                RopeFrom = view->From;
            }
            break;
        case ZVBHV_PLR_CAM_MESSAGE:
            if (data) {
                EnterMessage(static_cast<float*>(data));
            }
            break;
        case ZVBHV_PLR_CAM_DIE:
            EnterDie();
            break;
        case ZVBHV_PLR_CAM_PLAYHINT:
            if (data) {
                HintData = *static_cast<const sZVBHVPLRCAMHINT*>(data);
                // Progress 0 marks the start of the hint. Later calls only bring new progress and
                // must not overwrite the saved start.
                if (HintData.Progress == 0.0f) {
                    SaveCurrentView();
                }
            }
            break;
        case ZVBHV_PLR_CAM_FIRSTOFFSET:
            if (const auto* r = static_cast<const sZVBHVPLRCAMFIRSTOFFSET*>(data)) {
                FirstOffsetBlend = r->Blend;
                FirstOffsetRate = r->Rate;
            }
            break;
        default:
            break;
    }
    // Set last, because EnterFrozen stores the old state to return to and EnterDie tests for first
    // person.
    State = state;
}

void ZVBhv_PlayerCamera::EnterFrozen(void* data) {
    if (data) {
        FreezeData = *static_cast<const sZVBHVPLRCAMFREEZE*>(data);
    }
    // On the way in Duration is a factor; it is read here because the field is overwritten with
    // seconds below.
    const float factor = FreezeData.Duration;
    if (const sQENOBJ_CAMERA* view = CameraData) {
        const MTH_VECTOR3 eye = view->From;
        const MTH_VECTOR3 d = ViewDirection(*view, Forward(XYAngleView));
        // One unit ahead of the eye, so the solved parameter is a distance along the view.
        const MTH_VECTOR3 ahead = AddScaled(eye, d, 1.0f);
        const MTH_VECTOR3 player = Player->VisualPosition;
        float t = 0.0f;
        mthV3_SolveLineDist(&eye, &ahead, &player, &t);
        FreezeData.From = eye;
        FreezeData.At = AddScaled(eye, d, t);
        // The time grows with the circle the eye will travel: factor 1 and a distance of 60 give 2
        // seconds, and a distance of 30 or less gives the minimum of 1.
        FreezeData.Duration = std::fmax(factor * 6.2831853f * t * 0.0053051650f, 1.0f);
        FreezeData.Roll = view->Roll;
    } else {
        FreezeData.Duration = 1.0f;
    }
    FreezeData.Elapsed = 0.0f;
    FreezeData.ReturnState = State;
    // The pause comes first, since the two calls below hand back the freeze count it adds.
    zvbuSetPause(1);
    // The game manager and the player keep running while the rest of the level stands still.
    Unfreeze(ZVBhv_GameManager::UCID);
    Unfreeze(ZVBhv_Player::UCID);
}

void ZVBhv_PlayerCamera::EnterHidden(void* data) {
    if (!data) {
        return;
    }
    HiddenData = *static_cast<const sZVBHVPLRCAMHIDDEN*>(data);
    if (sQENOBJ_CAMERA* target = HiddenData.View) {
        // A hiding place whose camera looks at its own eye keeps its points.
        const MTH_VECTOR3 d = Sub(target->At, target->From);
        const float len = Length(d);
        if (len >= kTinyLength && std::isfinite(len)) {
            // The place's own camera record is rewritten, with its look-at point one unit from the
            // eye.
            target->At = AddScaled(target->From, d, 1.0f / len);
        }
    }
    HiddenData.Elapsed = 0.0f;
    HiddenData.Yaw = HiddenData.YawWanted = 0.0f;
    HiddenData.Pitch = HiddenData.PitchWanted = 0.0f;
    const sQENOBJ_CAMERA* view = CameraData;
    // Without a blend time the handler goes straight to the hiding place and needs no start
    // values.
    if (HiddenData.BlendTime > 0.0f && view) {
        HiddenData.StartFrom = view->From;
        // One unit away, like the target's point, so that both ends of the blend look over the
        // same distance.
        HiddenData.StartAt = AddScaled(view->From, ViewDirection(*view, Forward(XYAngleView)), 1);
        HiddenData.StartFov = view->Fov;
        HiddenData.StartRoll = view->Roll;
    }
}

// Looks for open space around the player and puts the eye there for a message. The angle is read
// as the fallback direction and written back, one step less than the direction last chosen.
void ZVBhv_PlayerCamera::EnterMessage(float* angle) {
    MTH_VECTOR3 p = Player->Position;
    float side;
    if (Player->StatePlayMessage.Flags & ZVBHV_PLR_MSG_CROUCHED) {
        p.z += 6.0f;
        side = 1.6f;
    } else {
        p.z += 17.5f;
        side = 1.4f;
    }
    // With every ray blocked the caller's own angle gives the direction.
    MTH_VECTOR3 dir{std::cos(*angle), std::sin(*angle), 0.0f};
    int free = 0;
    // A direction counts as good with clear neighbours on both sides. If ray 0 is blocked and 1, 2
    // and 3 are clear, the search ends at 3 with ray 2 chosen, the middle one.
    for (int i = 0; i < 24; ++i) {
        const float theta = float(i) * kMessageStep;
        const MTH_VECTOR3 d{std::cos(theta), std::sin(theta), 0.0f};
        MTH_VECTOR3 to = AddScaled(p, d, 11.0f);
        sQENHITRAY ray{};
        qenGC_InitHitRay(&ray, 0, &p, &to, 0xFFFFFFFFu, PlayerObj);
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        if (ray.HitFlags & QEN_HITRAY_HIT) {
            // A blocked ray starts the count again. If no three clear rays follow each other, the
            // last clear one stays chosen.
            free = 0;
            continue;
        }
        if (++free == 3) {
            break;
        }
        dir = d;
        *angle = theta;
    }
    // The rays reached 11, so an eye at 8 keeps some room behind it.
    From = AddScaled(p, dir, 8.0f);
    // The look-at point lies a little to the side of the player, a quarter turn from the eye's
    // direction.
    const float side_angle = *angle - PLR_PI / 2.0f;
    At = {p.x + side * std::cos(side_angle), p.y + side * std::sin(side_angle), p.z};
    *angle -= kMessageStep;
}

void ZVBhv_PlayerCamera::EnterDie() {
    plrGearDeviceInstantUnequip(Player);
    DieSide = mthRand() > 0.5f ? -1.0f : 1.0f;
    plrHudClearSniperOverlay();
    // With too little height above the player the fall is seen from the eyes, otherwise from
    // above.
    if (Player->MotionSolver.ceiling.point.z - Word(kAirventHeight) <= Player->Position.z) {
        Flags2 |= ZVBHV_PLR_CAM2_DIEFIRST;
        if (State != ZVBHV_PLR_CAM_FIRST) {
            // One first-person frame puts the view at the eyes, so the save below starts the fall
            // from there.
            ManageStateFirst(PLR_TICK, 1);
        }
    } else {
        Flags2 &= ~uint32_t(ZVBHV_PLR_CAM2_DIEFIRST);
    }
    SaveCurrentView();
    BlendDir = 1.0f;
    // The blend counts time from here, and both death views divide it by BlendDir.
    Blend = 0.0f;
}

// --- State dispatch -------------------------------------------------------------------------

namespace {

enum : int {
    kFovZoomed = 1231,
    kFovNear = 1232,
};

constexpr float kPullInRadius = 2.0f;
constexpr float kAtClearance = 2.2f;
constexpr float kAtRadius = 2.1f;
constexpr float kEyeClearance = 0.1f;
constexpr float kHeldProbe = 0.2f;
constexpr float kBlendReached = 0.999f;
constexpr float kBlendGone = 0.0001f;
constexpr float kStaticBlendRate = 0.05f;
constexpr float kBodyBox = 3.0f;
constexpr uint32_t kBodyMask = 0x100;
constexpr uint32_t kStaticLookLevel = 0x10;
constexpr int kShownAfter = 4;
// Well above the number of clear frames needed, so the player is visible from the start.
constexpr int kVisibleStart = 100;
constexpr int kGearZoomWord = 9;

// Frames in a row with the eye clear of the bodies, for the whole run.
int gClearFrames = kVisibleStart;

// (yaw, pitch, length) in place to a point; yaw 0 lies along +x and a positive pitch points
// down.
void sSphericalToCartesian(MTH_VECTOR3* v) {
    const float a = v->x, b = v->y, r = v->z;
    *v = {r * std::cos(b) * std::cos(a), r * std::cos(b) * std::sin(a), -r * std::sin(b)};
}

MTH_VECTOR3 Cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

MTH_VECTOR3 Scaled(const MTH_VECTOR3& v, float k) {
    return {v.x * k, v.y * k, v.z * k};
}

MTH_VECTOR3 Lerp(const MTH_VECTOR3& a, const MTH_VECTOR3& b, float t) {
    return AddScaled(a, Sub(b, a), t);
}

// The offsets of the eight rays of a tube around a line, a quarter of a half turn apart.
void RingOffsets(const MTH_VECTOR3& side, const MTH_VECTOR3& lift, MTH_VECTOR3 out[8]) {
    for (int k = 0; k < 8; ++k) {
        const float a = float(k) * (PLR_PI / 4.0f);
        out[k] = AddScaled(Scaled(side, std::cos(a)), lift, std::sin(a));
    }
}

// The side and lift vectors of the tube around a direction, each of the given length; false
// when the direction is vertical and has no side.
bool RingFrame(const MTH_VECTOR3& dir, float radius, MTH_VECTOR3* side, MTH_VECTOR3* lift) {
    const MTH_VECTOR3 up{0.0f, 0.0f, 1.0f};
    const MTH_VECTOR3 s = Cross(dir, up);
    const float sl = Length(s);
    // The negated test also turns away a NaN length.
    if (!(sl >= kTinyLength)) {
        return false;
    }
    *side = Scaled(s, radius / sl);
    const MTH_VECTOR3 l = Cross(*side, dir);
    const float ll = Length(l);
    if (!(ll >= kTinyLength)) {
        return false;
    }
    *lift = Scaled(l, radius / ll);
    return true;
}

float WordAsFloat(uint32_t word) {
    float f;
    static_assert(sizeof f == sizeof word);
    // Takes over the bits as they are, without converting the number, since the table stores
    // floats in integer words.
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// The zoom the gear's current view starts from; none for a view outside the table.
float GearStartZoom(ZVBhv_Player* player) {
    const int device = plrGearCurrentDeviceView(player);
    return device >= 0 && device < ZVBHV_GM_GEAR_COUNT
               ? WordAsFloat(ZVBhv_GameManager::GearSettings[device].Words[kGearZoomWord])
               : 0.0f;
}

} // namespace

uint32_t ZVBhv_PlayerCamera::RayQueries = 0;
uint32_t ZVBhv_PlayerCamera::BoxQueries = 0;

void ZVBhv_PlayerCamera::ResetVisibility() {
    gClearFrames = kVisibleStart;
}

void ZVBhv_PlayerCamera::SetRoll(int enable) {
    Flags = enable ? (Flags | ZVBHV_PLR_CAM_ROLL) : (Flags & ~uint32_t(ZVBHV_PLR_CAM_ROLL));
}

void ZVBhv_PlayerCamera::CheckFirst() {
    // The ceiling drives just these three states; the others keep their view however low it gets.
    if (State != ZVBHV_PLR_CAM_THIRD && State != ZVBHV_PLR_CAM_GOTOFIRST &&
        State != ZVBHV_PLR_CAM_FIRST) {
        return;
    }
    const bool low =
        Player->MotionSolver.ceiling.point.z - Word(kAirventHeight) <= Player->Position.z;
    if (!low) {
        // With enough height the third-person view returns at once, whether the approach was
        // finished or not.
        State = ZVBHV_PLR_CAM_THIRD;
        return;
    }
    if (State != ZVBHV_PLR_CAM_THIRD) {
        return;
    }
    State = ZVBHV_PLR_CAM_GOTOFIRST;
    MTH_VECTOR3 head;
    Player->GetHeadPos(&head);
    const sQENOBJ_CAMERA* view = CameraData;
    // The starting distance measures how far the approach has come. Without a view it is 0, which
    // the handler treats as already there.
    FirstDist = FirstDistStart = view ? Length(Sub(view->From, head)) : 0.0f;
}

void ZVBhv_PlayerCamera::ManageState(float dt, int ticks) {
    // Only the managers that want shakes let them through again.
    Player->StatusFlags |= PLR_STATUS_NOSHAKE;
    // Cleared before the handler, which may set it again. The angle update of the next frame reads
    // it, so it has to outlive this call.
    Flags2 &= ~uint32_t(ZVBHV_PLR_CAM2_RESETPITCH);
    CheckFirst();
    switch (State) {
        case ZVBHV_PLR_CAM_THIRD:
        case ZVBHV_PLR_CAM_STATIC:
        case ZVBHV_PLR_CAM_STATIC2:
        case ZVBHV_PLR_CAM_ROPE:
            ManageStateThird(ticks);
            break;
        case ZVBHV_PLR_CAM_GOTOFIRST:
            ManageStateGotoFirst(ticks);
            break;
        case ZVBHV_PLR_CAM_FIRST:
            ManageStateFirst(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_GOTOSNIPE:
            ManageStateGotoSnipe(ticks);
            break;
        case ZVBHV_PLR_CAM_SNIPE:
            ManageStateSnipe(ticks);
            break;
        case ZVBHV_PLR_CAM_FROZEN:
            ManageStateFreezed(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_FATALITY:
            ManageStateFatality(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_FATALITYSTATIC:
            ManageStateFatalityStatic(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_FATALITYCOMBOS:
            ManageStateFatalityCombos(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_HIDDEN:
            ManageStateHidden(dt);
            break;
        case ZVBHV_PLR_CAM_REMOVED:
            hlpERROR("\"SUPPRESSED!!\"");
            break;
        case ZVBHV_PLR_CAM_CLOSEUP:
            ManageStateCloseUp(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_MESSAGE:
            ManageStateMessage(dt);
            break;
        case ZVBHV_PLR_CAM_DIE:
            ManageStateDie(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_PLAYHINT:
            ManageStatePlayHint(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_FIRSTOFFSET:
            ManageStateFirstOffset(dt, ticks);
            break;
        case ZVBHV_PLR_CAM_GRABBODY:
            ManageStateGrabBody(dt, ticks);
            break;
        default:
            break;
    }
    // Handlers leave the field of view in Fov, and it reaches the camera object here, after
    // whichever one ran.
    if (sQENOBJ_CAMERA* view = CameraData) {
        view->Fov = Fov;
    }
}

// --- Third person ---------------------------------------------------------------------------

bool ZVBhv_PlayerCamera::CastRay(const MTH_VECTOR3& from, const MTH_VECTOR3& to, float* param,
                                 MTH_VECTOR3* hit) {
    // Works on copies because the ray setup takes pointers that are not const; callers may also
    // pass the same vector as the end and as the hit.
    MTH_VECTOR3 a = from, b = to;
    sQENHITRAY ray{};
    Player->MotionSolver.InitHitRayCamera(&ray, &a, &b, 0xFFFFFFFFu, 0);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    ++RayQueries;
    const bool blocked = (ray.HitFlags & QEN_HITRAY_HIT) != 0;
    // A clear ray reports 1 and its far end, so callers can use the results without asking whether
    // anything was hit.
    if (param) {
        *param = blocked ? ray.BestParam : 1.0f;
    }
    if (hit) {
        *hit = blocked ? ray.HitPoint : to;
    }
    return blocked;
}

// Finds a look-at point near the wanted one with room around it. It goes from the body's centre to
// the wanted height first and then sideways, so that it does not pass through a wall or ceiling in
// between.
void ZVBhv_PlayerCamera::SecurizeAt(MTH_VECTOR3* out, const MTH_VECTOR3& wanted) {
    const MTH_VECTOR3 c = Volume->centre;
    MTH_VECTOR3 p{c.x, c.y, wanted.z};
    const float dz = wanted.z - c.z;
    if (std::fabs(dz) > 0.0001f) {
        const float s = dz > 0.0f ? 1.0f : -1.0f;
        MTH_VECTOR3 h;
        // The ray goes past the wanted height by the clearance, and the same amount comes off
        // afterwards. A clear ray therefore gives the wanted height exactly.
        CastRay(c, {c.x, c.y, wanted.z + kAtClearance * s}, nullptr, &h);
        p = {h.x, h.y, h.z - kAtClearance * s};
    }
    const MTH_VECTOR3 v{wanted.x - p.x, wanted.y - p.y, 0.0f};
    const float hlen = Length(v);
    if (!(hlen > 0.0001f)) {
        *out = p;
        return;
    }
    const MTH_VECTOR3 u = Scaled(v, 1.0f / hlen);
    MTH_VECTOR3 side, lift;
    const float reach = hlen + kAtRadius;
    const MTH_VECTOR3 e = AddScaled(p, u, reach);
    float best = 1.0f;
    CastRay(p, e, &best, nullptr);
    // The eight rays around the middle one find edges that a single ray would slip past; the
    // shortest of all decides.
    if (RingFrame(u, kAtRadius, &side, &lift)) {
        MTH_VECTOR3 ring[8];
        RingOffsets(side, lift, ring);
        for (const MTH_VECTOR3& o : ring) {
            float t = 1.0f;
            CastRay(AddScaled(p, o, 1.0f), AddScaled(e, o, 1.0f), &t, nullptr);
            if (t < best) {
                best = t;
            }
        }
    }
    // The reach includes the radius, which comes off again below. For a point 5 away the reach is
    // 7.1: a clear path gives 5, and one blocked at half gives 3.55 - 2.1 = 1.45.
    const float free = best * reach;
    *out = free <= kAtRadius ? p : AddScaled(p, u, free - kAtRadius);
}

void ZVBhv_PlayerCamera::Securize(MTH_VECTOR3* from, MTH_VECTOR3* at, MTH_VECTOR3* outFrom,
                                  MTH_VECTOR3* outAt, int, int enable, float radius) {
    // Copied first, because callers pass the same vectors as input and output.
    const MTH_VECTOR3 f0 = *from;
    const MTH_VECTOR3 a = *at;
    const MTH_VECTOR3 line = Sub(f0, a);
    const float dist = Length(line);
    MTH_VECTOR3 side, lift;
    // An eye on its look-at point or straight above or below it has no ring: it stays.
    if (enable && dist >= kTinyLength &&
        RingFrame(Scaled(line, 1.0f / dist), radius, &side, &lift)) {
        const MTH_VECTOR3 dir = Scaled(line, 1.0f / dist);
        MTH_VECTOR3 ring[8];
        RingOffsets(side, lift, ring);
        // Rays run from the look-at point outward, so the first thing met along the way limits the
        // eye.
        float best = QEN_HITRAY_UNBOUNDED;
        for (const MTH_VECTOR3& o : ring) {
            float t = 1.0f;
            CastRay(AddScaled(a, o, 1.0f), AddScaled(f0, o, 1.0f), &t, nullptr);
            if (t < best) {
                best = t;
            }
        }
        // With the eye 10 away and the shortest ray at 0.6, the eye moves in to 6. It does not
        // come nearer than 0.1, so the view keeps a direction.
        if (best >= 1.0f) {
            *from = f0;
        } else if (dist * best > kEyeClearance) {
            *from = AddScaled(a, line, best);
        } else {
            *from = AddScaled(a, dir, kEyeClearance);
        }
    }
    *outFrom = *from;
    *outAt = a;
}

void ZVBhv_PlayerCamera::GetFromAtDist(const MTH_VECTOR3& ref, float yaw, float pitch, float dist,
                                       MTH_VECTOR3* from, MTH_VECTOR3* at, float* outDist, int,
                                       int) {
    SecurizeAt(at, ref);
    // The eased orbit distance is the upper limit for every caller.
    dist = std::fmin(dist, MaxDist);
    // Yaw 0 looks along -y, while the conversion takes 0 as +x. The quarter turn makes up for that
    // and puts the eye behind the look direction, and the negated pitch makes a positive one raise
    // the eye.
    MTH_VECTOR3 d{yaw + PLR_PI / 2.0f, -pitch, 1.0f};
    sSphericalToCartesian(&d);
    const MTH_VECTOR3 e = AddScaled(*at, d, dist);
    MTH_VECTOR3 h;
    if (!CastRay(*at, e, nullptr, &h)) {
        *from = e;
        *outDist = dist;
        return;
    }
    const MTH_VECTOR3 toHit = Sub(h, *at);
    const float len = Length(toHit);
    // A hit on the look-at point itself backs away along the wanted direction.
    const MTH_VECTOR3 n = len >= kTinyLength ? Scaled(toHit, 1.0f / len) : d;
    *from = AddScaled(h, n, -kEyeClearance);
    // The eye stops 0.1 before the hit. Normally the look-at point moves back by 0.1 as well, so a
    // hit 4 away leaves the two 4 apart; for a hit nearer than 0.1 it moves further, so that they
    // end up 0.1 apart.
    if (len < kEyeClearance) {
        *at = AddScaled(*at, n, -(2.0f * kEyeClearance - len));
        *outDist = kEyeClearance;
    } else {
        *at = AddScaled(*at, n, -kEyeClearance);
        *outDist = len;
    }
}

float ZVBhv_PlayerCamera::GetFov(const MTH_VECTOR3& from, const MTH_VECTOR3& at, float maxDist,
                                 float*) {
    const float far = Word(kStartFov);
    // The script may leave the distance at nothing: the far view is where the formula tends.
    if (!(maxDist > 0.0f)) {
        return far;
    }
    const float near = Word(kFovNear);
    const float d = std::fmin(Length(Sub(from, at)), maxDist);
    // Widens with distance: with 0.8 near, 1.2 far and half of the full distance the result is
    // 1.0.
    return near + (far - near) * d / maxDist;
}

void ZVBhv_PlayerCamera::WriteView(const MTH_VECTOR3& from, const MTH_VECTOR3& at) {
    if (sQENOBJ_CAMERA* view = CameraData) {
        view->From = from;
        view->At = at;
    }
    // Kept even without a camera object, so the last computed points can still be read.
    CurFrom = from;
    CurAt = at;
}

// Places the orbiting camera, and also serves static and rope views, which are blended on top of
// it. Those depend on its fresh points even when little or nothing of them remains visible.
void ZVBhv_PlayerCamera::ManageStateThird(int ticks) {
    Player->StatusFlags &= ~uint32_t(PLR_STATUS_NOSHAKE);
    SetTargetPos(ticks);
    const MTH_VECTOR3 ref = AddScaled(TargetHeadPos, SideOffset, 1.0f);
    const float yaw = (Flags2 & ZVBHV_PLR_CAM2_LOOKBACK) ? XYAngleView + PLR_PI : XYAngleView;
    const float pitch = ZAngle;

    MTH_VECTOR3 from, at;
    float free = 0.0f;
    const float probe = (Flags2 & ZVBHV_PLR_CAM2_NARROWPITCH) ? kHeldProbe : MaxDist;
    // This first placing measures how far the eye could go; the second one uses the distance
    // actually in use, and its points are kept.
    GetFromAtDist(ref, yaw, pitch, probe, &from, &at, &free, 0, 0);
    float placed = 0.0f;
    GetFromAtDist(ref, yaw, pitch, Distance, &from, &at, &placed, 0, 0);
    Securize(&from, &at, &from, &at, 0, 1, kPullInRadius);
    WriteView(from, at);

    Distance = Length(Sub(from, at));
    // Something in the way brings the eye in at once, but the way out is slow: at distance 4 with
    // 10 free, one tick gives 4.2. This stops the view from jumping along a row of posts.
    if (Distance < free) {
        for (int i = 0; i < ticks; ++i) {
            Distance += (free - Distance) * (1.0f / 30.0f);
        }
    }
    SetupPlayerVisibility();

    const float fd = GetFov(from, ref, MaxDist, nullptr);
    if (Flags & ZVBHV_PLR_CAM_VIEWPRESSED) {
        const float s = Player->InputGetZoom();
        // A full push on the zoom adds a thirtieth per tick, so going from none to full takes 30
        // ticks.
        ZoomWanted =
            std::fmax(std::fmin(ZoomWanted + s * float(ticks) * (1.0f / 60.0f) * 2.0f, 1.0f), 0.0f);
        for (int i = 0; i < ticks; ++i) {
            Zoom += (ZoomWanted - Zoom) * 0.25f;
        }
        Fov = fd + (Word(kFovZoomed) - fd) * Zoom;
    } else {
        for (int i = 0; i < ticks; ++i) {
            Fov += (fd - Fov) * 0.3f;
        }
        Zoom = 0.0f;
        // The wanted zoom is prepared while the button is up, so the next press starts out for the
        // gear's own zoom.
        ZoomWanted = GearStartZoom(Player);
    }

    // A negative direction means there is nothing to blend.
    if (!(BlendDir >= 0.0f)) {
        return;
    }
    if (State == ZVBHV_PLR_CAM_ROPE) {
        const float k = std::fmin(float(ticks) * RopeBlendRate, 1.0f);
        Blend += (BlendDir - Blend) * k;
        at = Lerp(at, RopeAt, Blend);
        from = Lerp(from, RopeFrom, Blend);
        // The blended points have not been tested by the rays above and could lie behind a wall,
        // so they are pulled in once more.
        Securize(&from, &at, &from, &at, 0, 1, kPullInRadius);
        WriteView(from, at);
        // Once faded out the blend is marked as finished, otherwise it would go on creeping toward
        // 0.
        if (BlendDir == 0.0f && Blend <= kBlendGone) {
            BlendDir = -1.0f;
        }
        return;
    }
    BlendStatic(ticks, from, at);
}

void ZVBhv_PlayerCamera::BlendStatic(int ticks, const MTH_VECTOR3& from, const MTH_VECTOR3& at) {
    const sQENOBJECT* object = StaticCamObj.get();
    if (!object && StaticCamObj.held()) {
        // The level camera was destroyed: nothing is left to blend with, so the player's own
        // view comes back at once, as a static camera that ends with a cut.
        StaticCamObj = nullptr;
        BlendDir = -1.0f;
        if (State == ZVBHV_PLR_CAM_STATIC || State == ZVBHV_PLR_CAM_STATIC2) {
            SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
        }
        return;
    }
    const sQENOBJ_CAMERA* s =
        object ? static_cast<const sQENOBJ_CAMERA*>(object->pTypeData.get()) : nullptr;
    sQENOBJ_CAMERA* view = CameraData;
    if (!s || !view) {
        return;
    }
    // The cap keeps a frame with many ticks from going past the target.
    const float k = std::fmin(float(ticks) * kStaticBlendRate, 1.0f);
    Blend += (BlendDir - Blend) * k;
    if (Blend > kBlendReached) {
        // While the static camera has the view to itself, the hidden player camera is kept at its
        // default angles, ready for the return.
        Flags2 |= ZVBHV_PLR_CAM2_RESETPITCH;
    }
    // The static camera turns to follow the player. With the flag set it keeps its own horizontal
    // aim and takes just the height from the player.
    const MTH_VECTOR3 target = (StaticCamFlags & kStaticLookLevel)
                                   ? MTH_VECTOR3{s->At.x, s->At.y, VolumeCenter.z}
                                   : VolumeCenter;
    // On the way back the other end of the blend is this frame's third-person view; on the way in
    // it is the view saved at entry.
    const bool own = State == ZVBHV_PLR_CAM_THIRD;
    const MTH_VECTOR3 startFrom = own ? from : From;
    const MTH_VECTOR3 startAt = own ? at : At;
    const float startFov = own ? Fov : SavedFov;
    const float startRoll = own ? view->Roll : Roll;
    WriteView(Lerp(startFrom, s->From, Blend), Lerp(startAt, target, Blend));
    Fov = startFov + (s->Fov - startFov) * Blend;
    // On the way back the roll is left to UpdateRoll, which brings it to level.
    if (BlendDir != 0.0f) {
        view->Roll = startRoll + (s->Roll - startRoll) * Blend;
    } else if (Blend <= kBlendGone) {
        BlendDir = -1.0f;
    }
}

// --- Hiding the player ----------------------------------------------------------------------

bool ZVBhv_PlayerCamera::BoxTouches(sQENOBJECT* object, const MTH_VECTOR3& eye) {
    if (!object) {
        return false;
    }
    const sQENVTABLE* table = object->pVTable;
    if (!table || !table->FillHitVol) {
        return false;
    }
    // Half sizes, so the box around the eye measures 6 along each axis.
    const MTH_VECTOR3 half{kBodyBox, kBodyBox, kBodyBox};
    sQENHITVOL vol{};
    qenGC_InitHitVol(&vol, 0, &eye, &half, kBodyMask, nullptr);
    // Asks this one object directly, so the rest of the level does not count as a touch.
    table->FillHitVol(object, &vol);
    ++BoxQueries;
    return vol.ImpactCount != 0;
}

// Hides the player, and a carried body with him, when the eye comes so close that it would look
// inside them. It reads the eye from the stored view, so the view has to be written first.
void ZVBhv_PlayerCamera::SetupPlayerVisibility() {
    bool visible = true;
    const sQENOBJ_CAMERA* view = CameraData;
    // A static camera stands apart from the player, who is shown at once with no waiting frames.
    if (State == ZVBHV_PLR_CAM_STATIC || State == ZVBHV_PLR_CAM_STATIC2) {
        gClearFrames = kVisibleStart;
    } else if (view) {
        const MTH_VECTOR3 eye = view->From;
        bool hidden = BoxTouches(PlayerObj, eye);
        ZVBhv_PlayerState_GrabBody& carry = Player->StateGrabBody;
        if (Player->CondCurrentState.IsTrue(&carry)) {
            // The body is tested just when the player is not touched already, which saves a box
            // query.
            if (!hidden) {
                const ZVBehaviour* body = carry.pBody;
                hidden = BoxTouches(body ? body->GetObject() : nullptr, eye);
            }
            if (hidden) {
                carry.MakeBodyInvisible();
            }
        }
        if (hidden) {
            gClearFrames = 0;
            visible = false;
        } else {
            // After a touch five clear frames pass before the sixth shows the player again, so an
            // eye on the border does not make him flicker.
            visible = gClearFrames > kShownAfter;
            ++gClearFrames;
        }
    }
    // The filter is its other callers' as well (the script's letter box and fades): the camera
    // switches only its own first-person overlay on and off, and leaves the filter's mode and
    // timer alone while nothing changes.
    CScreenFilterFX& filter = ZVBhv_GameManager::ScreenFilter;
    if (!visible && filter.GetMode() != SCREENFILTER_MODE_FIRSTPERSON) {
        filter.SetMode(char(SCREENFILTER_MODE_FIRSTPERSON), 0.0f);
    } else if (visible && filter.GetMode() == SCREENFILTER_MODE_FIRSTPERSON) {
        filter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
    }
    Player->SetAlpha(visible ? 1.0f : 0.0f);
}

// --- Close views ----------------------------------------------------------------------------

namespace {

enum : int {
    kFovScope = 1233,
};

constexpr float kFirstReached = 1.0f;
constexpr float kFirstRestart = 6.0f;
constexpr float kFirstCloseIn = 0.75f;
constexpr float kFirstEyeDist = 0.5f;
constexpr float kWeaponDrop = 2.0f;
constexpr float kFirstHeightFollow = 0.02f;
constexpr float kSwayMinSpeed = 0.3f;
constexpr float kSwayRoll = 0.13962634f;
constexpr float kSwayRollStep = 0.0349066f;
constexpr float kSwayRollFollow = 0.1f;
constexpr float kZoomFollow = 0.25f;
constexpr float kFovReturn = 0.3f;
constexpr float kCloseNear = 0.04f;
constexpr float kDefaultFar = -1.0f;
constexpr float kScopeSideShift = 5.0f;
constexpr float kScopeCloseIn = 0.06f;
constexpr float kScopeSeeThrough = 6.0f;
constexpr float kScopeStandDrop = 5.0f;
constexpr float kScopeEyeDist = 0.5f;
constexpr float kScopeNarrowest = 0.1f;

// The near plane lasts until the game manager's next update puts it back.
void CloseNearPlane() {
    if (pGfxContext) {
        pGfxContext->SetNearFarClipping(kCloseNear, kDefaultFar);
    }
}

} // namespace

void ZVBhv_PlayerCamera::SetSeeThrough(bool on) {
    Player->StatusFlags = on ? (Player->StatusFlags | PLR_STATUS_SEETHROUGH)
                             : (Player->StatusFlags & ~uint32_t(PLR_STATUS_SEETHROUGH));
}

void ZVBhv_PlayerCamera::ManageStateGotoFirst(int ticks) {
    SetTargetPos(ticks);
    // A quarter of the distance goes on each call: 8 becomes 6 and then 4.5.
    FirstDist *= kFirstCloseIn;
    Distance = FirstDist;
    MTH_VECTOR3 head;
    Player->GetHeadPos(&head);
    // An eye that started on the head has nothing left to close.
    const float closed = FirstDistStart > 0.0f ? 1.0f - FirstDist / FirstDistStart : 1.0f;
    // Moves the look-at point over to the head as the eye closes in: at 6 of 8 a quarter of the
    // way has been made, at the end all of it.
    TargetHeadPos = AddScaled(TargetHeadPos, Sub(head, TargetHeadPos), closed);

    MTH_VECTOR3 from, at;
    float free = 0.0f;
    GetFromAtDist(TargetHeadPos, XYAngleView, ZAngle, FirstDist, &from, &at, &free, ticks, 1);
    // A wall may have brought the eye nearer than planned, and the approach goes on from there.
    FirstDist = free;
    if (free <= kFirstReached) {
        State = ZVBHV_PLR_CAM_FIRST;
        FirstDist = kFirstRestart;
        FirstLastPos = Player->Position;
        FirstSwayPhase = 0.0f;
        // First person draws this same frame, so there is no gap between the two views.
        ManageStateFirst(float(ticks) * PLR_TICK, ticks);
        return;
    }
    Securize(&from, &at, &from, &at, 0, 1, kPullInRadius);
    WriteView(from, at);
    Fov = GetFov(from, TargetHeadPos, MaxDist, nullptr);
    FirstDist = Distance = Length(Sub(from, at));
    SetupPlayerVisibility();
}

void ZVBhv_PlayerCamera::ManageStateFirst(float, int ticks) {
    MTH_VECTOR3 head;
    Player->GetHeadPos(&head);
    if (Player->Gear.GetActiveWeapon() != -1) {
        head.z -= kWeaponDrop;
    }
    // Sideways the eye sits on the head, but the height closes a fiftieth of its gap per call,
    // which filters out the bobbing of the walk.
    TargetHeadPos.x = head.x;
    TargetHeadPos.y = head.y;
    TargetHeadPos.z += (head.z - TargetHeadPos.z) * kFirstHeightFollow;

    sQENOBJ_CAMERA* view = CameraData;
    // The body moves only in ticks: a frame without one has no speed and keeps the sway.
    if (ticks > 0) {
        // Distance per tick, limited to 1 so that a sudden move does not throw the view about.
        const float speed =
            std::fmin(Length(Sub(Player->Position, FirstLastPos)) / float(ticks), 1.0f);
        FirstLastPos = Player->Position;
        // The phase runs on at a lowest pace even when the player stands still; the roll below is
        // scaled by speed and is then 0.
        FirstSwayPhase += std::fmax(speed, kSwayMinSpeed) * (1.0f / 6.0f) * float(ticks);
        if (view) {
            const float wanted = std::sin(FirstSwayPhase) * kSwayRoll * speed * 10.0f;
            // The change is limited first and a tenth of it taken, so the roll follows the sway
            // softly.
            const float step =
                std::fmax(-kSwayRollStep, std::fmin(wanted - view->Roll, kSwayRollStep));
            view->Roll += step * kSwayRollFollow;
        }
    }

    MTH_VECTOR3 from, at;
    float free = 0.0f;
    GetFromAtDist(TargetHeadPos, XYAngleView, ZAngle, kFirstEyeDist, &from, &at, &free, ticks, 1);
    Securize(&from, &at, &from, &at, 0, 1, kPullInRadius);
    WriteView(from, at);
    SetSeeThrough(true);

    const float wide = Word(kFovNear);
    if (Flags & ZVBHV_PLR_CAM_VIEWPRESSED) {
        const float y = Player->InputGetZoom() * float(ticks);
        ZoomWanted = std::fmax(std::fmin(ZoomWanted + y * (1.0f / 60.0f) * 2.0f, 1.0f), 0.0f);
        for (int i = 0; i < ticks; ++i) {
            // Zoom and field of view ease once per tick, so their speed does not depend on the
            // frame rate.
            Zoom += (ZoomWanted - Zoom) * kZoomFollow;
        }
        Fov = wide + (Word(kFovZoomed) - wide) * Zoom;
    } else {
        for (int i = 0; i < ticks; ++i) {
            Fov += (wide - Fov) * kFovReturn;
        }
        Zoom = 0.0f;
        ZoomWanted = GearStartZoom(Player);
    }
    // Set again only when another caller changed it, so that the filter's own timer runs on.
    CScreenFilterFX& filter = ZVBhv_GameManager::ScreenFilter;
    if (filter.GetMode() != SCREENFILTER_MODE_FIRSTPERSON) {
        filter.SetMode(char(SCREENFILTER_MODE_FIRSTPERSON), 0.0f);
    }
    CloseNearPlane();
}

void ZVBhv_PlayerCamera::ScopeShift() {
    MTH_VECTOR3 f;
    Player->Get2DDir(&f);
    const MTH_VECTOR3 p = Player->Position;
    const float k = kScopeSideShift * ScopeSide;
    // Shifts the point 5 units at right angles to the facing, to the side ScopeSide picks. The
    // wanted and current points are both set, so there is nothing left to ease sideways.
    TargetPosWanted.x = TargetHeadPos.x = p.x - k * f.y;
    TargetPosWanted.y = TargetHeadPos.y = p.y + k * f.x;
}

void ZVBhv_PlayerCamera::ManageStateGotoSnipe(int ticks) {
    const bool shift = (Flags2 & ZVBHV_PLR_CAM2_SCOPESHIFT) != 0;
    if (shift) {
        ScopeShift();
    }
    SetTargetPos(ticks);
    const MTH_VECTOR3 c = shift ? TargetHeadPos : AddScaled(TargetHeadPos, SideOffset, 1.0f);
    // A steady approach: 6 percent of the starting distance per tick, so 1.2 from 20. It stops at
    // 1, which is near enough for the test below to hand over to the scope.
    ScopeDist = std::fmax(ScopeDist - ScopeDistStart * float(ticks) * kScopeCloseIn, 1.0f);
    Distance = ScopeDist;

    MTH_VECTOR3 from, at;
    float free = 0.0f;
    GetFromAtDist(c, XYAngleView, ZAngle, ScopeDist, &from, &at, &free, ticks, 1);
    ScopeDist = free;
    bool reached = false;
    if (free <= kScopeSeeThrough) {
        // From this near the player's body would fill the picture, so he is drawn see-through.
        SetSeeThrough(true);
        if (free <= kFirstReached) {
            // The distance is set back, so it no longer holds the value that ended the approach.
            ScopeDist = kScopeSeeThrough;
            State = ZVBHV_PLR_CAM_SNIPE;
            ShakeX = ShakeY = 0.0f;
            reached = true;
        }
    } else if (!Player->CondCurrentState.IsTrue(&Player->StateCustom)) {
        SetSeeThrough(false);
    }
    Securize(&from, &at, &from, &at, 0, 1, kPullInRadius);
    WriteView(from, at);
    Fov = GetFov(from, c, MaxDist, nullptr);
    // The scope takes the shift over in its first frame.
    if (!reached) {
        Flags2 &= ~uint32_t(ZVBHV_PLR_CAM2_SCOPESHIFT);
    }
}

void ZVBhv_PlayerCamera::ManageStateSnipe(int ticks) {
    if (Volume->type == ZVBHV_PLR_VOLUME_STAND) {
        TargetPosWanted.z -= kScopeStandDrop;
    }
    if (Flags2 & ZVBHV_PLR_CAM2_SCOPESHIFT) {
        ScopeShift();
        Flags2 &= ~uint32_t(ZVBHV_PLR_CAM2_SCOPESHIFT);
    }
    SetTargetPos(ticks);
    const MTH_VECTOR3 c = AddScaled(TargetHeadPos, SideOffset, 1.0f);
    // The shake goes into this frame's angles alone and leaves the stored ones untouched, so the
    // aim comes back once it fades.
    float yaw = XYAngleView + ShakeY;
    if (Flags2 & ZVBHV_PLR_CAM2_LOOKBACK) {
        yaw += PLR_PI;
    }
    MTH_VECTOR3 from, at;
    float free = 0.0f;
    GetFromAtDist(c, yaw, ZAngle + ShakeX, kScopeEyeDist, &from, &at, &free, ticks, 1);
    Securize(&from, &at, &from, &at, 0, 1, kPullInRadius);
    WriteView(from, at);

    // UpdateXYZAngleView reads Zoom, so a closer scope also turns more slowly.
    Zoom = ZoomWanted = ScopeZoom;
    const float widest = Word(kFovScope);
    const float range = Player->Gear.GetActiveDevice() == 0 ? 1.0f : widest - kScopeNarrowest;
    // For a device other than 0 a widest value of 1.2 and zoom 0.5 give 1.2 - 0.5 * 1.1 = 0.65,
    // and full zoom gives 0.1.
    Fov = widest - ScopeZoom * range;
    SetSeeThrough(true);
}

void ZVBhv_PlayerCamera::ManageStateFirstOffset(float dt, int ticks) {
    // The rate may have either sign. At 0 or less the camera goes back to third person, between 0
    // and 1 the third-person view is still drawn, and from 1 on the view is left as it stands.
    FirstOffsetBlend += FirstOffsetRate * dt;
    if (FirstOffsetBlend <= 0.0f) {
        SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    } else if (FirstOffsetBlend < 1.0f) {
        ManageStateThird(ticks);
    }
}

// --- Takedown views -------------------------------------------------------------------------

namespace {

constexpr int kFatalityKindPlaced = 12;
constexpr int kFatalityKindCramped = 11;
constexpr uint32_t kFatalityPlacedFlag = 0x2;
constexpr float kFatalityFov = 0.96f;
constexpr float kFatalityPullIn = 0.5f;
constexpr float kFatalityRollSpread = 0.3490658f;
constexpr float kFatalityRollFacing = 0.8f;
constexpr float kFatalityAxisTiny = 0.0001f;
constexpr float kFatalitySearchLength = 25.0f;
constexpr float kFatalitySearchBack = 2.0f;
constexpr int kFatalitySearchRays = 16;
constexpr float kComboEndDist = 5.0f;
constexpr float kComboRate = 0.2f;
constexpr float kComboFovSpread = 0.8f;
constexpr int kBodyNode = 2;
constexpr int kHeadNodeIndex = 5;

MTH_VECTOR3 Row(const sMTHMATRIX43& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

float Dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The roll of a camera node from its first (x) and third (z) axes; a node looking straight up
// or down has no side to measure it from and gives none.
float NodeRoll(const MTH_VECTOR3& z, const MTH_VECTOR3& x) {
    const MTH_VECTOR3 side = Cross(z, {0.0f, 0.0f, 1.0f});
    const float sideLength = Length(side);
    if (!(sideLength >= kTinyLength)) {
        return 0.0f;
    }
    const MTH_VECTOR3 s = Scaled(side, 1.0f / sideLength);
    // The limits keep rounding from taking acos out of its range. It gives the size of the roll,
    // and the cross product below gives its sign.
    float roll = std::acos(std::fmax(-1.0f, std::fmin(Dot(s, x), 1.0f)));
    const MTH_VECTOR3 n = Cross(s, x);
    const float nLength = Length(n);
    if (nLength > kFatalityAxisTiny && Dot(n, z) / nLength < kFatalityRollFacing) {
        roll = -roll;
    }
    return std::isfinite(roll) ? roll : 0.0f;
}

} // namespace

MTH_VECTOR3 ZVBhv_PlayerCamera::MidBody() {
    MTH_VECTOR3 body, head;
    Player->GetNodePosition(kBodyNode, &body, 0, 0);
    Player->GetNodePosition(kHeadNodeIndex, &head, 0, 0);
    // Halfway between the two nodes, a point that rays can start from without beginning in the
    // floor.
    return Lerp(body, head, 0.5f);
}

// Picks a fixed eye for a takedown whose own camera cannot be used. The flag set here lasts until
// the state is entered anew, so the search is made once and the view does not jump between the
// two.
void ZVBhv_PlayerCamera::FatalityFallback(const MTH_VECTOR3* node, int kind) {
    Flags2 |= ZVBHV_PLR_CAM2_FATALITYFALLBACK;
    // With a random number from 0 to 1 the tilt lies within 10 degrees to either side.
    FatalityStaticData.Roll = (mthRand() - 0.5f) * kFatalityRollSpread;
    if (node && kind == kFatalityKindCramped) {
        MTH_VECTOR3 body;
        Player->GetNodePosition(kBodyNode, &body, 0, 0);
        MTH_VECTOR3 end;
        // In a cramped takedown the eye keeps the direction of the animated camera but stops 0.1
        // short of what blocks it.
        CastRay(body, *node, nullptr, &end);
        const MTH_VECTOR3 back = Sub(body, *node);
        const float len = Length(back);
        FatalityStaticData.From =
            len >= kTinyLength ? AddScaled(end, back, kEyeClearance / len) : end;
        return;
    }
    const MTH_VECTOR3 mid = MidBody();
    float a = mthRand() * 2.0f * PLR_PI;
    float best = -1.0f;
    MTH_VECTOR3 bestEnd = mid, bestDir{};
    // Sixteen rays cover a full turn from a random start, each with a random upward slant.
    for (int i = 0; i < kFatalitySearchRays; ++i, a += PLR_PI / 8.0f) {
        const MTH_VECTOR3 d{std::cos(a), std::sin(a), mthRand()};
        const MTH_VECTOR3 u = Scaled(d, 1.0f / Length(d));
        MTH_VECTOR3 end;
        float t = 1.0f;
        CastRay(mid, AddScaled(mid, u, kFatalitySearchLength), &t, &end);
        // The longest ray wins and the earlier one on a tie. Starting from -1 makes sure that the
        // first is accepted.
        if (t > best) {
            best = t;
            bestEnd = end;
            bestDir = u;
        }
    }
    // Two units back from the end, so the eye does not sit in the wall.
    FatalityStaticData.From = AddScaled(bestEnd, bestDir, -kFatalitySearchBack);
}

void ZVBhv_PlayerCamera::ManageStateFatality(float, int) {
    sQENOBJ_CAMERA* view = CameraData;
    const int kind = plrFatalityKind(Player);
    const int k = FatalityData;
    // The index is the takedown's: one without its node pair has only the fallback view.
    const bool known = k >= 0 && k < 3;
    MTH_VECTOR3 p{};
    if (known) {
        const sMTHMATRIX43& m = Player->VtGetXFormPtr()->Ref;
        DELMORANM_SYSTEM* anim = Player->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).pSystem;
        sMTHMATRIX43 node;
        zvbuAnimGetNodeMatrix(anim, FatalityCamNode[k], &node);
        p = Row(node, 3);
        // The node matrices are in the model's space. The position is brought to the world as a
        // point, and the two axes as directions, without the translation.
        mthMat43_ApplyV3(&m, &p);
        MTH_VECTOR3 z = Row(node, 2), x = Row(node, 0);
        mthMat43_ApplyN3(&m, &z);
        mthMat43_ApplyN3(&m, &x);
        if (view) {
            view->Roll = NodeRoll(z, x);
        }
        sMTHMATRIX43 target;
        zvbuAnimGetNodeMatrix(anim, FatalityTargetNode[k], &target);
        MTH_VECTOR3 t = Row(target, 3);
        mthMat43_ApplyV3(&m, &t);

        // After a fallback the animated camera is not tried again during this takedown.
        if (!(Flags2 & ZVBHV_PLR_CAM2_FATALITYFALLBACK)) {
            // The animated view is given up when something stands between the body and the eye, or
            // between the eye and its target. One kind is exempt and keeps it.
            const bool lost =
                kind != kFatalityKindPlaced &&
                (CastRay(MidBody(), p, nullptr, nullptr) || CastRay(p, t, nullptr, nullptr));
            if (lost) {
                FatalityFallback(&p, kind);
            } else {
                Securize(&p, &t, &p, &t, 0, 1, kFatalityPullIn);
                WriteView(p, t);
            }
        }
    } else if (!(Flags2 & ZVBHV_PLR_CAM2_FATALITYFALLBACK)) {
        FatalityFallback(nullptr, kind);
    }
    if (Flags2 & ZVBHV_PLR_CAM2_FATALITYFALLBACK) {
        // The eye stays fixed while the look-at point follows the bodies through the animation.
        FatalityStaticData.At = MidBody();
        if (view) {
            view->Roll = FatalityStaticData.Roll;
        }
        WriteView(FatalityStaticData.From, FatalityStaticData.At);
    }
    SetSeeThrough((plrFatalityFlags(Player) & kFatalityPlacedFlag) != 0);
    Fov = kFatalityFov;
    CloseNearPlane();
}

void ZVBhv_PlayerCamera::ManageStateFatalityStatic(float dt, int) {
    sZVBHVPLRCAMFATALITY& r = FatalityStaticData;
    const MTH_VECTOR3 toward = Sub(r.At, r.From);
    const float len = Length(toward);
    if (len >= kTinyLength) {
        // The eye creeps toward the look-at point at one unit per second.
        r.From = AddScaled(r.From, toward, dt / len);
    }
    MTH_VECTOR3 body, head;
    Player->GetNodePosition(kBodyNode, &body, 0, 0);
    Player->GetNodePosition(kHeadNodeIndex, &head, 0, 0);
    r.At = {body.x, body.y, 0.5f * (body.z + head.z)};
    // The pulled-in eye is written back to the record, so it does not move out again when the way
    // is clear.
    Securize(&r.From, &r.At, &r.From, &r.At, 0, 1, kPullInRadius);
    WriteView(r.From, r.At);
    Fov = r.Fov;
    if (sQENOBJ_CAMERA* view = CameraData) {
        view->Roll = r.Roll;
    }
    SetSeeThrough(false);
}

void ZVBhv_PlayerCamera::ManageStateFatalityCombos(float dt, int ticks) {
    SetTargetPos(ticks);
    CloseInTime = std::fmax(CloseInTime - dt, 0.0f);
    const float d = Distance;
    const float u = 1.0f - kComboRate * CloseInTime;
    // The approach starts gently and speeds up: from 15 to 5, after 2.5 of the 5 seconds u is 0.5
    // and the distance 15 - 10 * 0.25 = 12.5. Distance is not written here, so it stays the
    // starting value throughout.
    const float dist = d - (d - kComboEndDist) * u * u;
    FirstDist = dist;
    MTH_VECTOR3 from, at;
    float free = 0.0f;
    GetFromAtDist(TargetHeadPos, XYAngleView, ZAngle, dist, &from, &at, &free, ticks, 1);
    // The view widens as the eye closes in: at 5 with an orbit distance of 20 it is 0.96 + 0.8 *
    // 0.75 = 1.56.
    Fov = kFatalityFov + kComboFovSpread * (1.0f - dist / Divisor(kOrbitDistance));
    Securize(&from, &at, &from, &at, 0, 1, kPullInRadius);
    WriteView(from, at);
    FirstDist = Length(Sub(from, at));
    SetSeeThrough(false);
}

// --- Cut-away views -------------------------------------------------------------------------

namespace {

constexpr float kCloseUpFov = 0.88f;
constexpr float kMessageFov = 0.9f;
constexpr float kMessageRise = 0.5f;
constexpr float kWideFov = 1.5f;
constexpr float kHintTurnIn = 20.0f;
constexpr float kHiddenEaseIn = 5.0f;
constexpr float kDieLift = 5.0f;
constexpr float kDieFloorDrop = 3.0f;
constexpr float kDieAtClearance = 2.1f;
constexpr float kDieEyeStart = 3.2f;
constexpr float kDieEyeRise = 25.0f;
constexpr float kDieEyeBelow = 0.2f;
constexpr float kDieEyeBack = 0.5f;
constexpr float kDieRollRate = 0.314159f;
constexpr float kDieFallRate = 0.5f;
constexpr float kDieFloorEye = 0.8f;
constexpr float kDieShakeFrom = 0.95f;
constexpr float kDieShakeTo = 0.99f;
constexpr float kDieShakeTime = 0.2f;
constexpr float kDieTilt = -0.6f;
constexpr float kDieSwing = 2.7f;
constexpr float kDirTiny = 0.0001f;
constexpr int kDieFloorNode = 20;

// 3x^2 - 2x^3: flat at both ends.
float Smooth(float x) {
    return x * x * (3.0f - 2.0f * x);
}

MTH_VECTOR3 Up(const MTH_VECTOR3& v, float dz) {
    return {v.x, v.y, v.z + dz};
}

// The unit vector along v, or the fallback when v has no length to speak of.
MTH_VECTOR3 UnitOr(const MTH_VECTOR3& v, const MTH_VECTOR3& fallback) {
    const float len = Length(v);
    if (!(len >= kTinyLength) || !std::isfinite(len)) {
        return fallback;
    }
    return Scaled(v, 1.0f / len);
}

} // namespace

void ZVBhv_PlayerCamera::ManageStateCloseUp(float, int) {
    if (sQENOBJ_CAMERA* view = CameraData) {
        DELMORANM_SYSTEM* anim = Player->Anim.Stack(ZVBHV_PLR_ANM_STACK_BODY).pSystem;
        // The animation on the body stack moves the camera, and its points are used without
        // casting rays.
        zvbuAnimGetCameraFromAtRoll(PlayerObj, anim, &view->From, &view->At, &view->Roll);
    }
    SetSeeThrough(false);
    Fov = kCloseUpFov;
}

void ZVBhv_PlayerCamera::ManageStateMessage(float) {
    MTH_VECTOR3 head;
    Player->GetNodePosition(kHeadNodeIndex, &head, 0, 0);
    const float z = head.z + kMessageRise;
    // Eye and look-at point keep the places EnterMessage chose, and just their height follows the
    // head.
    WriteView({From.x, From.y, z}, {At.x, At.y, z});
    Fov = kMessageFov;
    // The view before may have hidden the player for being too near, so he is shown again here.
    Player->SetAlpha(1.0f);
    SetSeeThrough(false);
}

void ZVBhv_PlayerCamera::ManageStatePlayHint(float, int ticks) {
    Player->StatusFlags &= ~uint32_t(PLR_STATUS_NOSHAKE);
    const sQENOBJ_CAMERA* hint = HintData.View;
    sQENOBJ_CAMERA* view = CameraData;
    // Entered without a hint record there is nothing to look at: the view stays.
    if (!hint || !view) {
        return;
    }
    const float t = HintData.Progress;
    // Smoothing three times holds the eye back and then moves it quickly: at a quarter of the
    // progress it has gone about 1 percent of the way.
    MTH_VECTOR3 from = Lerp(From, hint->From, Smooth(Smooth(Smooth(t))));
    // The look-at point swings most of the way over in the first few hundredths.
    MTH_VECTOR3 at = Lerp(At, hint->At, 1.0f + (t - 1.0f) / (kHintTurnIn * t + 1.0f));
    view->Roll = Roll + (hint->Roll - Roll) * t;
    Fov = SavedFov + (hint->Fov - SavedFov) * t;
    Securize(&from, &at, &from, &at, ticks, 1, kPullInRadius);
    WriteView(from, at);
}

void ZVBhv_PlayerCamera::ManageStateGrabBody(float, int ticks) {
    SetSeeThrough(false);
    const ZVBhv_PlayerState_GrabBody& carry = Player->StateGrabBody;
    // Local copies, so that pulling the eye in does not change the points the carrying state
    // keeps.
    MTH_VECTOR3 from = carry.GrabCamEye;
    MTH_VECTOR3 at = carry.GrabCamTarget;
    Securize(&from, &at, &from, &at, ticks, 1, kPullInRadius);
    WriteView(from, at);
    Fov = kWideFov;
}

void ZVBhv_PlayerCamera::ManageStateHidden(float dt) {
    sZVBHVPLRCAMHIDDEN& h = HiddenData;
    const sQENOBJ_CAMERA* place = h.View;
    sQENOBJ_CAMERA* view = CameraData;
    if (!place || !view) {
        return;
    }
    h.Elapsed += dt;
    // A blend time of 0 comes in here on the first frame, so the division below is not reached
    // with it.
    if (h.Elapsed >= h.BlendTime) {
        *view = *place;
        Fov = place->Fov;
    } else {
        const float u = h.Elapsed / h.BlendTime;
        // Fast at first and slow at the end: a tenth of the time gives 0.4 of the way, half of it
        // about 0.86.
        const float e = 1.0f + (u - 1.0f) / (kHiddenEaseIn * u + 1.0f);
        view->From = Lerp(h.StartFrom, place->From, e);
        view->At = Lerp(h.StartAt, place->At, e);
        view->Roll = h.StartRoll + (place->Roll - h.StartRoll) * e;
        Fov = h.StartFov + (place->Fov - h.StartFov) * e;
    }
    // A place without room to look both ways keeps its fixed view.
    if (h.YawUp <= 0.0f || h.PitchUp <= 0.0f) {
        return;
    }

    // Pad 0 itself: the look-around answers while the player's own input is taken away.
    const ZVBHV_INPUT_AXE_TYPE axe = Config0() ? ZVBHV_INPUT_AXE_CAMERA : ZVBHV_INPUT_AXE_MOVE;
    const float x = ZVBhv_GameManager::Input.GetAxe(0, axe, INP_STICK_X);
    float y = ZVBhv_GameManager::Input.GetAxe(0, axe, INP_STICK_Y);
    if (ZVBhv_GameManager::PlayerData.Flags & ZVBHV_GM_PLAYER_INVERTCAMERA) {
        y = -y;
    }
    // The limits on the two sides are separate, both stored as positive sizes.
    h.YawWanted = std::fmax(std::fmin(h.YawWanted + x * dt * h.YawSpeed, h.YawUp), -h.YawDown);
    h.PitchWanted =
        std::fmax(std::fmin(h.PitchWanted + y * dt * h.PitchSpeed, h.PitchUp), -h.PitchDown);
    // The angles trail the wanted ones, and the cap keeps a long frame from overshooting.
    h.Yaw += (h.YawWanted - h.Yaw) * std::fmin(1.0f, dt * h.YawRate);
    h.Pitch += (h.PitchWanted - h.Pitch) * std::fmin(1.0f, dt * h.PitchRate);

    // The record is level data: a camera on its own look-at point looks along the camera's yaw,
    // and one looking straight down turns about the yaw's side.
    const MTH_VECTOR3 d = ViewDirection(*place, Forward(XYAngleView));
    const MTH_VECTOR3 side =
        UnitOr(Cross({0.0f, 0.0f, 1.0f}, d), {std::cos(XYAngleView), std::sin(XYAngleView), 0.0f});
    const MTH_VECTOR3 up = UnitOr(Cross(d, side), {0.0f, 0.0f, 1.0f});
    const float cp = std::cos(h.Pitch);
    // Builds the direction from the place's forward, side and up vectors. With both angles 0 it is
    // the forward vector, and a positive pitch looks down.
    MTH_VECTOR3 dir = Scaled(d, cp * std::cos(h.Yaw));
    dir = AddScaled(dir, side, cp * std::sin(h.Yaw));
    dir = AddScaled(dir, up, -std::sin(h.Pitch));
    view->At = AddScaled(view->From, dir, 1.0f);
}

MTH_VECTOR3 ZVBhv_PlayerCamera::DieHeading() {
    // A saved view that looked straight down has no heading: the player's facing gives one.
    const MTH_VECTOR3 flat{At.x - From.x, At.y - From.y, 0.0f};
    const float len = Length(flat);
    if (len > kDirTiny && std::isfinite(len)) {
        return Scaled(flat, 1.0f / len);
    }
    MTH_VECTOR3 facing;
    Player->Get2DDir(&facing);
    return facing;
}

// Raises the eye above the fallen player, or hands over to the fall seen from the eyes. The test
// for room is made anew in each frame, since the body moves as it falls.
void ZVBhv_PlayerCamera::ManageStateDie(float dt, int ticks) {
    if (Flags2 & ZVBHV_PLR_CAM2_DIEFIRST) {
        DieFromTheEyes(dt, ticks);
        return;
    }
    const MTH_VECTOR3 feet = Player->Position;
    MTH_VECTOR3 head, body, low;
    Player->GetNodePosition(kHeadNodeIndex, &head, 0, 0);
    Player->GetNodePosition(kBodyNode, &body, 0, 0);
    Player->GetNodePosition(kDieFloorNode, &low, 0, 0);
    const float below = feet.z - kDieFloorDrop;
    const MTH_VECTOR3 raisedHead = Up(head, kDieLift);
    // There is room if the way from the feet up to above the head is clear and there is ground
    // under the head, or failing that under the third node.
    bool noRoom = CastRay(Up(feet, kDieLift), raisedHead, nullptr, nullptr);
    if (!noRoom && !CastRay(raisedHead, {head.x, head.y, below}, nullptr, nullptr)) {
        noRoom = !CastRay(Up(low, kDieLift), {low.x, low.y, below}, nullptr, nullptr);
    }
    if (noRoom) {
        // Nowhere to rise to: the camera drops from the eyes instead, once a death.
        Flags2 |= ZVBHV_PLR_CAM2_DIEFIRST;
        ManageStateFirst(dt, ticks);
        SaveCurrentView();
        // The other view counts at half the pace, so halving keeps the elapsed time: 0.6 after 0.6
        // seconds becomes 0.3, which is 0.6 seconds there.
        Blend *= 0.5f;
        // The flag is set by now, so this call goes to the other view and does not come back here.
        ManageStateDie(dt, ticks);
        return;
    }

    MTH_VECTOR3 at = Up(body, kDieLift);
    const MTH_VECTOR3 base = Up(feet, kDieLift);
    const MTH_VECTOR3 toward = Sub(at, base);
    const float reach = Length(toward);
    if (reach > kDirTiny) {
        const MTH_VECTOR3 u = Scaled(toward, 1.0f / reach);
        MTH_VECTOR3 end;
        // The ray is longer by the clearance that is taken off its end, so the look-at point
        // reaches the body when nothing is in the way.
        CastRay(base, AddScaled(base, u, reach + kDieAtClearance), nullptr, &end);
        at = AddScaled(end, u, -kDieAtClearance);
    } else {
        at = body;
    }
    MTH_VECTOR3 eye;
    CastRay(Up(feet, kDieEyeStart), {at.x, at.y, feet.z + kDieEyeRise}, nullptr, &eye);
    // A little behind the point it looks at, so that the downward view still has a heading.
    eye = AddScaled(Up(eye, -kDieEyeBelow), DieHeading(), -kDieEyeBack);

    Blend += dt;
    // EnterDie sets BlendDir to 1, so the rise takes one second.
    const float k = std::fmin(Blend / BlendDir, 1.0f);
    sQENOBJ_CAMERA* view = CameraData;
    if (view) {
        // The cube keeps the roll small at first; it goes on growing for as long as the state
        // lasts.
        view->Roll += kDieRollRate * dt * k * k * k * DieSide;
        view->From = Lerp(From, eye, k);
        view->At = Lerp(At, at, k);
    }
    SetSeeThrough(false);
    // The widening is complete halfway through the rise.
    Fov = SavedFov + (kWideFov - SavedFov) * std::fmin(2.0f * k, 1.0f);
}

void ZVBhv_PlayerCamera::DieFromTheEyes(float dt, int ticks) {
    CloseNearPlane();
    Blend += kDieFallRate * dt;
    // At half a unit per second the fall takes two seconds.
    const float k = std::fmin(Blend / BlendDir, 1.0f);
    // The shake belongs to the moment of reaching the ground. The window is narrow because each
    // frame inside it starts the shake anew.
    if (k > kDieShakeFrom && k < kDieShakeTo) {
        ZVBhv_GameManager::ScreenShaker.Set(0.5f + 0.5f * mthRand(), kDieShakeTime);
    }
    const MTH_VECTOR3 h = DieHeading();
    const float a = kDieSwing * k;
    const float w = std::sin(a * std::cos(a * std::sin(a)));
    const float swing = w * (PLR_PI / 4.0f) * DieSide;
    sQENOBJ_CAMERA* view = CameraData;
    if (view) {
        // Rises late: at half of the fall a seventh of the swing is used, at the end all of it.
        view->Roll = swing * k / (6.0f - 5.0f * k);
    }
    Fov = SavedFov + (kWideFov - SavedFov) * k;
    const MTH_VECTOR3 eye = Up(Player->Position, kDieFloorEye);
    const MTH_VECTOR3 at = Up(AddScaled(eye, h, 1.0f), swing * kDieTilt);
    // Slow at first, the whole way at the end.
    const float e = k / (16.0f - 15.0f * k);
    // Halfway through the time the eye has come 0.5 / 8.5, about 6 percent of the way, so most of
    // the drop falls in the last part.
    MTH_VECTOR3 from = Lerp(From, eye, e);
    MTH_VECTOR3 to = Lerp(At, at, e);
    Securize(&from, &to, &from, &to, ticks, 1, kPullInRadius);
    if (view) {
        view->From = from;
        view->At = to;
    }
    SetSeeThrough(true);
    CScreenFilterFX& filter = ZVBhv_GameManager::ScreenFilter;
    if (filter.GetMode() != SCREENFILTER_MODE_FIRSTPERSON) {
        filter.SetMode(char(SCREENFILTER_MODE_FIRSTPERSON), 0.0f);
    }
    CloseNearPlane();
}

// Circles the eye around the frozen scene and then goes back to the state before. EnterFrozen has
// to have filled the record, since the centre, the time and the return state come from it.
void ZVBhv_PlayerCamera::ManageStateFreezed(float dt, int ticks) {
    sZVBHVPLRCAMFREEZE& f = FreezeData;
    sQENOBJ_CAMERA* view = CameraData;
    f.Elapsed += dt;
    if (view) {
        view->Roll = f.Roll;
    }
    if (f.Elapsed < f.Duration) {
        const float u = f.Elapsed / f.Duration;
        // The turn gathers speed: with Turns at 1, half of the time has made an eighth of the
        // circle, 45 degrees.
        const float angle = u * u * u * f.Turns * 2.0f * PLR_PI;
        const float c = std::cos(angle), s = std::sin(angle);
        // The turn is about the vertical through the look-at point, and the eye keeps its height.
        const float rx = f.From.x - f.At.x, ry = f.From.y - f.At.y;
        MTH_VECTOR3 eye{f.At.x + rx * c - ry * s, f.At.y + rx * s + ry * c, f.From.z};
        // The eye is brought in front of the first thing between it and the body's centre; the
        // look-at point is then shortened the same way from there.
        CastRay(Volume->centre, eye, nullptr, &eye);
        MTH_VECTOR3 at = f.At;
        CastRay(eye, f.At, nullptr, &at);
        Securize(&eye, &at, &eye, &at, ticks, 1, kPullInRadius);
        WriteView(eye, at);
        SetSeeThrough(false);
        return;
    }
    // Straight back to where the camera was, without that state's entry; the world resumes.
    State = ZVBHV_PLR_CAM_STATE(f.ReturnState);
    // The circle has moved the view, so the points saved at entry are put back before the old
    // state goes on.
    if (view) {
        view->From = f.From;
        view->At = f.At;
    }
    // Ends the pause that EnterFrozen began; without it the level would stay frozen.
    zvbuSetPause(0);
}
