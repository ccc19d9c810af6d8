// A level of up to eight lasers (plain, alarm, invisible, burning), beams, electric beams,
// security managers, laser walls with their panels (sprites, or objects of another type) and
// plain objects, each loaded from setup chunks the input writes (any id,
// any length: reflections up to 255, aim vectors zero or huge, widths, flags, lifetimes), whose
// words may name the level's objects, an object that is not there or the object itself; then
// 120 drawn frames in which the input moves objects into
// and out of the beams, switches them on and off, applies alert levels, freezes the game,
// destroys objects, and saves the level state and loads it back with its words replaced.
//
// Input: byte 0 the object count (1 to 8); per object a kind byte, a chunk count and per chunk
// an id byte (bits 4 and 5: which class level), a length byte and that many payload bytes, in
// which every 4-byte word below 65536 is replaced by the UID its low byte picks; then three
// bytes per frame. A panel reads one more byte (bit 0: not a sprite; bits 1 and 2: the order its
// corners are stored in) and eight for its corners before its chunks.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Beam.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_Laser.h"
#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"
#include "support/FakeGfxContext.h"
#include "support/LevelFileBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

sQENBEHAVIOURLIB gLibrary{};
constexpr int kMaxObjects = 8;
constexpr int kFrames = 120;
constexpr uint32_t kFirstUid = 100;
constexpr uint32_t kAbsentUid = 0x9999;
constexpr float kDt = 1.0f / 30.0f;
constexpr int kKinds = 13;
constexpr int kUnitKind = 12;
const eBHVCLASS kClasses[kKinds] = {
    BHVCLASS_Laser,           BHVCLASS_SensorLaser, BHVCLASS_InvisibleLaser,
    BHVCLASS_DangerousLaser,  BHVCLASS_Beam,        BHVCLASS_BeamElectric,
    BHVCLASS_SecurityManager, BHVCLASS_Basic,       BHVCLASS_PlaneSensorLaser,
    BHVCLASS_FanSensorLaser,  BHVCLASS_LaserWall,   BHVCLASS_UpDownLaser,
    BHVCLASS_LaserWallUnit};
// Class levels above the first the input writes, and how many it writes.
constexpr int kEmpty[kKinds] = {3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3};
constexpr int kLevels[kKinds] = {2, 3, 3, 3, 2, 3, 1, 1, 3, 3, 2, 1, 1};

// An audio context that hands out handles and forgets them.
class QuietAud : public cAUDCONTEXT {
public:
    QuietAud() : previous_(pAudContext) { pAudContext = this; }
    ~QuietAud() override { pAudContext = previous_; }
    uint32_t QuickPlaySound(AUD_CAKE_SOUND*, int) override { return next_++; }

private:
    cAUDCONTEXT* previous_;
    uint32_t next_ = 1;
};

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
    config.tags = 1100;
    config.staticSize = 64 * 1024;
    config.sprites = kMaxObjects;
    lf.config(config).currentTag(1);
    for (int i = 0; i < n; ++i) {
        const int kind = in.next() % kKinds;
        const uint8_t shape = kind == kUnitKind ? in.next() : 1;
        float corners[8] = {};
        if (kind == kUnitKind) {
            for (int k = 0; k < 4; ++k) {
                const int slot = (k + (shape >> 1)) & 3;
                corners[slot] = float(int(in.next()) - 128) * 0.5f;
                corners[4 + slot] = float(int(in.next()) - 128) * 0.5f;
            }
        }
        ChunkBuilder setup[3];
        const int chunks = in.next() % 8;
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
            setup[((id >> 4) & 3) % kLevels[kind]].slave(id & 15, payload.data(), payload.size());
        }
        uint8_t classId[16];
        bhvClassIdBytes(kClasses[kind], classId);
        const MTH_VECTOR3 at{10.0f * float(i), 50, 20};
        if (shape & 1) {
            lf.object(QEN_OBJECT_XNODE).uid(kFirstUid + uint32_t(i)).translation(at);
        } else {
            lf.object(QEN_OBJECT_SPRITE).uid(kFirstUid + uint32_t(i));
            lf.chunks()
                .master(QENIO_OB_SPRITE)
                .slave(1, corners, sizeof corners)
                .slaveOf(7, at)
                .end();
        }
        lf.classId(classId);
        for (int k = 0; k < kEmpty[kind]; ++k) {
            lf.classSetup({});
        }
        for (int k = 0; k < kLevels[kind]; ++k) {
            lf.classSetup(setup[k].bytes());
        }
        lf.end();
    }
    std::vector<uint8_t> file = lf.bytes();

    FakeGfxContext gfx;
    gfx.freeMapSlot = 40;
    QuietAud aud;
    ZVBhv_GameManager::DifficultySetting[20] = 1.0f;
    FuzzEngine level(16 * 1024 * 1024);
    sQENENGINE* e = level.Load(file, true);
    if (!e) {
        return 0;
    }
    sQENOBJECT* playerObject = qenOB_Create(QEN_OBJECT_XNODE, 2, 0);
    if (playerObject) {
        qenBH_Attach(playerObject, &ZVBhv_Player::UCID);
    }
    e->Flags |= QEN_ENFLAG_RUNNING;
    qenEV_SendToAll(QEN_EVENT_STARTGAME, nullptr, 0, 0);
    qenEV_SendToAll(QEN_EVENT_POSTSTARTGAME, nullptr, 0, 0);

    for (int f = 0; f < kFrames; ++f) {
        const uint8_t a = in.next(), b = in.next(), c = in.next();
        sQENOBJECT* chosen = qenOB_FindByUID(kFirstUid + uint32_t(b % n));
        if (chosen && (a & 1)) {
            MTH_VECTOR3 at;
            chosen->pVTable->GetPosition(chosen, &at);
            at.x += float(int(c) - 128) * 0.5f;
            at.z += float(int(a >> 4) - 8);
            chosen->pVTable->SetPosition(chosen, &at);
        }
        if (chosen && (a & 2)) {
            const QEN_EVENT events[3] = {QEN_EVENT_ACTIVATE, QEN_EVENT_DEACTIVATE,
                                         QEN_EVENT_ACTION};
            qenEV_Send(chosen, events[(b >> 4) % 3], nullptr, 0, 0);
        }
        if (ZVBehaviour* bhv = bhvInstance(chosen); bhv && (a & 4)) {
            if (bhv->IsKindOf(ZVBhv_Laser::UCID)) {
                static_cast<ZVBhv_Laser*>(bhv)->SetStatus(int8_t(c % 4));
            }
        }
        if (ZVBehaviour* bhv = bhvInstance(chosen); bhv && (a & 16)) {
            if (bhv->IsKindOf(ZVBhv_LaserWall::UCID)) {
                ZVBHV_SHOOT shot{};
                shot.Damage = float(int(c) - 64);
                chosen->pVTable->GetPosition(chosen, &shot.Impact);
                shot.Normal = {1, 0, 0};
                shot.pShooter = playerObject;
                auto* wall = static_cast<ZVBhv_LaserWall*>(bhv);
                wall->OnShoot(&shot);
                wall->OnCollide(&shot);
            }
        }
        if (a & 8) {
            ZVBhv_GameManager::SetFreeze(c & 1);
        }
        ZVBhv_GameManager::Flags = (c & 64) ? (ZVBhv_GameManager::Flags | ZVBHV_GM_FLAG_VISION)
                                            : (ZVBhv_GameManager::Flags & ~ZVBHV_GM_FLAG_VISION);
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
            if (o) {
                o->pVTable->Draw(o);
                (void)o->pVTable->GetBoundPtr(o);
            }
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
        gfx.clear();
        gfx.beams.clear();
        gfx.squares.clear();
        qenOB_FlushDestroyQueue();
    }

    e->Flags |= QEN_ENFLAG_ENDPASS;
    qenEV_SendToAll(QEN_EVENT_ENDGAME, nullptr, 0, 0);
    e->Flags &= ~uint16_t(QEN_ENFLAG_ENDPASS | QEN_ENFLAG_RUNNING);
    ZVBhv_GameManager::SetFreeze(0);
    ZVBhv_GameManager::Flags &= ~ZVBHV_GM_FLAG_VISION;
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
