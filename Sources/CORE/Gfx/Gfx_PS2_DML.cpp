// The context's model render-data and model-map operations: the model loaders do the work.
#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/DelMorRenderData.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gfx/Gfx_PS2.h"

// The leading :: selects the loader function; without it the name would find this method again and
// recurse. The result is 1 whatever the loader did.
int cGFXCONTEXT_PS2::DML_Load_IB_VB(sUFO* ufo, sMEMX* pool, GDB_DELMOR_RENDERDATA* data,
                                    int vertexFormat, MTH_VECTOR3* centre, float scale) {
    ::DML_Load_IB_VB(ufo, pool, data, uint32_t(vertexFormat), centre, scale);
    return 1;
}

int cGFXCONTEXT_PS2::DML_Load_TB(sUFO* ufo, sMEMX* pool, GDB_DELMOR_RENDERDATA* data) {
    ::DML_Load_TB(ufo, pool, data);
    return 1;
}

void cGFXCONTEXT_PS2::DML_FreeRenderBuffers(sMEMX* pool, GDB_DELMOR_RENDERDATA* data) {
    ::DML_FreeRenderBuffers(pool, data);
}

void cGFXCONTEXT_PS2::DML_FreeBitmap(sMEMX* pool, _GDB_DELMOR_MAP* map) {
    ::DML_FreeBitmap(pool, map);
}

// None of the arguments reach the loader, and the result is 0, unlike DML_LoadMap.
int cGFXCONTEXT_PS2::DML_LoadMapDDS(sUFO*, sMEMX*, _GDB_DELMOR_SCENE*, unsigned int) {
    ::DML_LoadMapDDS();
    return 0;
}

int cGFXCONTEXT_PS2::DML_LoadMap32(sUFO*, sMEMX*, _GDB_DELMOR_SCENE*, unsigned int) {
    ::DML_LoadMap32();
    return 0;
}

int cGFXCONTEXT_PS2::DML_LoadMap(sUFO* ufo, sMEMX* pool, _GDB_DELMOR_SCENE* scene, unsigned int map,
                                 int kind) {
    ::DML_LoadMap(ufo, pool, scene, int(map), kind);
    // Says that the loader was called, not that the map arrived.
    return 1;
}
