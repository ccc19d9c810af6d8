#pragma once
// Vertex-buffer instances queued by map slot during the 3D stage and drawn texture by
// texture; the mip level-of-detail measurement of a texture; the small GS packets the
// model and world drawing write between their batches.

#include <cstdint>

#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_ME.h"

constexpr int kVBListBuckets = 128;
constexpr int kVBListEntries = 1024;

// A queued instance and the next one of its bucket.
struct SQueuedVB : SInstancedVB {
    SQueuedVB* pNext;
};

class CVBList {
public:
    struct SBucket {
        PS2_MAPSLOT* pSlot;
        uint16_t Count;
        SQueuedVB* pHead; // most recently queued first
    };
    enum : int { kLit = 0, kEnv = 1 };

    CVBList();

    // A cleared entry of the lit table, for the caller to fill.
    SInstancedVB* GetIVB(PS2_MAPSLOT* slot);
    // Buffer, matrix and its copy, material, light cache and mesh: base pass.
    void AddLitVBToList(SInstancedVB* instance);
    // The same, drawn as an environment pass.
    void AddEnvVBToList(SInstancedVB* instance);
    // Buffer and matrix pointer: a shadow-map pass (or environment pass when the slot is no
    // shadow map).
    void AddShVBToList(SInstancedVB* instance);
    // Buffer, matrix and its copy: base pass.
    void AddMatVBToList(SInstancedVB* instance);
    // Buffer and matrix pointer: base pass.
    void AddVBToList(SInstancedVB* instance);
    // Draws everything queued and empties the list.
    void Render();
    void ClearList();

    int32_t LitCount;
    int32_t EnvCount;
    PS2_MAPSLOT Untextured; // stands for a null slot or one without texture
    SBucket Lit[kVBListBuckets];
    SBucket Env[kVBListBuckets];

private:
    SQueuedVB* Queue(PS2_MAPSLOT* slot, int table);
    SBucket* Open(PS2_MAPSLOT* slot, int table);
    void RenderFromMapSlot(SBucket& bucket);
    void RenderFromEnvMapSlot(SBucket& bucket);
    void RenderFromShMapSlot(SBucket& bucket);
};

extern CVBList g_VBList;
extern SQueuedVB gVB[kVBListEntries];
extern int giNextVB;

// Sets the slot's mip level-of-detail value (K) from the texel-to-world area ratio of the
// triangle strips given, averaged with what the slot measured before. CalculateKandL runs it
// unless the scene services are replaced.
void gfxMeasureKandL(PS2_MAPSLOT* slot, const SVertex3* positions, const SUV* uvs, int count,
                     float sx, float sy, float sz);

// The context's world transform of following 3D drawing (null: none).
void gfxSetWorldTransform(sMTHMATRIX43* m);

// A slot that can be bound: it has a description and a texture.
bool ps2_sys_MapSlotHasTexture(const PS2_MAPSLOT* slot);

struct SGsRegWrite {
    uint32_t reg;
    uint64_t value;
};
// One to 15 A+D writes as one DIRECT packet of the current display list.
void ps2_sys_AddGsPacket(const SGsRegWrite* writes, int n);
// The context's ZBUF_1 with depth writes on or masked.
uint64_t ps2_sys_ZBufValue(bool writes);
