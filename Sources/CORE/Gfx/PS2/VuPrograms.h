#pragma once
// The vector-unit programs: VU1 batch, entry and skinning programs and the VU0 routines that
// macro mode calls, registered on the host units at their entry addresses.
#include <array>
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

struct HostVu;

// Registers every program on both units; also forgets what VU1 had loaded.
void vuRegisterPrograms();
// The routines of one unit, as its microcode upload makes them available.
void vuRegisterVu0Programs();
void vuRegisterVu1Programs();

// The VU0 routine at VU0_MULTIPLYVERTEXBYMAT43, for callers that drive VU0 in macro mode:
// vf1.xyz = vf1.x vf2 + vf1.y vf3 + vf1.z vf4 + vf5 (rows 0-2 in vf2..vf4, translation in
// vf5); vf1.w and the matrix registers are kept, so consecutive vertices of one bone only
// reload vf1. Pass hostVu(0).
void VUMultiplyVertexByMat43(HostVu& vu);

// The microcode upload packets: an end tag with the payload inline, for
// CDMA::UploadMicroCodeVU0 and CDMA::UploadMicroCode.
constexpr uint32_t VU0_CODE_QWC = 260;
constexpr uint32_t VU1_CODE_QWC = 824;
template <uint32_t QWC> using VuCodePacket = std::array<uint32_t, 4 * (1 + QWC)>;
extern VuCodePacket<VU0_CODE_QWC> VU0Code;
extern VuCodePacket<VU1_CODE_QWC> VU1Code;
