// Vertex-buffer lists by map slot, and the mip level-of-detail measurement.
#include "CORE/Gfx/Gfx_PS2_VBList.h"

#include <cmath>
#include <cstring>

#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Gfx/PS2/ViewSystem.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "Host/Gs/GsRegs.h"

// Collects vertex buffers and draws them grouped by map slot, so that a slot is bound once for its
// whole group. Entries come from the shared array gVB and hang as linked lists on buckets in two
// tables, Lit for general geometry and Env for environment and shadow passes. The Add methods fill
// an entry obtained from Queue, which calls Render itself when buckets or entries run out; Render
// draws both tables, empties them and starts the array over. The measuring code at the end derives
// a slot's level-of-detail value K from texture density.
CVBList g_VBList;
SQueuedVB gVB[kVBListEntries];
int giNextVB = 0;

namespace {

constexpr uint8_t kNoBucket = 255;
constexpr float kNoLod = -5.0f;
constexpr uint64_t kTestGEqual = 0x50000;

const SVBHeader* header(const SQueuedVB* e) {
    return e->pVB ? e->pVB->Header() : nullptr;
}

void bind(PS2_MAPSLOT* slot) {
    ps2_sys_SetCurrentMapSlot(0, slot, slot ? slot->K : kNoLod, 0);
}

void depthWrites(bool on) {
    const SGsRegWrite w{GS_ZBUF_1, ps2_sys_ZBufValue(on)};
    ps2_sys_AddGsPacket(&w, 1);
}

// Copies the matrix by value when the buffer is queued, so later changes to the caller's matrix do
// not reach the draw. A null matrix becomes the identity.
void copyMatrix(SQueuedVB* e, const SInstancedVB* from) {
    if (from->pMatrix) {
        e->MatrixCopy = *from->pMatrix;
    } else {
        e->MatrixCopy = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    }
}

} // namespace

void gfxSetWorldTransform(sMTHMATRIX43* m) {
    if (pGfxContext) {
        pGfxContext->SetWorldTransform(m);
    } else {
        ps2_sys_SetWorldTransform(m);
    }
}

bool ps2_sys_MapSlotHasTexture(const PS2_MAPSLOT* slot) {
    return slot && slot->info && slot->texture;
}

// Bit 32 is the register's mask for depth writes: set, it blocks them. Starting from the shadow
// copy leaves the buffer's address and format as they are.
uint64_t ps2_sys_ZBufValue(bool writes) {
    const uint64_t value = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1];
    return writes ? (value & ~(1ull << 32)) : (value | (1ull << 32));
}

// n must lie between 1 and 16: the tag's register count has four bits, with 0 meaning 16, and regs
// holds 16 four-bit entries. For n = 2 regs is 0xEE.
void ps2_sys_AddGsPacket(const SGsRegWrite* writes, int n) {
    const uint32_t un = uint32_t(n);
    CDMA::EnsureRoom(un + 5);
    CDMAListVif& l = *CDMA::mpCurrVifList;
    // The n + 3 quadwords after this tag are the DIRECT row, the GIF tag, the n writes and the
    // closing flush. DIRECT itself covers only the GIF tag and the writes, n + 1.
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_FLUSHE, 0, DMA_CNT, un + 3);
    l.AddQW(VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_DIRECT + un + 1);
    uint64_t regs = 0;
    for (int i = 0; i < n; ++i) {
        regs |= uint64_t(0xE) << (4 * i); // A+D
    }
    // NLOOP 1, EOP, PACKED, NREG n.
    l.AddQW64(1 | 1ull << 15 | uint64_t(un & 0xF) << 60, regs);
    for (int i = 0; i < n; ++i) {
        l.AddQW64(writes[i].value, writes[i].reg);
    }
    l.AddQW(VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_NOP);
}

CVBList::CVBList() : LitCount(0), EnvCount(0), Untextured{}, Lit{}, Env{} {
    Untextured.index[kLit] = kNoBucket;
    Untextured.index[kEnv] = kNoBucket;
}

// Expects a free bucket; Queue renders first when the table is full. The bucket's number goes into
// the slot, where the next Queue call finds it without a search.
CVBList::SBucket* CVBList::Open(PS2_MAPSLOT* slot, int table) {
    int32_t& count = table == kLit ? LitCount : EnvCount;
    SBucket& b = (table == kLit ? Lit : Env)[count];
    b = {slot, 0, nullptr};
    slot->index[table] = uint8_t(count);
    ++count;
    return &b;
}

SQueuedVB* CVBList::Queue(PS2_MAPSLOT* slot, int table) {
    if (!ps2_sys_MapSlotHasTexture(slot)) {
        slot = &Untextured;
    }
    SBucket* buckets = table == kLit ? Lit : Env;
    const int32_t count = table == kLit ? LitCount : EnvCount;
    // The slot's byte may be stale after ClearList: trust it only when the bucket agrees.
    const uint8_t at = slot->index[table];
    // Both tests are needed: after ClearList an old number may lie beyond the count, or name a
    // bucket that another slot has opened since.
    SBucket* b = at < count && buckets[at].pSlot == slot ? &buckets[at] : nullptr;
    if (!b) {
        if (count == kVBListBuckets) {
            Render();
        }
        b = Open(slot, table);
    }
    // Render closes all buckets and resets giNextVB, so b no longer belongs to this slot, even if
    // it was opened just above, and has to be opened again.
    if (giNextVB >= kVBListEntries) {
        Render();
        b = Open(slot, table);
    }
    SQueuedVB* e = &gVB[giNextVB++];
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    // New entries go in at the head, so a bucket is drawn in reverse order of queueing.
    e->pNext = b->pHead;
    b->pHead = e;
    ++b->Count;
    return e;
}

SInstancedVB* CVBList::GetIVB(PS2_MAPSLOT* slot) {
    return Queue(slot, kLit);
}

// Lit and environment entries keep everything the model passes need.
static void copyModelEntry(SQueuedVB* e, SInstancedVB* in) {
    e->pVB = in->pVB;
    // The pointer is kept beside the copy because skinned buffers hand it to RenderSkin, while the
    // world transform is taken from the copy.
    e->pMatrix = in->pMatrix;
    copyMatrix(e, in);
    e->pMaterial = in->pMaterial;
    e->pLightCache = in->pLightCache;
    e->pMesh = in->pMesh;
}

void CVBList::AddLitVBToList(SInstancedVB* in) {
    copyModelEntry(Queue(in->pMapSlot, kLit), in);
}

void CVBList::AddEnvVBToList(SInstancedVB* in) {
    copyModelEntry(Queue(in->pMapSlot, kEnv), in);
}

// Shares the Env table; Render tells shadows apart by the map's Kind. With an untextured slot the
// entry lands in the Untextured bucket and is skipped there, as it has no material.
void CVBList::AddShVBToList(SInstancedVB* in) {
    SQueuedVB* e = Queue(in->pMapSlot, kEnv);
    e->pVB = in->pVB;
    e->pMatrix = in->pMatrix;
}

void CVBList::AddMatVBToList(SInstancedVB* in) {
    SQueuedVB* e = Queue(in->pMapSlot, kLit);
    e->pVB = in->pVB;
    e->pMatrix = in->pMatrix;
    copyMatrix(e, in);
}

// Leaves MatrixCopy zeroed, so this is for buffers without VB_INSTANCED or VB_SKINNED, whose
// drawing reads that copy. Placed buffers go through AddMatVBToList.
void CVBList::AddVBToList(SInstancedVB* in) {
    SQueuedVB* e = Queue(in->pMapSlot, kLit);
    e->pVB = in->pVB;
    e->pMatrix = in->pMatrix;
}

void CVBList::ClearList() {
    LitCount = 0;
    EnvCount = 0;
}

// Lit buckets go first with depth writes on; the Env buckets then draw with writes off, so they
// are tested against that depth without changing it. Resetting each slot's number and giNextVB at
// the end lets queueing start afresh.
void CVBList::Render() {
    const SGsRegWrite open[2] = {{GS_ZBUF_1, ps2_sys_ZBufValue(true)}, {GS_TEST_1, kTestGEqual}};
    ps2_sys_AddGsPacket(open, 2);
    for (int i = 0; i < LitCount; ++i) {
        if (Lit[i].pHead) {
            RenderFromMapSlot(Lit[i]);
        }
        if (Lit[i].pSlot) {
            Lit[i].pSlot->index[kLit] = kNoBucket;
        }
        Lit[i].pSlot = nullptr;
    }
    depthWrites(false);
    gfxSetWorldTransform(nullptr);
    for (int i = 0; i < EnvCount; ++i) {
        SBucket& b = Env[i];
        if (b.pHead) {
            const PS2_MAPINFO* info = b.pSlot->info;
            if (info && info->Kind == MAPKIND_SHADOW) {
                RenderFromShMapSlot(b);
            } else {
                RenderFromEnvMapSlot(b);
                // The environment pass sets a matrix per entry, while the shadow pass sets none
                // and relies on the null transform being in place.
                gfxSetWorldTransform(nullptr);
            }
        }
        if (b.pSlot) {
            b.pSlot->index[kEnv] = kNoBucket;
        }
        b.pSlot = nullptr;
    }
    depthWrites(true);
    LitCount = 0;
    EnvCount = 0;
    giNextVB = 0;
    CRenderer::SetRenderMode(eRM_TexClip);
}

void CVBList::RenderFromMapSlot(SBucket& b) {
    PS2_MAPSLOT* slot = b.pSlot == &Untextured ? nullptr : b.pSlot;
    const SQueuedVB* first = b.pHead;
    const SVBHeader* firstHeader = header(first);
    if (slot) {
        PS2_MAPINFO& info = *slot->info;
        // K is measured once per map, from the first entry in the list, which is the one queued
        // last. Shadow and additive maps, and buffers lacking positions or texture coordinates,
        // keep kNoLod.
        if (!(info.Flags & MAPINFO_LOD_SET)) {
            slot->K = kNoLod;
            slot->L = 0;
            const bool measurable = info.Kind != MAPKIND_SHADOW && info.Kind != MAPKIND_ADDITIVE;
            if (measurable && firstHeader && (firstHeader->Components & VB_POSITIONS) &&
                (firstHeader->Components & VB_UVS)) {
                CalculateKandL(slot, first->pVB->pPositions, first->pVB->pUVs,
                               firstHeader->VertexCount, 1.0f, 1.0f, 1.0f);
            }
        }
    }
    bind(slot);
    if (!firstHeader || !(firstHeader->RenderFlags & VB_INSTANCED)) {
        gfxSetWorldTransform(nullptr);
    }
    for (SQueuedVB* e = b.pHead; e; e = e->pNext) {
        const SVBHeader* h = header(e);
        if (!h) {
            continue;
        }
        if (h->RenderFlags & VB_SKINNED) {
            gfxSetWorldTransform(&e->MatrixCopy);
            meSetUpLights(e, slot, e->pMesh);
            e->pVB->RenderSkin(e->pMatrix);
            continue;
        }
        meSetRenderMode(0, h->RenderFlags);
        // Set for each entry, since a neighbour in the same bucket may have left its own matrix
        // behind.
        gfxSetWorldTransform(h->RenderFlags & VB_INSTANCED ? &e->MatrixCopy : nullptr);
        if (h->RenderFlags & VB_LIT) {
            meSetUpLights(e, slot, e->pMesh);
        }
        e->pVB->Render(0);
    }
    b.Count = 0;
    b.pHead = nullptr;
}

void CVBList::RenderFromEnvMapSlot(SBucket& b) {
    PS2_MAPSLOT* slot = b.pSlot == &Untextured ? nullptr : b.pSlot;
    bind(slot);
    for (SQueuedVB* e = b.pHead; e; e = e->pNext) {
        const SVBHeader* h = header(e);
        if (!h || !e->pMaterial) {
            continue;
        }
        meSetRenderMode(4, h->RenderFlags);
        gfxSetWorldTransform(&e->MatrixCopy);
        // The reflection strength is passed as an integer in steps of 1/128, so 0.5 becomes 64.
        CDMA::AddEnvMapMatrix(&CViewSystem::Current().GetToViewMatrix()->m[0][0],
                              int(e->pMaterial->Reflection * 128.0f));
        e->pVB->Render(0);
    }
    b.Count = 0;
    b.pHead = nullptr;
}

void CVBList::RenderFromShMapSlot(SBucket& b) {
    bind(b.pSlot);
    for (SQueuedVB* e = b.pHead; e; e = e->pNext) {
        const SVBHeader* h = header(e);
        if (!h) {
            continue;
        }
        meSetRenderMode(0, h->RenderFlags);
        e->pVB->Render(1);
    }
    b.Count = 0;
    b.pHead = nullptr;
}

namespace {

// Area ratios (texels per world unit squared) and the level-of-detail values at them.
constexpr float kRatio[3] = {2.0f, 57.0f, 650.0f};
constexpr float kLod[3] = {-8.0f, -4.0f, -3.0f};

// Interpolates linearly between the table's points and holds the end values outside them. A ratio
// of 29.5 lies halfway between 2 and 57 and gives -6; 650 and above give -3.
float lodForRatio(float r) {
    if (r < kRatio[0]) {
        return kLod[0];
    }
    if (r >= kRatio[2]) {
        return kLod[2];
    }
    const int k = r < kRatio[1] ? 0 : 1;
    return kLod[k] + (r - kRatio[k]) / (kRatio[k + 1] - kRatio[k]) * (kLod[k + 1] - kLod[k]);
}

// The lowest bit of z's float pattern serves as a flag, too small to move the vertex visibly.
// memcpy reads the bits without breaking the aliasing rules.
bool restartsStrip(const SVertex3& v) {
    uint32_t bits;
    std::memcpy(&bits, &v.z, 4);
    return bits & 1;
}

} // namespace

void gfxMeasureKandL(PS2_MAPSLOT* slot, const SVertex3* p, const SUV* uv, int count, float sx,
                     float sy, float sz) {
    if (!ps2_sys_MapSlotHasTexture(slot)) {
        return;
    }
    const STexHeader* th = slot->texture->mpHeader;
    const float w = th ? float(th->width) : float(slot->info->Width);
    const float h = th ? float(th->height) : float(slot->info->Height);
    // An unmeasured map starts from nothing; a measured one goes on with its average, weighted by
    // lodCount. K = -4 over 2 triangles plus a new value of -7 gives -15 / 3 = -5.
    if (!(slot->info->Flags & MAPINFO_LOD_SET)) {
        slot->lodCount = 0;
        slot->K = 0.0f;
    }
    slot->L = 0;
    float sum = slot->K * float(slot->lodCount);
    uint32_t measured = slot->lodCount;
    for (int i = 0; i < count - 2; ++i) {
        int a = i;
        // A flagged vertex begins a new strip, so the two triangles that would span the gap are
        // skipped: with vertex 4 flagged, i = 2 jumps from triangle 2,3,4 to 4,5,6.
        if (i > 0 && restartsStrip(p[i + 2])) {
            i += 2;
            a = i;
            if (a + 2 >= count) {
                break;
            }
        }
        const SVertex3 &p0 = p[a], &p1 = p[a + 1], &p2 = p[a + 2];
        const float e1[3] = {(p1.x - p0.x) * sx, (p1.y - p0.y) * sy, (p1.z - p0.z) * sz};
        const float e2[3] = {(p2.x - p0.x) * sx, (p2.y - p0.y) * sy, (p2.z - p0.z) * sz};
        const float cx = e1[1] * e2[2] - e1[2] * e2[1];
        const float cy = e1[2] * e2[0] - e1[0] * e2[2];
        const float cz = e1[0] * e2[1] - e1[1] * e2[0];
        const float worldArea = 0.5f * std::sqrt(cx * cx + cy * cy + cz * cz);
        // Texture coordinates count 256 to the full texture and become texels, plus one: a
        // difference of 128 on a width of 64 gives 33. Three equal coordinates still give area 0,
        // since the products cancel.
        const float d1x = (uv[a + 1].u - uv[a].u) / 256.0f * w + 1.0f;
        const float d1y = (uv[a + 1].v - uv[a].v) / 256.0f * h + 1.0f;
        const float d2x = (uv[a + 2].u - uv[a].u) / 256.0f * w + 1.0f;
        const float d2y = (uv[a + 2].v - uv[a].v) / 256.0f * h + 1.0f;
        const float texArea = 0.5f * std::fabs(d1x * d2y - d1y * d2x);
        // Degenerate triangles are left out of the average, which also keeps the division away
        // from zero.
        if (worldArea > 0.0001f && texArea > 0.0001f) {
            ++measured;
            sum += lodForRatio(texArea / worldArea);
        }
    }
    slot->lodCount = measured;
    slot->K = measured > 0 ? sum / float(measured) : sum;
    // Set even when no triangle counted, K then being 0, so callers that check the flag do not
    // measure this map again.
    slot->info->Flags |= MAPINFO_LOD_SET;
}
