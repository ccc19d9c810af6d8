/*
 * Builds a VIF1 packet in the caller's buffer, which must have room for everything written,
 * padding included. Elements nest: a DMA tag holds a direct code, which holds a GIF tag. Opening
 * one remembers where its header lies; closing it measures the words written since and patches the
 * count into that header. Close from the inside out, as sceVif1PkTerminate does, so that inner
 * padding is counted by the outer elements.
 */
#include "Host/Libpkt/Libpkt.h"

#include <cstring>

#include "Host/Libdma/Libdma.h"

namespace {

uintptr_t at(const uint32_t* p) {
    return reinterpret_cast<uintptr_t>(p);
}

void padTo16(sceVif1Packet* pk) {
    // Needs a word-aligned position, since each turn moves on by 4 bytes: from 0x1004 it writes
    // three zero words.
    while (at(pk->pCurrent) & 15) {
        *pk->pCurrent++ = 0;
    }
}

// Fills the open element's QWC from what follows its tag.
void closeDmaTag(sceVif1Packet* pk) {
    if (!pk->pDmaTag) {
        return;
    }
    padTo16(pk);
    // The tag's own quadword, including its two VIF code slots, is not counted. With the tag at
    // word 0 and the position at word 12, the count is (12 - 4) / 4 = 2. Padding first makes the
    // division exact.
    uint32_t qwc = static_cast<uint32_t>((pk->pCurrent - (pk->pDmaTag + 4)) / 4);
    pk->pDmaTag[0] = (pk->pDmaTag[0] & 0xFFFF0000u) | (qwc & 0xFFFF);
    pk->pDmaTag = nullptr;
}

uint32_t* openTag(sceVif1Packet* pk, uint32_t id, uint32_t qwc, uint32_t addr, uint32_t opt) {
    closeDmaTag(pk);
    padTo16(pk);
    uint32_t* tag = pk->pCurrent;
    // The mask lets only bits 31, 27 and 26 of opt through, so it cannot disturb the id in bits 28
    // to 30 or the count.
    tag[0] = (opt & 0x8C000000u) | (id & 7) << 28 | (qwc & 0xFFFF);
    tag[1] = addr;
    tag[2] = tag[3] = 0;
    pk->pCurrent += 2; // the two VIF code slots come next
    return tag;
}

void openDirect(sceVif1Packet* pk, uint32_t cmd, int irq) {
    // Puts the code in the last word of a quadword so that its data starts on a 16-byte boundary.
    // Right after a tag this writes one NOP in word 2 and the code in word 3.
    sceVif1PkAlign(pk, 2, 3);
    pk->pVifCode = pk->pCurrent;
    *pk->pCurrent++ = (irq ? 0x80000000u : 0u) | cmd << 24;
}

void closeDirect(sceVif1Packet* pk) {
    if (!pk->pVifCode) {
        return;
    }
    padTo16(pk);
    uint32_t qwc = static_cast<uint32_t>((pk->pCurrent - (pk->pVifCode + 1)) / 4);
    *pk->pVifCode = (*pk->pVifCode & 0xFFFF0000u) | (qwc & 0xFFFF);
    pk->pVifCode = nullptr;
}

} // namespace

void sceVif1PkInit(sceVif1Packet* pk, void* base) {
    std::memset(pk, 0, sizeof(*pk));
    pk->pBase = static_cast<uint32_t*>(base);
    sceVif1PkReset(pk);
}

void sceVif1PkReset(sceVif1Packet* pk) {
    pk->pCurrent = pk->pBase;
    pk->pDmaTag = pk->pVifCode = pk->pGifTag = nullptr;
}

void sceVif1PkCnt(sceVif1Packet* pk, uint32_t opt) {
    pk->pDmaTag = openTag(pk, 1, 0, 0, opt);
}

void sceVif1PkRef(sceVif1Packet* pk, const void* data, uint32_t qwc, uint32_t opt) {
    // The payload lies elsewhere and its count is already known, so pDmaTag stays null and no
    // later close rewrites the count.
    openTag(pk, 3, qwc, hostDmaAddrOf(data), opt);
}

void sceVif1PkEnd(sceVif1Packet* pk, uint32_t opt) {
    pk->pDmaTag = openTag(pk, 7, 0, 0, opt);
}

uint32_t sceVif1PkTerminate(sceVif1Packet* pk) {
    sceVif1PkCloseGifTag(pk);
    closeDirect(pk);
    closeDmaTag(pk);
    // Still needed when the last element was a ref: no tag is open then, and the position is only
    // two words into the tag's quadword.
    padTo16(pk);
    return static_cast<uint32_t>((pk->pCurrent - pk->pBase) / 4);
}

void sceVif1PkAddCode(sceVif1Packet* pk, uint32_t code) {
    *pk->pCurrent++ = code;
}

void sceVif1PkAddData(sceVif1Packet* pk, uint32_t data) {
    *pk->pCurrent++ = data;
}

void sceVif1PkAddGsData(sceVif1Packet* pk, uint64_t data) {
    std::memcpy(pk->pCurrent, &data, 8);
    pk->pCurrent += 2;
}

// pos must be below 2^bit, or the loop never meets its condition.
void sceVif1PkAlign(sceVif1Packet* pk, int bit, int pos) {
    uintptr_t mask = (uintptr_t{1} << bit) - 1;
    while (((at(pk->pCurrent) >> 2) & mask) != static_cast<uintptr_t>(pos)) {
        *pk->pCurrent++ = 0;
    }
}

void sceVif1PkOpenDirectCode(sceVif1Packet* pk, int irq) {
    openDirect(pk, 0x50, irq);
}
void sceVif1PkCloseDirectCode(sceVif1Packet* pk) {
    closeDirect(pk);
}
void sceVif1PkOpenDirectHLCode(sceVif1Packet* pk, int irq) {
    openDirect(pk, 0x51, irq);
}
void sceVif1PkCloseDirectHLCode(sceVif1Packet* pk) {
    closeDirect(pk);
}

void sceVif1PkOpenGifTag(sceVif1Packet* pk, sceGifTag tag) {
    padTo16(pk);
    pk->pGifTag = pk->pCurrent;
    std::memcpy(pk->pCurrent, &tag, 16);
    pk->pCurrent += 4;
}

void sceVif1PkCloseGifTag(sceVif1Packet* pk) {
    if (!pk->pGifTag) {
        return;
    }
    sceGifTag tag;
    std::memcpy(&tag, pk->pGifTag, 16);
    uint32_t words = static_cast<uint32_t>(pk->pCurrent - (pk->pGifTag + 4));
    // An NREG field of 0 stands for 16 registers.
    uint32_t nreg = tag.NREG ? static_cast<uint32_t>(tag.NREG) : 16;
    uint32_t nloop;
    // A loop takes one quadword per register in PACKED and one doubleword per register in REGLIST;
    // otherwise each quadword is a loop.
    if (tag.FLG == GIF_FLG_PACKED) {
        nloop = (words / 4) / nreg;
    } else if (tag.FLG == GIF_FLG_REGLIST) {
        nloop = (words / 2) / nreg;
    } else {
        nloop = words / 4;
    }
    // Padding comes after the count so that it is not taken for data: six REGLIST words with one
    // register give NLOOP 3, not 4.
    padTo16(pk);
    tag.NLOOP = nloop & 0x7FFF;
    std::memcpy(pk->pGifTag, &tag, 16);
    pk->pGifTag = nullptr;
}

void sceVif1PkAddGsAD(sceVif1Packet* pk, uint32_t reg, uint64_t value) {
    sceVif1PkAddGsData(pk, value);
    sceVif1PkAddGsData(pk, reg);
}
