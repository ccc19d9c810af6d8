/*
 * Puts files and memory buffers behind the same five operations, which an opener installs in the
 * record along with its starting state. File operations work on a platform descriptor, or keep a
 * plain byte counter while the disc image supplies the data. Memory operations hold an address in
 * the position field and clamp transfers and seeks to the buffer. The disc functions at the end
 * stand apart from the streams: one waits for the drive, the other reads sectors with retries.
 */
#include "CORE/BLib/Stream.h"

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "Host/Cdvd/CdRead.h"
#include "Host/Console/HostConsole.h"
#include "Host/Kernel/FileIo.h"

#include <cstring>

namespace {
// Modes are matched as whole strings, and a null or unlisted one opens read-only. "rwb" neither
// creates nor truncates the file.
int openFlags(const char* mode) {
    if (!mode) {
        return SCE_RDONLY;
    }
    if (std::strcmp(mode, "rb") == 0) {
        return SCE_RDONLY;
    }
    if (std::strcmp(mode, "wb") == 0) {
        return SCE_WRONLY | SCE_CREAT | SCE_TRUNC;
    }
    if (std::strcmp(mode, "rwb") == 0) {
        return SCE_RDWR;
    }
    if (std::strcmp(mode, "a") == 0) {
        return SCE_APPEND;
    }
    return SCE_RDONLY;
}

int fileRead(sStream* s, void* buffer, int count) {
    // Stops a negative count before the cast to unsigned would make it huge: -1 would become
    // 4294967295.
    if (count < 0) {
        return 0;
    }
    if (strmUseImage()) {
        s->position += static_cast<uint32_t>(count);
        return static_cast<int>(strmImageRead(buffer, static_cast<unsigned>(count)));
    }
    return sceRead(s->handle, buffer, count);
}

int fileWrite(sStream*, void*, int) {
    // This platform cannot write through streams, image or not.
    hlpTRACE2("Ps2 Stub: STREAM Write()");
    return -1;
}

int fileSeek(sStream* s, int offset, eStrmSeekMode mode) {
    if (strmUseImage()) {
        // The image is strictly sequential: only the counter moves.
        if (mode == STRM_SEEK_SET) {
            s->position = static_cast<uint32_t>(offset);
        } else if (mode == STRM_SEEK_CUR) {
            // A negative offset wraps in the cast and so subtracts: 100 with an offset of -4 gives
            // 96.
            s->position += static_cast<uint32_t>(offset);
        }
        return 0;
    }
    switch (mode) {
        case STRM_SEEK_SET:
            return sceLseek(s->handle, offset, SCE_SEEK_SET);
        case STRM_SEEK_END:
            return sceLseek(s->handle, offset, SCE_SEEK_END);
        case STRM_SEEK_CUR:
            return sceLseek(s->handle, offset, SCE_SEEK_CUR);
        default:
            return 1;
    }
}

int fileTell(sStream* s) {
    if (strmUseImage()) {
        return static_cast<int>(s->position);
    }
    // A seek of zero bytes reports the offset without moving it.
    return sceLseek(s->handle, 0, SCE_SEEK_CUR);
}

int fileClose(sStream* s) {
    // A stream opened on the image was given no descriptor, so there is nothing to close.
    if (strmUseImage()) {
        return 1;
    }
    return sceClose(s->handle);
}

// Memory streams keep the position as an address; the arithmetic is done on 32-bit words so
// that clamping by unsigned comparison is well defined.
uint32_t memBase(const sStream* s) {
    return s->base.word();
}
uint32_t memEnd(const sStream* s) {
    return memBase(s) + static_cast<uint32_t>(s->size);
}

// With 4 bytes left, a count of 10 becomes 4; at or past the end it becomes 0. A negative count
// passes through, and the callers turn it away.
int memClampCount(const sStream* s, int count) {
    uint32_t end = memEnd(s);
    if (s->position >= end) {
        return 0;
    }
    uint32_t left = end - s->position;
    if (count > 0 && static_cast<uint32_t>(count) > left) {
        count = static_cast<int>(left);
    }
    return count;
}

int memRead(sStream* s, void* buffer, int count) {
    count = memClampCount(s, count);
    if (count <= 0) {
        return 0;
    }
    std::memcpy(buffer, hostPtr<const void>(s->position),
                static_cast<size_t>(count));
    s->position += static_cast<uint32_t>(count);
    return count;
}

int memWrite(sStream* s, void* buffer, int count) {
    count = memClampCount(s, count);
    if (count <= 0) {
        return 0;
    }
    std::memcpy(hostPtr(s->position), buffer,
                static_cast<size_t>(count));
    s->position += static_cast<uint32_t>(count);
    return count;
}

int memSeek(sStream* s, int offset, eStrmSeekMode mode) {
    // Clamped as an offset against the size: a buffer high in the address space must not
    // wrap base + offset round to its start.
    const int64_t size = s->size > 0 ? s->size : 0;
    int64_t at;
    switch (mode) {
        case STRM_SEEK_SET:
            at = offset;
            break;
        case STRM_SEEK_END:
            // The offset counts back from the end here: size 16 with offset 4 lands on 12.
            // fileSeek instead hands its offset to the platform unchanged.
            at = size - offset;
            break;
        case STRM_SEEK_CUR:
            at = int64_t(s->position - memBase(s)) + offset;
            break;
        default:
            return 1;
    }
    // The size itself is allowed, which puts the position just past the last byte, where reads and
    // writes return 0.
    at = at < 0 ? 0 : at > size ? size : at;
    s->position = memBase(s) + static_cast<uint32_t>(at);
    return static_cast<int>(at);
}

int memTell(sStream* s) {
    return static_cast<int>(s->position - memBase(s));
}

// Only forgets the buffer; its memory remains the caller's.
int memClose(sStream* s) {
    s->base = nullptr;
    s->position = 0;
    s->size = 0;
    return 1;
}

// Codes after which CdRead tries again. Zero is not among them, so success ends the loop just as
// an unlisted error does.
bool transientCdError(int code) {
    switch (code) {
        case -1:
        case 1:
        case 20:
        case 32:
        case 33:
        case 48:
        case 49:
        case 253:
            return true;
        default:
            return false;
    }
}
} // namespace

int strmOpenFileStream(sStream* stream, const char* name, const char* mode, int user, int, int,
                       sMEMX*) {
    stream->user = user;
    stream->Read = fileRead;
    stream->Write = fileWrite;
    stream->Seek = fileSeek;
    stream->Tell = fileTell;
    stream->Close = fileClose;
    if (strmUseImage()) {
        // The name is not looked at: every read comes from the image.
        stream->position = 0;
        return 1;
    }
    int fd = sceOpen(name, openFlags(mode));
    if (fd < 0) {
        return 0;
    }
    stream->handle = fd;
    // Measuring goes through the installed Seek and Tell, so the operations and the handle must be
    // set before this.
    stream->fileSize = strmGetFileSize(stream);
    stream->position = 0;
    return 1;
}

int strmOpenFileStream(sStream* stream, const char* name, const char* mode) {
    return strmOpenFileStream(stream, name, mode, 0, -1, 0, nullptr);
}

// Seeks to the end and reads the position there. The earlier position is lost: the stream is left
// at its start.
int strmGetFileSize(sStream* stream) {
    stream->Seek(stream, 0, STRM_SEEK_END);
    int size = stream->Tell(stream);
    stream->Seek(stream, 0, STRM_SEEK_SET);
    return size;
}

int strmOpenMemoryStream(sStream* stream, void* buffer, int size) {
    stream->base = static_cast<uint8_t*>(buffer);
    stream->position = hostAddr(buffer);
    stream->size = size;
    stream->Read = memRead;
    stream->Write = memWrite;
    stream->Seek = memSeek;
    stream->Tell = memTell;
    stream->Close = memClose;
    return 1;
}

// Neither loop has a time limit, so the caller is blocked for as long as the drive stays unready.
int CheckDVDReady(int mode) {
    // A drive that is not there yet, or a tray left open, is waited out.
    while (sceCdDiskReady(mode) != SCECdComplete) {
    }
    int status;
    do {
        status = sceCdStatus();
    } while (status == -1 || status == SCECdStatShellOpen || status == SCECdStatEmg);
    return status;
}

int CdRead(unsigned sector, unsigned count, void* buffer, sceCdRMode* mode) {
    if (count == 0 || !buffer) {
        return 0;
    }
    for (int attempt = 0; attempt < kCdReadAttempts; ++attempt) {
        // A request the drive refuses outright is not retried; only errors reported after a
        // started read are.
        if (!sceCdRead(sector, count, buffer, mode)) {
            hostConsoleWriteLine("CdRead: sceCdRead failed");
            return 0;
        }
        // sceCdRead merely starts the transfer. The buffer and the error code can be relied on
        // only once this wait is over.
        sceCdSync(0);
        int error = sceCdGetError();
        if (!transientCdError(error)) {
            return error == 0 ? 1 : 0;
        }
    }
    hlpERROR("CdRead: sector %u still failing after %d reads", sector, kCdReadAttempts);
    return 0;
}
