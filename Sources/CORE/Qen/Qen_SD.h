#pragma once
// Shared level data: the engine's table of loaded graphics-database entries, its palette and
// map slots, and the data loaded on demand while a level runs.

#include <cstdint>

struct sGDBENTRIE;
struct sGDBSND;
struct sGDBMBA;
struct sGDBMLT;
struct _GDB_DELMOR_SCENE;

void qenSD_Initialize();
void qenSD_Release();
void qenSD_InitGfx();
void qenSD_InitAud();

sGDBENTRIE* qenSD_GetEntrieAt(int index);
void qenSD_SetEntrieAt(int index, void* data);
void qenSD_SetEntrie(void* data, int index);
int qenSD_SetNewEntrie(void* data);
int qenSD_GetFreeEntrie();
int qenSD_GetFirstEntrie(uint32_t kind);
int qenSD_GetNextEntrie(int index);
int qenSD_FindDataIdxByPtr(void* data);
int qenSD_FindDataIdxByName(const char* name);
// 1 when the word is the address of loaded data of that kind the level holds, in its shared
// table or its just-in-time loads; the word itself is never followed.
int qenSD_HoldsData(uint32_t word, uint32_t kind);
// Loads a database entry of the given kind (sound, scene or animated mesh); null, traced, for
// any other kind.
void* qenSD_LoadKind(const char* name, uint32_t kind);
int qenSD_LoadData(const char* name, uint32_t kind, int hint);

void* qenSD_GetSndAt(int index);
void* qenSD_GetMeshAt(int index);
void* qenSD_GetDelMorMeshAt(int index);
void* qenSD_GetKeyAt(int index);
void* qenSD_GetRawAt(int index);
void* qenSD_GetMBAAt(int index);
void* qenSD_GetLTDAt(int index);
void* qenSD_GetAniAt(int index);

int qenSD_CheckMapValide(int slot);

void qenSD_JitInitialize();
void qenSD_JitRelease();
int qenSD_JitLoadMAP(const char* name);
int qenSD_JitLoadALPHAMAP(const char* name, const char* alphaName);
sGDBSND* qenSD_JitLoadSND(const char* name);
sGDBMLT* qenSD_JitLoadMLT(const char* name);
_GDB_DELMOR_SCENE* qenSD_JitLoadMBR(const char* name);
sGDBMBA* qenSD_JitLoadMBA(const char* name);
