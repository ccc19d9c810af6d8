/*
 * Sorts register accesses by address and passes them to the DMA, VIF, GIF, GS or timer code. The
 * 32-bit calls go through the 64-bit ones, so there is one dispatch for writes and one for reads.
 * An address in no range is traced as an error; the write is then dropped and the read gives 0.
 */
#include "Host/Dmac/HwRegs.h"

#include "Host/Console/HostTrace.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Gif/GfxLog.h"
#include "Host/Gif/Gif.h"
#include "Host/Timer/Timer.h"

#include "Host/Vif/Vif.h"

namespace {
bool isDmac(uint32_t a) {
    // The second test covers the 256 bytes from 0x1000E000, which hold D_CTRL, D_STAT and D_PCR.
    return (a >= 0x10008000u && a < 0x1000E000u) || (a >> 8) == 0x1000E0u;
}
bool isVif(uint32_t a) {
    return a >= 0x10003800u && a < 0x10004000u;
}
bool isGif(uint32_t a) {
    return a >= 0x10003000u && a < 0x10003800u;
}
bool isGs(uint32_t a) {
    return (a & 0xFFFF0000u) == GS_PRIV_BASE;
}
} // namespace

void hostRegWrite32(uint32_t addr, uint32_t value) {
    // Widened with zeros, so a GS register written this way gets an upper half of 0.
    hostRegWrite64(addr, value);
}

uint32_t hostRegRead32(uint32_t addr) {
    return static_cast<uint32_t>(hostRegRead64(addr));
}

void hostRegWrite64(uint32_t addr, uint64_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    if (isDmac(addr)) {
        hostDmacWriteReg(addr, v);
    } else if (isVif(addr)) {
        hostVifWriteReg(addr, v);
    } else if (isGif(addr)) {
        hostGifWriteReg(addr, v);
    } else if (isGs(addr)) {
        // Only the GS takes all 64 bits, and it takes an offset: 0x12001000 becomes 0x1000.
        hostGsOutPriv(addr - GS_PRIV_BASE, value);
    } else if (hostIsTimerReg(addr)) {
        hostTimerWriteReg(addr, v);
    } else {
        hostERROR("write to unknown register %08x", addr);
    }
}

uint64_t hostRegRead64(uint32_t addr) {
    if (isDmac(addr)) {
        return hostDmacReadReg(addr);
    }
    if (isVif(addr)) {
        return hostVifReadReg(addr);
    }
    if (isGif(addr)) {
        return hostGifReadReg(addr);
    }
    if (isGs(addr)) {
        return hostGsInPriv(addr - GS_PRIV_BASE);
    }
    if (hostIsTimerReg(addr)) {
        return hostTimerReadReg(addr);
    }
    hostERROR("read of unknown register %08x", addr);
    return 0;
}
