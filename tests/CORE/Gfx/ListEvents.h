#pragma once
// What a stretch of the current display list does, in order: register writes as "REG=value"
// (hex), batches of 2D primitives as "batch n" (their NLOOP) and faces as "face x0 n" (the
// first vertex's x and the vertex count).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CORE/Gfx/PS2/DMA.h"
#include "Host/Memory/HostMemory.h"

inline std::vector<std::string> listEvents(uint32_t from) {
    std::vector<std::string> out;
    const auto* w = static_cast<const uint32_t*>(hostPtr(hostResolveAddr(from)));
    const auto* end =
        static_cast<const uint32_t*>(hostPtr(hostResolveAddr(CDMA::mpCurrVifList->mWrite)));
    while (w < end) {
        const uint32_t id = (w[0] >> 28) & 7, qwc = w[0] & 0xFFFF, vif1 = w[3];
        const uint32_t* data = w + 4;
        // A register block: a DIRECT code after the tag, a GIF tag and A+D writes.
        if (id == DMA_CNT && qwc >= 2 && (data[3] >> 24) == 0x50) {
            const uint32_t writes = (data[3] & 0xFFFF) - 1;
            for (uint32_t i = 0; i < writes; ++i) {
                const uint32_t* q = data + 8 + 4 * i;
                char text[48];
                std::snprintf(text, sizeof text, "%02X=%llX", q[2],
                              (unsigned long long)q[0] | (unsigned long long)q[1] << 32);
                out.emplace_back(text);
            }
        } else if (id == DMA_CNT && (vif1 >> 24) == 0x50) { // a batch of 2D primitives
            out.push_back("batch " + std::to_string(data[0] & 0x7FFF));
        } else if ((vif1 & 0xFF00FFFFu) == 0x6C008010u) { // positions of a face
            float x;
            std::memcpy(&x, data, 4);
            out.push_back("face " + std::to_string(int(x)) + " " +
                          std::to_string((vif1 >> 16) & 0xFF));
        }
        w = data + (id == DMA_CNT ? 4 * qwc : 0);
    }
    return out;
}

// Only the events that start with one of the prefixes.
inline std::vector<std::string> listEventsOf(uint32_t from,
                                             const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& e : listEvents(from)) {
        for (const std::string& p : prefixes) {
            if (e.rfind(p, 0) == 0) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}
