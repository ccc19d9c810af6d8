// A level of up to eight security managers, camera bodies, camera heads, double-gun turrets,
// supports of the wrong class and plain objects, each loaded from setup chunks the input writes
// (any id, any length), whose words may name the level's objects, an object that is not there
// or the object itself; then 180 frames in which the input shoots at objects (any shoot type,
// the player, another object or no shooter), switches them on and off, starts custom shooting
// with any times at any target, destroys objects, saves the level state and loads it back with
// its words replaced (dead, alive or anything), asks bodies for their view camera, and every
// object is updated, drawn and drawn on the map.
//
// Input: byte 0 the object count (1 to 8); per object a kind byte, a chunk count and per chunk
// an id byte (bit 4: the class's own level), a length byte and that many payload bytes, in which
// every 4-byte word below 65536 is replaced by the UID its low byte picks; then three bytes per
// frame.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNativesDevices.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CameraDetector.h"
#include "BHVLIB/ZVBhv_CameraType01.h"
#include "BHVLIB/ZVBhv_DoubleGunTurret.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVLevelMap.h"
#include "CORE/Qen/Qen.h"
#include "support/FakeGfxContext.h"
#include "support/LevelFileBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

sQENBEHAVIOURLIB gLibrary{};
constexpr int kMaxObjects = 8;
constexpr int kFrames = 180;
constexpr uint32_t kFirstUid = 100;
constexpr uint32_t kAbsentUid = 0x9999;
constexpr float kDt = 1.0f / 30.0f;
const eBHVCLASS kKinds[6] = {BHVCLASS_SecurityManager, BHVCLASS_CameraType01,
                             BHVCLASS_CameraDetector,  BHVCLASS_DoubleGunTurret,
                             BHVCLASS_Linker,          BHVCLASS_Basic};
// Class levels above the one the input's first setup goes to; the classes built on the
// security component take a second setup, their own.
constexpr int kEmpty[6] = {3, 2, 3, 3, 2, 1};
constexpr bool kComponent[6] = {false, false, true, true, false, false};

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
    float real() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w |= uint32_t(next()) << (8 * i);
        }
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
};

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
    LevelFileBuilder lf;
    LevelConfig config;
    config.tags = 1100; // spawned objects go to tags 1009 and 1012
    config.staticSize = 64 * 1024;
    lf.config(config).currentTag(1);
    for (int i = 0; i < n; ++i) {
        const int kind = in.next() % 6;
        ChunkBuilder setup[2];
        const int chunks = in.next() % 6;
        for (int c = 0; c < chunks; ++c) {
            const uint8_t id = in.next();
            std::vector<uint8_t> payload(in.next() % 28);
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
            setup[(id >> 4) & 1].slave(id & 15, payload.data(), payload.size());
        }
        uint8_t classId[16];
        bhvClassIdBytes(kKinds[kind], classId);
        lf.object(QEN_OBJECT_XNODE).uid(kFirstUid + uint32_t(i)).translation({50, 50, 20});
        lf.classId(classId);
        for (int k = 0; k < kEmpty[kind]; ++k) {
            lf.classSetup({});
        }
        lf.classSetup(setup[0].bytes());
        if (kComponent[kind]) {
            lf.classSetup(setup[1].bytes());
        }
        lf.end();
    }
    std::vector<uint8_t> file = lf.bytes();

    FakeGfxContext gfx;
    gfx.freeMapSlot = 40;
    gfx.cameraFrom = {0, 0, 20};
    gfx.cameraAt = {50, 50, 20};
    uint32_t mapColours[7] = {1, 2, 3, 4, 5, 6, 7};
    ZVBhv_GameManager::DrawMapColor = mapColours;
    ZVBhv_GameManager::DrawMapSize = 7;
    ZVBhv_GameManager::DifficultySetting[20] = 1.0f;
    FuzzEngine level(16 * 1024 * 1024);
    sQENENGINE* e = level.Load(file, true);
    if (!e) {
        ZVBhv_GameManager::DrawMapColor = nullptr;
        ZVBhv_GameManager::DrawMapSize = 0;
        return 0;
    }
    sQENOBJECT* playerObject = qenOB_Create(QEN_OBJECT_XNODE, 2, 0);
    if (playerObject) {
        qenBH_Attach(playerObject, &ZVBhv_Player::UCID);
    }
    e->Flags |= QEN_ENFLAG_RUNNING;
    qenEV_SendToAll(QEN_EVENT_STARTGAME, nullptr, 0, 0);
    ZVLevelMap map;

    for (int f = 0; f < kFrames; ++f) {
        const uint8_t a = in.next(), b = in.next(), c = in.next();
        sQENOBJECT* chosen = qenOB_FindByUID(kFirstUid + uint32_t(b % n));
        sQENOBJECT* other = qenOB_FindByUID(kFirstUid + uint32_t(c % n));
        if (chosen && (a & 1)) {
            ZVBHV_SHOOT shot{};
            shot.ShootType = a >> 4;
            shot.Damage = 1.0f;
            shot.Impact = {50, 50 - float(c), 20};
            shot.Direction = (c & 1) ? MTH_VECTOR3{0, 1, 0} : MTH_VECTOR3{0, 0, 0};
            shot.Normal = (c & 2) ? MTH_VECTOR3{0, -1, 0} : MTH_VECTOR3{0, 0, 0};
            shot.pShooter = (a & 2) ? playerObject : (a & 4) ? other : nullptr;
            qenEV_Send(chosen, QEN_EVENT_SHOOT, nullptr, hostAddr(&shot), 0);
        }
        if (chosen && (b & 8)) {
            const QEN_EVENT events[3] = {QEN_EVENT_ACTIVATE, QEN_EVENT_DEACTIVATE,
                                         QEN_EVENT_ACTION};
            qenEV_Send(chosen, events[(b >> 4) % 3], nullptr, 0, 0);
        }
        if (a & 8) {
            const float wait = (c & 1) ? in.real() : float(c & 7) * 0.1f;
            const float shoot = (c & 2) ? in.real() : float(c >> 4) * 0.1f;
            bhvnDoubleGunTurretCustomShoot(chosen, (c & 4) ? playerObject : other, wait, shoot);
        }
        if (ZVBehaviour* bhv = bhvInstance(chosen); bhv && (c & 8)) {
            if (bhv->IsKindOf(ZVBhv_CameraType01::UCID)) {
                auto* body = static_cast<ZVBhv_CameraType01*>(bhv);
                (c & 16) ? body->ReleaseCameraObj() : (void)body->GetCameraObj();
                (void)body->GetCameraName();
            }
        }
        if ((a & 32) && (b & 1)) {
            IoExSaveLevelState();
            uint32_t* words = reinterpret_cast<uint32_t*>(ZVBhv_IO::GetLevelStateBuffer());
            const uint32_t choices[4] = {0x20000000u, 0u, 0xFFFFFFFFu, 0x7FC00000u};
            for (int w = 0; w < n; ++w) {
                if ((c >> (w % 8)) & 1) {
                    words[w] = choices[(a >> 6) & 3];
                }
            }
            IoExLoadLevelState();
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
                if (ZVBehaviour* bhv = bhvInstance(o)) {
                    bhv->DrawInMap(&map, 20.0f, 0.0f);
                }
            }
        }
        gfx.clear();
        gfx.squares.clear();
        gfx.alphaFaces.clear();
        gfx.alphaFaceArgs.clear();
        qenOB_FlushDestroyQueue();
    }

    e->Flags |= QEN_ENFLAG_ENDPASS;
    qenEV_SendToAll(QEN_EVENT_ENDGAME, nullptr, 0, 0);
    e->Flags &= ~uint16_t(QEN_ENFLAG_ENDPASS | QEN_ENFLAG_RUNNING);
    ZVBhv_GameManager::DrawMapColor = nullptr;
    ZVBhv_GameManager::DrawMapSize = 0;
    ZVBhv_SecurityManager::SetNoAlert(0);
    if (ZVBhv_SecurityManager::nSMs != 0 || ZVBhv_SecurityComponent::pFirstComponent) {
        __builtin_trap();
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
