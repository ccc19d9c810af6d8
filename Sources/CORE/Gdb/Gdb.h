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

sGDBSND* gdbLoadSND(const char* name);
_GDB_DELMOR_SCENE* gdbLoadMBR(const char* name);
sGDBMBA* gdbLoadMBA(const char* name);
sGDBMAP* gdbLoadMAP(const char* name);
sGDBMLT* gdbLoadMLT(const char* name);
void gdbFree(void* data);
sGDBENTRY* gdbGetEntrieFromData(void* data);
int delmorScene_GetModelFromId(_GDB_DELMOR_SCENE* scene, uint32_t modelId);
