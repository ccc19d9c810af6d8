// The player's two saved records as a memory card gives them back: the input's first 212 bytes
// are the group part and the next 284 the level part (bytes missing are zeros). Both are loaded
// through the load broadcasts, one frame respawns the player from them, its continue point is
// recorded again, and one more frame runs. Whatever the bytes, what a reader of the records indexes or divides by must
// come out in range.
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/ScriptAssembler.h"
#include "support/WorldBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace vsm;

constexpr size_t kGroupBytes = sizeof(ZVBHV_PLR_GROUPRECORD);
constexpr size_t kLevelBytes = sizeof(ZVBHV_PLR_LEVELRECORD);

// "PlayerSetSetting" leaves the presets as they are.
struct Script {
    std::vector<uint8_t> module;
    Script() {
        ScriptAssembler a;
        a.label("set").enter().pushi(0).op(SETRET).leave();
        a.exportCode("PlayerSetSetting", "set");
        module = a.build();
    }
};

// A plain room, 200 by 200, 50 high.
void buildRoom(sMEMX* pool) {
    WorldBuilder w;
    const float mn[3] = {-100, -100, 0}, mx[3] = {100, 100, 50};
    w.Zone(mn, mx);
    w.CellPerZone();
    w.Install(pool);
}

bool finite3(const MTH_VECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void checkLoaded(const ZVBhv_Player& p) {
    const ZVBHV_PLR_GROUPRECORD& g = p.GroupRecord;
    const ZVBHV_PLR_LEVELRECORD& l = p.LevelRecord;
    bool sound = g.ObjectiveCount <= ZVBHV_PLR_REC_OBJECTIVES &&
                 l.ScannedCount <= uint32_t(ZVBHV_PLR_REC_RETINAS) && std::isfinite(g.Life) &&
                 g.Life > 0.0f && std::isfinite(g.Battery) && finite3(l.Position) &&
                 finite3(l.Direction) && g.CurrentWeapon >= -1 && g.CurrentWeapon <= 10 &&
                 g.CurrentDevice >= -1 && g.CurrentDevice <= 6;
    for (int i = 0; i < ZVBHV_PLR_REC_WEAPONS; ++i) {
        sound = sound && g.WeaponTypes[i] >= -1 && g.WeaponTypes[i] <= 10;
    }
    for (int i = 0; i < ZVBHV_PLR_REC_DEVICES_USED; ++i) {
        sound = sound && g.DeviceTypes[i] >= -1 && g.DeviceTypes[i] <= 6;
    }
    if (!sound) {
        __builtin_trap();
    }
}

int runInput(const uint8_t* data, size_t size) {
    static const Script script;
    FuzzPlayerLevel level(FuzzPlayerLevel::Config(), buildRoom);
    if (!level.Ready()) {
        return 0;
    }
    ScriptRig rig(script.module);
    qenVSSvc_SetLevel({rig.engine, rig.thread, nullptr, nullptr, nullptr, nullptr, nullptr});
    std::memset(inpControlers, 0, sizeof inpControlers);
    ZVBhv_GameManager::Input.OnStartGame();
    ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);

    uint8_t* group = ZVBhv_IO::GetGroupStateBuffer();
    uint8_t* levelPart = ZVBhv_IO::GetLevelStateBuffer();
    std::memset(group, 0, kGroupBytes);
    std::memset(levelPart, 0, kLevelBytes);
    const size_t g = std::min(size, kGroupBytes);
    std::memcpy(group, data, g);
    std::memcpy(levelPart, data + g, std::min(size - g, kLevelBytes));

    if (sQENOBJECT* o = FuzzPlayerLevel::StartPlayer(1)) {
        IoExLoadGroupState();
        IoExLoadLevelState();
        if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
            checkLoaded(*p);
            const float dt = 1.0f / 60;
            uint32_t dtBits;
            std::memcpy(&dtBits, &dt, 4);
            // The loads left the player respawning: its tick restores the records as loaded.
            qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dtBits, 0);
            if (!std::isfinite(p->GetXYAngle()) || !finite3(p->Position)) {
                __builtin_trap();
            }
            const MTH_VECTOR3 at = p->LevelRecord.Position, dir = p->LevelRecord.Direction;
            p->SetContinueData(&at, &dir);
            qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dtBits, 0);
        }
        qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    qenVSSvc_SetLevel({});
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
