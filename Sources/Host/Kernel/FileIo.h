#pragma once
// The console kernel's file layer (host and disc file access), over host folders.
//
// Names carry a device: "cdrom0:\DUSKVANE\LEVELS\X\IMAGE.BIN;1" is looked up under the disc
// root, "host0:dir/file" under the host root. Each folder and file name is matched without
// regard to case; "\" and "/" both separate; a trailing ";1" version is dropped. A name that
// would leave its root ("..") is refused. Results are the console's: a small descriptor or a
// count on success, a negative error number on failure.

// Open flags.
constexpr int SCE_RDONLY = 0x0001;
constexpr int SCE_WRONLY = 0x0002;
constexpr int SCE_RDWR = 0x0003;
constexpr int SCE_APPEND = 0x0100;
constexpr int SCE_CREAT = 0x0200;
constexpr int SCE_TRUNC = 0x0400;
// Asks for the open and each read to return before they complete; on the host they complete
// at once, so nothing is ever still running.
constexpr int SCE_NOWAIT = 0x8000;

// sceIoctl requests. SCE_IOCTL_RUNNING writes into an int whether an operation on the file is
// still running (non-zero) or not.
constexpr int SCE_IOCTL_RUNNING = 1;

// Seek origins.
constexpr int SCE_SEEK_SET = 0;
constexpr int SCE_SEEK_CUR = 1;
constexpr int SCE_SEEK_END = 2;

// Error numbers, returned negated.
constexpr int SCE_ENOENT = 2;
constexpr int SCE_EIO = 5;
constexpr int SCE_EBADF = 9;
constexpr int SCE_ENOMEM = 12;
constexpr int SCE_EACCES = 13;
constexpr int SCE_ENODEV = 19;
constexpr int SCE_EINVAL = 22;
constexpr int SCE_EMFILE = 24;
constexpr int SCE_EROFS = 30;

struct sce_stat {
    unsigned int st_mode;
    unsigned int st_attr;
    unsigned int st_size; // low 32 bits of the size
    unsigned char st_ctime[8];
    unsigned char st_atime[8];
    unsigned char st_mtime[8];
    unsigned int st_hisize; // high 32 bits of the size
    unsigned int st_private[6];
};
static_assert(sizeof(sce_stat) == 64);

int sceOpen(const char* name, int flags, ...);
int sceClose(int fd);
int sceRead(int fd, void* buffer, int count);
int sceWrite(int fd, const void* buffer, int count);
int sceLseek(int fd, int offset, int whence);
int sceGetstat(const char* name, sce_stat* stat);
// 0, or -SCE_EBADF for a descriptor that is not open, -SCE_EINVAL for an unknown request or a
// missing argument.
int sceIoctl(int fd, int request, void* argument);
// Resets the file layer: closes every open file.
int sceFsReset();

// The host folders standing for the disc and the development host ("." until set).
void hostSetDiscRoot(const char* folder);
void hostSetHostRoot(const char* folder);
const char* hostGetDiscRoot();
const char* hostGetHostRoot();
// The host folder a console name's device stands for; null for a name without a known device.
const char* hostRootOf(const char* name);

// Turns a console name into a host path of an existing file or folder (or, with create set,
// of a file that may be created in an existing folder). Returns false, leaving out empty,
// when the name has no known device, leaves its root or is not found.
bool hostResolveName(const char* name, char* out, int outSize, bool create);

// Test hook: lets a test make the file layer fail. Each callback returns 0 to let the call
// run, or a negative error number to fail it; read may also return a positive count to cut
// the read short. Null restores normal operation.
struct HostFileFaults {
    int (*getstat)(const char* name, void* user);
    int (*open)(const char* name, void* user);
    int (*read)(int fd, int count, void* user);
    void* user;
};
void hostFileIoSetFaults(const HostFileFaults* faults);
