// The particle pool fed by a level script: in a one-room level with a player, the input fills a
// 4 KB block of script memory, then names the palette count table and the colours (either a
// place in the block or any address at all), writes the 18 effect map words, and gives a run of
// native records, one spawned each frame, for 120 frames of update and draw. A record is a
// native number (6 to 17, or 19) and fifteen words; a word whose top byte is 0xFE is turned into
// an address inside the block, so records reach vectors, and anything else is left as it is.
// Each frame also moves the player and takes its time from the input, and may throw a colliding
// shard, glowing shard or spark (any flags, with or without a sound block and a splash map) or a
// debris mesh at the room's floor and its steep panel, start an explosion of any form (any type,
// size and column count) or a grenade burst of any lifetime, and set the time coefficient to any
// bits. A frame may also hit the world, the player or a sprite with a bullet or a blade (any
// surface byte, normal or direction, zero included), leave a decal or an explosion mark, or
// request a combat effect of any type value and any vectors and value, with the no-blood flag
// toggled, the type picked among the table's most of the time. A frame may also start the plasma
// cannon's charge from a record of any colours, radius, centre, charge time and pull, or change a
// record that a charge reads. The particle engine runs beside the pool for 300 frames. No debris mesh outlives the
// level, every block of the pool is back at its end, and the player is shown again once no
// body-part effect runs.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"
#include "FuzzPlayerLevel.h"
#include "BHVLIB/BhvNativesFx.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Qen/Qen.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"
#include "support/WorldBuilder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kBlockBytes = 4096;
constexpr int kRecordWords = 15;
constexpr int kFrames = 300;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() {
        if (!size_) {
            return 0;
        }
        --size_;
        return *data_++;
    }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w |= uint32_t(Byte()) << (8 * i);
        }
        return w;
    }
    bool Empty() const { return size_ == 0; }

private:
    const uint8_t* data_;
    size_t size_;
};

// A word naming a place in the block, or left as it is.
uint32_t Placed(uint32_t word, uint32_t block) {
    return (word >> 24) == 0xFE ? block + ((word & 0xFFFF) % kBlockBytes & ~3u) : word;
}

void Spawn(int native, uint32_t record, const uint32_t* words) {
    switch (native) {
        case 6:
            return bhvnSpawnFx<6>(record);
        case 7:
            return bhvnSpawnFx<7>(record);
        case 8:
            return bhvnSpawnFx<8>(record);
        case 9:
            return bhvnSpawnFx<9>(record);
        case 10:
            return bhvnSpawnFx<10>(record);
        case 11:
            return bhvnSpawnFx<11>(record);
        case 12:
            return bhvnSpawnFx<12>(record);
        case 13:
            return bhvnSpawnFx<13>(record);
        case 14:
            return bhvnSpawnFx<14>(record);
        case 15:
            return bhvnSpawnFx<15>(record);
        case 16:
            return bhvnSpawnFx<16>(record);
        case 17:
            return bhvnSpawnFx<17>(record);
        default: {
            float f[7];
            std::memcpy(f, words + 3, sizeof f);
            bhvnSpawnLeaf(hostPtr<sQENOBJECT>(words[0]), hostPtr<MTH_VECTOR3>(words[1]),
                          hostPtr<MTH_VECTOR3>(words[2]), f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                          int(words[10]), int(words[11]), words[12]);
        }
    }
}

float Float(Input& in) {
    const uint32_t w = in.Word();
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

int Meshes() {
    int n = 0;
    for (sQENOBJECT* o = qenEngine->pTags[1002].pFirst; o; o = o->pNext) {
        ++n;
    }
    return n;
}

// The game particles alive: once the engine has ended, every other block is back.
int CountLive() {
    int n = 0;
    for (sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pStaticHead; p; p = p->pNext) {
        ++n;
    }
    for (sZVBHVPARTSYSPARTICLE* p = ParticleSystem.pDynamicHead; p; p = p->pNext) {
        ++n;
    }
    return n;
}

AUD_CAKE_SOUND gSound{};

// One colliding particle or debris mesh thrown from the input.
void Throw(Input& in, uint8_t what, _GDB_DELMOR_SCENE* scene) {
    MTH_VECTOR3 at{float(int8_t(in.Byte())) / 2, float(int8_t(in.Byte())) / 2,
                   float(in.Byte()) / 4};
    MTH_VECTOR3 v{float(int8_t(in.Byte())), float(int8_t(in.Byte())), float(int8_t(in.Byte()))};
    MTH_VECTOR3 acc{0, 0, -float(in.Byte())};
    const uint8_t kind = in.Byte();
    const uint32_t flags = in.Word();
    const float life = float(in.Byte()) / 16, size = float(in.Byte()) / 64;
    const float bounce = float(in.Byte()) / 128, speed = float(in.Byte()) / 8;
    const float odd = Float(in); // any bits: NaN and infinities too
    MTH_VECTOR3* velocity = (what & 16) ? nullptr : &v;
    switch (kind % 4) {
        case 0:
            ParticleSystem.AddSpark3D(&at, velocity, in.Byte(), life, size, odd, in.Word(),
                                      in.Word(), &acc, 0, odd, 1, bounce, speed, in.Byte(), flags,
                                      0, int8_t(in.Byte()), in.Byte());
            break;
        case 1:
            ParticleSystem.AddSpark3DGlow(&at, velocity, life, size, odd, in.Word(), in.Word(),
                                          &acc, 0, bounce, speed, in.Byte(), flags, 0);
            break;
        case 2:
            ParticleSystem.AddSpark(&at, velocity, life, 0.1f, size, in.Word(), in.Word(), &acc, 0,
                                    0, flags, (what & 8) ? &gSound : nullptr, in.Byte(), in.Byte(),
                                    size, odd);
            break;
        default:
            ParticleSystem.AddObject((what & 32) ? nullptr : scene, nullptr, &at, velocity, life,
                                     odd, nullptr);
            break;
    }
}

MTH_VECTOR3 Vector(Input& in, bool anyBits) {
    if (anyBits) {
        return {Float(in), Float(in), Float(in)};
    }
    return {float(int8_t(in.Byte())) / 4, float(int8_t(in.Byte())) / 4,
            float(int8_t(in.Byte())) / 4};
}

// A hit, a mark or a combat effect of any parameters.
void Hit(Input& in, uint8_t form, sQENOBJECT* const* objects) {
    const uint8_t how = in.Byte();
    const MTH_VECTOR3 at = Vector(in, how & 1);
    const MTH_VECTOR3 dir = Vector(in, how & 2);
    sQENOBJECT* object = objects[(how >> 2) % 3];
    if (how & 0x20) {
        bhvGlobalFlags ^= BHV_GFLAG_NOBLOOD;
    }
    switch (form % 4) {
        case 0:
            return Hps::SpawnImpact(Hps::tHPS_Impact_Type(int32_t(in.Word())), at,
                                    Vector(in, false), dir, int16_t(in.Word()), in.Byte(), object);
        case 1:
            return Hps::SpawnMarks(at, dir, 0, in.Byte(), in.Word(), object);
        case 2:
            return Hps::SpawnExplodeMark(at);
        default: {
            // Most requests name a type of the table, the others any value at all.
            const uint8_t pick = in.Byte();
            const auto type =
                CombosFX::eCOMBOSFX_TYPE(pick < 220 ? 1u << (pick % 10) : in.Word());
            switch (in.Byte() % 3) {
                case 0:
                    return CombosFX::SetCombosFX(type, at, dir, Float(in));
                case 1:
                    return CombosFX::SetCombosFX(type, Float(in));
                default:
                    return CombosFX::SetCombosFX(type, static_cast<unsigned char>(in.Byte() & 1));
            }
        }
    }
}

// The records the plasma charges read: the harness keeps them for the whole run, as the boss
// must; static data lies where a system's user data word can name it.
Hps::tPlasmaCannonData gPlasma[4];

void Plasma(Input& in, bool spawn) {
    Hps::tPlasmaCannonData& r = gPlasma[in.Byte() % 4];
    r.dwColorOuter = in.Word();
    r.dwColorFinal = in.Word();
    r.fSphereRadius = Float(in);
    r.vCenter = {Float(in), Float(in), Float(in)};
    r.fChargeTime = (in.Byte() & 1) ? Float(in) : float(in.Byte()) / 64;
    r.fPull = Float(in);
    if (spawn) {
        Hps::SpawnPlasmaCannon(&r);
    }
}

// An explosion or a grenade burst of any parameters.
void Explode(Input& in, uint8_t form) {
    MTH_VECTOR3 at{float(int8_t(in.Byte())) / 2, float(int8_t(in.Byte())) / 2,
                   float(in.Byte()) / 4};
    sMTHMATRIX43 m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {at.x, at.y, at.z}}};
    switch (form % 8) {
        case 0:
            return Hps::SpawnExplode0(at, Hps::EXPLOSION_TYPE(int32_t(in.Word())));
        case 1:
            return Hps::SpawnExplode0(at, Float(in), in.Byte() % 65, in.Byte() & 1);
        case 2:
            return Hps::SpawnExplode0(m);
        case 3:
            return Hps::SpawnExplodeBuzz(at, Float(in));
        case 4:
            return Hps::SpawnExplodeJamm(m, Float(in));
        case 5:
            return Hps::SpawnExplodeSmoke(at, Float(in));
        case 6:
            return Hps::SpawnExplodeBuzz(m, float(in.Byte()) / 8);
        default:
            return Hps::SpawnExplodeJamm(at, float(in.Byte()) / 8);
    }
}

int runInput(const uint8_t* data, size_t size) {
    sQENENGINECONFIG config = FuzzPlayerLevel::Config();
    config.TagCount = 1024 + 16;
    config.CameraCount = 4;
    config.LightCount = 2;
    config.DelMorMeshCount = 8;
    FuzzPlayerLevel level(config, [](sMEMX* pool) {
        WorldBuilder w;
        const float mn[3] = {-100, -100, 0}, mx[3] = {100, 100, 60};
        w.Zone(mn, mx);
        w.CellPerZone();
        // A steep panel on the floor beside the middle.
        const float n[3] = {0.76604444f, 0, -0.64278761f};
        w.Face(n, -n[0] * 20.0f, 3, {-10, 0, 10, 0, 10, 30, -10, 30});
        w.Install(pool);
    });
    if (!level.Ready()) {
        return 0;
    }
    auto* block = static_cast<uint8_t*>(
        memxAllocate(int(kBlockBytes), "script block", __FILE__, __LINE__, &level.level.pool));
    sQENOBJECT* o = block ? FuzzPlayerLevel::StartPlayer(1) : nullptr;
    if (!o) {
        return 0;
    }
    auto* player = static_cast<ZVBhv_Player*>(o->pBehaviour->pInstance.get());
    DelMorRig rig;
    rig.model(1, rig.node(1, -1, {}));
    rig.finish();
    FakeGfxContext gfx;
    gfx.cameraFrom = {0, -50, 30};
    const uint32_t blockAddress = hostAddr(block);
    uint32_t savedFx[ZVBHV_GM_FX_COUNT];
    std::memcpy(savedFx, ZVBhv_GameManager::FX, sizeof savedFx);

    Input in(data, size);
    const uint32_t blockWords = in.Byte() * 4u;
    for (uint32_t i = 0; i < blockWords && i < kBlockBytes / 4; ++i) {
        const uint32_t w = Placed(in.Word(), blockAddress);
        std::memcpy(block + 4 * i, &w, 4);
    }
    ZVBhv_GameManager::pPaletteSize = Placed(in.Word(), blockAddress);
    ZVBhv_GameManager::pPalette = ConsolePtr<void>::fromWord(Placed(in.Word(), blockAddress));
    for (uint32_t& w : ZVBhv_GameManager::FX) {
        w = in.Word();
    }

    // The objects a hit may touch: none, the player, a shown sprite.
    sQENOBJECT* sprite = qenOB_Create(QEN_OBJECT_SPRITE, 0, 0);
    if (sprite) {
        sprite->Flags |= 1;
    }
    sQENOBJECT* const objects[3] = {nullptr, o, sprite};
    o->Flags |= 1;
    const uint32_t savedFlags = bhvGlobalFlags;

    ParticleSystem.OnStartGame();
    Hps::InitializeHps();
    for (int f = 0; f < kFrames; ++f) {
        const uint8_t what = in.Byte();
        if (what & 1) {
            // A record at the block's end, its words placed.
            const int natives[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19};
            const int native = natives[in.Byte() % 13];
            uint32_t words[kRecordWords];
            for (uint32_t& w : words) {
                w = Placed(in.Word(), blockAddress);
            }
            uint8_t* record = block + kBlockBytes - sizeof words;
            std::memcpy(record, words, sizeof words);
            // Some records are spawned many times over, to reach the pool's end.
            const int times = (what & 2) ? 300 : 1;
            for (int i = 0; i < times; ++i) {
                Spawn(native, hostAddr(record), words);
            }
        }
        if (what & 4) {
            Throw(in, what, rig.scene());
        }
        if (what & 64) {
            const uint8_t form = in.Byte();
            if (form & 0x80) {
                Hit(in, form, objects);
            } else {
                Explode(in, form);
            }
        }
        if (what & 8) {
            Plasma(in, !(what & 16));
        }
        if (what & 128) {
            // Any bits: 0, negatives, NaN, tiny and huge values too.
            ZVBehaviour::SetTElapseCoef(Float(in));
        }
        player->Position = {float(int8_t(in.Byte())), float(int8_t(in.Byte())), 10.0f};
        const uint8_t dt = in.Byte();
        const float frame = dt == 0xFF ? 0.0f : float(dt + 1) / 240.0f;
        ParticleSystem.OnUpdate(frame);
        Hps::UpdateHps(frame);
        // The engine's frame destroys what was given up during it.
        qenOB_FlushDestroyQueue();
        gfx.clear();
        gfx.alphaFaces.clear();
        gfx.alphaFaceArgs.clear();
        gfx.squares.clear();
        gfx.simpleBeams.clear();
        ParticleSystem.OnDraw();
        Hps::DrawHps();
        if (in.Empty() && !(what & 1)) {
            break;
        }
    }
    Hps::ReleaseHps();
    bhvGlobalFlags = savedFlags;
    if (!(o->Flags & 1) || CombosFX::FXRunningFlags != 0) {
        std::abort();
    }
    ZVBehaviour::SetTElapseCoef(1.0f);
    if (ParticleSystem.pPool && ParticleSystem.pPool->used != CountLive()) {
        std::abort();
    }
    ParticleSystem.OnEndGame();
    qenOB_FlushDestroyQueue();
    if (Meshes() != 0) {
        std::abort();
    }
    qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    std::memcpy(ZVBhv_GameManager::FX, savedFx, sizeof savedFx);
    ZVBhv_GameManager::pPaletteSize = 0;
    ZVBhv_GameManager::pPalette = nullptr;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
