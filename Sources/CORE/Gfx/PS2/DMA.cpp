/*
 * Builds the DMA chains that feed VIF1 on channel 1, filling one list of a pair while the other is
 * transferred. Init lays out the lists and installs the VIF1 interrupt, InitDisplayList opens a
 * list, and packets are then appended to mpCurrVifList. StartDisplayList waits for the previous
 * transfer; StartDisplayListPart2 closes the filled list, starts it and swaps to the other. The
 * appenders check no bounds, so room has to be secured first with EnsureRoom.
 */
#include "CORE/Gfx/PS2/DMA.h"

#include <cstring>
#include <initializer_list>

#include "CORE/BLib/Hlp.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gif/Gif.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Libgraph/Libgraph.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Vif/Vif.h"

CDMAListVif CDMA::mVifList[2] = {{0, 1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}};
CDMAListVif* CDMA::mpCurrVifList = &CDMA::mVifList[0];
CDMAListVif* CDMA::mpPrevVifList = nullptr;
int CDMA::miBuffer = 0;
ERenderMode CDMA::meMode = eRM_TexClip;

int bGDMAInited = 0;
int iGNumRegsToAdd = 0;
int gbStartWillFlip = 0;
int bVBlankFlipActive = 0;
volatile int bVBlankFlipPending = 0;
int gbDoVSync = 1;
int bGFlushCache = 0;
int bGDMAMaskSent = 0;
uint32_t mpTexSetPosition = 0;
int32_t iG_GSPrimReg = 0x58;
uint64_t uGCurrentAlpha1 = 0;
int32_t iaGScissor[4] = {0, 0, 640, 448};
char gNoMapSlot = 0;
void* pGMapPrevSlot = &gNoMapSlot;

namespace {

constexpr uint32_t CHCR_CHAIN_START = 0x145;
constexpr uint32_t VIF_ERR_MASKS = VIF_ERR_ME0 | VIF_ERR_ME1;
constexpr uint32_t GIF_MODE_IMT = 4;

uint32_t dmaTagLo(uint32_t id, uint32_t qwc) {
    return id << 28 | (qwc & 0xFFFF);
}

void spinChannel(uint32_t chcr) {
    while (hostRegRead32(chcr) & CHCR_STR) {
    }
}

void clearTexQueue() {
    qGTexQue.miWrite = 0;
    qGTexQue.miRead = 0;
}

// Only for a list the channel no longer reads, since the next writes overwrite it from the start.
void rewind(CDMAListVif& l) {
    l.mWrite = l.mStart;
    l.mDmaStart = l.mStart & HOST_PHYS_MASK;
}

} // namespace

uint32_t* CDMAListVif::Here() const {
    return static_cast<uint32_t*>(hostPtr(hostResolveAddr(mWrite)));
}

void CDMAListVif::AddQW(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
    uint32_t* p = Here();
    p[0] = w0;
    p[1] = w1;
    p[2] = w2;
    p[3] = w3;
    mWrite += 16;
}

void CDMAListVif::AddQW64(uint64_t lo, uint64_t hi) {
    AddQW(static_cast<uint32_t>(lo), static_cast<uint32_t>(lo >> 32), static_cast<uint32_t>(hi),
          static_cast<uint32_t>(hi >> 32));
}

// The wait is on channel 1 itself, whichever list it is called on; only this list's flag is
// cleared.
void CDMAListVif::WaitOnTransfer() {
    spinChannel(D1_CHCR);
    mInTransfer = 0;
}

// The VIF codes ride in the upper half of the tag quadword. vif0 sits in the lower word and is
// executed first, although vif1 comes first in the arguments.
void CDMAListVif::ADDDMAVIFTAG(uint32_t vif1, uint32_t vif0, uint32_t addr, uint32_t id,
                               uint32_t qwc) {
    AddQW(dmaTagLo(id, qwc), addr, vif0, vif1);
}

void CDMA::CreateLists(void* area) {
    uint32_t base = hostUncachedAddr(area);
    for (int i = 0; i < 2; ++i) {
        CDMAListVif& l = mVifList[i];
        l.mStart = base + static_cast<uint32_t>(i) * DMA_LIST_BYTES;
        l.mChannel = 1;
        l.mDmaStart = l.mStart & HOST_PHYS_MASK;
        l.mInTransfer = 0;
        l.mSpare = 0;
        l.mWrite = l.mStart;
        l.mEnd = l.mStart + DMA_LIST_BYTES;
    }
    mpCurrVifList = &mVifList[0];
    miBuffer = 0;
}

void CDMA::Init() {
    void* area = ps2_sys_GetGlobalMemoryPool(0);
    if (area) {
        CreateLists(area);
    }
    mpPrevVifList = nullptr;
    bGDMAInited = 0;
    bGDMAMaskSent = 0;
    InitGifTexList();
    clearTexQueue();
    if (AddIntcHandler(INTC_VIF1, VIF1FlushAInterupt, -1) < 0) {
        hlpERROR("ERROR: Adding Interrupt Handler! line:(%d), file:(%s)\n", __LINE__,
                 "Sources/CORE/Gfx/PS2/DMA");
        for (;;) {
        }
    }
    // Enabled last, because the handler works from the texture list and queue set up above.
    EnableIntc(INTC_VIF1);
}

void CDMA::ReInit() {
    EndDisplayList2();
    DisableIntc(INTC_VIF1);
    void* area = ps2_sys_GetGlobalMemoryPool(0);
    if (area) {
        CreateLists(area);
    }
    EnableIntc(INTC_VIF1);
    // After a new layout CreateLists has made list 0 current, so this swap leaves list 1 current
    // and list 0 previous.
    mpPrevVifList = mpCurrVifList;
    miBuffer ^= 1;
    mpCurrVifList = &mVifList[miBuffer];
    for (CDMAListVif& l : mVifList) {
        if (l.mInTransfer) {
            l.WaitOnTransfer();
        }
        rewind(l);
    }
    clearTexQueue();
}

void CDMA::InitDisplayList() {
    if (bGDMAInited) {
        return;
    }
    mpPrevVifList = mpCurrVifList;
    miBuffer ^= 1;
    mpCurrVifList = &mVifList[miBuffer];
    if (mpCurrVifList->mInTransfer) {
        mpCurrVifList->WaitOnTransfer();
    }
    rewind(*mpCurrVifList);
    clearTexQueue();
    AddMaskToBuffer();
    bGDMAInited = 1;
}

void CDMA::AddMaskToBuffer() {
    CDMAListVif& l = *mpCurrVifList;
    // Sent once per Init, as VIF1 keeps these registers from list to list. The STROW data crosses
    // a quadword boundary: three of its four 1.0 values follow the code and the fourth opens the
    // next quadword.
    if (!bGDMAMaskSent) {
        bGDMAMaskSent = 1;
        l.ADDDMAVIFTAG(0xFFFFFF50u, VIFC_STMASK, 0, DMA_CNT, 2);
        const uint32_t one = 0x3F800000u;
        l.AddQW(VIFC_STROW, one, one, one);
        l.AddQW(one, VIFC_BASE, VIFC_OFFSET, VIFC_NOP);
    }
    // Taken before the tag is added, so it is the address of the tag itself.
    mpTexSetPosition = l.mWrite;
    l.ADDDMAVIFTAG(vifUnpack(UNPACK_V4_32, 1, VU1_FAN_TEMPLATE), VIFC_STCYCL44, 0, DMA_CNT, 1);
    l.AddQW64(0x3002C00000008000ull, 0);
}

void CDMA::StartDisplayList() {
    hostRegWrite32(VIF0_ERR, VIF_ERR_MASKS);
    hostRegWrite32(VIF1_ERR, VIF_ERR_MASKS);
    FlushCache(0);
    bGFlushCache = 0;
    spinChannel(D1_CHCR);
    if (mpPrevVifList) {
        mpPrevVifList->mInTransfer = 0;
    }
    sceGsSyncPath(0, 0);
    hostRegWrite32(GIF_MODE, hostRegRead32(GIF_MODE) | GIF_MODE_IMT);
    mpPrevVifList = mpCurrVifList;
    // With flipping active the hand-over pauses here until StartDisplayListPart2 is called; until
    // then the current and previous pointers name the same list.
    if (bVBlankFlipActive && gbStartWillFlip) {
        bVBlankFlipPending = 1;
        return;
    }
    if (gbDoVSync) {
        sceGsSyncV(0);
    }
    StartDisplayListPart2();
}

void dmafixer() {
    CDMA::StartDisplayList();
}

void CDMA::StartDisplayListPart2() {
    CDMAListVif& prev = *mpPrevVifList;
    prev.ADDDMAVIFTAG(VIFC_NOP, VIFC_NOP, 0, DMA_END, 0);
    prev.mInTransfer = 1;
    prev.mDmaStart = prev.mStart & HOST_PHYS_MASK;
    // Writing 1 to the channel's status bit clears it. QWC is zero so the chain begins with the
    // tag at TADR, and CHCR comes last because it starts the transfer.
    hostRegWrite32(D_STAT, 2);
    hostRegWrite32(D1_QWC, 0);
    hostRegWrite32(D1_TADR, prev.mDmaStart);
    hostRegWrite32(D1_CHCR, CHCR_CHAIN_START);
    miBuffer ^= 1;
    mpCurrVifList = &mVifList[miBuffer];
    // No wait here: StartDisplayList saw the channel go idle before this transfer began, so the
    // other list is no longer being read.
    rewind(*mpCurrVifList);
    AddMaskToBuffer();
}

void CDMA::EndDisplayList() {
    if (mpPrevVifList) {
        spinChannel(D1_CHCR);
        mpPrevVifList->mInTransfer = 0;
    }
    sceGsSyncPath(0, 0);
}

void CDMA::EndDisplayList2() {
    hostRegWrite32(VIF0_ERR, VIF_ERR_MASKS);
    hostRegWrite32(VIF1_ERR, VIF_ERR_MASKS);
    FlushCache(0);
    if (mpPrevVifList) {
        mpCurrVifList->WaitOnTransfer();
        // Drops whatever the current list held; with bGDMAInited cleared below, InitDisplayList
        // can open a list again.
        rewind(*mpCurrVifList);
        sceGsSyncPath(0, 0);
        bGDMAInited = 0;
    }
    clearTexQueue();
}

// miBuffer is not touched, so the next StartDisplayListPart2 returns to the pair. The old list is
// returned so the caller can restore it.
CDMAListVif* CDMA::SetCurrentVifList(CDMAListVif* list) {
    CDMAListVif* old = mpCurrVifList;
    mpCurrVifList = list;
    return old;
}

void CDMA::EnsureRoom(uint32_t qwc) {
    // A hand-over changes mpCurrVifList, so this belongs before a packet's first quadword, not
    // inside the packet.
    if (mpCurrVifList->Room() < qwc) {
        StartDisplayList();
    }
}

void CDMA::AddCallToBuffer(uint32_t addr, int) {
    if (bUploadFlags) {
        AddVuAddrSet(meMode);
    }
    EnsureRoom(2);
    // The called chain has to end with a RET tag, as AddReturnToBuffer writes, for reading to
    // resume after this one.
    mpCurrVifList->ADDDMAVIFTAG(VIFC_NOP, VIFC_NOP, addr, DMA_CALL, 0);
}

void CDMA::AddReturnToBuffer() {
    mpCurrVifList->ADDDMAVIFTAG(VIFC_NOP, VIFC_NOP, 0, DMA_RET, 0);
}

void CDMA::SwapMainVifList(CDMAListVif& list) {
    sceGsSyncPath(0, 0);
    for (CDMAListVif* l : {&mVifList[0], &list}) {
        l->WaitOnTransfer();
        rewind(*l);
    }
    // The storage changes places, not the pointers: a pointer to mVifList[0] now sees the other
    // memory.
    CDMAListVif t = mVifList[0];
    mVifList[0] = list;
    list = t;
}

void CDMA::AddRegBlock(int n) {
    CDMAListVif& l = *mpCurrVifList;
    uint32_t un = static_cast<uint32_t>(n);
    // The tag counts the DIRECT quadword, the GIF tag, n registers and the closing FLUSH, while
    // DIRECT covers only the GIF tag and registers. For n = 2 that is 5 and 3.
    l.ADDDMAVIFTAG(VIFC_NOP, VIFC_FLUSHE, 0, DMA_CNT, un + 3);
    l.AddQW(VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_DIRECT + un + 1);
    // NLOOP n, EOP, PACKED, NREG 1, REGS A+D.
    l.AddQW64((un & 0x7FFF) | 1ull << 15 | 1ull << 60, 0xE);
    iGNumRegsToAdd = n;
    if (n == 0) {
        l.AddQW(VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_NOP);
    }
}

// Has to be called exactly as often as AddRegBlock announced; the last call adds the closing
// quadword that the tag already counted.
void CDMA::AddReg(uint32_t reg, uint64_t value) {
    CDMAListVif& l = *mpCurrVifList;
    l.AddQW64(value, reg);
    if (--iGNumRegsToAdd == 0) {
        l.AddQW(VIFC_NOP, VIFC_FLUSH, VIFC_NOP, VIFC_NOP);
    }
}
