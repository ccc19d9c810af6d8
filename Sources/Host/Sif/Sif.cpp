/*
 * Plays the I/O processor's side of the link within the program: each call does its work before it
 * returns, so a reboot, a module load or a DMA transfer has nothing left to wait for. One shared
 * state holds the loaded modules, the id counters and the failures a test has asked for. Reboot
 * and module loading both depend on the named file being found, and a reboot empties the module
 * list and the I/O-processor heap.
 */
#include "Host/Sif/Sif.h"

#include "Host/Kernel/HostHeap.h"

#include <cstdint>
#include <cstring>

#include "Host/Console/HostTrace.h"
#include "Host/Iop/IopHeap.h"
#include "Host/Iop/IopMemory.h"
#include "Host/Spu/Spu.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Memory/HostMemory.h"

namespace {
struct SifState {
    // For the three failure counts, 0 lets calls through, a positive number is the calls still to
    // fail, and a negative one is never used up.
    int failReboot = 0;
    int failSync = 0;
    int failHeap = 0;
    int reboots = 0;
    bool rebooting = false;
    int nextModuleId = 1;
    unsigned nextDmaId = 1;
    std::vector<std::string> modules;
    std::vector<std::string> reportedMissing;
};
// Made on first use and never destroyed, so the state can still be used while other static objects
// are being destroyed.
SifState& S() {
    static SifState* s = new SifState;
    return *s;
}

// Consumes one forced failure; -1 fails for good.
bool failNow(int& count) {
    if (count == 0) {
        return false;
    }
    if (count > 0) {
        --count;
    }
    return true;
}

// A missing module or reboot image names the file and the folder it was looked for in, once:
// the console's own message says only what failed, and a person running the program on the
// wrong folder needs to know where it looked.
bool fileExists(const char* path) {
    char host[1024];
    if (path && hostResolveName(path, host, sizeof host, false)) {
        return true;
    }
    HostHeapScope hostHeap;
    SifState& s = S();
    const std::string name = path ? path : "";
    for (const std::string& reported : s.reportedMissing) {
        if (reported == name) {
            return false;
        }
    }
    s.reportedMissing.push_back(name);
    const char* root = hostRootOf(name.c_str());
    hostERROR("\"%s\" not found in the folder \"%s\"", name.c_str(), root ? root : "(none)");
    return false;
}
} // namespace

void sceSifInitRpc(unsigned /*mode*/) {}

int sceSifRebootIop(const char* image) {
    SifState& s = S();
    // The forced failure is tested first, so it is used up without looking for the image or
    // reporting it missing.
    if (failNow(s.failReboot) || !fileExists(image)) {
        return 0;
    }
    ++s.reboots;
    s.rebooting = true;
    // Modules and heap blocks end with the reboot, but nextModuleId runs on, so ids from before it
    // are not given out again.
    s.modules.clear();
    hostIopHeapReset();
    return 1;
}

int sceSifSyncIop() {
    SifState& s = S();
    if (failNow(s.failSync)) {
        return 0;
    }
    s.rebooting = false;
    return 1;
}

int sceSifInitIopHeap() {
    return failNow(S().failHeap) ? -1 : 0;
}

void* sceSifAllocIopHeap(unsigned size) {
    return hostPtr(hostIopAlloc(size));
}

int sceSifFreeIopHeap(void* block) {
    return hostIopFree(hostAddr(block));
}

int sceSifLoadFileReset() {
    return 0;
}

int sceSifLoadModule(const char* path, int /*argLength*/, const char* /*args*/) {
    HostHeapScope hostHeap;
    SifState& s = S();
    if (!fileExists(path)) {
        return SIF_ERR_FILE;
    }
    s.modules.emplace_back(path);
    return s.nextModuleId++;
}

unsigned sceSifSetDma(const sceSifDmaData* records, int count) {
    if (!records || count <= 0) {
        hostERROR("SIF DMA: no transfer records");
        return 0;
    }
    // All records are checked before the first copy, since a bad one found midway could not undo
    // the copies already made.
    for (int i = 0; i < count; ++i) {
        const sceSifDmaData& r = records[i];
        const uint32_t from = r.source.word();
        const uint32_t to = r.destination.word();
        if (!hostDmaPtr(from, r.size) || !hostIopMemory(to, r.size) ||
            !hostIopBlockContains(to, r.size)) {
            hostERROR("SIF DMA: 0x%X bytes from 0x%08X to I/O-processor 0x%08X refused", r.size,
                      from, to);
            return 0;
        }
    }
    for (int i = 0; i < count; ++i) {
        const sceSifDmaData& r = records[i];
        uint8_t* to = hostIopMemory(r.destination.word(), r.size);
        std::memmove(to, hostDmaPtr(r.source.word(), r.size), r.size);
        hostSpuInputWritten(to, r.size);
    }
    SifState& s = S();
    const unsigned id = s.nextDmaId;
    // Id 0 means a refused transfer, so the counter goes from 0xFFFFFFFF to 1.
    s.nextDmaId = s.nextDmaId == ~0u ? 1 : s.nextDmaId + 1;
    return id;
}

// sceSifSetDma has finished copying when it returns, so no id is ever pending.
int sceSifDmaStat(unsigned /*id*/) {
    return -1;
}

void hostSifFailReboot(int count) {
    S().failReboot = count;
}
void hostSifFailSync(int count) {
    S().failSync = count;
}
void hostSifFailHeap(int count) {
    S().failHeap = count;
}
const std::vector<std::string>& hostSifLoadedModules() {
    return S().modules;
}
int hostSifRebootCount() {
    return S().reboots;
}

void hostSifReset() {
    SifState& s = S();
    s.failReboot = s.failSync = s.failHeap = 0;
    s.reboots = 0;
    s.rebooting = false;
    s.nextModuleId = 1;
    s.modules.clear();
    // Forgetting the names lets a file that is still missing be reported again.
    s.reportedMissing.clear();
    hostIopHeapReset();
}
