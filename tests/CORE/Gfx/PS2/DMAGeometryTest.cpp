/*
 * Checks the DMA tags, VIF codes and inline data that CDMA writes for 3D geometry, from constants
 * and vertex streams to skinned and ready-made packets. SetUp opens a list and marks the write
 * address, a test makes its calls, and written() returns the words since the mark. Vertex streams
 * go out by reference, so the tests compare addresses and counts, not vertex contents. Render
 * mode, upload flags and the colour table are globals that carry over between calls; tests either
 * build on that or call SetUp again.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Memory/HostMemory.h"
#include "support/GfxPipeline.h"

namespace {

constexpr uint32_t AREA = HOST_MAINMEM_BASE + 0x00400000u;
constexpr uint32_t DATA = HOST_MAINMEM_BASE + 0x00600000u;

using QW = std::vector<uint32_t>;

class DmaGeometry : public GfxPipelineTest {
protected:
    void SetUp() override {
        GfxPipelineTest::SetUp();
        CDMA::CreateLists(hostPtr(AREA));
        CDMA::mpPrevVifList = nullptr;
        CDMA::meMode = eRM_TexClip;
        bGDMAInited = 0;
        bGDMAMaskSent = 1;
        gbDoVSync = 0;
        bUploadFlags = 0;
        CDMA::InitDisplayList();
        // Marked after the opening, whose own quadwords would otherwise appear at the front of
        // written().
        mark_ = CDMA::mpCurrVifList->mWrite;
    }
    QW written() const {
        const CDMAListVif& l = *CDMA::mpCurrVifList;
        const uint32_t* p = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(mark_)));
        return QW(p, p + (l.mWrite - mark_) / 4);
    }
    uint32_t mark_ = 0;
};

uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

TEST_F(DmaGeometry, ConstantBlocksSetTheirUploadFlags) {
    const float env[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    CDMA::AddEnvMapMatrix(env, 96);
    QW got = written();
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(QW(got.begin(), got.begin() + 4), (QW{0x10000004, 0, 0x01000404, 0x6C048006}));
    EXPECT_EQ(got[4], bits(1.0f));
    EXPECT_EQ(got[15], bits(12.0f));
    // The factor goes out as an integer in all four words; the fourth row is not sent.
    EXPECT_EQ(QW(got.begin() + 16, got.end()), (QW{96, 96, 96, 96}));
    EXPECT_EQ(bUploadFlags, UPLOAD_LIGHTS);

    const float st[8] = {1, 2, 3, 1, 4, 5, 6, 0};
    CDMA::AddScaleTransToBuffer(reinterpret_cast<const Vertex4D*>(st));
    EXPECT_EQ(bUploadFlags, UPLOAD_LIGHTS | UPLOAD_SCALETRANS);
    // The mark has not moved, so the second block starts at word 20, after the five quadwords of
    // the first.
    EXPECT_EQ(written()[20 + 3], 0x6C028000u);

    CDMA::AddVuAddrSet(eRM_TexClipEnvMap);
    QW hdr = written();
    // The second data word, 6, carries the upload flags gathered by the two calls above. They are
    // cleared once sent, so a later header does not announce them again.
    EXPECT_EQ(QW(hdr.end() - 8, hdr.end()),
              (QW{0x10000001, 0, 0x01000404, 0x6C01800C, 849, 6, 0, 0}));
    EXPECT_EQ(bUploadFlags, 0u);
}

TEST_F(DmaGeometry, PrimitiveQuadwordColoursAndVertexStreams) {
    CDMA::meMode = eRM_StripTexClipLight;
    CDMA::AddVertsPrimAndSize(30, 0.5f);
    // The first two data words are laid out like a GIF tag: 30 vertices with the end bit, then
    // primitive 4 and three registers. The size follows as raw float bits.
    EXPECT_EQ(written(), (QW{0x10000001, 0, 0x01000404, 0x6C01800D, 30 | 0x8000,
                             4u << 15 | 0x30004000u, bits(0.5f), 0}));

    // 5 constant colours unpack 8 words from the table: two quadwords.
    SetUp();
    CDMA::SetColour(0x80808080u);
    EXPECT_EQ(aGColours[71], 0x80808080u);
    // A marker that a refill of the table would overwrite.
    aGColours[0] = 7;
    CDMA::SetColour(0x80808080u); // same value: the table is left alone
    EXPECT_EQ(aGColours[0], 7u);
    CDMA::AddVertColours(5);
    EXPECT_EQ(written(), (QW{0x30000002, hostAddr(aGColours), 0x01000103, 0x6E08C00F}));

    // Lit strip: normals unpack signed; without colours the stream is left out.
    SetUp();
    CDMA::meMode = eRM_StripTexClipLight;
    CDMA::AddVertsToBuffer(reinterpret_cast<SVertex3*>(DATA), reinterpret_cast<SUV*>(DATA + 0x400),
                           reinterpret_cast<uint32_t*>(DATA + 0x800), 7, 0.0f);
    // The cycle code 0x01000103 writes one quadword and skips two, so the streams interleave:
    // vertex v has its UV at 14 + 3v, its normal at 15 + 3v and its position at 16 + 3v. Transfers
    // round up to whole quadwords: 7 positions of 12 bytes are 84 bytes, so 6.
    EXPECT_EQ(written(), (QW{0x30000006, DATA, 0x01000103, 0x68078010,         //
                             0x30000002, DATA + 0x400, 0x01000103, 0x7507800E, //
                             0x30000002, DATA + 0x800, 0x01000103, 0x6E07800F, //
                             0x10000000, 0, 0x14000000, 0}));
    SetUp();
    CDMA::AddVertsToBuffer(reinterpret_cast<SVertex3*>(DATA), reinterpret_cast<SUV*>(DATA + 0x400),
                           nullptr, 72, 0.0f);
    QW got = written();
    ASSERT_EQ(got.size(), 12u);
    // 72 positions of 12 bytes fill exactly 54 quadwords, 0x36. With no third stream the start tag
    // comes right after the UVs, at word 8.
    EXPECT_EQ(got[0], 0x30000036u);
    EXPECT_EQ(got[8], 0x10000000u);
}

TEST_F(DmaGeometry, SkinPacketLayoutAndTheInputBufferLimit) {
    struct Case {
        // With 20 bones and 24 triangles the vertices start at 13 + 24 + 5 * 20 = 137 and take
        // three quadwords each: 30 end at 227 and fit, 31 end at 230 and do not. The last case
        // aims at 32-bit overflow: 3 * 0x55555555 is 0xFFFFFFFF, and adding its start of 19 wraps
        // round to 18.
        uint32_t bones, tris, verts;
        bool sent;
    } cases[] = {{20, 24, 30, true}, {20, 24, 31, false}, {1, 1, 0x55555555u, false}};
    uint32_t* header = static_cast<uint32_t*>(hostPtr(DATA));
    for (uint32_t i = 0; i < 20; ++i) {
        // Reversed, so that a bone's place in the packet cannot pass for its palette index.
        header[i] = 19 - i;
    }
    for (const Case& c : cases) {
        SetUp();
        SSkinPacket p = {c.bones,
                         c.verts,
                         c.tris,
                         static_cast<SVertex3*>(hostPtr(DATA + 0x1000)),
                         static_cast<uint32_t*>(hostPtr(DATA + 0x2000)),
                         static_cast<SUV*>(hostPtr(DATA + 0x3000)),
                         header,
                         0};
        CDMA::AddSkinPacketToBuffer(&p, static_cast<const sMTHMATRIX43*>(hostPtr(DATA + 0x4000)));
        QW got = written();
        // A packet over the limit is dropped whole; not even its header may reach the list.
        if (!c.sent) {
            EXPECT_TRUE(got.empty()) << c.verts;
            continue;
        }
        // One header reference, 20 bone matrices, three vertex streams and the start code.
        ASSERT_EQ(got.size(), 4u * (20 + 5));
        EXPECT_EQ(QW(got.begin(), got.begin() + 4), (QW{0x3000000B, DATA, 0x01000404, 0x6E2CC00D}));
        // Bone 0 is palette entry 19; its rows land after the 44 header quadwords.
        EXPECT_EQ(QW(got.begin() + 4, got.begin() + 8),
                  (QW{0x30000003, DATA + 0x4000 + 48 * 19, 0x01000404, 0x68048039}));
        const uint32_t v = 13 + 24 + 100;
        EXPECT_EQ(QW(got.begin() + 84, got.end()),
                  (QW{0x30000017, DATA + 0x1000, 0x01000103, 0x681E8000 | (v + 2), //
                      0x30000008, DATA + 0x3000, 0x01000103, 0x751E8000 | v,       //
                      0x30000008, DATA + 0x2000, 0x01000103, 0x6E1E8000 | (v + 1), //
                      0x10000000, 0, 0x140003F5, 0}));
    }
}

TEST_F(DmaGeometry, PrebuiltPacketIsCopiedAndFollowedByPrimitiveMode) {
    iG_GSPrimReg = 0x5A;
    // Null beforehand, so that the last check can see the call point it at gNoMapSlot.
    pGMapPrevSlot = nullptr;
    uint64_t* pkt = static_cast<uint64_t*>(hostPtr(DATA));
    for (int i = 0; i < 10; ++i) {
        pkt[i] = 0x1111111100000000ull + static_cast<uint64_t>(i);
    }
    CDMA::AddPacketToBuffer(pkt, 5);
    QW got = written();
    // Five copied quadwords, an empty DMA tag, then a block of six for two registers.
    ASSERT_EQ(got.size(), 4u * (5 + 1 + 6));
    EXPECT_EQ(got[18], 9u);
    EXPECT_EQ(QW(got.begin() + 20, got.begin() + 24), (QW{0x10000000, 0, 0, 0}));
    // The remembered position is the address of the empty tag, just behind the copied packet.
    EXPECT_EQ(mpTexSetPosition, mark_ + 5 * 16);
    EXPECT_EQ(got[24 + 4 * 4], 0x5Au);
    EXPECT_EQ(got[24 + 4 * 4 + 2], 0x1Bu);
    EXPECT_EQ(pGMapPrevSlot, &gNoMapSlot);
}

} // namespace
