// Texture uploads in the middle of a display list: markers in the list raise the VIF1
// interrupt, whose handler sends the next queued texture to video memory on channel 2 and
// lets VIF1 go on.
#include <cstdint>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxSceneServices.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gif/Gif.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Vif/Vif.h"

CDMAList CDMA::mGifTexList = {0, 0, 0, 1, 0, 0, 0};
CDMAList* CDMA::mpCurrGifTexList = &CDMA::mGifTexList;
// Ring of textures awaiting upload. Equal read and write indices mean empty, and the masking needs
// TEX_QUEUE_SIZE to be a power of two.
STexQueue qGTexQue = {};

namespace {

constexpr const char* kTraceFile = "Sources/CORE/Gfx/PS2/DMA";
// Bit 31 of a VIF code raises the interrupt and stalls the VIF when that code is reached.
constexpr uint32_t kVifIrq = 0x80000000u;
// Intermittent mode lets other GIF paths cut in between slices of a PATH3 image transfer.
constexpr uint32_t kGifModeImt = 4;
// One level's transfer, and the end tag that closes the list.
constexpr uint32_t kMipQwc = 9;

alignas(64) uint8_t gGifTexBuffer[GIF_TEX_LIST_BYTES];

uint32_t* at(uint32_t addr) {
    return static_cast<uint32_t*>(hostPtr(hostResolveAddr(addr)));
}

void addQW64(CDMAList& l, uint64_t lo, uint64_t hi) {
    uint32_t* p = at(l.mWrite);
    p[0] = static_cast<uint32_t>(lo);
    p[1] = static_cast<uint32_t>(lo >> 32);
    p[2] = static_cast<uint32_t>(hi);
    p[3] = static_cast<uint32_t>(hi >> 32);
    l.mWrite += 16;
}

// Packed A+D layout: the value in the low half, the register address in the high half.
void addAD(CDMAList& l, uint8_t reg, uint64_t value) {
    addQW64(l, value, reg);
}

} // namespace

void CDMAList::WaitOnTransfer() {
    const uint32_t chcr = mChannel != 1 ? D2_CHCR : D1_CHCR;
    while (hostRegRead32(chcr) & CHCR_STR) {
    }
    mInTransfer = 0;
}

void CDMAList::ADDDMAVIFTAG(uint32_t vif1, uint32_t vif0, uint32_t addr, uint32_t id,
                            uint32_t qwc) {
    // Word 0 is the tag id and count, word 1 the address, words 2 and 3 the VIF codes;
    // TextureAddedToList relies on vif0 being word 2.
    addQW64(*this, static_cast<uint64_t>(addr) << 32 | id << 28 | (qwc & 0xFFFF),
            static_cast<uint64_t>(vif1) << 32 | vif0);
}

void CDMA::InitGifTexList() {
    CDMAList& l = mGifTexList;
    // Written through an uncached address, so tags reach memory without a cache flush; the DMA
    // gets the physical address of the same buffer.
    l.mStart = hostUncachedAddr(gGifTexBuffer);
    l.mWrite = l.mStart;
    l.mEnd = l.mStart + GIF_TEX_LIST_BYTES;
    l.mChannel = 2;
    l.mDmaStart = l.mStart & HOST_PHYS_MASK;
    l.mInTransfer = 0;
    l.mSpare = 0;
    mpCurrGifTexList = &l;
}

void CDMA::TextureAddedToList() {
    EnsureRoom(3);
    CDMAListVif& l = *mpCurrVifList;
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_FLUSHA, 0, DMA_CNT, 0);
    // The interrupt goes on the earlier marker, so the texture can load while the drawing queued
    // after that marker runs. The FLUSHA just added then holds back what follows until PATH3 is
    // idle. Moving mpTexSetPosition first would mark the wrong tag.
    at(mpTexSetPosition)[2] |= kVifIrq;
    mpTexSetPosition = l.mWrite;
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_NOP, 0, DMA_CNT, 0);
}

void CDMA::AddTextureMipToList(const void* data, uint16_t dbp, const STexUploadData& upload,
                               int last) {
    CDMAList& l = *mpCurrGifTexList;
    // The list is a fixed buffer: a transfer that would leave no room for the end tag would
    // run past it.
    if (l.Room() < kMipQwc + 1) {
        hlpTRACE(0, kTraceFile, __LINE__, "Texture upload list full: level of %ux%u not sent",
                 upload.miWidth, upload.miHeight);
        return;
    }
    const uint64_t qwc = upload.miQWC;
    // Five quadwords: the GIF tag and four registers. TRXDIR is written last because that write
    // starts the host-to-local transfer, using the other three.
    l.ADDDMAVIFTAG(0, 0, 0, DMA_CNT, 5);
    addQW64(l, 4ull | 1ull << 60, GIF_REG_AD); // NLOOP 4, PACKED, NREG 1
    addAD(l, GS_BITBLTBUF,
          static_cast<uint64_t>(dbp & 0x3FFF) << 32 |
              static_cast<uint64_t>(upload.miDBW & 0x3F) << 48 |
              static_cast<uint64_t>(upload.miPSM & 0x3F) << 56);
    addAD(l, GS_TRXPOS, 0);
    addAD(l, GS_TRXREG,
          static_cast<uint64_t>(upload.miWidth & 0xFFF) |
              static_cast<uint64_t>(upload.miHeight & 0xFFF) << 32);
    addAD(l, GS_TRXDIR, 0);
    l.ADDDMAVIFTAG(0, 0, 0, DMA_CNT, 1);
    // An IMAGE tag (format 2) with one loop per quadword of texels. EOP is set only for the last
    // level, so the levels of one texture form a single GIF packet. NLOOP has 15 bits, so a level
    // may not exceed 32767 quadwords.
    addQW64(l, (qwc & 0x7FFF) | static_cast<uint64_t>(last ? 1 : 0) << 15 | 2ull << 58, 0);
    l.ADDDMAVIFTAG(0, 0, hostDmaAddrOf(data), DMA_REF, static_cast<uint32_t>(qwc));
}

int VIF1FlushAInterupt(int) {
    DIntr();
    CDMAList& l = *CDMA::mpCurrGifTexList;
    // The list buffer is reused for each upload, so the previous transfer must finish before it is
    // rewound.
    if (l.mInTransfer) {
        l.WaitOnTransfer();
    }
    l.mWrite = l.mStart;
    l.mDmaStart = l.mStart & HOST_PHYS_MASK;
    if (qGTexQue.miWrite == qGTexQue.miRead) {
        scePrintf("Tex Queue Empty on load\n");
    } else {
        const STexQueueEntry& e = qGTexQue.maEntries[qGTexQue.miRead & (TEX_QUEUE_SIZE - 1)];
        e.mpTexture->UploadToSlot(e.mpSlot);
        qGTexQue.miRead = (qGTexQue.miRead + 1) & (TEX_QUEUE_SIZE - 1);
    }
    hostRegWrite32(GIF_MODE, hostRegRead32(GIF_MODE) | kGifModeImt);
    // Closes the list; with an empty queue this tag is all that is sent.
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_NOP, 0, DMA_END, 0);
    if (l.mChannel == 1) {
        hostRegWrite32(D_STAT, 2);
        hostRegWrite32(D1_QWC, 0);
        hostRegWrite32(D1_TADR, l.mDmaStart);
        hostRegWrite32(D1_CHCR, 0x145);
    } else {
        // Writing 1 to a D_STAT bit clears that channel's interrupt status: bit 2 for channel 2.
        hostRegWrite32(D_STAT, 4);
        hostRegWrite32(D2_QWC, 0);
        hostRegWrite32(D2_TADR, l.mDmaStart);
        // Chain mode without tag transfer (0x105, not 0x145): the GIF would take the tags' upper
        // halves as data.
        hostRegWrite32(D2_CHCR, 0x105);
    }
    l.mDmaStart = l.mStart & HOST_PHYS_MASK;
    l.mInTransfer = 1;
    // STC ends the VIF1 stall. It comes after the DMA start, so a following FLUSHA cannot pass
    // before the upload has begun.
    hostRegWrite32(VIF1_FBRST, 8);
    EIntr();
    return 0;
}
