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

sGDBSND* gdbLoadSND(const char* name);
_GDB_DELMOR_SCENE* gdbLoadMBR(const char* name);
sGDBMBA* gdbLoadMBA(const char* name);
sGDBMAP* gdbLoadMAP(const char* name);
sGDBMLT* gdbLoadMLT(const char* name);
void gdbFree(void* data);
sGDBENTRY* gdbGetEntrieFromData(void* data);
int delmorScene_GetModelFromId(_GDB_DELMOR_SCENE* scene, uint32_t modelId);
