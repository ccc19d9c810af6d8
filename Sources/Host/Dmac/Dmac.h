#pragma once
// The DMA controller: channels 0 (VIF0), 1 (VIF1) and 2 (GIF) in normal and source-chain
// mode with every tag kind and the two-level call stack. A CHCR write with STR set runs the
// transfer synchronously until it ends or its device stalls (a VIF interrupt, a masked
// PATH3); the stalled transfer goes on when the device resumes. A bad address, call-stack
// overflow or runaway chain ends the transfer with a trace and sets D_STAT.BEIS.

#include <cstdint>

constexpr uint32_t D0_CHCR = 0x10008000u;
constexpr uint32_t D0_MADR = 0x10008010u;
constexpr uint32_t D0_QWC = 0x10008020u;
constexpr uint32_t D0_TADR = 0x10008030u;
constexpr uint32_t D1_CHCR = 0x10009000u;
constexpr uint32_t D1_MADR = 0x10009010u;
constexpr uint32_t D1_QWC = 0x10009020u;
constexpr uint32_t D1_TADR = 0x10009030u;
constexpr uint32_t D2_CHCR = 0x1000A000u;
constexpr uint32_t D2_MADR = 0x1000A010u;
constexpr uint32_t D2_QWC = 0x1000A020u;
constexpr uint32_t D2_TADR = 0x1000A030u;
// Channel 4: to the image processing unit.
constexpr uint32_t D4_CHCR = 0x1000B400u;
constexpr uint32_t D4_MADR = 0x1000B410u;
constexpr uint32_t D4_QWC = 0x1000B420u;
constexpr uint32_t D_CTRL = 0x1000E000u;
constexpr uint32_t D_STAT = 0x1000E010u;
constexpr uint32_t D_PCR = 0x1000E020u;

// Channel register offsets from the channel base.
enum : uint32_t {
    DMA_CHCR = 0x00,
    DMA_MADR = 0x10,
    DMA_QWC = 0x20,
    DMA_TADR = 0x30,
    DMA_ASR0 = 0x40,
    DMA_ASR1 = 0x50,
    DMA_SADR = 0x80
};

// CHCR bits.
constexpr uint32_t CHCR_DIR = 1u << 0;
constexpr uint32_t CHCR_MOD_CHAIN = 1u << 2;
constexpr uint32_t CHCR_TTE = 1u << 6;
constexpr uint32_t CHCR_TIE = 1u << 7;
constexpr uint32_t CHCR_STR = 1u << 8;
// D_STAT: channel interrupt status (bit per channel) and bus error.
constexpr uint32_t D_STAT_BEIS = 1u << 15;

constexpr int HOST_DMA_CHANNELS = 10;
uint32_t hostDmacChannelBase(int channel);

void hostDmacReset();
void hostDmacWriteReg(uint32_t addr, uint32_t value);
uint32_t hostDmacReadReg(uint32_t addr);
bool hostDmacBusy(int channel);
// Continues a transfer its device had stalled (no-op when idle or already running).
void hostDmacResume(int channel);

// Bounds on one transfer, against chains that loop (tags read, payload quadwords moved).
void hostDmacSetLimits(uint32_t maxTags, uint32_t maxQwc);

// Interrupts: channel completion (cause = channel, when unmasked in D_STAT) and bus error
// (cause 15). Returns the previous handler.
using HostDmacIrqHandler = void (*)(int cause, void* user);
HostDmacIrqHandler hostDmacSetIrqHandler(HostDmacIrqHandler fn, void* user);

// Devices of the other channels (normal mode, from memory): the payload goes to the sink.
using HostDmaDevice = void (*)(int channel, const uint64_t* qw, uint32_t count, void* user);
void hostDmacSetDevice(int channel, HostDmaDevice fn, void* user);
