#pragma once
// Folder listings of the console's file layer, over the same disc and host roots as the
// file calls. Entries come in name order (as a disc lists them), without "." and "..".

#include "Host/Memory/ConsolePtr.h"
#include "Host/Kernel/FileIo.h"

// Mode bits of sce_stat.st_mode.
constexpr unsigned SCE_STM_D = 0x1000; // a folder
constexpr unsigned SCE_STM_F = 0x2000; // a file

struct sce_dirent {
    sce_stat d_stat;
    char d_name[256];
    ConsolePtr<void> d_private;
};
static_assert(sizeof(sce_dirent) == 324);

// A descriptor, or a negative error number.
int sceDopen(const char* name);
// 1 with the next entry, 0 at the end, a negative error number for a bad descriptor.
int sceDread(int fd, sce_dirent* entry);
int sceDclose(int fd);

// Host side, for tests: the next `count` sceDopen calls fail (-1: every call).
void hostDirFailOpen(int count);
