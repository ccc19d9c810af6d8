#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/GfxSceneServices.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/TextureManager.h"
#include "Host/Gs/HostGs.h"
#include "support/GfxDevice.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t PIXELS = HOST_MAINMEM_BASE + 0x00600000u;

// Textures stand for their colour: texture i uploads kColours[i].
CPS2_Texture gTextures[3];
constexpr uint32_t kColours[3] = {0x11223344u, 0x55667788u, 0x0A0B0C0Du};
uint32_t colourOf(const CPS2_Texture* t) {
    return kColours[t - gTextures];
}

// Uploads a 16 x 16 PSMCT32 level of one colour per texture into level 0 of the set.
class RecordingUploader : public cGFXSCENESERVICES {
public:
    void UploadToSlot(CPS2_Texture* texture, CPS2_ManagedSlot* slot) override {
        uploads.push_back(texture);
        const uint32_t colour = colourOf(texture);
        auto* px = static_cast<uint32_t*>(hostPtr(PIXELS + 1024 * uploads.size()));
        for (int i = 0; i < 256; ++i) {
            px[i] = colour;
        }
        const STexUploadData d = {16, 16, 1, 0, 64};
        CDMA::AddTextureMipToList(px, slot->mauLevelBase[0], d, 1);
    }
    std::vector<CPS2_Texture*> uploads;
};

class TextureUpload : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        previous_ = gfxSceneServicesInstall(&uploader);
        setNtsc();
        CRenderer::BeginScene();
        ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
        gbDoVSync = 0;
    }
    void TearDown() override {
        gfxSceneServicesInstall(previous_);
        GfxDeviceTest::TearDown();
    }
    // What SetTexture does: one queue entry, then the marker.
    void bind(int texture, int set) {
        qGTexQue.maEntries[qGTexQue.miWrite] = {&CPS2_TextureManager::m_aSlots[set],
                                                &gTextures[texture]};
        qGTexQue.miWrite = (qGTexQue.miWrite + 1) & (TEX_QUEUE_SIZE - 1);
        CDMA::TextureAddedToList();
    }
    // Index of the first record after `from` of a kind (and register).
    size_t find(HostGsKind kind, size_t from = 0, int reg = -1) const {
        for (size_t i = from; i < log.gs.size(); ++i) {
            if (log.gs[i].kind == kind && (reg < 0 || log.gs[i].reg == reg)) {
                return i;
            }
        }
        return log.gs.size();
    }
    RecordingUploader uploader;
    cGFXSCENESERVICES* previous_ = nullptr;
};

TEST_F(TextureUpload, EachMarkerUploadsOneTextureBeforeItsPrimitives) {
    const uint32_t a = kColours[0], b = kColours[1];
    bind(0, 1);
    CDMA::AddSpriteDrawTest(0, 0, 8, 8, 0, 0xFFFFFFFFu, 0);
    bind(1, 0);
    CDMA::AddSpriteDrawTest(8, 0, 16, 8, 0, 0xFFFFFFFFu, 0);
    log.clear();
    CRenderer::FlushAll();

    ASSERT_EQ(uploader.uploads.size(), 2u);
    EXPECT_EQ(uploader.uploads[0], &gTextures[0]);
    EXPECT_EQ(uploader.uploads[1], &gTextures[1]);
    EXPECT_EQ(qGTexQue.miRead, qGTexQue.miWrite);
    // Upload A at the list's opening, then B at the marker after A's wait, into the other
    // set while sprite 1 draws with A; sprite 2 waits for B.
    const size_t imgA = find(HostGsKind::Image);
    const size_t imgB = find(HostGsKind::Image, imgA + 1);
    const size_t spr1 = find(HostGsKind::Reg, 0, GS_XYZ2);
    const size_t spr2 =
        find(HostGsKind::Reg, find(HostGsKind::Reg, spr1 + 1, GS_XYZ2) + 1, GS_XYZ2);
    EXPECT_LT(imgA, imgB);
    EXPECT_LT(imgA, spr1);
    EXPECT_LT(imgB, spr2);
    EXPECT_LT(spr2, log.gs.size());
    EXPECT_EQ(log.gs[imgA].path, 3);
    // The texels sit at each set's level-0 base.
    const uint32_t base1 = CPS2_TextureManager::m_aSlots[1].mauLevelBase[0];
    const uint32_t base0 = CPS2_TextureManager::m_aSlots[0].mauLevelBase[0];
    EXPECT_EQ(gs().memory().read(0, base1, 1, 5, 5), a);
    EXPECT_EQ(gs().memory().read(0, base0, 1, 15, 15), b);
}

TEST_F(TextureUpload, TheTransferListIsExact) {
    bind(2, 1);
    CRenderer::FlushAll();
    const uint32_t data = PIXELS + 1024;
    const uint32_t base = CPS2_TextureManager::m_aSlots[1].mauLevelBase[0];
    const uint32_t* w =
        static_cast<const uint32_t*>(hostPtr(hostResolveAddr(CDMA::mGifTexList.mStart)));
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
    EXPECT_EQ(CDMA::mGifTexList.mChannel, 2u);
}

TEST_F(TextureUpload, AnEmptyQueuePrintsAndTheListGoesOn) {
    TraceRecorder trace;
    CDMA::TextureAddedToList(); // armed with nothing queued
    CDMA::AddSpriteDrawTest(0, 0, 8, 8, 0, 0xFFFFFFFFu, 0);
    log.clear();
    CRenderer::FlushAll();
    EXPECT_EQ(trace.count("Tex Queue Empty on load"), 1);
    EXPECT_TRUE(uploader.uploads.empty());
    EXPECT_LT(find(HostGsKind::Reg, 0, GS_XYZ2), log.gs.size());
    ASSERT_FALSE(log.transfers.empty());
    EXPECT_FALSE(log.transfers.front().failed);
}

TEST_F(TextureUpload, BothIndicesWrapAtTheEndOfTheQueue) {
    qGTexQue.miWrite = TEX_QUEUE_SIZE - 1;
    qGTexQue.miRead = TEX_QUEUE_SIZE - 1;
    bind(2, 0);
    EXPECT_EQ(qGTexQue.miWrite, 0);
    CRenderer::FlushAll();
    EXPECT_EQ(qGTexQue.miRead, 0);
    EXPECT_EQ(uploader.uploads.size(), 1u);
}

} // namespace
