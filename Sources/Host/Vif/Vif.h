#pragma once
// VIF0 and VIF1: decode VIF codes arriving from DMA channels 0 and 1, unpack data into VU
// memory, upload microprograms, start programs and (VIF1) pass data to the GIF on PATH2.

#include <cstdint>

// Register blocks (add the offsets below).
constexpr uint32_t VIF0_BASE = 0x10003800u;
constexpr uint32_t VIF1_BASE = 0x10003C00u;
enum : uint32_t {
    VIF_STAT = 0x00,
    VIF_FBRST = 0x10,
    VIF_ERR = 0x20,
    VIF_MARK = 0x30,
    VIF_CYCLE = 0x40,
    VIF_MODE = 0x50,
    VIF_NUM = 0x60,
    VIF_MASK = 0x70,
    VIF_CODE = 0x80,
    VIF_ITOPS = 0x90,
    VIF_BASE_ = 0xA0,
    VIF_OFST = 0xB0,
    VIF_TOPS = 0xC0,
    VIF_ITOP = 0xD0,
    VIF_TOP = 0xE0,
    VIF_R0 = 0x100, // R0..R3 every 0x10
    VIF_C0 = 0x140, // C0..C3 every 0x10
};
constexpr uint32_t VIF0_STAT = VIF0_BASE + VIF_STAT;
constexpr uint32_t VIF0_FBRST = VIF0_BASE + VIF_FBRST;
constexpr uint32_t VIF0_ERR = VIF0_BASE + VIF_ERR;
constexpr uint32_t VIF1_STAT = VIF1_BASE + VIF_STAT;
constexpr uint32_t VIF1_FBRST = VIF1_BASE + VIF_FBRST;
constexpr uint32_t VIF1_ERR = VIF1_BASE + VIF_ERR;

// STAT bits.
constexpr uint32_t VIF_STAT_MRK = 1u << 6;
constexpr uint32_t VIF_STAT_DBF = 1u << 7;
constexpr uint32_t VIF_STAT_VSS = 1u << 8;
constexpr uint32_t VIF_STAT_VFS = 1u << 9;
constexpr uint32_t VIF_STAT_VIS = 1u << 10;
constexpr uint32_t VIF_STAT_INT = 1u << 11;
constexpr uint32_t VIF_STAT_ER1 = 1u << 13;
// ERR bits: mask the interrupt bit, mask DMA-tag mismatch, mask VIF-code errors.
constexpr uint32_t VIF_ERR_MII = 1u;
constexpr uint32_t VIF_ERR_ME0 = 2u;
constexpr uint32_t VIF_ERR_ME1 = 4u;

void hostVifReset(int unit);
// Words from the DMA channel; decoding stops when the VIF stalls. Returns the words taken:
// all of them, or up to the end of the quadword being decoded when it stalled (the VIF holds
// that quadword's rest; the caller keeps the whole quadwords after it).
uint32_t hostVifFeed(int unit, const uint32_t* words, uint32_t count);
bool hostVifStalled(int unit);
// An invalid code (ERR.ME1 clear) stalled the VIF: the channel ends its transfer and the
// VIF drops what it holds.
bool hostVifTakeError(int unit);
void hostVifWriteReg(uint32_t addr, uint32_t value);
uint32_t hostVifReadReg(uint32_t addr);

// Called when a code with the interrupt bit stalls the VIF (INTC cause 4 or 5); the
// handler resumes it by writing STC (8) to VIFn_FBRST. Returns the previous handler.
using HostVifIrqHandler = void (*)(int unit, void* user);
HostVifIrqHandler hostVifSetIrqHandler(HostVifIrqHandler fn, void* user);
