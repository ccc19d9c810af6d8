// First: the host file layer's record names collide with the C library's stat macros.
#include "Host/Kernel/FileIo.h"

#include "CORE/Movie/PssStrFile.h"

#include <cstdio>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "Host/Cdvd/CdRead.h"
#include "Host/Kernel/Printf.h"
#include "Host/Sif/Sif.h"

// Feeds a movie's bytes from a streamed disc file or a host file behind one record. Opening picks
// the source from the name and fixes the size; every read then passes its byte count through one
// helper, which trims it to that size and advances the delivered count that decides the end of the
// stream. The pending flag and result of a host read belong to the module, not the record, so only
// one host stream can be read at a time.
PssStrFile infile;
int isStrFileInit = 0;
// 1 from the start of a host read until a poll sees it finished; no second read is issued
// meanwhile.
int nonBlockReadReq = 0;

namespace {

constexpr int kNameSize = 256;
constexpr int kSector = 2048;

// The result of the read started last, kept until the read is seen to have finished.
int g_readResult = 0;

// The disc's form of a name: separators '\', capitals, and the version ";1" unless it has one.
bool discName(const char* rest, char* out) {
    const size_t length = std::strlen(rest);
    const bool versioned = std::strchr(rest, ';') != nullptr;
    // Leaves room for the suffix and the terminator: an unversioned name may have at most 253
    // characters, a versioned one 255.
    if (length + (versioned ? 0 : 2) >= static_cast<size_t>(kNameSize)) {
        return false;
    }
    // Runs through i == length so the terminator is copied too, which strcat relies on.
    // "movie/intro.pss" becomes "MOVIE\INTRO.PSS;1".
    for (size_t i = 0; i <= length; ++i) {
        char c = rest[i];
        if (c == '/') {
            c = '\\';
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        out[i] = c;
    }
    if (!versioned) {
        std::strcat(out, ";1");
    }
    return true;
}

int openDisc(PssStrFile* file, const char* filename, const char* rest) {
    if (!isStrFileInit) {
        sceCdDiskReady(0);
        isStrFileInit = 1;
    }
    char name[kNameSize];
    if (!discName(rest, name)) {
        scePrintf("Cannot open '%s'(sceCdSearchFile)\n", filename);
        return 0;
    }
    void* buffer = sceSifAllocIopHeap(kPssStreamBufferSize);
    if (!buffer) {
        hlpERROR("No room in I/O-processor memory for the stream buffer of %s", filename);
        return 0;
    }
    file->iopBuf = hostAddr(buffer);
    // Rounds up to 16 bytes, e.g. 0x1004 to 0x1010; the 16 spare bytes in the buffer size cover
    // the shift. iopBuf keeps the unrounded address because that is the one to free.
    sceCdStInit(kPssStreamSectors, kPssStreamBanks, (file->iopBuf + 15) & ~15u);
    if (!sceCdSearchFile(&file->fp, name)) {
        scePrintf("Cannot open '%s'(sceCdSearchFile)\n", filename);
        sceSifFreeIopHeap(buffer);
        file->iopBuf = 0;
        return 0;
    }
    file->isOnCD = 1;
    file->size = static_cast<int32_t>(file->fp.size);
    sceCdRMode mode{};
    mode.trycount = 0;
    mode.spindlctrl = 0;
    mode.datapattern = 0;
    sceCdStStart(file->fp.lsn, &mode);
    return 1;
}

int openHost(PssStrFile* file, const char* filename) {
    char name[kNameSize];
    const char* open = filename;
    if (!std::strchr(filename, ':')) {
        // snprintf returns the length it wanted to write, so a result of 256 or more means the
        // name was cut.
        if (std::snprintf(name, sizeof name, "host0:%s", filename) >= kNameSize) {
            scePrintf("Cannot open '%s'(sceOpen)\n", filename);
            return 0;
        }
        open = name;
    }
    const int fd = sceOpen(open, SCE_RDONLY | SCE_NOWAIT);
    int running = 0;
    // The open was issued without waiting, so it is polled to completion before the seeks use the
    // descriptor.
    while (fd >= 0 && sceIoctl(fd, SCE_IOCTL_RUNNING, &running) == 0 && running) {
    }
    if (fd < 0) {
        scePrintf("Cannot open '%s'(sceOpen)\n", filename);
        return 0;
    }
    const int size = sceLseek(fd, 0, SCE_SEEK_END);
    if (size < 0) {
        scePrintf("sceLseek() fails (%s): %d\n", filename, size);
        sceClose(fd);
        return 0;
    }
    // Measuring the size left the position at the end; the first read must start at byte 0.
    if (sceLseek(fd, 0, SCE_SEEK_SET) < 0) {
        scePrintf("sceLseek() fails (%s)\n", filename);
        sceClose(fd);
        return 0;
    }
    file->isOnCD = 0;
    file->fd = fd;
    file->size = size;
    nonBlockReadReq = 0;
    return 1;
}

// What a read brought, cut at the file's size (the disc pads the last sector).
int deliver(PssStrFile* file, int bytes) {
    // For a 5000-byte file with 4096 already delivered, a 2048-byte sector is cut to the remaining
    // 904.
    const int left = file->size - file->delivered;
    if (bytes > left) {
        bytes = left;
    }
    if (bytes <= 0) {
        // Nothing more comes: the stream ends here even when the file was found shorter than
        // it claimed, so a reader waiting for the rest does not wait for ever.
        file->delivered = file->size;
        return 0;
    }
    file->delivered += bytes;
    return bytes;
}

} // namespace

int strFileOpen(PssStrFile* file, const char* filename) {
    std::memset(file, 0, sizeof *file);
    // Zero could be a real descriptor, so -1 marks "none" for strFileClose.
    file->fd = -1;
    nonBlockReadReq = 0;
    const char* colon = std::strchr(filename, ':');
    // Only the exact prefix "cdrom0:" selects the disc; any other device name goes to the host
    // path unchanged.
    if (colon && colon - filename == 6 && std::strncmp(filename, "cdrom0", 6) == 0) {
        return openDisc(file, filename, colon + 1);
    }
    return openHost(file, filename);
}

int strFileClose(PssStrFile* file) {
    if (file->isOnCD) {
        // Streaming stops before its buffer is freed, as it fills that memory.
        sceCdStStop();
        if (file->iopBuf) {
            sceSifFreeIopHeap(hostPtr(file->iopBuf));
            file->iopBuf = 0;
        }
    } else if (file->fd >= 0) {
        sceClose(file->fd);
    }
    file->fd = -1;
    file->isOnCD = 0;
    nonBlockReadReq = 0;
    return 1;
}

int strFileRead(PssStrFile* file, void* buffer, int size) {
    if (strFileAtEnd(file) || size <= 0) {
        return 0;
    }
    if (file->isOnCD) {
        uint32_t error = 0;
        const int sectors = sceCdStRead(static_cast<uint32_t>(size / kSector),
                                        static_cast<uint32_t*>(buffer), CD_ST_NONBLOCKING, &error);
        if (error != 0) {
            hlpERROR("Disc read error %u in the movie stream", error);
            // Zero bytes marks the stream as exhausted, so an error ends the movie instead of
            // being retried.
            return deliver(file, 0);
        }
        return deliver(file, sectors * kSector);
    }
    // Later polls skip this, so the data lands in the buffer given when the read started; the
    // caller must pass the same one until bytes come back.
    if (!nonBlockReadReq) {
        g_readResult = sceRead(file->fd, buffer, size);
        nonBlockReadReq = 1;
    }
    int running = 0;
    if (sceIoctl(file->fd, SCE_IOCTL_RUNNING, &running) == 0 && running) {
        return 0;
    }
    nonBlockReadReq = 0;
    if (g_readResult < 0) {
        hlpERROR("Host read error %d in the movie stream", g_readResult);
    }
    // A negative result reaches deliver as it is and ends the stream there.
    return deliver(file, g_readResult > size ? size : g_readResult);
}

bool strFileAtEnd(const PssStrFile* file) {
    return file->delivered >= file->size;
}
