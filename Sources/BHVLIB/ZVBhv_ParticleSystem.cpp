// The pool itself: its three block pools taken from the level's memory, the two lists, the
// palettes the level script writes, and what other objects look up in it.

#include "BHVLIB/ZVBhv_ParticleSystem.h"

#include <cstring>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HpsImpact.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/ScriptVM/Vse.h"
#include "Host/Memory/HostMemory.h"

// A global, because the forget hook is a plain function and reaches the pool through it.
ZVBhv_ParticleSystem ParticleSystem;

namespace {

using GM = ZVBhv_GameManager;

// The groups of behaviours a debris mesh flies through.
constexpr uint32_t kDebrisPassesGroups = 0xAE9;
constexpr uint32_t kSurfaceStairsSprite = 0x20000;

// The palette tables are the level script's: one trace a level when they cannot be read.
bool gPaletteTraced = false;

// Only reports; each caller puts the zeros in place itself.
void paletteFault(const char* what, uint64_t value) {
    if (!gPaletteTraced) {
        gPaletteTraced = true;
        hlpERROR("\"ZVBhv_ParticleSystem\": %s (%llu), palette colours are 0 this level", what,
                 static_cast<unsigned long long>(value));
    }
}

// `words` words of the script's table at `address`, null when its memory does not hold them.
const uint8_t* scriptWords(uint32_t address, uint64_t firstWord, uint64_t words) {
    // Worked out in 64 bits: word 0x40000000 lies 4 GiB on, which in 32 bits would wrap back to
    // the start of the table and pass the check.
    const uint64_t from = uint64_t(address) + 4 * firstWord;
    const uint64_t bytes = 4 * words;
    if (from + bytes > 0xFFFFFFFFull || !vseScriptMemoryOk(uint32_t(from), uint32_t(bytes))) {
        return nullptr;
    }
    // An uncached alias names the same memory.
    return hostPtr<uint8_t>(hostResolveAddr(uint32_t(from)));
}

// Does no range check; the table must come from scriptWords with this index inside the words asked
// for. The copy works at any alignment.
uint32_t wordAt(const uint8_t* table, uint64_t index) {
    uint32_t w;
    std::memcpy(&w, table + 4 * index, sizeof w);
    return w;
}

// Palette n's entry count and the index of its first colour, summed without wrapping; false
// (traced) when the count table cannot be read that far.
bool paletteRange(uint32_t palette, uint64_t* first, uint32_t* count) {
    // One word more than the palette number, since the palette's own count is read as well. With
    // counts 4, 6 and 5, palette 2 gives first 10 and count 5.
    const uint8_t* counts = scriptWords(GM::pPaletteSize, 0, uint64_t(palette) + 1);
    if (!counts) {
        paletteFault("palette count table outside script memory", palette);
        return false;
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < palette; ++i) {
        sum += wordAt(counts, i);
    }
    *first = sum;
    *count = wordAt(counts, palette);
    return true;
}

void forgetObject(sQENOBJECT* object) {
    ParticleSystem.ForgetObject(object);
    Hps::Impact::ForgetObject(object);
}

} // namespace

ZVBhv_ParticleSystem::ZVBhv_ParticleSystem() = default;

// The pools' memory belongs to the level, which empties it wholesale.
ZVBhv_ParticleSystem::~ZVBhv_ParticleSystem() = default;

void ZVBhv_ParticleSystem::OnStartGame() {
    pStaticHead = nullptr;
    pDynamicHead = nullptr;
    // Lets the new level report its first palette fault again.
    gPaletteTraced = false;
    qenOB_AddForgetHook(&forgetObject);
    sMEMX* memory = qenEngine ? qenEngine->pMemx : nullptr;
    struct Pool {
        sSAT** pool;
        int blocks;
        int blockSize;
        const char* name;
    } pools[] = {
        {&pPool, ZVBHV_PARTSYS_PARTICLES, ZVBHV_PARTSYS_PARTICLE_BYTES, "ParticlePool"},
        {&pTrailPool, ZVBHV_PARTSYS_TRAILS, ZVBHV_PARTSYS_TRAIL_BYTES, "ParticleTrails"},
        {&pSplashPool, ZVBHV_PARTSYS_SPLASHES, ZVBHV_PARTSYS_SPLASH_BYTES, "ParticleSplashes"},
    };
    for (const Pool& p : pools) {
        const int bytes = satBYTES(p.blocks, p.blockSize);
        // A pool still held is reused, but satINIT below resets it, so no particle may be in use
        // by then. If one pool gets no memory its pointer stays null and the others are still set
        // up; without the particle pool, AddParticle returns null.
        if (!*p.pool && memory) {
            *p.pool = static_cast<sSAT*>(memxAllocate(bytes, p.name, __FILE__, __LINE__, memory));
        }
        if (!*p.pool) {
            hlpERROR("\"ZVBhv_ParticleSystem\": no memory for %s (%d bytes), none this level",
                     p.name, bytes);
            continue;
        }
        satINIT(*p.pool, p.blocks, p.blockSize);
    }
    PrevPlayerPos = PlayerPos = MTH_VECTOR3{0.0f, 0.0f, 0.0f};
}

void ZVBhv_ParticleSystem::OnEndGame() {
    for (sZVBHVPARTSYSPARTICLE** head : {&pDynamicHead, &pStaticHead}) {
        // Particles go before the pools, because FreeParticle returns each block to pPool. Unlink
        // moves the head on, which ends the loop.
        while (sZVBHVPARTSYSPARTICLE* p = *head) {
            Unlink(p);
            ReleaseObject(p);
            FreeParticle(p);
        }
    }
    sMEMX* memory = qenEngine ? qenEngine->pMemx : nullptr;
    for (sSAT** pool : {&pPool, &pTrailPool, &pSplashPool}) {
        // Without the engine's memory there is nothing to free into, and the pointers are just
        // dropped.
        if (*pool && memory) {
            void* block = *pool;
            memxFree(block, memory);
        }
        *pool = nullptr;
    }
    pStaticHead = nullptr;
    pDynamicHead = nullptr;
}

void* ZVBhv_ParticleSystem::AllocateParticle() {
    return pPool ? satALLOC(pPool) : nullptr;
}

void ZVBhv_ParticleSystem::FreeParticle(void* block) {
    if (block && pPool) {
        satFREE(pPool, block);
    }
}

// Puts the particle at the front of the dynamic or static list, so a walk meets the newest first.
// Sets just the links, Kind, Flags and Generation; the caller fills in the rest, and must expect
// null when the pool is used up.
sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::AddParticle(ePART_KIND kind, uint32_t flags) {
    auto* p = static_cast<sZVBHVPARTSYSPARTICLE*>(AllocateParticle());
    if (!p) {
        hlpTRACE2("Not Enough particles!!");
        return nullptr;
    }
    sZVBHVPARTSYSPARTICLE*& head =
        (flags & ZVBHV_PARTSYS_FLAG_DYNAMIC) ? pDynamicHead : pStaticHead;
    p->pPrev = nullptr;
    p->pNext = head;
    if (head) {
        head->pPrev = p;
    }
    head = p;
    p->Kind = kind;
    p->Flags = flags;
    p->Generation = 0;
    return p;
}

// Finds the list by comparing heads, so it needs no flags. The particle keeps its own links:
// unlinking it twice would write through its old neighbours.
void ZVBhv_ParticleSystem::Unlink(sZVBHVPARTSYSPARTICLE* p) {
    sZVBHVPARTSYSPARTICLE* next = p->pNext;
    sZVBHVPARTSYSPARTICLE* prev = p->pPrev;
    if (next) {
        next->pPrev = prev;
    }
    if (prev) {
        prev->pNext = next;
    } else if (pDynamicHead == p) {
        pDynamicHead = next;
    } else if (pStaticHead == p) {
        // A list's first particle is its head whatever flags it was given after linking.
        pStaticHead = next;
    }
}

void ZVBhv_ParticleSystem::ReleaseObject(sZVBHVPARTSYSPARTICLE* p) {
    // Other kinds have no mesh, so their Object fields must not be read.
    if (p->Kind != PART_OBJECT) {
        return;
    }
    qenISP_ReleaseDynamic(p->Object.Handle);
    zvbuDestroyObject(p->Object.Mesh);
}

// Returns the following particle so that a loop can delete as it walks. The link is read first,
// because the block goes back to the pool; the unlink precedes the mesh's destruction, so a
// ForgetObject set off by it no longer meets this particle.
sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::DeleteParticle(sZVBHVPARTSYSPARTICLE* p) {
    if (!p) {
        return nullptr;
    }
    sZVBHVPARTSYSPARTICLE* next = p->pNext;
    Unlink(p);
    ReleaseObject(p);
    FreeParticle(p);
    return next;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::GetFirstDynamic(uint32_t mask) {
    for (sZVBHVPARTSYSPARTICLE* p = pDynamicHead; p; p = p->pNext) {
        // One shared bit is enough to match, and a mask of 0 matches nothing.
        if (p->Flags & mask) {
            return p;
        }
    }
    return nullptr;
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::GetNextDynamic(sZVBHVPARTSYSPARTICLE* p,
                                                            uint32_t mask) {
    // Reads p's link, so when p is to be deleted the next one must be fetched beforehand.
    for (p = p ? p->pNext.get() : nullptr; p; p = p->pNext) {
        if (p->Flags & mask) {
            return p;
        }
    }
    return nullptr;
}

// Index of the palette's first colour, found as the end of the palette before it: with counts 4, 6
// and 5, palette 2 gives 4 + 6 = 10. The palette's own count is not read. A fault also gives 0,
// the same answer as palette 0.
uint32_t ZVBhv_ParticleSystem::GetColID(uint32_t palette) {
    if (palette == 0) {
        return 0;
    }
    uint64_t first = 0;
    uint32_t count = 0;
    if (!paletteRange(palette - 1, &first, &count)) {
        return 0;
    }
    first += count;
    if (first > 0xFFFFFFFFull) {
        paletteFault("palette counts add up past the table", first);
        return 0;
    }
    return uint32_t(first);
}

// Blends two neighbouring colours at t, where 0 is the first entry and 1 the last. With 5 entries
// and t 0.6 the place is 2.4: entry 2 plus 0.4 of the way to entry 3. Channels come out as 0 to
// 255. All four pointers must be valid, as they are zeroed before any check so that each fault
// leaves 0.
void ZVBhv_ParticleSystem::GetColorFromPalette(int first, int count, float t, float* r, float* g,
                                               float* b, float* a) {
    float* out[4] = {r, g, b, a};
    for (float* c : out) {
        *c = 0.0f;
    }
    // A negative count turns into a huge one, which scriptWords then refuses.
    const uint32_t n = uint32_t(count);
    if (n == 0) {
        paletteFault("palette without colours", 0);
        return;
    }
    const uint8_t* colours = scriptWords(GM::pPalette.word(), uint32_t(first), n);
    if (!colours) {
        paletteFault("palette colours outside script memory", uint32_t(first));
        return;
    }
    // Entry k and the next, k held to the last entry as the next one is.
    const uint32_t last = n - 1;
    uint32_t k = last;
    float f = 0.0f;
    // Written as a negation so that a NaN also enters; it then fails t > 0 and gives the first
    // entry. From 1 upwards the last entry is used unblended.
    if (!(t >= 1.0f)) {
        const float at = t > 0.0f ? t * float(last) : 0.0f;
        k = at < float(last) ? uint32_t(at) : last;
        f = at - float(k);
    }
    const uint32_t from = wordAt(colours, k);
    const uint32_t to = wordAt(colours, k < last ? k + 1 : last);
    for (int c = 0; c < 4; ++c) {
        // Red is the top byte and alpha the lowest: 0xFF804020 gives 255, 128, 64 and 32.
        const int shift = 24 - 8 * c;
        const float x = float((from >> shift) & 0xFF);
        const float y = float((to >> shift) & 0xFF);
        *out[c] = x + (y - x) * f;
    }
}

// Stores a place in the palette table instead of colours: with counts 4, 6 and 5, palette 2 gives
// ColourA 5 and ColourB 10. The flag tells the two meanings apart. On a fault both are 0, a count
// that GetColorFromPalette answers with zero colours.
void ZVBhv_ParticleSystem::SetupPaletteParticle(sZVBHVPARTSYSPARTICLE* p,
                                                ZVBHV_GM_PALETTE_NAME palette) {
    uint64_t first = 0;
    uint32_t count = 0;
    if (paletteRange(uint32_t(palette), &first, &count) && first > 0xFFFFFFFFull) {
        paletteFault("palette counts add up past the table", first);
        first = 0;
        count = 0;
    }
    p->ColourA = count;
    p->ColourB = uint32_t(first);
    p->Flags |= ZVBHV_PARTSYS_FLAG_PALETTE;
}

// Uses the same two fields for plain colours and leaves the palette flag alone, so the particle
// must not carry it already.
void ZVBhv_ParticleSystem::SetupColorParticle(sZVBHVPARTSYSPARTICLE* p, uint32_t startColour,
                                              uint32_t endColour) {
    p->ColourA = startColour;
    p->ColourB = endColour;
}

void ZVBhv_ParticleSystem::SetupMapParticle(sZVBHVPARTSYSPARTICLE* p, int map, int region) {
    // A map of -1 keeps both current values. Others are cut to 8 bits, so 256 would become 0.
    if (map != -1) {
        p->Smoke.Map = uint8_t(map);
        p->Smoke.Region = uint8_t(region);
    }
}

// Called through the forget hook while the object still exists, as its transform is read below. It
// must not be null: null would match each splash that follows nothing.
void ZVBhv_ParticleSystem::ForgetObject(sQENOBJECT* object) {
    for (sZVBHVPARTSYSPARTICLE* head : {pDynamicHead, pStaticHead}) {
        for (sZVBHVPARTSYSPARTICLE* p = head; p; p = p->pNext) {
            if (p->Kind == PART_OBJECT && p->Object.Mesh == object) {
                // A debris mesh destroyed by someone else takes its particle with it.
                p->Object.Mesh = nullptr;
                p->Object.Handle = nullptr;
                // Aged to its end instead of being unlinked here, so the walk can go on through
                // its link.
                p->Age = p->Lifetime;
                continue;
            }
            if (p->Kind != PART_SPLASH || p->Splash.Follow != object) {
                continue;
            }
            p->Splash.Follow = nullptr;
            // While following, the block is relative to the object. Multiplying it by the object's
            // matrix leaves the splash where the object last was. The local copy keeps the source
            // intact while the result is written over the block.
            sMTHMATRIX43* block = p->Splash.Block;
            const sMTHXFORM* x = object->pVTable->GetXFormPtr(object);
            if (block && x) {
                const sMTHMATRIX43 local = *block;
                mthMat43_MulMatF(block, &local, &x->Ref);
            }
        }
    }
}

// Filter for the debris ray: 0 lets the ray pass through the candidate, 1 keeps it as a hit. The
// surface is tested before the behaviour, so a stairs sprite is passed even when it has none.
int ExludeHitRayCB(sQENOBJECT* candidate, sQENHITRAY*) {
    if (!candidate) {
        return 1;
    }
    // The low byte of the word picks the surface: 0x1234 looks up 0x34. An unknown surface falls
    // through to the behaviour test.
    const uint32_t* surface = bhvSurfaceKind(candidate->LevelFileWord & 0xFF);
    if (surface && (*surface & kSurfaceStairsSprite)) {
        return 0;
    }
    ZVBhv_Basic* bhv = zvbuBehaviourOf(candidate);
    if (!bhv) {
        return 1;
    }
    return bhv->IsInGroup(kDebrisPassesGroups) ? 0 : 1;
}
