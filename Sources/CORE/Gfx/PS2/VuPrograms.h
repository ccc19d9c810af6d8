#pragma once
// The vector-unit programs: VU1 batch, entry and skinning programs and the VU0 routines that
// macro mode calls, registered on the host units at their entry addresses.
#include <cstdint>

// VU1 entries (8-byte units).
constexpr uint32_t VU1_ENTRY_JUMPSTART = 0;
// VU0 routine entries (8-byte units).
enum : uint32_t {
    VU0_MULTIPLY44 = 229,
    VU0_MULTIPLYVERTEXBYMAT43 = 215,
    VU0_SPRITECALC = 246,
    VU0_CHECKVISIBLE = 263,
    VU0_SCREENPROJECT = 291,
    VU0_SKINCODE = 351,
    VU0_SIN = 454,
    VU0_MATMUL43X43 = 468,
};

// Registers every program on both units; also forgets what VU1 had loaded.
void vuRegisterPrograms();
