#include "BHVLIB/Player/ZVBhv_PlayerState_ShotC.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Shot.h"
#include "CORE/Qen/Qen_ISP.h"

namespace {

constexpr float kBlendIn = 0.4f;
constexpr float kShake = 0.5f;
constexpr float kShakeTime = 0.25f;

} // namespace

int ZVBhv_PlayerState_ShotC::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_SHOTC);
    p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    p->Life.Add(-(p->LastShot.Damage * 100.0f));
    p->Sound.utlPushHit();
    PushAnim(ZVBHV_PLR_ANIM_SHOTC, kBlendIn, 0);
    p->ScreenShake(kShake, kShakeTime);
    // The crouched figure would otherwise be pushed out of cover by the reaction's motion.
    qenISP_ObjectSetCollide(object, false);
    const sZVBHVPLRANMANIM_DATA* head = HeadAnim();
    p->HitDelay = (head ? head->Duration : 0.0f) + p->GetSettings().Float(PLRSET_HIT_DELAY);
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

int ZVBhv_PlayerState_ShotC::Shut() {
    ZVBhv_Player* p = player;
    p->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
    RestoreSettings();
    qenISP_ObjectSetCollide(object, true);
    p->Gear.SetCurrentMode(ZVBHV_PLR_GEAR_MODE_RELEASE);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

int ZVBhv_PlayerState_ShotC::Update60() {
    ZVBhv_Player* p = player;
    p->Gear.CheckEquipUnequipWeapon(1);
    p->Gear.CheckEquipUnequipDevice(1);
    if (HeadAnimEnded()) {
        ClearMovesForStayC();
        // The crouched idle starts on the next tick.
        p->SetState(&p->StateStayC, 0);
    }
    return 0;
}
