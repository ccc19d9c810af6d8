#include "BHVLIB/Player/ZVBhv_PlayerTarget.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/ScriptVM/QenVS.h"

const int32_t ZVBhv_PlayerTarget::FatalityLUT[10] = {7, 10, 6, 0, 1, 8, 3, 5, 2, 4};

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kUnbounded = 3.4e37f;
constexpr float kNoLength = 0.0001f;

// What a reset record offers: nothing, within the default reach.
constexpr float kResetDistance = 50.0f;
constexpr float kResetSquaredDistance = -1.0f;

// The action ray meets helpers; its query kind asks them for actions the player can do.
constexpr uint32_t kActionMask = 0xFFFFFFF7;
constexpr uint32_t kAllMask = 0xFFFFFFFF;
constexpr uint16_t kRayOption = 0x1;
constexpr uint32_t kActionQuery = 1;
// A helper farther along its line of sight than this is not hidden by what was met.
constexpr float kSeenThrough = 0.99f;
// A shown action is kept while the player is this much farther than the object allows.
constexpr float kDistanceSlack = 20.0f;

constexpr uint32_t kGuardHead = 0xA463236B;
constexpr int kSCTypeGuard = 2;
constexpr float kGuardHeightRange = 5.0f;
constexpr float kTakedownEyeHeight = 3.5f;
constexpr float kFloorProbe = 3.0f;
constexpr uint32_t kFloorMask = 0x8;
constexpr float kTakedownCone = 1.0472f;
constexpr float kFacingCone = 0.959931f; // 55 degrees
constexpr float kGrabBodyHeight = 17.5f;
// The charge's growth per second at difficulties 0, 1 and 2, for one combos level.
constexpr float kChargeRate[3] = {0.4f, 0.8f, 1.1f};

constexpr int kDeviceSpyCam = 2;
constexpr int kMessageAutomatic = 2;
constexpr int kMountedGun = 9;
constexpr int kLastPlainWeapon = 5;
constexpr int kLastAimedWeapon = 10;

// The placement's free rectangle: rays this long from just above the guard's feet, sampled
// across in this many steps; a standing point moves at most this far to make room.
constexpr float kRoomReach = 30.0f;
constexpr float kRoomLift = 0.1f;
constexpr int kRoomSamples = 20;
constexpr float kRoomStep = 0.05f;
constexpr float kMaxShift = 15.0f;
constexpr int kDirectFatality = 13;
constexpr int kDirectFatalityNoGun = 14;
constexpr int kMaxCombosIndex = 9;

constexpr uint16_t kFilterNone = 0;

// The request each action type raises in the player's flag words, and withdraws when its
// helper is switched off. Activations, hiding places and the types nothing offers raise none.
struct sREQUEST {
    uint32_t Status;
    uint32_t Control;
};
constexpr sREQUEST kRequests[BHL_ACTION_TYPE_NONE] = {
    {0, PLR_CONTROL_REQ_INTERACT},       // 0 locker, closed
    {0, PLR_CONTROL_REQ_INTERACT2},      // 1 locker, open
    {0, 0},                              // 2 activate
    {PLR_STATUS_CAN_ROPEALONG, 0},       // 3 rope along
    {PLR_STATUS_CAN_FATALITY, 0},        // 4 takedown
    {0, 0},                              // 5
    {0, 0},                              // 6
    {0, 0},                              // 7 air vent
    {PLR_STATUS_CAN_PUSHPULL, 0},        // 8 pushable
    {0, 0},                              // 9
    {PLR_STATUS_SEARCHREQUEST, 0},       // 10 search
    {0, 0},                              // 11 thrown projectile
    {PLR_STATUS_CAN_ROPE, 0},            // 12 rope ceiling
    {PLR_STATUS_CAN_LADDERUP, 0},        // 13
    {PLR_STATUS_CAN_LADDERDOWN, 0},      // 14
    {PLR_STATUS_CAN_PIPEUP, 0},          // 15
    {PLR_STATUS_CAN_PIPEDOWN, 0},        // 16
    {PLR_STATUS_CAN_ROPEALONG2, 0},      // 17 rope corner
    {PLR_STATUS_LOOKAT, 0},              // 18 look-at hint
    {0, 0},                              // 19 jump
    {PLR_STATUS_FRAME80000000, 0},       // 20 swap object
    {0, 0},                              // 21
    {0, 0},                              // 22 hiding place
    {0, PLR_CONTROL_REQ_GRABBODY},       // 23 grab body
    {0, PLR_CONTROL_REQ_FIRSTPERSONGUN}, // 24 mounted gun
};

MTH_VECTOR3 Sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float At(const MTH_VECTOR3& v, int axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}
void SetAt(MTH_VECTOR3& v, int axis, float f) {
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = f;
}
// v made unit length; a vector without length stays as it is.
MTH_VECTOR3 Unit(const MTH_VECTOR3& v) {
    const float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? MTH_VECTOR3{v.x / l, v.y / l, v.z / l} : v;
}
MTH_VECTOR3 ObjectPosition(sQENOBJECT* object) {
    MTH_VECTOR3 p{};
    object->pVTable->GetPosition(object, &p);
    return p;
}

// Whether the behaviour is of the class or derives from it.
bool IsA(const ZVBehaviour* bhv, eBHVCLASS cls) {
    const sQENZVCLASS* record = bhvClassRecord(cls);
    for (const sQENZVCLASS* c = bhv && record ? &bhv->GetUCID() : nullptr; c; c = c->pParent) {
        if (std::memcmp(c->ClassId, record->ClassId, sizeof record->ClassId) == 0) {
            return true;
        }
    }
    return false;
}

// The guard a behaviour is, or null: records name their helper as a plain behaviour.
ZVBhv_NpcNg* AsGuard(ZVBehaviour* bhv) {
    return IsA(bhv, BHVCLASS_NpcNg) ? static_cast<ZVBhv_NpcNg*>(bhv) : nullptr;
}
ZVBhv_Helper* AsHelper(ZVBehaviour* bhv) {
    return IsA(bhv, BHVCLASS_Helper) ? reinterpret_cast<ZVBhv_Helper*>(bhv) : nullptr;
}

// Whether a world point lies in front of the camera.
bool InFront(MTH_VECTOR3 p) {
    if (!pGfxContext) {
        return false;
    }
    pGfxContext->TrsVector(&p);
    return p.z > 0.0f;
}

// The surface an object's hit reports is a byte of the level file: only a surface that the
// table names can be stairs.
bool IsStairs(uint8_t surface) {
    const uint32_t* kind = bhvSurfaceKind(surface);
    return kind && (*kind & 0x20000);
}

uint32_t ExportOffset(const char* name) {
    void* code = qenVS_GetCodeExportPtr(name);
    return code ? qenVS_CodePtr2Offset(code) : 0;
}

ZVBhv_HUD& Hud() {
    return ZVBhv_GameManager::HUD;
}

} // namespace

ZVBhv_PlayerTarget::ZVBhv_PlayerTarget() : pObject(nullptr), pPlayer(nullptr), pCamera(nullptr) {}

ZVBhv_PlayerTarget::~ZVBhv_PlayerTarget() {
    pObject = nullptr;
    pPlayer = nullptr;
    pCamera = nullptr;
}

void ZVBhv_PlayerTarget::Create(ZVBhv_Player* player) {
    pObject = player->GetObject();
    pPlayer = player;
    pCamera = &player->Camera;
    ResetRecord(Info);
    const ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    Info.SettingWords[0] = s.Word(PLRSET_TARGETWORDS);
    Info.SettingWords[1] = s.Word(PLRSET_TARGETWORDS + 3);
    Info.SettingWords[2] = s.Word(PLRSET_TARGETWORDS + 1);
    Info.SettingWords[3] = s.Word(PLRSET_TARGETWORDS + 2);
    Flags = 0;
    FrameFlags &= ~ZVBHV_PLR_TARGET_SUSPENDED;
    FatalityA = -1;
    FatalityExtra = 0;
    CombosLevel = 3;
    if (const uint32_t fn = ExportOffset("PlayerGetCombosLevel")) {
        if (const uint32_t* r = vseThreadCall(fn, "i", 0)) {
            CombosLevel = *r;
        }
    }
    ResetFatality();
}

void ZVBhv_PlayerTarget::Destroy() {
    pObject = nullptr;
    pPlayer = nullptr;
    pCamera = nullptr;
}

void ZVBhv_PlayerTarget::ResetFatality() {
    Charge = 0.0f;
    CombosLevelCopy[0] = CombosLevel;
    CombosLevelCopy[1] = CombosLevel;
}

void ZVBhv_PlayerTarget::GetFrom(MTH_VECTOR3* out) const {
    if (const sQENOBJ_CAMERA* view = pCamera ? pCamera->CameraData.get() : nullptr) {
        *out = view->From;
    }
}

void ZVBhv_PlayerTarget::GetAt(MTH_VECTOR3* out) const {
    if (const sQENOBJ_CAMERA* view = pCamera ? pCamera->CameraData.get() : nullptr) {
        *out = view->At;
    }
}

void ZVBhv_PlayerTarget::ResetRecord(sBHLACTIONINFO& record) const {
    record.ArmAnimId = 0;
    record.pHelper = nullptr;
    record.DisplayFlags = 0;
    record.MaxDistance = kResetDistance;
    record.ActionType = BHL_ACTION_TYPE_NONE;
    record.SquaredDistance = kResetSquaredDistance;
    record.MaxAngle = kPi;
    record.CustomAnimId = -1;
    record.CustomAnimPackage = -1;
}

void ZVBhv_PlayerTarget::CheckStillActive() {
    ZVBhv_Player* p = pPlayer;
    const sBHLACTIONINFO* current = Hud().GetTargetInfoPtr();
    ZVBhv_Helper* helper = AsHelper(current->pHelper);
    if (!p || !helper || (plrHelperFlags(helper) & 0x2)) {
        return;
    }
    Hud().Target.Flags |= HUDTARGET_REPLACE;
    const int32_t type = current->ActionType;
    if (type >= 0 && type < BHL_ACTION_TYPE_NONE) {
        p->StatusFlags &= ~kRequests[type].Status;
        p->ControlFlags &= ~kRequests[type].Control;
    }
}

void ZVBhv_PlayerTarget::Update(float dt, int) {
    ZVBhv_Player* p = pPlayer;
    if (!p) {
        return;
    }
    ZVBhv_HUD& hud = Hud();
    ZVBhv_Helper* shown = AsHelper(hud.GetTargetInfoPtr()->pHelper);
    if (shown && !(plrHelperFlags(shown) & 0x2)) {
        hud.Target.Flags |= HUDTARGET_REPLACE;
    }
    const bool searchLatch = (p->ControlFlags & PLR_CONTROL_BODYSEARCH) != 0;
    p->ControlFlags &= ~PLR_CONTROL_BODYSEARCH;

    const float light = pGfxContext ? pGfxContext->GetDelMorLightLevel(pObject) : 0.0f;
    p->EntitySetVisibility(light);
    hud.Target.SetVisibility(light);

    Info.pPlayer = p;
    FrameFlags &= ~ZVBHV_PLR_TARGET_KEEPFATALITY;
    if (FrameFlags & ZVBHV_PLR_TARGET_SUSPENDED) {
        return;
    }
    ResetRecord(Info);
    Info.ObjectFlags = 0;
    Info.AimRay.HitFlags &= ~QEN_HITRAY_HIT;
    Info.FrameTime = dt;

    MTH_VECTOR3 from = p->Position;
    MTH_VECTOR3 at = from;
    GetFrom(&from);
    GetAt(&at);
    if (pCamera->GetState() != ZVBHV_PLR_CAM_FATALITYSTATIC) {
        const MTH_VECTOR3 d = Unit(Sub(at, from));
        at = {from.x + d.x, from.y + d.y, from.z + d.z};
    }

    if ((Flags & ZVBHV_PLR_TARGET_DISABLED) || p->MsgAvailable == kMessageAutomatic ||
        p->Gear.GetActiveDevice() == kDeviceSpyCam) {
        Info.DisplayFlags |= BHL_DISPLAY_DISABLED;
        hud.Target.HoldTimer = 0.0f;
    } else {
        ZVBhv_NpcNg* guard = NearestGuard();
        if (!FindHelperAction(from, at) && !FindTakedown(guard)) {
            FatalityA = -1;
            FatalityExtra = 0;
        }
    }

    hud.SetTargetInfo(&Info);
    sBHLACTIONINFO& current = *hud.GetTargetInfoPtr();
    if (current.ActionType != BHL_ACTION_TYPE_SEARCH) {
        p->StatusFlags &= ~PLR_STATUS_SEARCHREQUEST;
    } else if (!Info.ActionRay.pHitObject) {
        hud.Target.HoldTimer = 0.0f;
    }
    if (current.ActionType != BHL_ACTION_TYPE_NONE) {
        current.DisplayFlags &= ~BHL_DISPLAY_DIMMED;
    }
    ManageCurrent(current, dt, searchLatch);
    Aim(current, from, at);
    p->SetContextualAction(0x1, 0);
}

ZVBhv_NpcNg* ZVBhv_PlayerTarget::NearestGuard() const {
    ZVBhv_Player* p = pPlayer;
    const float reach = p->GetSettings().Float(PLRSET_FATALITY_DISTANCE);
    float best = kUnbounded;
    ZVBhv_NpcNg* nearest = nullptr;
    for (ZVBhv_SecurityComponent* c = ZVBhv_SecurityComponent::pFirstComponent; c;
         c = c->GetNextComponent()) {
        sQENOBJECT* object = c->GetObject();
        if (!object || !(object->Flags & BHV_OBFLAG_DRAWN) || c->GetSCType() != kSCTypeGuard) {
            continue;
        }
        const MTH_VECTOR3 d = Sub(ObjectPosition(object), p->Position);
        const float d2 = Dot(d, d);
        if (std::fabs(d.z) <= kGuardHeightRange && d2 < reach * reach && d2 < best) {
            if (ZVBhv_NpcNg* guard = AsGuard(c)) {
                best = d2;
                nearest = guard;
            }
        }
    }
    return nearest;
}

bool ZVBhv_PlayerTarget::FindHelperAction(const MTH_VECTOR3& from, const MTH_VECTOR3& at) {
    ZVBhv_Player* p = pPlayer;
    sQENHITRAY& ray = Info.ActionRay;
    MTH_VECTOR3 a = from;
    MTH_VECTOR3 b = at;
    p->MotionSolver.InitHitRay(&ray, &a, &b, kActionMask, ZVBHV_PLR_FILTER_FLAG1ONLY);
    ray.HitFlags |= kRayOption;
    ray.QueryKind = kActionQuery;
    qenGC_FindHitRay(&ray);
    sQENOBJECT* hit = ray.pHitObject;
    ZVBehaviour* bhv = bhvInstance(hit);
    ZVBhv_Helper* helper = AsHelper(bhv);
    if (!helper) {
        return false;
    }
    Info.pHelper = bhv;
    sQENOBJECT* linked = plrHelperLinkedObject(helper);
    ZVBehaviour* owner = bhvInstance(linked);
    if (!owner) {
        return false;
    }
    MTH_VECTOR3 helperAt = ObjectPosition(hit);
    if (!IsA(owner, BHVCLASS_EnterAirVent)) {
        sQENHITRAY sight{};
        p->MotionSolver.InitHitRay(&sight, &a, &helperAt, kAllMask, ZVBHV_PLR_FILTER_FLAG1ONLY);
        sight.BestParam = 1.0f;
        qenGC_FindHitRay(&sight);
        if ((sight.HitFlags & QEN_HITRAY_HIT) && sight.pHitObject.get() != linked &&
            sight.BestParam < kSeenThrough) {
            return false;
        }
    }
    const uint32_t shown =
        IsLocked(Info) ? BHL_DISPLAY_SHOWN | BHL_DISPLAY_LOCKED : BHL_DISPLAY_SHOWN;
    if (IsA(owner, BHVCLASS_GrapplePoint)) {
        if (p->CondCurrentState.IsTrue(&p->StateClimb) ||
            p->CondCurrentState.IsTrue(&p->StateRopeAlongG) ||
            p->CondCurrentState.IsTrue(&p->StateRopeCeiling)) {
            return false;
        }
        ray.HitPoint = helperAt;
        ray.HitNormal = Unit(Sub(ObjectPosition(linked), helperAt));
        Info.DisplayFlags |= shown;
        switch (plrGrappleKind(reinterpret_cast<ZVBhv_GrapplePoint*>(owner))) {
            case 0:
                SetRopeAlongActionInfo();
                break;
            case 1:
                SetRopeCeilingActionInfo();
                break;
            case 2:
                SetRopeCornerActionInfo();
                break;
            default:
                break;
        }
        Info.pHelper = owner;
        return true;
    }
    if (plrHelperType(helper) == 0) {
        ray.HitPoint = helperAt;
    }
    if (!qenEV_Send(linked, QEN_EVENT_GETACTIONINFO, hit, hostAddr(&Info), 0)) {
        if (Hud().GetTargetInfoPtr()->pHelper.get() == bhv) {
            Hud().Target.HoldTimer = 0.0f;
        }
        return false;
    }
    if (!IsMaxDistanceOK(Info)) {
        return false;
    }
    MTH_VECTOR3 stand{};
    plrHelperTargetPosition(helper, &stand, ray.HitPoint);
    if (!InFront(stand)) {
        return false;
    }
    Info.DisplayFlags |=
        IsLocked(Info) ? BHL_DISPLAY_SHOWN | BHL_DISPLAY_LOCKED : BHL_DISPLAY_SHOWN;
    const sMTHMATRIX43& m = hit->pVTable->GetXFormPtr(hit)->Ref;
    ray.HitNormal = {-m.m[0][0], -m.m[0][1], -m.m[0][2]};
    return true;
}

bool ZVBhv_PlayerTarget::FindTakedown(ZVBhv_NpcNg* guard) {
    ZVBhv_Player* p = pPlayer;
    ZVBhv_HUDTarget& overlay = Hud().Target;
    if (ZVBhv_SecurityManager::GetGlobalAlertLevelEx() > 0 ||
        !(p->ControlFlags & PLR_CONTROL_FATALITIES) || !guard || !guard->FatalityAble() ||
        guard->IsOnStairs() || guard->DetectionLevel != 0) {
        overlay.Flags |= HUDTARGET_REPLACE;
        return false;
    }
    MTH_VECTOR3 head{};
    guard->GetNodePosition(kGuardHead, &head);
    if (!InFront(head)) {
        return false;
    }
    ZVBhv_PlayerCondition_CurrentState& state = p->CondCurrentState;
    if (!state.IsTrue(&p->StateStay) && !state.IsTrue(&p->StateMoveB) &&
        !state.IsTrue(&p->StateMoveF) && !state.IsTrue(&p->StateMoveL) &&
        !state.IsTrue(&p->StateMoveR) && !state.IsTrue(&p->StateStopF)) {
        overlay.Flags |= HUDTARGET_REPLACE;
        overlay.HoldTimer = -1.0f;
        return false;
    }
    MTH_VECTOR3 eye = p->Position;
    eye.z += kTakedownEyeHeight;
    MTH_VECTOR3 to{};
    guard->GetPosition(&to);
    to.z += kTakedownEyeHeight;
    sQENHITRAY wall{};
    p->MotionSolver.InitHitRay(&wall, &eye, &to, kAllMask, kFilterNone);
    wall.BestParam = 1.0f;
    const sQENENGINE* engine = qenEN_GetCurrent();
    if (engine && engine->pWorld) {
        qenISP_FillHitRay(&wall);
    }
    if (wall.HitFlags & QEN_HITRAY_HIT) {
        return false;
    }
    SetFatalityActionInfo(guard);
    return true;
}

void ZVBhv_PlayerTarget::ManageCurrent(sBHLACTIONINFO& current, float dt, bool searchLatch) {
    ZVBhv_Player* p = pPlayer;
    const bool touched = p->CondActionItemTouched.IsTrue() != 0;
    ZVBehaviour* helper = current.pHelper;
    sQENOBJECT* helperObject = helper ? helper->GetObject() : nullptr;
    MTH_VECTOR3 facing{};
    p->Get2DDir(&facing);
    const auto generic = [&] {
        return IsDistanceOK(current) && IsAngleOK(current) && !IsLocked(current);
    };
    bool ok = false;
    switch (current.ActionType) {
        case 10: {
            if (!generic()) {
                break;
            }
            ZVBhv_Helper* h = AsHelper(helper);
            ZVBehaviour* searchable = h ? bhvInstance(plrHelperLinkedObject(h)) : nullptr;
            sQENOBJECT* owner = searchable ? plrSearchableOwner(searchable) : nullptr;
            ZVBhv_NpcNg* npc =
                owner && ZVBhv_Player::IsNPC(owner) ? AsGuard(bhvInstance(owner)) : nullptr;
            if (npc && npc->GetState() >= 0) {
                if (touched || searchLatch) {
                    p->ControlFlags |= PLR_CONTROL_BODYSEARCH;
                }
                return;
            }
            if (searchable && plrSearchableKind(searchable) == 0 &&
                !p->PositionIsInCone(ObjectPosition(searchable->GetObject()), kFacingCone,
                                     facing)) {
                break;
            }
            ok = true;
            break;
        }
        case 3:
        case 12:
        case 17: {
            ZVBhv_PlayerCondition_CurrentState& s = p->CondCurrentState;
            const bool standing =
                s.IsTrue(&p->StateStay) || s.IsTrue(&p->StateStayC) || s.IsTrue(&p->StateMoveB) ||
                s.IsTrue(&p->StateMoveF) || s.IsTrue(&p->StateMoveL) || s.IsTrue(&p->StateMoveR) ||
                s.IsTrue(&p->StateMoveCB) || s.IsTrue(&p->StateMoveCF) ||
                s.IsTrue(&p->StateMoveCL) || s.IsTrue(&p->StateMoveCR) || s.IsTrue(&p->StateStopF);
            ok = standing && !IsLocked(current) && helper &&
                 plrGrapplePlayerCanActionate(reinterpret_cast<ZVBhv_GrapplePoint*>(helper));
            break;
        }
        case 23:
            ok = helperObject &&
                 !(ObjectPosition(helperObject).z - p->Position.z > kGrabBodyHeight) && generic();
            break;
        case 13:
        case 14:
        case 15:
        case 16:
            ok = helperObject &&
                 p->PositionIsInCone(ObjectPosition(helperObject), kFacingCone, facing) &&
                 generic();
            break;
        case 0:
        case 1:
        case 2:
        case 7:
        case 8:
        case 11:
        case 18:
        case 20:
        case 22:
        case 24:
            ok = generic();
            break;
        case 19:
            ok = IsHeadHeightOK(current) && generic();
            break;
        case BHL_ACTION_TYPE_TAKEDOWN:
            if (!TakedownPossible(current)) {
                break;
            }
            if (CombosLevel == 0) {
                Charge = 1.0f;
            } else {
                uint32_t difficulty = ZVBhv_GameManager::PlayerData.Difficulty;
                // A profile holds 0, 1 or 2; a damaged one reads as the hardest.
                if (difficulty > 2) {
                    difficulty = 2;
                }
                Charge += dt * kChargeRate[difficulty] / float(CombosLevel);
            }
            if (Charge > 1.0f) {
                Charge = 1.0f;
            }
            FrameFlags |= ZVBHV_PLR_TARGET_KEEPFATALITY;
            if (touched) {
                UpdateFatality();
                ManageAction(current);
            }
            return;
        default:
            return;
    }
    if (!ok) {
        current.DisplayFlags |= BHL_DISPLAY_DIMMED;
        return;
    }
    if (touched) {
        ManageAction(current);
    }
}

bool ZVBhv_PlayerTarget::TakedownPossible(sBHLACTIONINFO& current) {
    ZVBhv_Player* p = pPlayer;
    ZVBhv_NpcNg* guard = AsGuard(current.pHelper);
    if (IsLocked(current) || !guard) {
        return false;
    }
    MTH_VECTOR3 g{};
    guard->GetPosition(&g);
    MTH_VECTOR3 d = Sub(g, p->Position);
    d.z = 0.0f;
    const float l = std::sqrt(Dot(d, d));
    if (l <= kNoLength) {
        return false;
    }
    if (!((d.x * guard->Facing.x + d.y * guard->Facing.y) / l > 0.0f)) {
        return false;
    }
    MTH_VECTOR3 facing{};
    p->Get2DDir(&facing);
    if (!p->PositionIsInCone(g, kTakedownCone, facing)) {
        return false;
    }
    MTH_VECTOR3 above = p->Position;
    above.z += kFloorProbe;
    MTH_VECTOR3 below = p->Position;
    below.z -= kFloorProbe;
    sQENHITRAY floor{};
    p->MotionSolver.InitHitRay(&floor, &above, &below, kFloorMask, ZVBHV_PLR_FILTER_SPRITESTAIRS);
    floor.HitFlags |= kRayOption;
    floor.BestParam = 1.0f;
    qenGC_FindHitRay(&floor);
    return !((floor.HitFlags & QEN_HITRAY_HIT) && floor.pHitObject && IsStairs(floor.SurfaceByte));
}

void ZVBhv_PlayerTarget::Aim(sBHLACTIONINFO& current, MTH_VECTOR3 from, MTH_VECTOR3 at) {
    ZVBhv_Player* p = pPlayer;
    const bool mounted =
        p->CondCurrentState.IsTrue(&p->StateFirstPersonGun) && p->StateFirstPersonGun.Phase == 1;
    if (!mounted && !(pCamera->Flags & ZVBHV_PLR_CAM_VIEWPRESSED) &&
        pCamera->GetState() != ZVBHV_PLR_CAM_SNIPE) {
        return;
    }
    const int weapon = mounted ? kMountedGun : p->Gear.GetActiveWeapon();
    if (p->Gear.GetActiveDevice() != 0 || weapon != -1) {
        current.DisplayFlags |= BHL_DISPLAY_CROSSHAIR;
    } else {
        current.DisplayFlags &= ~BHL_DISPLAY_CROSSHAIR;
    }
    if (weapon >= 0 && weapon <= kLastPlainWeapon) {
        current.DisplayFlags &= ~BHL_DISPLAY_CROSSHAIR;
        return;
    }
    if (weapon <= kLastPlainWeapon || weapon > kLastAimedWeapon) {
        return;
    }
    sQENHITRAY& ray = current.AimRay;
    p->MotionSolver.InitHitRayCamera(&ray, &from, &at, kAllMask,
                                     ZVBHV_PLR_FILTER_NPCS | ZVBHV_PLR_FILTER_TARGETTABLE);
    qenGC_FindHitRay(&ray);
    sQENOBJECT* hit = ray.pHitObject;
    ZVBhv_Basic* bhv = hit ? zvbuBehaviourOf(hit) : nullptr;
    MTH_VECTOR3 point = ray.HitPoint;
    if (!bhv || !bhv->IsTargettable(&point)) {
        return;
    }
    current.DisplayFlags |= BHL_DISPLAY_ONTARGET;
    if (ZVBhv_NpcNg* guard = ZVBhv_Player::IsNPC(hit) ? AsGuard(bhv) : nullptr) {
        guard->SendTargeted(pObject, ray.HitElement);
    }
}

void ZVBhv_PlayerTarget::Activate(sBHLACTIONINFO& record) {
    ZVBhv_Player* p = pPlayer;
    ZVBehaviour* helper = record.pHelper;
    sQENOBJECT* object = helper ? helper->GetObject() : nullptr;
    if (record.ObjectFlags & BHL_ACTION_CUSTOMANIM) {
        if (object) {
            qenEV_Send(object, QEN_EVENT_ACTION, object, 0, 0);
        }
        p->ControlFlags |= PLR_CONTROL_REQ_CUSTOMANIM;
        return;
    }
    p->SetCloseUp(record.ArmAnimId);
    if (record.ArmAnimId != 0) {
        return;
    }
    if (object) {
        qenEV_Send(object, QEN_EVENT_ACTION, object, 0, 0);
    }
    ResetRecord(record);
    Hud().SetTargetInfo(&record);
}

void ZVBhv_PlayerTarget::ManageAction(sBHLACTIONINFO& record) {
    ZVBhv_Player* p = pPlayer;
    const int32_t type = record.ActionType;
    switch (type) {
        case 2:
        case 7:
        case 19:
            Activate(record);
            return;
        case 11:
            hlpERROR("\"OLD SHIT!!\"");
            return;
        case 22:
            if (ZVBehaviour* helper = record.pHelper) {
                qenEV_Send(helper->GetObject(), QEN_EVENT_ACTION, pObject, 0, 0);
            }
            return;
        default:
            break;
    }
    if (type < 0 || type >= BHL_ACTION_TYPE_NONE ||
        (kRequests[type].Status == 0 && kRequests[type].Control == 0)) {
        hlpERROR("\"Unknown action type!!\"");
        return;
    }
    p->StatusFlags |= kRequests[type].Status;
    p->ControlFlags |= kRequests[type].Control;
}

int ZVBhv_PlayerTarget::IsMaxDistanceOK(sBHLACTIONINFO& record) {
    const float reach = record.MaxDistance + kDistanceSlack;
    (void)IsDistanceOK(record);
    return record.SquaredDistance < reach * reach ? 1 : 0;
}

int ZVBhv_PlayerTarget::IsDistanceOK(sBHLACTIONINFO& record) {
    ZVBhv_Player* p = pPlayer;
    MTH_VECTOR3 head{};
    pCamera->GetTargetHeadPos(&head);
    const MTH_VECTOR3 from{p->Position.x, p->Position.y, head.z};
    const MTH_VECTOR3 d = Sub(record.ActionRay.HitPoint, from);
    record.SquaredDistance = Dot(d, d);
    return record.SquaredDistance < record.MaxDistance * record.MaxDistance ? 1 : 0;
}

int ZVBhv_PlayerTarget::IsHeadHeightOK(const sBHLACTIONINFO& record) {
    MTH_VECTOR3 head{};
    pPlayer->GetHeadPos(&head);
    return head.z < record.ActionRay.HitPoint.z ? 1 : 0;
}

int ZVBhv_PlayerTarget::IsLocked(const sBHLACTIONINFO& record) {
    return (record.ObjectFlags & BHL_ACTION_LOCKED) ? 1 : 0;
}

int ZVBhv_PlayerTarget::IsAngleOK(const sBHLACTIONINFO& record) const {
    const float a = pPlayer->GetXYAngle();
    const MTH_VECTOR3& dir = record.ActionRay.HitNormal;
    return std::sin(a) * dir.x - std::cos(a) * dir.y >= std::cos(record.MaxAngle) ? 1 : 0;
}

void ZVBhv_PlayerTarget::SetRopeAlongActionInfo() {
    const ZVBHV_PLR_SETTINGS& s = pPlayer->GetSettings();
    Info.ActionType = 3;
    Info.MaxDistance = s.Float(PLRSET_ROPE_ACTION_DISTANCE);
    Info.MaxAngle = s.Float(PLRSET_ROPE_ACTION_ANGLE);
}

void ZVBhv_PlayerTarget::SetRopeCornerActionInfo() {
    const ZVBHV_PLR_SETTINGS& s = pPlayer->GetSettings();
    Info.ActionType = 17;
    Info.MaxDistance = s.Float(PLRSET_ROPE_ACTION_DISTANCE);
    Info.MaxAngle = s.Float(PLRSET_ROPE_ACTION_ANGLE);
}

void ZVBhv_PlayerTarget::SetRopeCeilingActionInfo() {
    Info.ActionType = 12;
    Info.MaxDistance = pPlayer->GetSettings().Float(PLRSET_ROPE_ACTION_DISTANCE);
    Info.MaxAngle = kPi;
}

void ZVBhv_PlayerTarget::SetFatalityActionInfo(ZVBhv_NpcNg* npc) {
    ZVBhv_Player* p = pPlayer;
    MTH_VECTOR3 head{};
    npc->GetNodePosition(kGuardHead, &head);
    Info.ActionRay.HitPoint = head;
    MTH_VECTOR3 d = Sub(head, p->Position);
    d.z = 0.0f;
    Info.ActionRay.HitNormal = Unit(d);
    Info.pHelper = npc;
    Info.ActionType = BHL_ACTION_TYPE_TAKEDOWN;
    Info.MaxAngle = kPi;
    Info.MaxDistance = p->GetSettings().Float(PLRSET_FATALITY_DISTANCE);
    Info.DisplayFlags |=
        IsLocked(Info) ? BHL_DISPLAY_SHOWN | BHL_DISPLAY_LOCKED : BHL_DISPLAY_SHOWN;
}

void ZVBhv_PlayerTarget::Rectangle(const MTH_VECTOR3& guard, int axis, float* rectangle) {
    ZVBhv_Player* p = pPlayer;
    const int other = 1 - axis;
    MTH_VECTOR3 start{guard.x, guard.y, guard.z + kRoomLift};
    const auto cast = [&](MTH_VECTOR3 from, int along, float by) {
        MTH_VECTOR3 to = from;
        SetAt(to, along, At(from, along) + by);
        sQENHITRAY ray{};
        p->MotionSolver.InitHitRay(&ray, &from, &to, kAllMask, kFilterNone);
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        return ray.HitPoint;
    };
    float upper[2] = {kUnbounded, kUnbounded};
    float lower[2] = {-kUnbounded, -kUnbounded};
    upper[axis] = At(cast(start, axis, kRoomReach), axis);
    const MTH_VECTOR3 low = cast(start, axis, -kRoomReach);
    lower[axis] = At(low, axis);
    const float step = (upper[axis] - lower[axis]) * kRoomStep;
    MTH_VECTOR3 sample = low;
    for (int i = 0; i < kRoomSamples; ++i) {
        const float up = At(cast(sample, other, kRoomReach), other);
        const float down = At(cast(sample, other, -kRoomReach), other);
        if (up < upper[other]) {
            upper[other] = up;
        }
        if (down > lower[other]) {
            lower[other] = down;
        }
        SetAt(sample, axis, At(sample, axis) + step);
    }
    rectangle[0] = upper[0] - start.x;
    rectangle[1] = lower[0] - start.x;
    rectangle[2] = upper[1] - start.y;
    rectangle[3] = lower[1] - start.y;
}

void ZVBhv_PlayerTarget::UpdateFatality() {
    ZVBhv_Player* p = pPlayer;
    FatalityA = -1;
    FatalityDirection = 0;
    FatalityExtra = 0;
    ZVBhv_NpcNg* guard = AsGuard(Hud().GetTargetInfoPtr()->pHelper);
    if (!guard) {
        return;
    }
    MTH_VECTOR3 g{};
    guard->GetPosition(&g);
    MTH_VECTOR3 d = Sub(g, p->Position);
    d.z = 0.0f;
    if (d.x == 0.0f && d.y == 0.0f) {
        d = {1.0f, 0.0f, 0.0f};
    }
    d = Unit(d);
    int axis;
    float angle;
    if (d.y * d.y < d.x * d.x) {
        axis = 0;
        angle = d.x > 0.0f ? 3.0f * kPi / 2.0f : kPi / 2.0f;
        d = {d.x > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
    } else {
        axis = 1;
        angle = d.y > 0.0f ? 0.0f : kPi;
        d = {0.0f, d.y > 0.0f ? 1.0f : -1.0f, 0.0f};
    }
    FatalityAxis = d;
    float rectangle[4];
    Rectangle(g, axis, rectangle);

    // The combo's index: how much of the charge is missing, in combos levels; compared before
    // it is made an integer, so that a huge level cannot overflow it.
    const float missing = (1.0f - Charge) * float(CombosLevel);
    const int q = missing >= float(kMaxCombosIndex) ? kMaxCombosIndex : int(missing);
    FatalityA = FatalityLUT[q < 0 ? 0 : q];

    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    const auto widen = [&s](int id, MTH_VECTOR3* min, MTH_VECTOR3* max) {
        const int entry = PLRSET_TAKEDOWNS + id * PLRSET_TAKEDOWN_SIZE;
        const MTH_VECTOR3 bmin{s.Float(entry + PLRSET_TAKEDOWN_BOXMIN),
                               s.Float(entry + PLRSET_TAKEDOWN_BOXMIN + 1),
                               s.Float(entry + PLRSET_TAKEDOWN_BOXMIN + 2)};
        const MTH_VECTOR3 bmax{s.Float(entry + PLRSET_TAKEDOWN_BOXMAX),
                               s.Float(entry + PLRSET_TAKEDOWN_BOXMAX + 1),
                               s.Float(entry + PLRSET_TAKEDOWN_BOXMAX + 2)};
        *min = {std::fmin(min->x, bmin.x), std::fmin(min->y, bmin.y), std::fmin(min->z, bmin.z)};
        *max = {std::fmax(max->x, bmax.x), std::fmax(max->y, bmax.y), std::fmax(max->z, bmax.z)};
    };
    MTH_VECTOR3 min{};
    MTH_VECTOR3 max{};
    guard->FatalityGetMinMax(FatalityA, 0, &min, &max);
    widen(FatalityA, &min, &max);
    if (!CheckBox(g, &FatalityPosA, angle, rectangle, min, max)) {
        FatalityA = ZVBHV_PLR_FATALITY_NOROOM_A;
    }
    guard->FatalityGetMinMax(kDirectFatality, 0, &min, &max);
    FatalityB = guard->HasGun() ? kDirectFatality : kDirectFatalityNoGun;
    widen(FatalityB, &min, &max);
    if (!CheckBox(g, &FatalityPosB, angle, rectangle, min, max)) {
        FatalityB = ZVBHV_PLR_FATALITY_NOROOM_B;
    }
}

int ZVBhv_PlayerTarget::CheckBox(const MTH_VECTOR3& centre, MTH_VECTOR3* out, float angle,
                                 const float* rectangle, MTH_VECTOR3 min, MTH_VECTOR3 max) {
    *out = centre;
    sMTHMATRIX43 turn;
    mthMat43_ComputeRotateZ(&turn, angle);
    mthMat43_ApplyV3(&turn, &min);
    mthMat43_ApplyV3(&turn, &max);
    if (max.x < min.x) {
        std::swap(min.x, max.x);
    }
    if (max.y < min.y) {
        std::swap(min.y, max.y);
    }
    const float bounds[2][2] = {{rectangle[0], rectangle[1]}, {rectangle[2], rectangle[3]}};
    const float lo[2] = {min.x, min.y};
    const float hi[2] = {max.x, max.y};
    for (int a = 0; a < 2; ++a) {
        if (std::fabs(hi[a] - lo[a]) > std::fabs(bounds[a][0] - bounds[a][1])) {
            return 0;
        }
    }
    int fits = 1;
    for (int a = 0; a < 2; ++a) {
        const float upper = bounds[a][0];
        const float lower = bounds[a][1];
        if (!(upper < hi[a] || lo[a] < lower)) {
            continue;
        }
        const float s =
            std::fabs(upper - hi[a]) < std::fabs(lower - lo[a]) ? upper - hi[a] : lower - lo[a];
        if (std::fabs(s) < kMaxShift) {
            SetAt(*out, a, At(*out, a) + s);
        } else {
            fits = 0;
        }
    }
    return fits;
}
