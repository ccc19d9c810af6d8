/*
 * Plays the memory card library on host folders, one folder per port below a common root. A card
 * call does its work at once: begin checks the port, the call acts on the host files, and finish
 * stores the outcome in g_cmd. sceMcSync later hands that outcome over, and until it has done so
 * begin refuses further commands with -1. Names pass through resolve, which keeps them below the
 * port's folder. The hostMc functions set the state from outside: cards inserted or pulled,
 * failures, cut writes and the number of polls.
 */
#include "Host/Libmc/Libmc.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Host/Cdvd/CdClock.h"
#include "Host/Console/HostTrace.h"

// A plain file of this name in a port's folder makes the card count as formatted. It is left out
// of listings and the space count, and resolve refuses it as a name.
const char* const kMcFormatMark = ".mcformat";

namespace {
constexpr int kPorts = 2;
constexpr int kFiles = 8;
constexpr int kCardPathMax = 256;
constexpr int kRootMax = 1024;

struct Port {
    bool pulled = false;
    // Set from the start, so the first sceMcGetInfo on a present card reports a change and clears
    // it.
    bool changed = true;
    int type = sceMcTypePS2;
    char cwd[kCardPathMax] = {}; // below the card's root, "" for the root itself
};

// An open card file. No host descriptor is held: reads and writes open the path again for each
// call, so pos is the sole record of the position. The index in g_files is the descriptor the game
// gets.
struct OpenFile {
    bool used = false;
    int port = 0;
    char path[kCardPathMax] = {};
    long pos = 0;
    bool writable = false;
};

// The one command waiting for sceMcSync. Its work is already done; polls just delays the answer.
struct Command {
    bool active = false;
    int port = -1;
    int func = 0;
    int result = 0;
    int polls = 0;
};

bool g_init = false;
char g_root[kRootMax] = {};
Port g_ports[kPorts];
OpenFile g_files[kFiles];
Command g_cmd;
// How many mode 1 calls of sceMcSync answer "running" before a command's result is given.
int g_polls = 1;
// Commands that got past the check for a pending one, including those then refused for a missing
// card.
long g_count = 0;
// The value of g_count at which begin pulls the card, or -1 for none.
long g_failAt = -1;
// Bytes that may still be written before a write is cut short, or -1 when no cut is planned.
long g_cutLeft = -1;
// The commands started since the log was last taken (the oldest kept when it fills).
constexpr int kLogMax = 256;
int g_log[kLogMax];
int g_logCount = 0;

// The root is looked up on first use and then kept, so a later change of the environment variable
// has no effect until hostMcSetRoot empties the buffer.
const char* root() {
    if (!g_root[0]) {
        const char* env = std::getenv("DV_CARD_ROOT");
        std::snprintf(g_root, sizeof g_root, "%s", env && *env ? env : "memcard");
    }
    return g_root;
}

std::string portDir(int port) {
    return std::string(root()) + "/port" + std::to_string(port);
}

std::string hostPath(int port, const char* cardPath) {
    std::string p = portDir(port);
    if (cardPath[0]) {
        p += "/";
        p += cardPath;
    }
    return p;
}

bool validPort(int port) {
    return port >= 0 && port < kPorts;
}

// A card holds files and folders only: below a port's folder nothing else is followed (a link
// there could lead a save out of the card), so entries are looked at without following links.
bool isDir(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Fills in the size just for a plain file; callers that ignore the result preset their variable to
// 0.
bool isFile(const std::string& p, long* size = nullptr) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    if (size) {
        *size = long(st.st_size);
    }
    return true;
}

// Something other than a plain file or folder: it is refused, never followed.
bool isOther(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// The port's folder itself is the host's to set up, and may be a link.
bool present(int port) {
    struct stat st;
    return validPort(port) && !g_ports[port].pulled && ::stat(portDir(port).c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

bool formatted(int port) {
    return isFile(portDir(port) + "/" + kMcFormatMark);
}

// Rounds up: an empty file takes no cluster, a single byte takes a whole one.
long clusters(long bytes) {
    return (bytes + kMcClusterSize - 1) / kMcClusterSize;
}

// Clusters taken by a folder's contents, and one for each folder below it.
long usedBelow(const std::string& dir) {
    long used = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return 0;
    }
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 ||
            std::strcmp(e->d_name, kMcFormatMark) == 0) {
            continue;
        }
        const std::string p = dir + "/" + e->d_name;
        long size = 0;
        if (isDir(p)) {
            // The 1 is for the folder itself, so an empty folder still uses space.
            used += 1 + usedBelow(p);
        } else if (isFile(p, &size)) {
            used += clusters(size);
        }
    }
    ::closedir(d);
    return used;
}

long freeClusters(int port) {
    // The host folder can hold more than a card would, hence the floor of 0. The whole tree is
    // walked on each call.
    return std::max(0L, long(kMcClusters) - usedBelow(portDir(port)));
}

// A card name made into a path below the card's root: relative to the current folder unless
// it starts with "/". Refuses empty names, names longer than a card holds and the format mark;
// ".." goes up (at the root it stays there) only where allowed.
bool resolve(int port, const char* name, bool allowParent, char* out) {
    if (!name || !name[0]) {
        return false;
    }
    // An absolute name starts from the root. With cwd "A/B" and parents allowed, "../C" goes from
    // "A/B" to "A" and ends as "A/C".
    std::string path = name[0] == '/' ? std::string() : std::string(g_ports[port].cwd);
    const char* s = name;
    while (*s) {
        const char* end = std::strchr(s, '/');
        const size_t n = end ? size_t(end - s) : std::strlen(s);
        const std::string part(s, n);
        // Steps over the slash as well, if there is one; doubled slashes then give empty parts,
        // which are skipped.
        s += n + (end ? 1 : 0);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!allowParent) {
                return false;
            }
            const size_t slash = path.rfind('/');
            path = slash == std::string::npos ? std::string() : path.substr(0, slash);
            continue;
        }
        if (n > size_t(kMcNameMax) || part == kMcFormatMark) {
            return false;
        }
        // Every folder on the way is a plain folder of the card, or the name leads nowhere.
        if (!path.empty() && isOther(hostPath(port, path.c_str()))) {
            return false;
        }
        path = path.empty() ? part : path + "/" + part;
    }
    // Leaves room for the terminating zero, so the copy below is never cut short.
    if (path.size() >= size_t(kCardPathMax)) {
        return false;
    }
    std::snprintf(out, kCardPathMax, "%s", path.c_str());
    return true;
}

// The card's times are creation times: a write leaves a file's (and a folder's) time as it was.
struct KeepTime {
    // Notes the times before the change; the destructor puts them back. An object must therefore
    // be made before the host operation and outlive it. A path that does not exist is left alone.
    explicit KeepTime(std::string p) : path(std::move(p)) {
        struct stat st;
        kept = ::lstat(path.c_str(), &st) == 0;
        if (kept) {
            times[0] = st.st_atim;
            times[1] = st.st_mtim;
        }
    }
    ~KeepTime() {
        if (kept) {
            ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    // Not copyable, so the times are put back once for each object made.
    KeepTime(const KeepTime&) = delete;
    KeepTime& operator=(const KeepTime&) = delete;
    std::string path;
    bool kept = false;
    timespec times[2] = {};
};

// Gives a new file or folder the console clock's time and not the host's, in whole seconds.
// sceMcGetDir reads it back from the modification time.
void stampCreated(const std::string& path) {
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = std::time_t(hostCdClockSeconds());
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// Needs a path with a slash in it, which those from hostPath have.
std::string parentOf(const std::string& p) {
    return p.substr(0, p.rfind('/'));
}

// Takes the card out: the current folder returns to the root and the port's open files are
// dropped, so their descriptors are no longer valid even if the card comes back.
void pull(int port) {
    g_ports[port].pulled = true;
    g_ports[port].cwd[0] = '\0';
    for (OpenFile& f : g_files) {
        if (f.used && f.port == port) {
            f = OpenFile{};
        }
    }
}

void logCommand(int func) {
    if (g_logCount < kLogMax) {
        g_log[g_logCount] = func;
    }
    // Counts on past the end of the array, so hostMcTakeLog can return the true number.
    ++g_logCount;
}

// Registers a command on a port: false (with the call's answer in *answer) when another is
// registered or the card is missing.
bool begin(int port, int func, int* answer, bool emptyPortRegisters = false) {
    if (g_cmd.active) {
        *answer = -1;
        return false;
    }
    // The number is taken before the card is looked for, so a refused command still uses one up.
    const long index = g_count++;
    if (index == g_failAt && validPort(port)) {
        // A planned failure happens once. The card goes before the check below, so this same
        // command already finds the port empty.
        g_failAt = -1;
        pull(port);
    }
    // sceMcGetInfo passes emptyPortRegisters, because a missing card is an answer it delivers
    // through sceMcSync and not an error of the call.
    if (!present(port) && !emptyPortRegisters) {
        *answer = sceMcResNoCard;
        return false;
    }
    logCommand(func);
    g_cmd.port = port;
    *answer = 0;
    // The command is not active yet: after true the caller has to end with finish, or sceMcSync
    // has nothing to report.
    return true;
}

// The returned 0 means that the command was registered; success or failure of the work itself is
// in result.
int finish(int func, int result) {
    g_cmd.active = true;
    g_cmd.func = func;
    g_cmd.result = result;
    g_cmd.polls = g_polls;
    return 0;
}

OpenFile* fileOf(int fd) {
    return fd >= 0 && fd < kFiles && g_files[fd].used ? &g_files[fd] : nullptr;
}

// Matches a whole name against a pattern in which "?" is one character and "*" any run, even an
// empty one.
bool matches(const char* pattern, const char* name) {
    if (!*pattern) {
        return !*name;
    }
    if (*pattern == '*') {
        // Tries the rest of the pattern at each position up to the end of the name. For "B*1" and
        // "BA01" the star tries "A01", "01" and then "1", which matches.
        for (const char* s = name;; ++s) {
            if (matches(pattern + 1, s)) {
                return true;
            }
            if (!*s) {
                return false;
            }
        }
    }
    return *name && (*pattern == '?' || *pattern == *name) && matches(pattern + 1, name + 1);
}

void fillTime(sceMcStDateTime* t, std::time_t when) {
    std::tm tm{};
    // Read as UTC, so the host's time zone does not shift the card's times.
    gmtime_r(&when, &tm);
    t->Resv2 = 0;
    t->Sec = uint8_t(tm.tm_sec);
    t->Min = uint8_t(tm.tm_min);
    t->Hour = uint8_t(tm.tm_hour);
    t->Day = uint8_t(tm.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900.
    t->Month = uint8_t(tm.tm_mon + 1);
    t->Year = uint16_t(tm.tm_year + 1900);
}

bool removeTree(const std::string& p) {
    // A link is not a folder to isDir, so the link itself is removed and what it leads to stays.
    if (!isDir(p)) {
        return ::unlink(p.c_str()) == 0;
    }
    DIR* d = ::opendir(p.c_str());
    if (!d) {
        return false;
    }
    // The names are collected first, so the folder is not changed while it is being read.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    ::closedir(d);
    bool ok = true;
    for (const std::string& n : names) {
        // The removal stands before ok, so a failure does not stop the remaining entries from
        // being removed.
        ok = removeTree(p + "/" + n) && ok;
    }
    return ::rmdir(p.c_str()) == 0 && ok;
}
} // namespace

int sceMcInit() {
    g_init = true;
    return 0;
}

bool hostMcInitialised() {
    return g_init;
}

// Returns the library to its starting state, except that the root folder is kept.
void hostMcReset() {
    g_init = false;
    for (Port& p : g_ports) {
        p = Port{};
    }
    for (OpenFile& f : g_files) {
        f = OpenFile{};
    }
    g_cmd = Command{};
    g_polls = 1;
    g_count = 0;
    g_failAt = -1;
    g_cutLeft = -1;
    g_logCount = 0;
}

void hostMcSetRoot(const char* folder) {
    // Null empties the buffer, and root then looks the folder up again.
    std::snprintf(g_root, sizeof g_root, "%s", folder ? folder : "");
}

const char* hostMcRoot() {
    return root();
}

void hostMcInsert(int port) {
    if (validPort(port)) {
        g_ports[port].pulled = false;
        g_ports[port].changed = true;
    }
}

void hostMcRemove(int port) {
    if (validPort(port)) {
        pull(port);
        // A command still running on the card ends as the card library reports a pulled card.
        if (g_cmd.active && g_cmd.port == port) {
            g_cmd.result = sceMcResNoCard;
        }
    }
}

// Puts in another card in one step: open files and the current folder are lost, and the next
// sceMcGetInfo reports a change. A command already pending keeps its result, unlike in
// hostMcRemove.
void hostMcSwap(int port) {
    if (validPort(port)) {
        pull(port);
        g_ports[port].pulled = false;
        g_ports[port].changed = true;
    }
}

void hostMcSetType(int port, int type) {
    if (validPort(port)) {
        g_ports[port].type = type;
    }
}

void hostMcFailCommand(int n) {
    // Counted from the next command: with g_count at 5 and n = 2, commands 5 and 6 run and command
    // 7 finds the card pulled. A negative n cancels the plan.
    g_failAt = n < 0 ? -1 : g_count + n;
}

void hostMcCutWriteAfter(long bytes) {
    g_cutLeft = bytes;
}

void hostMcSetPolls(int polls) {
    g_polls = std::max(0, polls);
}

// Returns the number of commands started, which may be larger than the number copied to out; the
// log is empty afterwards.
int hostMcTakeLog(int* out, int max) {
    const int n = g_logCount;
    for (int i = 0; i < std::min({n, max, kLogMax}); ++i) {
        out[i] = g_log[i];
    }
    g_logCount = 0;
    return n;
}

long hostMcCommandCount() {
    return g_count;
}

int sceMcSync(int mode, int* cmd, int* result) {
    if (!g_cmd.active) {
        return sceMcExecIdle;
    }
    // In mode 1 with polls at 1, the first call answers "running" and the second delivers the
    // result. Another mode delivers it at once.
    if (mode == 1 && g_cmd.polls > 0) {
        --g_cmd.polls;
        return sceMcExecRun;
    }
    // Cleared as the result is handed over, so a further call answers idle and a new command can
    // begin.
    g_cmd.active = false;
    if (cmd) {
        *cmd = g_cmd.func;
    }
    if (result) {
        *result = g_cmd.result;
    }
    return sceMcExecFinish;
}

// Fills the three outputs during the call itself, not at sceMcSync, and leaves them untouched when
// no card is present. Any of them may be null.
int sceMcGetInfo(int port, int slot, int* type, int* free, int* format) {
    (void)slot;
    int answer = 0;
    if (!begin(port, sceMcFuncNoCardInfo, &answer, true)) {
        return answer;
    }
    if (!present(port)) {
        return finish(sceMcFuncNoCardInfo, sceMcResNoCard);
    }
    Port& p = g_ports[port];
    const bool isFormatted = formatted(port);
    if (type) {
        *type = p.type;
    }
    if (free) {
        *free = isFormatted ? int(freeClusters(port)) : 0;
    }
    if (format) {
        *format = isFormatted ? 1 : 0;
    }
    int result = sceMcResSucceed;
    // A change is reported once. Later calls succeed even on an unformatted card, which then shows
    // in *format alone.
    if (p.changed) {
        p.changed = false;
        result = isFormatted ? sceMcResChangedCard : sceMcResNoFormat;
    }
    return finish(sceMcFuncNoCardInfo, result);
}

// Opens a file, creating it if asked; the descriptor arrives as the command's result.
int sceMcOpen(int port, int slot, const char* name, int mode) {
    (void)slot;
    int answer = 0;
    if (!begin(port, sceMcFuncNoOpen, &answer)) {
        return answer;
    }
    if (!formatted(port)) {
        return finish(sceMcFuncNoOpen, sceMcResNoFormat);
    }
    char path[kCardPathMax];
    if (!resolve(port, name, false, path) || !path[0]) {
        return finish(sceMcFuncNoOpen, sceMcResNoEntry);
    }
    const std::string host = hostPath(port, path);
    if (isDir(host) || isOther(host)) {
        return finish(sceMcFuncNoOpen, sceMcResDeniedPermit);
    }
    if (!isFile(host)) {
        // A missing file needs the create flag, and its folder must already exist.
        if (!(mode & SCE_MC_CREAT) || !isDir(parentOf(host))) {
            return finish(sceMcFuncNoOpen, sceMcResNoEntry);
        }
    }
    // Takes the lowest free slot, and does so before the file is created, so a full table leaves
    // no new file behind.
    int fd = 0;
    while (fd < kFiles && g_files[fd].used) {
        ++fd;
    }
    if (fd == kFiles) {
        return finish(sceMcFuncNoOpen, sceMcResUpLimitHandle);
    }
    if (!isFile(host)) {
        KeepTime folder(parentOf(host));
        // O_EXCL makes this fail if something of that name has appeared since the check, and
        // O_NOFOLLOW keeps links out.
        const int h = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (h < 0) {
            return finish(sceMcFuncNoOpen, sceMcResDeniedPermit);
        }
        ::close(h);
        stampCreated(host);
    }
    OpenFile& f = g_files[fd];
    f.used = true;
    f.port = port;
    // Stored from the card's root, so a later sceMcChdir does not affect the open file.
    std::snprintf(f.path, sizeof f.path, "%s", path);
    f.pos = 0;
    f.writable = (mode & SCE_MC_WRONLY) != 0;
    return finish(sceMcFuncNoOpen, fd);
}

int sceMcClose(int fd) {
    OpenFile* f = fileOf(fd);
    int answer = 0;
    // A bad descriptor has no port, so port 0 is used: with a card there the command registers and
    // then ends as denied.
    if (!begin(f ? f->port : 0, sceMcFuncNoClose, &answer)) {
        return answer;
    }
    if (!f || !f->used) {
        return finish(sceMcFuncNoClose, sceMcResDeniedPermit);
    }
    *f = OpenFile{};
    return finish(sceMcFuncNoClose, sceMcResSucceed);
}

int sceMcSeek(int fd, int offset, int mode) {
    OpenFile* f = fileOf(fd);
    int answer = 0;
    if (!begin(f ? f->port : 0, sceMcFuncNoSeek, &answer)) {
        return answer;
    }
    if (!f || !f->used) {
        return finish(sceMcFuncNoSeek, sceMcResDeniedPermit);
    }
    long size = 0;
    isFile(hostPath(f->port, f->path), &size);
    // Mode 1 counts from the current position, mode 2 from the end, others from the start. In a
    // file of 100 bytes, mode 2 with offset -20 gives 80. A position beyond the end is accepted.
    const long base = mode == 1 ? f->pos : mode == 2 ? size : 0;
    if (base + offset < 0) {
        return finish(sceMcFuncNoSeek, sceMcResDeniedPermit);
    }
    f->pos = base + offset;
    return finish(sceMcFuncNoSeek, int(f->pos));
}

int sceMcRead(int fd, void* buffer, int size) {
    OpenFile* f = fileOf(fd);
    int answer = 0;
    if (!begin(f ? f->port : 0, sceMcFuncNoRead, &answer)) {
        return answer;
    }
    if (!f || !f->used || !buffer || size < 0) {
        return finish(sceMcFuncNoRead, sceMcResDeniedPermit);
    }
    const int h = ::open(hostPath(f->port, f->path).c_str(), O_RDONLY | O_NOFOLLOW);
    if (h < 0) {
        return finish(sceMcFuncNoRead, sceMcResNoEntry);
    }
    // The host descriptor is new and starts at 0, so the position is passed in. Near the end fewer
    // bytes than asked are read, and that smaller count is the result.
    const ssize_t n = ::pread(h, buffer, size_t(size), off_t(f->pos));
    ::close(h);
    if (n < 0) {
        return finish(sceMcFuncNoRead, sceMcResDeniedPermit);
    }
    f->pos += n;
    return finish(sceMcFuncNoRead, int(n));
}

// Writes at the file's position, after checking that the card has room for the growth.
int sceMcWrite(int fd, const void* buffer, int size) {
    OpenFile* f = fileOf(fd);
    int answer = 0;
    if (!begin(f ? f->port : 0, sceMcFuncNoWrite, &answer)) {
        return answer;
    }
    if (!f || !f->used || !f->writable || !buffer || size < 0) {
        return finish(sceMcFuncNoWrite, sceMcResDeniedPermit);
    }
    const std::string host = hostPath(f->port, f->path);
    long old = 0;
    isFile(host, &old);
    // Overwriting existing bytes needs no space. An empty file written with one cluster and one
    // byte more grows by 2.
    const long grown = clusters(std::max(old, f->pos + size)) - clusters(old);
    if (grown > freeClusters(f->port)) {
        return finish(sceMcFuncNoWrite, sceMcResFull);
    }
    long n = size;
    // With 100 bytes left, a write of 60 passes and leaves 40. A second write of 60 then stores
    // 40, pulls the card and ends the plan.
    const bool cut = g_cutLeft >= 0 && g_cutLeft < n;
    if (cut) {
        n = g_cutLeft;
    }
    if (g_cutLeft >= 0) {
        g_cutLeft = cut ? -1 : g_cutLeft - n;
    }
    KeepTime times(host);
    // Without O_CREAT or O_TRUNC: the file must still be there, and bytes outside the written
    // range stay.
    const int h = ::open(host.c_str(), O_WRONLY | O_NOFOLLOW);
    const ssize_t written = h < 0 ? -1 : ::pwrite(h, buffer, size_t(n), off_t(f->pos));
    if (h >= 0) {
        ::close(h);
    }
    if (cut) {
        // The bytes written so far remain in the host file, as after a card pulled in the middle
        // of a save.
        pull(f->port);
        return finish(sceMcFuncNoWrite, sceMcResNoCard);
    }
    if (written < 0) {
        return finish(sceMcFuncNoWrite, sceMcResDeniedPermit);
    }
    f->pos += written;
    return finish(sceMcFuncNoWrite, int(written));
}

int sceMcChdir(int port, int slot, const char* newDir, char* curDir) {
    (void)slot;
    (void)curDir;
    int answer = 0;
    if (!begin(port, sceMcFuncNoChDir, &answer)) {
        return answer;
    }
    if (!formatted(port)) {
        return finish(sceMcFuncNoChDir, sceMcResNoFormat);
    }
    char path[kCardPathMax];
    // ".." is allowed here, unlike in the other calls. The path may come out empty, which stands
    // for the root.
    if (!resolve(port, newDir, true, path) || !isDir(hostPath(port, path))) {
        return finish(sceMcFuncNoChDir, sceMcResNoEntry);
    }
    // Reached only after both checks, so a failed call keeps the current folder.
    std::snprintf(g_ports[port].cwd, kCardPathMax, "%s", path);
    return finish(sceMcFuncNoChDir, sceMcResSucceed);
}

int sceMcMkdir(int port, int slot, const char* name) {
    (void)slot;
    int answer = 0;
    if (!begin(port, sceMcFuncNoMkdir, &answer)) {
        return answer;
    }
    if (!formatted(port)) {
        return finish(sceMcFuncNoMkdir, sceMcResNoFormat);
    }
    char path[kCardPathMax];
    // An empty path would be the root itself, which cannot be created.
    if (!resolve(port, name, false, path) || !path[0]) {
        return finish(sceMcFuncNoMkdir, sceMcResNoEntry);
    }
    const std::string host = hostPath(port, path);
    if (!isDir(parentOf(host))) {
        return finish(sceMcFuncNoMkdir, sceMcResNoEntry);
    }
    if (isDir(host) || isFile(host)) {
        return finish(sceMcFuncNoMkdir, sceMcResDeniedPermit);
    }
    // A new folder costs one cluster, as usedBelow counts it.
    if (freeClusters(port) < 1) {
        return finish(sceMcFuncNoMkdir, sceMcResFull);
    }
    KeepTime folder(parentOf(host));
    if (::mkdir(host.c_str(), 0755) != 0) {
        return finish(sceMcFuncNoMkdir, sceMcResDeniedPermit);
    }
    stampCreated(host);
    return finish(sceMcFuncNoMkdir, sceMcResSucceed);
}

// Lists the entries of the current folder that match the pattern. The result is the number of all
// matches, even if the table holds fewer.
int sceMcGetDir(int port, int slot, const char* name, unsigned mode, int maxEntries,
                sceMcTblGetDir* table) {
    (void)slot;
    (void)mode;
    int answer = 0;
    if (!begin(port, sceMcFuncNoGetDir, &answer)) {
        return answer;
    }
    if (!formatted(port)) {
        return finish(sceMcFuncNoGetDir, sceMcResNoFormat);
    }
    // The pattern applies to the current folder alone, so one with a slash finds nothing.
    if (!name || std::strchr(name, '/')) {
        return finish(sceMcFuncNoGetDir, sceMcResNoEntry);
    }
    const std::string dir = hostPath(port, g_ports[port].cwd);
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        return finish(sceMcFuncNoGetDir, sceMcResNoEntry);
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const size_t n = std::strlen(e->d_name);
        if (n > size_t(kMcNameMax) || std::strcmp(e->d_name, ".") == 0 ||
            std::strcmp(e->d_name, "..") == 0 || std::strcmp(e->d_name, kMcFormatMark) == 0 ||
            isOther(dir + "/" + e->d_name)) {
            continue; // nothing a card cannot hold is listed
        }
        if (matches(name, e->d_name)) {
            names.push_back(e->d_name);
        }
    }
    ::closedir(d);
    // The host returns entries in no fixed order; sorting makes the listing repeatable.
    std::sort(names.begin(), names.end());
    if (table && maxEntries > 0) {
        // With 5 matches and maxEntries at 3, three entries are filled and the result is still 5.
        const size_t shown = std::min(names.size(), size_t(maxEntries));
        for (size_t i = 0; i < shown; ++i) {
            sceMcTblGetDir& t = table[i];
            std::memset(&t, 0, sizeof t);
            struct stat st;
            const std::string p = dir + "/" + names[i];
            if (::lstat(p.c_str(), &st) == 0) {
                // Both times come from the modification time, which stampCreated sets and KeepTime
                // preserves.
                fillTime(&t._Create, st.st_mtim.tv_sec);
                fillTime(&t._Modify, st.st_mtim.tv_sec);
                t.FileSizeByte = S_ISREG(st.st_mode) ? uint32_t(st.st_size) : 0;
                t.AttrFile = S_ISDIR(st.st_mode) ? sceMcFileAttrSubdir : sceMcFileAttrFile;
            }
            // Copied without a terminator; the zeroed entry supplies what follows the name.
            std::memcpy(t.EntryName, names[i].c_str(), names[i].size());
        }
    }
    return finish(sceMcFuncNoGetDir, int(names.size()));
}

int sceMcDelete(int port, int slot, const char* name) {
    (void)slot;
    int answer = 0;
    if (!begin(port, sceMcFuncNoDelete, &answer)) {
        return answer;
    }
    if (!formatted(port)) {
        return finish(sceMcFuncNoDelete, sceMcResNoFormat);
    }
    char path[kCardPathMax];
    if (!resolve(port, name, false, path) || !path[0]) {
        return finish(sceMcFuncNoDelete, sceMcResNoEntry);
    }
    const std::string host = hostPath(port, path);
    if (isOther(host)) {
        return finish(sceMcFuncNoDelete, sceMcResDeniedPermit);
    }
    // Made before either removal, since both would change the folder's time.
    KeepTime folder(parentOf(host));
    if (isDir(host)) {
        // rmdir refuses a folder that still has entries, so contents are not deleted along with
        // it.
        return finish(sceMcFuncNoDelete,
                      ::rmdir(host.c_str()) == 0 ? sceMcResSucceed : sceMcResNotEmpty);
    }
    if (!isFile(host)) {
        return finish(sceMcFuncNoDelete, sceMcResNoEntry);
    }
    // A file in use cannot be deleted; the comparison works because both paths start at the card's
    // root.
    for (OpenFile& f : g_files) {
        if (f.used && f.port == port && std::strcmp(f.path, path) == 0) {
            return finish(sceMcFuncNoDelete, sceMcResDeniedPermit);
        }
    }
    return finish(sceMcFuncNoDelete,
                  ::unlink(host.c_str()) == 0 ? sceMcResSucceed : sceMcResDeniedPermit);
}

// Renames a plain file within its folder. A target in another folder, or one that is a folder or a
// link, is denied.
int sceMcRename(int port, int slot, const char* name, const char* newName) {
    (void)slot;
    int answer = 0;
    if (!begin(port, sceMcFuncNoRename, &answer)) {
        return answer;
    }
    if (!formatted(port)) {
        return finish(sceMcFuncNoRename, sceMcResNoFormat);
    }
    char from[kCardPathMax];
    char to[kCardPathMax];
    if (!resolve(port, name, false, from) || !resolve(port, newName, false, to) || !from[0] ||
        !to[0] || !isFile(hostPath(port, from))) {
        return finish(sceMcFuncNoRename, sceMcResNoEntry);
    }
    const std::string target = hostPath(port, to);
    if (isDir(target) || isOther(target) || parentOf(target) != parentOf(hostPath(port, from))) {
        return finish(sceMcFuncNoRename, sceMcResDeniedPermit);
    }
    KeepTime folder(parentOf(target));
    const bool ok = ::rename(hostPath(port, from).c_str(), target.c_str()) == 0;
    return finish(sceMcFuncNoRename, ok ? sceMcResSucceed : sceMcResDeniedPermit);
}

// Empties the port's folder and sets the format mark. Unlike the other file calls it does not need
// a formatted card.
int sceMcFormat(int port, int slot) {
    (void)slot;
    int answer = 0;
    if (!begin(port, sceMcFuncNoFormat, &answer)) {
        return answer;
    }
    const std::string dir = portDir(port);
    bool ok = true;
    if (DIR* d = ::opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        ::closedir(d);
        // The old mark goes with everything else and is made anew below.
        for (const std::string& n : names) {
            ok = removeTree(dir + "/" + n) && ok;
        }
    }
    // The folder it named has been removed, so names start from the root again.
    g_ports[port].cwd[0] = '\0';
    const int h = ::open((dir + "/" + kMcFormatMark).c_str(), O_WRONLY | O_CREAT, 0644);
    if (h < 0 || !ok) {
        if (h >= 0) {
            ::close(h);
        }
        hostERROR("memory card %d: format failed", port);
        return finish(sceMcFuncNoFormat, sceMcResDeniedPermit);
    }
    ::close(h);
    return finish(sceMcFuncNoFormat, sceMcResSucceed);
}
