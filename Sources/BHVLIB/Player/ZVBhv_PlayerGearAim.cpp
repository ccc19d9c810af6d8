// Where the weapon points: the aiming ray along the camera's line of sight, which passes what
// lies at the player's back; auto-aim, which locks onto a target near that line that a ray
// really reaches; and the aim blend that follows the camera's pitch.

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"

using mth::add;
using mth::dot;
using mth::length;
using mth::scale;
using mth::sub;

sQENHITRAY ZVBhv_PlayerGear::WeaponHit;
sQENHITRAY ZVBhv_PlayerGear::AAHit;

namespace {

constexpr uint32_t kAllObjects = 0xFFFFFFFF;
constexpr uint16_t kAimFilter = 0x205;
constexpr float kTiny = 0.0001f;
constexpr float kFrontCone = mth::kHalfPi;
constexpr float kSearchReach = 150.0f;
constexpr float kSearchScale = 1.4f;
constexpr float kTargetRadius = 0.8f;
constexpr float kAimFollow = 0.2f;
constexpr int kDifficultyAutoAimReach = 10;
constexpr uint32_t kNoAutoAimDifficulty = 2;

// A zero vector stays zero: a camera looking at its own eye aims nowhere rather than at NaN.
MTH_VECTOR3 Unit(const MTH_VECTOR3& v) {
    const float l = length(v);
    return l > kTiny ? scale(v, 1.0f / l) : MTH_VECTOR3{};
}

// The camera's eye and look-at points; false without a camera to aim along.
bool Sight(const ZVBhv_Player* p, MTH_VECTOR3* from, MTH_VECTOR3* at) {
    const sQENOBJ_CAMERA* view = p ? p->Camera.CameraData.get() : nullptr;
    if (!view) {
        return false;
    }
    *from = view->From;
    *at = view->At;
    return true;
}

bool Listed(const sQENKEPTOBJECT* list, const sQENOBJECT* object) {
    return std::any_of(list, list + ZVBHV_PLR_EXCLUDES,
                       [&](const sQENKEPTOBJECT& e) { return e.get() == object; });
}

} // namespace

void ZVBhv_PlayerGear::FillWeaponHit() {
    ZVBhv_Player* p = Owner;
    MTH_VECTOR3 f, t;
    // Without a camera there is no line of sight: the last ray stands.
    if (!Sight(p, &f, &t)) {
        return;
    }
    const MTH_VECTOR3 d = Unit(sub(t, f));
    MTH_VECTOR3 start = add(f, d);
    ZVBhv_PlayerMotionSolver& solver = p->MotionSolver;
    sQENKEPTOBJECT* list = solver.excludeList;
    // The script's own exclusions outlive the search: only what it adds is taken out again.
    sQENKEPTOBJECT kept[ZVBHV_PLR_EXCLUDES];
    std::copy(list, list + ZVBHV_PLR_EXCLUDES, kept);
    for (;;) {
        solver.InitHitRay(&WeaponHit, &start, &t, kAllObjects, kAimFilter);
        qenGC_FindHitRay(&WeaponHit);
        sQENOBJECT* hit = WeaponHit.pHitObject;
        if (!hit || p->PositionIsInCone(WeaponHit.HitPoint, kFrontCone, d)) {
            break;
        }
        if (Listed(list, hit)) {
            break;
        }
        const bool full = std::none_of(list, list + ZVBHV_PLR_EXCLUDES,
                                       [](const sQENKEPTOBJECT& e) { return e.get() == nullptr; });
        p->ExcludeCollide(hit); // traces when the list is full
        if (full) {
            break;
        }
    }
    std::copy(kept, kept + ZVBHV_PLR_EXCLUDES, list);
}

void ZVBhv_PlayerGear::FillWeaponHitFromAutoAim(sQENHITRAY* out) {
    ZVBhv_Player* p = Owner;
    uint32_t& hud = ZVBhv_GameManager::HUD.Target.Flags;
    if (ZVBhv_GameManager::Input.IsButtonPressed(&p->Controller, ZVBHV_INPUT_BUTTON_VIEW)) {
        Flags |= ZVBHV_PLR_GEAR_NOAUTOAIM;
    } else {
        hud |= HUDTARGET_AUTOAIM;
        if (AutoAim()) {
            Flags &= ~uint32_t(ZVBHV_PLR_GEAR_NOAUTOAIM);
            hud |= HUDTARGET_HITPOINT;
            WeaponHit = AAHit;
        } else {
            Flags |= ZVBHV_PLR_GEAR_NOAUTOAIM;
        }
    }
    if (Flags & ZVBHV_PLR_GEAR_NOAUTOAIM) {
        hud &= ~uint32_t(HUDTARGET_HITPOINT);
        FillWeaponHit();
    }
    if (out) {
        *out = WeaponHit;
    }
}

int ZVBhv_PlayerGear::AutoAim() {
    AAHit = {};
    AAHit.BestParam = QEN_HITRAY_UNBOUNDED;
    MTH_VECTOR3 f, t;
    if (!Sight(Owner, &f, &t)) {
        return 0;
    }
    const float scaleBy = ZVBhv_GameManager::DifficultySetting[kDifficultyAutoAimReach];
    // The level script's value: a reach that is not a finite size would search nowhere or
    // everywhere.
    if (!std::isfinite(scaleBy) || scaleBy < 0.0f) {
        hlpTRACE(2, __FILE__, __LINE__, "Bad auto-aim reach %f", double(scaleBy));
        return 0;
    }
    const float h = kSearchScale * kSearchReach * scaleBy;
    const MTH_VECTOR3 c = add(f, scale(Unit(sub(t, f)), h));
    sQENBOUNDVOL box{};
    box.WMin = box.OMin = sub(c, {h, h, h});
    box.WMax = box.OMax = add(c, {h, h, h});
    box.WCenter = c;
    box.WRadius = h * std::sqrt(3.0f);
    qenISP_QueryDynamicCB(&box, 0, &AutomAimCB, hostAddr(this));
    return AAHit.pHitObject ? 1 : 0;
}

void ZVBhv_PlayerGear::AutomAimCB(sQENBOUNDVOL*, sQENOBJECT* object, uint32_t user) {
    if (ZVBhv_GameManager::PlayerData.Difficulty == kNoAutoAimDifficulty) {
        return;
    }
    ZVBhv_Basic* bhv = zvbuBehaviourOf(object);
    if (!bhv || !bhv->IsAutoAimable()) {
        return;
    }
    ZVBhv_PlayerGear* g = hostPtr<ZVBhv_PlayerGear>(user);
    ZVBhv_Player* p = g ? g->Owner.get() : nullptr;
    MTH_VECTOR3 f, t;
    if (!Sight(p, &f, &t)) {
        return;
    }
    const sQENBOUNDVOL* bound = object->pVTable->GetBoundPtr(object);
    const MTH_VECTOR3 c = scale(add(bound->WMin, bound->WMax), 0.5f);
    const MTH_VECTOR3 e = sub(bound->WMax, c);
    const float r = kTargetRadius * std::max(e.x, e.y);
    const MTH_VECTOR3 d = sub(t, f);
    const float dd = dot(d, d);
    if (!(dd > kTiny * kTiny)) {
        return;
    }
    const float s = -dot(sub(f, c), d) / dd;
    const MTH_VECTOR3 near = add(f, scale(d, s));
    MTH_VECTOR3 off = sub(c, near);
    // The box's height is squeezed into a circle of the radius.
    if (e.z > kTiny) {
        off.z *= r / e.z;
    }
    if (!(length(off) < r)) {
        return;
    }
    const MTH_VECTOR3 q{c.x, c.y, std::clamp(near.z, bound->WMin.z, bound->WMax.z)};
    MTH_VECTOR3 end = add(f, Unit(sub(q, f)));
    sQENHITRAY ray{};
    p->MotionSolver.InitHitRay(&ray, &f, &end, kAllObjects, kAimFilter);
    qenGC_FindHitRay(&ray);
    if (ray.pHitObject.get() == object && ray.BestParam < AAHit.BestParam) {
        AAHit = ray;
    }
}

void ZVBhv_PlayerGear::SetAimAngle() {
    ZVBhv_Player* p = Owner;
    const float pitch = p->Camera.ZAngle;
    const float range =
        p->Settings.Float(pitch > 0.0f ? PLRSET_AIMPITCH_ABOVE : PLRSET_AIMPITCH_BELOW);
    const float target = (pitch / range + 1.0f) * 0.5f;
    // The range is the level script's: a zero or bad one would stop the aim pose for good.
    if (!std::isfinite(target)) {
        hlpTRACE(2, __FILE__, __LINE__, "Bad aim pitch range %f", double(range));
        return;
    }
    AimBlend[1] = target;
    AimBlend[0] += (target - AimBlend[0]) * kAimFollow;
}
