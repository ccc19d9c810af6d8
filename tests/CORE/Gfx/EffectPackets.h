#pragma once
// Reads back what the effect drawers put in the current display list: register writes and
// vertex batches, in list order.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Memory/HostMemory.h"

struct EffectPacket {
    std::string reg;             // "REG=value" (hex) for a register write, else empty
    uint32_t count = 0;          // vertices of a batch
    uint32_t prim = 0;           // the batch's primitive quadword, words 0 to 3
    std::vector<uint32_t> words; // the batch's tags and data from its first tag to MSCAL
    float x[4] = {}, y[4] = {}, z[4] = {};
    uint32_t zbits[4] = {};
    uint32_t uv[4] = {}, rgba[4] = {};
};

inline std::vector<EffectPacket> effectPackets(uint32_t from) {
    std::vector<EffectPacket> out;
    const auto* w = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(from)));
    const auto* end =
        static_cast<const uint32_t*>(hostPtr(hostResolveAddr(CDMA::mpCurrVifList->mWrite)));
    while (w < end) {
        const uint32_t id = (w[0] >> 28) & 7, qwc = w[0] & 0xFFFF, vif1 = w[3];
        const uint32_t* data = w + 4;
        if (id == DMA_CNT && qwc >= 2 && (data[3] >> 24) == 0x50) { // DIRECT: A+D writes
            for (uint32_t i = 0; i + 1 < (data[3] & 0xFFFF); ++i) {
                const uint32_t* q = data + 8 + 4 * i;
                char text[48];
                std::snprintf(text, sizeof text, "%02X=%llX", q[2],
                              (unsigned long long)q[0] | (unsigned long long)q[1] << 32);
                EffectPacket p;
                p.reg = text;
                out.push_back(p);
            }
        } else if (id == DMA_CNT && vif1 == 0x6C01800Du) { // a batch's primitive quadword
            EffectPacket p;
            p.count = data[0] & 0x7FFF;
            const uint32_t n = p.count, packed = (n + 3) / 4;
            const uint32_t total = 4 * (2 + 1 + n + 1 + packed + 1 + packed + 1);
            p.words.assign(w, w + total);
            const uint32_t* pos = w + 12;
            for (uint32_t i = 0; i < n && i < 4; ++i) {
                std::memcpy(&p.x[i], pos + 4 * i, 4);
                std::memcpy(&p.y[i], pos + 4 * i + 1, 4);
                p.zbits[i] = pos[4 * i + 2];
                std::memcpy(&p.z[i], pos + 4 * i + 2, 4);
            }
            const uint32_t* uv = pos + 4 * n + 4;
            const uint32_t* rgba = uv + 4 * packed + 4;
            for (uint32_t i = 0; i < n && i < 4; ++i) {
                p.uv[i] = uv[i];
                p.rgba[i] = rgba[i];
            }
            out.push_back(p);
            w += total;
            continue;
        }
        w = data + (id == DMA_CNT ? 4 * qwc : 0);
    }
    return out;
}
