#pragma once
// The two vector units: data and micro memories, registers, and program dispatch. The
// microprograms are game code written as host functions, registered by entry address (in
// 8-byte units, as MSCAL and VCALLMS give it); a start at an address with no program is
// traced and ignored.

#include <cstdint>

constexpr uint32_t HOST_VU0_MEM_SIZE = 4u * 1024u;
constexpr uint32_t HOST_VU1_MEM_SIZE = 16u * 1024u;

struct HostVu {
    int unit;
    uint8_t* data;    // data memory
    uint32_t dataQwc; // its size in quadwords
    uint8_t* micro;   // micro memory (uploads are kept, not executed)
    uint32_t microSize;
    float vf[32][4]; // vf0 reads (0, 0, 0, 1)
    uint16_t vi[16];
    float acc[4];
    float q, p;
    uint32_t top, itop; // VIF1 double buffer start and ITOP at the program's start
    uint32_t pc;        // where MSCNT continues (8-byte units); programs may set it

    // Quadword at addr (wrapping), as four 32-bit words.
    uint32_t* qw(uint32_t addr) {
        return reinterpret_cast<uint32_t*>(data + 16 * (addr % dataQwc));
    }
    float* qf(uint32_t addr) { return reinterpret_cast<float*>(qw(addr)); }
};

using HostVuProgram = void (*)(HostVu& vu, void* user);

HostVu& hostVu(int unit);
void hostVuReset(int unit);
// Registers (or, with fn null, removes) the program at an entry address.
void hostVuRegisterProgram(int unit, uint32_t entry, HostVuProgram fn, void* user = nullptr);
void hostVuClearPrograms(int unit);
// MSCAL/MSCALF/MSCNT: runs the program at entry to its end.
void hostVuStart(int unit, uint32_t entry);
// MPG: writes micro memory (wrapping) and records the upload.
void hostVuUpload(int unit, uint32_t addrBytes, const uint32_t* words, uint32_t count);
// XGKICK from VU1 data memory at a quadword address (PATH1).
void hostVuXgkick(uint32_t addr);
// Macro mode: VCALLMS runs the VU0 routine at entry with the registers as they stand.
void hostVu0CallMs(uint32_t entry);
