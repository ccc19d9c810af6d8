/*
 * Lists a folder in one go when it is opened: the console name is resolved to a host path, the
 * entries are read, given their mode and size and sorted, and the finished list goes into the
 * first free slot of a fixed table, whose index is the descriptor. Reads then step through that
 * stored list, so later changes to the folder do not show until it is opened again. The table and
 * the failure counter share one mutex, which is not held while the folder is read.
 */
#include "Host/Kernel/DirIo.h"

#include "Host/Kernel/HostHeap.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
constexpr int kMaxDirs = 16;

struct Listing {
    bool open = false;
    std::vector<sce_dirent> entries;
    size_t next = 0;
};

std::mutex g_lock;
Listing g_dirs[kMaxDirs];
int g_failOpen = 0;

sce_dirent makeEntry(const std::string& folder, const char* name) {
    sce_dirent e{};
    // At most 255 bytes go into the zeroed entry, so a terminator remains.
    std::memcpy(e.d_name, name, ::strnlen(name, sizeof e.d_name - 1));
    struct stat64 st;
    if (::stat64((folder + "/" + name).c_str(), &st) == 0) {
        e.d_stat.st_mode = (S_ISDIR(st.st_mode) ? SCE_STM_D : SCE_STM_F) | (st.st_mode & 0777);
        uint64_t size = static_cast<uint64_t>(st.st_size);
        // A size of 0x140000000 is stored as low word 0x40000000 and high word 1.
        e.d_stat.st_size = static_cast<unsigned>(size);
        e.d_stat.st_hisize = static_cast<unsigned>(size >> 32);
    }
    return e;
}
} // namespace

int sceDopen(const char* name) {
    HostHeapScope hostHeap;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_failOpen != 0) {
            // A count of 2 fails two opens; a negative count is not used up.
            if (g_failOpen > 0) {
                --g_failOpen;
            }
            return -SCE_EIO;
        }
    }
    char folder[1024];
    if (!hostResolveName(name, folder, sizeof folder, false)) {
        return -SCE_ENOENT;
    }
    DIR* dir = ::opendir(folder);
    if (!dir) {
        return -SCE_ENOENT;
    }
    std::vector<sce_dirent> entries;
    // The 64-bit calls: inode numbers of the host may not fit the 32-bit records.
    while (dirent64* d = ::readdir64(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
            entries.push_back(makeEntry(folder, d->d_name));
        }
    }
    ::closedir(dir);
    // The host gives entries in no set order. The comparison is by byte, so "B" comes before "a".
    std::sort(entries.begin(), entries.end(), [](const sce_dirent& a, const sce_dirent& b) {
        return std::strcmp(a.d_name, b.d_name) < 0;
    });
    std::lock_guard<std::mutex> g(g_lock);
    for (int fd = 0; fd < kMaxDirs; ++fd) {
        if (!g_dirs[fd].open) {
            g_dirs[fd].open = true;
            g_dirs[fd].entries = std::move(entries);
            g_dirs[fd].next = 0;
            return fd;
        }
    }
    return -SCE_EMFILE;
}

int sceDread(int fd, sce_dirent* entry) {
    std::lock_guard<std::mutex> g(g_lock);
    if (fd < 0 || fd >= kMaxDirs || !g_dirs[fd].open || !entry) {
        return -SCE_EBADF;
    }
    Listing& l = g_dirs[fd];
    if (l.next >= l.entries.size()) {
        return 0;
    }
    *entry = l.entries[l.next++];
    return 1;
}

int sceDclose(int fd) {
    std::lock_guard<std::mutex> g(g_lock);
    if (fd < 0 || fd >= kMaxDirs || !g_dirs[fd].open) {
        return -SCE_EBADF;
    }
    g_dirs[fd] = Listing{};
    return 0;
}

void hostDirFailOpen(int count) {
    std::lock_guard<std::mutex> g(g_lock);
    g_failOpen = count;
}
