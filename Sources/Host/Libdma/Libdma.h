#pragma once
// The console's DMA library over the host DMA controller. A channel record mirrors the
// channel's register block; the game sets its control bits (TTE) before sending.

#include <cstdint>

struct sceDmaChcr {
    uint32_t DIR : 1;
    uint32_t pad0 : 1;
    uint32_t MOD : 2;
    uint32_t ASP : 2;
    uint32_t TTE : 1;
    uint32_t TIE : 1;
    uint32_t STR : 1;
    uint32_t pad1 : 7;
    uint32_t TAG : 16;
};

struct sceDmaChan {
    sceDmaChcr chcr;
    uint32_t pad0[3];
    uint32_t madr;
    uint32_t pad1[3];
    uint32_t qwc;
    uint32_t pad2[3];
    uint32_t tadr;
    uint32_t pad3[3];
    uint32_t as0;
    uint32_t pad4[3];
    uint32_t as1;
    uint32_t pad5[3];
    uint32_t pad6[8];
    uint32_t sadr;
    uint32_t pad7[3];
};
static_assert(sizeof(sceDmaChcr) == 4);
static_assert(sizeof(sceDmaChan) == 0x90);

enum { SCE_DMA_VIF0 = 0, SCE_DMA_VIF1 = 1, SCE_DMA_GIF = 2 };

// The record of channel id (0..9), or null.
sceDmaChan* sceDmaGetChan(int id);
// Resets the controller (every channel idle) and enables it; returns 0.
int sceDmaReset(int mode);
// Chain transfer from the tag at addr, with the record's TTE and TIE; returns 0, or -1 when
// the channel is busy.
int sceDmaSend(sceDmaChan* d, const void* addr);
// Normal transfer of qwc quadwords from addr; returns 0, or -1 when the channel is busy.
int sceDmaSendN(sceDmaChan* d, const void* addr, int qwc);
// Waits for the channel (mode 0) or polls it (mode 1): 0 when idle, -1 while a stalled
// transfer keeps it busy.
int sceDmaSync(sceDmaChan* d, int mode, int timeout);

// The DMA address of a pointer: physical for main memory and static data, bit 31 plus the
// offset for the scratchpad.
uint32_t hostDmaAddrOf(const void* p);
