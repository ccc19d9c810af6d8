#include "BHVLIB/Player/ZVBhv_PlayerLife.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"

namespace {

constexpr int kDifficultyHard = 2;
constexpr int kDifficultyPackFraction = 6;
constexpr int kDeviceHealthPack = 5;
// Shots that kill outright: no pack saves the player from them.
constexpr uint32_t kShotDeadly = 5;
constexpr uint32_t kShotDeadly2 = 17;
constexpr uint32_t kCheatLife = 0x40;
constexpr float kFullLife = 100.0f;

// Set while a pack's life is being added: that addition must not spend a second pack.
bool gUsingPack = false;

// A maximum that cannot divide (a settings word of 0 or garbage) shows an empty gauge.
float Ratio(float value, float max) {
    return max > 0.0f && std::isfinite(max) ? value / max : 0.0f;
}

} // namespace

void ZVBhv_PlayerLife::Create(ZVBhv_Player* p) {
    object = p->GetObject();
    player = p;
    camera = &p->Camera;
    lifeMax = life = p->GetSettings().Float(PLRSET_LIFE);
    // The script's word: a maximum that is not a number would hold every life value off the
    // clamps, and the player could never die. Damage counts in hundredths of a full life.
    if (!std::isfinite(lifeMax)) {
        hlpERROR("\"ZVBhv_PlayerLife\": maximum life %g refused, %g used", double(lifeMax),
                 double(kFullLife));
        lifeMax = life = kFullLife;
    }
    Set(life, 0);
    batteryMax = battery = 1.0f;
    ZVBhv_HUDEx& hud = ZVBhv_GameManager::HUDEx;
    hud.Battery.Set(1.0f);
    hud.Life.Open();
    hud.Battery.Open();
    flags &= ~ZVBHV_PLR_LIFE_NEEDREPORTED;
}

void ZVBhv_PlayerLife::Destroy() {
    ZVBhv_HUDEx& hud = ZVBhv_GameManager::HUDEx;
    hud.Life.Close();
    hud.Battery.Close();
    object = nullptr;
    player = nullptr;
    camera = nullptr;
}

void ZVBhv_PlayerLife::Update(float dt, int) {
    // A recharge time that cannot divide recharges nothing rather than filling at once.
    const float recharge = player->GetSettings().Float(PLRSET_BATTERY_RECHARGE);
    if (recharge > 0.0f && std::isfinite(recharge)) {
        BatterySet(battery + dt / recharge);
    }
    if (player->ControlFlags & PLR_CONTROL_GODMODE) {
        battery = std::fmin(1.0f, batteryMax);
        ZVBhv_GameManager::HUDEx.Battery.Set(Ratio(battery, batteryMax));
        Set(lifeMax, 0);
    }
    if (ZVBhv_GameManager::Cheats & kCheatLife) {
        Set(lifeMax, 0);
    }
}

int ZVBhv_PlayerLife::Set(float value, int noPack) {
    life = value <= 0.0f ? 0.0f : (value > lifeMax ? lifeMax : value);
    ZVBhv_GameManager::HUDEx.Life.Set(Ratio(life, lifeMax));
    if (value > 0.0f) {
        return 0;
    }
    const uint32_t shot = player->LastShot.ShootType;
    if (noPack || gUsingPack || ZVBhv_GameManager::PlayerData.Difficulty == kDifficultyHard ||
        shot == kShotDeadly || shot == kShotDeadly2) {
        return 1;
    }
    ZVBhv_PlayerGear_Device* pack = player->Gear.HasDevice(kDeviceHealthPack);
    if (!pack || pack->IsEmpty()) {
        return 1;
    }
    pack->Use(1);
    player->Sound.utlPushHealth();
    gUsingPack = true;
    player->AddLife(ZVBhv_GameManager::DifficultySetting[kDifficultyPackFraction]);
    gUsingPack = false;
    return 0;
}

int ZVBhv_PlayerLife::Add(float delta) {
    if (delta < 0.0f) {
        ZVBhv_Shaker& shaker = ZVBhv_GameManager::ScreenShaker;
        shaker.SetRumble(INP_RUMBLE_SMALL, -delta * 0.01f, -delta * 0.005f);
        shaker.SetRumble(INP_RUMBLE_LARGE, -delta * 0.01f, -delta * 0.005f);
    }
    return Set(life + delta, 0);
}

int ZVBhv_PlayerLife::BatterySet(float value) {
    battery = value <= 0.0f ? 0.0f : (value > batteryMax ? batteryMax : value);
    ZVBhv_GameManager::HUDEx.Battery.Set(Ratio(battery, batteryMax));
    return value <= 0.0f ? 1 : 0;
}

void ZVBhv_PlayerAlert::Create(ZVBhv_Player* p) {
    object = p->GetObject();
    player = p;
    camera = &p->Camera;
}

void ZVBhv_PlayerAlert::Destroy() {
    object = nullptr;
    player = nullptr;
    camera = nullptr;
}

void ZVBhv_PlayerAlert::Update(float, int) {
    ZVBhv_GameManager::HUDEx.Alert.Set(ZVBhv_SecurityManager::GetGlobalAlertLevelEx());
}
