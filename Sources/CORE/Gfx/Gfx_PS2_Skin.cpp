// Processor deformation of model vertices and the vector-unit-0 skin command stream.
#include "CORE/Gfx/Gfx_PS2_Skin.h"

#include <algorithm>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Qen/Qen_VuSkin.h"
#include "Host/Kernel/Printf.h"

// Deforms model vertices on the processor with the matrices of the scratchpad table, or rewrites
// their skin indices in place as a command stream. Morph, Skin and MorphAndSkin return 1 at once
// for no vertices and otherwise run gfxDeformDataFits before the deformation loop, which gets no
// limits of its own. The table has to be filled before they are called. After
// VU0EncodeSkinningData has stored a stream, the index array no longer suits these three: its
// first word fails the index check, which makes the render data undrawable.
uint32_t snccurrentmodelhash = 0;

namespace {

constexpr uint32_t kScratchpad = 0x70000000u;
constexpr uint16_t kStreamHeader = 0xFFFF;
constexpr uint16_t kKeepMatrix = 0x7FFF;
// Bit 9 separates the two kinds of stream word. A matrix index is below 280, so a load word,
// matrix | slot << 10, leaves the bit clear; a run word sets it and holds its length less one from
// bit 10 up.
constexpr uint16_t kRunWord = 0x200;
constexpr uint16_t kKeepSlot = 0x1FF;
constexpr uint16_t kBatchEnd = 0x8000;
constexpr int kSlots = 8;
constexpr uint32_t kBatchVertices = 32;
constexpr uint32_t kBatchEntries = 62;
constexpr int kBatchBudget = 2304;
constexpr int kBudgetFloor = 160;
constexpr int kMatrixBytes = 64;
constexpr int kVertexBytes = 16;

// Every vertex of a morph-only render data uses the table's first matrix.
const uint16_t kFirstMatrix[kDeformWorkVertices] = {};

// Marks a render data no drawing path takes again, so that it is traced once.
bool refuse(GDB_DELMOR_RENDERDATA* r) {
    // The sky drawer, for one, skips render data without triangles.
    r->TriangleCount = 0;
    return false;
}

// Without partial the two low bits are dropped, so indices 4 to 7 all become 4, the first matrix
// of their group of four.
uint32_t maskOf(int partial) {
    return partial ? 0xFFFFu : 0xFFFCu;
}

void warnMatrixIndex() {
    scePrintf("*****\n");
    scePrintf("**Matrix index now greater than 280\n");
    scePrintf("**Model hash %08x\n", snccurrentmodelhash);
    scePrintf("*****\n");
}

} // namespace

sMTHMATRIX43* gfxSkinTable() {
    return hostPtr<sMTHMATRIX43>(kScratchpad);
}

bool gfxDeformDataFits(GDB_DELMOR_RENDERDATA* r) {
    if (r->VertexCount && !r->pVertices) {
        hlpERROR("\"Render data\": no base positions for %u vertices", r->VertexCount);
        return refuse(r);
    }
    if (r->pSkinIndices) {
        // Four matrices per bone and one more, capped by the table: 10 bones allow indices 0 to
        // 40, while 70 bones would allow 281 matrices and get 280.
        const uint32_t limit = std::min<uint32_t>(kSkinTableMatrices, 4 * r->BoneCount + 1);
        for (uint32_t v = 0; v < r->VertexCount; ++v) {
            if (r->pSkinIndices[v] >= limit) {
                hlpERROR("\"Render data\": skin index %u past %u matrices", r->pSkinIndices[v],
                         limit);
                return refuse(r);
            }
        }
    }
    if (r->pMorphMasks) {
        uint64_t bits = 0;
        for (uint32_t v = 0; v < r->VertexCount; ++v) {
            // Each set mask bit uses up one delta, so the sum over all vertices must not exceed
            // the array; without an array no bit may be set.
            bits += uint32_t(__builtin_popcount(r->pMorphMasks[v]));
        }
        if (bits > (r->pMorphDeltas ? r->MorphDeltaCount : 0)) {
            hlpERROR("\"Render data\": %llu mask bits for %u deltas", (unsigned long long)bits,
                     r->MorphDeltaCount);
            return refuse(r);
        }
    }
    return true;
}

int Morph(MTH_VECTOR3* out, Def_DEL_TANGENT*, GDB_DELMOR_RENDERDATA* r, const float* weights) {
    if (!r) {
        return 0;
    }
    if (r->VertexCount == 0) {
        return 1;
    }
    // The vertex limit matters here because kFirstMatrix, which stands in for the skin indices,
    // has just that many entries.
    if (r->VertexCount > kDeformWorkVertices || !r->pMorphMasks || !gfxDeformDataFits(r)) {
        return 0;
    }
    _PS2ASMMorphAndSkin(int(r->VertexCount), gfxSkinTable(), kFirstMatrix, 0, r->pMorphMasks,
                        weights, r->pMorphDeltas, out, static_cast<MTH_VECTOR3*>(r->pVertices));
    return 1;
}

int Skin(MTH_VECTOR3* out, Def_DEL_TANGENT*, GDB_DELMOR_RENDERDATA* r, int partial) {
    if (!r) {
        return 0;
    }
    if (r->VertexCount == 0) {
        return 1;
    }
    if (!r->pSkinIndices || !gfxDeformDataFits(r)) {
        return 0;
    }
    _PS2ASMSkin(int(r->VertexCount), gfxSkinTable(), r->pSkinIndices, maskOf(partial), out,
                static_cast<MTH_VECTOR3*>(r->pVertices));
    return 1;
}

int MorphAndSkin(MTH_VECTOR3* out, GDB_DELMOR_RENDERDATA* r, const float* weights, uint32_t mask) {
    if (!r) {
        return 0;
    }
    if (r->VertexCount == 0) {
        return 1;
    }
    if (!r->pSkinIndices || !r->pMorphMasks || !gfxDeformDataFits(r)) {
        return 0;
    }
    _PS2ASMMorphAndSkin(int(r->VertexCount), gfxSkinTable(), r->pSkinIndices, mask, r->pMorphMasks,
                        weights, r->pMorphDeltas, out, static_cast<MTH_VECTOR3*>(r->pVertices));
    return 1;
}

int BurnSkin(MTH_VECTOR3*, MTH_VECTOR3*, int, sMTHMATRIX43*, float, int) {
    return 1;
}

int VU0EncodeSkinningData(void* scratch, GDB_DELMOR_RENDERDATA* r, int partial) {
    if (!r || !r->pSkinIndices || r->VertexCount == 0) {
        return 0;
    }
    uint16_t* indices = r->pSkinIndices;
    // No valid index has this value, so it marks an array converted earlier. The test has to
    // precede the range check, which would refuse the header.
    if (indices[0] == kStreamHeader) {
        return 1;
    }
    const uint32_t count = r->VertexCount;
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] != kKeepMatrix && indices[i] >= kSkinTableMatrices) {
            warnMatrixIndex();
            return refuse(r);
        }
    }
    uint16_t local[kSkinStreamScratch / 2];
    // A scratch buffer passed in must hold kSkinStreamScratch bytes, as all of them are cleared.
    auto* stream = scratch ? static_cast<uint16_t*>(scratch) : local;
    std::memset(stream, 0, kSkinStreamScratch);
    // The stream replaces the indices, so it may take neither more than the scratch nor more
    // than the indices' own words.
    const uint32_t room = std::min<uint32_t>(kSkinStreamScratch / 2, count);
    // Words 0 and 1 are left for the header and the length, filled in at the end.
    uint32_t used = 2;
    // Goes on counting past the room while dropping the words, so that the final test sees the
    // full length needed.
    auto put = [&](uint16_t word) {
        if (used < room) {
            stream[used] = word;
        }
        return used++;
    };
    auto orInto = [&](uint32_t at, uint16_t bits) {
        if (at < room) {
            stream[at] |= bits;
        }
    };

    int slots[kSlots];
    // -1 marks an empty slot and matches no matrix.
    std::fill(slots, slots + kSlots, -1);
    int nextSlot = 0;
    bool runOpen = false;
    uint32_t runAt = 0, runLength = 0;
    auto closeRun = [&] {
        if (runOpen) {
            orInto(runAt, uint16_t((runLength - 1) << 10));
            runOpen = false;
        }
    };
    uint32_t vertices = 0, entries = 0;
    int budget = kBatchBudget;
    const uint32_t mask = maskOf(partial);
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t index = indices[i];
        if (index == kKeepMatrix) {
            // A keep vertex lengthens the run already open. It needs a run word of its own only at
            // the start of a batch.
            if (!runOpen) {
                runAt = put(kRunWord | kKeepSlot);
                runOpen = true;
                runLength = 0;
            }
            ++runLength;
            entries += 1;
        } else {
            closeRun();
            const int matrix = int(index & mask);
            int slot = int(std::find(slots, slots + kSlots, matrix) - slots);
            if (slot == kSlots) {
                slot = nextSlot;
                // Slots are reused in turn, so the ninth different matrix replaces the one in slot
                // 0. Their contents carry over from batch to batch.
                nextSlot = (nextSlot + 1) % kSlots;
                slots[slot] = matrix;
                // Matrix 40 in slot 2 gives 0x0828. A run of three vertices on it is then 0x0202,
                // which closeRun turns into 0x0A02.
                put(uint16_t(matrix | slot << 10));
                budget -= kMatrixBytes;
            }
            runAt = put(uint16_t(kRunWord | slot));
            runOpen = true;
            runLength = 1;
            entries += 2;
        }
        ++vertices;
        budget -= kVertexBytes;
        // Whichever limit comes first ends the batch: 32 keep vertices, 31 single runs on loaded
        // matrices (62 entries), or 27 vertices that each load a matrix, as 2304 - 27 x 80 = 144
        // is under the floor.
        if (vertices == kBatchVertices || entries >= kBatchEntries || budget < kBudgetFloor ||
            i + 1 == count) {
            // The end mark belongs on the batch's last run word. Closing the run also makes the
            // next vertex write a new word even if its matrix is the same.
            const uint32_t last = runAt;
            closeRun();
            orInto(last, kBatchEnd);
            vertices = entries = 0;
            budget = kBatchBudget;
        }
    }
    // Returns before the copy, so the index array stays as it was.
    if (used > room) {
        hlpERROR("\"Render data\": skin stream of %u words past its %u", used, room);
        return 0;
    }
    stream[0] = kStreamHeader;
    stream[1] = uint16_t(used - 2);
    std::memcpy(indices, stream, used * sizeof(uint16_t));
    return 1;
}
