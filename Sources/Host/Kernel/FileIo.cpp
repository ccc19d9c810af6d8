// Large inode numbers and sizes: folder listings fail on 32-bit without 64-bit offsets.
#define _FILE_OFFSET_BITS 64

#include "Host/Kernel/FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int kMaxFiles = 32;
constexpr int kPathMax = 1024;

// Host descriptors, indexed by console descriptor; -1 marks a free slot. The list must hold
// kMaxFiles values: an omitted one would be 0, which counts as an open file.
int g_files[kMaxFiles] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
std::string g_discRoot = ".";
std::string g_hostRoot = ".";
// Only the pointer is kept, so the struct must outlive its use as the current hook set.
const HostFileFaults* g_faults = nullptr;

enum class Device { None, Disc, Host };

// Compares the text before the first colon, whole and without regard to case, with the known
// devices: "host0:dir/file" gives Host, with rest at "dir/file". Without a colon, rest is left
// untouched. The name must not be null.
Device splitDevice(const char* name, const char** rest) {
    const char* colon = std::strchr(name, ':');
    if (!colon) {
        return Device::None;
    }
    std::string dev(name, colon - name);
    *rest = colon + 1;
    if (strcasecmp(dev.c_str(), "cdrom0") == 0 || strcasecmp(dev.c_str(), "cdrom") == 0) {
        return Device::Disc;
    }
    if (strcasecmp(dev.c_str(), "host0") == 0 || strcasecmp(dev.c_str(), "host") == 0) {
        return Device::Host;
    }
    return Device::None;
}

// Finds the entry of folder whose name matches part without regard to case.
bool findEntry(const std::string& folder, const std::string& part, std::string* found) {
    struct stat st;
    std::string exact = folder + "/" + part;
    // An exact match wins over one that differs only in case, and saves reading the folder.
    if (::stat(exact.c_str(), &st) == 0) {
        *found = part;
        return true;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return false;
    }
    bool ok = false;
    // The first match in the host's listing order is taken, and its spelling on disk is returned,
    // because the host path may have to match in case.
    while (dirent* entry = ::readdir(dir)) {
        if (strcasecmp(entry->d_name, part.c_str()) == 0) {
            *found = entry->d_name;
            ok = true;
            break;
        }
    }
    ::closedir(dir);
    return ok;
}

// Negates the errno of the host call that just failed, so call it before anything else can change
// errno.
int hostError() {
    return errno > 0 ? -errno : -SCE_EIO;
}

bool validFd(int fd) {
    return fd >= 0 && fd < kMaxFiles && g_files[fd] >= 0;
}
} // namespace

void hostSetDiscRoot(const char* folder) {
    g_discRoot = (folder && *folder) ? folder : ".";
}
void hostSetHostRoot(const char* folder) {
    g_hostRoot = (folder && *folder) ? folder : ".";
}
// The pointer belongs to the stored string and may dangle once the root is set again.
const char* hostGetDiscRoot() {
    return g_discRoot.c_str();
}
const char* hostGetHostRoot() {
    return g_hostRoot.c_str();
}
const char* hostRootOf(const char* name) {
    const char* rest = nullptr;
    switch (name ? splitDevice(name, &rest) : Device::None) {
        case Device::Disc:
            return g_discRoot.c_str();
        case Device::Host:
            return g_hostRoot.c_str();
        case Device::None:
            break;
    }
    return nullptr;
}

void hostFileIoSetFaults(const HostFileFaults* faults) {
    g_faults = faults;
}

bool hostResolveName(const char* name, char* out, int outSize, bool create) {
    if (outSize > 0) {
        out[0] = '\0';
    }
    if (!name || outSize <= 0) {
        return false;
    }
    const char* rest = nullptr;
    Device device = splitDevice(name, &rest);
    if (device == Device::None) {
        return false;
    }
    std::string tail(rest);
    if (device == Device::Disc) {
        // Disc names carry a file version.
        size_t semi = tail.rfind(';');
        if (semi != std::string::npos) {
            tail.resize(semi);
        }
    }
    std::string path = device == Device::Disc ? g_discRoot : g_hostRoot;
    size_t pos = 0;
    // Walks the name one part at a time, replacing each part with its spelling on disk. For
    // "\LEVELS\X" the parts are "", "LEVELS" and "X"; the empty one is skipped. The bound includes
    // tail.size(), so an empty tail or a trailing separator gives one last empty part, which ends
    // the loop with the path found so far.
    while (pos <= tail.size()) {
        size_t end = tail.find_first_of("\\/", pos);
        if (end == std::string::npos) {
            end = tail.size();
        }
        std::string part = tail.substr(pos, end - pos);
        bool last = end == tail.size();
        pos = end + 1;
        if (part.empty() || part == ".") {
            if (last) {
                break;
            }
            continue;
        }
        // Refused wherever it stands, even where the name as a whole would stay below the root.
        if (part == "..") {
            return false;
        }
        std::string found;
        if (findEntry(path, part, &found)) {
            path += "/" + found;
        } else if (create && last) {
            path += "/" + part;
        } else {
            return false;
        }
    }
    // The terminator needs a byte too: a buffer of 1024 takes a path of at most 1023 characters.
    if (static_cast<int>(path.size()) >= outSize) {
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

int sceOpen(const char* name, int flags, ...) {
    // The hook runs before the arguments are checked, so it may be given a null name.
    if (g_faults && g_faults->open) {
        int r = g_faults->open(name, g_faults->user);
        if (r < 0) {
            return r;
        }
    }
    // The low two bits hold the access mode: 1 read, 2 write, 3 both. Zero asks for no access and
    // is refused.
    int access = flags & 3;
    if (access == 0) {
        return -SCE_EINVAL;
    }
    const char* rest = nullptr;
    // Tested apart from the lookup below, so that an unknown device and a missing file give
    // different errors.
    if (!name || splitDevice(name, &rest) == Device::None) {
        return -SCE_ENODEV;
    }
    // Creating, truncating or appending counts as writing even with read access: 0x0201 on a disc
    // name gives -SCE_EROFS.
    bool writes = access != SCE_RDONLY || (flags & (SCE_CREAT | SCE_TRUNC | SCE_APPEND));
    if (writes && splitDevice(name, &rest) == Device::Disc) {
        return -SCE_EROFS;
    }
    char path[kPathMax];
    if (!hostResolveName(name, path, kPathMax, (flags & SCE_CREAT) != 0)) {
        return -SCE_ENOENT;
    }
    // The slot is chosen before the host file is opened, so a full table neither creates nor
    // truncates a file.
    int slot = 0;
    while (slot < kMaxFiles && g_files[slot] >= 0) {
        ++slot;
    }
    if (slot == kMaxFiles) {
        return -SCE_EMFILE;
    }
    int hostFlags = access == SCE_RDONLY ? O_RDONLY : access == SCE_WRONLY ? O_WRONLY : O_RDWR;
    if (flags & SCE_APPEND) {
        hostFlags |= O_APPEND;
    }
    if (flags & SCE_CREAT) {
        hostFlags |= O_CREAT;
    }
    if (flags & SCE_TRUNC) {
        hostFlags |= O_TRUNC;
    }
    int fd = ::open(path, hostFlags | O_CLOEXEC, 0644);
    if (fd < 0) {
        return hostError();
    }
    struct stat st;
    // The host lets a folder be opened for reading, so anything but a regular file is turned away
    // here, and its descriptor is closed since no slot owns it yet.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -SCE_EINVAL;
    }
    g_files[slot] = fd;
    return slot;
}

int sceClose(int fd) {
    if (!validFd(fd)) {
        return -SCE_EBADF;
    }
    int r = ::close(g_files[fd]);
    // The slot is freed even when the host's close reports an error, so the console descriptor is
    // invalid afterwards either way.
    g_files[fd] = -1;
    return r == 0 ? 0 : hostError();
}

int sceRead(int fd, void* buffer, int count) {
    if (!validFd(fd)) {
        return -SCE_EBADF;
    }
    if (count < 0 || (!buffer && count > 0)) {
        return -SCE_EINVAL;
    }
    if (g_faults && g_faults->read) {
        int r = g_faults->read(fd, count, g_faults->user);
        if (r < 0) {
            return r;
        }
        // With a count of 100, a hook result of 40 cuts the read to 40 bytes; 0, or 100 and above,
        // leaves it whole.
        if (r > 0 && r < count) {
            count = r;
        }
    }
    int done = 0;
    // A host read may return less than asked, so this goes on until the count is met or the file
    // ends. After an error, bytes already read are reported as a short count; the error number is
    // returned only when nothing was read.
    while (done < count) {
        ssize_t r = ::read(g_files[fd], static_cast<char*>(buffer) + done, count - done);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return done > 0 ? done : hostError();
        }
        if (r == 0) {
            break;
        }
        done += static_cast<int>(r);
    }
    return done;
}

int sceWrite(int fd, const void* buffer, int count) {
    if (!validFd(fd)) {
        return -SCE_EBADF;
    }
    if (count < 0 || (!buffer && count > 0)) {
        return -SCE_EINVAL;
    }
    int done = 0;
    // Repeats after short writes and interrupted calls. As in sceRead, an error after some
    // progress yields the bytes written so far.
    while (done < count) {
        ssize_t r = ::write(g_files[fd], static_cast<const char*>(buffer) + done, count - done);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return done > 0 ? done : hostError();
        }
        done += static_cast<int>(r);
    }
    return done;
}

int sceLseek(int fd, int offset, int whence) {
    if (!validFd(fd)) {
        return -SCE_EBADF;
    }
    // The origin is translated by name, so the console's values need not equal the host's; an
    // unknown one fails before the position moves.
    int hostWhence;
    switch (whence) {
        case SCE_SEEK_SET:
            hostWhence = SEEK_SET;
            break;
        case SCE_SEEK_CUR:
            hostWhence = SEEK_CUR;
            break;
        case SCE_SEEK_END:
            hostWhence = SEEK_END;
            break;
        default:
            return -SCE_EINVAL;
    }
    off_t r = ::lseek(g_files[fd], offset, hostWhence);
    if (r < 0) {
        return hostError();
    }
    return static_cast<int>(r);
}

int sceIoctl(int fd, int request, void* argument) {
    if (!validFd(fd)) {
        return -SCE_EBADF;
    }
    if (request != SCE_IOCTL_RUNNING || !argument) {
        return -SCE_EINVAL;
    }
    *static_cast<int*>(argument) = 0;
    return 0;
}

int sceGetstat(const char* name, sce_stat* out) {
    // As in sceOpen, the hook comes first, ahead of the checks for a null name or result.
    if (g_faults && g_faults->getstat) {
        int r = g_faults->getstat(name, g_faults->user);
        if (r < 0) {
            return r;
        }
    }
    if (!out) {
        return -SCE_EINVAL;
    }
    char path[kPathMax];
    if (!name || !hostResolveName(name, path, kPathMax, false)) {
        return -SCE_ENOENT;
    }
    struct stat st;
    if (::stat(path, &st) != 0) {
        return hostError();
    }
    std::memset(out, 0, sizeof(*out));
    // The console's mode word: 0x1000 folder, 0x2000 file, then the access bits.
    out->st_mode = (S_ISDIR(st.st_mode) ? 0x1000u : 0x2000u) | (st.st_mode & 0777u);
    // A size of 0x100000005 is split into st_size 5 and st_hisize 1.
    unsigned long long size = static_cast<unsigned long long>(st.st_size);
    out->st_size = static_cast<unsigned int>(size & 0xFFFFFFFFu);
    out->st_hisize = static_cast<unsigned int>(size >> 32);
    return 0;
}

int sceFsReset() {
    // By reference, so that -1 is written back to the table. The roots and the fault hooks keep
    // their settings.
    for (int& fd : g_files) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    return 0;
}
