/*
 * Carries a dead body: the player picks it up, walks with it, then puts it down, drops it in haste
 * or hides it in a locker. Init finds the body through the HUD target's helper and starts the
 * pick-up. Update60 runs the SubState machine, where CarryTests and Move choose what comes next
 * and Release ends a regular carry. The body is steered by events sent alongside the player's own
 * animations. Shut restores the camera, the HUD and the lockers, and makes the body fall if
 * bGrabBodyFinish shows that Release did not finish.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_GrabBody.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Move.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_XGone.h"
#include "CORE/ScriptVM/Vse.h"

// Where the player stood and faced before the pick-up. The pick-up moves him to the body's own
// spot, and Update60 brings him back here afterwards.
MTH_VECTOR3 ZVBhv_PlayerState_GrabBody::InitPos{};
float ZVBhv_PlayerState_GrabBody::InitXYAngle = 0.0f;
int32_t ZVBhv_PlayerState_GrabBody::bNoCupboardCam = 0;
int32_t ZVBhv_PlayerState_GrabBody::bGrabBodyFinish = 0;

namespace {

using GM = ZVBhv_GameManager;

constexpr float kBlend = 0.4f;
// The carrying loops blend as the body's own carrying animations do.
constexpr float kCarryBlend = 0.2f;
constexpr float kIdleBlend = 0.2f;
constexpr int kPhysicalLying8 = 8;
constexpr int kPhysicalLying10 = 10;
// The visual smoothing while the player is placed by the state, and the usual one.
constexpr int kSmoothingX = PLRSET_SMOOTHING;
constexpr int kSmoothingY = PLRSET_SMOOTHING + 1;
constexpr int kSmoothingZ = PLRSET_SMOOTHING + 2;
constexpr float kSmoothingZCarry = 5.0f;
constexpr float kSmoothingPlaced = 10.0f;
constexpr float kSmoothingUsual = 1.0f;
constexpr int kHeadNode = 5;
constexpr uint32_t kAllMask = 0xFFFFFFFF;
// The carrying camera's search: directions around the body with a random tilt and length,
// stopped once enough of them are free.
constexpr int kCamRays = 32;
constexpr int kCamFreeRays = 5;
constexpr float kCamTilt = 3.0f;
constexpr float kCamTiltMin = 0.2f;
constexpr float kCamLength = 10.0f;
constexpr float kCamLengthMin = 23.5f;
constexpr float kCamEye = 20.0f;
// The pick-up's look-at rises over the animation.
constexpr float kRise = 10.0f;
// The locker in front.
constexpr MTH_VECTOR3 kLockerHalf{1.5f, 1.5f, 1.0f};
constexpr uint32_t kLockerMask = 256;
constexpr float kLockerAhead = 6.0f;
constexpr float kLockerLift = 1.001f;
constexpr float kLockerFacing = -0.7f;
constexpr uint32_t kLockerBusy = 0x2;
constexpr uint32_t kLockerBlocked = 0x4;
constexpr int kLockerReplyOpen = 1;
constexpr int kLockerReplyClosed = 3;
constexpr float kLockerSide = 2.5f;
constexpr float kLockerFront = 9.8f;
constexpr float kFullTurn = 1.2f;
constexpr float kShutChoice = 0.9f;
// The drop marker's probes in the player's frame.
constexpr MTH_VECTOR3 kDropProbes[4] = {
    {-6.5f, 5.0f, 7.8f}, {-3.5f, 5.0f, 7.8f}, {-1.5f, 5.0f, 7.8f}, {2.0f, 5.0f, 7.8f}};
constexpr MTH_VECTOR3 kDropHalf{3.0f, 3.0f, 7.5f};
constexpr float kDropDepth = 8.5f;
constexpr float kDropStep = 0.1f;
constexpr float kMarkerAhead = 4.0f;
// One carrying step's path.
constexpr float kMoveLift = 3.1f;
constexpr float kMoveSide = 2.0f;
constexpr float kMoveAhead = 1.3f;
constexpr float kMoveDepth = 6.2f;
constexpr float kWalkSpeed = 0.2107f;
constexpr float kStepSpeed = 0.065f;
// The quick drop's floor ray, the stairs' surface class and the turn towards their slope.
constexpr float kFloorAbove = 3.0f;
constexpr float kFloorBelow = 3.0f;
constexpr uint32_t kFloorMask = 8;
constexpr uint32_t kSurfaceStairs = 0x20000;
constexpr float kStairsTurn = 0.4f;
constexpr float kSettled = 0.1f;
// The put-down zone holds the player's position raised this much.
constexpr float kZoneLift = 1.0f;
// Where a forced exit puts the player.
constexpr MTH_VECTOR3 kFreeMin{-6.0f, -6.0f, 0.0f};
constexpr MTH_VECTOR3 kFreeMax{6.0f, 6.0f, 1.5f};
constexpr float kFreeStep = 1.5f;
constexpr float kFreeReach = 20.0f;

// Compares the 16 bytes of the class identifier, so this is an exact match: a class derived from
// cls does not pass. Null is no class.
bool IsClass(const ZVBehaviour* bhv, eBHVCLASS cls) {
    if (!bhv) {
        return false;
    }
    uint8_t id[16];
    bhvClassIdBytes(cls, id);
    return std::memcmp(bhv->GetUCID().ClassId, id, sizeof id) == 0;
}

ZVBhv_DeadNpcNg* AsBody(ZVBehaviour* bhv) {
    // The dead body's class is not one of ours yet: it is reached by its identifier.
    return reinterpret_cast<ZVBhv_DeadNpcNg*>(bhv);
}

float Dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Rows 0 and 1 serve here as the object's x and y axes. The object and its transform are not
// tested, so callers must have an existing object.
MTH_VECTOR3 Row(sQENOBJECT* object, int row) {
    const sMTHXFORM* x = object->pVTable->GetXFormPtr(object);
    return {x->Ref.m[row][0], x->Ref.m[row][1], x->Ref.m[row][2]};
}

MTH_VECTOR3 PositionOf(sQENOBJECT* object) {
    MTH_VECTOR3 at{};
    object->pVTable->GetPosition(object, &at);
    return at;
}

// A bounded ray through the player's filters; true when it hit.
bool Ray(ZVBhv_Player* p, MTH_VECTOR3 from, MTH_VECTOR3 to, uint32_t mask, uint16_t filter,
         float* fraction = nullptr) {
    sQENHITRAY ray{};
    p->MotionSolver.InitHitRay(&ray, &from, &to, mask, filter);
    // The parameter counts along the line from start to end, so 1 limits the search to the line
    // itself. What it holds after the search is what the caller gets as the fraction.
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    if (fraction) {
        *fraction = ray.BestParam;
    }
    return (ray.HitFlags & QEN_HITRAY_HIT) != 0;
}

// The forgetting of objects the engine destroys: the running carries are followed.
ZVBhv_PlayerState_GrabBody* gCarries[2];

// Called with an object the engine is destroying. The typed pointer and the kept object are
// cleared together, so a plain null test on pBody or pLocker is enough elsewhere.
void ForgetCarried(sQENOBJECT* object) {
    for (ZVBhv_PlayerState_GrabBody* s : gCarries) {
        if (!s) {
            continue;
        }
        if (s->BodyObject.get() == object) {
            s->pBody = nullptr;
            s->BodyObject = nullptr;
        }
        if (s->LockerObject.get() == object) {
            s->pLocker = nullptr;
            s->LockerObject = nullptr;
        }
    }
}

// Puts a state on the list of running carries or takes it off. A state already listed keeps its
// slot and is not entered twice, and taking off one that is not listed does nothing. There are two
// slots, so two carries can be followed at once.
void Enlist(ZVBhv_PlayerState_GrabBody* state, bool on) {
    for (ZVBhv_PlayerState_GrabBody*& slot : gCarries) {
        if (slot == state) {
            slot = on ? state : nullptr;
            return;
        }
    }
    if (!on) {
        return;
    }
    qenOB_AddForgetHook(&ForgetCarried);
    for (ZVBhv_PlayerState_GrabBody*& slot : gCarries) {
        if (!slot) {
            slot = state;
            return;
        }
    }
}

} // namespace

// The list holds bare pointers, so the state has to leave it before it is gone, or ForgetCarried
// would read freed memory.
ZVBhv_PlayerState_GrabBody::~ZVBhv_PlayerState_GrabBody() {
    Enlist(this, false);
}

int ZVBhv_PlayerState_GrabBody::CheckConditions() {
    return (player->ControlFlags & PLR_CONTROL_REQ_GRABBODY) ? 0 : 1;
}

// Use this instead of writing pBody: ForgetCarried recognises the body by BodyObject, so the two
// have to change together.
void ZVBhv_PlayerState_GrabBody::SetBody(ZVBehaviour* body) {
    pBody = body;
    BodyObject = body ? body->GetObject() : nullptr;
}

void ZVBhv_PlayerState_GrabBody::SetLocker(ZVBehaviour* locker) {
    pLocker = locker;
    LockerObject = locker ? locker->GetObject() : nullptr;
}

float ZVBhv_PlayerState_GrabBody::Facing() const {
    return player->GetXYAngle();
}

// Does nothing without a body, so callers need no test of their own. The record goes by address,
// or as 0 when there is none; the callers here keep it on their stack, so it is valid only during
// the call.
void ZVBhv_PlayerState_GrabBody::SendBody(uint32_t event, uint32_t* record) {
    if (!pBody) {
        return;
    }
    qenEV_Send(pBody->GetObject(), QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), object, event,
               record ? hostAddr(record) : 0u);
}

void ZVBhv_PlayerState_GrabBody::SendBodyBlend(uint32_t event, float blend) {
    uint32_t record[ZVBHV_PLR_BODY_RECORD_WORDS] = {};
    // The record is made of 32-bit words, so the float is stored as its bits. The other words stay
    // 0.
    std::memcpy(&record[ZVBHV_PLR_BODY_RECORD_BLEND], &blend, sizeof blend);
    SendBody(event, record);
}

void ZVBhv_PlayerState_GrabBody::PushCarry(uint32_t id) {
    // Called on each tick of a walk or a stand. The loop is pushed only if it is not at the head
    // already, or it would start over each time.
    if (HeadAnimId() != int(id)) {
        PushAnim(id, kCarryBlend, ZVBHV_ANM_PUSH_LOOP);
    }
}

// Init blocks the lockers and Shut frees them, so the two calls must stay paired. Places in the
// list without a locker are passed over.
void ZVBhv_PlayerState_GrabBody::SetAllLockersBlocked(int on) {
    const uint32_t n = plrLockerCount();
    for (uint32_t i = 0; i < n; ++i) {
        if (ZVBehaviour* locker = plrLockerAt(i)) {
            plrLockerSetBlockGlobal(locker, on);
        }
    }
}

void ZVBhv_PlayerState_GrabBody::CallLaserBoxTester(ConsolePtr<sQENOBJECT>* first,
                                                    ConsolePtr<sQENOBJECT>* second, int phase) {
    // If the script has no such export nothing is called, and the caller's slots keep what they
    // held.
    if (const uint32_t fn = gmExportOffset("LaserBoxTester")) {
        vseThreadCall(fn, "pvpvi", 3, first, second, phase);
    }
}

// --- Entering and leaving -------------------------------------------------------------------

int ZVBhv_PlayerState_GrabBody::Init() {
    ZVBhv_Player* p = player;
    // Listed before the body is set, so that the body's destruction is noticed from the first
    // moment it is held.
    Enlist(this, true);
    LoadSettings(ZVBHV_PLR_SETTING_GRABBODY);
    // Written after LoadSettings, so that it stands over the loaded value.
    p->GetSettings().SetFloat(kSmoothingZ, kSmoothingZCarry);
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_REQ_GRABBODY);
    GrabFlags &= ~uint32_t(ZVBHV_PLR_GRABBODY_CARRY);
    // Read before the pick-up angle and position are applied further down, which overwrite both.
    InitPos = p->Position;
    InitXYAngle = p->GetXYAngle();

    p->Gear.WeaponInstantUnequip();
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE);
    GM::HUDEx.Hide();
    HudHidden = 1;
    GM::ScreenFilter.SetMode(char(SCREENFILTER_MODE_LETTERBOX), 0.0f);
    SetFocus(0);
    p->SetFreeMode(1);

    // Until the pick-up is set up, the first tick hands back to standing; and a release left
    // over from the last carry must not spare this body the forced exit's release.
    SubState = ZVBHV_PLR_GRABBODY_REFUSED;
    bGrabBodyFinish = 0;
    SetLocker(nullptr);
    // The HUD names a helper, not the body: the helper leads to its linked object, and that object
    // to its behaviour. The helper's class is tested before the cast and the body's class before
    // its functions are used.
    ZVBehaviour* helper = GM::HUD.GetTargetInfoPtr()->pHelper;
    sQENOBJECT* parent = IsClass(helper, BHVCLASS_Helper)
                             ? plrHelperLinkedObject(reinterpret_cast<ZVBhv_Helper*>(helper))
                             : nullptr;
    ZVBehaviour* body = bhvInstance(parent);
    if (!IsClass(body, BHVCLASS_DeadNpcNg)) {
        // Whatever else the helper belongs to has none of a body's answers.
        SetBody(nullptr);
        hlpERROR("\"Unknown physical state!!\"");
        return 1;
    }
    SetBody(body);
    uint32_t record[ZVBHV_PLR_BODY_RECORD_WORDS] = {};
    SendBody(ZVBHV_PLR_BODY_GRAB, record);

    ZVBhv_DeadNpcNg* dead = AsBody(body);
    // The body decides where the player stands and faces for the pick-up, so that the two
    // animations fit together.
    p->SetXYAngle(plrBodyPickUpAngle(dead));
    MTH_VECTOR3 at{};
    plrBodyPickUpPosition(dead, &at);
    p->Position = p->PrevPosition = at;
    // FollowReference and InitGrabCamera both work from this point, so it has to be filled before
    // the camera is started below.
    plrBodyReferencePoint(dead, &BodyReference);

    // Two lying postures have a pick-up, each with an animation for the player and an event for
    // the body that belong together. With another posture SubState stays refused and the first
    // tick goes back to standing.
    switch (plrBodyPosture(dead)) {
        case kPhysicalLying8:
            PushAnim(ZVBHV_PLR_ANIM_PICKUP8, 0.0f, 0);
            SendBody(ZVBHV_PLR_BODY_PICKUP8);
            break;
        case kPhysicalLying10:
            PushAnim(ZVBHV_PLR_ANIM_PICKUP10, 0.0f, 0);
            SendBody(ZVBHV_PLR_BODY_PICKUP10);
            break;
        default:
            hlpERROR("\"Unknown physical state!!\"");
            return 1;
    }

    p->ControlFlags |= PLR_CONTROL_SOLVERFROZEN;
    // Set after the last check that can refuse the carry. From here on Update60 plays the pick-up
    // instead of leaving.
    SubState = ZVBHV_PLR_GRABBODY_PICKUP;
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED);
    GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
    InitGrabCamera();
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    GM::HUD.Target.Flags &= ~uint32_t(HUDTARGET_DROPFREE);
    SetLocker(nullptr);
    p->ControlFlags |= PLR_CONTROL_AUTORADIO | PLR_CONTROL_CARRYING;
    GrabFlags &= ~uint32_t(ZVBHV_PLR_GRABBODY_NODROP);
    SetAllLockersBlocked(1);
    bNoCupboardCam = 0;
    bGrabBodyFinish = 0;
    return 0;
}

// Has to work from whichever sub-state the carry is left in, so it restores things without asking
// whether they were changed, apart from the HUD and the body's release, which are tracked.
int ZVBhv_PlayerState_GrabBody::Shut() {
    ZVBhv_Player* p = player;
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    RestoreSettings();
    GrabFlags &= ~uint32_t(ZVBHV_PLR_GRABBODY_CARRY);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    GM::HUD.Target.GrabMarker = HUDTARGET_GRAB_NONE;
    // Set after RestoreSettings, since IntoLocker, PutDown and Init change the smoothing while the
    // player is being placed.
    s.SetFloat(kSmoothingX, kSmoothingUsual);
    s.SetFloat(kSmoothingY, kSmoothingUsual);
    GM::ScreenFilter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
    p->Camera.Flags |= ZVBHV_PLR_CAM_ANGLEUPDATE | ZVBHV_PLR_CAM_INPUT;
    p->SetFreeMode(0);
    SetFocus(1);
    p->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED);
    SetAllLockersBlocked(0);
    // MakeBodyInvisible may have hidden the body during the carry.
    if (pBody) {
        pBody->GetObject()->Flags |= BHV_OBFLAG_DRAWN;
    }
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_SOLVERFROZEN);
    // A state left during the pick-up has not given the HUD back yet.
    if (HudHidden) {
        GM::HUDEx.Show();
        HudHidden = 0;
    }
    // Release alone sets this flag, so the block covers the other ways out, such as a script's
    // switch or death. The player is moved to a free place near his own, and the body is told to
    // fall; that must be sent before the body is let go below.
    if (!bGrabBodyFinish) {
        MTH_VECTOR3 at{};
        p->MotionSolver.FindBoundingSpace(p->Position, &at, kFreeMin, kFreeMax, kFreeStep,
                                          kFreeReach, kAllMask);
        p->Position = p->PrevPosition = at;
        SendBody(ZVBHV_PLR_BODY_FALL);
    }
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO | PLR_CONTROL_CARRYING);
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
    // The body and the locker are let go: nothing reads them until the next carry.
    SetBody(nullptr);
    SetLocker(nullptr);
    Enlist(this, false);
    return 0;
}

// --- Tests of the place around the player ----------------------------------------------------

void ZVBhv_PlayerState_GrabBody::InitGrabCamera() {
    // Looks for an open view of the body: up to 32 rays leave it in steps of pi/16, a full circle,
    // with random upward tilt and length. The ray that gets furthest gives the eye, and the search
    // ends early once five rays were free.
    ZVBhv_Player* p = player;
    // Below any possible fraction, so the first ray already sets an eye and one exists even if
    // each ray is blocked.
    float best = -1.0f;
    int free = 0;
    for (int k = 0; k < kCamRays; ++k) {
        const float b = float(k) * PLR_PI / 16.0f;
        MTH_VECTOR3 d{std::cos(b), std::sin(b), kCamTilt * mthRand() + kCamTiltMin};
        const float n = std::sqrt(Dot(d, d));
        d = {d.x / n, d.y / n, d.z / n};
        const float length = kCamLength * mthRand() + kCamLengthMin;
        const MTH_VECTOR3& r = BodyReference;
        float f = 1.0f;
        if (!Ray(p, r, {r.x + d.x * length, r.y + d.y * length, r.z + d.z * length}, kAllMask, 0,
                 &f)) {
            ++free;
        }
        if (f >= best) {
            best = f;
            // The eye goes to 20 times the fraction while the rays are at least 23.5 long, so it
            // stays short of the obstacle. A ray of 30 blocked at 0.5 hits at 15 and puts the eye
            // at 10.
            const float e = kCamEye * f;
            GrabCamEye = {r.x + d.x * e, r.y + d.y * e, r.z + d.z * e};
            if (free >= kCamFreeRays) {
                break;
            }
        }
    }
    GrabCamTarget = BodyReference;
    p->Camera.SetState(ZVBHV_PLR_CAM_GRABBODY, nullptr);
}

ZVBehaviour* ZVBhv_PlayerState_GrabBody::TestHiddingPlace() {
    // Looks for a locker in front of the player that is turned towards him, and shows the hide
    // marker if there is one. Whether that locker can be used is left to CarryTests.
    ZVBhv_Player* p = player;
    const float a = Facing();
    // The direction the player faces, as this state reckons it: angle 0 looks along -y and a
    // quarter turn along +x.
    const MTH_VECTOR3 f{std::sin(a), -std::cos(a), 0.0f};
    // The box is 1.0 high above and below its centre, so a lift of 1.001 keeps it just clear of
    // the level of the player's feet.
    MTH_VECTOR3 centre{p->Position.x + kLockerAhead * f.x, p->Position.y + kLockerAhead * f.y,
                       p->Position.z + kLockerLift};
    MTH_VECTOR3 half = kLockerHalf;
    sQENHITVOL vol{};
    p->MotionSolver.InitHitVol(&vol, &centre, &half, kLockerMask, 0);
    qenGC_FindHitVol(&vol);
    if (vol.ImpactCount == 0) {
        return nullptr;
    }
    // Just the first impact is looked at; bhvInstance and the class test then show whether it is a
    // locker.
    sQENOBJECT* found = vol.pImpacts[0].pObject;
    ZVBehaviour* locker = bhvInstance(found);
    // The locker's y axis must point against the player's view: a dot below -0.7 lets him stand up
    // to about 45 degrees off. Negating the comparison turns a NaN away as well.
    if (!IsClass(locker, BHVCLASS_Cupboard) || !(Dot(Row(found, 1), f) < kLockerFacing)) {
        return nullptr;
    }
    // A blocked locker gets this far too. CarryTests then calls TestDropping, which replaces the
    // marker with the one for dropping.
    GM::HUD.Target.GrabMarker = HUDTARGET_GRAB_HIDE;
    GM::HUD.Target.pHidingPlace = found;
    return locker;
}

int ZVBhv_PlayerState_GrabBody::TestDropping() {
    // Decides whether the body can be laid down in front of the player. The place counts as free
    // until one of four boxes side by side is occupied, has no floor below it, or has a floor that
    // is not level with its neighbour's.
    ZVBhv_Player* p = player;
    ZVBhv_HUDTarget& hud = GM::HUD.Target;
    hud.Flags |= HUDTARGET_DROPFREE;
    hud.GrabMarker = HUDTARGET_GRAB_DROP;
    const sMTHMATRIX43& m = object->pVTable->GetXFormPtr(object)->Ref;
    float previous = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const MTH_VECTOR3& q = kDropProbes[i];
        MTH_VECTOR3 w{};
        // Takes the probe from the player's frame to the world: its x, y and z weight rows 0 to 2
        // of the matrix, and row 3 adds the player's origin.
        for (int c = 0; c < 3; ++c) {
            (&w.x)[c] = q.x * m.m[0][c] + q.y * m.m[1][c] + q.z * m.m[2][c] + m.m[3][c];
        }
        MTH_VECTOR3 half = kDropHalf;
        sQENHITVOL vol{};
        p->MotionSolver.InitHitVol(&vol, &w, &half, kAllMask, 0);
        qenGC_FindHitVol(&vol);
        float f = 1.0f;
        // The ray runs 8.5 down from the box's centre. With the floor at the player's own level
        // and the player upright, the centre is 7.8 above it and the fraction is about 0.92.
        const bool floor =
            vol.ImpactCount == 0 && Ray(p, w, {w.x, w.y, w.z - kDropDepth}, kAllMask, 0, &f);
        // The first probe has no neighbour to compare with. A step of 0.1 in the fraction is 0.85
        // in height: 0.92 beside 0.86 passes, 0.92 beside 0.80 does not.
        if (!floor || (i > 0 && std::fabs(f - previous) > kDropStep)) {
            hud.Flags &= ~uint32_t(HUDTARGET_DROPFREE);
            break;
        }
        previous = f;
    }
    const float a = Facing();
    // PutDown returns the player to this spot, so it belongs to the same tick in which the
    // put-down is chosen. The marker is placed 4 ahead of him whether or not the place is free.
    DropReference = p->Position;
    hud.DropPoint = {p->Position.x + kMarkerAhead * std::sin(a),
                     p->Position.y - kMarkerAhead * std::cos(a), p->Position.z};
    return (hud.Flags & HUDTARGET_DROPFREE) ? 1 : 0;
}

// Tells whether one step can be taken. Only the sign of d counts: a negative one tests the way
// behind the player.
int ZVBhv_PlayerState_GrabBody::CheckMove(float d) {
    ZVBhv_Player* p = player;
    const float a = Facing();
    const float sign = d < 0.0f ? -1.0f : 1.0f;
    const MTH_VECTOR3 f{sign * std::sin(a), -sign * std::cos(a), 0.0f};
    const MTH_VECTOR3 side{-std::cos(a), -std::sin(a), 0.0f};
    const MTH_VECTOR3 base{p->Position.x, p->Position.y, p->Position.z + kMoveLift};
    // Three parallel lines, 2 to either side and one in the middle, so that the width of the
    // player and the body is covered. Each must be free for 1.3 and then find ground. The downward
    // ray starts 3.1 above the player's position and is 6.2 long, so ground more than 3.1 below
    // him stops the step.
    for (const float k : {kMoveSide, -kMoveSide, 0.0f}) {
        const MTH_VECTOR3 from{base.x + k * side.x, base.y + k * side.y, base.z};
        const MTH_VECTOR3 ahead{from.x + kMoveAhead * f.x, from.y + kMoveAhead * f.y, from.z};
        if (Ray(p, from, ahead, kAllMask, 0) ||
            !Ray(p, ahead, {ahead.x, ahead.y, ahead.z - kMoveDepth}, kAllMask, 0)) {
            return 0;
        }
    }
    return 1;
}

// Turns the player to face against the locker's y axis and puts him at a fixed offset in the
// locker's own frame. Without a locker nothing happens, not even the animation.
void ZVBhv_PlayerState_GrabBody::AlignToLocker() {
    ZVBhv_Player* p = player;
    if (!pLocker) {
        return;
    }
    sQENOBJECT* o = pLocker->GetObject();
    const MTH_VECTOR3 r0 = Row(o, 0), r1 = Row(o, 1);
    const float a = Facing();
    const MTH_VECTOR3 f{std::sin(a), -std::cos(a), 0.0f};
    const float h = std::sqrt(r1.x * r1.x + r1.y * r1.y);
    // A locker whose front has no horizontal part names no way to face.
    if (h > 0.0f && std::isfinite(h)) {
        const MTH_VECTOR3 want{-r1.x / h, -r1.y / h, 0.0f};
        // Rounding can push the product just past 1, where acos gives NaN, so it is clamped first.
        const float c = std::fmin(1.0f, std::fmax(-1.0f, Dot(f, want)));
        const float cross = f.x * want.y - f.y * want.x;
        // The cross product's sign picks the shorter way round. Facing (0, -1) and wanting (1, 0),
        // the cross is 1 and the turn is plus a quarter, which makes the angle pi/2 and the facing
        // (1, 0). Facing straight away the cross is 0, and the turn is a positive half turn.
        const float turn = std::acos(c) * (cross < 0.0f ? -1.0f : 1.0f);
        p->LerpXYAngle(p->XYAngle + turn, kFullTurn, 1);
    }
    const MTH_VECTOR3 at = PositionOf(o);
    // 2.5 along the locker's x axis and 9.8 along its y axis. IntoLocker changes the horizontal
    // smoothing right after this for the move there.
    p->Position = {at.x + kLockerSide * r0.x + kLockerFront * r1.x,
                   at.y + kLockerSide * r0.y + kLockerFront * r1.y,
                   at.z + kLockerSide * r0.z + kLockerFront * r1.z};
    PushAnim(ZVBHV_PLR_ANIM_LOCKERALIGN, kBlend, 0);
}

// Starts a hasty drop, after a hit or when the player reaches for his gear. On stairs he first
// turns to the slope; elsewhere he moves to a place with room for the body. Update60 completes
// both.
void ZVBhv_PlayerState_GrabBody::QuickDrop() {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ANGLEUPDATE);
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    MTH_VECTOR3 from{p->Position.x, p->Position.y, p->Position.z + kFloorAbove};
    MTH_VECTOR3 to{p->Position.x, p->Position.y, p->Position.z - kFloorBelow};
    sQENHITRAY ray{};
    // A short ray, from 3 above the player to 3 below, just to learn what kind of surface he
    // stands on.
    p->MotionSolver.InitHitRay(&ray, &from, &to, kFloorMask, ZVBHV_PLR_FILTER_SPRITESTAIRS);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    // The surface byte comes from the level's model data: one past the table is a plain floor.
    const uint32_t* kind = (ray.HitFlags & QEN_HITRAY_HIT) && ray.pHitObject
                               ? bhvSurfaceKind(ray.SurfaceByte)
                               : nullptr;
    if (kind && (*kind & kSurfaceStairs)) {
        const MTH_VECTOR3 n = ray.HitNormal;
        const float h = std::sqrt(n.x * n.x + n.y * n.y);
        if (h > 0.0f && std::isfinite(h)) {
            // Finds the angle whose facing (sin, -cos) matches the horizontal part of the normal,
            // which points down the slope. acos covers half the circle, and a negative x is
            // mirrored into the other half: a normal along (-1, 0) gives c = 0, then pi/2, then 3
            // pi/2, where the facing is (-1, 0).
            const float c = std::fmin(1.0f, std::fmax(-1.0f, -n.y / h));
            float target = std::acos(c);
            if (n.x < 0.0f) {
                target = PLR_TWOPI - target;
            }
            p->LerpXYAngle(target, kStairsTurn, 0);
        }
        SubState = ZVBHV_PLR_GRABBODY_QUICKTURN;
        return;
    }
    MTH_VECTOR3 at{};
    if (!p->FindDroppingBodyPosition(p->Position, &at)) {
        // Without room for the body, Release passes this on as the vanish bit.
        GrabFlags |= ZVBHV_PLR_GRABBODY_NODROP;
    }
    p->Position = at;
    SubState = ZVBHV_PLR_GRABBODY_QUICKDROP;
}

// Lasts until the next tick, since Update60 sets the drawn flag again, so it has to be called anew
// for each frame in which the body should stay hidden. Sub-states not listed here leave the body
// as it is.
void ZVBhv_PlayerState_GrabBody::MakeBodyInvisible() {
    switch (SubState) {
        case ZVBHV_PLR_GRABBODY_STAND:
        case ZVBHV_PLR_GRABBODY_FORWARD:
        case ZVBHV_PLR_GRABBODY_BACKWARD:
        case ZVBHV_PLR_GRABBODY_DROPPING:
            if (pBody) {
                pBody->GetObject()->Flags &= ~uint32_t(BHV_OBFLAG_DRAWN);
            }
            break;
        default:
            break;
    }
}

// --- The tick --------------------------------------------------------------------------------

int ZVBhv_PlayerState_GrabBody::CarryTests() {
    // Looks for a reason to end the carry. The result is 0 when there is none, 1 when a locker or
    // the put-down was chosen and 2 for a hasty drop. A usable locker takes precedence over laying
    // the body down.
    ZVBhv_Player* p = player;
    const bool action = p->CondActionItemTouched.IsTrue();
    ZVBehaviour* locker = TestHiddingPlace();
    const bool usable = locker && !(plrLockerFlags(locker) & kLockerBlocked);
    if (usable) {
        SetLocker(locker);
        // Filled with zeros, so a query left unanswered matches neither the open reply, 1, nor the
        // closed one, 3. The answer is read as soon as the send returns.
        uint32_t reply[4] = {};
        qenEV_Send(locker->GetObject(), QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), object,
                   ZVBHV_PLR_LOCKER_QUERY, hostAddr(reply));
        if (action && reply[0] == uint32_t(kLockerReplyOpen)) {
            SubState = ZVBHV_PLR_GRABBODY_LOCKEROPEN;
            return 1;
        }
        if (action && reply[0] == uint32_t(kLockerReplyClosed)) {
            SubState = ZVBHV_PLR_GRABBODY_LOCKERCLOSED;
            return 1;
        }
    } else if (TestDropping() && action) {
        SubState = ZVBHV_PLR_GRABBODY_PUTDOWN;
        return 1;
    }
    // Reached when neither hiding nor putting down was chosen. The choices above return earlier
    // and keep the locker, because IntoLocker needs it on the next tick.
    SetLocker(nullptr);
    // Reaching for a weapon, a device or the trigger drops the body. The wish is left in the
    // gear's flags, so that it is not lost while the drop plays.
    uint32_t deferred = 0;
    if (p->CondEquipWeaponTouched.IsTrue()) {
        deferred |= ZVBHV_PLR_GEAR_RECHECKWEAPON;
    }
    if (p->CondActionDeviceTouched.IsTrue()) {
        deferred |= ZVBHV_PLR_GEAR_RECHECKDEVICE;
    }
    if (p->CondShootTouched.IsTrue()) {
        deferred |= ZVBHV_PLR_GEAR_SHOOTDRAWS;
    }
    if (deferred) {
        p->Gear.Flags |= deferred;
        QuickDrop();
        return 2;
    }
    return 0;
}

int ZVBhv_PlayerState_GrabBody::Move(int32_t sub) {
    // Plays one tick of standing or walking with the body. The result is 1 when SubState was
    // changed, in which case the player does not move on this tick, and 0 otherwise.
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    const bool forward = p->CondMoveForwardPressed.IsTrue();
    const bool backward = p->CondMoveBackwardPressed.IsTrue();
    const bool left = p->CondStrafeLeftPressed.IsTrue();
    const bool right = p->CondStrafeRightPressed.IsTrue();
    switch (sub) {
        case ZVBHV_PLR_GRABBODY_STAND:
            SetCameraViewFlags();
            if (forward || backward) {
                p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED);
                // Forward wins over backward and, below, left over right when both are pressed.
                SubState = forward ? ZVBHV_PLR_GRABBODY_FORWARD : ZVBHV_PLR_GRABBODY_BACKWARD;
                return 1;
            }
            if (left || right) {
                SubState = left ? ZVBHV_PLR_GRABBODY_LEFT : ZVBHV_PLR_GRABBODY_RIGHT;
                return 1;
            }
            // While standing, a camera that turns the player plays the sideways steps, for him and
            // for the body, so that he does not spin on the spot.
            switch (p->Camera.GetRotationDirection()) {
                case 0:
                    PushCarry(ZVBHV_PLR_ANIM_CARRYIDLE);
                    SendBodyBlend(ZVBHV_PLR_BODY_IDLE, kIdleBlend);
                    break;
                case 1:
                    PushCarry(ZVBHV_PLR_ANIM_CARRYRIGHT);
                    SendBody(ZVBHV_PLR_BODY_RIGHT);
                    break;
                case -1:
                    PushCarry(ZVBHV_PLR_ANIM_CARRYLEFT);
                    SendBody(ZVBHV_PLR_BODY_LEFT);
                    break;
                default:
                    break;
            }
            break;
        case ZVBHV_PLR_GRABBODY_FORWARD:
        case ZVBHV_PLR_GRABBODY_BACKWARD: {
            const bool ahead = sub == ZVBHV_PLR_GRABBODY_FORWARD;
            // Letting go of the key leads to standing first. A new direction is then chosen there
            // on the next tick, so one walk does not turn straight into another.
            if (!(ahead ? forward : backward)) {
                SubState = ZVBHV_PLR_GRABBODY_STAND;
                return 1;
            }
            PushCarry(ahead ? ZVBHV_PLR_ANIM_CARRYFORWARD : ZVBHV_PLR_ANIM_CARRYBACKWARD);
            SendBody(ahead ? ZVBHV_PLR_BODY_FORWARD : ZVBHV_PLR_BODY_BACKWARD);
            // The test comes after the animation and the body's event: against a wall or a ledge
            // the steps still play, and just the position stays.
            if (CheckMove(ahead ? 1.0f : -1.0f)) {
                const float scale = s.Float(PLRSET_VISUALTURN_SCALE);
                const float turn = UpdateVisualAngle(
                    ahead ? 0.0f : PLR_PI, s.Float(PLRSET_VISUALTURN_TURN),
                    s.Float(ahead ? PLRSET_VISUALTURN_RANGE : PLRSET_VISUALTURN_RANGE_BACK),
                    ahead ? scale : -scale, 1, 0.0f);
                UpdatePositionFB(1.0f, kWalkSpeed, Facing() + turn);
            }
            break;
        }
        case ZVBHV_PLR_GRABBODY_LEFT:
        case ZVBHV_PLR_GRABBODY_RIGHT: {
            const bool toLeft = sub == ZVBHV_PLR_GRABBODY_LEFT;
            SetCameraViewFlags();
            p->VisualAngle = p->VisualAngleTarget = 0.0f;
            // A press forward or backward ends the sideways step even while its own key is held.
            if (!(toLeft ? left : right) || forward || backward) {
                SubState = ZVBHV_PLR_GRABBODY_STAND;
                return 1;
            }
            PushCarry(toLeft ? ZVBHV_PLR_ANIM_CARRYLEFT : ZVBHV_PLR_ANIM_CARRYRIGHT);
            SendBody(toLeft ? ZVBHV_PLR_BODY_LEFT : ZVBHV_PLR_BODY_RIGHT);
            if (CheckMove(1.0f)) {
                UpdatePositionFB(kStepSpeed, 1.0f,
                                 Facing() + (toLeft ? -PLR_PI / 2.0f : PLR_PI / 2.0f));
            }
            break;
        }
        default:
            break;
    }
    GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
    return 0;
}

// Picks one of two ways to shut the locker; with mthRand spread evenly from 0 to 1 the first comes
// up about once in ten. The locker's action, the player's animation and the body's event belong
// together in each branch. If the locker has vanished, the other two still play.
void ZVBhv_PlayerState_GrabBody::ChooseShut() {
    ZVBehaviour* locker = pLocker;
    if (mthRand() > kShutChoice) {
        if (locker) {
            plrLockerOnAction(locker, 1, 8, 1);
        }
        PushAnim(ZVBHV_PLR_ANIM_LOCKERSHUT1, kBlend, 0);
        SendBody(ZVBHV_PLR_BODY_LOCKER1);
    } else {
        if (locker) {
            plrLockerOnAction(locker, 1, 7, 1);
        }
        PushAnim(ZVBHV_PLR_ANIM_LOCKERSHUT2, kBlend, 0);
        SendBody(ZVBHV_PLR_BODY_LOCKER2);
    }
}

// Begins hiding the body. A closed locker is opened first, and the opening sub-state shuts it
// later; an open one is shut right away and the release follows.
void ZVBhv_PlayerState_GrabBody::IntoLocker(bool closed) {
    ZVBhv_Player* p = player;
    ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    // The player is about to be placed at the locker by hand, so the solver must not work against
    // it. Release turns it on again.
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
    p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_INPUT);
    AlignToLocker();
    if (closed) {
        if (ZVBehaviour* locker = pLocker) {
            plrLockerOnAction(locker, 1, 8, 1);
            qenEV_Send(locker->GetObject(), QEN_EVENT(QEN_EVENT_ACTION), object, 0, 0);
        }
        PushAnim(ZVBHV_PLR_ANIM_LOCKERPUSH, kBlend, 0);
        SendBody(ZVBHV_PLR_BODY_LOCKEROPEN);
        SubState = ZVBHV_PLR_GRABBODY_LOCKEROPENING;
    } else {
        ChooseShut();
        // Makes Release keep the solver's no-cupboard bit set instead of clearing it.
        bNoCupboardCam = 1;
        SubState = ZVBHV_PLR_GRABBODY_RELEASE;
    }
    s.SetFloat(kSmoothingX, kSmoothingPlaced);
    s.SetFloat(kSmoothingY, kSmoothingPlaced);
}

// Lays the body down. The script may name a zone and a mark for this; if the player stands in the
// zone and faces the right way he is moved to the mark, otherwise he stays at the place
// TestDropping checked.
void ZVBhv_PlayerState_GrabBody::PutDown() {
    ZVBhv_Player* p = player;
    PushAnim(ZVBHV_PLR_ANIM_DROP, kBlend, 0);
    SendBody(ZVBHV_PLR_BODY_DROP);
    SubState = ZVBHV_PLR_GRABBODY_RELEASE;
    // Cleared first, so that both read as null if the script is not there or writes nothing.
    ScriptSlots[0] = nullptr;
    ScriptSlots[1] = nullptr;
    CallLaserBoxTester(&ScriptSlots[0], &ScriptSlots[1], 0);
    // The slots hold what the script wrote: the zone is used only as a zone, the object only
    // when there is one.
    sQENOBJECT* zone = ScriptSlots[0];
    sQENOBJECT* mark = ScriptSlots[1];
    bool placed = false;
    if (zone && zone->Type == QEN_OBJECT_XGONE && zone->pTypeData && mark) {
        const float a = Facing();
        const MTH_VECTOR3 f{std::sin(a), -std::cos(a), 0.0f};
        const MTH_VECTOR3 r0 = Row(mark, 0);
        MTH_VECTOR3 raised{p->Position.x, p->Position.y, p->Position.z + kZoneLift};
        // The player must be inside the zone and face within a quarter turn of the mark's x axis.
        // That axis is also the direction the teleport gives him.
        if (qenOB_XGONE_CheckVectorInto(zone, &raised) && Dot(f, r0) > 0.0f) {
            const MTH_VECTOR3 at = PositionOf(mark);
            p->Teleport(&at, &r0);
            p->PrevPosition = at;
            p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE);
            GM::ScreenFilter.SetMode(char(SCREENFILTER_MODE_LETTERBOX), 0.0f);
            SetFocus(0);
            p->SetFreeMode(1);
            // Taken after the teleport, so that the camera search below runs around the new place.
            BodyReference = p->Position;
            InitGrabCamera();
            placed = true;
        }
    }
    // The script's objects are not kept beyond this call.
    ScriptSlots[0] = nullptr;
    ScriptSlots[1] = nullptr;
    if (!placed) {
        ZVBHV_PLR_SETTINGS& s = p->GetSettings();
        s.SetFloat(kSmoothingX, kSmoothingPlaced);
        s.SetFloat(kSmoothingY, kSmoothingPlaced);
        // TestDropping stored this on the tick that chose the put-down, so the body lands where
        // the probes found room.
        p->Position = DropReference;
        p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE);
    }
}

void ZVBhv_PlayerState_GrabBody::FollowReference() {
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    // Without an animation, or with one of no length, the rise counts as complete, and nothing is
    // divided by zero.
    const float t = head && head->Duration > 0.0f ? head->Time / head->Duration : 1.0f;
    // t / (2 - t) starts slowly and speeds up, from 0 to 1: halfway through the animation the
    // target has risen 3.3 of its 10. The eye stays where InitGrabCamera put it.
    GrabCamTarget = {BodyReference.x, BodyReference.y, BodyReference.z + kRise * t / (2.0f - t)};
}

int ZVBhv_PlayerState_GrabBody::Release() {
    // Runs on each tick until the last animation ends, then hands the body over and goes to
    // standing.
    ZVBhv_Player* p = player;
    if (bNoCupboardCam) {
        p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
    } else {
        p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_NOCUPBOARD);
    }
    p->Update60XYAngle(1.0f);
    FollowReference();
    GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
    if (!HeadAnimEnded()) {
        return 0;
    }
    p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
    // True when the body camera is still running, as after a put-down at the script's mark. The
    // body is told so, and the script gets its second call.
    const bool camera = p->Camera.GetState() == ZVBHV_PLR_CAM_GRABBODY;
    uint32_t record[ZVBHV_PLR_BODY_RECORD_WORDS] = {};
    record[ZVBHV_PLR_BODY_RECORD_LOCKER] = hostAddr(pLocker.get());
    record[ZVBHV_PLR_BODY_RECORD_BITS] =
        (camera ? ZVBHV_PLR_RELEASE_CAMERA : 0u) |
        ((GrabFlags & ZVBHV_PLR_GRABBODY_NODROP) ? ZVBHV_PLR_RELEASE_VANISH : 0u);
    SendBody(ZVBHV_PLR_BODY_RELEASE, record);
    if (camera) {
        CallLaserBoxTester(nullptr, nullptr, 1);
    }
    // Set before SetState, because Shut reads it: without it the body would also be told to fall
    // and the player would be moved.
    bGrabBodyFinish = 1;
    // After the switch: giving the focus back reads the pad afresh.
    p->SetState(&p->StateStay, 0);
    ClearMovesForStay();
    return ZVBHV_PLR_STATE_SWITCHED;
}

int ZVBhv_PlayerState_GrabBody::Update60() {
    // One tick: hits are dealt with first, as they can change SubState, and then the sub-state
    // that results is played. The switched result is also given when just the sub-state changed
    // and the player's state did not.
    ZVBhv_Player* p = player;
    if (SubState == ZVBHV_PLR_GRABBODY_REFUSED) {
        p->SetState(&p->StateStay, 0);
        ClearMovesForStay();
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    GM::HUD.Target.GrabMarker = HUDTARGET_GRAB_NONE;
    // Cleared here along with the solver's freeze; the sub-states that still need them raise them
    // again below, so leaving one needs no clean-up.
    GrabFlags &= ~uint32_t(ZVBHV_PLR_GRABBODY_CARRY);
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_SOLVERFROZEN);
    const int hit = ManageGetShot();
    // The second half relies on forward, backward, left and right having consecutive values.
    // Outside these sub-states a hit still counts, but it does not interrupt the animation that is
    // playing.
    const bool carrying =
        SubState == ZVBHV_PLR_GRABBODY_STAND ||
        (SubState >= ZVBHV_PLR_GRABBODY_FORWARD && SubState <= ZVBHV_PLR_GRABBODY_RIGHT);
    if (carrying) {
        // Death is tested first, so a lethal hit does not begin a hasty drop.
        if (!(p->Life.Get() > 0.0f)) {
            SubState = ZVBHV_PLR_GRABBODY_DYING;
            p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED);
            PushAnim(ZVBHV_PLR_ANIM_CARRYDIE, kBlend, 0);
            SendBody(ZVBHV_PLR_BODY_DIE);
        } else if (hit) {
            QuickDrop();
            const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
            // The delay covers the animation now at the head as well as the usual time: one of
            // length 1 with a setting of 0.5 gives 1.5.
            p->HitDelay = (head ? head->Duration : 0.0f) + s.Float(PLRSET_HIT_DELAY);
            p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_VIEWPRESSED);
            p->Sound.utlPushHit();
        }
    }
    SendBody(p->IsHiddenInShadow() ? ZVBHV_PLR_BODY_SHADOWON : ZVBHV_PLR_BODY_SHADOWOFF);
    // Undoes MakeBodyInvisible on each tick.
    if (pBody) {
        pBody->GetObject()->Flags |= BHV_OBFLAG_DRAWN;
    }

    switch (SubState) {
        case ZVBHV_PLR_GRABBODY_PICKUP:
            p->ControlFlags |= PLR_CONTROL_SOLVERFROZEN;
            GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
            if (!HeadAnimEnded()) {
                FollowReference();
                return 0;
            }
            // The pick-up was played at the body's spot. Both positions return to where the player
            // came from, so the jump does not count as movement.
            p->Position = p->PrevPosition = InitPos;
            GM::HUDEx.Show();
            HudHidden = 0;
            GM::ScreenFilter.SetMode(char(SCREENFILTER_MODE_NORMAL), 0.0f);
            SetFocus(1);
            p->Camera.Flags |= ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE;
            p->Camera.XYAngleView = 0.0f;
            p->SetXYAngle(InitXYAngle);
            p->SetFreeMode(0);
            p->Camera.SetBehind();
            p->GetNodePosition(kHeadNode, &GrabCamTarget, 0, 0);
            // Neither the player nor the body blends here: he has just jumped to another place,
            // and a blend would show the pick-up pose there.
            PushAnim(ZVBHV_PLR_ANIM_CARRYIDLE, 0.0f, ZVBHV_ANM_PUSH_LOOP);
            SendBodyBlend(ZVBHV_PLR_BODY_IDLE, 0.0f);
            p->ControlFlags &= ~uint32_t(PLR_CONTROL_CARRYING);
            SubState = ZVBHV_PLR_GRABBODY_STAND;
            return 0;
        case ZVBHV_PLR_GRABBODY_STAND:
        case ZVBHV_PLR_GRABBODY_FORWARD:
        case ZVBHV_PLR_GRABBODY_BACKWARD:
        case ZVBHV_PLR_GRABBODY_LEFT:
        case ZVBHV_PLR_GRABBODY_RIGHT: {
            const int32_t sub = SubState;
            // Tested before Move, so the action button and the gear keys win over walking in the
            // same tick.
            if (CarryTests() != 0) {
                return ZVBHV_PLR_STATE_SWITCHED;
            }
            return Move(sub) ? ZVBHV_PLR_STATE_SWITCHED : 0;
        }
        case ZVBHV_PLR_GRABBODY_LOCKERCLOSED:
            IntoLocker(true);
            GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
            return 0;
        case ZVBHV_PLR_GRABBODY_LOCKEROPENING:
            p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_NOCUPBOARD;
            p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
            p->Update60XYAngle(1.0f);
            GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
            // Waits for the push to end and for the locker to stop being busy. A locker that has
            // vanished counts as ready, so the state cannot hang here.
            if (HeadAnimEnded() && !(pLocker && (plrLockerFlags(pLocker) & kLockerBusy))) {
                ChooseShut();
                bNoCupboardCam = 1;
                SubState = ZVBHV_PLR_GRABBODY_RELEASE;
            }
            return 0;
        case ZVBHV_PLR_GRABBODY_LOCKEROPEN:
            IntoLocker(false);
            GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
            return 0;
        case ZVBHV_PLR_GRABBODY_DROPPING:
            GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
            if (HeadAnimEnded()) {
                // The animation has ended already, so Release finishes on the next tick.
                SubState = ZVBHV_PLR_GRABBODY_RELEASE;
            }
            return 0;
        case ZVBHV_PLR_GRABBODY_DYING:
            GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
            if (!HeadAnimEnded()) {
                return 0;
            }
            // Release is not reached on this path, as the state switches in this same call, so the
            // body is let go here, without a record.
            SendBody(ZVBHV_PLR_BODY_RELEASE);
            p->LastShot.ShootType = uint32_t(-1);
            SubState = ZVBHV_PLR_GRABBODY_RELEASE;
            p->SetState(&p->StateDieShot, 0);
            return ZVBHV_PLR_STATE_SWITCHED;
        case ZVBHV_PLR_GRABBODY_PUTDOWN:
            PutDown();
            GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
            return 0;
        case ZVBHV_PLR_GRABBODY_QUICKTURN:
        case ZVBHV_PLR_GRABBODY_QUICKDROP: {
            const bool turn = SubState == ZVBHV_PLR_GRABBODY_QUICKTURN;
            GrabFlags |= ZVBHV_PLR_GRABBODY_CARRY;
            if (turn) {
                p->Update60XYAngle(1.0f);
                // On stairs the drop waits until the turn towards the slope is over.
                if (p->StatusFlags & PLR_STATUS_TURNING) {
                    return 0;
                }
            } else {
                // The player is moving to the place found by QuickDrop, and the solver must not
                // hold him back.
                p->MotionSolver.flags &= ~uint32_t(ZVBHV_PLR_SOLVER_ENABLED);
                const MTH_VECTOR3 d{p->Position.x - p->PrevPosition.x,
                                    p->Position.y - p->PrevPosition.y,
                                    p->Position.z - p->PrevPosition.z};
                // He has arrived once a tick moves him by less than 0.1.
                if (!(std::sqrt(Dot(d, d)) < kSettled)) {
                    return 0;
                }
            }
            PushAnim(ZVBHV_PLR_ANIM_QUICKDROP, kBlend, 0);
            SendBody(ZVBHV_PLR_BODY_FALL);
            // The turning case did not switch the solver off, so there is nothing to turn on
            // again.
            if (!turn) {
                p->MotionSolver.flags |= ZVBHV_PLR_SOLVER_ENABLED;
            }
            // Takes back the free mode and the faster alignment that QuickDrop set for the turn.
            p->SetFreeMode(0);
            p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                          s.Float(PLRSET_ALIGN_RANGE));
            SubState = ZVBHV_PLR_GRABBODY_DROPPING;
            return 0;
        }
        case ZVBHV_PLR_GRABBODY_RELEASE:
            return Release();
        default:
            return 0;
    }
}
