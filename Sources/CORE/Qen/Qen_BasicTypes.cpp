// Camera, light and node object types and their level-file containers.

#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_IO.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_ISP.h"

// Defines how nodes, cameras and lights behave as scene objects, and reads camera and light
// settings from level-file chunks. The first object of a type builds that type's shared table by
// copying the default one and replacing the entries that differ; later objects just point to it.
// Initialising also resets the type record, so it has to come before loading. Lights do more than
// the others: they keep bounds derived from position and range, and they register with the
// graphics context when there is one.
sQENVTABLE XNodeVTable{};
sQENVTABLE CameraVTable{};
sQENVTABLE LightVTable{};

namespace {

// The first call copies the table the object holds (the default one) into the type's table.
bool NeedsBuild(sQENOBJECT* object, sQENVTABLE& table) {
    // A non-null Release marks the table as built, so every initialise must set that entry.
    if (table.Release) {
        return false;
    }
    // Reached through the object's current table, so pVTable must already be set when an
    // initialise runs and may be switched to the type's table only after this.
    sQENVTABLE* current = object->pVTable->GetVTablePtr(object);
    table = *current;
    return true;
}

// Nodes and cameras have nothing to release, but their entry still has to be callable and non-null
// for NeedsBuild.
void Nothing(sQENOBJECT*) {}

// ---- node

sMTHXFORM* NodeRecord(sQENOBJECT* o) {
    // A node's type record is used directly as a transform, which is why NodeXForm can hand out
    // the record itself.
    return static_cast<sMTHXFORM*>(o->pTypeData);
}
sQENVTABLE* NodeTable(sQENOBJECT*) {
    return &XNodeVTable;
}
sMTHXFORM* NodeXForm(sQENOBJECT* o) {
    return NodeRecord(o);
}
void NodeGetPosition(sQENOBJECT* o, MTH_VECTOR3* p) {
    // Row 3 of the matrix holds the translation.
    const sMTHMATRIX43& m = NodeRecord(o)->Ref;
    *p = MTH_VECTOR3{m.m[3][0], m.m[3][1], m.m[3][2]};
}
void NodeSetPosition(sQENOBJECT* o, MTH_VECTOR3* p) {
    mthX_SetTranslation(NodeRecord(o), p, 0);
}

// ---- camera

sQENOBJ_CAMERA* CameraRecord(sQENOBJECT* o) {
    return static_cast<sQENOBJ_CAMERA*>(o->pTypeData);
}
sQENVTABLE* CameraTable(sQENOBJECT*) {
    return &CameraVTable;
}
void CameraGetPosition(sQENOBJECT* o, MTH_VECTOR3* p) {
    *p = CameraRecord(o)->From;
}

// ---- light

sQENOBJ_LIGHT* LightRecord(sQENOBJECT* o) {
    return static_cast<sQENOBJ_LIGHT*>(o->pTypeData);
}
sQENVTABLE* LightTable(sQENOBJECT*) {
    return &LightVTable;
}
void LightRelease(sQENOBJECT* o) {
    if (pGfxContext) {
        pGfxContext->ReleaseLight(o);
    }
}
void LightGetPosition(sQENOBJECT* o, MTH_VECTOR3* p) {
    *p = LightRecord(o)->Position;
}
void LightSetPosition(sQENOBJECT* o, MTH_VECTOR3* p) {
    LightRecord(o)->Position = *p;
    // The bounds are stored in absolute coordinates, so they must be rebuilt after each move or
    // they would stay at the old place.
    LightVTable.UpdateOWBound(o);
}
void LightUpdateXForm(sQENOBJECT* o) {
    // Position and range are the only inputs to a light's bounds, so there is no matrix to
    // refresh, just the bounds.
    LightVTable.UpdateOWBound(o);
}
sQENBOUNDVOL* LightBound(sQENOBJECT* o) {
    return &LightRecord(o)->Bound;
}
void Cube(const sQENOBJ_LIGHT* l, MTH_VECTOR3* lo, MTH_VECTOR3* hi) {
    *lo = MTH_VECTOR3{l->Position.x - l->Range, l->Position.y - l->Range, l->Position.z - l->Range};
    *hi = MTH_VECTOR3{l->Position.x + l->Range, l->Position.y + l->Range, l->Position.z + l->Range};
}
void LightUpdateWBound(sQENOBJECT* o) {
    sQENOBJ_LIGHT* l = LightRecord(o);
    Cube(l, &l->Bound.WMin, &l->Bound.WMax);
    l->Bound.WCenter = l->Position;
    // The sphere reaches exactly Range, touching the cube's faces but not its corners. With Range
    // 3 the corners lie about 5.2 from the centre, outside the sphere.
    l->Bound.WRadius = l->Range;
}
void LightUpdateOBound(sQENOBJECT* o) {
    sQENOBJ_LIGHT* l = LightRecord(o);
    // The object box gets the same absolute coordinates as the world box. With Position (10, 0, 5)
    // and Range 3, both run from (7, -3, 2) to (13, 3, 8).
    Cube(l, &l->Bound.OMin, &l->Bound.OMax);
}
void LightUpdateOWBound(sQENOBJECT* o) {
    // Called through the table, so a replaced entry takes effect here too.
    LightVTable.UpdateOBound(o);
    LightVTable.UpdateWBound(o);
}
void LightDraw(sQENOBJECT* o) {
    if (pGfxContext) {
        pGfxContext->DrawDisplayCache(o);
    }
}

template <class T> bool ReadValue(sUFO* ufo, T& value) {
    T read{};
    // Read into a temporary so that a failed read leaves the field as it was, for example
    // ShadowFactor at its preset 0.5.
    if (ufoGetChunkData(ufo, &read) == 0) {
        return false;
    }
    value = read;
    return true;
}

// Raw bytes for a field of size bytes. A longer payload gives the field its leading bytes;
// the rest would overwrite the fields after it and is dropped.
void ReadBytes(sUFO* ufo, void* field, unsigned size, const char* what) {
    // With no open chunk the size counts as 0 and the plain read below is used. A 4-byte payload
    // for the 1-byte group takes the branch: one byte is stored, and the skip then passes the rest
    // so that the next header is read from the right place.
    unsigned payload = ufo->top ? ufo->top->size : 0;
    if (payload > size) {
        hlpERROR("\"Level file\": light %s of %u bytes, the first %u kept", what, payload, size);
        ufoReadPieces(ufo, field, size, 1, size);
        ufoSkipChunk(ufo);
        return;
    }
    qenIO_ReadRaw(ufo, field, size);
}

} // namespace

void qenOB_XNODE_Initialize(sQENOBJECT* object) {
    if (NeedsBuild(object, XNodeVTable)) {
        XNodeVTable.Release = Nothing;
        XNodeVTable.GetVTablePtr = NodeTable;
        XNodeVTable.GetXFormPtr = NodeXForm;
        XNodeVTable.GetPosition = NodeGetPosition;
        XNodeVTable.SetPosition = NodeSetPosition;
    }
    // A new node starts with the unit transform, so its record is usable before anything positions
    // it.
    mthX_BuildUnit(NodeRecord(object));
    object->pVTable = &XNodeVTable;
    qenISP_ObjectSetCollide(object, false);
}

void qenOB_CAMERA_Initialize(sQENOBJECT* object) {
    if (NeedsBuild(object, CameraVTable)) {
        // Only these three entries differ for a camera; the rest, SetPosition included, stay as
        // copied from the default table.
        CameraVTable.Release = Nothing;
        CameraVTable.GetVTablePtr = CameraTable;
        CameraVTable.GetPosition = CameraGetPosition;
    }
    // Every field starts at zero, Fov included, until a loader or caller fills it.
    std::memset(object->pTypeData, 0, sizeof(sQENOBJ_CAMERA));
    object->pVTable = &CameraVTable;
}

void qenOB_LIGHT_Initialize(sQENOBJECT* object) {
    if (NeedsBuild(object, LightVTable)) {
        LightVTable.Release = LightRelease;
        LightVTable.GetVTablePtr = LightTable;
        LightVTable.GetPosition = LightGetPosition;
        LightVTable.SetPosition = LightSetPosition;
        LightVTable.UpdateXForm = LightUpdateXForm;
        LightVTable.GetBoundPtr = LightBound;
        LightVTable.UpdateWBound = LightUpdateWBound;
        LightVTable.UpdateOBound = LightUpdateOBound;
        LightVTable.UpdateOWBound = LightUpdateOWBound;
        LightVTable.Draw = LightDraw;
    }
    object->pVTable = &LightVTable;
    sQENOBJ_LIGHT* l = LightRecord(object);
    std::memset(l, 0, sizeof(*l));
    // Both values are set after the clear, which would wipe them, and before RegisterLight, which
    // is given the object with its record ready. GfxSlot must not keep the 0 left by the clear.
    l->Flags = 0x40;
    l->GfxSlot = -1;
    if (pGfxContext) {
        pGfxContext->RegisterLight(object);
    }
}

void qenOB_LIGHT_GfxRegister(sQENOBJECT* object) {
    if (pGfxContext) {
        // Initialising has already registered the light, so the old registration is released first
        // to avoid holding two.
        pGfxContext->ReleaseLight(object);
        pGfxContext->RegisterLight(object);
    }
}

void qenOB_LIGHT_GfxRelease(sQENOBJECT* object) {
    LightRelease(object);
}

void qenIO_LoadCamera(sQENOBJECT* object, sUFO* ufo) {
    sQENOBJ_CAMERA* c = CameraRecord(object);
    sUFO_ChunkHeader h;
    // Each case has to consume its chunk, unknown ids included, or the next header would be read
    // from the wrong position. Fields without a chunk keep their earlier values.
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1:
                ReadValue(ufo, c->From);
                break;
            case 2:
                ReadValue(ufo, c->At);
                break;
            case 3:
                ReadValue(ufo, c->Roll);
                break;
            case 4:
                ReadValue(ufo, c->Fov);
                break;
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

void qenIO_LoadLight(sQENOBJECT* object, sUFO* ufo) {
    sQENOBJ_LIGHT* l = LightRecord(object);
    // Preset before the loop because chunk 7 may be absent, and initialising leaves the factor at
    // 0.
    l->ShadowFactor = 0.5f;
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        switch (h.id) {
            case 1:
                ReadValue(ufo, l->Position);
                break;
            case 3:
                ReadValue(ufo, l->Range);
                break;
            case 4:
                // Replaces the whole word, so the 0x40 set when initialising survives only if the
                // file's value contains it.
                ReadValue(ufo, l->Flags);
                break;
            case 5:
                ReadBytes(ufo, l->Color, sizeof(l->Color), "colour");
                break;
            case 6:
                ReadValue(ufo, l->Exposition);
                break;
            case 7:
                ReadValue(ufo, l->ShadowFactor);
                break;
            case 8:
                ReadValue(ufo, l->Extra0);
                break;
            case 9:
                ReadValue(ufo, l->Extra2);
                break;
            case 10:
                ReadBytes(ufo, &l->DLightGroup, 1, "group");
                break;
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    // Only the fields are filled in here. Bound matches the loaded Position and Range once
    // UpdateOWBound has run.
    ufoEndMaster(ufo);
}
