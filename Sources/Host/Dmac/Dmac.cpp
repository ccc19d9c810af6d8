/*
 * Runs DMA transfers in software on the calling thread. A CHCR write with STR starts a channel,
 * and run() then alternates between moving the current payload and reading the next chain tag
 * until the transfer ends, fails or its device stalls. A stalled channel keeps its position in its
 * Channel entry, from which hostDmacResume carries on. Finished and failed transfers both close
 * through complete(), which clears STR, sets the status bit and may call the interrupt handler.
 */
#include "Host/Dmac/Dmac.h"

#include <cstring>

#include "Host/Console/HostTrace.h"
#include "Host/Gif/GfxLog.h"
#include "Host/Gif/Gif.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Memory/HostMemory.h"
#include "Host/Timer/Timer.h"
#include "Host/Vif/Vif.h"

namespace {

constexpr uint32_t kBases[HOST_DMA_CHANNELS] = {0x10008000u, 0x10009000u, 0x1000A000u, 0x1000B000u,
                                                0x1000B400u, 0x1000C000u, 0x1000C400u, 0x1000C800u,
                                                0x1000D000u, 0x1000D400u};

struct Channel {
    uint32_t chcr = 0, madr = 0, qwc = 0, tadr = 0, asr[2] = {0, 0}, sadr = 0;
    bool active = false;  // started, not yet ended
    bool running = false; // inside its transfer loop
    // Set by the tag that ends the chain; the transfer completes once that tag's payload has
    // moved.
    bool endAfter = false;
    bool tagPending = false; // tag read, its VIF codes not yet sent
    // Upper 64 bits of the tag, held while tagPending is set because the VIF may be stalled when
    // they are due.
    uint64_t tagHi = 0;
    uint32_t tags = 0, moved = 0;
    // Position in the log's transfers. An index stays valid when the vector grows and moves, where
    // a pointer would not.
    size_t record = 0;
    HostDmaDevice device = nullptr;
    void* deviceUser = nullptr;
};

Channel g_ch[HOST_DMA_CHANNELS];
uint32_t g_ctrl = 0, g_stat = 0, g_pcr = 0;
// Defaults per transfer: 1,048,576 tags and 16,777,216 quadwords (256 MiB).
uint32_t g_maxTags = 1u << 20, g_maxQwc = 1u << 24;
HostDmacIrqHandler g_irq = nullptr;
void* g_irqUser = nullptr;

// Null when no log is installed or its list no longer reaches the index, as after a clear during a
// stalled transfer.
HostDmaTransferRecord* record(Channel& c) {
    HostGfxLog* log = hostGfxLog();
    if (!log || c.record >= log->transfers.size()) {
        return nullptr;
    }
    return &log->transfers[c.record];
}

void complete(int ch, Channel& c, bool failed) {
    // The channel is made idle and its record filled in before the handler is called, so a handler
    // that reads the registers sees a finished transfer.
    c.active = false;
    c.chcr &= ~CHCR_STR;
    if (HostDmaTransferRecord* r = record(c)) {
        r->qwc = c.moved;
        r->tags = c.tags;
        r->failed = failed;
    }
    g_stat |= 1u << ch;
    if (failed) {
        g_stat |= D_STAT_BEIS;
        hostGfxEvent(HostGfxEvent::DmacInterrupt, 15);
        if (g_irq) {
            g_irq(15, g_irqUser);
        }
    } else if (g_stat & (1u << (16 + ch))) {
        // Bits 16 and up of g_stat are the channel masks: channel 1 interrupts only while bit 17
        // is set. The bus error above does not depend on a mask.
        hostGfxEvent(HostGfxEvent::DmacInterrupt, ch);
        if (g_irq) {
            g_irq(ch, g_irqUser);
        }
    }
}

// The controller moves whole quadwords: the low four address bits do not exist.
uint32_t qwAddr(uint32_t addr) {
    return addr & ~0xFu;
}

bool deviceStalled(int ch) {
    // Only the VIF and GIF channels can stall; the others take whatever they are offered.
    if (ch == 0 || ch == 1) {
        return hostVifStalled(ch);
    }
    if (ch == 2) {
        return hostGifPath3Masked();
    }
    return false;
}

// Sends payload quadwords; returns how many the device took.
uint32_t sendPayload(int ch, Channel& c, const uint8_t* p, uint32_t n) {
    if (ch == 0 || ch == 1) {
        // The VIF counts in 32-bit words, four to a quadword, hence the conversion both ways.
        return hostVifFeed(ch, reinterpret_cast<const uint32_t*>(p), 4 * n) / 4;
    }
    uint32_t total = n;
    if (ch == 2) {
        uint64_t tmp[2 * 64];
        while (n) {
            // Copied through an aligned buffer in blocks of at most 64 quadwords: 150 go out as
            // 64, 64 and 22.
            uint32_t k = n < 64 ? n : 64;
            std::memcpy(tmp, p, 16 * k);
            hostGifFeed(3, tmp, k);
            p += 16 * k;
            n -= k;
        }
    } else if (c.device) {
        uint64_t tmp[2];
        for (uint32_t i = 0; i < n; ++i) {
            std::memcpy(tmp, p + 16 * i, 16);
            c.device(ch, tmp, 1, c.deviceUser);
        }
    }
    // A channel without a device also reports everything as taken, so its transfer completes and
    // the data is dropped.
    return total;
}

bool fail(int ch, Channel& c, const char* what, uint32_t addr) {
    // The result is false in every case, so moveData can return this call directly to stop run().
    hostERROR("DMA channel %d: %s at %08x, transfer ended", ch, what, addr);
    complete(ch, c, true);
    return false;
}

// Moves the current element's payload; false when the transfer cannot go on now.
bool moveData(int ch, Channel& c) {
    while (c.qwc) {
        // Tested before each block, when MADR and QWC describe exactly what is left, so a pause
        // here needs nothing else saved.
        if (deviceStalled(ch)) {
            return false;
        }
        if (ch <= 1 && hostVifTakeError(ch)) {
            return fail(ch, c, "VIF code error", c.madr);
        }
        uint8_t* p = static_cast<uint8_t*>(hostDmaPtr(c.madr, 16));
        if (!p) {
            return fail(ch, c, "bad address", c.madr);
        }
        uint32_t n = c.qwc < 1024 ? c.qwc : 1024;
        // If the full block is not one valid range, fall back to the single quadword checked
        // above. A normal transfer that runs off the end of memory thus moves all its valid
        // quadwords before it fails.
        if (n > 1 && !hostDmaPtr(c.madr, 16 * n)) {
            n = 1;
        }
        // Tested before sending, so a block that would pass the limit is not moved at all.
        if (c.moved + n > g_maxQwc) {
            return fail(ch, c, "transfer too long", c.madr);
        }
        // A stalled VIF takes fewer; the rest stays in memory until it resumes.
        n = sendPayload(ch, c, p, n);
        c.madr += 16 * n;
        c.qwc -= n;
        c.moved += n;
    }
    // The last block may have raised an error after the loop's own test, so look once more.
    if (ch <= 1 && hostVifTakeError(ch)) {
        return fail(ch, c, "VIF code error", c.madr);
    }
    return true;
}

// The console's DMA controller moves the data beside the processor; the host moves it on the
// program's thread, and that time is not the program's.
struct BesideTheProcessor {
    // Tied to a scope so that the early return inside run() also closes the host-work period.
    BesideTheProcessor() { hostTimerBeginHostWork(); }
    ~BesideTheProcessor() { hostTimerEndHostWork(); }
    BesideTheProcessor(const BesideTheProcessor&) = delete;
    BesideTheProcessor& operator=(const BesideTheProcessor&) = delete;
};

void run(int ch) {
    Channel& c = g_ch[ch];
    // A resume that arrives while the loop is still on the stack, for instance from a device being
    // fed, returns here; the outer loop carries on by itself.
    if (!c.active || c.running) {
        return;
    }
    const BesideTheProcessor beside;
    c.running = true;
    bool chain = (c.chcr & 0xC) == CHCR_MOD_CHAIN;
    for (;;) {
        // The order of a pass matters: the pending tag's VIF codes, then its payload, then the end
        // test, then the next tag. A resumed transfer enters at the top and skips whatever is
        // already done.
        if (c.tagPending) {
            if (deviceStalled(ch)) {
                break;
            }
            uint32_t w[2] = {static_cast<uint32_t>(c.tagHi), static_cast<uint32_t>(c.tagHi >> 32)};
            // Cleared before the feed, so a stall caused by these codes does not send them again
            // on resume.
            c.tagPending = false;
            hostVifFeed(ch, w, 2);
            if (hostVifTakeError(ch)) {
                fail(ch, c, "VIF code error", c.tadr);
                break;
            }
        }
        // A chain started with a non-zero QWC moves that much from MADR before it reads its first
        // tag.
        if (!moveData(ch, c)) {
            break;
        }
        if (!chain || c.endAfter) {
            complete(ch, c, false);
            break;
        }
        // Stopping before the read leaves TADR on the unread tag, where the resume finds it.
        if (deviceStalled(ch)) {
            break;
        }
        // Tags without payload never count towards the quadword limit, so a chain that loops
        // through them is caught only here.
        if (++c.tags > g_maxTags) {
            fail(ch, c, "too many tags", c.tadr);
            break;
        }
        const uint8_t* tp = static_cast<const uint8_t*>(hostDmaPtr(c.tadr, 16));
        if (!tp) {
            fail(ch, c, "bad tag address", c.tadr);
            break;
        }
        uint64_t lo, hi;
        std::memcpy(&lo, tp, 8);
        std::memcpy(&hi, tp + 8, 8);
        // Example: a low half of 0x0012340030000005 gives id 3 (ref), 5 quadwords and address
        // 0x00123400, with the interrupt bit clear.
        uint32_t id = static_cast<uint32_t>((lo >> 28) & 7);
        uint32_t qwc = static_cast<uint32_t>(lo & 0xFFFF);
        uint32_t addr = qwAddr(static_cast<uint32_t>((lo >> 32) & 0x7FFFFFFF) |
                               static_cast<uint32_t>(lo >> 63) << 31);
        bool irq = (lo >> 31) & 1;
        // The upper half of CHCR mirrors bits 16 to 31 of the latest tag; the control bits in the
        // lower half are kept.
        c.chcr = (c.chcr & 0xFFFF) | (static_cast<uint32_t>(lo) & 0xFFFF0000u);
        if (HostGfxLog* log = hostGfxLog()) {
            HostHeapScope heap;
            log->tags.push_back({ch, c.tadr, id, qwc, addr});
        }
        uint32_t next = c.tadr + 16;
        // The call depth lives in CHCR bits 4 and 5, so it survives a stall with the other
        // registers.
        uint32_t asp = (c.chcr >> 4) & 3;
        switch (id) {
            case 0: // refe
                c.madr = addr;
                c.tadr = next;
                c.endAfter = true;
                break;
            case 1: // cnt
                // The payload follows the tag and the next tag follows the payload: a tag at
                // 0x1000 with 2 quadwords has data at 0x1010 and the next tag at 0x1030.
                c.madr = next;
                c.tadr = next + 16 * qwc;
                break;
            case 2: // next
                c.madr = next;
                c.tadr = addr;
                break;
            case 3: // ref
            case 4: // refs
                c.madr = addr;
                c.tadr = next;
                break;
            case 5: // call
                if (asp >= 2) {
                    fail(ch, c, "call stack overflow", c.tadr);
                    // A break would leave only the switch and go on with the failed chain, so this
                    // path returns and has to clear the flag itself.
                    c.running = false;
                    return;
                }
                c.madr = next;
                // The return address is the tag after this payload. A call at depth 0 fills asr[0]
                // and goes to depth 1; the matching ret reads asr[0] and goes back to 0.
                c.asr[asp] = next + 16 * qwc;
                c.chcr = (c.chcr & ~0x30u) | ((asp + 1) << 4);
                c.tadr = addr;
                break;
            case 6: // ret
                c.madr = next;
                if (asp > 0) {
                    c.tadr = c.asr[asp - 1];
                    c.chcr = (c.chcr & ~0x30u) | ((asp - 1) << 4);
                } else {
                    // A ret with no call open ends the chain after its payload.
                    c.tadr = next + 16 * qwc;
                    c.endAfter = true;
                }
                break;
            default: // end
                c.madr = next;
                c.tadr = next + 16 * qwc;
                c.endAfter = true;
                break;
        }
        // With TIE set, a tag carrying the interrupt bit ends the chain early, whatever its kind.
        if (irq && (c.chcr & CHCR_TIE)) {
            c.endAfter = true;
        }
        c.qwc = qwc;
        // The whole payload range is tested up front, so a bad tag sends neither its VIF codes nor
        // part of its data.
        if (qwc && !hostDmaPtr(c.madr, 16 * qwc)) {
            fail(ch, c, "bad address", c.madr);
            break;
        }
        if ((c.chcr & CHCR_TTE) && ch <= 1) {
            c.tagHi = hi;
            c.tagPending = true;
        }
    }
    c.running = false;
}

// Local-to-host transfer through the VIF1 FIFO (normal mode, to memory).
void readToMemory(int ch, Channel& c) {
    uint8_t* p = static_cast<uint8_t*>(hostDmaPtr(c.madr, 16 * c.qwc));
    if (c.qwc && !p) {
        fail(ch, c, "bad address", c.madr);
        return;
    }
    if (ch == 1 && c.qwc) {
        uint32_t got = hostGsInImage(reinterpret_cast<uint64_t*>(p), c.qwc);
        // When fewer quadwords arrive than were asked for, the rest is zeroed: with 8 asked and 5
        // received, the last 48 bytes are cleared.
        if (got < c.qwc) {
            std::memset(p + 16 * got, 0, 16 * (c.qwc - got));
        }
    }
    c.madr += 16 * c.qwc;
    c.moved = c.qwc;
    c.qwc = 0;
    complete(ch, c, false);
}

void start(int ch) {
    Channel& c = g_ch[ch];
    // Resets only the bookkeeping of one transfer; the address and count registers stay as the
    // program wrote them.
    c.active = true;
    c.endAfter = false;
    c.tagPending = false;
    c.tags = 0;
    c.moved = 0;
    bool chain = (c.chcr & 0xC) == CHCR_MOD_CHAIN;
    if (HostGfxLog* log = hostGfxLog()) {
        HostHeapScope heap;
        c.record = log->transfers.size();
        log->transfers.push_back({ch, chain, chain ? c.tadr : c.madr, 0, 0, false});
    } else {
        // The largest index matches no entry, so a log installed before the end does not get this
        // transfer's totals in a foreign record.
        c.record = static_cast<size_t>(-1);
    }
    // With DIR clear the data flows to memory, which is done in one step without the run loop.
    if (!(c.chcr & CHCR_DIR) && ch <= 2) {
        readToMemory(ch, c);
        return;
    }
    if (chain && ch > 2) {
        fail(ch, c, "chain mode not supported on this channel", c.tadr);
        return;
    }
    run(ch);
}

int channelOf(uint32_t addr, uint32_t* off) {
    for (int i = HOST_DMA_CHANNELS - 1; i >= 0; --i) {
        // Each channel answers to 0x100 bytes from its base: 0x1000B410 is channel 4, offset 0x10.
        // Addresses between the windows belong to no channel.
        if (addr >= kBases[i] && addr < kBases[i] + 0x100) {
            *off = addr - kBases[i];
            return i;
        }
    }
    return -1;
}

} // namespace

uint32_t hostDmacChannelBase(int channel) {
    return channel >= 0 && channel < HOST_DMA_CHANNELS ? kBases[channel] : 0;
}

void hostDmacReset() {
    for (Channel& c : g_ch) {
        // Installed devices survive a reset, while a transfer in progress is dropped without
        // completion or interrupt.
        HostDmaDevice d = c.device;
        void* u = c.deviceUser;
        c = Channel{};
        c.device = d;
        c.deviceUser = u;
    }
    g_ctrl = g_stat = g_pcr = 0;
}

void hostDmacWriteReg(uint32_t addr, uint32_t value) {
    if (addr == D_CTRL) {
        g_ctrl = value;
        return;
    }
    if (addr == D_STAT) {
        // Writing 1 clears a status bit in the low half but flips a mask bit in the high half:
        // 0x00020002 clears channel 1's status and toggles its mask.
        g_stat &= ~(value & 0xFFFF);
        g_stat ^= value & 0xFFFF0000u;
        return;
    }
    if (addr == D_PCR) {
        g_pcr = value;
        return;
    }
    uint32_t off = 0;
    int ch = channelOf(addr, &off);
    if (ch < 0) {
        return;
    }
    Channel& c = g_ch[ch];
    switch (off) {
        case DMA_CHCR:
            if (c.active) {
                // Only STR can be cleared while running: the transfer is dropped.
                if (!(value & CHCR_STR)) {
                    // Dropping a transfer is not completing it: no status bit is set and no
                    // handler called.
                    c.active = false;
                    c.chcr &= ~CHCR_STR;
                }
                return;
            }
            // Stored before the start, since start() and run() take direction and mode from here.
            c.chcr = value;
            if (value & CHCR_STR) {
                start(ch);
            }
            break;
        case DMA_MADR:
            c.madr = qwAddr(value);
            break;
        case DMA_QWC:
            c.qwc = value & 0xFFFF;
            break;
        case DMA_TADR:
            c.tadr = qwAddr(value);
            break;
        case DMA_ASR0:
            c.asr[0] = qwAddr(value);
            break;
        case DMA_ASR1:
            c.asr[1] = qwAddr(value);
            break;
        case DMA_SADR:
            c.sadr = value;
            break;
        default:
            break;
    }
}

uint32_t hostDmacReadReg(uint32_t addr) {
    if (addr == D_CTRL) {
        return g_ctrl;
    }
    if (addr == D_STAT) {
        return g_stat;
    }
    if (addr == D_PCR) {
        return g_pcr;
    }
    uint32_t off = 0;
    int ch = channelOf(addr, &off);
    if (ch < 0) {
        return 0;
    }
    const Channel& c = g_ch[ch];
    switch (off) {
        case DMA_CHCR:
            return c.chcr;
        case DMA_MADR:
            return c.madr;
        case DMA_QWC:
            return c.qwc;
        case DMA_TADR:
            return c.tadr;
        case DMA_ASR0:
            return c.asr[0];
        case DMA_ASR1:
            return c.asr[1];
        case DMA_SADR:
            return c.sadr;
        default:
            return 0;
    }
}

bool hostDmacBusy(int channel) {
    // Also true for a stalled transfer, which stays active until it is resumed to its end or
    // dropped.
    return channel >= 0 && channel < HOST_DMA_CHANNELS && g_ch[channel].active;
}

void hostDmacResume(int channel) {
    if (channel >= 0 && channel < HOST_DMA_CHANNELS) {
        run(channel);
    }
}

void hostDmacSetLimits(uint32_t maxTags, uint32_t maxQwc) {
    g_maxTags = maxTags;
    g_maxQwc = maxQwc;
}

HostDmacIrqHandler hostDmacSetIrqHandler(HostDmacIrqHandler fn, void* user) {
    HostDmacIrqHandler old = g_irq;
    g_irq = fn;
    g_irqUser = user;
    return old;
}

void hostDmacSetDevice(int channel, HostDmaDevice fn, void* user) {
    if (channel >= 0 && channel < HOST_DMA_CHANNELS) {
        g_ch[channel].device = fn;
        g_ch[channel].deviceUser = user;
    }
}
