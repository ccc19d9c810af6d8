// A level of up to eight security managers, components, alarm zones and alarm lights, each
// loaded from setup chunks the input writes (any id, any length), whose words may name the
// level's objects, an object that is not there or the object itself; then 120 frames in which
// the input moves the player in and out of the zones, raises script alarms, freezes the game and
// the components, resets every manager, warns and clears warnings, switches objects on and off
// and destroys them, and the lights are drawn.
//
// Input: byte 0 the object count (1 to 8); per object a kind byte (manager, component, zone,
// light), a chunk count and per chunk an id byte (bit 3: the class's own level), a length byte
// and that many payload bytes, in which every 4-byte word below 65536 is replaced by the UID its
// low byte picks (an object's, one not there, or the object's own); then two bytes per frame.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_AlarmLight.h"
#include "BHVLIB/ZVBhv_AlarmZone.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_XGone.h"
#include "support/FakeGfxContext.h"
#include "support/LevelFileBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

sQENBEHAVIOURLIB gLibrary{};
constexpr int kMaxObjects = 8;
constexpr int kFrames = 120;
constexpr uint32_t kFirstUid = 100;
constexpr uint32_t kAbsentUid = 0x9999;
constexpr float kDt = 1.0f / 30.0f;
const eBHVCLASS kKinds[4] = {BHVCLASS_SecurityManager, BHVCLASS_SecurityComponent,
                             BHVCLASS_AlarmZone, BHVCLASS_AlarmLight};

struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t next() {
        if (!size) {
            return 0;
        }
        --size;
        return *data++;
    }
};

// The extruded square every zone is: (0, 0) to (100, 100), 40 high.
void zoneVolume(LevelFileBuilder& lf) {
    const sXGVertex outline[4] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    sXGEdge edges[4] = {};
    const sXGInfos infos{0, 0xFF, {0xFF, 0xFF}, {0, 0}};
    const float height = 40.0f;
    lf.chunks()
        .master(0x80000003)
        .slave(1, outline, sizeof outline)
        .slave(13, edges, sizeof edges)
        .slave(3, &infos, sizeof infos)
        .slaveOf(5, height)
        .end();
}

alignas(64) uint8_t gPlayerMemory[sizeof(ZVBhv_Player)];

int runInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzzHostReady();
        bhvLib_Initialize(0, &gLibrary);
        qenBL_SetBehaviourLibrary(&gLibrary);
        qenBL_RegisterBehaviours();
        ready = true;
    }
    Reader in{data, size};
    const int n = 1 + in.next() % kMaxObjects;
    int kinds[kMaxObjects];
    LevelFileBuilder lf;
    LevelConfig config;
    config.tags = 1100; // spawned objects go to tag 1012
    config.xgones = kMaxObjects;
    config.staticSize = 64 * 1024;
    lf.config(config).currentTag(1);
    for (int i = 0; i < n; ++i) {
        kinds[i] = in.next() % 4;
        std::vector<uint8_t> levels[2];
        ChunkBuilder setup[2];
        const int chunks = in.next() % 5;
        for (int c = 0; c < chunks; ++c) {
            const uint8_t id = in.next();
            std::vector<uint8_t> payload(in.next() % 24);
            for (uint8_t& b : payload) {
                b = in.next();
            }
            for (size_t w = 0; w + 4 <= payload.size(); w += 4) {
                if (payload[w + 2] == 0 && payload[w + 3] == 0) {
                    const int pick = payload[w] % (n + 2);
                    const uint32_t uid = pick < n    ? kFirstUid + uint32_t(pick)
                                         : pick == n ? kAbsentUid
                                                     : kFirstUid + uint32_t(i);
                    std::memcpy(&payload[w], &uid, 4);
                }
            }
            setup[(id >> 3) & 1].slave(id & 7, payload.data(), payload.size());
        }
        uint8_t classId[16];
        bhvClassIdBytes(kKinds[kinds[i]], classId);
        lf.object(kinds[i] == 2 ? QEN_OBJECT_XGONE : QEN_OBJECT_XNODE).uid(kFirstUid + uint32_t(i));
        if (kinds[i] == 2) {
            zoneVolume(lf);
        } else {
            lf.translation({50, 50, 20});
        }
        lf.classId(classId).classSetup({}).classSetup({}).classSetup({});
        lf.classSetup(setup[0].bytes());
        if (kinds[i] >= 2) {
            lf.classSetup(setup[1].bytes());
        }
        lf.end();
    }
    std::vector<uint8_t> file = lf.bytes();

    FakeGfxContext gfx;
    gfx.freeMapSlot = 40;
    gfx.cameraFrom = {0, 0, 20};
    gfx.cameraAt = {50, 50, 20};
    ZVBhv_GameManager::DifficultySetting[20] = 1.0f;
    FuzzEngine level(16 * 1024 * 1024);
    sQENENGINE* e = level.Load(file, true);
    if (!e) {
        return 0;
    }
    sQENOBJECT* playerObject = qenOB_Create(QEN_OBJECT_XNODE, 2, 0);
    ZVBhv_Player* player = nullptr;
    if (playerObject) {
        player = new (gPlayerMemory) ZVBhv_Player(playerObject);
        ZVBhv_Player::pZVPlayers[0] = player;
        ZVBhv_Player::nPlayers = 1;
    }
    e->Flags |= QEN_ENFLAG_RUNNING;
    qenEV_SendToAll(QEN_EVENT_STARTGAME, nullptr, 0, 0);

    for (int f = 0; f < kFrames; ++f) {
        const uint8_t a = in.next(), b = in.next();
        sQENOBJECT* chosen = qenOB_FindByUID(kFirstUid + uint32_t(b % n));
        if (player) {
            player->Position = (a & 1) ? MTH_VECTOR3{50, 50, 0} : MTH_VECTOR3{300, 300, 0};
        }
        if (a & 2) {
            MTH_VECTOR3 at{1, 2, 3};
            ZVBhv_SecurityComponent::TriggerAlarm(&at, playerObject, ZVBHV_ALARM_TYPE(a >> 4),
                                                  chosen);
        }
        if (a & 4) {
            ZVBhv_GameManager::SetFreeze(ZVBhv_GameManager::GetFreeze() ? 0 : 1);
        }
        if (a & 8) {
            ZVBhv_SecurityManager::GlobalReset();
        }
        if (a & 16) {
            ZVBhv_SecurityComponent::SetFreezeAll(a & 32 ? 1 : -1);
        }
        if (chosen && (b & 8)) {
            qenEV_Send(chosen, (b & 16) ? QEN_EVENT_ACTIVATE : QEN_EVENT_DEACTIVATE, nullptr, 0, 0);
        }
        if (ZVBhv_SecurityManager* m = ZVBhv_SecurityManager::Of(chosen); m && (b & 32)) {
            if (ZVBehaviour* warned = bhvInstance(qenOB_FindByUID(kFirstUid + uint32_t(a % n)))) {
                (b & 64) ? m->SetWarning(warned) : m->ClrWarning(warned);
            }
        }
        if (chosen && (b & 128) && (a & 64)) {
            zvbuDestroyObject(chosen);
        }
        for (int i = 0; i < n; ++i) {
            sQENOBJECT* o = qenOB_FindByUID(kFirstUid + uint32_t(i));
            if (o && o->pBehaviour && (o->pBehaviour->Flags & 0x1)) {
                uint32_t dt;
                std::memcpy(&dt, &kDt, 4);
                qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, dt, 0);
            }
        }
        ZVBhv_SecurityManager::CalculateAlertLevel();
        ZVBhv_SecurityManager::m_StackNum = 0;
        for (int i = 0; i < n; ++i) {
            sQENOBJECT* o = qenOB_FindByUID(kFirstUid + uint32_t(i));
            if (o) {
                o->pVTable->Draw(o);
            }
        }
        gfx.clear();
        gfx.squares.clear();
        qenOB_FlushDestroyQueue();
    }

    e->Flags |= QEN_ENFLAG_ENDPASS;
    qenEV_SendToAll(QEN_EVENT_ENDGAME, nullptr, 0, 0);
    e->Flags &= ~uint16_t(QEN_ENFLAG_ENDPASS | QEN_ENFLAG_RUNNING);
    if (player) {
        player->~ZVBhv_Player();
    }
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    ZVBhv_Player::nPlayers = 0;
    ZVBhv_GameManager::SetFreeze(0);
    ZVBhv_SecurityManager::SetNoAlert(0);
    // Every manager, component and warning left with the level.
    if (ZVBhv_SecurityManager::nSMs != 0 || ZVBhv_SecurityComponent::pFirstComponent ||
        ZVBhv_SecurityManager::m_StackWarningNum != 0) {
        __builtin_trap();
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
