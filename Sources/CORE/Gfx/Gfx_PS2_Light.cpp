// The platform context's light registry, light groups, zone-light shading and light maps.
#include <cmath>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Sat.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_DelLighting.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_XGone.h"

namespace {

// Keeps the registered lights in a fixed table, collects them by group, shades positions from zone
// lights and manages light-map memory. RegisterLight stores the table index in the light's
// GfxSlot, which ReleaseLight later uses to find the entry. Both position-colour methods go
// through zoneLightColour, which sums lights with a callback. Light maps are chains of blocks from
// one pool, built by CreateLightMap and given back by freeChain.
sQENOBJ_LIGHT* lightData(sQENOBJECT* object) {
    return object ? static_cast<sQENOBJ_LIGHT*>(object->pTypeData) : nullptr;
}

// Group ids come from scripts and zone parts: only 1 to 32 name a group.
bool validGroup(int group, const char* caller) {
    // Group 0 is refused like other bad ids but without a warning.
    if (group >= 1 && group < kGfxLightGroups) {
        return true;
    }
    if (group != 0) {
        hlpWARNING("%s: light group %d out of range", caller, group);
    }
    return false;
}

sSAT* lightMapPool() {
    return pPS2Context ? static_cast<sSAT*>(pPS2Context->pLightMapBlock) : nullptr;
}

sPS2LIGHTMAPBLOCK* nextBlock(const sPS2LIGHTMAPBLOCK* block) {
    return block->Next;
}

// Frees a chain from its head; null is an empty chain. The walk stops at the first block the pool
// does not own, since neither it nor its link can be relied on.
void freeChain(sPS2LIGHTMAPBLOCK* block) {
    sSAT* pool = lightMapPool();
    while (block) {
        if (!pool || !satISSATPTR(pool, block)) {
            hlpWARNING("light map block %p is not from the light-map pool", (void*)block);
            return;
        }
        // The link must be read before the block goes back to the pool.
        sPS2LIGHTMAPBLOCK* next = nextBlock(block);
        satFREE(pool, block);
        block = next;
    }
}

// One result array shared by all calls of GetDLights: the next call overwrites the list an earlier
// caller still holds.
sQENOBJ_LIGHT* gDLights[32];

// Accumulator for addZoneLight. The count covers lights with falloff, not ambient ones.
struct ZoneSum {
    MTH_VECTOR3 p;
    float sum[3];
    int count;
};

void addZoneLight(sQENOBJECT* light, void* user) {
    auto* z = static_cast<ZoneSum*>(user);
    const sQENOBJ_LIGHT* l = lightData(light);
    if (!l) {
        return;
    }
    const MTH_VECTOR3& p = z->p;
    const float dx = l->Position.x - p.x, dy = l->Position.y - p.y, dz = l->Position.z - p.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Comparing squares saves the root for lights out of reach. It also drops a light of range 0,
    // so the division by Range below never meets zero.
    if (d2 >= l->Range * l->Range) {
        return;
    }
    // Ambient lights add their full colour anywhere within range, without falloff, exposition or a
    // step of the count.
    if (l->Flags & QEN_LIGHTFLAG_AMBIENT) {
        for (int c = 0; c < 3; ++c) {
            z->sum[c] += float(l->Color[c]);
        }
        return;
    }
    // Falloff is linear: at half the range f is 0.5, so a channel of 200 with exposition 1 adds
    // 100.
    float f = 1.0f - std::sqrt(d2) / l->Range;
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    for (int c = 0; c < 3; ++c) {
        z->sum[c] += float(l->Color[c]) * f * l->Exposition;
    }
    ++z->count;
}

// The colour of the static lights of every zone that holds the position.
GFX_COLOR zoneLightColour(const MTH_VECTOR3& p) {
    ZoneSum acc{p, {0, 0, 0}, 0};
    // When the zone walk reports failure the result is opaque white, not black.
    if (!gfxForEachZoneLight(p, addZoneLight, &acc)) {
        return 0xFFFFFFFF;
    }
    GFX_COLOR colour = 0xFF;
    for (int c = 0; c < 3; ++c) {
        // The whole sum is averaged over the counted lights. Ambient 100 with two others adding 50
        // and 30 gives 180 / 2 = 90; ambient light alone is not divided.
        float v = acc.count > 0 ? acc.sum[c] / float(acc.count) : acc.sum[c];
        // A light of negative exposition takes colour away: a channel stops at 0.
        v = !(v > 0.0f) ? 0.0f : (v > 255.0f ? 255.0f : v);
        // Alpha sits in the low byte and the channels go down from the top: 255, 128, 0 packs to
        // 0xFF8000FF.
        colour |= uint32_t(v) << (24 - 8 * c);
    }
    return colour;
}

} // namespace

// Returns 1 when the light is in the table, newly entered or already there, and 0 when the table
// is full or there is no light data.
int cGFXCONTEXT_PS2::RegisterLight(sQENOBJECT* light) {
    sQENOBJ_LIGHT* l = lightData(light);
    if (!pState || !l) {
        return 0;
    }
    // Set first so that a light that finds no room is left at -1, which ReleaseLight takes as not
    // registered.
    l->GfxSlot = -1;
    // A light is entered once: a second entry would dangle after its release.
    for (int i = 0; i < kGfxLights; ++i) {
        if (pState->Lights[i] == light) {
            l->GfxSlot = int16_t(i);
            return 1;
        }
    }
    // Free slots are searched in a second pass because a hole can lie before an existing entry of
    // the same light.
    for (int i = 0; i < kGfxLights; ++i) {
        if (!pState->Lights[i]) {
            pState->Lights[i] = light;
            l->GfxSlot = int16_t(i);
            return 1;
        }
    }
    hlpTRACE2("WARNING - Out of Static light slots cGFXCONTEXT_PS2::RegisterLight");
    return 0;
}

int cGFXCONTEXT_PS2::ReleaseLight(sQENOBJECT* light) {
    sQENOBJ_LIGHT* l = lightData(light);
    if (!pState || !l || l->GfxSlot == -1) {
        return 0;
    }
    // The slot may be stale (the registry is cleared between levels without telling the
    // lights): clear only the entry that holds this light.
    int released = 0;
    const int slot = l->GfxSlot;
    if (slot >= 0 && slot < kGfxLights && pState->Lights[slot] == light) {
        pState->Lights[slot] = nullptr;
        released = 1;
    } else {
        // The stored slot holds something else, so the whole table is searched and other lights'
        // entries stay untouched.
        for (int i = 0; i < kGfxLights; ++i) {
            if (pState->Lights[i] == light) {
                pState->Lights[i] = nullptr;
                released = 1;
            }
        }
    }
    // Cleared even when no entry was found, so a second release returns 0 at once.
    l->GfxSlot = -1;
    return released;
}

int ps2_sys_ClearLights() {
    if (!pPS2Context) {
        return 0;
    }
    std::memset(pPS2Context->Lights, 0, sizeof(pPS2Context->Lights));
    std::memset(pPS2Context->SecondLights, 0, sizeof(pPS2Context->SecondLights));
    return 1;
}

int cGFXCONTEXT_PS2::SetDLightColor(int group, unsigned int colour) {
    if (!pState || !validGroup(group, "SetDLightColor")) {
        return 0;
    }
    pState->DLightColors[group] = colour;
    return 1;
}

// A refused group gives 0, which a caller cannot tell from a stored colour of 0.
GFX_COLOR cGFXCONTEXT_PS2::GetDLightColor(int group) const {
    if (!pState || !validGroup(group, "GetDLightColor")) {
        return 0;
    }
    return pState->DLightColors[group];
}

// The list pointer is set before the checks, so a refused call still hands out a valid array of
// nulls with count 0.
int cGFXCONTEXT_PS2::GetDLights(int group, sQENOBJ_LIGHT*** list) {
    std::memset(gDLights, 0, sizeof(gDLights));
    if (list) {
        *list = gDLights;
    }
    if (!pState || !validGroup(group, "GetDLights")) {
        return 0;
    }
    int count = 0;
    for (sQENOBJECT* light : pState->Lights) {
        sQENOBJ_LIGHT* l = lightData(light);
        if (!l || l->DLightGroup != group) {
            continue;
        }
        gDLights[count++] = l;
        // The array holds 32 pointers; stopping here keeps the next match from being written past
        // its end.
        if (count == 32) {
            hlpTRACE2("Missed D Lights");
            return 32;
        }
    }
    return count;
}

GFX_COLOR cGFXCONTEXT_PS2::ShadeVector(MTH_VECTOR3* position, int16_t, int) {
    return position ? zoneLightColour(*position) : 0xFFFFFFFF;
}

GFX_COLOR cGFXCONTEXT_PS2::GetPositionColor(const MTH_VECTOR3& position, int16_t, sQENOBJECT*) {
    return zoneLightColour(position);
}

// Returns the address of the first block as an integer, or 0 for a wrong object type, a missing
// pool or an exhausted one.
int cGFXCONTEXT_PS2::CreateLightMap(sQENOBJECT* object) {
    if (!object || object->Type != QEN_OBJECT_XGONE || !object->pTypeData) {
        hlpWARNING("\"No light map for this object type!!\"");
        return 0;
    }
    sSAT* pool = lightMapPool();
    const int n = static_cast<sQENOBJ_XGONE*>(object->pTypeData)->VertexCount;
    auto* first = pool ? static_cast<sPS2LIGHTMAPBLOCK*>(satALLOC(pool)) : nullptr;
    if (!first) {
        return 0;
    }
    first->Next = nullptr;
    // The head block records the size of the whole map, at six bytes per vertex.
    first->ByteCount = uint64_t(int64_t(n) * 6);
    sPS2LIGHTMAPBLOCK* last = first;
    // Each block accounts for 32 bytes and the head has taken the first 32. For 20 vertices, 120
    // bytes, r runs 88, 56, 24: three more blocks, four in all. With no vertices the head stands
    // alone.
    for (int r = n * 6 - 32; r > 0; r -= 32) {
        auto* block = static_cast<sPS2LIGHTMAPBLOCK*>(satALLOC(pool));
        if (!block) {
            // A half-built map would be read past its end: give back what was taken.
            freeChain(first);
            return 0;
        }
        block->Next = nullptr;
        last->Next = block;
        last = block;
    }
    // The interface hands maps out as console words.
    return int(hostAddr(first));
}

int cGFXCONTEXT_PS2::BuildLightMap(sQENOBJECT* object, sMTHXFORM* xform) {
    const int map = CreateLightMap(object);
    UpdateLightMap(hostPtr(uint32_t(map)), object, xform);
    return map;
}

void cGFXCONTEXT_PS2::UpdateLightMap(void* map, sQENOBJECT* object, sMTHXFORM* xform) {
    if (!map) {
        return;
    }
    if (object && object->Type == QEN_OBJECT_MESH) {
        // The refresh of the world bound is optional per object type, so both the table and the
        // entry are tested before the call.
        if (object->pVTable && object->pVTable->UpdateWBound) {
            object->pVTable->UpdateWBound(object);
        }
        SetupLMMesh(object, xform, 0);
        return;
    }
    hlpWARNING("\"No light map for this object type!!\"");
}

// Gives back the whole chain, so the pointer must be the head that CreateLightMap returned.
void cGFXCONTEXT_PS2::DeleteLightMap(void* map) {
    freeChain(static_cast<sPS2LIGHTMAPBLOCK*>(map));
}

void cGFXCONTEXT_PS2::SlerpLightMap(void*, void*, void*, float) {}

// A null map passes silently; a real one just draws the warning.
void cGFXCONTEXT_PS2::ApplyLightMap(sQENOBJECT*, void* map) {
    if (map) {
        hlpWARNING("\"No light map for this object type!!\"");
    }
}

int cGFXCONTEXT_PS2::ResetLightMap(sQENOBJECT*) {
    hlpWARNING("\"No light map for this object type!!\"");
    return 0;
}
