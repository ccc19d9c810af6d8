/*
 * Keeps the state of two vector units and runs host functions in place of microprograms, found by
 * unit and entry address. The units are set up on first access through hostVu. A start calls the
 * registered function directly and returns when it does, so its results are in place for the
 * caller's next step.
 */
#include "Host/Vu/Vu.h"

#include <cstring>
#include <map>

#include "Host/Console/HostTrace.h"
#include "Host/Gif/GfxLog.h"
#include "Host/Gif/Gif.h"
#include "Host/Kernel/HostHeap.h"

namespace {

alignas(16) uint8_t g_vu0Data[HOST_VU0_MEM_SIZE];
alignas(16) uint8_t g_vu1Data[HOST_VU1_MEM_SIZE];
alignas(16) uint8_t g_vu0Micro[HOST_VU0_MEM_SIZE];
alignas(16) uint8_t g_vu1Micro[HOST_VU1_MEM_SIZE];

struct Program {
    HostVuProgram fn;
    void* user;
};

HostVu g_vu[2];
std::map<uint32_t, Program> g_programs[2];
bool g_ready = false;

// The flag is set before the resets, and hostVuReset works on g_vu directly rather than through
// hostVu, so this cannot recurse.
void init() {
    if (g_ready) {
        return;
    }
    g_ready = true;
    hostVuReset(0);
    hostVuReset(1);
}

} // namespace

HostVu& hostVu(int unit) {
    init();
    return g_vu[unit & 1];
}

void hostVuReset(int unit) {
    g_ready = true;
    HostVu& vu = g_vu[unit & 1];
    std::memset(&vu, 0, sizeof(vu));
    vu.unit = unit & 1;
    if (vu.unit == 0) {
        vu.data = g_vu0Data;
        vu.dataQwc = HOST_VU0_MEM_SIZE / 16;
        vu.micro = g_vu0Micro;
        vu.microSize = HOST_VU0_MEM_SIZE;
    } else {
        vu.data = g_vu1Data;
        vu.dataQwc = HOST_VU1_MEM_SIZE / 16;
        vu.micro = g_vu1Micro;
        vu.microSize = HOST_VU1_MEM_SIZE;
    }
    // Only data memory is cleared; micro memory and the registered programs survive a reset.
    std::memset(vu.data, 0, vu.dataQwc * 16);
    vu.vf[0][3] = 1.0f;
    vu.q = vu.p = 0.0f;
}

void hostVuRegisterProgram(int unit, uint32_t entry, HostVuProgram fn, void* user) {
    // The table outlives every level: never in the game's pools.
    HostHeapScope heap;
    if (fn) {
        g_programs[unit & 1][entry] = {fn, user};
    } else {
        g_programs[unit & 1].erase(entry);
    }
}

void hostVuClearPrograms(int unit) {
    HostHeapScope heap;
    g_programs[unit & 1].clear();
}

void hostVuStart(int unit, uint32_t entry) {
    HostVu& vu = hostVu(unit);
    // Recorded before the lookup, so the log also has starts that find no program, and the memory
    // snapshot shows the program's input.
    if (HostGfxLog* log = hostGfxLog(); log && vu.unit == 1) {
        HostHeapScope heap;
        HostVuStartRecord r{1, entry, vu.top, vu.itop, {}};
        if (log->snapshots()) {
            r.mem.assign(vu.data, vu.data + HOST_VU1_MEM_SIZE);
        }
        log->vuStarts.push_back(std::move(r));
    }
    auto it = g_programs[vu.unit].find(entry);
    if (it == g_programs[vu.unit].end()) {
        hostERROR("VU%d: no program at entry %u", vu.unit, entry);
        return;
    }
    // Set before the call so that the program can overwrite it with the place to continue from.
    vu.pc = entry;
    it->second.fn(vu, it->second.user);
    // Programs can write these registers like any other, so the constants are put back for the
    // next one.
    vu.vf[0][0] = vu.vf[0][1] = vu.vf[0][2] = 0.0f;
    vu.vf[0][3] = 1.0f;
    vu.vi[0] = 0;
}

void hostVuUpload(int unit, uint32_t addrBytes, const uint32_t* words, uint32_t count) {
    HostVu& vu = hostVu(unit);
    for (uint32_t i = 0; i < count; ++i) {
        // Wraps word by word, so an upload running past the end continues at address 0.
        uint32_t a = (addrBytes + 4 * i) % vu.microSize;
        std::memcpy(vu.micro + a, &words[i], 4);
    }
    if (HostGfxLog* log = hostGfxLog()) {
        HostHeapScope heap;
        log->mpgs.push_back({vu.unit, addrBytes % vu.microSize, count * 4});
    }
}

void hostVuXgkick(uint32_t addr) {
    HostVu& vu = hostVu(1);
    hostGifKick(vu.data, vu.dataQwc, addr % vu.dataQwc);
}

void hostVu0CallMs(uint32_t entry) {
    hostVuStart(0, entry);
}
