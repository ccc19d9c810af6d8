/*
 * Turns the mesh data of a model into one vertex buffer per part and keeps the buffer arrays in
 * gStaticVB, where the render data finds its own through StaticVB. The data comes either from a
 * chunk, read vertex by vertex and handed to CreateVB, or from a stream image that holds finished
 * buffers. Word1 records which way was taken, because the two kinds are freed differently. Counts
 * and indices are checked on the way in, and data that fails is emptied by refuse and left with
 * StaticVB at -1. DML_FitSkinPalette needs the buffers in place, so it belongs after loading.
 */
#include "CORE/Gdb/DelMorRenderData.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/DelMorRead.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/SkinPacket.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "Host/Kernel/Printf.h"

// Each loaded mesh takes the slot numbered by gNextVB, which is only counted up here. Freeing a
// mesh sets its slot to null but does not hand the number out again.
CVertexBuffer* gStaticVB[DELMOR_STATIC_VB_COUNT];

namespace {

using delmor::allocate;
using delmor::allocateCleared;
using delmor::release;

constexpr float kWorldScale = 10.0f;
// This is 1/1024, so a raw texture coordinate of 1024 becomes 1.0.
constexpr float kUvScale = 0.0009765625f;
constexpr uint32_t kSkinnedBones = 68;
constexpr uint32_t kMinSkinnedUsed = 6;
constexpr uint32_t kMaxSkinnedUsed = 24;
// A packet has at most 72 corners, so a local vertex index is at most 71, and three times that,
// 213, still fits the 8-bit fields written by SkinPacketAddData. A larger packet could overflow
// them.
constexpr uint32_t kPacketTriangles = 24;
// Set in the render data's first spare word: its buffers' blocks came from the image.
constexpr uint32_t kImageBlocks = 1;

char gSceneName[256];

const char* kOutOfBuffers = "WARNING - out of vertex buffers for Delmor mesh data";

bool readImage(void* out, uint64_t bytes) {
    return bytes <= 0xFFFFFFFFu && strmImageRead(out, unsigned(bytes)) == bytes;
}

// Reads an array of the image into memory of the pool (or into the given array); when it
// cannot be held its bytes are still consumed and false is returned.
template <class T>
bool readArray(ConsolePtr<T>& array, uint64_t bytes, sMEMX* pool, const char* what,
               bool allocateIt) {
    // With allocateIt false the caller must have set up an array that already has room for the
    // given number of bytes.
    if (allocateIt) {
        array = static_cast<T*>(allocate(pool, bytes, what));
    }
    if (!array) {
        strmImageDrop(bytes);
        return false;
    }
    return readImage(array, bytes);
}

// A buffer loaded from the image goes, and the block it lived in with it.
void freeImageBuffer(CVertexBuffer& vb, sMEMX* pool) {
    SVBHeader* h = vb.Header();
    if (!h) {
        return;
    }
    // h is read again after Destroy, so this order relies on Destroy leaving the header of an
    // image buffer in memory. The packets are not released one by one as in freeBuiltBuffers;
    // releasing pIndices is enough here.
    vb.Destroy();
    if (h->RenderFlags & VB_SKINNED) {
        release(h->pIndices, pool);
    }
    release(vb.pHeader, pool);
}

void freeImageBuffers(CVertexBuffer*& buffers, uint32_t count, sMEMX* pool) {
    for (uint32_t i = 0; buffers && i < count; ++i) {
        freeImageBuffer(buffers[i], pool);
    }
    release(buffers, pool);
}

// Buffers built here: Destroy leaves a skinned buffer's packets, array and header.
void freeBuiltBuffers(CVertexBuffer*& buffers, uint32_t count, sMEMX* pool) {
    for (uint32_t i = 0; buffers && i < count; ++i) {
        CVertexBuffer& vb = buffers[i];
        SVBHeader* h = vb.Header();
        if (h && (h->RenderFlags & VB_SKINNED) && !(h->RenderFlags & VB_NOT_OWNED)) {
            auto* packets = static_cast<ConsolePtr<SSkinPacket>*>(h->pIndices);
            // For a skinned buffer IndexCount is the number of packets, as buildSkinned passes it
            // to Create. The packets go first, then their array, then the header, since each is
            // reached through the next.
            for (uint32_t p = 0; packets && p < h->IndexCount; ++p) {
                release(packets[p], pool);
            }
            release(h->pIndices, pool);
            release(vb.pHeader, pool);
            continue;
        }
        vb.Destroy();
    }
    release(buffers, pool);
}

// Parts must lie inside the index array and name vertices of the render data.
bool partsFit(const GDB_DELMOR_RENDERDATA& r) {
    // The sums are made in 64 bits so that they cannot wrap: in 32 bits, FirstIndex 0xFFFFFFFF
    // plus 2 would come out as 1 and pass.
    const uint64_t indices = uint64_t(r.TriangleCount) * 3;
    for (uint32_t i = 0; i < r.PartCount; ++i) {
        const GDB_DELMOR_PART& p = r.pParts[i];
        if (uint64_t(p.FirstIndex) + p.IndexCount > indices ||
            uint64_t(p.LowestVertex) + p.VertexSpan > r.VertexCount) {
            hlpERROR("\"Render data\": part %u out of range", i);
            return false;
        }
    }
    return true;
}

// The deltas are walked by the mask bits: there must be one delta per set bit.
bool masksFit(const GDB_DELMOR_RENDERDATA& r) {
    uint64_t bits = 0;
    for (uint32_t v = 0; v < r.VertexCount; ++v) {
        bits += uint32_t(__builtin_popcount(r.pMorphMasks[v]));
    }
    if (bits > r.MorphDeltaCount) {
        hlpERROR("\"Render data\": %llu mask bits for %u deltas", (unsigned long long)bits,
                 r.MorphDeltaCount);
        return false;
    }
    return true;
}

// Index lists of deformed buffers name vertices of the base positions.
bool buffersFit(const GDB_DELMOR_RENDERDATA& r, const CVertexBuffer* buffers) {
    for (uint32_t i = 0; i < r.PartCount; ++i) {
        const SVBHeader* h = buffers[i].Header();
        // Only indexed buffers that are not skinned look positions up by vertex number. In a
        // skinned buffer pIndices is an array of packets and must not be read as 16-bit indices.
        if (!h || !(h->RenderFlags & VB_INDEXED) || (h->RenderFlags & VB_SKINNED)) {
            continue;
        }
        const auto* list = static_cast<const uint16_t*>(h->pIndices);
        bool ok = list && h->IndexCount >= h->VertexCount;
        for (uint32_t k = 0; ok && k < h->IndexCount; ++k) {
            ok = list[k] < r.VertexCount;
        }
        if (!ok) {
            hlpERROR("\"Render data\": buffer %u indexes past %u vertices", i, r.VertexCount);
            return false;
        }
    }
    return true;
}

// A refused render data keeps nothing that drawing could walk.
void refuse(GDB_DELMOR_RENDERDATA* r, sMEMX* pool) {
    // The buffers have to be freed before this runs, because it clears the PartCount and StaticVB
    // that are needed to find them. pIndices is not released here, so a caller that still holds it
    // releases it itself.
    hlpERROR("\"Render data\": refused");
    release(r->pParts, pool);
    release(r->pVertices, pool);
    release(r->pMorphDeltas, pool);
    release(r->pMorphMasks, pool);
    r->PartCount = 0;
    r->TriangleCount = 0;
    r->MorphTargetCount = 0;
    r->MorphDeltaCount = 0;
    r->StaticVB = -1;
}

uint32_t packNormal(const MTH_VECTOR3& n) {
    auto byte = [](float c) {
        // Scaling by 127 gives one signed byte per component, so 1.0 is 0x7F and -1.0 is 0x81. The
        // normal (0, 0, 1) packs to 0x7F7F0000, with the fixed top byte included.
        return uint32_t(uint8_t(int8_t(std::clamp(std::trunc(c * 127.0f), -128.0f, 127.0f))));
    };
    return byte(n.x) | byte(n.y) << 8 | byte(n.z) << 16 | 0x7Fu << 24;
}

// Signed 16 bits of the truncated value: coordinates past the range wrap, as texture
// coordinates repeat.
int16_t fixed15(float value) {
    // The upper limit is the largest float below 2^31, which keeps the conversion to int32_t
    // defined. Values 2 apart end up equal: 0.25 gives 8192, and 2.25 gives 73728, which wraps to
    // 8192.
    const float t = std::clamp(std::trunc(value * 32768.0f), -2147483648.0f, 2147483520.0f);
    return int16_t(uint16_t(uint32_t(int32_t(t))));
}

} // namespace

void ps2_SetSceneName(const char* name) {
    // A null name clears the stored one, and a longer name is cut to 255 characters.
    std::snprintf(gSceneName, sizeof(gSceneName), "%s", name ? name : "");
}

int IsRenderDataAlpha(const GDB_DELMOR_RENDERDATA*, const _GDB_DELMOR_SCENE*) {
    return 1;
}

void DecompressNormal(int16_t packed, float* x, float* y, float* z) {
    // The two signed bytes are angles: 127 in the low byte gives about 3.1416, 127 in the high
    // byte about 1.5708. The sines and cosines below then form a vector of unit length, and a
    // packed value of 0 gives (-1, 0, 0).
    const float a = float(int8_t(packed & 0xFF)) * 0.024736950f;
    const float b = float(int8_t((uint16_t(packed) >> 8) & 0xFF)) * 0.012368475f;
    *x = -std::cos(a) * std::cos(b);
    *y = -std::sin(a) * std::cos(b);
    *z = -std::sin(b);
}

uint16_t InfluenceToMtxIdx(uint16_t influence) {
    // The high byte is the bone and the low two bits pick one of four entries for it. 0x0502
    // becomes 5 * 4 + 2 = 22, and the rest of the code gets bone 5 back by dividing by 4.
    return uint16_t((influence >> 8) * 4 + (influence & 3));
}

bool _LoadVertex(sUFO* ufo, GDB_DELMOR_RENDERDATA* r, uint32_t i, uint32_t* deltaCursor,
                 uint32_t format, const MTH_VECTOR3* centre, float scale) {
    // The influence is read only if pSkinIndices is set, so the pointer must agree with what the
    // chunk holds; otherwise every later read of the vertex is shifted by two bytes.
    if (r->pSkinIndices) {
        uint16_t influence = 0;
        if (ufoReadPieces(ufo, &influence, 2, 2, 2) != 2) {
            return false;
        }
        r->pSkinIndices[i] = InfluenceToMtxIdx(influence);
    }
    // The short form fills only two of the four bytes, so the rest must start at 0.
    uint32_t mask = 0;
    const unsigned maskBytes = format == 0x20 ? 4 : 2;
    int16_t s[6];
    if (ufoReadPieces(ufo, &mask, maskBytes, maskBytes, 4) != maskBytes ||
        ufoReadPieces(ufo, s, sizeof(s), 2, sizeof(s)) != sizeof(s)) {
        return false;
    }
    auto* v = static_cast<DELMOR_BUILD_VERTEX*>(r->pVertices) + i;
    // Positions and morph deltas share this factor, but only positions get the centre added, since
    // deltas are offsets. With scale 0.01, a raw 250 becomes 25 plus the centre.
    const float k = scale * kWorldScale;
    v->Position = {k * s[0] + centre->x, k * s[1] + centre->y, k * s[2] + centre->z};
    v->U = s[3] * kUvScale;
    v->V = s[4] * kUvScale;
    DecompressNormal(s[5], &v->Normal.x, &v->Normal.y, &v->Normal.z);
    if (r->pMorphMasks) {
        r->pMorphMasks[i] = mask;
    }
    // Each pass clears the lowest set bit, so one delta is read per set bit: mask 0b1011 reads
    // three. The bytes are consumed even if there is no array for them, or the next vertex would
    // start in the wrong place.
    for (uint32_t bits = mask; bits; bits &= bits - 1) {
        int16_t d[5];
        if (ufoReadPieces(ufo, d, sizeof(d), 2, sizeof(d)) != sizeof(d)) {
            return false;
        }
        if (!r->pMorphDeltas) {
            continue;
        }
        if (*deltaCursor >= r->MorphDeltaCount) {
            hlpERROR("\"Render data\": more morph deltas than the %u declared", r->MorphDeltaCount);
            return false;
        }
        // The cursor runs on across vertices, so deltas lie packed in vertex order and can be
        // found again only by counting mask bits from the first vertex.
        r->pMorphDeltas[(*deltaCursor)++] = {k * d[0], k * d[1], k * d[2]};
    }
    return true;
}

void gfxPS2_DML_Load_IB_VB_FromImage(sUFO* ufo, sMEMX* pool, GDB_DELMOR_RENDERDATA* r, uint32_t,
                                     const MTH_VECTOR3*, float) {
    // The mesh comes from the image, so the chunk's own payload is passed over.
    ufoSkipChunk(ufo);
    if (!r || r->VertexCount == 0 || r->TriangleCount == 0) {
        return;
    }
    uint32_t parts = 0;
    // Every part holds a triangle: a larger count is no render data at all.
    if (!readImage(&parts, 4) || parts > r->TriangleCount) {
        hlpERROR("\"Render data\": %u parts for %u triangles", parts, r->TriangleCount);
        refuse(r, pool);
        return;
    }
    r->PartCount = parts;
    // A part count of 0 also ends in refusal: allocate returns null for 0 bytes, and readArray
    // then reports failure.
    bool ok =
        readArray(r->pParts, uint64_t(parts) * sizeof(GDB_DELMOR_PART), pool, "Parts", true) &&
        partsFit(*r);
    if (r->BoneCount && r->VertexCount) {
        // The read stands to the left of ok, here and below, so that an earlier failure does not
        // skip it. Its bytes have to leave the stream, or all that follows would be read from the
        // wrong position.
        ok = readArray(r->pSkinIndices, uint64_t(r->VertexCount) * 2, pool, "SkinIndices", false) &&
             ok;
    }
    if (r->MorphDeltaCount) {
        ok = readArray(r->pMorphDeltas, uint64_t(r->MorphDeltaCount) * 12, pool, "MorphDeltas",
                       false) &&
             ok;
        // masksFit comes last because it walks pMorphMasks, which is filled only if the read
        // succeeded.
        ok = readArray(r->pMorphMasks, uint64_t(r->VertexCount) * 4, pool, "MorphMasks", false) &&
             ok && masksFit(*r);
    }
    const int entry = gNextVB++;
    CVertexBuffer* buffers = nullptr;
    if (entry < DELMOR_STATIC_VB_COUNT) {
        // Cleared memory stands for buffers without a header, which is the state the clean-up code
        // skips if loading stops early.
        buffers = static_cast<CVertexBuffer*>(
            allocateCleared(pool, uint64_t(parts) * sizeof(CVertexBuffer), "StaticVB"));
    } else {
        scePrintf("%s\n", kOutOfBuffers);
    }
    ok = ok && buffers;
    // Every buffer is read, kept or not, so that the image stays in step.
    bool firstSkinned = false;
    for (uint32_t i = 0; i < parts && strmReadingImage(); ++i) {
        CVertexBuffer scratch;
        CVertexBuffer& vb = buffers ? buffers[i] : scratch;
        ok = vb.LoadFromImage(pool) && ok;
        // The first buffer decides for the whole mesh whether base positions follow in the image:
        // skinned packets carry their own vertices, deformed buffers look theirs up.
        if (i == 0 && vb.Header()) {
            firstSkinned = (vb.Header()->RenderFlags & VB_SKINNED) != 0;
        }
        if (!buffers) {
            freeImageBuffer(scratch, pool);
        }
    }
    if ((r->pSkinIndices || r->MorphTargetCount) && !firstSkinned) {
        ok = readArray(r->pVertices, uint64_t(r->VertexCount) * 12, pool, "BasePositions", true) &&
             ok;
    }
    ok = ok && buffersFit(*r, buffers);
    // The buffers are freed with the local part count before refuse drops the rest. StaticVB and
    // the table slot are set only after all checks have passed, so a failed load is not visible
    // through them.
    if (!ok) {
        freeImageBuffers(buffers, parts, pool);
        refuse(r, pool);
        return;
    }
    r->StaticVB = entry;
    r->Word1 = kImageBlocks;
    gStaticVB[entry] = buffers;
}

void DML_FreeRenderBuffers(sMEMX* pool, GDB_DELMOR_RENDERDATA* r) {
    if (!r || r->StaticVB < 0 || r->StaticVB >= DELMOR_STATIC_VB_COUNT) {
        return;
    }
    // This is a reference to the slot, so releasing the array also sets the table entry to null.
    // PartCount must still be the count the array was made with. Setting StaticVB to -1 makes a
    // second call do nothing.
    CVertexBuffer*& buffers = gStaticVB[r->StaticVB];
    if (r->Word1 & kImageBlocks) {
        freeImageBuffers(buffers, r->PartCount, pool);
    } else {
        freeBuiltBuffers(buffers, r->PartCount, pool);
    }
    r->StaticVB = -1;
}

void DML_FitSkinPalette(GDB_DELMOR_RENDERDATA* r, uint32_t palette, sMEMX* pool) {
    if (!r || r->StaticVB < 0 || r->StaticVB >= DELMOR_STATIC_VB_COUNT || !gStaticVB[r->StaticVB]) {
        return;
    }
    const CVertexBuffer* buffers = gStaticVB[r->StaticVB];
    for (uint32_t i = 0; i < r->PartCount; ++i) {
        const SVBHeader* h = buffers[i].Header();
        if (!h || !(h->RenderFlags & VB_SKINNED) || !h->pIndices) {
            continue;
        }
        const auto* packets = static_cast<const ConsolePtr<SSkinPacket>*>(h->pIndices);
        for (uint32_t p = 0; p < h->IndexCount; ++p) {
            const SSkinPacket* packet = packets[p];
            for (uint32_t b = 0; packet && b < packet->miNumBones; ++b) {
                // The low byte of each of the first miNumBones header words is the matrix number
                // that SkinPacketAddData put there. With a palette of 20, matrix 19 passes and 20
                // is refused.
                const uint32_t matrix = packet->mpHeader[b] & 0xFFu;
                if (matrix >= palette) {
                    hlpERROR("\"Render data\": skin packet names matrix %u of %u", matrix, palette);
                    // The buffers go first, because refuse resets the fields that
                    // DML_FreeRenderBuffers needs. One bad packet costs the whole mesh, and the
                    // loop must stop here as buffers now points to freed memory.
                    DML_FreeRenderBuffers(pool, r);
                    refuse(r, pool);
                    return;
                }
            }
        }
    }
}

void DML_Load_TB(sUFO* ufo, sMEMX*, GDB_DELMOR_RENDERDATA*) {
    ufoSkipChunk(ufo);
}

void DML_Load_IB_VB(sUFO* ufo, sMEMX* pool, GDB_DELMOR_RENDERDATA* r, uint32_t format,
                    const MTH_VECTOR3* centre, float scale) {
    if (r->VertexCount == 0) {
        r->pSkinIndices = nullptr;
    }
    r->IndexA = -1;
    // StaticVB is set before any return, so that DML_FreeRenderBuffers ignores a mesh that got no
    // buffers.
    r->StaticVB = -1;
    if (r->VertexCount == 0 || r->TriangleCount == 0) {
        r->pIndices = nullptr;
        r->pVertices = nullptr;
        ufoSkipChunk(ufo);
        return;
    }
    const MTH_VECTOR3 zero = {0, 0, 0};
    centre = centre ? centre : &zero;
    r->pVertices = allocate(pool, uint64_t(r->VertexCount) * sizeof(DELMOR_BUILD_VERTEX), "Verts");
    r->pIndices = static_cast<uint16_t*>(allocate(pool, uint64_t(r->TriangleCount) * 6, "Indices"));
    if (!r->pVertices || !r->pIndices) {
        release(r->pVertices, pool);
        release(r->pIndices, pool);
        return;
    }
    std::vector<GDB_DELMOR_PART> parts;
    const uint32_t total = r->TriangleCount * 3;
    // read counts the indices written, next is the number the next new vertex will get, and deltas
    // is the cursor that _LoadVertex moves on.
    uint32_t read = 0, next = 0, deltas = 0;
    bool ok = true;
    while (ok && read < total) {
        uint8_t material = 0;
        uint16_t triangles = 0;
        if (ufoReadPieces(ufo, &material, 1, 1, 1) != 1 ||
            ufoReadPieces(ufo, &triangles, 2, 2, 2) != 2) {
            ok = false;
            break;
        }
        if (triangles == 0) {
            continue;
        }
        GDB_DELMOR_PART part = {material, read, 0, 0, 0};
        uint32_t lowest = UINT32_MAX, highest = 0;
        // The second limit ends a run that claims more triangles than the mesh has left, which
        // keeps the writes inside pIndices.
        for (uint32_t t = 0; ok && t < triangles && read < total; ++t) {
            int16_t rel[3];
            if (ufoReadPieces(ufo, rel, sizeof(rel), 2, sizeof(rel)) != sizeof(rel)) {
                ok = false;
                break;
            }
            const uint32_t first = next;
            for (int16_t d : rel) {
                // 0 means a new vertex and a positive d counts back from next. A first triangle 0
                // 0 0 gives vertices 0 1 2; a second one 2 1 0 then gives 3 - 2 = 1, 3 - 1 = 2 and
                // the new vertex 3.
                const int64_t index = d == 0 ? int64_t(next++) : int64_t(next) - d;
                // Relative indices name earlier vertices; new ones must fit the count.
                if (index < 0 || d < 0 || next > r->VertexCount) {
                    hlpERROR("\"Render data\": triangle %u corner %d out of range", read / 3, d);
                    ok = false;
                    break;
                }
                r->pIndices[read++] = uint16_t(index);
                lowest = std::min(lowest, uint32_t(index));
                highest = std::max(highest, uint32_t(index));
            }
            // The data of new vertices directly follows the triangle that first names them, so it
            // has to be read before the next triangle.
            for (uint32_t v = first; ok && v < next; ++v) {
                ok = _LoadVertex(ufo, r, v, &deltas, format, centre, scale);
            }
            part.IndexCount = read - part.FirstIndex;
            part.LowestVertex = lowest;
            part.VertexSpan = highest - lowest + 1;
        }
        parts.push_back(part);
    }
    ufoSkipChunk(ufo);
    if (ok) {
        r->pParts = static_cast<GDB_DELMOR_PART*>(
            allocate(pool, parts.size() * sizeof(GDB_DELMOR_PART), "Parts"));
        ok = r->pParts != nullptr;
    }
    if (!ok) {
        hlpERROR("\"Render data\": vertex chunk refused");
        // refuse leaves pIndices alone, so it is released here.
        release(r->pIndices, pool);
        refuse(r, pool);
        return;
    }
    std::memcpy(r->pParts, parts.data(), parts.size() * sizeof(GDB_DELMOR_PART));
    r->PartCount = uint32_t(parts.size());
    CreateVB(r, pool);
}

int CalcNumVerts(uint16_t* corners, int count, uint16_t* vertices) {
    int n = 0;
    for (int c = 0; c < count; ++c) {
        // Replaces each corner by its place in the list of distinct vertices: corners 7 9 7 give
        // vertices 7 9, corners 0 1 0 and a result of 2. vertices needs room for count entries in
        // case none repeats.
        int k = int(std::find(vertices, vertices + n, corners[c]) - vertices);
        if (k == n) {
            vertices[n++] = corners[c];
        }
        corners[c] = uint16_t(k);
    }
    return n;
}

int CalcNumBones(const uint16_t* vertices, int count, const uint16_t* skin, uint16_t* bones) {
    int n = 0;
    for (int v = 0; v < count; ++v) {
        // Bones are listed in the order they are first met, and that order later becomes the order
        // of the vertex groups in the packet. bones needs room for count entries.
        const uint16_t bone = uint16_t(skin[vertices[v]] / 4);
        if (std::find(bones, bones + n, bone) == bones + n) {
            bones[n++] = bone;
        }
    }
    return n;
}

void RemapVertsByBone(uint16_t* corners, int triangles, uint16_t* vertices, int count,
                      const uint16_t* bones, int boneCount, const uint16_t* skin,
                      uint16_t* perBone) {
    std::vector<uint16_t> order, place(size_t(count), 0);
    for (int b = 0; b < boneCount; ++b) {
        perBone[b] = 0;
        for (int v = 0; v < count; ++v) {
            // Gathers the vertices bone by bone, with place mapping old positions to new ones.
            // Vertices on bones 4, 7, 4 move to places 0, 2, 1, with perBone 2 and 1. bones must
            // name the bone of every vertex, as the list from CalcNumBones does; a vertex left out
            // would drop from order.
            if (skin[vertices[v]] / 4 == bones[b]) {
                place[size_t(v)] = uint16_t(order.size());
                order.push_back(vertices[v]);
                ++perBone[b];
            }
        }
    }
    std::copy(order.begin(), order.end(), vertices);
    for (int c = 0; c < 3 * triangles; ++c) {
        corners[c] = place[corners[c]];
    }
}

void SkinPacketAddData(SSkinPacket* p, const GDB_DELMOR_RENDERDATA* r, const uint16_t* corners,
                       const uint16_t* vertices, const uint16_t* bones, const uint16_t* perBone) {
    const auto* records = static_cast<const DELMOR_BUILD_VERTEX*>(r->pVertices);
    for (uint32_t k = 0; k < p->miNumVerts; ++k) {
        const DELMOR_BUILD_VERTEX& v = records[vertices[k]];
        p->mpVerts[k] = {v.Position.x, v.Position.y, v.Position.z};
        p->mpNormals[k] = packNormal(v.Normal);
        p->mpUVs[k] = {fixed15(v.U), fixed15(v.V)};
    }
    const uint32_t b = p->miNumBones, t = p->miNumTris;
    for (uint32_t i = 0; i < b; ++i) {
        // One word per bone, from the top byte down: bone count, triangle count, three times the
        // bone's vertices, bone number. Two bones, 24 triangles, 5 vertices and bone 9 give
        // 0x02180F09.
        p->mpHeader[i] =
            b << 24 | (t & 0xFF) << 16 | (3u * perBone[i] & 0xFF) << 8 | (bones[i] & 0xFFu);
    }
    for (uint32_t i = 0; i < t; ++i) {
        uint32_t word =
            3u * corners[3 * i] | 3u * corners[3 * i + 1] << 8 | 3u * corners[3 * i + 2] << 16;
        if (i == 0) {
            // Only the first triangle word uses its top byte; 24 triangles and 2 bones give 24 +
            // 10 = 34. kindOf allows at most 23 bones, so the sum stays at or below 139.
            word |= ((t + 5 * b) & 0xFF) << 24;
        }
        p->mpHeader[b + i] = word;
    }
}

namespace {

enum class Kind { Static, Deformed, Skinned };

Kind kindOf(GDB_DELMOR_RENDERDATA* r) {
    if (!r->pSkinIndices && r->MorphTargetCount == 0) {
        return Kind::Static;
    }
    if (r->MorphTargetCount || r->BoneCount != kSkinnedBones || !r->pSkinIndices || !r->pBones) {
        return Kind::Deformed;
    }
    std::vector<bool> used(r->BoneCount, false);
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < r->TriangleCount * 3; ++i) {
        // Only bones reached through the index list count, so unused vertices have no say. 6 to 23
        // distinct bones make the mesh skinned; 5 or 24 make it deformed.
        const uint32_t bone = r->pSkinIndices[r->pIndices[i]] / 4u;
        if (bone < used.size() && !used[bone]) {
            used[bone] = true;
            ++distinct;
        }
    }
    return distinct >= kMinSkinnedUsed && distinct < kMaxSkinnedUsed ? Kind::Skinned
                                                                     : Kind::Deformed;
}

void addVertices(CVertexBuffer& vb, const GDB_DELMOR_RENDERDATA* r, const GDB_DELMOR_PART& part) {
    const auto* records = static_cast<const DELMOR_BUILD_VERTEX*>(r->pVertices);
    for (uint32_t i = 0; i < part.IndexCount; ++i) {
        // Shared vertices are written out once per corner, which is why the buffers are created
        // with IndexCount vertices.
        const DELMOR_BUILD_VERTEX& v = records[r->pIndices[part.FirstIndex + i]];
        vb.AddVertex({v.Position.x, v.Position.y, v.Position.z}, v.U, v.V, 0, 0, 0, &v.Normal);
    }
}

void buildSkinned(CVertexBuffer& vb, GDB_DELMOR_RENDERDATA* r, const GDB_DELMOR_PART& part,
                  sMEMX* pool) {
    const uint32_t triangles = part.IndexCount / 3;
    // Rounds up, so 50 triangles need (50 + 23) / 24 = 3 packets, holding 24, 24 and 2.
    const uint32_t packets = (triangles + kPacketTriangles - 1) / kPacketTriangles;
    auto* array = static_cast<ConsolePtr<SSkinPacket>*>(
        allocateCleared(pool, uint64_t(packets) * sizeof(ConsolePtr<SSkinPacket>), "SkinPackets"));
    if (!array) {
        return;
    }
    for (uint32_t p = 0; p < packets; ++p) {
        const uint32_t first = p * kPacketTriangles;
        const uint32_t n = std::min(kPacketTriangles, triangles - first);
        uint16_t corners[3 * kPacketTriangles], vertices[3 * kPacketTriangles];
        uint16_t bones[3 * kPacketTriangles], perBone[3 * kPacketTriangles];
        std::copy_n(r->pIndices + part.FirstIndex + 3 * first, 3 * n, corners);
        // The order is fixed: CalcNumVerts makes the corners local, CalcNumBones reads the vertex
        // list it made, and RemapVertsByBone needs both. They work on copies because pIndices must
        // keep its mesh-wide numbers.
        const int v = CalcNumVerts(corners, int(3 * n), vertices);
        const int b = CalcNumBones(vertices, v, r->pSkinIndices, bones);
        RemapVertsByBone(corners, int(n), vertices, v, bones, b, r->pSkinIndices, perBone);
        array[p] = CreateSkinPacket(uint32_t(v), n, uint32_t(b), pool);
        if (array[p]) {
            SkinPacketAddData(array[p], r, corners, vertices, bones, perBone);
        }
    }
    vb.Create(1, 0, VB_SKINNED, pool, "PS2 - DelMorMesh SKIN VB", int(packets), array);
    // Without a header the buffer has not taken the array over, so the packets and the array are
    // released here. Packets that could not be created are null, which release accepts.
    if (!vb.Header()) {
        for (uint32_t p = 0; p < packets; ++p) {
            release(array[p], pool);
        }
        release(array, pool);
    }
}

} // namespace

void CreateVB(GDB_DELMOR_RENDERDATA* r, sMEMX* pool) {
    if (r->TriangleCount == 0 || !r->pIndices || !r->pVertices) {
        r->StaticVB = -1;
        return;
    }
    const int entry = gNextVB++;
    if (entry >= DELMOR_STATIC_VB_COUNT) {
        scePrintf("%s\n", kOutOfBuffers);
        return;
    }
    auto* buffers = static_cast<CVertexBuffer*>(
        allocateCleared(pool, uint64_t(r->PartCount) * sizeof(CVertexBuffer), "StaticVB"));
    if (!buffers) {
        r->StaticVB = -1;
        return;
    }
    r->StaticVB = entry;
    // 0 marks buffers built here, which sends DML_FreeRenderBuffers to freeBuiltBuffers.
    r->Word1 = 0;
    gStaticVB[entry] = buffers;
    // A skin index naming no bone would be read past the bone table: bone 0 it is.
    for (uint32_t v = 0; r->pSkinIndices && v < r->VertexCount; ++v) {
        if (r->pSkinIndices[v] / 4u >= r->BoneCount) {
            r->pSkinIndices[v] = 0;
        }
    }
    auto* records = static_cast<DELMOR_BUILD_VERTEX*>(r->pVertices);
    switch (kindOf(r)) {
        case Kind::Static:
            for (uint32_t i = 0; i < r->PartCount; ++i) {
                const GDB_DELMOR_PART& part = r->pParts[i];
                buffers[i].Create(int(part.IndexCount), VB_POSITIONS | VB_NORMALS | VB_UVS, 0x60,
                                  pool, "PS2 - DelMorMesh VB", 0, nullptr);
                addVertices(buffers[i], r, part);
                buffers[i].Optimise(10.0f, 10.0f, "delmormesh - vb opt");
            }
            // The buffers hold positions, normals and texture coordinates of their own, so the
            // build vertices are no longer needed.
            release(r->pVertices, pool);
            break;
        case Kind::Deformed: {
            for (uint32_t i = 0; i < r->PartCount; ++i) {
                const GDB_DELMOR_PART& part = r->pParts[i];
                auto* list = static_cast<uint16_t*>(
                    allocate(pool, uint64_t(part.IndexCount) * 2, "PS2 - DelMorMesh VB"));
                if (!list) {
                    continue;
                }
                std::copy_n(r->pIndices + part.FirstIndex, part.IndexCount, list);
                // The buffer is made without positions and keeps list instead, which names the
                // base vertex behind each corner. If no header results, list is still owned here
                // and is released.
                buffers[i].Create(int(part.IndexCount), VB_NORMALS | VB_UVS, 0x4E0, pool,
                                  "PS2 - DelMorMesh VB", int(part.IndexCount), list);
                if (!buffers[i].Header()) {
                    release(list, pool);
                    continue;
                }
                addVertices(buffers[i], r, part);
                buffers[i].Optimise(10.0f, 10.0f, "delmormesh - vb opt");
            }
            auto* base = static_cast<MTH_VECTOR3*>(
                allocate(pool, uint64_t(r->VertexCount) * sizeof(MTH_VECTOR3), "BasePositions"));
            for (uint32_t v = 0; base && v < r->VertexCount; ++v) {
                base[v] = records[v].Position;
            }
            release(r->pVertices, pool);
            // pVertices changes its type here: it held DELMOR_BUILD_VERTEX records and now holds
            // bare positions, or null if they could not be allocated. All parts must have been
            // built from the records before this.
            r->pVertices = base;
            break;
        }
        case Kind::Skinned:
            for (uint32_t v = 0; v < r->VertexCount; ++v) {
                const GDB_DELMOR_SKINNODE& bone = r->pBones[r->pSkinIndices[v] / 4u];
                sMTHMATRIX43 m;
                mthQ_BuildMatrix43(&bone.InvBindRotation, &m);
                const MTH_VECTOR3 p = records[v].Position;
                const MTH_VECTOR3& t = bone.InvBindTranslation;
                // Moves each position into the space of its bone with the inverse bind rotation
                // and translation. This has to be done once per vertex and before buildSkinned
                // copies the positions into packets.
                records[v].Position = {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + t.x,
                                       p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + t.y,
                                       p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + t.z};
            }
            for (uint32_t i = 0; i < r->PartCount; ++i) {
                buildSkinned(buffers[i], r, r->pParts[i], pool);
            }
            release(r->pVertices, pool);
            break;
    }
    // Each kind has copied the indices it needs by now.
    release(r->pIndices, pool);
}
