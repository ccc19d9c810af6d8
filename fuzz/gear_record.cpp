// The player's gear re-added from a saved group record the way the respawn does it: the input's
// first 212 bytes are the record taken as they come (weapon types and rounds, device types and
// refills, the stored selections), and the rest is a sequence of gear calls and button ticks,
// four bytes each. Whatever the bytes, the counts stay within the slot arrays and the deferred
// removals within their queue.
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerRecords.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Input/Inp.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/ScriptAssembler.h"
#include "support/WorldBuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace vsm;

// Also the offset at which the gear operations begin in the input.
constexpr size_t kGroupBytes = sizeof(ZVBHV_PLR_GROUPRECORD);

// A one-function script module: PlayerSetSetting ignores its arguments and returns 0. The bytes
// are built once and reused, while each input gets its own rig.
struct Script {
    std::vector<uint8_t> module;
    Script() {
        ScriptAssembler a;
        a.label("set").enter().pushi(0).op(SETRET).leave();
        a.exportCode("PlayerSetSetting", "set");
        module = a.build();
    }
};

void buildRoom(sMEMX* pool) {
    WorldBuilder w;
    const float mn[3] = {-100, -100, 0}, mx[3] = {100, 100, 50};
    w.Zone(mn, mx);
    w.CellPerZone();
    w.Install(pool);
}

// Traps on a count beyond its array's capacity, so a bad count stops the run even if no memory
// access has gone wrong yet. A count equal to the capacity is allowed.
void check(const ZVBhv_PlayerGear& g) {
    if (g.WeaponCount > ZVBHV_PLR_GEAR_WEAPON_SLOTS ||
        g.DeviceCount > ZVBHV_PLR_GEAR_DEVICE_SLOTS ||
        g.DeferredCount > uint32_t(ZVBHV_PLR_GEAR_DEFERRED_MAX)) {
        __builtin_trap();
    }
}

// Adds each weapon before its rounds and each device before its refills, with types and amounts
// straight from the record. Checking after each pair ties a trap to the entry that caused it.
void readd(ZVBhv_PlayerGear& g, const ZVBHV_PLR_GROUPRECORD& r) {
    for (int i = 0; i < ZVBHV_PLR_REC_WEAPONS; ++i) {
        g.AddWeapon(r.WeaponTypes[i]);
        g.AddAmmo(r.WeaponTypes[i], r.WeaponAmmo[i]);
        check(g);
    }
    for (int i = 0; i < ZVBHV_PLR_REC_DEVICES; ++i) {
        g.AddDevice(r.DeviceTypes[i]);
        g.AddRefill(r.DeviceTypes[i], r.DeviceRefills[i]);
        check(g);
    }
    short slot;
    // The record stores the selection as a type, while the HUD call takes a slot. `slot` has no
    // value until HasWeapon succeeds, so it is read only inside the branch.
    if (g.HasWeapon(r.CurrentWeapon, &slot)) {
        g.SetCurrentWeaponHUD(slot, 0);
    }
    if (g.HasDevice(r.CurrentDevice, &slot)) {
        g.SetCurrentDeviceHUD(slot, 0);
    }
}

void step(ZVBhv_Player& p, const uint8_t* op) {
    ZVBhv_PlayerGear& g = p.Gear;
    // a runs from -128 to 127. b is a signed 16-bit value times 4099, which still fits an int:
    // bytes 02 00 give 8198, and the extremes are near 134 million either way. As 4099 is odd, b
    // keeps the parity of op[2].
    const int a = int8_t(op[1]), b = int(int16_t(op[2] | op[3] << 8)) * 4099;
    auto set = [](ZVBhv_Condition& c, bool on) {
        c.Set(on ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
    };
    switch (op[0] % 16) {
        case 0:
            g.AddWeapon(a);
            break;
        case 1:
            g.AddDevice(a);
            break;
        case 2:
            g.DeleteWeapon(a);
            break;
        case 3:
            g.DeleteDevice(a);
            break;
        case 4:
            g.AddAmmo(a, b);
            break;
        case 5:
            g.AddRefill(a, b);
            break;
        case 6:
            g.SetCurrentWeaponHUD(b, 1);
            break;
        case 7:
            g.SetCurrentDeviceHUD(b, 1);
            break;
        case 8:
            // The remainder keeps the sign of a, so this gives -6 to 6 and negative states are
            // tried too.
            g.WeaponState = a % 7;
            break;
        case 9:
            g.DeviceState = a % 5;
            g.CurrentDeviceType = a / 5;
            break;
        case 10:
            // Uses the unsigned byte rather than a, since a negative shift count would be
            // undefined.
            g.Flags ^= 1u << (op[1] % 32);
            break;
        case 11:
            // Odd negative values count as well: -3 % 2 is -1, which is true, so odd values give
            // mode -1 and even ones 0.
            g.SetCurrentMode(a % 2 ? -1 : 0);
            g.SetCurrentModeDevice(b % 2 ? -1 : 0);
            break;
        case 12:
            ZVBhv_PowerUp::UpdatePowerUp(a, b);
            break;
        case 13:
            ZVBhv_PowerUp::DeletePowerUp(a);
            ZVBhv_PowerUp::GetCount(b);
            break;
        case 14:
            g.GetNextBestWeapon(a, b & 1);
            g.GetCurrentDeviceHUD();
            g.IsGearActive(a);
            break;
        default:
            set(p.CondShootTouched, op[1] & 1);
            set(p.CondEquipWeaponTouched, op[1] & 2);
            set(p.CondActionDeviceTouched, op[1] & 4);
            // These two bits are inverted: a set bit passes 0 and a clear one passes 1. The touch
            // conditions are set first so that this tick sees them.
            g.CheckEquipUnequipWeapon(op[1] & 8 ? 0 : 1);
            g.CheckEquipUnequipDevice(op[1] & 16 ? 0 : 1);
            g.Update60();
            g.GetWeaponRegion(g.HUDWeapon);
            g.GetDeviceRegion(g.HUDDevice);
            g.ShowDeviceRefill(g.HUDDevice);
            g.DeviceCanBeUsed(g.HUDDevice);
            break;
    }
    // Runs after every operation, so a trap points at the one that broke a limit.
    check(g);
}

int runInput(const uint8_t* data, size_t size) {
    static const Script script;
    FuzzPlayerLevel level(FuzzPlayerLevel::Config(), buildRoom);
    if (!level.Ready()) {
        return 0;
    }
    ScriptRig rig(script.module);
    qenVSSvc_SetLevel({rig.engine, rig.thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    // The controller state is global; clearing it before the input object starts keeps one input's
    // outcome independent of the last.
    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
    // Rows with small maxima, so that counts run into them.
    for (ZVBHV_GM_GEARSETTINGS& row : ZVBhv_GameManager::GearSettings) {
        row = {};
        row.Words[0] = 30;
        row.Words[1] = 6;
        row.Words[2] = 10;
    }
    ZVBHV_PLR_GROUPRECORD record{};
    // An input shorter than the record leaves the remaining fields zero, and the operation loop
    // below then does not run.
    std::memcpy(&record, data, std::min(size, kGroupBytes));
    if (sQENOBJECT* o = FuzzPlayerLevel::StartPlayer(1)) {
        if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
            readd(p->Gear, record);
            // Only whole groups of four are used: with a 212-byte record, 221 bytes give steps at
            // 212 and 216, and the last byte is dropped.
            for (size_t at = kGroupBytes; at + 4 <= size; at += 4) {
                step(*p, data + at);
            }
        }
        // Sent even if no player instance was found, and before the script services it might call
        // are removed.
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    qenVSSvc_SetLevel({});
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
