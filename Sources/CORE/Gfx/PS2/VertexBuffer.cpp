/*
 * Builds, packs, draws, saves and reloads vertex arrays that hang off a small header. A new buffer
 * goes through Create, one AddVertex per vertex and then Optimise, which turns float texture
 * coordinates into 16-bit fixed point and records display lists; only then does it have the form
 * that Save and WriteImage write. SetFromMem and LoadFromImage point a buffer at that form in
 * place and record the lists again. Writing and loading both take sizes and order from layoutOf,
 * so writeArrays and pointArrays must change together with it. A null pHeader marks an empty
 * buffer.
 */
#include "CORE/Gfx/PS2/VertexBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/FilePacker.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/SkinPacket.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Memory/HostMemory.h"

namespace {

// Compared with the header pointer in Destroy before anything is read through it.
constexpr uint32_t kFreedPattern = 0xDDDDDDDDu;
// The pool takes its size as an int, so a larger request is refused before the cast.
constexpr uint32_t kMaxImageBlock = 0x7FFFFFFF;

// The DMA builder's private list while a buffer's display list is recorded.
CDMAListVif gRecordList;

void* allocate(sMEMX* pool, uint64_t bytes, const char* name) {
    if (!pool || bytes == 0 || bytes > kMaxImageBlock) {
        return nullptr;
    }
    return memxAllocate(static_cast<int>(bytes), name ? name : "VB", __FILE__, __LINE__, pool);
}

// The zeros also fill the padding behind the last vertex, because the array sizes are rounded up
// to whole groups of four.
void* allocateCleared(sMEMX* pool, uint64_t bytes, const char* name) {
    void* p = allocate(pool, bytes, name);
    if (p) {
        std::memset(p, 0, static_cast<size_t>(bytes));
    }
    return p;
}

// Nulls the pointer as well, which makes a second release harmless. With no pool the pointer is
// dropped without freeing.
template <class P> void release(P& p, sMEMX* pool) {
    if (p && pool) {
        void* v = p;
        memxFree(v, pool);
    }
    p = nullptr;
}

// Signed 16 bits of the truncated value: coordinates past the range wrap, as texture
// coordinates repeat.
int16_t fixed(float value, float scale) {
    // The upper bound is the largest float below 2^31. Without the clamp, a huge coordinate would
    // make the conversion to int32_t undefined.
    const float f = std::clamp(std::trunc(value * scale), -2147483648.0f, 2147483520.0f);
    // At scale 256, 1.5 becomes 384, while 130.0 gives 33280 and wraps to -32256. The wrap is
    // 65536 units, a whole number of repeats at both scales in use: 256 at scale 256 and 2 at
    // scale 32768.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(int32_t(f))));
}

// Bytes of the arrays that follow the header in both saved forms, in their order.
struct ArrayLayout {
    uint32_t indices, positions, uvs, uvs2, colours, normals;
    uint64_t total() const {
        return uint64_t(indices) + positions + uvs + uvs2 + colours + normals;
    }
};

// Texture coordinates count as one word per vertex, their packed size. Five vertices with
// positions and one UV set take 96 + 32 = 128 bytes behind the header.
ArrayLayout layoutOf(const SVBHeader& h) {
    ArrayLayout l{};
    const uint32_t n = h.VertexCount;
    if (h.RenderFlags & VB_INDEXED) {
        l.indices = vbIndexBytes(h.IndexCount, n);
    }
    l.positions = h.Components & VB_POSITIONS ? vbPositionBytes(n) : 0;
    l.uvs = h.Components & VB_UVS ? vbWordArrayBytes(n) : 0;
    l.uvs2 = h.Components & VB_UVS2 ? vbWordArrayBytes(n) : 0;
    l.colours = h.Components & VB_COLOURS ? vbWordArrayBytes(n) : 0;
    l.normals = h.Components & VB_NORMALS ? vbWordArrayBytes(n) : 0;
    return l;
}

// Points the arrays at consecutive pieces of memory; normals win the colours member.
void pointArrays(CVertexBuffer& vb, uint8_t* at, const ArrayLayout& l) {
    SVBHeader& h = *vb.Header();
    h.pIndices = l.indices ? at : nullptr;
    at += l.indices;
    vb.pPositions = l.positions ? reinterpret_cast<SVertex3*>(at) : nullptr;
    at += l.positions;
    vb.pUVs = l.uvs ? reinterpret_cast<SUV*>(at) : nullptr;
    at += l.uvs;
    vb.pUVs2 = l.uvs2 ? reinterpret_cast<SUV*>(at) : nullptr;
    at += l.uvs2;
    vb.pColours = l.colours ? reinterpret_cast<uint32_t*>(at) : nullptr;
    at += l.colours;
    // When both flags are set the layout has a slot for each, and the normals slot, being last, is
    // the one kept.
    if (l.normals) {
        vb.pColours = reinterpret_cast<uint32_t*>(at);
    }
}

// Writes an array followed by zeros up to its padded size.
template <class W> void writePadded(W&& write, const void* data, uint32_t bytes, uint32_t padded) {
    static const uint8_t zeros[64] = {};
    // A missing array is written as zeros over its whole padded size, so the arrays after it stay
    // at the offsets the loader computes.
    if (data && bytes) {
        write(data, bytes);
    } else {
        bytes = 0;
    }
    for (uint32_t left = padded - bytes; left;) {
        uint32_t n = std::min<uint32_t>(left, sizeof(zeros));
        write(zeros, n);
        left -= n;
    }
}

// Must follow the order in pointArrays. With both colours and normals flagged, the single pColours
// array is written into both slots. Texture coordinates go out at four bytes per vertex, so the
// buffer must have been optimised.
template <class W> void writeArrays(const CVertexBuffer& vb, W&& write) {
    const SVBHeader& h = *vb.Header();
    const ArrayLayout l = layoutOf(h);
    const uint32_t n = h.VertexCount;
    writePadded(write, h.pIndices, l.indices ? 2u * h.IndexCount : 0, l.indices);
    writePadded(write, vb.pPositions, l.positions ? 12 * n : 0, l.positions);
    writePadded(write, vb.pUVs, l.uvs ? 4 * n : 0, l.uvs);
    writePadded(write, vb.pUVs2, l.uvs2 ? 4 * n : 0, l.uvs2);
    writePadded(write, vb.pColours, l.colours ? 4 * n : 0, l.colours);
    writePadded(write, vb.pColours, l.normals ? 4 * n : 0, l.normals);
}

// Takes a skinned buffer's packets from the skin packer: the first 32 bytes of each tell
// its size. No packet array when the packer cannot give them all.
uint32_t takeSkinPackets(CVertexBuffer& vb, sMEMX* pool) {
    SVBHeader& h = *vb.Header();
    // The loaded word is a pointer from the run that saved it. Clearing it first means each early
    // return leaves a buffer that RenderSkin skips.
    h.pIndices = nullptr;
    if (h.IndexCount == 0) {
        return 0;
    }
    auto* packets = static_cast<ConsolePtr<SSkinPacket>*>(allocateCleared(
        pool, uint64_t(h.IndexCount) * sizeof(ConsolePtr<SSkinPacket>), "SkinPackets"));
    if (!packets) {
        return 0;
    }
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < h.IndexCount; ++i) {
        // The packer hands out memory step by step: the fixed part is taken first, and the size
        // read from it tells how much more to take.
        auto* p = static_cast<SSkinPacket*>(SkinPacker.GetMem(sizeof(SSkinPacket)));
        uint32_t size = p ? SkinPacketGetSize(p) : 0;
        auto* rest = size > sizeof(SSkinPacket)
                         ? static_cast<uint8_t*>(SkinPacker.GetMem(int(size - sizeof(SSkinPacket))))
                         : nullptr;
        // A packet is used as one block, so its second piece must start right behind the first. A
        // packet with nothing beyond its fixed part counts as a failure too.
        if (!rest || rest != reinterpret_cast<uint8_t*>(p) + sizeof(SSkinPacket)) {
            hlpERROR("\"VB\": skin packet %u of %u not in the skin packer", i, h.IndexCount);
            // Frees only the pointer array; the packets themselves belong to the skin packer.
            release(packets, pool);
            return 0;
        }
        SkinPacketSetPointers(p);
        packets[i] = p;
        bytes += size;
    }
    h.pIndices = packets;
    return bytes;
}

} // namespace

// Whole groups of four positions, so that the array ends on a 16-byte boundary.
uint32_t vbPositionBytes(uint32_t count) {
    return (count + 3) / 4 * 48;
}

// One 4-byte word per vertex in whole groups of four: 5 vertices take 32 bytes.
uint32_t vbWordArrayBytes(uint32_t count) {
    return (count + 3) / 4 * 16;
}

// The padding is worked out from the vertex count: 30 indices over 10 vertices give 2 * (30 + 6) =
// 72 bytes. Saving and loading must agree on this.
uint32_t vbIndexBytes(uint32_t indexCount, uint32_t vertexCount) {
    return 2 * (indexCount + (8 - vertexCount % 8) % 8);
}

// Allocates cleared arrays for the flagged components and leaves the vertex count at zero for
// AddVertex to raise. On refusal or lack of memory the buffer ends up empty. The capacity is not
// stored, so callers must add no more vertices than they asked for here.
void CVertexBuffer::Create(int vertexCount, uint16_t components, uint16_t renderFlags, sMEMX* pool,
                           const char* name, int indexCount, void* indices) {
    // Forgets earlier arrays without freeing them; a buffer in use needs Destroy first.
    std::memset(this, 0, sizeof(*this));
    if (vertexCount <= 0) {
        return;
    }
    // The header holds both counts in 16 bits.
    if (vertexCount > 0xFFFF || indexCount < 0 || indexCount > 0xFFFF) {
        hlpERROR("\"VB\": %d vertices and %d indices refused", vertexCount, indexCount);
        return;
    }
    bGFlushCache = 1;
    auto* h = static_cast<SVBHeader*>(allocateCleared(pool, sizeof(SVBHeader), name));
    if (!h) {
        return;
    }
    h->pPool = pool;
    h->Components = components;
    // The flag is held back until Optimise has packed the texture coordinates, which start out as
    // floats.
    h->RenderFlags = renderFlags & ~VB_OPTIMISED;
    h->VertexCount = static_cast<uint16_t>(vertexCount);
    pHeader = reinterpret_cast<uint8_t*>(h);
    const uint32_t n = static_cast<uint32_t>(vertexCount);
    bool ok = true;
    // An absent component gives null without counting as a failure; only a refused allocation
    // clears ok.
    auto take = [&](uint16_t flag, uint32_t bytes) -> void* {
        if (!(components & flag)) {
            return nullptr;
        }
        void* p = allocateCleared(pool, bytes, name);
        ok = ok && p;
        return p;
    };
    pPositions = static_cast<SVertex3*>(take(VB_POSITIONS, vbPositionBytes(n)));
    pColours = static_cast<uint32_t*>(take(VB_COLOURS, vbWordArrayBytes(n)));
    // Normals share the pColours member, so a colour array taken just above is given back first.
    if (components & VB_NORMALS) {
        release(pColours, pool);
        pColours = static_cast<uint32_t*>(take(VB_NORMALS, vbWordArrayBytes(n)));
    }
    // Two floats per vertex here, twice the packed size; Optimise replaces the array with the
    // smaller one.
    pUVs = static_cast<SUV*>(take(VB_UVS, 8 * n));
    pUVs2 = static_cast<SUV*>(take(VB_UVS2, 8 * n));
    if (!ok) {
        hlpERROR("\"VB\": no memory for %u vertices", n);
        release(pPositions, pool);
        release(pColours, pool);
        release(pUVs, pool);
        release(pUVs2, pool);
        release(pHeader, pool);
        return;
    }
    if (renderFlags & VB_INDEXED) {
        // The list is adopted, not copied. Destroy frees it into this pool unless VB_NOT_OWNED is
        // set, so it must come from the same pool.
        h->pIndices = indices;
        h->IndexCount = static_cast<uint16_t>(indexCount);
    }
    if (renderFlags & VB_SKINNED) {
        h->pIndices = indices;
        h->IndexCount = static_cast<uint16_t>(indexCount);
    }
    h->VertexCount = 0;
}

// Appends one vertex and returns the new count. Texture coordinates are stored as floats, so this
// must not be called after Optimise. Components without an array are ignored.
int CVertexBuffer::AddVertex(const SVertex3& position, float u, float v, uint32_t colour, float u2,
                             float v2, const MTH_VECTOR3* normal) {
    SVBHeader* h = Header();
    if (!h || (h->RenderFlags & VB_SKINNED)) {
        return h ? h->VertexCount : 0;
    }
    const uint32_t i = h->VertexCount;
    if (pPositions) {
        pPositions[i] = position;
    }
    if (pUVs) {
        auto* f = reinterpret_cast<float*>(pUVs.get());
        f[2 * i] = u;
        f[2 * i + 1] = v;
    }
    if (pUVs2) {
        auto* f = reinterpret_cast<float*>(pUVs2.get());
        f[2 * i] = u2;
        f[2 * i + 1] = v2;
    }
    if (pColours) {
        pColours[i] = colour;
        // A normal replaces the colour just written; with a null normal the colour stays.
        if ((h->Components & VB_NORMALS) && normal) {
            float x = normal->x, y = normal->y, z = normal->z;
            const float length = std::sqrt(x * x + y * y + z * z);
            // A zero-length normal skips the division and is packed as zero components.
            if (length > 0.0f) {
                x /= length;
                y /= length;
                z /= length;
            }
            // Each component becomes a signed byte in -127..127, x lowest. The normal (0, 0, -1)
            // packs to 0x7F810000. The clamp catches rounding just past 1 after the division.
            auto byte = [](float c) {
                return uint32_t(uint8_t(int8_t(std::clamp(c, -1.0f, 1.0f) * 127.0f)));
            };
            pColours[i] = byte(x) | byte(y) << 8 | byte(z) << 16 | 0x7Fu << 24;
        }
    }
    return ++h->VertexCount;
}

// Moves each triangle's coordinates by whole repeats towards zero, then limits them to the given
// range, so that they fit the 16-bit form. It reads floats, so it has to run before the packing in
// Optimise.
void CVertexBuffer::CheckUVRange(float uRange, float vRange) {
    SVBHeader* h = Header();
    if (!h || !pUVs) {
        return;
    }
    auto* f = reinterpret_cast<float*>(pUVs.get());
    for (uint32_t t = 0; t < h->VertexCount / 3u; ++t) {
        float* uv = f + 6 * t;
        for (int axis = 0; axis < 2; ++axis) {
            const float a = uv[axis], b = uv[2 + axis], c = uv[4 + axis];
            const float centre = (std::min({a, b, c}) + std::max({a, b, c})) * 0.5f;
            // All three corners move by the same whole number, which leaves a repeating texture
            // looking the same: u of 300, 300.25 and 300.5 has centre 300.25, moves by 300 and
            // becomes 0, 0.25 and 0.5.
            const float shift = std::round(centre);
            const float range = axis ? vRange : uRange;
            for (int k = 0; k < 3; ++k) {
                uv[2 * k + axis] = std::clamp(uv[2 * k + axis] - shift, -range, range);
            }
        }
    }
}

// Packs both UV sets and records the display lists. Run it once, after the last AddVertex: a
// second run would read packed pairs as floats.
int CVertexBuffer::Optimise(float uRange, float vRange, const char* name) {
    SVBHeader* h = Header();
    if (!h || (h->RenderFlags & VB_SKINNED)) {
        return 1;
    }
    if (!(h->RenderFlags & VB_NO_DISPLAY_LISTS)) {
        CheckUVRange(uRange, vRange);
    }
    const uint32_t n = h->VertexCount;
    // These scales must match the ones CreateDMABuffers and Render pass to DrawTriList, since the
    // packed values are meaningless without them.
    for (auto [member, scale] : {std::pair{&pUVs, 256.0f}, std::pair{&pUVs2, 32768.0f}}) {
        ConsolePtr<SUV>& uvs = *member;
        if (!uvs) {
            continue;
        }
        auto* packed = static_cast<SUV*>(allocateCleared(h->pPool, vbWordArrayBytes(n), name));
        if (packed) {
            const auto* f = reinterpret_cast<const float*>(uvs.get());
            for (uint32_t i = 0; i < n; ++i) {
                packed[i] = {fixed(f[2 * i], scale), fixed(f[2 * i + 1], scale)};
            }
        }
        // The floats go even when the packed array could not be allocated. The member is then null
        // and the buffer carries on without that UV set.
        release(uvs, h->pPool);
        uvs = packed;
    }
    bGFlushCache = 1;
    h->RenderFlags |= VB_OPTIMISED;
    CreateDMABuffers((std::string(name ? name : "") + " - DMA Buffers").c_str());
    return 1;
}

// Quadwords needed to draw the vertices as a list, counted in full batches plus a remainder. Two
// full batches and a remainder with colours give 4 * 2 + 4 for the full ones and 4 + 2 for the
// rest, 18 in all.
int CVertexBuffer::CalcQWUsage(int vertexCount, int colours) {
    const int n = vertexCount > 0 ? vertexCount : 0;
    const int batches = n / int(VU1_MAX_BATCH_VERTS);
    const int k = colours ? 4 : 3;
    int q = k * batches + (batches == 1 ? 2 : batches >= 2 ? 4 : 0);
    if (n % int(VU1_MAX_BATCH_VERTS)) {
        q += k + 2;
    }
    // Without a colour array there is an extra cost that grows in steps of 72 vertices up to 3. It
    // applies even to zero vertices, which cost 1.
    if (!colours) {
        q += n <= 72 ? 1 : n <= 144 ? 2 : 3;
    }
    return q;
}

// Records one display list per UV set by running the ordinary drawing code into private memory.
// The UVs must already be packed. A list that gets no memory stays null, which Render allows for.
void CVertexBuffer::CreateDMABuffers(const char* name) {
    SVBHeader* h = Header();
    if (!h || (h->RenderFlags & (VB_NO_DISPLAY_LISTS | VB_SKINNED)) || h->VertexCount == 0) {
        return;
    }
    const bool colours = (h->Components & VB_COLOURS) != 0;
    const bool normals = (h->Components & VB_NORMALS) != 0;
    const bool strips = (h->RenderFlags & VB_STRIPS) != 0;
    // One quadword more than the estimate. Normals count as colours because they travel in the
    // same array.
    const uint32_t bytes = uint32_t(CalcQWUsage(h->VertexCount, colours || normals) + 1) * 16;
    auto record = [&](SUV* uvs, ERenderMode mode, float scale) -> void* {
        void* memory = allocate(h->pPool, bytes, name);
        if (!memory) {
            return nullptr;
        }
        // Mode, upload flags and the current list are global to the renderer, so they are saved
        // here and put back after recording. Otherwise later drawing would land in this buffer's
        // list.
        const ERenderMode oldMode = CDMA::meMode;
        const uint32_t oldFlags = bUploadFlags;
        CDMA::meMode = mode;
        bUploadFlags = 0;
        gRecordList = {};
        gRecordList.mStart = gRecordList.mWrite = hostUncachedAddr(memory);
        gRecordList.mEnd = gRecordList.mStart + bytes;
        gRecordList.mChannel = 1;
        CDMAListVif* frame = CDMA::SetCurrentVifList(&gRecordList);
        CRenderer::DrawTriList(pPositions, uvs, pColours, h->VertexCount, scale);
        // Render enters the list by a DMA call, so it must end with a return to get back to the
        // caller's list.
        CDMA::AddReturnToBuffer();
        CDMA::SetCurrentVifList(frame);
        CDMA::meMode = oldMode;
        bUploadFlags = oldFlags;
        return memory;
    };
    if (pUVs) {
        const ERenderMode mode = strips && normals ? eRM_StripTexClipLight
                                 : strips          ? eRM_StripTexClip
                                 : normals         ? eRM_TexClipLight
                                                   : eRM_TexClip;
        pDisplayList = record(pUVs, mode, 256.0f);
    }
    // The second set is recorded in an unlit mode even when the buffer has normals.
    if (pUVs2) {
        pDisplayList2 = record(pUVs2, strips ? eRM_StripTexClip : eRM_TexClip, 32768.0f);
    }
}

// Pass 1 draws the second UV set and exists only as a display list; without one it draws nothing.
// Any other pass draws the first set.
void CVertexBuffer::Render(int pass) {
    SVBHeader* h = Header();
    if (!h || h->VertexCount == 0) {
        return;
    }
    if (pass == 1) {
        if (pDisplayList2) {
            CDMA::AddCallToBuffer(hostAddr(pDisplayList2), 0);
        }
        return;
    }
    if (!bDrawTOC && !(h->RenderFlags & VB_NO_DISPLAY_LISTS) && pDisplayList) {
        CDMA::AddCallToBuffer(hostAddr(pDisplayList), 0);
        return;
    }
    // Fallback that builds the same drawing in the current list. The 256 scale expects packed UVs.
    CRenderer::DrawTriList(pPositions, pUVs, pColours, h->VertexCount, 256.0f);
}

void CVertexBuffer::RenderSkin(const sMTHMATRIX43* base) {
    SVBHeader* h = Header();
    if (!h || !(h->RenderFlags & VB_SKINNED) || !h->pIndices) {
        return;
    }
    // Pending upload flags are handled before the first packet; the packets are then added in
    // stored order.
    if (bUploadFlags) {
        CDMA::AddVuAddrSet(CDMA::meMode);
    }
    const auto* packets = static_cast<const ConsolePtr<SSkinPacket>*>(h->pIndices);
    for (uint32_t i = 0; i < h->IndexCount; ++i) {
        if (packets[i]) {
            CDMA::AddSkinPacketToBuffer(packets[i], base);
        }
    }
}

void CVertexBuffer::Destroy() {
    SVBHeader* h = Header();
    // The pointer value is tested before the flags because those are read through it. Skinned and
    // empty buffers are left as they are.
    if (!h || hostAddr(pHeader) == kFreedPattern || (h->RenderFlags & VB_SKINNED) ||
        h->VertexCount == 0) {
        return;
    }
    sMEMX* pool = h->pPool;
    const bool owned = !(h->RenderFlags & VB_NOT_OWNED);
    if (owned) {
        release(pPositions, pool);
        release(pUVs, pool);
        release(pUVs2, pool);
        release(pColours, pool);
        release(h->pIndices, pool);
    }
    // The lists come from the pool even when the arrays lie in memory the buffer does not own, so
    // they are freed in both cases.
    if (!(h->RenderFlags & VB_NO_DISPLAY_LISTS)) {
        release(pDisplayList, pool);
        release(pDisplayList2, pool);
    }
    if (owned) {
        // The header goes last, since the flags and the index pointer are read from it above.
        release(pHeader, pool);
    }
}

// Drops triangles with a repeated corner and later copies of an earlier one, then installs the
// shortened list. 0 1 2, 2 0 1, 3 3 4 becomes 0 1 2 and returns 3. Each triangle is searched for
// among all kept ones, so the time grows with the square of the count.
int CVertexBuffer::RemoveRedundantTris(uint16_t* indices, int count) {
    SVBHeader* h = Header();
    if (!indices || count < 3) {
        return count;
    }
    std::vector<std::array<uint16_t, 3>> seen;
    std::vector<uint16_t> kept;
    for (int t = 0; t + 2 < count; t += 3) {
        std::array<uint16_t, 3> tri = {indices[t], indices[t + 1], indices[t + 2]};
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) {
            continue;
        }
        std::array<uint16_t, 3> key = tri;
        // Sorting makes the key independent of corner order, so a triangle with reversed winding
        // counts as a copy too. The kept one retains its own order.
        std::sort(key.begin(), key.end());
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            continue;
        }
        seen.push_back(key);
        kept.insert(kept.end(), tri.begin(), tri.end());
    }
    // Nothing was dropped, so the caller's list stays in use. One or two indices left over at the
    // end do not count as a change.
    if (int(kept.size()) == count - count % 3 || !h) {
        return count;
    }
    auto* list = static_cast<uint16_t*>(allocate(h->pPool, kept.size() * 2, "VB indices"));
    // An empty result needs no memory, and the buffer then gets a null list with count 0. With a
    // real shortage the old list stays.
    if (!list && !kept.empty()) {
        return count;
    }
    if (list) {
        std::memcpy(list, kept.data(), kept.size() * 2);
    }
    // This nulls only the local copy of the pointer. Callers must go on with the header's
    // pIndices, as their own pointer is no longer valid.
    if (!(h->RenderFlags & VB_NOT_OWNED)) {
        release(indices, h->pPool);
    }
    h->pIndices = list;
    h->IndexCount = static_cast<uint16_t>(kept.size());
    return int(kept.size());
}

void CVertexBuffer::Save(int dataFile, int headerFile) {
    const SVBHeader* h = Header();
    if (!h) {
        return;
    }
    // The pool and index pointers are written as they are; loading overwrites both.
    sceWrite(headerFile, h, sizeof(*h));
    if (h->RenderFlags & VB_SKINNED) {
        const auto* packets = static_cast<const ConsolePtr<SSkinPacket>*>(h->pIndices);
        for (uint32_t i = 0; packets && i < h->IndexCount; ++i) {
            sceWrite(dataFile, packets[i], int(SkinPacketGetSize(packets[i])));
        }
        return;
    }
    writeArrays(*this, [dataFile](const void* d, uint32_t n) { sceWrite(dataFile, d, int(n)); });
}

// Takes the next header and arrays from the packers, so buffers must be loaded in the order they
// were saved. Returns the bytes used, or 0 on failure.
int CVertexBuffer::SetFromMem(const char* name, sMEMX* pool) {
    std::memset(this, 0, sizeof(*this));
    auto* h = static_cast<SVBHeader*>(VBHeaderPacker.GetMem(sizeof(SVBHeader)));
    if (!h) {
        return 0;
    }
    pHeader = reinterpret_cast<uint8_t*>(h);
    // Keeps Destroy from freeing the header and arrays, which are pieces of packer memory.
    h->RenderFlags |= VB_NOT_OWNED;
    h->pPool = pool;
    if (h->RenderFlags & VB_SKINNED) {
        return int(sizeof(*h) + takeSkinPackets(*this, pool));
    }
    const ArrayLayout l = layoutOf(*h);
    auto* data = l.total() ? static_cast<uint8_t*>(VBPacker.GetMem(int(l.total()))) : nullptr;
    if (l.total() && !data) {
        hlpERROR("\"VB\": %s not in the vertex-buffer packer", name ? name : "");
        pHeader = nullptr;
        return 0;
    }
    pointArrays(*this, data, l);
    CreateDMABuffers(name);
    return int(sizeof(*h) + l.total());
}

void CVertexBuffer::WriteImage(VBWriter write) const {
    const SVBHeader* h = Header();
    if (!h) {
        // A zero count stands for an empty buffer, which LoadFromImage accepts as success.
        const uint32_t none = 0;
        write(&none, 4);
        return;
    }
    const bool skinned = (h->RenderFlags & VB_SKINNED) != 0;
    // A skinned buffer puts only its header in the image; on loading, its packets come from the
    // skin packer.
    const uint32_t bytes = uint32_t(sizeof(*h) + (skinned ? 0 : layoutOf(*h).total()));
    write(&bytes, 4);
    write(h, sizeof(*h));
    if (!skinned) {
        writeArrays(*this, [write](const void* d, uint32_t n) { write(d, n); });
    }
}

void CVertexBuffer::SaveToImage() {
    WriteImage(&strmImageWrite);
}

bool CVertexBuffer::LoadFromImage(sMEMX* pool) {
    std::memset(this, 0, sizeof(*this));
    uint32_t bytes = 0;
    if (strmImageRead(&bytes, 4) != 4) {
        return false;
    }
    if (bytes == 0) {
        return true;
    }
    auto* block =
        bytes >= sizeof(SVBHeader) ? static_cast<uint8_t*>(allocate(pool, bytes, "VB")) : nullptr;
    if (!block) {
        hlpERROR("\"VB\": image block of %u bytes refused", bytes);
        // Skips the refused block so that the next read starts at the item behind it.
        strmImageDrop(bytes);
        return false;
    }
    if (strmImageRead(block, bytes) != bytes) {
        release(block, pool);
        return false;
    }
    auto* h = reinterpret_cast<SVBHeader*>(block);
    const bool skinned = (h->RenderFlags & VB_SKINNED) != 0;
    const ArrayLayout l = layoutOf(*h);
    // The counts come from the stream, so the sizes they imply are checked before any array
    // pointer is set. Five vertices with positions and one UV set need 16 + 96 + 32 = 144 bytes.
    if (!skinned && sizeof(*h) + l.total() > bytes) {
        hlpERROR("\"VB\": %u vertices and %u indices do not fit a block of %u bytes",
                 h->VertexCount, h->IndexCount, bytes);
        release(block, pool);
        return false;
    }
    pHeader = block;
    h->pPool = pool;
    // The arrays are slices of one block and cannot be freed singly, so Destroy must leave them
    // alone.
    h->RenderFlags |= VB_NOT_OWNED;
    if (skinned) {
        takeSkinPackets(*this, pool);
        return true;
    }
    pointArrays(*this, block + sizeof(*h), l);
    CreateDMABuffers("VB - DMA Buffers");
    return true;
}
