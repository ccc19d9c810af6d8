// Random DMA chains through the DMA controller, both VIFs, the VU1 program dispatch and the
// GIF paths: nothing may crash or read outside console memory, and every transfer ends.

#include "FuzzHost.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Host/Dmac/Dmac.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gif/Gif.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Vif/Vif.h"
#include "Host/Vu/Vu.h"

namespace {
constexpr uint32_t kArea = HOST_MAINMEM_BASE + 0x00100000u;
constexpr uint32_t kAreaSize = 0x10000u;

void kick(HostVu& vu, void*) {
    hostVuXgkick(vu.top + vu.qw(vu.top)[0]);
}

// Each GIF start from the handler may move the whole transfer budget again, so a chain of
// interrupting tags would multiply it by the tag limit: a few starts cover the path.
constexpr int kHandlerStarts = 4;
int g_handlerStarts = 0;

void resume(int unit, void*) {
    if (unit == 1 && g_handlerStarts < kHandlerStarts) {
        ++g_handlerStarts;
        // Sometimes start the GIF channel from the handler, as texture uploads do.
        hostRegWrite32(D2_QWC, 0);
        hostRegWrite32(D2_TADR, kArea);
        hostRegWrite32(D2_CHCR, 0x105);
    }
    hostRegWrite32(unit ? VIF1_FBRST : VIF0_FBRST, 8);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzHostReady();
    hostDmacSetLimits(4096, 1u << 16);
    for (uint32_t e = 0; e < 8; ++e) {
        hostVuRegisterProgram(1, e, kick);
    }
    hostVifSetIrqHandler(resume, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    uint8_t mode = data[0];
    data += 4;
    size -= 4;
    if (size > kAreaSize) {
        size = kAreaSize;
    }
    uint8_t* area = static_cast<uint8_t*>(hostPtr(kArea));
    std::memset(area, 0, kAreaSize);
    std::memcpy(area, data, size);
    if (mode & 0x80) {
        // Keep tag addresses inside the area so chains go somewhere.
        for (uint32_t off = 0; off + 16 <= kAreaSize; off += 16) {
            uint32_t a;
            std::memcpy(&a, area + off + 4, 4);
            a = kArea + (a % kAreaSize & ~15u);
            std::memcpy(area + off + 4, &a, 4);
        }
    }
    // The program's static data is console memory a chain may read, but the address
    // sanitizer puts red zones between its variables, which the hardware would read through:
    // a word that names it is turned towards the area instead.
    for (uint32_t off = 0; off + 4 <= kAreaSize; off += 4) {
        uint32_t a;
        std::memcpy(&a, area + off, 4);
        if (hostIsStaticData(hostResolveAddr(a), 1)) {
            a = kArea + (a % kAreaSize & ~15u);
            std::memcpy(area + off, &a, 4);
        }
    }
    hostDmacReset();
    g_handlerStarts = 0;
    hostVifReset(0);
    hostVifReset(1);
    hostGifReset();
    hostVuReset(0);
    hostVuReset(1);
    hostRegWrite32(VIF1_ERR, mode & 0x40 ? 6 : 0);
    int ch = (mode & 3) % 3;
    uint32_t base = hostDmacChannelBase(ch);
    if (mode & 0x20) {
        hostRegWrite32(base + DMA_MADR, kArea);
        hostRegWrite32(base + DMA_QWC, static_cast<uint32_t>(size / 16));
        hostRegWrite32(base + DMA_CHCR, CHCR_DIR | CHCR_STR);
    } else {
        hostRegWrite32(base + DMA_QWC, 0);
        hostRegWrite32(base + DMA_TADR, kArea);
        hostRegWrite32(base + DMA_CHCR,
                       CHCR_DIR | CHCR_MOD_CHAIN | (mode & 0x10 ? CHCR_TTE : 0) | CHCR_STR);
    }
    // A transfer left stalled (a masked PATH3, an interrupt nobody cleared) is let go.
    hostRegWrite32(GIF_MODE, 0);
    hostRegWrite32(VIF0_FBRST, 8);
    hostRegWrite32(VIF1_FBRST, 8);
    return 0;
}
