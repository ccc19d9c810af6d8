/*
 * Starts and polls DMA transfers by writing the host controller's registers. A caller fetches a
 * record with sceDmaGetChan, edits its control bits and passes it back; its place in g_chan gives
 * the channel number. After a send or a sync the record is reloaded from the registers.
 */
#include "Host/Libdma/Libdma.h"

#include <cstring>

#include "Host/Console/HostTrace.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Memory/HostMemory.h"

namespace {

sceDmaChan g_chan[HOST_DMA_CHANNELS];

// Turns a record pointer into its channel number; a pointer from outside g_chan gives -1, which
// the callers refuse.
int indexOf(const sceDmaChan* d) {
    if (d < g_chan || d >= g_chan + HOST_DMA_CHANNELS) {
        return -1;
    }
    return static_cast<int>(d - g_chan);
}

uint32_t chcrBits(const sceDmaChan* d) {
    uint32_t v;
    std::memcpy(&v, &d->chcr, 4);
    return v;
}

// Copies the channel's registers back into its record.
void syncBack(sceDmaChan* d, int ch) {
    // The address and tag fields beyond these four registers are left as they were.
    uint32_t base = hostDmacChannelBase(ch);
    uint32_t v = hostDmacReadReg(base + DMA_CHCR);
    std::memcpy(&d->chcr, &v, 4);
    d->madr = hostDmacReadReg(base + DMA_MADR);
    d->qwc = hostDmacReadReg(base + DMA_QWC);
    d->tadr = hostDmacReadReg(base + DMA_TADR);
}

} // namespace

uint32_t hostDmaAddrOf(const void* p) {
    uint32_t a = hostAddr(p);
    // The mask keeps the offset alone: scratchpad base plus 0x100 becomes HOST_DMA_SPR_BIT |
    // 0x100.
    if ((a & 0xF0000000u) == HOST_SPR_BASE) {
        return HOST_DMA_SPR_BIT | (a & (HOST_SPR_SIZE - 1));
    }
    return hostResolveAddr(a);
}

sceDmaChan* sceDmaGetChan(int id) {
    if (id < 0 || id >= HOST_DMA_CHANNELS) {
        return nullptr;
    }
    // Reloading overwrites unsent edits to the record, so control bits are set after the last
    // fetch.
    syncBack(&g_chan[id], id);
    return &g_chan[id];
}

int sceDmaReset(int) {
    hostDmacReset();
    std::memset(g_chan, 0, sizeof(g_chan));
    hostDmacWriteReg(D_CTRL, 1);
    return 0;
}

int sceDmaSend(sceDmaChan* d, const void* addr) {
    int ch = indexOf(d);
    if (ch < 0 || hostDmacBusy(ch)) {
        return -1;
    }
    uint32_t base = hostDmacChannelBase(ch);
    uint32_t keep = chcrBits(d) & (CHCR_TTE | CHCR_TIE);
    // With no quadwords pending, the chain starts by reading the tag at TADR.
    hostDmacWriteReg(base + DMA_QWC, 0);
    hostDmacWriteReg(base + DMA_TADR, hostDmaAddrOf(addr));
    // STR starts the channel, so the addresses must already be in place.
    hostDmacWriteReg(base + DMA_CHCR, CHCR_DIR | CHCR_MOD_CHAIN | keep | CHCR_STR);
    syncBack(d, ch);
    return 0;
}

int sceDmaSendN(sceDmaChan* d, const void* addr, int qwc) {
    int ch = indexOf(d);
    // The count has to fit 16 bits.
    if (ch < 0 || hostDmacBusy(ch) || qwc < 0 || qwc > 0xFFFF) {
        return -1;
    }
    uint32_t base = hostDmacChannelBase(ch);
    hostDmacWriteReg(base + DMA_MADR, hostDmaAddrOf(addr));
    hostDmacWriteReg(base + DMA_QWC, static_cast<uint32_t>(qwc));
    hostDmacWriteReg(base + DMA_CHCR, CHCR_DIR | (chcrBits(d) & CHCR_TIE) | CHCR_STR);
    syncBack(d, ch);
    return 0;
}

int sceDmaSync(sceDmaChan* d, int, int) {
    int ch = indexOf(d);
    if (ch < 0) {
        return -1;
    }
    syncBack(d, ch);
    return hostDmacBusy(ch) ? -1 : 0;
}
