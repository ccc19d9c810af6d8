/*
 * Moves file data in order through one block buffer, so callers can ask for pieces of any size.
 * Init opens a file for reading and marks the buffer as used up; ReadChunk refills it on demand
 * and Close gives the handle back. bufferPos is the shared state: the next unread byte when
 * reading, the count of bytes still to be written out when writing.
 */
#include "Engines/EnginePS2/EnginePS2/PS2_BinFile.h"

#include <cstring>

#include "CORE/BLib/Memx.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/FileIo.h"
#include "Host/Kernel/Printf.h"

CPS2BinFile g_BinFile;
CPS2BinFile g_SpcBinFile;
CPS2BinFile* gp_BinFile = nullptr;
int iBinFileSize = 0;
float fPercent = 0.0f;
float fPrevPercent = 0.0f;

int CPS2BinFile::Init(const char* path, void* buf, int size) {
    buffer = static_cast<uint8_t*>(buf);
    bufferSize = size;
    pauseCount = 0;
    handle = sceOpen(path, SCE_RDONLY);
    if (handle < 0) {
        scePrintf("%s\n", path ? path : "");
        handle = -1;
        mode = Closed;
        return -1;
    }
    bufferPos = size; // the first read refills
    mode = Reading;
    if (this == &g_BinFile) {
        iBinFileSize = sceLseek(handle, 0, SCE_SEEK_END);
        sceLseek(handle, 0, SCE_SEEK_SET);
        fPercent = 0.0f;
        fPrevPercent = 0.0f;
    }
    return handle;
}

bool CPS2BinFile::ReadChunk(void* destination, int count) {
    if (!destination || !IsReadable() || count < 0 || !buffer || bufferSize <= 0) {
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    while (count > 0) {
        if (bufferPos >= bufferSize) {
            int got = sceRead(handle, buffer, bufferSize);
            if (got <= 0) {
                return false; // end of file or a failed read: the bytes are not there
            }
            // A short refill keeps its bytes at the end of the buffer, so the unread part is
            // always [position, size).
            if (got < bufferSize) {
                // With a 2048-byte buffer and 500 bytes read, the bytes move to offset 1548 and
                // bufferPos becomes 1548, which leaves exactly 500. The two ranges can overlap,
                // hence memmove.
                std::memmove(buffer + bufferSize - got, buffer, static_cast<size_t>(got));
            }
            bufferPos = bufferSize - got;
        }
        int left = bufferSize - bufferPos;
        int n = count < left ? count : left;
        std::memcpy(out, buffer + bufferPos, static_cast<size_t>(n));
        bufferPos += n;
        out += n;
        count -= n;
    }
    return true;
}

bool CPS2BinFile::WriteChunk(const void* source, int count) {
    // A zero-sized buffer has to be refused: the loop below would have no room, write nothing and
    // never end.
    if (!source || !IsWritable() || count < 0 || !buffer || bufferSize <= 0) {
        return false;
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    while (count > 0) {
        int room = bufferSize - bufferPos;
        int n = count < room ? count : room;
        std::memcpy(buffer + bufferPos, in, static_cast<size_t>(n));
        bufferPos += n;
        in += n;
        count -= n;
        if (bufferPos == bufferSize) {
            if (sceWrite(handle, buffer, bufferSize) != bufferSize) {
                return false;
            }
            bufferPos = 0;
        }
    }
    return true;
}

bool CPS2BinFile::Close() {
    if (mode == Closed) {
        return false;
    }
    bool ok = true;
    if (mode == Writing) {
        if (bufferPos > 0 && sceWrite(handle, buffer, bufferPos) != bufferPos) {
            ok = false;
        }
        // A writer's buffer goes back to pPS2Memx, so it must have come from there; a reader's
        // buffer stays with whoever passed it to Init.
        void* block = buffer;
        memxFree(block, pPS2Memx);
        buffer = nullptr;
    }
    sceClose(handle);
    mode = Closed;
    handle = -1;
    return ok;
}

// Pauses nest: two pauses need two resumes before transfers work again. A surplus resume is
// ignored.
void CPS2BinFile::Pause(bool pause) {
    if (pause) {
        ++pauseCount;
    } else if (pauseCount > 0) {
        --pauseCount;
    }
}
