#pragma once
// The main processor's link to the I/O processor: remote calls, reboot, its heap and module
// loading. On the host a module "loads" when its file exists under the disc or host root,
// and the I/O processor accepts a reboot image that exists.

#include <string>
#include <vector>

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

// Host side, for tests: the next `count` calls fail (reboot returns 0, sync returns 0,
// heap set-up returns -1); a count of -1 makes every call fail.
void hostSifFailReboot(int count);
void hostSifFailSync(int count);
void hostSifFailHeap(int count);
// Modules loaded since the last reset, by the path they were loaded from.
const std::vector<std::string>& hostSifLoadedModules();
int hostSifRebootCount();
void hostSifReset();
