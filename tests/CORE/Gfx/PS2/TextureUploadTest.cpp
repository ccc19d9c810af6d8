/*
 * Checks that texture pixels reach the GS in step with the drawing that needs them. Binding a
 * texture puts an entry in the upload queue and arms a marker in the display list; FlushAll then
 * runs the list, and each marker takes one entry off the queue and sends its pixels. The fixture
 * creates three textures, opens a scene and sets a map slot, after which a test binds, adds
 * sprites and flushes. Results are read from the log of GS records, the queue indices and GS
 * memory. Where order or counts are checked in the log, it is cleared just before the flush.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/TextureManager.h"
#include "Host/Gs/HostGs.h"
#include "Host/Libdma/Libdma.h"
#include "GfxPoolFixture.h"
#include "support/GfxDevice.h"
#include "support/TraceRecorder.h"

namespace {

// Three 16 x 16 PSMCT32 textures of one colour each.
constexpr uint32_t kColours[3] = {0x11223344u, 0x55667788u, 0x0A0B0C0Du};

class TextureUpload : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        setNtsc();
        for (int t = 0; t < 3; ++t) {
            // 16 * 16 = 256 texels of one colour, so any texel read back tells which texture was
            // uploaded. The vector ends with this pass of the loop, so the texture cannot rely on
            // it later.
            std::vector<uint32_t> texels(256, kColours[t]);
            uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(texels.data())};
            ASSERT_EQ(textures[t].Create(16, 16, 32, false, 1, levels, nullptr, nullptr, nullptr),
                      1);
        }
        CRenderer::BeginScene();
        ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
        gbDoVSync = 0;
    }
    // Binding queues one entry and arms the marker before; returns the set it went to.
    const CPS2_ManagedSlot* bind(int texture) {
        // A result of 2 is expected each time, as the textures are new to the sets and have to be
        // queued.
        EXPECT_EQ(textures[texture].SetTexture(-5.0f, 0), 2);
        return textures[texture].mpManagedSlot;
    }
    // Index of the first record after `from` of a kind (and register).
    size_t find(HostGsKind kind, size_t from = 0, int reg = -1) const {
        // The record at `from` itself is included, so callers pass index + 1 to move on. Without a
        // match the log's size comes back; a position below that size means the record was found.
        for (size_t i = from; i < log.gs.size(); ++i) {
            if (log.gs[i].kind == kind && (reg < 0 || log.gs[i].reg == reg)) {
                return i;
            }
        }
        return log.gs.size();
    }
    size_t images() const {
        size_t n = 0;
        for (const HostGsRecord& r : log.gs) {
            n += r.kind == HostGsKind::Image;
        }
        return n;
    }
    // Declared before the textures, so it is destroyed after them and their memory stays valid
    // until they are gone.
    GfxPoolScope pool;
    CPS2_Texture textures[3];
};

TEST_F(TextureUpload, EachMarkerUploadsOneTextureBeforeItsPrimitives) {
    const uint32_t a = kColours[0], b = kColours[1];
    const CPS2_ManagedSlot* setA = bind(0);
    CDMA::AddSpriteDrawTest(0, 0, 8, 8, 0, 0xFFFFFFFFu, 0);
    const CPS2_ManagedSlot* setB = bind(1);
    CDMA::AddSpriteDrawTest(8, 0, 16, 8, 0, 0xFFFFFFFFu, 0);
    ASSERT_NE(setA, setB); // binds alternate between the two sets
    log.clear();
    CRenderer::FlushAll();

    EXPECT_EQ(images(), 2u);
    // Equal indices mean an empty queue: both entries were used up.
    EXPECT_EQ(qGTexQue.miRead, qGTexQue.miWrite);
    // Upload A at the list's opening, then B at the marker after A's wait, into the other
    // set while sprite 1 draws with A; sprite 2 waits for B.
    const size_t imgA = find(HostGsKind::Image);
    const size_t imgB = find(HostGsKind::Image, imgA + 1);
    const size_t spr1 = find(HostGsKind::Reg, 0, GS_XYZ2);
    // A sprite writes XYZ2 twice, once for each corner. From spr1, the inner search finds the
    // second corner of sprite 1 and the outer one the first corner of sprite 2.
    const size_t spr2 =
        find(HostGsKind::Reg, find(HostGsKind::Reg, spr1 + 1, GS_XYZ2) + 1, GS_XYZ2);
    // If the second upload were missing, imgB would be the log's size and the check against spr2
    // would fail.
    EXPECT_LT(imgA, imgB);
    EXPECT_LT(imgA, spr1);
    EXPECT_LT(imgB, spr2);
    EXPECT_LT(spr2, log.gs.size());
    EXPECT_EQ(log.gs[imgA].path, 3);
    // The texels sit at each set's level-0 base.
    EXPECT_EQ(gs().memory().read(0, setA->mauLevelBase[0], 1, 5, 5), a);
    EXPECT_EQ(gs().memory().read(0, setB->mauLevelBase[0], 1, 15, 15), b);
}

TEST_F(TextureUpload, TheTransferListIsExact) {
    const uint32_t base = bind(2)->mauLevelBase[0];
    CRenderer::FlushAll();
    const uint32_t data = hostDmaAddrOf(textures[2].mapLevels[0]);
    const uint32_t* w =
        static_cast<const uint32_t*>(hostPtr(hostResolveAddr(CDMA::mGifTexList.mStart)));
    // Ten quadwords: a tag with its five, a tag with its one, the reference and the end tag. The
    // texels are referenced, not copied: 64 quadwords are the 1024 bytes of 16 x 16 pixels at 4
    // bytes each.
    const std::vector<uint32_t> words(w, w + 4 * 10);
    EXPECT_EQ(words, (std::vector<uint32_t>{0x10000005,
                                            0,
                                            0,
                                            0, // cnt 5
                                            4,
                                            0x10000000,
                                            0xE,
                                            0, // NLOOP 4, A+D
                                            0,
                                            base | 1u << 16,
                                            GS_BITBLTBUF,
                                            0, // DBP, DBW 1, PSMCT32
                                            0,
                                            0,
                                            GS_TRXPOS,
                                            0, //
                                            16,
                                            16,
                                            GS_TRXREG,
                                            0, // 16 x 16
                                            0,
                                            0,
                                            GS_TRXDIR,
                                            0, // host to local
                                            0x10000001,
                                            0,
                                            0,
                                            0, // cnt 1
                                            64 | 0x8000u,
                                            0x08000000,
                                            0,
                                            0, // IMAGE, 64, EOP
                                            0x30000040,
                                            data,
                                            0,
                                            0, // ref 64
                                            0x70000000,
                                            0,
                                            0,
                                            0})); // end
    // Channel 2 is the DMA channel to the GIF.
    EXPECT_EQ(CDMA::mGifTexList.mChannel, 2u);
}

TEST_F(TextureUpload, AnEmptyQueuePrintsAndTheListGoesOn) {
    TraceRecorder trace;
    // The marker is armed by hand, without a bind, so the flush meets it while the queue is empty.
    CDMA::TextureAddedToList(); // armed with nothing queued
    CDMA::AddSpriteDrawTest(0, 0, 8, 8, 0, 0xFFFFFFFFu, 0);
    log.clear();
    CRenderer::FlushAll();
    EXPECT_EQ(trace.count("Tex Queue Empty on load"), 1);
    EXPECT_EQ(images(), 0u);
    // The sprite after the marker is still drawn: a missing entry skips the upload but does not
    // stop the list.
    EXPECT_LT(find(HostGsKind::Reg, 0, GS_XYZ2), log.gs.size());
    // Guards front() below, which needs at least one transfer.
    ASSERT_FALSE(log.transfers.empty());
    EXPECT_FALSE(log.transfers.front().failed);
}

TEST_F(TextureUpload, BothIndicesWrapAtTheEndOfTheQueue) {
    // Both indices start on the last slot, so the queue is empty there. The bind fills that slot
    // and must take the write index to 0, not to TEX_QUEUE_SIZE.
    qGTexQue.miWrite = TEX_QUEUE_SIZE - 1;
    qGTexQue.miRead = TEX_QUEUE_SIZE - 1;
    bind(2);
    EXPECT_EQ(qGTexQue.miWrite, 0);
    CRenderer::FlushAll();
    EXPECT_EQ(qGTexQue.miRead, 0);
    // The one image shows that the entry in the last slot was sent, not merely stepped over.
    EXPECT_EQ(images(), 1u);
}

} // namespace
