// The player's animation on any model scene and animation package: both loaded by the real
// loaders from the input, the scene bound to a model object that carries a player, then a
// sequence of pushes, updates, event queries, fades and custom systems on its three stacks.
//
// Input: u32 scene size, the scene, u32 package size, the package, then operations of one
// kind byte and its fields (see Next).

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "FuzzLowStack.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Backs gPS2MemoryPool. It is sized on the first input and then kept, so later inputs reuse the
// same block with whatever bytes the last one left in it.
std::vector<uint8_t> gScratch;
// Volatile, so the store of EventChanged's result has to be made and the result counts as used.
volatile int gSink;

struct Reader {
    const uint8_t* p;
    size_t left;
    // Copies with memcpy because the fields are packed and p may be unaligned. When too few bytes
    // remain it returns zero and drops them: a float asked for with 3 bytes left gives 0 and sets
    // left to 0, which also ends the loop in Run.
    template <class T> T Take() {
        T v{};
        if (left >= sizeof v) {
            std::memcpy(&v, p, sizeof v);
            p += sizeof v;
            left -= sizeof v;
        } else {
            left = 0;
        }
        return v;
    }
    // The stored size is clamped to what remains, so a size of 1000 with 10 bytes left yields
    // those 10 and leaves nothing for the later fields.
    std::vector<uint8_t> Bytes() {
        uint32_t n = Take<uint32_t>();
        n = n > left ? uint32_t(left) : n;
        std::vector<uint8_t> out(p, p + n);
        p += n;
        left -= n;
        return out;
    }
};

// Returns null for an empty file or a failed open, otherwise whatever the loader returns. The file
// is closed in both outcomes of the load, so callers need to test just the pointer.
template <class T> T* Load(std::vector<uint8_t>& file, sMEMX* pool, T* (*load)(sUFO*, sMEMX*)) {
    sUFO ufo;
    if (file.empty() || !ufoMemoryOpen(file.data(), int(file.size()), &ufo)) {
        return nullptr;
    }
    T* out = load(&ufo, pool);
    ufoClose(&ufo);
    return out;
}

void Run(Reader& in, ZVBhv_Player* player, sMEMX* pool, sGDBMBA* package) {
    ZVBhv_PlayerAnim& anim = player->Anim;
    ZVBhv_AnimStack& custom = anim.Stacks[ZVBHV_PLR_ANM_STACK_CUSTOM];
    struct QEN_OBJECT_DELMORMESH* data = anim.pData;
    for (int step = 0; step < 256 && in.left; ++step) {
        const uint8_t kind = in.Take<uint8_t>();
        // The remainder picks the operation while bits 0x80 and 0x40 of the same byte serve as its
        // options. Kind 0xC4 is 196, and 196 % 7 is 0, so it pushes through the player's animation
        // with both options on.
        switch (kind % 7) {
            case 0:
            case 1: {
                // The fields are read into locals one statement at a time because C++ does not fix
                // the order in which call arguments are evaluated; reading them inside the call
                // could change what an input means.
                const uint32_t id = in.Take<uint16_t>();
                const float blendIn = in.Take<float>();
                const uint32_t flags = in.Take<uint32_t>();
                const float duration = in.Take<float>();
                float v[4];
                for (float& f : v) {
                    f = in.Take<float>();
                }
                const float fade = in.Take<float>();
                sGDBMBA* from = (kind & 0x80) ? package : nullptr;
                sZVBHVPLRANMANIM_DATA* e =
                    kind % 7 == 0 ? anim.PushAnimStack(id, blendIn, flags, duration, v[0], v[1],
                                                       v[2], v[3], fade, from)
                                  : custom.PushAnimStack(id, blendIn, flags, duration, v[0], v[1],
                                                         v[2], v[3], fade, from);
                // A push may return null. The raw fourth value, possibly negative or not a number,
                // becomes the entry's speed.
                if (e && (kind & 0x40)) {
                    e->Speed = v[3];
                }
                break;
            }
            case 2: {
                // One byte of milliseconds, so a frame lasts 0 to 0.255 seconds; zero-length
                // updates are included.
                const uint8_t dt = in.Take<uint8_t>();
                anim.AimWeightTarget = (kind & 0x80) ? 1.0f : 0.0f;
                player->XYAngle = float(kind) * 0.1f;
                player->ControlFlags = (kind & 0x40) ? PLR_CONTROL_DODGE : 0u;
                anim.UpdateFlag = 1;
                anim.Update(float(dt) / 1000.0f);
                break;
            }
            case 3:
                // Toggles the custom stack: a live system is destroyed, otherwise one is created
                // from the same pool. Pushes in case 1 do not check for it, so they also reach a
                // stack that has not been created.
                if (custom.pSystem) {
                    custom.Destroy();
                } else if (data) {
                    custom.Create(data, package, pool);
                }
                break;
            case 4: {
                const uint32_t event = in.Take<uint32_t>();
                const auto stack = ZVBHV_PLR_ANM_ANIM_STACK_TYPE(in.Take<uint8_t>() % 3);
                uint8_t state = 0;
                gSink = anim.EventChanged(event, &state, stack) + state;
                break;
            }
            case 5:
                anim.Stacks[in.Take<uint8_t>() % 3].SetBlendDestroyDuration(in.Take<float>());
                break;
            default: {
                MTH_VECTOR3 min, max;
                // The id is signed, so negative ones are asked for too, and package may be null
                // here.
                anim.GetMinMax(in.Take<int16_t>(), &min, &max, package, ZVBHV_PLR_ANM_STACK_BODY);
                break;
            }
        }
    }
}

int runInput(const uint8_t* bytes, size_t size) {
    fuzzHostReady();
    if (gScratch.empty()) {
        gScratch.resize(ps2_sys_GetGlobalMemoryPoolSize());
    }
    gPS2MemoryPool = gScratch.data();
    sQENENGINECONFIG c{};
    c.TagCount = 2;
    c.ObjectCount = 4;
    c.BehaviourCount = 2;
    c.SharedDataCount = 1;
    c.XNodeCount = 1;
    c.DelMorMeshCount = 2;
    FuzzEngine level(16 * 1024 * 1024, c);
    if (!level.engine) {
        return 0;
    }
    Reader in{bytes, size};
    // Both files are cut from the input before either is loaded, so the operations start at the
    // same byte whether or not a load fails. The two vectors also stay alive until the loaded
    // records have been freed.
    std::vector<uint8_t> sceneFile = in.Bytes();
    std::vector<uint8_t> packageFile = in.Bytes();
    _GDB_DELMOR_SCENE* scene = Load(sceneFile, &level.pool, delmorScene_Load);
    sGDBMBA* package = Load(packageFile, &level.pool, delmorAnimation_Load);
    sQENOBJECT* o = scene ? qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 0) : nullptr;
    if (o) {
        qenOB_DELMORMESH_SetData(o, scene);
        void* memory = memxAllocate(int(sizeof(ZVBhv_Player)), "ZVBhv_Player", __FILE__, __LINE__,
                                    &level.pool);
        if (memory) {
            // Built in pool memory with placement new, hence the explicit destructor call and
            // memxFree below instead of delete. The scene is already bound to the object at this
            // point.
            auto* player = new (memory) ZVBhv_Player(o);
            player->Anim.Create(player, package, nullptr);
            Run(in, player, &level.pool, package);
            player->Anim.Destroy();
            player->~ZVBhv_Player();
            memxFree(memory, &level.pool);
        }
        qenOB_Destroy(o);
    }
    // Teardown runs from user to used: the animation, the player and its object are gone before
    // the package and the scene they refer to. Both are freed here even when no object was made,
    // and before level, which owns the pool, goes out of scope.
    if (package) {
        Gdb_FreeDelMorAnimPackage(package, &level.pool);
        void* record = package;
        memxFree(record, &level.pool);
    }
    if (scene) {
        delmorScene_Free(&level.pool, scene);
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzOnLowStack(data, size, runInput);
}
