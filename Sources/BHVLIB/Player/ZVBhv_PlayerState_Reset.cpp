#include "BHVLIB/Player/ZVBhv_PlayerState_Reset.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "CORE/Qen/Qen.h"

namespace {

constexpr float kRespawnLife = 0.05f;
// What the player's teleport takes for a direction without a heading.
constexpr float kNoHeading = 0.0001f;

} // namespace

int ZVBhv_PlayerState_Reset::CheckConditions() {
    ZVBhv_Player* p = player;
    return p->CondResetPressed.IsTrue() || p->CondContinuePressed.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_Reset::Init() {
    ZVBhv_Player* p = player;
    // A saved state loaded before the player has started forces this state on states not yet
    // bound to it: the respawn waits for the start's switch to the first state.
    if (!p) {
        return 0;
    }
    LoadSettings(ZVBHV_PLR_SETTING_RESET);
    Flags |= ZVBHV_PLR_RESET_SETTINGS;
    p->Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    p->StatusFlags &= ~uint32_t(PLR_STATUS_RESET | PLR_STATUS_CONTINUE);
    // The conditions keep their answers for the frame: the requests just consumed must not
    // bring the player straight back here from the idle state's next tick.
    p->CondResetPressed.Set(ZVBHV_CONDITION_FALSE);
    p->CondContinuePressed.Set(ZVBHV_CONDITION_FALSE);
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_HIDDEN);
    p->SetDodgeMode(0);
    return 0;
}

int ZVBhv_PlayerState_Reset::Shut() {
    if (!player) {
        return 0;
    }
    if (!(Flags & ZVBHV_PLR_RESET_DONE)) {
        Respawn();
    }
    if (Flags & ZVBHV_PLR_RESET_SETTINGS) {
        RestoreSettings();
        Flags &= ~ZVBHV_PLR_RESET_SETTINGS;
    }
    return 0;
}

int ZVBhv_PlayerState_Reset::Update60() {
    ZVBhv_Player* p = player;
    if (!(Flags & ZVBHV_PLR_RESET_DONE)) {
        Respawn();
    }
    p->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    SetFocus(1);
    PushAnim(ZVBHV_PLR_ANIM_IDLE, 0.0f, ZVBHV_ANM_PUSH_FROZEN);
    ClearMovesForStay();
    // Standing starts on the next tick.
    p->SetState(&p->StateStay, 0);
    return 0;
}

void ZVBhv_PlayerState_Reset::Respawn() {
    ZVBhv_Player* p = player;
    ZVBHV_PLR_GROUPRECORD& group = p->GroupRecord;
    const ZVBHV_PLR_LEVELRECORD& level = p->LevelRecord;

    // The records come from the memory card: every loop stays inside the arrays it reads.
    const uint32_t scanned = std::min<uint32_t>(level.ScannedCount, ZVBHV_PLR_REC_RETINAS);
    for (uint32_t i = 0; i < scanned; ++i) {
        // A retina whose object is gone from this level cannot be recorded again.
        if (sQENOBJECT* o = qenOB_FindByUID(level.ScannedIds[i])) {
            Device_RetinalScanner.AddRecord(o);
        }
    }

    if (!(group.Life > 0.0f)) {
        group.Life = kRespawnLife;
    }
    p->Life.Set(group.Life, 0);

    p->Life.BatterySet(group.Battery);

    // Teleport turns the player and puts the camera behind it; a direction without a heading
    // (traced there) keeps the facing, and the camera still goes behind it.
    const float facing = ZVBhv_Player::WrapAngle(p->GetXYAngle());
    const MTH_VECTOR3& d = level.Direction;
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    p->Teleport(&level.Position, &level.Direction);
    if (!(h > kNoHeading) || !std::isfinite(h)) {
        p->SetXYAngle(facing);
        p->Camera.SetBehind(facing);
    }

    const int objectives = std::min<int>(group.ObjectiveCount, ZVBHV_PLR_REC_OBJECTIVES);
    for (int i = 0; i < objectives; ++i) {
        ZVBhv_GameManager::m_DM_Inventory.AddObjective(int(group.ObjectiveIds[i]));
        if (group.ObjectiveDone[i]) {
            ZVBhv_GameManager::m_DM_Inventory.ClearObjective(int(group.ObjectiveIds[i]));
        }
    }

    ZVBhv_PlayerGear& gear = p->Gear;
    for (int i = 0; i < ZVBHV_PLR_REC_WEAPONS; ++i) {
        const int type = group.WeaponTypes[i];
        if (type == -1) {
            continue;
        }
        gear.AddWeapon(type);
        if (group.WeaponAmmo[i] != 0) {
            gear.AddAmmo(type, group.WeaponAmmo[i]);
        }
    }
    short slot = -1;
    if (group.CurrentWeapon != -1 && gear.HasWeapon(group.CurrentWeapon, &slot)) {
        gear.SetCurrentWeaponHUD(slot, 0);
    } else {
        gear.GetNextBestWeapon(-1, 1);
    }

    for (int i = 0; i < ZVBHV_PLR_REC_DEVICES_USED; ++i) {
        const int type = group.DeviceTypes[i];
        if (type == -1) {
            continue;
        }
        gear.AddDevice(type);
        if (group.DeviceRefills[i] != 0) {
            gear.AddRefill(type, group.DeviceRefills[i]);
        }
    }
    slot = -1;
    if (group.CurrentDevice != -1 && gear.HasDevice(group.CurrentDevice, &slot)) {
        gear.SetCurrentDeviceHUD(slot, 0);
    }

    Flags |= ZVBHV_PLR_RESET_DONE;
}
