#pragma once
// Graphics-database loads the object engine uses. Minimal bodies find nothing until the
// models subsystem is built.

#include <cstdint>

struct sGDBSND;
struct sGDBMAP;
struct sGDBMBA;
struct sGDBMLT;
struct _GDB_DELMOR_SCENE;

// Header of a loaded entry: name hash, then kind.
struct sGDBENTRY {
    uint32_t NameHash;
    uint32_t Kind;
};
enum : uint32_t { GDB_KIND_SND = 16, GDB_KIND_MBR = 8192, GDB_KIND_MBA = 16384 };

// A texture region of a map, in texels.
struct sGDBMAP_REGION {
    int16_t x0, y0, x1, y1;
};

// A loaded map (texture or font).
enum : uint16_t { GDB_MAP_FLAG_FONT = 8 };
struct sGDBMAP {
    sGDBENTRY* entry;
    int16_t width;
    int16_t height;
    int16_t format;
    uint16_t flags;
    int8_t paletteEntrySize; // bytes per palette entry: 4, otherwise 3
    void* pixels;
    void* palette;
    uint8_t regionCount;
    sGDBMAP_REGION* regions;
    uint32_t surfaceType;
    uint32_t averageColor;
    void* rawBlock;
    uint32_t rawBlockSize;
};
static_assert(sizeof(sGDBMAP) == 48);

using GDB_SNDTYPE = uint32_t;

// Sample description.
struct GDB_SNDINFO {
    uint32_t sampleRate;
    uint16_t channels;
    uint16_t bitsPerSample;
    uint32_t loopCount;
    uint32_t loopStart;
    uint32_t loopEnd;
    float duration; // seconds
    uint32_t reserved;
};
static_assert(sizeof(GDB_SNDINFO) == 28);

struct GDB_SNDTIMECODE {
    uint32_t word0;
    uint32_t word1;
    float time;
    uint32_t word3;
};
static_assert(sizeof(GDB_SNDTIMECODE) == 16);

enum : uint32_t {
    GDB_SND_FLAG_NOT_ADPCM = 1, // also selects the smaller size limit of streaming
    GDB_SND_FLAG_STREAMED = 2,  // the sample stays in main memory as read
};

// A loaded sound.
struct sGDBSND {
    sGDBENTRY* entry;
    GDB_SNDTYPE type;
    GDB_SNDINFO info;
    uint32_t reserved;
    float volume;
    uint8_t* rawData; // the sample's block; the data starts at its next 64-byte boundary
    uint32_t rawDataSize;
    uint32_t flags;
    uint32_t lipSyncRate;
    uint32_t lipSyncSize;
    uint8_t* lipSyncBytes;
    int32_t timeCodeCount;
    GDB_SNDTIMECODE* timeCodes; // in reverse order of their chunks
};
static_assert(sizeof(sGDBSND) == 76);

sGDBSND* gdbLoadSND(const char* name);
_GDB_DELMOR_SCENE* gdbLoadMBR(const char* name);
sGDBMBA* gdbLoadMBA(const char* name);
sGDBMAP* gdbLoadMAP(const char* name);
sGDBMLT* gdbLoadMLT(const char* name);
void gdbFree(void* data);
sGDBENTRY* gdbGetEntrieFromData(void* data);
