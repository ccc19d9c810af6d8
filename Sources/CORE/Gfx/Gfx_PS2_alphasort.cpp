// The transparent queue: a bucket sort by view depth, drawn far to near with depth writes off.
#include "CORE/Gfx/Gfx_PS2_alphasort.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "Host/Gs/GsRegs.h"

namespace {
constexpr uint64_t kTestNormal = 0x50000;   // depth test GEQUAL
constexpr uint64_t kTestAlways = 0x30000;   // depth test ALWAYS
constexpr uint64_t kTestAlphaCut = 0x5370B; // alpha GEQUAL 0x70, RGB only on fail; depth GEQUAL
// Any one of these bits selects the additive way of drawing.
constexpr uint16_t kAdditiveFlags = 0x1F0;
constexpr uint32_t kUvScale = 0x3B800000; // 1/256
// Depths from 0 to 1000 are spread evenly over the buckets; everything beyond shares the last one.
constexpr float kBucketsPerUnit = 0.001f * float(kAlphaBuckets);

// The flag makes the unpack address relative to the VU's current input buffer, so successive
// packets can alternate between buffers.
uint32_t tops(uint32_t addr) {
    return addr | UNPACK_FLG;
}

} // namespace

// n must be 1 to 4, as the coordinates and colours each go into a single quadword. The unpacks
// interleave three arrays: vertex 0 has its coordinates at 14, colour at 15 and position at 16,
// vertex 1 at 17, 18 and 19, and so on.
void gfxAddVertexPacket(const Def_PS2_ALPHAFACE::Vertex* v, uint32_t n, uint32_t noDrawCount) {
    const uint32_t packed = (n + 3) / 4;
    CDMAListVif& l = *CDMA::mpCurrVifList;

    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, 1, tops(13)), VIFC_STCYCL44, 0, DMA_CNT, 1);
    l.AddQW(n | 0x8000u, uint32_t(iaPrimitiveType[CDMA::meMode]) << 15 | 0x30004000u, kUvScale, 0);

    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, n, tops(16)), VIFC_STCYCL31, 0, DMA_CNT, n);
    for (uint32_t i = 0; i < n; ++i) {
        const MTH_VECTOR3& p = v[i].Position;
        uint32_t x, y, z;
        std::memcpy(&x, &p.x, 4);
        std::memcpy(&y, &p.y, 4);
        std::memcpy(&z, &p.z, 4);
        // The lowest bit of the float z carries the no-draw mark. It is cleared on the other
        // vertices so that an odd bit pattern cannot suppress a triangle; the depth changes by no
        // more than its last bit.
        z = i < noDrawCount ? (z | 1u) : (z & ~1u);
        l.AddQW(x, y, z, 0x3F800000u);
    }

    uint32_t words[4];
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V2_16M, n, tops(14)), VIFC_STCYCL31, 0, DMA_CNT, packed);
    std::memset(words, 0, sizeof words);
    for (uint32_t i = 0; i < n; ++i) {
        words[i] = uint32_t(uint16_t(v[i].U)) | uint32_t(uint16_t(v[i].V)) << 16;
    }
    l.AddQW(words[0], words[1], words[2], words[3]);

    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_8, n, tops(15) | iaUSNBIT[CDMA::meMode]), VIFC_STCYCL31, 0,
                   DMA_CNT, packed);
    std::memset(words, 0, sizeof words);
    for (uint32_t i = 0; i < n; ++i) {
        words[i] = uint32_t(v[i].R) | uint32_t(v[i].G) << 8 | uint32_t(v[i].B) << 16 |
                   uint32_t(v[i].A) << 24;
    }
    l.AddQW(words[0], words[1], words[2], words[3]);

    // This must come last: it starts the microprogram on the data unpacked above.
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_MSCAL, 0, DMA_CNT, 0);
}

void gfxAddFacePacket(const Def_PS2_ALPHAFACE& face) {
    const bool quad = face.Count == 4;
    const Def_PS2_ALPHAFACE::Vertex* c = face.Vertices;
    // A quad lists its corners around the edge, while a strip zigzags: 0, 1, 2, 3 is sent as 0, 1,
    // 3, 2, giving triangles 0-1-3 and 1-3-2. For a triangle the fourth entry only fills the array
    // and is not sent.
    const Def_PS2_ALPHAFACE::Vertex strip[4] = {c[0], c[1], quad ? c[3] : c[2], c[2]};
    // The first two vertices start the strip and complete no triangle.
    gfxAddVertexPacket(strip, quad ? 4 : 3, 2);
}

CAlphaSorter::CAlphaSorter() : pFirstBlock(nullptr), pCurrentBlock(nullptr), pPool(nullptr) {
    Clear();
}

// The first pool stays until FreeMemory, because blocks must return to the pool they came from.
void CAlphaSorter::Initialise(sMEMX* pool) {
    if (!pPool) {
        pPool = pool;
    }
}

void CAlphaSorter::FreeMemory() {
    // The buckets point into the blocks, so they are emptied before the memory goes.
    Clear();
    if (pPool) {
        for (sALPHABLOCK* b = pFirstBlock; b;) {
            sALPHABLOCK* next = b->pNext;
            void* block = b;
            memxFree(block, pPool);
            b = next;
        }
        pFirstBlock = nullptr;
    }
    pPool = nullptr;
    pCurrentBlock = nullptr;
}

// The first block is kept for the next frame; only its count and the bucket heads are reset.
void CAlphaSorter::Clear() {
    pCurrentBlock = nullptr;
    if (pFirstBlock) {
        pFirstBlock->Count = 0;
    }
    std::memset(Buckets, 0, sizeof Buckets);
}

sALPHABLOCK* CAlphaSorter::NewBlock() {
    if (!pPool) {
        return nullptr;
    }
    auto* block = static_cast<sALPHABLOCK*>(
        memxAllocate(int(sizeof(sALPHABLOCK)), "AlphaSorter", __FILE__, __LINE__, pPool));
    if (block) {
        block->Count = 0;
        block->pNext = nullptr;
    }
    return block;
}

// Allocates the block on first use and afterwards rewinds the same one, so a single block bounds
// the queue.
void CAlphaSorter::NextBlock() {
    if (!pFirstBlock) {
        pFirstBlock = NewBlock();
    }
    pCurrentBlock = pFirstBlock;
    if (pCurrentBlock) {
        pCurrentBlock->Count = 0;
    }
}

// A null callback marks a face, with arg1 as its 32-bit handle. The face is not copied and must
// live until Process.
void CAlphaSorter::AddItem(float depth, void (*callback)(unsigned int, unsigned int),
                           unsigned int arg1, unsigned int arg2) {
    if (!pCurrentBlock) {
        NextBlock();
    }
    // Without a block (no pool, or the pool is full) the item is dropped like a surplus one.
    if (!pCurrentBlock || pCurrentBlock->Count >= uint32_t(kAlphaBuckets)) {
        return;
    }
    sALPHAITEM& item = pCurrentBlock->Items[pCurrentBlock->Count++];
    item.Callback = callback;
    item.Arg1 = arg1;
    item.Arg2 = arg2;
    // Clamped as a float: NaN and huge depths must not reach the integer conversion.
    float scaled = depth * kBucketsPerUnit;
    // Negative depths and NaN end up in bucket 0, the nearest, which is drawn last.
    if (!(scaled >= 0.0f)) {
        scaled = 0.0f;
    }
    const int bucket = scaled >= float(kAlphaBuckets) ? kAlphaBuckets - 1 : int(scaled);
    // New items go to the head, so a bucket lists its latest item first.
    item.pNext = Buckets[bucket];
    Buckets[bucket] = &item;
}

// Within a bucket the faces are drawn first, newest to oldest, and then the callbacks. depthTest
// and modeSelected spare repeated state changes between faces.
void CAlphaSorter::Process() {
    gfxWriteGsReg(GS_TEST_1, kTestNormal);
    CRenderer::SetRenderMode(eRM_StripTexClip);
    gfxWriteDepthMask(true);
    bool depthTest = true;
    bool modeSelected = false;

    for (int b = kAlphaBuckets - 1; b >= 0; --b) {
        sALPHAITEM* callbacks = nullptr;
        for (sALPHAITEM* item = Buckets[b]; item;) {
            // Read before the item is relinked into the callback list, which overwrites pNext.
            sALPHAITEM* next = item->pNext;
            if (item->Callback) {
                // Pushing onto a second list reverses the order again, so callbacks run in the
                // order they were queued.
                item->pNext = callbacks;
                callbacks = item;
                item = next;
                continue;
            }
            const auto& face = *hostPtr<const Def_PS2_ALPHAFACE>(item->Arg1);
            item = next;
            if (!modeSelected) {
                CRenderer::SetRenderMode(eRM_StripTexClip);
                modeSelected = true;
            }
            // Bit 0 of the flags asks for drawing regardless of depth; the register is written
            // only when this changes from one face to the next.
            if ((face.Flags & 1) && depthTest) {
                gfxWriteGsReg(GS_TEST_1, kTestAlways);
                depthTest = false;
            } else if (!(face.Flags & 1) && !depthTest) {
                gfxWriteGsReg(GS_TEST_1, kTestNormal);
                depthTest = true;
            }
            PS2_MAPSLOT* slot = gfxFaceSlot(face.MapSlot);
            if (!slot || !slot->info) {
                continue;
            }
            // gfxAddFacePacket treats any count other than 4 as a triangle, so other counts must
            // stop here.
            if (face.Count != 3 && face.Count != 4) {
                hlpTRACE2("%s(%d): Wrong number of vertices (%d)\n", __FILE__, __LINE__,
                          int(face.Count));
                continue;
            }
            CDMA::EnsureRoom(300);
            ps2_sys_SetCurrentMapSlot((face.Flags & kAdditiveFlags) ? 1 : 0, slot, slot->K,
                                      slot->L);
            if (bUploadFlags) {
                CDMA::AddVuAddrSet(CDMA::meMode);
            }
            // Reserves 22 for a quad (4 + 2 + 16) and 21 for a triangle, before the packet is
            // begun.
            CDMA::EnsureRoom(face.Count + 2 * ((face.Count + 3u) / 4) + 16);
            gfxAddFacePacket(face);
        }
        if (callbacks) {
            if (!depthTest) {
                gfxWriteGsReg(GS_TEST_1, kTestNormal);
                depthTest = true;
            }
            gfxWriteGsReg(GS_TEST_1, kTestAlphaCut);
            // pNext is read after the callback returns, so a callback must leave the queued items
            // intact.
            for (sALPHAITEM* c = callbacks; c; c = c->pNext) {
                c->Callback(c->Arg1, c->Arg2);
            }
            // A callback may have chosen another render mode, so the next face selects the strip
            // mode again.
            modeSelected = false;
        }
    }

    CRenderer::SetRenderMode(eRM_StripTexClip);
    gfxWriteDepthMask(false);
    Clear();
    gfxWriteGsReg(GS_TEST_1, kTestNormal);
    RenderFlares();
}
