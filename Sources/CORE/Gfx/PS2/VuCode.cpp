// The microcode upload packets. The host runs the routines registered at their entry
// addresses; the images fill micro memory as the console's programs would, split into MPG
// codes of 256 instructions.
#include <array>
#include <cstdint>

#include "CORE/Gfx/PS2/VuPrograms.h"

namespace {

constexpr uint32_t DMA_TAG_END = 7u << 28;
constexpr uint32_t VIF_MPG = 0x4Au << 24;
constexpr uint32_t MPG_CHUNK = 256; // instructions per MPG code (NUM 0)
// NOP in both halves of an instruction.
constexpr uint32_t VU_LOWER_NOP = 0x8000033Cu;
constexpr uint32_t VU_UPPER_NOP = 0x000002FFu;

constexpr uint32_t mpg(uint32_t count, uint32_t addr) {
    return VIF_MPG | (count & 0xFF) << 16 | (addr & 0xFFFF);
}

// End tag with the first MPG, then instructions with a NOP and MPG pair every 256; the rest
// of the payload is zero (VIF NOPs).
template <uint32_t QWC, uint32_t INSTRUCTIONS> constexpr VuCodePacket<QWC> buildPacket() {
    static_assert(2 * INSTRUCTIONS + 2 * ((INSTRUCTIONS - 1) / MPG_CHUNK) <= 4 * QWC);
    VuCodePacket<QWC> p{};
    p[0] = DMA_TAG_END | QWC;
    uint32_t w = 2;
    for (uint32_t done = 0; done < INSTRUCTIONS; done += MPG_CHUNK) {
        const uint32_t n = INSTRUCTIONS - done < MPG_CHUNK ? INSTRUCTIONS - done : MPG_CHUNK;
        p[w++] = 0; // NOP
        p[w++] = mpg(n, done);
        for (uint32_t i = 0; i < n; ++i) {
            p[w++] = VU_LOWER_NOP;
            p[w++] = VU_UPPER_NOP;
        }
    }
    return p;
}

} // namespace

// VU0 fills its 4 KB; VU1's program is 1642 instructions, which with its seven MPG codes
// fills the payload exactly.
alignas(16) constinit VuCodePacket<VU0_CODE_QWC> VU0Code = buildPacket<VU0_CODE_QWC, 512>();
alignas(16) constinit VuCodePacket<VU1_CODE_QWC> VU1Code = buildPacket<VU1_CODE_QWC, 1642>();
