#pragma once
// The GIF: turns GIF packets (PACKED, REGLIST, IMAGE) arriving on PATH1 (XGKICK from VU1
// memory), PATH2 (VIF1 DIRECT) and PATH3 (DMA channel 2) into GS register writes and image
// transfers. Each path keeps its own packet state, so a packet may arrive in pieces.

#include <cstdint>

#include "Host/Gs/GsRegs.h"

// GIF registers (GIF_CTRL bit 0 resets; GIF_MODE bit 0 masks PATH3, bit 2 is IMT).
constexpr uint32_t GIF_CTRL = 0x10003000u;
constexpr uint32_t GIF_MODE = 0x10003010u;
constexpr uint32_t GIF_STAT = 0x10003020u;

// PACKED register descriptors.
enum : uint8_t { GIF_REG_AD = 0x0E, GIF_REG_NOP = 0x0F };

void hostGifReset();
// Streams quadwords (two 64-bit words each, low first) into a path.
void hostGifFeed(int path, const uint64_t* qw, uint32_t count);
// True when the path is between packets.
bool hostGifPathIdle(int path);
// XGKICK: sends packets from VU1 data memory (memQwc quadwords, wrapping) from quadword
// addr until the packet with EOP ends.
void hostGifKick(const uint8_t* vuMem, uint32_t memQwc, uint32_t addr);

// PATH3 masking (VIF1 MSKPATH3 or GIF_MODE bit 0); a masked PATH3 holds DMA channel 2.
void hostGifSetPath3Mask(bool masked);
bool hostGifPath3Masked();
void hostGifWriteReg(uint32_t addr, uint32_t value);
uint32_t hostGifReadReg(uint32_t addr);
