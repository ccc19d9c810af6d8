// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"

#include "Host/Cdvd/CdStream.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Host/Console/HostTrace.h"
#include "Host/Kernel/HostHeap.h"

namespace {

// Where the found files' sectors begin: below lies what no file names.
constexpr uint32_t kFirstSector = 0x100;

struct Found {
    std::string hostPath;
    std::string discName; // "cdrom0:" and the name searched for
    uint32_t lsn;
    uint32_t size;
    // Sectors of the file; the entry names [lsn, lsn + room], the last one its end.
    uint32_t room;
};

struct Stream {
    std::vector<Found> files;
    uint32_t nextLsn = kFirstSector;
    bool ready = false;
    uint32_t bufferSectors = 0;
    uint32_t banks = 0;
    uint32_t iopBuffer = 0;
    bool started = false;
    int file = -1;      // index into files, -1 when the start sector names none
    uint32_t start = 0; // the sector streaming started at
    uint32_t next = 0;  // the file's next sector, counted from its start
};

Stream& S() {
    static Stream* s = [] {
        HostHeapScope hostHeap;
        return new Stream;
    }();
    return *s;
}

uint32_t sectorsFor(uint32_t bytes) {
    return bytes / HOST_CD_SECTOR_SIZE + (bytes % HOST_CD_SECTOR_SIZE != 0);
}

// The file's own name: what follows the last separator.
void copyOwnName(const char* name, char* out, size_t outSize) {
    const char* own = name;
    for (const char* p = name; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            own = p + 1;
        }
    }
    std::strncpy(out, own, outSize - 1);
    out[outSize - 1] = '\0';
}

uint32_t readFailed(uint32_t* error, uint32_t delivered) {
    if (error) {
        *error = SCECdErREAD;
    }
    return delivered;
}

} // namespace

int sceCdStInit(uint32_t sectors, uint32_t banks, uint32_t iopBuffer) {
    Stream& s = S();
    if (sectors == 0) {
        hostERROR("CdSt: a streaming buffer of no sectors");
        return 0;
    }
    sceCdStStop();
    s.ready = true;
    s.bufferSectors = sectors;
    s.banks = banks;
    s.iopBuffer = iopBuffer;
    return 1;
}

int sceCdSearchFile(sceCdlFILE* file, const char* name) {
    if (!file || !name) {
        return 0;
    }
    HostHeapScope hostHeap;
    Stream& s = S();
    const std::string discName = std::string("cdrom0:") + name;
    char path[1024];
    sce_stat st;
    if (!hostResolveName(discName.c_str(), path, sizeof path, false) ||
        sceGetstat(discName.c_str(), &st) != 0 || (st.st_mode & 0xF000u) != 0x2000u) {
        return 0;
    }
    if (st.st_hisize != 0 || st.st_size > static_cast<uint32_t>(INT_MAX)) {
        hostERROR("CdSt: %s is too large to stream", name);
        return 0;
    }
    const uint32_t sectors = sectorsFor(st.st_size);
    // A file found again keeps its sectors while it fits them; one that has grown past them
    // moves to new ones (the old entry goes on naming the file at its old size).
    Found* found = nullptr;
    for (auto it = s.files.rbegin(); it != s.files.rend(); ++it) {
        if (it->hostPath == path) {
            found = sectors <= it->room ? &*it : nullptr;
            break;
        }
    }
    if (!found) {
        s.files.push_back(Found{path, discName, s.nextLsn, 0, sectors});
        s.nextLsn += sectors + 1;
        found = &s.files.back();
    }
    found->size = st.st_size;
    file->lsn = found->lsn;
    file->size = found->size;
    copyOwnName(name, file->name, sizeof file->name);
    return 1;
}

int sceCdStStart(uint32_t sector, sceCdRMode* /*mode*/) {
    Stream& s = S();
    if (!s.ready) {
        hostERROR("CdSt: start at sector %u before the stream was set up", sector);
        return 0;
    }
    s.started = true;
    s.start = sector;
    s.file = -1;
    s.next = 0;
    for (size_t i = 0; i < s.files.size(); ++i) {
        const Found& f = s.files[i];
        if (sector >= f.lsn && sector - f.lsn <= f.room) {
            s.file = static_cast<int>(i);
            s.next = sector - f.lsn;
            break;
        }
    }
    return 1;
}

int sceCdStRead(uint32_t sectors, uint32_t* buffer, uint32_t /*mode*/, uint32_t* error) {
    Stream& s = S();
    if (error) {
        *error = SCECdErNO;
    }
    if (!s.started) {
        hostERROR("CdSt: read before a start");
        return readFailed(error, 0);
    }
    if (s.file < 0) {
        hostERROR("CdSt: sector %u names no found file", s.start);
        return readFailed(error, 0);
    }
    const Found& f = s.files[static_cast<size_t>(s.file)];
    // A file found again smaller than before keeps its room but ends earlier.
    const uint32_t fileSectors = sectorsFor(f.size);
    uint32_t n = s.next < fileSectors ? fileSectors - s.next : 0;
    n = sectors < n ? sectors : n;
    n = s.bufferSectors < n ? s.bufferSectors : n;
    if (n == 0) {
        return 0;
    }
    if (!buffer) {
        hostERROR("CdSt: read into no buffer");
        return readFailed(error, 0);
    }
    const uint32_t at = s.next * HOST_CD_SECTOR_SIZE;
    const uint32_t left = f.size - at;
    const uint32_t bytes = n * HOST_CD_SECTOR_SIZE < left ? n * HOST_CD_SECTOR_SIZE : left;
    int got = -SCE_EIO;
    const int fd = sceOpen(f.discName.c_str(), SCE_RDONLY);
    if (fd >= 0) {
        got = sceLseek(fd, static_cast<int>(at), SCE_SEEK_SET) == static_cast<int>(at)
                  ? sceRead(fd, buffer, static_cast<int>(bytes))
                  : -SCE_EIO;
        sceClose(fd);
    } else {
        got = fd;
    }
    if (got < static_cast<int>(bytes)) {
        // Only whole sectors count; the rest is read again next time.
        const uint32_t whole = got > 0 ? static_cast<uint32_t>(got) / HOST_CD_SECTOR_SIZE : 0;
        hostERROR("CdSt: reading sector %u of %s failed (%d)", f.lsn + s.next, f.discName.c_str(),
                  got);
        s.next += whole;
        return readFailed(error, whole);
    }
    std::memset(reinterpret_cast<uint8_t*>(buffer) + bytes, 0, n * HOST_CD_SECTOR_SIZE - bytes);
    s.next += n;
    return static_cast<int>(n);
}

int sceCdStStop() {
    S().started = false;
    return 1;
}

void hostCdStreamReset() {
    HostHeapScope hostHeap;
    Stream& s = S();
    s.files.clear();
    s.nextLsn = kFirstSector;
    s.ready = false;
    s.bufferSectors = 0;
    s.banks = 0;
    s.iopBuffer = 0;
    s.started = false;
    s.file = -1;
}
