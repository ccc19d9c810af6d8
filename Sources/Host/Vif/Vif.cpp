/*
 * Decodes the word streams of two units into register changes, vector memory writes, program
 * starts and quadwords for the GIF. A feed first works off words held from a stall, then takes new
 * ones: a code's first word tells how many data words follow, and the last of these carries the
 * code out. The state is kept per unit between feeds, so a code may be split over several. Stall
 * bits stop the decoder between words; clearing them by a register write outside a feed works off
 * the held words and, unless these stall again, resumes the DMA channel.
 */
#include "Host/Vif/Vif.h"

#include <cstring>

#include "Host/Console/HostTrace.h"
#include "Host/Dmac/Dmac.h"
#include "Host/Gif/GfxLog.h"
#include "Host/Gif/Gif.h"
#include "Host/Vu/Vu.h"

namespace {

// Data words of the largest code that is collected whole: UNPACK of 256 V4-32 vectors.
constexpr uint32_t kMaxData = 1024;
// DIRECT data is passed on to the GIF in pieces of this many quadwords.
constexpr uint32_t kDirectQwc = 64;

// Fixed buffers only: the models run inside the game's frames and must not take memory
// from its pools.
struct VifState {
    uint32_t stat = 0, err = 0, mark = 0, cl = 0, wl = 0, mode = 0, num = 0, mask = 0, code = 0;
    // tops is the buffer address the next VIF1 start will use, top the one given to the last
    // start; itops and itop pair up the same way.
    uint32_t itops = 0, base = 0, ofst = 0, tops = 0, itop = 0, top = 0;
    uint32_t row[4] = {}, col[4] = {};
    // Command being collected.
    bool inCmd = false;
    uint32_t need = 0; // data words still expected
    uint32_t data[kMaxData] = {};
    uint32_t nData = 0;
    alignas(16) uint32_t direct[4 * kDirectQwc] = {};
    uint32_t nDirect = 0;
    // The rest of the quadword being decoded when the VIF stalled.
    uint32_t pending[8] = {};
    uint32_t nPending = 0;
    // Set while decode runs for this unit, so that a register write from the interrupt handler
    // does not start a second decode inside the first.
    bool feeding = false;
    bool error = false;
};

VifState g_vif[2];
HostVifIrqHandler g_irq = nullptr;
void* g_irqUser = nullptr;

// VIF_STAT_INT is not tested: it is set and cleared together with VIF_STAT_VIS, which does the
// stalling.
bool stalled(const VifState& v) {
    return (v.stat & (VIF_STAT_VSS | VIF_STAT_VFS | VIF_STAT_VIS | VIF_STAT_ER1)) != 0;
}

uint32_t memQwc(int unit) {
    return unit ? HOST_VU1_MEM_SIZE / 16 : HOST_VU0_MEM_SIZE / 16;
}

// Data words an UNPACK code needs; 0 when the format is invalid.
uint32_t unpackWords(const VifState& v, uint32_t cmd, uint32_t num, bool* ok) {
    // vn + 1 is the number of components and 32 >> vl their width; vl 3 is the packed 16-bit
    // format and exists only with vn 3.
    uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
    *ok = !(vl == 3 && vn != 3);
    if (!*ok) {
        return 0;
    }
    uint32_t vectors = num;
    // With wl above cl only the first cl vectors of each wl written carry data. For num 10, wl 4
    // and cl 1 that is 1 * 2 + 1 = 3 vectors.
    if (v.wl > v.cl && v.wl != 0) {
        vectors = v.cl * (num / v.wl) + ((num % v.wl) < v.cl ? num % v.wl : v.cl);
    }
    uint32_t bits = vl == 3 ? 16 : (vn + 1) * (32u >> vl);
    // Rounded up to whole words: three vectors of three 16-bit components are 144 bits, so 5
    // words.
    return (vectors * bits + 31) / 32;
}

uint32_t readBits(const VifState& s, uint32_t bitPos, uint32_t bits) {
    const uint32_t* d = s.data;
    uint32_t word = bitPos / 32, shift = bitPos % 32;
    // A cycle setting can ask for more vectors than the code's data carried: missing data is 0.
    if (word >= s.nData) {
        return 0;
    }
    uint64_t v = d[word];
    if (shift + bits > 32 && word + 1 < s.nData) {
        v |= static_cast<uint64_t>(d[word + 1]) << 32;
    }
    v >>= shift;
    // A full word is returned apart because shifting a 32-bit 1 by 32 is undefined.
    return bits == 32 ? static_cast<uint32_t>(v) : static_cast<uint32_t>(v & ((1u << bits) - 1));
}

// Writes num vectors, taking each from the collected bits, widening it to four words and then
// letting mask and mode decide field by field what reaches memory. bitPos moves only for vectors
// that carry data, which keeps it in step with the count from unpackWords.
void doUnpack(int unit, VifState& v, uint32_t cmd, uint32_t imm, uint32_t num) {
    HostVu& vu = hostVu(unit);
    uint32_t vn = (cmd >> 2) & 3, vl = cmd & 3;
    bool masked = (cmd >> 4) & 1;
    bool usn = (imm >> 14) & 1;
    uint32_t addr = imm & 0x3FF;
    if (unit == 1 && ((imm >> 15) & 1)) {
        addr += v.tops;
    }
    uint32_t cl = v.cl, wl = v.wl;
    if (wl == 0 || cl == 0) {
        cl = wl = 1; // no cycle set: plain consecutive writes
    }
    bool fill = wl > cl;
    uint32_t comps = vn + 1, bits = 32u >> vl;
    uint32_t bitPos = 0;
    for (uint32_t i = 0; i < num; ++i) {
        uint32_t c = i % wl;
        // When skipping, each group of wl vectors starts cl quadwords after the last: cl 4 and wl
        // 1 write addr, addr + 4, addr + 8. When filling, the writes are consecutive.
        uint32_t dst = fill ? addr + i : addr + (i / wl) * cl + c;
        uint32_t* q = vu.qw(dst % memQwc(unit));
        bool hasData = !fill || c < cl;
        uint32_t in[4] = {0, 0, 0, 0};
        bool defined[4] = {true, true, true, true};
        if (hasData) {
            if (vl == 3) {
                uint32_t d = readBits(v, bitPos, 16);
                bitPos += 16;
                // The 5-bit fields move to the top of a byte, so 31 becomes 248; the single top
                // bit becomes 128 or 0.
                in[0] = (d & 0x1F) << 3;
                in[1] = ((d >> 5) & 0x1F) << 3;
                in[2] = ((d >> 10) & 0x1F) << 3;
                in[3] = ((d >> 15) & 1) << 7;
            } else {
                for (uint32_t f = 0; f < comps; ++f) {
                    uint32_t d = readBits(v, bitPos, bits);
                    bitPos += bits;
                    if (bits == 16) {
                        // Without usn the value is sign-extended: 0xFFFE becomes 0xFFFFFFFE, with
                        // usn it stays 0x0000FFFE.
                        d = usn ? d
                                : static_cast<uint32_t>(
                                      static_cast<int32_t>(static_cast<int16_t>(d)));
                    } else if (bits == 8) {
                        d = usn ? d
                                : static_cast<uint32_t>(
                                      static_cast<int32_t>(static_cast<int8_t>(d)));
                    }
                    in[f] = d;
                }
                if (vn == 0) {
                    in[1] = in[2] = in[3] = in[0];
                } else {
                    // Components beyond the format's are left as they are.
                    for (uint32_t f = comps; f < 4; ++f) {
                        defined[f] = false;
                    }
                }
            }
        }
        // The mask has four rows of four 2-bit entries, one row per position in the write cycle;
        // positions from 3 on share the last row. Position 1, field 2 uses bits 12 and 13.
        uint32_t row = c < 3 ? c : 3;
        for (uint32_t f = 0; f < 4; ++f) {
            uint32_t m = masked ? (v.mask >> ((row * 4 + f) * 2)) & 3 : 0;
            if (m == 1) {
                q[f] = v.row[f];
            } else if (m == 2) {
                q[f] = v.col[row];
            } else if (m == 0 && hasData && defined[f]) {
                // A mask entry of 3, or a field without data under entry 0, leaves memory as it
                // was. Mode 1 adds a fixed row value; mode 2 keeps a running sum, so a row of 10
                // with inputs 1 and 2 writes 11, then 13.
                if (v.mode == 1) {
                    q[f] = in[f] + v.row[f];
                } else if (v.mode == 2) {
                    v.row[f] += in[f];
                    q[f] = v.row[f];
                } else {
                    q[f] = in[f];
                }
            }
        }
    }
}

bool isDirect(uint32_t code) {
    const uint32_t cmd = (code >> 24) & 0x7F;
    return cmd == 0x50 || cmd == 0x51;
}

// Passes the whole quadwords of DIRECT data collected so far to the GIF.
void flushDirect(VifState& v) {
    const uint32_t qwc = v.nDirect / 4;
    if (qwc == 0) {
        return;
    }
    // At ten collected words, two quadwords go out and two words move to the front to wait for the
    // rest of theirs.
    uint64_t qw[2 * kDirectQwc];
    std::memcpy(qw, v.direct, 16 * qwc);
    const uint32_t rest = v.nDirect % 4;
    std::memmove(v.direct, v.direct + 4 * qwc, 4 * rest);
    v.nDirect = rest;
    hostGifFeed(2, qw, qwc);
}

void startProgram(int unit, VifState& v, uint32_t entry) {
    HostVu& vu = hostVu(unit);
    // VIF1 alternates between two buffers: the program gets the current tops, then DBF flips and
    // tops moves to the other one. After an OFFSET code with base 16 and ofst 400, successive
    // starts see 16, 416, 16.
    if (unit == 1) {
        v.top = v.tops;
        v.itop = v.itops;
        v.stat ^= VIF_STAT_DBF;
        v.tops = (v.stat & VIF_STAT_DBF) ? v.base + v.ofst : v.base;
        vu.top = v.top;
    } else {
        v.itop = v.itops;
    }
    vu.itop = v.itop;
    hostVuStart(unit, entry);
}

void invalid(int unit, VifState& v, uint32_t code) {
    // begin leaves inCmd false for an invalid code, so a masked one takes up a single word and the
    // next word is decoded as a new code.
    if (v.err & VIF_ERR_ME1) {
        return; // masked: ignored like a NOP
    }
    hostERROR("VIF%d: invalid code %08x", unit, code);
    v.stat |= VIF_STAT_ER1;
    v.error = true;
}

void execute(int unit, VifState& v) {
    uint32_t code = v.code;
    uint32_t cmd = (code >> 24) & 0x7F;
    uint32_t imm = code & 0xFFFF;
    uint32_t numField = (code >> 16) & 0xFF;
    if (cmd >= 0x60) {
        doUnpack(unit, v, cmd, imm, numField ? numField : 256);
        return;
    }
    switch (cmd) {
        case 0x20:
            v.mask = v.data[0];
            break;
        case 0x30:
            std::memcpy(v.row, v.data, 16);
            break;
        case 0x31:
            std::memcpy(v.col, v.data, 16);
            break;
        case 0x4A:
            // The code gives the address in units of 8 bytes: 3 means byte 24.
            hostVuUpload(unit, imm * 8, v.data, v.nData);
            break;
        case 0x50:
        case 0x51:
            flushDirect(v); // the data went on as it came
            break;
        default:
            break;
    }
}

// Decodes the first word of a command; returns false when it was invalid.
void begin(int unit, VifState& v, uint32_t code) {
    // Kept past this call: decode, execute and finish read the command and the interrupt bit from
    // it once the data is in.
    v.code = code;
    uint32_t cmd = (code >> 24) & 0x7F;
    uint32_t imm = code & 0xFFFF;
    uint32_t numField = (code >> 16) & 0xFF;
    v.need = 0;
    v.nData = 0;
    v.nDirect = 0;
    bool vif1 = unit == 1;
    switch (cmd) {
        case 0x00: // NOP
        case 0x10: // FLUSHE: programs run to their end at once
            break;
        case 0x01:
            v.cl = imm & 0xFF;
            v.wl = (imm >> 8) & 0xFF;
            break;
        case 0x02:
            if (!vif1) {
                return invalid(unit, v, code);
            }
            // Setting the offset also restarts the double buffer at base. A new base alone does
            // not move tops until the next start or OFFSET.
            v.ofst = imm & 0x3FF;
            v.stat &= ~VIF_STAT_DBF;
            v.tops = v.base;
            break;
        case 0x03:
            if (!vif1) {
                return invalid(unit, v, code);
            }
            v.base = imm & 0x3FF;
            break;
        case 0x04:
            v.itops = imm & 0x3FF;
            break;
        case 0x05:
            v.mode = imm & 3;
            break;
        case 0x06:
            if (!vif1) {
                return invalid(unit, v, code);
            }
            hostGifSetPath3Mask((imm >> 15) & 1);
            break;
        case 0x07:
            v.mark = imm;
            v.stat |= VIF_STAT_MRK;
            break;
        case 0x11: // FLUSH
        case 0x13: // FLUSHA: every path is idle between codes here
            if (!vif1) {
                return invalid(unit, v, code);
            }
            break;
        case 0x14:
        case 0x15:
            startProgram(unit, v, imm);
            break;
        case 0x17:
            // hostVuStart sets pc to the entry before the program runs, so a program that leaves
            // pc alone is started again at the same entry.
            startProgram(unit, v, hostVu(unit).pc);
            break;
        case 0x20:
            v.need = 1;
            break;
        case 0x30:
        case 0x31:
            v.need = 4;
            break;
        case 0x4A:
            v.need = 2 * (numField ? numField : 256);
            break;
        case 0x50:
        case 0x51:
            if (!vif1) {
                return invalid(unit, v, code);
            }
            // A count of 0 stands for 65536 quadwords, far more than data holds, which is why
            // decode streams these words through direct.
            v.need = 4 * (imm ? imm : 65536);
            break;
        default:
            if (cmd >= 0x60) {
                bool ok = false;
                v.need = unpackWords(v, cmd, numField ? numField : 256, &ok);
                if (!ok) {
                    return invalid(unit, v, code);
                }
                // No data word will come to trigger execute from decode, so the code is carried
                // out here. This happens when cl is 0 and wl is not.
                if (v.need == 0) {
                    execute(unit, v);
                }
                break;
            }
            return invalid(unit, v, code);
    }
    v.inCmd = v.need != 0;
}

// After a complete code: the interrupt bit stalls the VIF and calls the handler.
void finish(int unit, VifState& v) {
    // Runs after the code's own work, so the handler sees its effects. If the handler clears the
    // stall, the decode loop simply goes on with the next word.
    if ((v.code & 0x80000000u) && !(v.err & VIF_ERR_MII) && !v.error) {
        v.stat |= VIF_STAT_VIS | VIF_STAT_INT;
        hostGfxEvent(HostGfxEvent::VifInterrupt, unit);
        if (g_irq) {
            g_irq(unit, g_irqUser);
        }
    }
}

// Decodes words until they run out or the VIF stalls; returns the words taken.
uint32_t decode(int unit, VifState& v, const uint32_t* words, uint32_t count) {
    uint32_t i = 0;
    while (i < count && !stalled(v)) {
        uint32_t w = words[i++];
        if (!v.inCmd) {
            begin(unit, v, w);
            if (!v.inCmd) {
                finish(unit, v);
            }
            continue;
        }
        if (isDirect(v.code)) {
            v.direct[v.nDirect++] = w;
            if (v.nDirect == 4 * kDirectQwc) {
                flushDirect(v);
            }
        } else if (v.nData < kMaxData) {
            v.data[v.nData++] = w;
        }
        // Words are counted down even when not stored, so the decoder stays in step with the
        // stream. inCmd is cleared first, as the next word starts a new code.
        if (--v.need == 0) {
            v.inCmd = false;
            execute(unit, v);
            finish(unit, v);
        }
    }
    // Whole quadwords reach the GIF before the feed returns; up to three words stay for the next
    // one.
    flushDirect(v);
    return i;
}

// Decodes the words held from a stall.
void drainPending(int unit, VifState& v) {
    if (v.nPending == 0) {
        return;
    }
    // A held code can stall again, in which case the words behind it move to the front and stay
    // held.
    const uint32_t used = decode(unit, v, v.pending, v.nPending);
    std::memmove(v.pending, v.pending + used, 4 * (v.nPending - used));
    v.nPending -= used;
}

void run(int unit) {
    VifState& v = g_vif[unit];
    v.feeding = true;
    drainPending(unit, v);
    v.feeding = false;
}

} // namespace

void hostVifReset(int unit) {
    // Held words and half-collected codes are dropped as well; the interrupt handler stays
    // registered.
    VifState& v = g_vif[unit & 1];
    v = VifState{};
}

uint32_t hostVifFeed(int unit, const uint32_t* words, uint32_t count) {
    unit &= 1;
    VifState& v = g_vif[unit];
    v.feeding = true;
    drainPending(unit, v);
    // New words must not overtake held ones, so none are decoded while any are left.
    const uint32_t used = v.nPending == 0 ? decode(unit, v, words, count) : 0;
    v.feeding = false;
    if (used == count) {
        return count;
    }
    // Stalled: keep the rest of the quadword being decoded, give back the whole ones after it.
    uint32_t keep = (count - used) % 4;
    if (v.nPending + keep > sizeof v.pending / 4) {
        keep = 0;
    }
    std::memcpy(v.pending + v.nPending, words + used, 4 * keep);
    v.nPending += keep;
    return used + keep;
}

bool hostVifStalled(int unit) {
    return stalled(g_vif[unit & 1]);
}

bool hostVifTakeError(int unit) {
    VifState& v = g_vif[unit & 1];
    if (!v.error) {
        return false;
    }
    // Reports an error once. Only ER1 is cleared, so another stall bit still holds the unit.
    v.error = false;
    v.stat &= ~VIF_STAT_ER1;
    v.inCmd = false;
    v.nPending = 0;
    v.nData = 0;
    v.nDirect = 0;
    return true;
}

void hostVifWriteReg(uint32_t addr, uint32_t value) {
    int unit = (addr & 0x400) ? 1 : 0;
    VifState& v = g_vif[unit];
    switch (addr & 0x3FF) {
        case VIF_FBRST:
            // A reset ignores the other bits. Below, bit 8 is handled last and so wins over stall
            // requests in the same write.
            if (value & 1) {
                hostVifReset(unit);
                return;
            }
            if (value & 2) {
                v.stat |= VIF_STAT_VFS;
            }
            if (value & 4) {
                v.stat |= VIF_STAT_VSS;
            }
            if (value & 8) {
                v.stat &=
                    ~(VIF_STAT_VSS | VIF_STAT_VFS | VIF_STAT_VIS | VIF_STAT_INT | VIF_STAT_ER1);
                // During a feed clearing the bits is enough, since the running loop tests them
                // before each word.
                if (!v.feeding) {
                    run(unit);
                    if (!stalled(v)) {
                        hostDmacResume(unit);
                    }
                }
            }
            break;
        case VIF_ERR:
            v.err = value & 7;
            break;
        case VIF_MARK:
            v.mark = value & 0xFFFF;
            v.stat &= ~VIF_STAT_MRK;
            break;
        default:
            break;
    }
}

uint32_t hostVifReadReg(uint32_t addr) {
    const VifState& v = g_vif[(addr & 0x400) ? 1 : 0];
    switch (addr & 0x3FF) {
        case VIF_STAT:
            return v.stat;
        case VIF_ERR:
            return v.err;
        case VIF_MARK:
            return v.mark;
        case VIF_CYCLE:
            return v.cl | v.wl << 8;
        case VIF_MODE:
            return v.mode;
        case VIF_NUM:
            return v.num;
        case VIF_MASK:
            return v.mask;
        case VIF_CODE:
            return v.code;
        case VIF_ITOPS:
            return v.itops;
        case VIF_BASE_:
            return v.base;
        case VIF_OFST:
            return v.ofst;
        case VIF_TOPS:
            return v.tops;
        case VIF_ITOP:
            return v.itop;
        case VIF_TOP:
            return v.top;
        default:
            break;
    }
    uint32_t off = addr & 0x3FF;
    if (off >= VIF_R0 && off < VIF_R0 + 0x40) {
        return v.row[(off - VIF_R0) / 0x10];
    }
    if (off >= VIF_C0 && off < VIF_C0 + 0x40) {
        return v.col[(off - VIF_C0) / 0x10];
    }
    return 0;
}

// The previous user pointer is not returned, so a caller that means to restore the old handler has
// to know it.
HostVifIrqHandler hostVifSetIrqHandler(HostVifIrqHandler fn, void* user) {
    HostVifIrqHandler old = g_irq;
    g_irq = fn;
    g_irqUser = user;
    return old;
}
