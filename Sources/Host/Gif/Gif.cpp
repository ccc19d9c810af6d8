/*
 * Decodes GIF packets one quadword at a time into GS register writes and image data, which leave
 * through the hostGsOut calls. Progress is held per path in g_path, so feed can stop inside a
 * packet and carry on at the next call. Outside a packet the next quadword is read as a tag, whose
 * format then routes the data to packed, regValue or a straight image copy. PATH3 has two mask
 * sources that are combined when read, and DMA channel 2 is resumed when the combined state drops.
 */
#include "Host/Gif/Gif.h"

#include <cstring>

#include "Host/Console/HostTrace.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Gif/GfxLog.h"

namespace {

struct PathState {
    bool inPacket = false;
    bool eop = false;
    // In IMAGE format this counts the quadwords left, because no register list is walked.
    uint32_t nloop = 0; // loops left
    uint32_t nreg = 0;  // registers per loop
    uint32_t flg = 0;   // 0 PACKED, 1 REGLIST, 2 IMAGE
    uint64_t regs = 0;  // descriptors
    uint32_t regIndex = 0;
    float q = 1.0f;
};

// Indexed directly by path number 1 to 3, so entry 0 stays idle.
PathState g_path[4];
bool g_mskPath3 = false;
uint32_t g_mode = 0;

uint8_t desc(const PathState& p, uint32_t i) {
    return static_cast<uint8_t>((p.regs >> (4 * i)) & 0xF);
}

void startTag(int path, PathState& p, uint64_t lo, uint64_t hi) {
    p.nloop = static_cast<uint32_t>(lo & 0x7FFF);
    p.eop = (lo >> 15) & 1;
    bool pre = (lo >> 46) & 1;
    uint32_t prim = static_cast<uint32_t>((lo >> 47) & 0x7FF);
    p.flg = static_cast<uint32_t>((lo >> 58) & 3);
    if (p.flg == 3) {
        p.flg = 2; // "disabled" behaves as IMAGE
    }
    p.nreg = static_cast<uint32_t>((lo >> 60) & 0xF);
    // The four-bit count cannot hold 16, so 0 stands for it; 16 descriptors of 4 bits fill the
    // 64-bit word exactly.
    if (p.nreg == 0) {
        p.nreg = 16;
    }
    p.regs = hi;
    p.regIndex = 0;
    // An RGBAQ that comes before any ST under this tag therefore carries Q = 1.
    p.q = 1.0f;
    if (pre && p.flg != 2) {
        hostGsOutReg(path, GS_PRIM, prim);
    }
    // A tag with no loops has no data, so the next quadword must be read as another tag.
    p.inPacket = p.nloop != 0;
}

void packed(int path, PathState& p, uint8_t d, uint64_t lo, uint64_t hi) {
    uint32_t w0 = static_cast<uint32_t>(lo), w1 = static_cast<uint32_t>(lo >> 32);
    uint32_t w2 = static_cast<uint32_t>(hi), w3 = static_cast<uint32_t>(hi >> 32);
    switch (d) {
        case GS_PRIM:
            hostGsOutReg(path, GS_PRIM, lo & 0x7FF);
            break;
        case GS_RGBAQ: {
            uint32_t q;
            // Q comes from the latest ST, not from this quadword, so ST has to precede RGBAQ in
            // the register list.
            std::memcpy(&q, &p.q, 4);
            uint64_t v = (w0 & 0xFF) | (w1 & 0xFF) << 8 | (w2 & 0xFF) << 16 |
                         static_cast<uint64_t>(w3 & 0xFF) << 24 | static_cast<uint64_t>(q) << 32;
            hostGsOutReg(path, GS_RGBAQ, v);
            break;
        }
        case GS_ST:
            std::memcpy(&p.q, &w2, 4);
            hostGsOutReg(path, GS_ST, lo);
            break;
        case GS_UV:
            hostGsOutReg(path, GS_UV, (w0 & 0x3FFF) | (w1 & 0x3FFF) << 16);
            break;
        case GS_XYZF2:
        case GS_XYZF3: {
            uint64_t v = (w0 & 0xFFFF) | (w1 & 0xFFFF) << 16 |
                         static_cast<uint64_t>((w2 >> 4) & 0xFFFFFF) << 32 |
                         static_cast<uint64_t>((w3 >> 4) & 0xFF) << 56;
            // Bit 15 of the top word suppresses the vertex kick: the same position goes out under
            // the register number that never draws.
            bool noKick = d == GS_XYZF3 || ((w3 >> 15) & 1);
            hostGsOutReg(path, noKick ? GS_XYZF3 : GS_XYZF2, v);
            break;
        }
        case GS_XYZ2:
        case GS_XYZ3: {
            uint64_t v = (w0 & 0xFFFF) | (w1 & 0xFFFF) << 16 | static_cast<uint64_t>(w2) << 32;
            bool noKick = d == GS_XYZ3 || ((w3 >> 15) & 1);
            hostGsOutReg(path, noKick ? GS_XYZ3 : GS_XYZ2, v);
            break;
        }
        case GS_TEX0_1:
        case GS_TEX0_2:
        case GS_CLAMP_1:
        case GS_CLAMP_2:
            hostGsOutReg(path, d, lo);
            break;
        case GS_FOG:
            hostGsOutReg(path, GS_FOG, static_cast<uint64_t>((w3 >> 4) & 0xFF) << 56);
            break;
        case GIF_REG_AD:
            hostGsOutReg(path, static_cast<uint8_t>(hi & 0xFF), lo);
            break;
        default: // 0x0B and NOP write nothing
            break;
    }
}

void regValue(int path, PathState& p, uint64_t v) {
    uint8_t d = desc(p, p.regIndex);
    // Descriptors 0x0B, 0x0E and 0x0F write nothing here but still use up their 64-bit slot, which
    // keeps the following values aligned.
    if (d < GIF_REG_AD && d != 0x0B) {
        hostGsOutReg(path, d, v);
    }
    if (++p.regIndex == p.nreg) {
        p.regIndex = 0;
        --p.nloop;
    }
}

// Consumes quadwords; returns how many were used.
uint32_t feed(int path, const uint64_t* qw, uint32_t count) {
    PathState& p = g_path[path];
    uint32_t i = 0;
    while (i < count) {
        uint64_t lo = qw[2 * i], hi = qw[2 * i + 1];
        if (!p.inPacket) {
            startTag(path, p, lo, hi);
            ++i;
            continue;
        }
        if (p.flg == 2) {
            // With 10 quadwords left in the packet and 4 supplied, 4 are sent and nloop stays at 6
            // for the next call.
            uint32_t n = count - i < p.nloop ? count - i : p.nloop;
            hostGsOutImage(path, qw + 2 * i, n);
            p.nloop -= n;
            i += n;
        } else if (p.flg == 0) {
            packed(path, p, desc(p, p.regIndex), lo, hi);
            if (++p.regIndex == p.nreg) {
                p.regIndex = 0;
                --p.nloop;
            }
            ++i;
        } else {
            regValue(path, p, lo);
            // An odd register count leaves the upper half of the last quadword unused.
            if (p.nloop != 0) {
                regValue(path, p, hi);
            } else {
                p.regIndex = 0;
            }
            ++i;
        }
        if (p.nloop == 0) {
            p.inPacket = false;
        }
    }
    return i;
}

} // namespace

void hostGifReset() {
    for (PathState& p : g_path) {
        p = PathState{};
    }
    g_mskPath3 = false;
    g_mode = 0;
}

void hostGifFeed(int path, const uint64_t* qw, uint32_t count) {
    if (path < 1 || path > 3) {
        return;
    }
    feed(path, qw, count);
}

bool hostGifPathIdle(int path) {
    return path >= 1 && path <= 3 && !g_path[path].inPacket;
}

void hostGifKick(const uint8_t* vuMem, uint32_t memQwc, uint32_t addr) {
    PathState& p = g_path[1];
    // Drops whatever an earlier kick left unfinished, so the first quadword is read as a tag.
    p.inPacket = false;
    // A packet longer than the memory itself is malformed: stop after one full pass.
    for (uint32_t n = 0; n < memQwc; ++n) {
        uint64_t q[2];
        std::memcpy(q, vuMem + 16 * ((addr + n) % memQwc), 16);
        bool wasIn = p.inPacket;
        feed(1, q, 1);
        // The end is either the last data quadword of an EOP packet or an EOP tag without loops.
        if (!p.inPacket && p.eop && (wasIn || p.nloop == 0)) {
            return;
        }
    }
    hostERROR("XGKICK: no end of packet within VU1 memory");
    p.inPacket = false;
}

void hostGifSetPath3Mask(bool masked) {
    bool was = hostGifPath3Masked();
    g_mskPath3 = masked;
    // If GIF_MODE still masks the path, clearing this flag changes nothing and the channel stays
    // held.
    if (was && !hostGifPath3Masked()) {
        hostDmacResume(2);
    }
}

bool hostGifPath3Masked() {
    return g_mskPath3 || (g_mode & 1);
}

void hostGifWriteReg(uint32_t addr, uint32_t value) {
    if (addr == GIF_CTRL) {
        if (value & 1) {
            hostGifReset();
        }
    } else if (addr == GIF_MODE) {
        bool was = hostGifPath3Masked();
        g_mode = value & 5;
        if (was && !hostGifPath3Masked()) {
            hostDmacResume(2);
        }
    }
}

uint32_t hostGifReadReg(uint32_t addr) {
    if (addr == GIF_MODE) {
        return g_mode;
    }
    if (addr == GIF_STAT) {
        // Bits 0 and 2 mirror GIF_MODE, while bit 1 shows the mask set through
        // hostGifSetPath3Mask.
        uint32_t s = (g_mode & 1) | (g_mskPath3 ? 2u : 0u) | (g_mode & 4);
        return s;
    }
    return 0;
}
