#pragma once
// Direct register access: the game writes the console's DMA, VIF, GIF and GS registers by
// address; on the host those writes go through here to the emulated hardware.

#include <cstdint>

// GS privileged registers.
constexpr uint32_t GS_PRIV_BASE = 0x12000000u;
enum : uint32_t {
    GS_PMODE = 0x12000000u,
    GS_SMODE1 = 0x12000010u,
    GS_SMODE2 = 0x12000020u,
    GS_DISPFB1 = 0x12000070u,
    GS_DISPLAY1 = 0x12000080u,
    GS_DISPFB2 = 0x12000090u,
    GS_DISPLAY2 = 0x120000A0u,
    GS_BGCOLOR = 0x120000E0u,
    GS_CSR = 0x12001000u,
    GS_IMR = 0x12001010u,
    GS_BUSDIR = 0x12001040u,
};

void hostRegWrite32(uint32_t addr, uint32_t value);
uint32_t hostRegRead32(uint32_t addr);
// 64-bit access, for the GS privileged registers.
void hostRegWrite64(uint32_t addr, uint64_t value);
uint64_t hostRegRead64(uint32_t addr);
