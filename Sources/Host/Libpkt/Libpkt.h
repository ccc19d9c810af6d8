#pragma once
// The console's VIF1 packet builder: DMA tags, VIF codes and GIF tags written into a buffer,
// with counts filled in when each element is closed.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "Host/Libgraph/Libgraph.h"

struct sceVif1Packet {
    ConsolePtr<uint32_t> pCurrent;
    ConsolePtr<uint32_t> pBase;
    ConsolePtr<uint32_t> pDmaTag;  // open tag whose payload follows it, or null
    ConsolePtr<uint32_t> pVifCode; // open DIRECT/DIRECTHL code, or null
    ConsolePtr<uint32_t> pGifTag;  // open GIF tag, or null
    uint32_t pad[3];
};
static_assert(sizeof(sceVif1Packet) == 32);

void sceVif1PkInit(sceVif1Packet* pk, void* base);
void sceVif1PkReset(sceVif1Packet* pk);
// Opens a cnt element (opt: the tag's IRQ bit 31 and PCE bits 26-27); its two VIF code
// slots come next.
void sceVif1PkCnt(sceVif1Packet* pk, uint32_t opt);
// A ref element to qwc quadwords at data; its two VIF code slots come next.
void sceVif1PkRef(sceVif1Packet* pk, const void* data, uint32_t qwc, uint32_t opt);
// Closes the open element and appends an end tag; its VIF code slots come next.
void sceVif1PkEnd(sceVif1Packet* pk, uint32_t opt);
// Closes whatever is open and pads to a quadword; returns the packet's size in quadwords.
uint32_t sceVif1PkTerminate(sceVif1Packet* pk);

void sceVif1PkAddCode(sceVif1Packet* pk, uint32_t code);
void sceVif1PkAddData(sceVif1Packet* pk, uint32_t data);
void sceVif1PkAddGsData(sceVif1Packet* pk, uint64_t data);
// Pads with NOP words until the word index modulo 2^bit equals pos.
void sceVif1PkAlign(sceVif1Packet* pk, int bit, int pos);

// DIRECT / DIRECTHL whose quadword count is filled when closed (irq: the interrupt bit).
void sceVif1PkOpenDirectCode(sceVif1Packet* pk, int irq);
void sceVif1PkCloseDirectCode(sceVif1Packet* pk);
void sceVif1PkOpenDirectHLCode(sceVif1Packet* pk, int irq);
void sceVif1PkCloseDirectHLCode(sceVif1Packet* pk);

// A GIF tag from a template; NLOOP is filled when closed from the data written after it.
void sceVif1PkOpenGifTag(sceVif1Packet* pk, sceGifTag tag);
void sceVif1PkCloseGifTag(sceVif1Packet* pk);
// One A+D quadword: the value, then the register number.
void sceVif1PkAddGsAD(sceVif1Packet* pk, uint32_t reg, uint64_t value);
