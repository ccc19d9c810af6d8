/*
 * Reads and writes a tree of tagged chunks over a stream, each an id word, a size word and that
 * many bytes of data; an id with UFO_MASTER_BIT marks a chunk that holds others. Open chunks sit
 * on a stack inside sUFO, and its top tells both sides where they are. A reader opens, then calls
 * ufoGetChunkHeader, which pushes a chunk, and one of the data or skip calls, which pops it, while
 * ufoMoreChunks says whether the current master has more. A writer nests ufoAddMaster and
 * ufoCloseMaster around ufoAddSlave, and ufoEndCreate closes what is still open.
 */
#include "CORE/BLib/Ufo.h"

#include "CORE/BLib/Hlp.h"

#include <algorithm>
#include <cstring>

namespace {
// Zeroing gives an empty stack and a clear closeStream, so ufoClose after a failed open leaves the
// stream alone. The top and previous pointers point into this same struct: it must not be copied
// or moved while chunks are open.
void clearReader(sUFO* ufo) {
    std::memset(static_cast<void*>(ufo), 0, sizeof(*ufo));
}

void setName(sUFO* ufo, const char* name) {
    std::strncpy(ufo->name, name ? name : "", sizeof(ufo->name) - 1);
    // strncpy leaves no terminator when the name fills the field.
    ufo->name[sizeof(ufo->name) - 1] = '\0';
}

int streamRead(sUFO* ufo, void* buffer, unsigned count) {
    return ufo->stream.Read(&ufo->stream, buffer, static_cast<int>(count));
}

// Reads count bytes and drops them, a piece at a time; returns the bytes read.
unsigned drain(sUFO* ufo, unsigned count) {
    uint8_t piece[UFO_SKIP_PIECE];
    unsigned done = 0;
    while (done < count) {
        unsigned want = std::min(count - done, UFO_SKIP_PIECE);
        int got = streamRead(ufo, piece, want);
        if (got <= 0) {
            break;
        }
        done += static_cast<unsigned>(got);
        // A short read counts as the end of the data; asking again is pointless.
        if (static_cast<unsigned>(got) < want) {
            break;
        }
    }
    return done;
}

// An empty chunk may come with a null destination. A refusal only reports: the caller still has to
// consume the bytes.
bool fits(sUFO* ufo, const void* destination, unsigned bytes, unsigned capacity) {
    if (bytes <= capacity && (destination || bytes == 0)) {
        return true;
    }
    uint32_t id = ufo->top ? ufo->top->id : 0;
    hlpERROR("%s: %u bytes of chunk %08X do not fit in %u", ufo->name, bytes, id, capacity);
    return false;
}

bool writeWord(sUFO* ufo, uint32_t value) {
    return ufo->stream.Write(&ufo->stream, &value, 4) == 4;
}
} // namespace

int ufoFileOpen(const char* name, sUFO* ufo) {
    clearReader(ufo);
    if (!strmOpenFileStream(&ufo->stream, name, "rb")) {
        return 0;
    }
    ufo->closeStream = 1;
    setName(ufo, name);
    return 1;
}

// Copies the stream struct, and ufoClose closes through that copy unless ufoSetCloseStreamFlag
// clears the flag first.
int ufoStreamOpen(sStream* stream, sUFO* ufo) {
    clearReader(ufo);
    ufo->stream = *stream;
    ufo->closeStream = 1;
    setName(ufo, "#INTERNAL");
    return 1;
}

int ufoMemoryOpen(void* buffer, int size, sUFO* ufo) {
    clearReader(ufo);
    if (!strmOpenMemoryStream(&ufo->stream, buffer, size)) {
        return 0;
    }
    ufo->closeStream = 1;
    setName(ufo, "#MEMORY");
    return 1;
}

int ufoClose(sUFO* ufo) {
    if (!ufo) {
        return 0;
    }
    if (ufo->closeStream) {
        ufo->stream.Close(&ufo->stream);
    }
    return 1;
}

void ufoSetCloseStreamFlag(sUFO* ufo, char flag) {
    ufo->closeStream = flag != 0;
}

int ufoGetPosition(sUFO* ufo) {
    return ufo->stream.Tell(&ufo->stream);
}

sStream* ufoGetStreamPtr(sUFO* ufo) {
    return &ufo->stream;
}

int ufoMoreChunks(sUFO* ufo) {
    if (!ufo || !ufo->top) {
        return 0;
    }
    // The size leaves out the 8-byte header, so a master at 100 with size 24 ends at 132. The
    // chunk on top must be the master: a child has to be popped before asking.
    uint32_t end = ufo->top->start + ufo->top->size + 8;
    return static_cast<uint32_t>(ufoGetPosition(ufo)) < end;
}

int ufoGetChunkHeader(sUFO* ufo, sUFO_ChunkHeader* out) {
    if (!ufo) {
        return 0;
    }
    // The first header is read with nothing on the stack, where ufoMoreChunks returns 0; started
    // lets just that one through. Once the root is popped the same test ends the walk.
    if (ufo->started && !ufoMoreChunks(ufo)) {
        return 0;
    }
    ufo->started = 1;
    if (ufo->depth >= UFO_MAX_DEPTH) {
        hlpERROR("%s: chunks nested deeper than %d", ufo->name, UFO_MAX_DEPTH);
        return 0;
    }
    sUFO_StackEntry* entry = &ufo->stack[ufo->depth];
    uint32_t start = static_cast<uint32_t>(ufoGetPosition(ufo));
    // reach is the end of the last header read. Requiring each header to start at or past it makes
    // every walk move forward, even if a seek lands too early.
    if (start < ufo->reach) {
        hlpERROR("%s: stream went back from %u to %u, walk stopped", ufo->name, ufo->reach, start);
        return 0;
    }
    uint32_t words[2];
    if (streamRead(ufo, words, 8) < 8) {
        return 0;
    }
    ufo->reach = start + 8;
    // A chunk must end where a stream offset can reach, or skipping it would seek backwards
    // and a walk could loop for ever; and it must end inside its master.
    uint64_t end = uint64_t(start) + 8 + words[1];
    uint64_t limit = ufo->top ? uint64_t(ufo->top->start) + 8 + ufo->top->size : 0x7FFFFFFFu;
    if (end > limit || end > 0x7FFFFFFFu) {
        hlpERROR("%s: chunk %08X at %u claims %u bytes, past its master", ufo->name, words[0],
                 start, words[1]);
        return 0;
    }
    // Pushed only after all checks, so a refused header leaves the parent on top, though its 8
    // bytes are consumed.
    entry->start = start;
    entry->id = words[0];
    entry->size = words[1];
    entry->previous = ufo->top;
    ufo->top = entry;
    ++ufo->depth;
    if (out) {
        out->id = entry->id;
        out->size = entry->size;
    }
    return 1;
}

int ufoSkipChunk(sUFO* ufo) {
    if (!ufo || !ufo->top) {
        return 0;
    }
    sUFO_StackEntry* entry = ufo->top;
    ufo->top = entry->previous;
    // Seeks to an absolute offset, so it works however much of the data was read. The chunk is
    // popped even when the seek fails.
    int result = ufo->stream.Seek(&ufo->stream, static_cast<int>(entry->start + entry->size + 8),
                                  STRM_SEEK_SET);
    --ufo->depth;
    return result == 0;
}

int ufoEndMaster(sUFO* ufo) {
    return ufoSkipChunk(ufo);
}

// Reads the data instead of seeking over it, since an open image advances by the bytes read. Call
// it straight after the header: it drains the full size from the current position.
int ufoImageRealSkipChunk(sUFO* ufo) {
    if (!ufo || !ufo->top) {
        return 0;
    }
    unsigned size = ufo->top->size;
    bool whole = drain(ufo, size) == size;
    ufoSkipChunk(ufo);
    return whole ? 1 : 0;
}

int ufoGetChunkData(sUFO* ufo, void* destination, unsigned capacity) {
    if (!ufo || !ufo->top) {
        return 0;
    }
    unsigned size = ufo->top->size;
    if (!fits(ufo, destination, size, capacity)) {
        // Refused data is still read through, so the stream consumes what a successful load would
        // have.
        drain(ufo, size);
        ufoSkipChunk(ufo);
        return 0;
    }
    int got = size ? streamRead(ufo, destination, size) : 0;
    int closed = ufoSkipChunk(ufo);
    return got == static_cast<int>(size) && closed;
}

// Reads one element per call, then the remainder: 10 bytes in elements of 4 go as 4, 4 and 2. An
// element size of 0 makes it a single read. The chunk stays open; ufoGetChunkDataPieces is the
// variant that pops it.
unsigned ufoReadPieces(sUFO* ufo, void* destination, unsigned bytes, unsigned elementSize,
                       unsigned capacity) {
    if (!ufo) {
        return 0;
    }
    if (!fits(ufo, destination, bytes, capacity)) {
        drain(ufo, bytes);
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    unsigned done = 0;
    while (bytes - done >= elementSize && elementSize > 0) {
        int got = streamRead(ufo, out + done, elementSize);
        if (got > 0) {
            done += static_cast<unsigned>(got);
        }
        if (got != static_cast<int>(elementSize)) {
            return done;
        }
    }
    if (done < bytes) {
        int got = streamRead(ufo, out + done, bytes - done);
        if (got > 0) {
            done += static_cast<unsigned>(got);
        }
    }
    return done;
}

unsigned ufoGetChunkDataPieces(sUFO* ufo, void* destination, unsigned elementSize,
                               unsigned capacity) {
    if (!ufo || !ufo->top) {
        return 0;
    }
    unsigned got = ufoReadPieces(ufo, destination, ufo->top->size, elementSize, capacity);
    ufoSkipChunk(ufo);
    return got;
}

int ufoCreate(const char* name, uint32_t id, sUFO* ufo) {
    if (!(id & UFO_MASTER_BIT) || !name) {
        return 0;
    }
    // Written under a temporary name: cut at the first "." with ".(!)", else ".tmp" added.
    char temp[sizeof(ufo->name) + 8];
    std::strncpy(temp, name, sizeof(ufo->name) - 1);
    temp[sizeof(ufo->name) - 1] = '\0';
    if (char* dot = std::strchr(temp, '.')) {
        std::strcpy(dot, ".(!)");
    } else {
        std::strcat(temp, ".tmp");
    }
    clearReader(ufo);
    if (!strmOpenFileStream(&ufo->stream, temp, "wb")) {
        return 0;
    }
    ufo->closeStream = 1;
    setName(ufo, name);
    ufoAddMaster(ufo, id);
    return 1;
}

int ufoAddMaster(sUFO* ufo, uint32_t id) {
    if (!ufo || !(id & UFO_MASTER_BIT)) {
        return 0;
    }
    if (ufo->depth >= UFO_MAX_DEPTH) {
        hlpERROR("%s: chunks nested deeper than %d", ufo->name, UFO_MAX_DEPTH);
        return 0;
    }
    sUFO_StackEntry* entry = &ufo->stack[ufo->depth];
    entry->start = static_cast<uint32_t>(ufoGetPosition(ufo));
    entry->id = id;
    // The size is unknown until the children are written, so a zero holds its place for
    // ufoCloseMaster to fill in.
    entry->size = 0;
    entry->previous = ufo->top;
    ufo->top = entry;
    ++ufo->depth;
    bool ok = writeWord(ufo, id);
    // The call comes before the && so that the second word is written even if the first failed.
    ok = writeWord(ufo, 0) && ok;
    return ok;
}

// Pushes nothing: a slave is complete once written, and its master's size later comes from the
// stream position.
int ufoAddSlave(sUFO* ufo, uint32_t id, uint32_t size, const void* data) {
    if (!ufo || (id & UFO_MASTER_BIT) || (!data && size > 0)) {
        return 0;
    }
    if (!writeWord(ufo, id) || !writeWord(ufo, size)) {
        return 0;
    }
    if (size == 0) {
        return 1;
    }
    return ufo->stream.Write(&ufo->stream, const_cast<void*>(data), static_cast<int>(size)) ==
           static_cast<int>(size);
}

int ufoCloseMaster(sUFO* ufo) {
    if (!ufo || !ufo->top) {
        return 0;
    }
    sUFO_StackEntry* entry = ufo->top;
    // Popped before anything can fail, which guarantees that the loop in ufoEndCreate ends.
    ufo->top = entry->previous;
    --ufo->depth;
    uint32_t end = static_cast<uint32_t>(ufoGetPosition(ufo));
    // A master at 0 holding one slave of 12 bytes ends at 28, giving 28 - 0 - 8 = 20. That goes to
    // offset 4, after the id, and the stream then returns to 28 for the next chunk.
    uint32_t size = end - entry->start - 8;
    // The placeholder already reads zero.
    if (size == 0) {
        return 1;
    }
    if (ufo->stream.Seek(&ufo->stream, static_cast<int>(entry->start + 4), STRM_SEEK_SET) != 0) {
        return 0;
    }
    if (!writeWord(ufo, size)) {
        return 0;
    }
    return ufo->stream.Seek(&ufo->stream, static_cast<int>(end), STRM_SEEK_SET) == 0;
}

int ufoEndCreate(sUFO* ufo) {
    if (!ufo) {
        return 0;
    }
    // Closes from the innermost master outwards; the sizes must be filled in while the stream is
    // still open.
    while (ufo->top) {
        ufoCloseMaster(ufo);
    }
    ufo->stream.Close(&ufo->stream);
    return 1;
}
