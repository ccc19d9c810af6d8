/*
 * Runs the prompt that comes before a takedown. CheckConditions looks for a suitable guard in the
 * HUD's record; Init takes hold of it, turns the player towards it and freezes the world except
 * for listed classes. Update60 carries the turn on while Update polls the prompt, and a verdict
 * fills in the takedown state and switches to it. Shut has two paths, told apart by bNormalShut: a
 * handover leaves the freeze and the guard to the takedown, any other exit undoes them here.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_FatalityCombos.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Fatality.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerTarget.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"

int ZVBhv_PlayerState_FatalityCombos::bNormalShut = 0;

namespace {

constexpr char kFilterCombo = 6;
constexpr char kFilterNormal = 0;
constexpr float kComboBlend = 0.4f;
constexpr float kFullTurnTime = 2.0f;

// What keeps running while the world waits for the combo: the player and the game, the
// weapons and what they fire, and the effects seen around them. Matched exactly: a class
// derived from one of them stays frozen.
constexpr eBHVCLASS kKeptClasses[] = {
    BHVCLASS_GameManager,
    BHVCLASS_Player,
    BHVCLASS_Remanence,
    BHVCLASS_TorcheFX,
    BHVCLASS_Weapon,
    BHVCLASS_WeaponGun,
    BHVCLASS_WeaponGunMG,
    BHVCLASS_DynamicObject,
    BHVCLASS_Projectile,
    BHVCLASS_ProjectileBasic,
    BHVCLASS_ProjectileBullet,
    BHVCLASS_ProjectileMissile,
    BHVCLASS_ProjectileMissileHeat,
    BHVCLASS_ProjectileMissileNormal,
    BHVCLASS_Shuriken,
    BHVCLASS_GlowFX,
    BHVCLASS_FlareFX,
    BHVCLASS_WeatherBox,
    BHVCLASS_WeatherFX,
    BHVCLASS_BreakableWindow,
};
// The count has to be changed together with the list.
static_assert(std::size(kKeptClasses) == 20);

// Rounding can push a dot product of unit vectors just past 1, where acos would return NaN.
float Clamped(float c) {
    return std::fmin(1.0f, std::fmax(-1.0f, c));
}

// The guard came through the HUD's record, so it need not be frozen: only a count
// zvbuSetPause gave is taken back.
void Thaw(ZVBhv_NpcNg* guard) {
    if (guard && guard->GetFreezeCount() > 0) {
        guard->SetFreezeCount(guard->GetFreezeCount() - 1);
    }
}

} // namespace

ZVBhv_NpcNg* ZVBhv_PlayerState_FatalityCombos::GuardOf(const sBHLACTIONINFO& record) {
    if (record.ActionType != BHL_ACTION_TYPE_TAKEDOWN || !record.pHelper) {
        return nullptr;
    }
    const sQENZVCLASS* guardClass = bhvClassRecord(BHVCLASS_NpcNg);
    if (!guardClass) {
        return nullptr;
    }
    // Climbs the helper's class chain comparing id bytes, so classes derived from the guard's also
    // match. The cast relies on this match.
    for (const sQENZVCLASS* c = &record.pHelper->GetUCID(); c; c = c->pParent) {
        if (std::memcmp(c->ClassId, guardClass->ClassId, sizeof c->ClassId) == 0) {
            return static_cast<ZVBhv_NpcNg*>(record.pHelper.get());
        }
    }
    return nullptr;
}

int ZVBhv_PlayerState_FatalityCombos::CheckConditions() {
    ZVBhv_Player* p = player;
    // Zero lets the state start. The guard has to be found before it is questioned, and it must be
    // able, off the stairs, alive and at detection level 0.
    if (!p->CondFatalityPossible.IsTrue()) {
        return 1;
    }
    const sBHLACTIONINFO& record = *ZVBhv_GameManager::HUD.GetTargetInfoPtr();
    if (record.ObjectFlags & BHL_ACTION_LOCKED) {
        return 1;
    }
    ZVBhv_NpcNg* guard = GuardOf(record);
    if (!guard || !guard->FatalityAble() || guard->IsOnStairs() || guard->UtNpcNgIsDead() ||
        guard->DetectionLevel != 0) {
        return 1;
    }
    return 0;
}

int ZVBhv_PlayerState_FatalityCombos::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_FATALITYCOMBOS);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    SetFocus(0);
    ZVBhv_GameManager::HUDEx.Hide();
    ZVBhv_GameManager::ScreenFilter.SetMode(kFilterCombo, 0.0f);

    // A switch by script may enter without a guard on offer: the player's side still runs.
    p->StateFatality.HoldGuard(GuardOf(*ZVBhv_GameManager::HUD.GetTargetInfoPtr()));
    // With no guard this stays the player's own position, so the offset below is zero and no turn
    // is made.
    MTH_VECTOR3 g = p->Position;
    if (pGuard) {
        pGuard->GetPosition(&g);
        MTH_VECTOR3 facing = pGuard->Facing;
        pGuard->FatalityStart(facing, &g);
    }

    PushAnim(ZVBHV_PLR_ANIM_IDLE, kComboBlend, ZVBHV_ANM_PUSH_LOOP);

    MTH_VECTOR3 d{g.x - p->Position.x, g.y - p->Position.y, 0.0f};
    float angle = 0.0f;
    float sign = 0.0f;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    if (len > 0.0f) {
        d = {d.x / len, d.y / len, 0.0f};
        const float* y = p->VtGetXFormPtr()->Ref.m[1];
        // acos gives only the size of the turn and the cross product its sign: with the axis (0,
        // 1) and the guard towards (1, 0), the size is a quarter turn and the sign -1.
        angle = std::acos(Clamped(y[0] * d.x + y[1] * d.y));
        const float cross = y[0] * d.y - y[1] * d.x;
        sign = cross > 0.0f ? 1.0f : (cross < 0.0f ? -1.0f : 0.0f);
    }
    p->LerpXYAngle(p->XYAngle + sign * angle, kFullTurnTime, 1);

    p->Camera.SetState(ZVBHV_PLR_CAM_FATALITYCOMBOS, nullptr);
    p->VisualAngle = p->VisualAngleTarget = 0.0f;
    ZVBhv_GameManager::HUD.Combos.Init();
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;

    // The order matters: the pause comes first, then the listed classes are let go on, then the
    // guard gives back the count the pause gave it.
    zvbuSetPause(1);
    zvbuKeepRunning(kKeptClasses, int(std::size(kKeptClasses)));
    Thaw(pGuard);

    plrGearWeaponInstantUnequip(p);
    // Reset on entry, so an exit before a verdict takes the full cleanup in Shut.
    bNormalShut = 0;
    return 0;
}

int ZVBhv_PlayerState_FatalityCombos::Update60() {
    player->Update60XYAngle(1.0f);
    return 0;
}

void ZVBhv_PlayerState_FatalityCombos::Update(float dt) {
    ZVBhv_Player* p = player;
    ZVBhv_PlayerTarget& t = p->Target;
    ZVBhv_PlayerState_Fatality& takedown = p->StateFatality;
    const int r = ZVBhv_GameManager::HUD.Combos.Update(dt);
    // Results other than 3 and 1 leave the prompt running, and nothing changes until a later call.
    if (r == 3) {
        takedown.Kind = t.FatalityA;
        // Without room the player is not moved here, since the takedown's Init works out the place
        // from the guard's position.
        if (takedown.Kind != ZVBHV_PLR_FATALITY_NOROOM) {
            p->Position = t.FatalityPosA;
        }
    } else if (r == 1) {
        takedown.Kind = t.FatalityB;
        // Only these two kinds have a place to step to; a cramped takedown moves the player itself
        // when its animation starts.
        if (takedown.Kind == ZVBHV_PLR_FATALITY_ARMED ||
            takedown.Kind == ZVBHV_PLR_FATALITY_UNARMED) {
            p->Position = t.FatalityPosB;
        }
    } else {
        return;
    }
    const MTH_VECTOR3 d = t.FatalityAxis;
    takedown.Direction = d;
    // acos covers half a circle, so a negative x is mirrored into the other half: an axis of (0,
    // -1) gives 0, and (-1, 0) gives a quarter turn turned into three quarters.
    float a = std::acos(Clamped(-d.y));
    if (d.x < 0.0f) {
        a = PLR_TWOPI - a;
    }
    p->LerpXYAngle(a, 0.0f, 0);
    p->Camera.SetBehind();
    // Raised before the switch so that Shut sees the handover.
    bNormalShut = 1;
    p->SetState(&p->StateFatality, 0);
}

int ZVBhv_PlayerState_FatalityCombos::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    SetFocus(1);
    ZVBhv_GameManager::HUDEx.Show();
    ZVBhv_GameManager::ScreenFilter.SetMode(kFilterNormal, 0.0f);
    p->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    p->Camera.SetXYAngleAlignLock(p->GetSettings().Float(PLRSET_ALIGN_SPEED), 0.0f, 0.0f);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    // On a handover the world stays frozen and the guard stays held; the takedown's Shut releases
    // both.
    if (bNormalShut == 1) {
        return 0;
    }
    if (pGuard) {
        pGuard->FatalityAttack(nullptr, nullptr);
    }
    zvbuSetPause(0);
    ZVBehaviour::SetTElapseCoef(1.0f);
    p->Camera.Roll = 0.0f;
    ZVBhv_GameManager::HUD.Combos.Reset();
    // Done after the guard's last use here, as it clears this state's pointer as well.
    p->StateFatality.HoldGuard(nullptr);
    return 0;
}
