/*
 * Carries requests from level scripts to the object, graphics, animation and sound systems, with
 * untyped pointers and plain numbers on the script side. Object calls mostly go through
 * typeRecord, which checks the type tag and yields the typed record; on a mismatch the request is
 * traced and dropped with a null, zero or no effect. Graphics and sound calls do nothing, or
 * return 0, while their context pointer is null. Callers reach the active service object through
 * vseServices, which falls back to a built-in instance unless another is installed. The level
 * block set by qenVSSvc_SetLevel is shared state: animation creation takes its pool from it, so it
 * has to be published first.
 */
#include "CORE/ScriptVM/VseEngineServices.h"

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/Aud/Aud_Common/Aud_CakeForm.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_Mesh.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "CORE/Qen/Qen_XGone.h"

namespace {
// Published by the level engine when it becomes current.
sQENVSLEVEL gLevel{};
} // namespace

// Hands out a copy, so changing the result does not alter the published level; that takes a call
// to qenVSSvc_SetLevel.
sQENVSLEVEL qenVSSvc_Level() {
    return gLevel;
}

void qenVSSvc_SetLevel(const sQENVSLEVEL& level) {
    gLevel = level;
}

// Defaults on the object engine and the pieces' minimal interfaces.
void cVSESERVICES::ForEachSymbolObject(void (*add)(void*, void*), void* user) {
    // Follows the chain of used tags by index, from FirstTag through NextUsed until -1, and walks
    // each tag's object list. Without an engine or tag table the callback is never called.
    sQENENGINE* e = qenEngine;
    if (!e || !e->pTags) {
        return;
    }
    for (int16_t t = e->FirstTag; t != -1; t = e->pTags[t].NextUsed) {
        // The next pointer is read only after add returns, so the callback must not free or unlink
        // the object it is given.
        for (sQENOBJECT* o = e->pTags[t].pFirst; o; o = o->pNext) {
            // Objects with flag bit 0x8 get no symbol, whatever their type.
            if (o->Flags & 0x8) {
                continue;
            }
            if (o->Type == QEN_OBJECT_XGONE && XGoneNoScriptSymbol(o)) {
                continue;
            }
            add(o, user);
        }
    }
}

bool cVSESERVICES::XGoneNoScriptSymbol(void* object) {
    // The XGONE record keeps the level file's byte at offset 22 (after the outline and edge
    // pointers, the 6-byte infos, the height and the spare short).
    const auto* data = static_cast<const uint8_t*>(static_cast<sQENOBJECT*>(object)->pTypeData);
    // A missing record counts as "not excluded", so such an object is still passed on as a symbol.
    return data && data[22] != 0;
}

bool cVSESERVICES::LibraryInitializeSymbols() {
    // The behaviour library's hook is optional; false tells the caller that nothing was
    // initialised.
    if (!qenBehaviourLib.InitializeSymbols) {
        return false;
    }
    qenBehaviourLib.InitializeSymbols();
    return true;
}

void* cVSESERVICES::GetCurrentCamera() {
    return qenGL_GetCurrentCamera();
}
void cVSESERVICES::SetCurrentCamera(void* camera) {
    qenGL_SetCurrentCamera(static_cast<sQENOBJECT*>(camera));
}
void* cVSESERVICES::GetInputFocus() {
    return qenGL_GetInputFocus();
}
void cVSESERVICES::SetInputFocus(void* object) {
    qenGL_SetInputFocus(static_cast<sQENOBJECT*>(object));
}

namespace {
// The type record of a script-supplied object, or null (traced) when it is of another type.
template <class T> T* typeRecord(void* object, uint32_t type, const char* what) {
    // Checks in order: object present, type tag equal, record present. A null object is traced as
    // type 0. The static_cast at the end is sound only because the tag was compared first, so T
    // and type must be given as a matching pair.
    auto* o = static_cast<sQENOBJECT*>(object);
    if (!o || o->Type != type || !o->pTypeData) {
        hlpERROR("%s: object of type %u refused", what, o ? unsigned(o->Type) : 0u);
        return nullptr;
    }
    return static_cast<T*>(o->pTypeData);
}

// For engine calls that take the object rather than its record: runs the same check, then returns
// the object itself.
sQENOBJECT* xgone(void* object, const char* what) {
    return typeRecord<sQENOBJ_XGONE>(object, QEN_OBJECT_XGONE, what)
               ? static_cast<sQENOBJECT*>(object)
               : nullptr;
}

// The natives hand over 16-bit colours; the type's setters take the 32-bit word and convert it
// themselves, so widen exactly (the conversion keeps the five high bits of each channel).
uint32_t colour32(uint16_t c) {
    // Moves the channels from bits 15-11, 10-6 and 5-1 to the top five bits of the three upper
    // bytes. Bit 0 of the input is dropped and the lowest byte stays 0. For example 0xFFFF becomes
    // 0xF8F8F800, and 0xF800 becomes 0xF8000000.
    return uint32_t((c >> 11) & 31) << 27 | uint32_t((c >> 6) & 31) << 19 |
           uint32_t((c >> 1) & 31) << 11;
}

// Needed ahead of the modulo in the map setters: a signed remainder keeps the minus sign, so -1
// would stay -1 and turn into 255 when narrowed to uint8_t.
bool mapRefused(int map, const char* what) {
    if (map < 0) {
        hlpERROR("%s: map %d refused", what, map);
        return true;
    }
    return false;
}
} // namespace

// Any nonzero value switches collision on, not just 1.
void cVSESERVICES::ObjectSetCollide(void* object, int collide) {
    qenISP_ObjectSetCollide(static_cast<sQENOBJECT*>(object), collide != 0);
}
int cVSESERVICES::XGoneCheckVectorInto(void* object, MTH_VECTOR3* point) {
    sQENOBJECT* o = xgone(object, "XGone:IsVectorIn");
    // A refused object or a null point reads as "not inside".
    return o && point ? qenOB_XGONE_CheckVectorInto(o, point) : 0;
}
int cVSESERVICES::XGoneBandCount(void* object) {
    auto* r = typeRecord<sQENOBJ_XGONE>(object, QEN_OBJECT_XGONE, "XGone:SetBandColor");
    // There is one band per outline vertex, but without an edge array there is nothing to colour,
    // so the count is 0 even if vertices exist.
    return r && r->Edges ? r->VertexCount : 0;
}
void cVSESERVICES::XGoneSetBandColor(void* object, int band, uint16_t colour) {
    if (sQENOBJECT* o = xgone(object, "XGone:SetBandColor")) {
        qenOB_XGONE_SetBandColor(o, band, colour32(colour));
    }
}
void cVSESERVICES::XGoneSetSideColor(void* object, int side, uint16_t colour) {
    if (sQENOBJECT* o = xgone(object, "XGone:SetSideColor")) {
        qenOB_XGONE_SetSideColor(o, side, colour32(colour));
    }
}
void cVSESERVICES::XGoneSetBandMap(void* object, int map) {
    if (sQENOBJECT* o = xgone(object, "XGone:SetBandMap")) {
        qenOB_XGONE_SetBandMap(o, map);
    }
}
void cVSESERVICES::XGoneSetSideMap(void* object, int side, int map) {
    if (sQENOBJECT* o = xgone(object, "XGone:SetSideMap")) {
        qenOB_XGONE_SetSideMap(o, side, map);
    }
}

void cVSESERVICES::SpriteSetColor(void* object, int vertex, uint32_t colour) {
    auto* r = typeRecord<sQENOBJ_SPRITE>(object, QEN_OBJECT_SPRITE, "Sprite:SetColor");
    if (r) {
        // The index wraps instead of being refused: 5 writes entry 1 and -1 writes entry 3. The UV
        // calls differ, as they reject anything outside 0 to 3.
        r->Color[vertex & 3] = colour;
    }
}
void cVSESERVICES::SpriteSetMap(void* object, int map) {
    auto* r = typeRecord<sQENOBJ_SPRITE>(object, QEN_OBJECT_SPRITE, "Sprite:SetMap");
    if (r && !mapRefused(map, "Sprite:SetMap")) {
        // Numbers past the last slot wrap round, so a map equal to QEN_NUM_MAPSLOTS selects slot
        // 0. The wrapped value is what gets stored.
        r->MapSlot = uint8_t(map % QEN_NUM_MAPSLOTS);
    }
}
void cVSESERVICES::SpriteSetFlag2D(void* object, int on) {
    auto* r = typeRecord<sQENOBJ_SPRITE>(object, QEN_OBJECT_SPRITE, "Sprite:SetFlag2D");
    if (r) {
        // Changes just the 2D bit; the sprite's other flags are kept.
        r->Flags = on ? uint16_t(r->Flags | QEN_SPRITE_2D) : uint16_t(r->Flags & ~QEN_SPRITE_2D);
    }
}
namespace {
// The script's vertex index reaches four-entry arrays; outside 0..3 it is refused.
sQENOBJ_SPRITE* spriteVertex(void* object, int vertex, const char* what) {
    auto* r = typeRecord<sQENOBJ_SPRITE>(object, QEN_OBJECT_SPRITE, what);
    // A null record passes straight through to the return, since typeRecord has already traced it;
    // only a bad index adds a trace here.
    if (r && (vertex < 0 || vertex > 3)) {
        hlpERROR("%s: vertex %d refused", what, vertex);
        return nullptr;
    }
    return r;
}
} // namespace
void cVSESERVICES::SpriteGetUV(void* object, int vertex, float* u, float* v) {
    if (auto* r = spriteVertex(object, vertex, "Sprite:GetUV")) {
        // Either output may be null when the caller wants one coordinate. After a refusal both are
        // left unwritten, so callers should set them beforehand.
        if (u) {
            *u = r->u[vertex];
        }
        if (v) {
            *v = r->v[vertex];
        }
    }
}
void cVSESERVICES::SpriteSetUV(void* object, int vertex, float u, float v) {
    if (auto* r = spriteVertex(object, vertex, "Sprite:SetUV")) {
        r->u[vertex] = u;
        r->v[vertex] = v;
    }
}
void cVSESERVICES::MeshSetMap(void* object, int meshMap, int map) {
    auto* r = typeRecord<sQENOBJ_MESH>(object, QEN_OBJECT_MESH, "Mesh:SetMap");
    if (r && !mapRefused(map, "Mesh:SetMap")) {
        // The mesh's own map index wraps at 16, so 17 changes entry 1, while the shared slot
        // number wraps at QEN_NUM_MAPSLOTS.
        r->MapSlots[meshMap & 15] = uint8_t(map % QEN_NUM_MAPSLOTS);
    }
}
void cVSESERVICES::LightSetState(void* object, float range, float exposition, uint8_t red,
                                 uint8_t green, uint8_t blue) {
    auto* r = typeRecord<sQENOBJ_LIGHT>(object, QEN_OBJECT_LIGHT, "Light:SetState");
    if (r) {
        r->Range = range;
        r->Exposition = exposition;
        r->Color[0] = red;
        r->Color[1] = green;
        r->Color[2] = blue;
    }
}
// Like the three accessors after it, returns a pointer into the live camera record. Writing
// through it changes the camera directly, and it must not be kept beyond the object's life. An
// object of another type gives null.
MTH_VECTOR3* cVSESERVICES::CameraFrom(void* object) {
    auto* r = typeRecord<sQENOBJ_CAMERA>(object, QEN_OBJECT_CAMERA, "Camera");
    return r ? &r->From : nullptr;
}
MTH_VECTOR3* cVSESERVICES::CameraAt(void* object) {
    auto* r = typeRecord<sQENOBJ_CAMERA>(object, QEN_OBJECT_CAMERA, "Camera");
    return r ? &r->At : nullptr;
}
float* cVSESERVICES::CameraRoll(void* object) {
    auto* r = typeRecord<sQENOBJ_CAMERA>(object, QEN_OBJECT_CAMERA, "Camera");
    return r ? &r->Roll : nullptr;
}
float* cVSESERVICES::CameraFov(void* object) {
    auto* r = typeRecord<sQENOBJ_CAMERA>(object, QEN_OBJECT_CAMERA, "Camera");
    return r ? &r->Fov : nullptr;
}
bool cVSESERVICES::LightWorldBox(void* light, MTH_VECTOR3* min, MTH_VECTOR3* max) {
    // The graphics context lists light records, not objects.
    auto* r = static_cast<sQENOBJ_LIGHT*>(light);
    // With no type tag to compare here, the caller must pass a light record, such as an entry from
    // GetDLights. On false, min and max are untouched.
    if (!r) {
        return false;
    }
    *min = r->Bound.WMin;
    *max = r->Bound.WMax;
    return true;
}

void* cVSESERVICES::JitLoad(int kind, const char* name) {
    // The result's meaning depends on kind: 0 gives a slot number dressed as a pointer, which must
    // not be dereferenced, while 1 to 4 give what the matching loader returns. An unknown kind
    // gives null, the same word as slot 0.
    switch (kind) {
        case 0:
            // The slot number stands in the pointer's word: -1 reads as 0xFFFFFFFF, as the
            // console's scripts test it.
            return hostPtr(uint32_t(qenSD_JitLoadMAP(name)));
        case 1:
            return qenSD_JitLoadMBR(name);
        case 2:
            return qenSD_JitLoadMLT(name);
        case 3:
            return qenSD_JitLoadMBA(name);
        case 4:
            return qenSD_JitLoadSND(name);
        default:
            return nullptr;
    }
}

void* cVSESERVICES::GdbLoadMap(const char* name) {
    return gdbLoadMAP(name);
}
void cVSESERVICES::GdbFree(void* data) {
    gdbFree(data);
}
uint32_t cVSESERVICES::NameToElementID(const char* name) {
    return qenOB_DELMORMESH_NameToElementID(name);
}
int cVSESERVICES::NodeQuery(void* object, uint32_t id, int kind, void* out) {
    auto* r = typeRecord<struct QEN_OBJECT_DELMORMESH>(object, QEN_OBJECT_DELMORMESH,
                                                       "DelMorMesh:GetNode");
    if (!r || !out) {
        return 0;
    }
    // The kind decides what out must point to: 0 and 2 write a vector, 1 and 3 write a 4x3 matrix.
    // 0 and 1 answer in world space, 2 and 3 in the Qen space. Since out is untyped, a caller that
    // mixes these up would have the wrong amount of memory overwritten.
    switch (kind) {
        case 0:
            return r->GetNodeWorldPosition(id, static_cast<MTH_VECTOR3*>(out));
        case 1:
            return r->GetNodeWorldMatrix(id, static_cast<sMTHMATRIX43*>(out));
        case 2:
            return r->GetNodeQenSpacePosition(id, static_cast<MTH_VECTOR3*>(out));
        case 3:
            return r->GetNodeQenSpaceMatrix(id, static_cast<sMTHMATRIX43*>(out));
        default:
            return 0;
    }
}
void cVSESERVICES::DelMorSetMaterialToSlot(void* object, uint32_t material, int slot) {
    // Only the check matters here; the setter takes the object, so the record is not kept.
    if (typeRecord<struct QEN_OBJECT_DELMORMESH>(object, QEN_OBJECT_DELMORMESH,
                                                 "DelMor:SetMaterialToSlot")) {
        qenOB_DELMORMESH_SetMaterialToSlot(static_cast<sQENOBJECT*>(object), material, slot);
    }
}
void cVSESERVICES::DelMorSetAlpha(void* object, uint8_t alpha) {
    auto* r =
        typeRecord<struct QEN_OBJECT_DELMORMESH>(object, QEN_OBJECT_DELMORMESH, "DelMor:SetAlpha");
    if (r) {
        r->Opacity = alpha;
    }
}
namespace {
// The query's filter, for the one query running (main thread only).
int (*gMeshFilter)(void*, void*);
// Has the exact signature the hit volume expects and passes the call on to the untyped filter,
// which avoids calling a function through a pointer of a different type.
int meshFilter(sQENOBJECT* object, sQENHITVOL* volume) {
    return gMeshFilter(object, volume);
}
} // namespace

// Model objects only; the world faces are not searched.
void cVSESERVICES::QueryMeshesInBox(const MTH_VECTOR3* centre, const MTH_VECTOR3* half,
                                    int (*filter)(void*, void*)) {
    if (!centre || !half || !filter) {
        return;
    }
    // Builds a box volume limited to model objects, then adds the no-faces flag. Initialisation
    // comes first so that the flag and the filter are set on an already prepared volume.
    sQENHITVOL volume;
    qenGC_InitHitVol(&volume, 0, centre, half, QEN_OBJECT_DELMORMESH, nullptr);
    volume.VolFlags |= QEN_HITVOL_NOFACES;
    volume.pFilter = &meshFilter;
    // Must be set before the search starts, because meshFilter calls through it for the
    // candidates. It is cleared afterwards, so a filter must not start another such query: the
    // inner one would leave the outer one with a null pointer.
    gMeshFilter = filter;
    qenGC_FindHitVol(&volume);
    gMeshFilter = nullptr;
}
void cVSESERVICES::MeshInvalidateLighting(void* object) {
    auto* r = typeRecord<struct QEN_OBJECT_DELMORMESH>(object, QEN_OBJECT_DELMORMESH,
                                                       "DL:SetColor relight");
    if (r) {
        r->ReservedFloat = -1e8f; // below any lighting value: forces a recompute
    }
}
const sMTHMATRIX43* cVSESERVICES::ObjectMatrix(void* object) {
    auto* o = static_cast<sQENOBJECT*>(object);
    // Objects without a method table or a transform give null. Otherwise the result points into
    // the object's own transform, so it follows later changes and lasts only as long as that
    // transform.
    sMTHXFORM* x = o && o->pVTable ? o->pVTable->GetXFormPtr(o) : nullptr;
    return x ? &x->Ref : nullptr;
}
void* cVSESERVICES::AnmCreate(void* object, int package) {
    auto* mesh =
        typeRecord<struct QEN_OBJECT_DELMORMESH>(object, QEN_OBJECT_DELMORMESH, "AnmMax:Create");
    if (!mesh) {
        return nullptr;
    }
    // The package number comes from a script and may name shared data of any kind, so the entry's
    // type is compared before the data is cast to an animation package.
    sGDBENTRIE* entry = qenSD_GetEntrieAt(package);
    if (!entry || entry->type != GDB_TYPE_MBA) {
        hlpERROR("AnmMax:Create: shared data %d is no animation package", package);
        return nullptr;
    }
    return delmoranmSysCreate(mesh, static_cast<sGDBMBA*>(qenSD_GetMBAAt(package)),
                              qenVSSvc_Level().pool);
}
bool cVSESERVICES::AnmNodeFrame(void* s, uint32_t node, float* rotation, MTH_VECTOR3* translation) {
    const auto* system = static_cast<DELMORANM_SYSTEM*>(s);
    const DELMORANM_CONTEXT* c = system ? system->pCurrent->pContext : nullptr;
    // The track stays -1 when there is no context, no animation, or no track for this node hash.
    // All of these return false with rotation and translation unwritten.
    int track = c && c->pAnim ? c->pAnim->NodeIndexFromNodeHash(node) : -1;
    if (track < 0) {
        return false;
    }
    CDelXForm x;
    // The sample position is time multiplied by frame rate, so a Time of 0.5 at a FrameRate of 30
    // samples frame 15. Fractional positions are passed on as they are.
    CDelMorManager().InterpolateFrame(c->pAnim, c->Time * c->pAnim->FrameRate, track, &x);
    // The caller's rotation array needs room for four floats, filled in the order x, y, z, w.
    rotation[0] = x.Rotation.x, rotation[1] = x.Rotation.y;
    rotation[2] = x.Rotation.z, rotation[3] = x.Rotation.w;
    *translation = x.Translation;
    return true;
}
void cVSESERVICES::AnmPlay(void* s, uint32_t id, float duration, float blend, uint32_t flags) {
    delmoranmSysPushAnim(static_cast<DELMORANM_SYSTEM*>(s), id, duration, blend, flags, nullptr);
}
void cVSESERVICES::AnmDestroy(void* s) {
    delmoranmSysDestroy(static_cast<DELMORANM_SYSTEM*>(s));
}
int cVSESERVICES::AnmGetLoopCount(void* s) {
    return static_cast<int>(delmoranmSysGetLoopCnt(static_cast<DELMORANM_SYSTEM*>(s)));
}
void cVSESERVICES::AnmUpdate(void* s, float elapsed) {
    delmoranmSysIntegrateTime(static_cast<DELMORANM_SYSTEM*>(s), nullptr, elapsed);
}
// The result is 0 whether or not anything was drawn, so it cannot be used to detect a missing
// graphics context.
int cVSESERVICES::DrawNeon(void* setup) {
    if (pGfxContext) {
        pGfxContext->DrawNeon(static_cast<sGFXNEONSETUP*>(setup));
    }
    return 0;
}
void cVSESERVICES::SetFontSlot(void* map, int slot) {
    if (pGfxContext) {
        pGfxContext->SetFontSlot(static_cast<sGDBMAP*>(map), slot);
    }
}
void cVSESERVICES::SetDLightColor(int group, uint32_t colour) {
    if (pGfxContext) {
        pGfxContext->SetDLightColor(group, colour);
    }
}
uint32_t cVSESERVICES::GetDLightColor(int group) {
    return pGfxContext ? pGfxContext->GetDLightColor(group) : 0;
}
int cVSESERVICES::GetDLights(int group, void*** lights) {
    if (!pGfxContext) {
        return 0;
    }
    // The entries are light records rather than objects, which is the form LightWorldBox takes.
    // Without a graphics context the function returns 0 before this point and *lights keeps its
    // old value, so the count has to be checked first.
    sQENOBJ_LIGHT** list = nullptr;
    int n = pGfxContext->GetDLights(group, &list);
    *lights = reinterpret_cast<void**>(list);
    return n;
}

namespace {
// Adapts the sound system's callback signature to vseSndFinished; object is the finishObject given
// when the sound was started.
unsigned int sndFinished(AUD_CALLBACK_REASON reason, unsigned int value, void* object) {
    return static_cast<unsigned int>(vseSndFinished(reason, value, object));
}
} // namespace

void cVSESERVICES::SndSetCurveConst(float coef) {
    // A single value for all cake sounds, not a setting of one handle.
    CakeForm::CurveConst = coef;
}

uint32_t cVSESERVICES::SndPlay(int snd, int priority, float volume, float pitch, int loops,
                               void* finishObject) {
    if (!pAudContext) {
        // 0 stands for "no sound started" when there is no audio context.
        return 0;
    }
    AUD_BASIC_SOUND b;
    // Has to run before the fields are filled in: the flags are ORed onto what it sets, and fields
    // not assigned below keep its defaults.
    pAudContext->InitSoundStruct(&b);
    b.sound = static_cast<sGDBSND*>(qenSD_GetSndAt(snd));
    b.priority = priority;
    b.volume = volume;
    b.pitch = pitch;
    b.flags |= AUD_FLAG_MUSIC;
    // The callback is hooked up only when there is an object to notify, and the mask limits it to
    // the finished event. The object's pointer is stored with the sound, so it should stay valid
    // until the sound ends.
    if (finishObject) {
        b.callback = sndFinished;
        b.callbackUser = finishObject;
        b.callbackMask = AUD_CALLBACK_MASK_FINISHED;
    }
    return pAudContext->QuickPlaySound(&b, loops);
}

uint32_t cVSESERVICES::SndPlayPos(int snd, const MTH_VECTOR3* position, int priority, float volume,
                                  float pitch, float outerRadius, float innerRadius, int loops,
                                  void* finishObject) {
    if (!pAudContext) {
        return 0;
    }
    AUD_CAKE_SOUND b;
    pAudContext->InitSoundStruct(&b);
    b.sound = static_cast<sGDBSND*>(qenSD_GetSndAt(snd));
    b.priority = priority;
    b.volume = volume;
    b.pitch = pitch;
    b.outerRadius = outerRadius;
    b.innerRadius = innerRadius;
    // With no position given, the sound keeps whatever InitSoundStruct put there.
    if (position) {
        b.position = *position;
    }
    if (finishObject) {
        b.callback = sndFinished;
        b.callbackUser = finishObject;
        b.callbackMask = AUD_CALLBACK_MASK_FINISHED;
    }
    return pAudContext->QuickPlaySound(&b, loops);
}

void cVSESERVICES::SndStop(uint32_t handle, float fade) {
    if (pAudContext) {
        pAudContext->StopSound(handle, fade);
    }
}

void cVSESERVICES::SndSetCake(uint32_t handle, float innerRadius, float innerVolume,
                              float outerRadius, float outerVolume, const MTH_VECTOR3* position) {
    if (pAudContext) {
        // The sound system gets a pointer to a local copy, so the caller's vector cannot be
        // altered. A null position is passed on as null rather than as the zero vector, which
        // would read as a real place at the origin.
        MTH_VECTOR3 p = position ? *position : MTH_VECTOR3{};
        pAudContext->SetSoundCake(handle, innerRadius, innerVolume, outerRadius, outerVolume,
                                  nullptr, position ? &p : nullptr, nullptr, nullptr);
    }
}

void cVSESERVICES::SndSetVolume(uint32_t handle, float volume) {
    if (pAudContext) {
        pAudContext->SetSoundVolume(handle, volume);
    }
}

void cVSESERVICES::SndSetListener(const MTH_VECTOR3* position, const MTH_VECTOR3* front,
                                  const MTH_VECTOR3* top) {
    // Position is required and its absence drops the whole update. Front and top are each optional
    // and reach the audio context as null when not given.
    if (pAudContext && position) {
        MTH_VECTOR3 f = front ? *front : MTH_VECTOR3{};
        MTH_VECTOR3 t = top ? *top : MTH_VECTOR3{};
        pAudContext->SetListener(*position, front ? &f : nullptr, top ? &t : nullptr);
    }
}

namespace {
cVSESERVICES gMinimal;
// Starts at the built-in instance and is never set to null, so callers of vseServices need no null
// check.
cVSESERVICES* gServices = &gMinimal;
} // namespace

cVSESERVICES* vseServices() {
    return gServices;
}

// Passing null goes back to the built-in instance. The previous object is returned so that a
// caller can reinstall it later. Only the pointer is stored: the installed object stays the
// caller's and must outlive its use here.
cVSESERVICES* vseServicesInstall(cVSESERVICES* services) {
    cVSESERVICES* previous = gServices;
    gServices = services ? services : &gMinimal;
    return previous;
}
