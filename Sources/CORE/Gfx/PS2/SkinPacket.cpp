/*
 * Sizes, allocates and lays out skin packets, each a single block with its arrays behind the head.
 * CreateSkinPacket checks the counts, clears the block, stores the counts and then derives the
 * pointers from them.
 */
#include "CORE/Gfx/PS2/SkinPacket.h"

#include <cstring>

#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/PS2/DMA.h"

namespace {

// Beyond these the skinning program cannot take the packet at all.
constexpr uint32_t kMaxCount = 216;

// Rounds up to a quadword: 60 bytes become 64, and 64 stay 64.
uint32_t pad16(uint32_t bytes) {
    return (bytes + 15) & ~15u;
}

bool fits(uint32_t v, uint32_t t, uint32_t b) {
    return v <= kMaxCount && t <= kMaxCount && b <= kMaxCount;
}

// The sum must match the steps in SkinPacketSetPointers. With a 32-byte head, 5 vertices, 4
// triangles and 3 bones take 32 + 64 + 2 * 32 + 32 = 192 bytes.
uint32_t sizeOf(uint32_t v, uint32_t t, uint32_t b) {
    return sizeof(SSkinPacket) + pad16(12 * v) + 2 * pad16(4 * v) + pad16(4 * (b + t));
}

} // namespace

uint32_t SkinPacketGetSize(const SSkinPacket* p) {
    if (!p || !fits(p->miNumVerts, p->miNumTris, p->miNumBones)) {
        return 0;
    }
    return sizeOf(p->miNumVerts, p->miNumTris, p->miNumBones);
}

void SkinPacketSetPointers(SSkinPacket* p) {
    auto* at = reinterpret_cast<uint8_t*>(p) + sizeof(SSkinPacket);
    const uint32_t v = p->miNumVerts;
    p->mpVerts = reinterpret_cast<SVertex3*>(at);
    at += pad16(12 * v);
    p->mpNormals = reinterpret_cast<uint32_t*>(at);
    at += pad16(4 * v);
    p->mpUVs = reinterpret_cast<SUV*>(at);
    at += pad16(4 * v);
    p->mpHeader = reinterpret_cast<uint32_t*>(at);
}

SSkinPacket* CreateSkinPacket(uint32_t vertices, uint32_t triangles, uint32_t bones, sMEMX* pool) {
    if (!pool || !fits(vertices, triangles, bones)) {
        return nullptr;
    }
    const uint32_t size = sizeOf(vertices, triangles, bones);
    auto* p =
        static_cast<SSkinPacket*>(memxAllocate(int(size), "SkinPacket", __FILE__, __LINE__, pool));
    if (!p) {
        return nullptr;
    }
    std::memset(p, 0, size);
    // The counts go in after the clearing and before the pointers, which are computed from them.
    p->miNumBones = bones;
    p->miNumVerts = vertices;
    p->miNumTris = triangles;
    SkinPacketSetPointers(p);
    return p;
}
