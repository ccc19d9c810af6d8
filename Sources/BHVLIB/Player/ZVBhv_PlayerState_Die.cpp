/*
 * Decides whether the player dies, takes the controls away and waits out the death animation. Init
 * empties the life, asks the virtual ChooseAnimation for the death and then loads the settings and
 * volume given to the constructor. Update60 counts Elapsed, and past the scaled animation length
 * it asks for the failed screen and tests for the reset on each tick. IsOnStairs and GetDirection
 * probe the surroundings with rays, for a death state that picks its fall by them.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Die.h"

#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Shot.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_GC.h"

namespace {

constexpr float kBlendIn = 0.4f;
constexpr float kArmBlendOut = 0.3f;
// The difficulty on which a health pack does not save the player.
constexpr uint32_t kHardest = 2;
constexpr int kHealthPack = 5;
// The stairs ray, from above the feet to below them.
constexpr float kStairsAbove = 5.0f;
constexpr float kStairsBelow = 2.0f;
constexpr uint16_t kStairsRayFlag = 0x1;
constexpr uint32_t kSurfaceStairs = 0x20000;
// The fall search: rays this long from this high, in four quarters of eight.
constexpr int kFallRays = 32;
constexpr float kFallRayLength = 19.0f;
constexpr float kFallRayHeight = 1.0f;
constexpr int kFreeRaysToStop = 2;

} // namespace

int ZVBhv_PlayerState_Die::CheckConditions() {
    ZVBhv_Player* p = player;
    if (p->InputFlags & PLR_INPUT_KILLED) {
        return 0;
    }
    if (!p->CondIsDead.IsTrue()) {
        if (p->StateShot.CheckConditions() != 0) {
            return 1;
        }
        if (p->Life.Get() - p->LastShot.Damage * 100.0f > 0.0f) {
            return 1;
        }
    }
    if (ZVBhv_GameManager::PlayerData.Difficulty == kHardest) {
        return 0;
    }
    const uint32_t type = p->LastShot.ShootType;
    // These two shot types kill whatever health pack the player carries.
    if (type == ZVBHV_SHOOT_DEADLY || type == ZVBHV_SHOOT_DEADLY2) {
        return 0;
    }
    // The pack will be used instead.
    ZVBhv_PlayerGear_Device* pack = p->Gear.HasDevice(kHealthPack);
    // A missing or empty pack lets the death through.
    return pack && !pack->IsEmpty() ? 1 : 0;
}

int ZVBhv_PlayerState_Die::Init() {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetState(ZVBHV_PLR_CAM_DIE, nullptr);
    p->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_ANGLEUPDATE);
    p->Gear.Deactivate();
    anim->Stack(ZVBHV_PLR_ANM_STACK_OVERLAY).SetBlendDestroyDuration(kArmBlendOut);
    anim->AimWeight = 0.0f;
    anim->AimWeightTarget = 0.0f;
    // The kill input can lead here with life left, so it is brought to zero in every case.
    p->Life.Set(0.0f, 1);
    Flags &= ~ZVBHV_PLR_DIE_SCREEN;
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->Gear.SetThrowingCurve(0);
    p->SetDodgeMode(0);
    Elapsed = 0.0f;

    // Runs before the settings and the volume change. An override may do more than choose: the
    // standing shot death casts its rays and starts turning the body here.
    const uint32_t death = ChooseAnimation();
    LoadSettings(ZVBHV_PLR_SETTING_EVENT(Event));
    p->Volume.Set(ZVBHV_PLR_VOLUME_TYPE(Volume));
    PushAnim(death, kBlendIn, 0);
    p->Sound.utlPushDie();
    SetFocus(0);
    p->ControlFlags |= PLR_CONTROL_HIDDEN;
    return 0;
}

int ZVBhv_PlayerState_Die::Shut() {
    ZVBhv_Player* p = player;
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.Flags |= ZVBHV_PLR_CAM_ANGLEUPDATE;
    p->SetFreeMode(0);
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    RestoreSettings();
    SetFocus(1);
    return 0;
}

int ZVBhv_PlayerState_Die::Update60() {
    ZVBhv_Player* p = player;
    Elapsed += PLR_TICK;
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    // A duration of 3 with an EndFactor of 2 waits until Elapsed is above 6. Without a head
    // animation the limit is 0 and the first tick already passes.
    if (Elapsed > (head ? head->Duration : 0.0f) * EndFactor) {
        ManageDieScreen();
        // Tested only after the wait, so a respawn cannot cut the death animation short.
        if (p->StateReset.CheckConditions() == 0) {
            p->SetState(&p->StateReset, 0);
            return ZVBHV_PLR_STATE_SWITCHED;
        }
    }
    return 0;
}

void ZVBhv_PlayerState_Die::ManageDieScreen() {
    // Called on every tick after the wait; the flag keeps the request to one per death, and Init
    // clears it for the next.
    if (!HeadAnimEnded() || (Flags & ZVBHV_PLR_DIE_SCREEN)) {
        return;
    }
    Flags |= ZVBHV_PLR_DIE_SCREEN;
    ZVBhv_GameManager::DisplayFailed(0, 1);
}

// Writes dir and flag only when it answers true, so a caller must not read them after false.
bool ZVBhv_PlayerState_Die::IsOnStairs(MTH_VECTOR3* dir, unsigned* flag) {
    ZVBhv_Player* p = player;
    MTH_VECTOR3 from{p->Position.x, p->Position.y, p->Position.z + kStairsAbove};
    MTH_VECTOR3 to{p->Position.x, p->Position.y, p->Position.z - kStairsBelow};
    sQENHITRAY ray;
    // The player's filter passes over stairs sprites unless asked for them, and they are what
    // this ray looks for.
    p->MotionSolver.InitHitRay(&ray, &from, &to, 0xFFFFFFFF, ZVBHV_PLR_FILTER_SPRITESTAIRS);
    ray.BestParam = 1.0f;
    ray.HitFlags |= kStairsRayFlag;
    qenGC_FindHitRay(&ray);
    if (!(ray.HitFlags & QEN_HITRAY_HIT)) {
        return false;
    }
    // The surface byte comes from the level's model data: one past the table is a plain floor.
    const uint32_t* kind = ray.pHitObject ? bhvSurfaceKind(ray.SurfaceByte) : nullptr;
    if (!kind || !(*kind & kSurfaceStairs)) {
        return false;
    }
    MTH_VECTOR3 n = ray.HitNormal;
    // Turns a normal that points down to point up, so that its horizontal part leans down the
    // stairs whichever side was hit.
    if (!(n.z > 0.0f)) {
        n = {-n.x, -n.y, -n.z};
    }
    // The way up is opposite to the normal's horizontal part: (0.6, 0, 0.8) gives h = 0.6 and the
    // direction (-1, 0, 0).
    const float h = std::sqrt(n.x * n.x + n.y * n.y);
    // A level step gives no way up to face.
    if (!(h > 0.0f) || !std::isfinite(h)) {
        return false;
    }
    *dir = {-n.x / h, -n.y / h, 0.0f};
    *flag = unsigned(int(mthRand() * 1023.0f) & 1);
    return true;
}

int ZVBhv_PlayerState_Die::GetDirection(MTH_VECTOR3* dir) {
    ZVBhv_Player* p = player;
    const float f = p->GetXYAngle();
    MTH_VECTOR3 start{p->Position.x, p->Position.y, p->Position.z + kFallRayHeight};
    float best = 0.0f;
    int counters[4] = {};
    int stop = kFallRays;
    MTH_VECTOR3 d{};
    for (int i = 0; i < kFallRays; ++i) {
        // Rays go out in turn to both sides of the facing (i % 4 of 0 and 1) and to both sides of
        // its opposite (2 and 3). Each round of four opens the fans by PI/16: i = 0 is PI/32 off
        // the facing, i = 4 is 3 PI/32 and i = 28 is 15 PI/32.
        const float s = (i & 2) ? PLR_PI : 0.0f;
        const float k = float(i / 4);
        const float a = (i & 1) ? f + s - k * PLR_PI / 16.0f - PLR_PI / 32.0f
                                : f + s + k * PLR_PI / 16.0f + PLR_PI / 32.0f;
        MTH_VECTOR3 from = start;
        MTH_VECTOR3 end{start.x + kFallRayLength * std::sin(a),
                        start.y - kFallRayLength * std::cos(a), start.z};
        sQENHITRAY ray;
        p->MotionSolver.InitHitRay(&ray, &from, &end, 0xFFFFFFFF, 0);
        // A ray that meets nothing keeps this 1, which the test below counts as free.
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        const float t = ray.BestParam;
        // On a tie the later ray wins; once a free ray is found, only other free ones get past
        // this.
        if (t < best) {
            continue;
        }
        best = t;
        d = {end.x - start.x, end.y - start.y, end.z - start.z};
        if (t == 1.0f) {
            // In open space rays 0 to 3 bring each counter to 1 and ray 4 brings the first to 2.
            // The search stops there with a direction 3 PI/32 off the facing, and the answer is 0.
            if (++counters[i % 4] == kFreeRaysToStop) {
                stop = i;
                break;
            }
        } else {
            counters[i % 4] = 0;
        }
    }
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (len > 0.0f) {
        d = {d.x / len, d.y / len, d.z / len};
    }
    // Bit 2 of the index marks a ray behind the player: a stop at i = 6 gives the reversed
    // direction and 1. A search that ran through all the rays answers 0 with the freest direction,
    // wherever it points.
    if (stop < kFallRays && (stop & 2)) {
        *dir = {-d.x, -d.y, -d.z};
        return 1;
    }
    *dir = d;
    return 0;
}
