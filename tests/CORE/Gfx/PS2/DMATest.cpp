#include "CORE/Gfx/PS2/DMA.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Host/Kernel/Vblank.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Memory/HostMemory.h"
#include "support/GfxPipeline.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t AREA = HOST_MAINMEM_BASE + 0x00400000u;
constexpr uint32_t DATA = HOST_MAINMEM_BASE + 0x00600000u;

using QW = std::vector<uint32_t>;

class DmaList : public GfxPipelineTest {
protected:
    void SetUp() override {
        GfxPipelineTest::SetUp();
        CDMA::CreateLists(hostPtr(AREA));
        CDMA::mpPrevVifList = nullptr;
        CDMA::meMode = eRM_TexClip;
        bGDMAInited = 0;
        bGDMAMaskSent = 0;
        bVBlankFlipActive = 0;
        gbStartWillFlip = 0;
        bVBlankFlipPending = 0;
        gbDoVSync = 0;
        bUploadFlags = 0;
    }
    // Words of the current list from its start (or from a mark) to the write pointer.
    static QW words(const CDMAListVif& l, uint32_t from = 0) {
        uint32_t start = from ? from : l.mStart;
        const uint32_t* p = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(start)));
        return QW(p, p + (l.mWrite - start) / 4);
    }
    static uint32_t mark() { return CDMA::mpCurrVifList->mWrite; }
    static QW since(uint32_t m) { return words(*CDMA::mpCurrVifList, m); }
};

const QW kTemplate = {0x10000001, 0, 0x01000404, 0x6C0101C0, 0x00008000, 0x3002C000, 0, 0};

TEST_F(DmaList, FirstListCarriesTheVifSetUpAndLaterListsOnlyTheTemplate) {
    CDMA::InitDisplayList();
    EXPECT_EQ(CDMA::miBuffer, 1);
    QW first = {0x10000002, 0,          0x20000000, 0xFFFFFF50, 0x30000000, 0x3F800000,
                0x3F800000, 0x3F800000, 0x3F800000, 0x03000000, 0x020001EC, 0};
    first.insert(first.end(), kTemplate.begin(), kTemplate.end());
    EXPECT_EQ(words(*CDMA::mpCurrVifList), first);
    EXPECT_EQ(mpTexSetPosition, CDMA::mpCurrVifList->mStart + 48);
    EXPECT_EQ(CDMA::mpCurrVifList->mStart, AREA + DMA_LIST_BYTES + 0x20000000u);

    // Opening again changes nothing while a list is open.
    CDMA::InitDisplayList();
    EXPECT_EQ(CDMA::miBuffer, 1);

    CDMAListVif* handed = CDMA::mpCurrVifList;
    CDMA::StartDisplayList();
    EXPECT_EQ(CDMA::mpPrevVifList, handed);
    EXPECT_EQ(handed->mInTransfer, 1u);
    EXPECT_EQ(words(*CDMA::mpCurrVifList), kTemplate);
    // The handed list ends with the end tag and was read by channel 1 from its physical start.
    QW closed = words(*handed);
    EXPECT_EQ(QW(closed.end() - 4, closed.end()), (QW{0x70000000, 0, 0, 0}));
    ASSERT_FALSE(log.transfers.empty());
    EXPECT_EQ(log.transfers.back().channel, 1);
    EXPECT_EQ(log.transfers.back().start, (AREA + DMA_LIST_BYTES) & 0x0FFFFFFF);
    EXPECT_FALSE(log.transfers.back().failed);
}

TEST_F(DmaList, EndDisplayList2ClosesSoTheNextOpeningSwitchesLists) {
    CDMA::InitDisplayList();
    CDMA::StartDisplayList(); // now list 0 current, list 1 handed over
    EXPECT_EQ(CDMA::miBuffer, 0);
    CDMA::EndDisplayList2();
    EXPECT_EQ(bGDMAInited, 0);
    EXPECT_EQ(CDMA::mpCurrVifList->mWrite, CDMA::mpCurrVifList->mStart);
    CDMA::InitDisplayList();
    EXPECT_EQ(CDMA::miBuffer, 1);
    EXPECT_EQ(words(*CDMA::mpCurrVifList), kTemplate); // the VIF set-up went out once
}

TEST_F(DmaList, VerticalBlankFlipDefersTheHandOver) {
    CDMA::InitDisplayList();
    CDMAListVif* last = CDMA::mpCurrVifList;
    bVBlankFlipActive = 1;
    gbStartWillFlip = 1;
    size_t before = log.transfers.size();
    CDMA::StartDisplayList();
    EXPECT_EQ(bVBlankFlipPending, 1);
    EXPECT_EQ(CDMA::mpCurrVifList, last);
    EXPECT_EQ(log.transfers.size(), before);
    CDMA::StartDisplayListPart2(); // what the vertical-blank handler runs
    EXPECT_NE(CDMA::mpCurrVifList, last);
    EXPECT_EQ(log.transfers.size(), before + 1);

    // Flip mode off: handed over at once, after a vertical sync when asked for.
    bVBlankFlipActive = 0;
    bVBlankFlipPending = 0;
    gbDoVSync = 1;
    uint32_t blanks = hostVblankCount();
    CDMA::StartDisplayList();
    EXPECT_EQ(bVBlankFlipPending, 0);
    EXPECT_EQ(hostVblankCount(), blanks + 1);
    EXPECT_EQ(CDMA::mpCurrVifList, last);
}

TEST_F(DmaList, RegisterBlockAndTheRoomRule) {
    CDMA::InitDisplayList();
    uint32_t m = mark();
    CDMA::AddRegBlock(2);
    CDMA::AddReg(0x1A, 0);
    CDMA::AddReg(0x1B, 0x1234567890ull);
    EXPECT_EQ(iGNumRegsToAdd, 0);
    EXPECT_EQ(since(m), (QW{0x10000005, 0,          0x10000000, 0, 0, 0x11000000, 0,    0x50000003,
                            0x00008002, 0x10000000, 0xE,        0, 0, 0,          0x1A, 0,
                            0x34567890, 0x12,       0x1B,       0, 0, 0x11000000, 0,    0}));

    // Leave exactly 5 quadwords: a 6-quadword element moves to the other list whole.
    CDMAListVif* full = CDMA::mpCurrVifList;
    full->mWrite = full->mEnd - 5 * 16;
    const float mtx[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    CDMA::AddTransformMatrixToBuffer(mtx, 2);
    EXPECT_NE(CDMA::mpCurrVifList, full);
    QW got = words(*CDMA::mpCurrVifList);
    ASSERT_EQ(got.size(), kTemplate.size() + 20);
    EXPECT_EQ(QW(got.begin(), got.begin() + 8), kTemplate);
    EXPECT_EQ(got[8], 0x10000004u);
    EXPECT_EQ(got[11], 0x6C048002u);
    // The full list was closed right where the element would have gone.
    EXPECT_EQ(words(*full, full->mEnd - 5 * 16)[0], 0x70000000u);
}

TEST_F(DmaList, CallAndReturnAndSubListSwitch) {
    CDMA::InitDisplayList();
    bUploadFlags = UPLOAD_MODE;
    CDMA::meMode = eRM_StripTexClip;
    uint32_t m = mark();
    CDMA::AddCallToBuffer(0x00123450, 0);
    // A mode change alone still writes a header, whose flags reach VU1 as 0.
    EXPECT_EQ(since(m), (QW{0x10000001, 0, 0x01000404, 0x6C01800C, 89, 0, 0, 0, 0x50000000,
                            0x00123450, 0, 0}));
    EXPECT_EQ(bUploadFlags, 0u);

    CDMAListVif sub = {};
    sub.mStart = sub.mWrite = DATA | 0x20000000u;
    sub.mEnd = sub.mStart + 256;
    CDMAListVif* frame = CDMA::SetCurrentVifList(&sub);
    CDMA::AddReturnToBuffer();
    EXPECT_EQ(CDMA::SetCurrentVifList(frame), &sub);
    EXPECT_EQ(words(sub), (QW{0x60000000, 0, 0, 0}));
}

} // namespace
