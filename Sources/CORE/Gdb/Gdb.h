#pragma once
// The graphics database: a level's named, typed entries (maps, sounds, texts, model scenes,
// animation packages). The index is read once; entries are then read, in the order the loads
// are made, from the one stream that stays open, and shared by reference count. The first
// word of every loaded record points back to its entry.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

struct sMEMX;
struct sUFO;
struct _GDB_DELMOR_SCENE;
struct sGDBMBA;

// Entry type codes.
enum : uint32_t {
    GDB_TYPE_MAP = 4,
    GDB_TYPE_SND = 16,
    GDB_TYPE_LTD = 64,
    GDB_TYPE_MLT = 128,
    GDB_TYPE_MBR = 8192,
    GDB_TYPE_MBA = 16384,
};

struct sGDBENTRIE {
    uint32_t nameHash; // hashDWordEncodeUppercase of the name
    uint32_t type;
    uint32_t refCount;     // loads not yet freed; 0 = not loaded
    ConsolePtr<void> data; // the loaded record, null when not loaded
};
static_assert(sizeof(sGDBENTRIE) == 16);

// A texture region of a map, in texels.
struct sGDBMAP_REGION {
    int16_t x0, y0, x1, y1;
};
static_assert(sizeof(sGDBMAP_REGION) == 8);

using GDB_MAP_SURFACE_TYPE = uint32_t;

// A loaded map (texture or font).
enum : uint16_t { GDB_MAP_FLAG_FONT = 8 };
struct sGDBMAP {
    ConsolePtr<sGDBENTRIE> entry;
    int16_t width;
    int16_t height;
    int16_t format;
    uint16_t flags;
    int8_t paletteEntrySize; // bytes per palette entry: 4, otherwise 3
    ConsolePtr<void> pixels; // the native texture, or the font record of a font
    ConsolePtr<void> palette;
    uint8_t regionCount;
    ConsolePtr<sGDBMAP_REGION> regions;
    GDB_MAP_SURFACE_TYPE surfaceType;
    uint32_t averageColor;
    ConsolePtr<void> rawBlock;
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
    ConsolePtr<sGDBENTRIE> entry;
    GDB_SNDTYPE type;
    GDB_SNDINFO info;
    uint32_t reserved;
    float volume;
    ConsolePtr<uint8_t> rawData; // the sample's block; the data starts at its next 64-byte boundary
    uint32_t rawDataSize;
    uint32_t flags;
    uint32_t lipSyncRate;
    uint32_t lipSyncSize;
    ConsolePtr<uint8_t> lipSyncBytes;
    int32_t timeCodeCount;
    ConsolePtr<GDB_SNDTIMECODE> timeCodes; // in reverse order of their chunks
};
static_assert(sizeof(sGDBSND) == 76);

using GDB_MLT_LANGUAGE = uint32_t;

// A loaded multi-language text table: string i is text + offsets[i], i < stringCount.
struct sGDBMLT {
    ConsolePtr<sGDBENTRIE> entry;
    GDB_MLT_LANGUAGE language;
    uint32_t stringCount;
    ConsolePtr<uint32_t> offsets;
    uint32_t textSize;
    ConsolePtr<char> text; // one terminating zero past textSize
};
static_assert(sizeof(sGDBMLT) == 24);

struct LTD_IREF {
    uint32_t words[8];
};
static_assert(sizeof(LTD_IREF) == 32);

enum { GDB_LTD_MAX_IREFS = 64, GDB_LTD_MAX_TEXTS = 256 };

// Loaded localised text of one language.
struct sGDBLTD {
    ConsolePtr<sGDBENTRIE> entry;
    LTD_IREF irefs[GDB_LTD_MAX_IREFS];
    ConsolePtr<char> texts[GDB_LTD_MAX_TEXTS];
    uint8_t textCount;
};
static_assert(sizeof(sGDBLTD) == 3080);

// Index.
bool gdbInitialize(const char* name, sMEMX* pool);
bool gdbRelease();
sGDBENTRIE* gdbReleaseAndPop();
sGDBENTRIE* gdbGetEntrie(const char* name);
sGDBENTRIE* gdbGetEntrie(uint32_t hash);
sGDBENTRIE* gdbGetFirstEntrie(int type);
sGDBENTRIE* gdbGetNextEntrie(sGDBENTRIE* entry);
sGDBENTRIE* gdbGetEntrieFromIndex(uint32_t index);
sGDBENTRIE* gdbGetEntrieFromData(void* data);
// Gives up one reference to a loaded record; at the last, releases it by its entry's type.
bool gdbFree(void* data);
void* gdbLoadWGF(const char* name, int);

sGDBENTRIE* _findentrie(const char* name);
sGDBENTRIE* _findentrie(uint32_t hash);
// Opens the reader on the shared stream where it stands; the entry positions nothing.
void _openentrie(sGDBENTRIE* entry, sUFO* ufo);
bool _closeentrie(sGDBENTRIE* entry, sUFO* ufo);

// Entry loaders: the record of the entry of that name, or null.
sGDBMAP* gdbLoadMAP(const char* name);
sGDBSND* gdbLoadSND(const char* name);
bool LoadLipSync(sUFO* ufo, sGDBSND* sound);
sGDBMLT* gdbLoadMLT(const char* name);
sGDBLTD* gdbLoadLTD(const char* name, const char* language);
_GDB_DELMOR_SCENE* gdbLoadMBR(const char* name);
sGDBMBA* gdbLoadMBA(const char* name);
