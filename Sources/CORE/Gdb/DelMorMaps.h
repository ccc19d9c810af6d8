#pragma once
// Model maps: every map of a loaded scene is registered under a model map id, whose model map
// slot receives the map's texture and description.

#include <cstdint>

#include "CORE/Gdb/DelMorScene.h"

struct sUFO;
struct sMEMX;
struct PS2_MAPINFO;
struct PS2_MAPSLOT;
class CPS2_Texture;

constexpr int DELMOR_MAP_IDS = 1024;
// Map record using each id, null when the id is free.
extern _GDB_DELMOR_MAP* g_DelMorMapId[DELMOR_MAP_IDS];
// Id of the environment map the development loader shares between scenes, -1 = none.
extern int gEnvMapslot;

// Registers map i of the scene under the lowest free id; null (id -1) when none is free.
PS2_MAPINFO* gfxDelMorSetMap(_GDB_DELMOR_SCENE* scene, int map, CPS2_Texture* texture,
                             uint32_t width, uint32_t height);
void ps2_sys_DML_Reset();

// Development loader of 8-bit maps with an optional separate alpha channel.
void DML_LoadMap(sUFO* ufo, sMEMX* pool, _GDB_DELMOR_SCENE* scene, int map, int kind);
void ps2_sys_DML_ReadAlphaChannel(sUFO* ufo, _GDB_DELMOR_SCENE* scene, int map, sMEMX* pool);
void DML_LoadMapDDS();
void DML_LoadMap32();

// Model drawing state: the model map slot of an id, and building it from a map record.
PS2_MAPSLOT* ps2_sysGetDelMorSlotPtr(int id);
void ps2_sys_LoadDMMTexture(_GDB_DELMOR_MAP* map, int id);
// The graphics device's slot builder for a model map.
int ps2_sys_BuildMapSlot(PS2_MAPSLOT* slot, _GDB_DELMOR_MAP* map, int noMip, short index);
