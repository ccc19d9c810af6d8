#pragma once
// The main processor's link to the I/O processor: remote calls, reboot, its heap and module
// loading. On the host a module "loads" when its file exists under the disc or host root,
// and the I/O processor accepts a reboot image that exists.

#include <cstdint>
#include <string>
#include <vector>

#include "Host/Memory/ConsolePtr.h"

void sceSifInitRpc(unsigned mode);
// Non-zero when the reboot was started.
int sceSifRebootIop(const char* image);
// 1 once the I/O processor has finished rebooting.
int sceSifSyncIop();
// 0 on success.
int sceSifInitIopHeap();
void* sceSifAllocIopHeap(unsigned size);
int sceSifFreeIopHeap(void* block);
int sceSifLoadFileReset();
// The module's id (positive), or a negative error when its file is missing.
int sceSifLoadModule(const char* path, int argLength, const char* args);

constexpr int SIF_ERR_FILE = -203;

// One DMA transfer into I/O-processor memory: size bytes from main memory (or the scratchpad)
// to an I/O-processor address, such as a block of its heap.
struct sceSifDmaData {
    ConsolePtr<const void> source;
    ConsolePtr<void> destination;
    uint32_t size;
    uint32_t mode;
};
static_assert(sizeof(sceSifDmaData) == 16);

// Copies every record's bytes at once and returns the transfer's id. A source outside console
// memory, or a destination not inside one block of the I/O-processor heap, refuses the whole
// transfer: nothing is copied and the id is 0.
unsigned sceSifSetDma(const sceSifDmaData* records, int count);
// Negative once the transfer is done: on the host, always.
int sceSifDmaStat(unsigned id);

// Host side, for tests: the next `count` calls fail (reboot returns 0, sync returns 0,
// heap set-up returns -1); a count of -1 makes every call fail.
void hostSifFailReboot(int count);
void hostSifFailSync(int count);
void hostSifFailHeap(int count);
// Modules loaded since the last reset, by the path they were loaded from.
const std::vector<std::string>& hostSifLoadedModules();
int hostSifRebootCount();
void hostSifReset();
