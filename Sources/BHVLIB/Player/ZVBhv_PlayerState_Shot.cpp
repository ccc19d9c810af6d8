/*
 * Plays the player's reaction to a hit. Init takes the damage off, keeps a copy of the hit, and
 * picks sound and animation by its type; a shot taken in the scope view also jolts the camera and
 * sprays blood before it. Update60 then waits for the animation to end, pushing the player along
 * in the case of a kick. A kick ends on the floor, the other hits end standing.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Shot.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"

namespace {

constexpr float kBlendIn = 0.4f;
// How far a hit in the scope view throws the view (up to about 10 degrees each way) and the aim
// (up to about 2.5 degrees).
constexpr float kScopeJolt = 0.349066f;
constexpr float kScopeAimJolt = 0.0872665f;
constexpr int kBloodJets = 3;
constexpr float kJetSpread = 1.0f;
constexpr float kJetAimSpread = 0.3f;
// How fast the kick's push fades over the animation.
constexpr float kKickFade = 10.0f;

float HeadDuration(const sZVBHVPLRANMANIM_DATA* head) {
    return head ? head->Duration : 0.0f;
}

} // namespace

// Wanted and current angles get the same offset, so the view jumps at once and has no old target
// to turn back to. A random value of 0.75 gives 0.25 * 0.349, about 5 degrees.
void ZVBhv_PlayerState_Shot::JoltScope() {
    ZVBhv_PlayerCamera& c = player->Camera;
    const float yaw = (mthRand() - 0.5f) * kScopeJolt;
    const float pitch = (mthRand() - 0.5f) * kScopeJolt;
    c.XYAngleWanted += yaw;
    c.XYAngle += yaw;
    c.XYAngleView += yaw;
    c.ZAngleWanted += pitch;
    c.ZAngle += pitch;
    c.ShakeX = (mthRand() - 0.5f) * kScopeAimJolt;
    c.ShakeY = (mthRand() - 0.5f) * kScopeAimJolt;
    SplashView();
}

// Starts the jets within half a unit of the camera on each axis and sends them towards the point
// it looks at, each with its own scatter. Without a graphics context nothing is drawn.
void ZVBhv_PlayerState_Shot::SplashView() {
    if (!pGfxContext) {
        return;
    }
    MTH_VECTOR3 from{}, at{};
    pGfxContext->GetCameraFrom(&from);
    pGfxContext->GetCameraAt(&at);
    for (int i = 0; i < kBloodJets; ++i) {
        MTH_VECTOR3 pos;
        pos.x = from.x + (mthRand() - 0.5f) * kJetSpread;
        pos.y = from.y + (mthRand() - 0.5f) * kJetSpread;
        pos.z = from.z + (mthRand() - 0.5f) * kJetSpread;
        MTH_VECTOR3 dir;
        dir.x = at.x - from.x + (mthRand() - 0.5f) * kJetAimSpread;
        dir.y = at.y - from.y + (mthRand() - 0.5f) * kJetAimSpread;
        dir.z = at.z - from.z + (mthRand() - 0.5f) * kJetAimSpread;
        CombosFX::SetCombosFX(CombosFX::eCOMBOSFX_JETBLOOD, pos, dir, 0.0f);
    }
}

int ZVBhv_PlayerState_Shot::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_SHOT);
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    // Damage is a fraction of 100 life points: 0.25 costs 25.
    p->Life.Add(-(p->LastShot.Damage * 100.0f));
    // Update60 works from this copy, so a later hit written to LastShot does not alter the
    // reaction under way.
    Shot = p->LastShot;
    switch (Shot.ShootType) {
        case ZVBHV_SHOOT_KICK:
            p->Sound.utlPushKick();
            PushAnim(ZVBHV_PLR_ANIM_KICKED, kBlendIn, 0);
            break;
        case ZVBHV_SHOOT_BLOW:
            p->Sound.utlPushHit();
            // Life was reduced above, so this blow counts towards the choice. The worst condition
            // is tested first.
            PushAnim(p->Life.IsVeryBad() ? ZVBHV_PLR_ANIM_BLOW_VERYBAD
                     : p->Life.IsBad()   ? ZVBHV_PLR_ANIM_BLOW_BAD
                                         : ZVBHV_PLR_ANIM_BLOW_LIGHT,
                     kBlendIn, 0);
            break;
        default:
            p->Sound.utlPushHit();
            PushAnim(ZVBHV_PLR_ANIM_SHOT, kBlendIn, 0);
            if (p->Camera.GetState() == ZVBHV_PLR_CAM_SNIPE) {
                JoltScope();
            }
            break;
    }
    SetCameraViewFlags();
    // Must follow the push, since the head animation is the reaction just started. A duration of
    // 1.2 and a setting of 0.5 give a delay of 1.7; without a head only the setting counts.
    p->HitDelay = HeadDuration(HeadAnim()) + p->GetSettings().Float(PLRSET_HIT_DELAY);
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

// Clears the pending hit and releases both gear modes that Init had set to default.
int ZVBhv_PlayerState_Shot::Shut() {
    ZVBhv_Player* p = player;
    p->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
    RestoreSettings();
    ResetCameraViewFlags();
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_RELEASE);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

int ZVBhv_PlayerState_Shot::Update60() {
    ZVBhv_Player* p = player;
    SetCameraViewFlags();
    if (Shot.ShootType == ZVBHV_SHOOT_KICK) {
        if (const sZVBHVPLRANMANIM_DATA* head = HeadAnim(); head && head->Duration > 0.0f) {
            const float t = head->Time / head->Duration;
            // The push is strongest at the start and drops quickly: 1 at t = 0, about 0.08 at t =
            // 0.5 and 0 at the end. It is added to the position on each tick, scaled by the hit's
            // direction.
            const float k = (1.0f - t) / (kKickFade * t + 1.0f);
            p->Position.x += k * Shot.Direction.x;
            p->Position.y += k * Shot.Direction.y;
            p->Position.z += k * Shot.Direction.z;
        }
        if (HeadAnimEnded()) {
            p->SetState(&p->StateStayFloor, 0);
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        return 0;
    }
    // Reached only by hits other than kicks, so weapon and device changes go on during these but
    // not during a kick.
    p->Gear.CheckEquipUnequipWeapon(1);
    p->Gear.CheckEquipUnequipDevice(1);
    if (HeadAnimEnded()) {
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    return 0;
}
