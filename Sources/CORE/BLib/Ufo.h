#pragma once
// Chunked files: a tree of chunks, each a 32-bit id, a 32-bit payload size and the payload;
// an id with bit 31 set marks a master whose payload is a sequence of chunks. The reader
// walks the tree forward over any stream, keeping the open chunks on a fixed stack.
//
// Sizes come from files, so the reader bounds what it writes: every read into a destination
// names the destination's capacity in bytes, and a payload that does not fit is refused with
// a trace. A refused payload is still read (and dropped) so that a disc image stays in step.

#include "Host/Memory/ConsolePtr.h"
#include "CORE/BLib/Stream.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

constexpr uint32_t UFO_MASTER_BIT = 0x80000000u;
constexpr int UFO_MAX_DEPTH = 32;
constexpr unsigned UFO_SKIP_PIECE = 1024;

struct sUFO_ChunkHeader {
    uint32_t id;
    uint32_t size;
};
static_assert(sizeof(sUFO_ChunkHeader) == 8);

struct sUFO_StackEntry {
    uint32_t start; // stream position of the chunk's header
    uint32_t id;
    uint32_t size;
    ConsolePtr<sUFO_StackEntry> previous;
};
static_assert(sizeof(sUFO_StackEntry) == 16);

struct sUFO {
    char name[256];
    sStream stream;
    sUFO_StackEntry* top;
    sUFO_StackEntry stack[UFO_MAX_DEPTH];
    uint16_t depth;
    uint16_t started;
    uint8_t closeStream;
    // Stream position just past the last header read: a walk only ever moves forward, so a
    // header before it means the stream went back and the walk would not end.
    uint32_t reach;
};

int ufoFileOpen(const char* name, sUFO* ufo);
int ufoStreamOpen(sStream* stream, sUFO* ufo);
int ufoMemoryOpen(void* buffer, int size, sUFO* ufo);
int ufoClose(sUFO* ufo);
void ufoSetCloseStreamFlag(sUFO* ufo, char flag);
int ufoGetPosition(sUFO* ufo);
sStream* ufoGetStreamPtr(sUFO* ufo);

int ufoGetChunkHeader(sUFO* ufo, sUFO_ChunkHeader* out);
int ufoMoreChunks(sUFO* ufo);
int ufoSkipChunk(sUFO* ufo);
int ufoEndMaster(sUFO* ufo);
int ufoImageRealSkipChunk(sUFO* ufo);
// Reads the innermost chunk's payload in one read into a destination of capacity bytes and
// closes the chunk; 1 when the whole payload arrived and the close succeeded.
// Only a void* destination picks this form; a typed pointer picks the template below.
int ufoGetChunkData(sUFO* ufo, void* destination, unsigned capacity);

// Typed reads: bytes are read sizeof(T) at a time (then the rest in one read) into
// consecutive elements starting at destination; returns the bytes delivered. More bytes than
// capacity are refused: traced, read and dropped, 0 returned.
unsigned ufoReadPieces(sUFO* ufo, void* destination, unsigned bytes, unsigned elementSize,
                       unsigned capacity);

template <class T> unsigned ufoRead(sUFO* ufo, T& destination, unsigned bytes, unsigned capacity) {
    return ufoReadPieces(ufo, &destination, bytes, sizeof(T), capacity);
}
// Reads into one element. Not offered for arrays, which would be capped at one element:
// they take the form with a capacity.
template <class T>
requires(!std::is_array_v<T>) unsigned ufoRead(sUFO* ufo, T& destination, unsigned bytes) {
    return ufoReadPieces(ufo, &destination, bytes, sizeof(T), sizeof(T));
}

// Reads the innermost chunk's payload into elements of T at destination, then skips to the
// chunk's end; returns the bytes delivered (0 when refused).
unsigned ufoGetChunkDataPieces(sUFO* ufo, void* destination, unsigned elementSize,
                               unsigned capacity);

template <class T> unsigned ufoGetChunkData(sUFO* ufo, T* destination, unsigned capacity) {
    return ufoGetChunkDataPieces(ufo, destination, sizeof(T), capacity);
}
// Reads into one element; an array, named by its first element, is refused at compile time.
template <class T>
requires(!std::is_array_v<T>) unsigned ufoGetChunkData(sUFO* ufo, T* destination) {
    return ufoGetChunkDataPieces(ufo, destination, sizeof(T), sizeof(T));
}
template <class T, std::size_t N> unsigned ufoGetChunkData(sUFO* ufo, T (&destination)[N]) = delete;

// Writing, for platforms whose streams can write.
int ufoCreate(const char* name, uint32_t id, sUFO* ufo);
int ufoAddMaster(sUFO* ufo, uint32_t id);
int ufoAddSlave(sUFO* ufo, uint32_t id, uint32_t size, const void* data);
int ufoCloseMaster(sUFO* ufo);
int ufoEndCreate(sUFO* ufo);
