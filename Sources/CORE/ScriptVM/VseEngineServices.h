#pragma once
// What the script machine needs of engine pieces that are not built yet: the level's script
// state (held by the level engine), the object walk for the symbol table, the behaviour
// library's native registration, audio, collision, object-type records and game-loop state.
// The bodies here are minimal; the pieces that own these services replace them.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/ScriptVM/QenVS.h"

struct sMEMX;

// The level's script engine, thread and handler lists.
struct sQENVSLEVEL {
    sVSEENGINE* engine;
    sVSETHREAD* thread;
    sQENVSHANDLER* drawHandlers;
    int* drawCount;
    sQENVSHANDLER* updateHandlers;
    int* updateCount;
    sMEMX* pool; // the level memory pool
};
// The current level's script state; null members when no level is loaded.
sQENVSLEVEL qenVSSvc_Level();
// Publishes the level state (the level engine, when it becomes current or goes).
void qenVSSvc_SetLevel(const sQENVSLEVEL& level);

// Engine services the natives reach through one replaceable table. Default bodies call the
// built pieces (object types, world, game loop, shared data) and answer "nothing there" for
// the rest; an object of the wrong type is refused with a trace. Tests install recording fakes.
class cVSESERVICES {
public:
    virtual ~cVSESERVICES() = default;

    // Calls add(object) for every object that gets a symbol, in symbol order: the used tags
    // in chain order, each tag's objects in list order, without static-location objects
    // (flag 8) and XGONE objects marked to stay out of the table.
    virtual void ForEachSymbolObject(void (*add)(void* object, void* user), void* user);
    virtual bool XGoneNoScriptSymbol(void* object);
    // Runs the behaviour library's native registration; false when no library is installed.
    virtual bool LibraryInitializeSymbols();

    // Game loop: current camera and input focus.
    virtual void* GetCurrentCamera();
    virtual void SetCurrentCamera(void* camera);
    virtual void* GetInputFocus();
    virtual void SetInputFocus(void* object);

    // World tree and extruded volumes.
    virtual void ObjectSetCollide(void* object, int collide);
    virtual int XGoneCheckVectorInto(void* object, MTH_VECTOR3* point);

    // Object type records. Colours arrive converted; indices arrive reduced.
    virtual int XGoneBandCount(void* object);
    virtual void XGoneSetBandColor(void* object, int band, uint16_t colour);
    virtual void XGoneSetSideColor(void* object, int side, uint16_t colour);
    virtual void XGoneSetBandMap(void* object, int map);
    virtual void XGoneSetSideMap(void* object, int side, int map);
    virtual void DelMorSetAlpha(void* object, uint8_t alpha);
    virtual void SpriteSetColor(void* object, int vertex, uint32_t colour);
    virtual void SpriteSetMap(void* object, int map);
    virtual void SpriteSetFlag2D(void* object, int on);
    virtual void SpriteGetUV(void* object, int vertex, float* u, float* v);
    virtual void SpriteSetUV(void* object, int vertex, float u, float v);
    virtual void MeshSetMap(void* object, int meshMap, int map);
    virtual void LightSetState(void* object, float range, float exposition, uint8_t r, uint8_t g,
                               uint8_t b);
    // Camera record fields (null when the object has none).
    virtual MTH_VECTOR3* CameraFrom(void* object);
    virtual MTH_VECTOR3* CameraAt(void* object);
    virtual float* CameraRoll(void* object);
    virtual float* CameraFov(void* object);

    // Just-in-time loads of the shared data and the graphics database.
    // kind: 0 MAP (answers the map slot as the word) 1 MBR 2 MLT 3 MBA 4 SND
    virtual void* JitLoad(int kind, const char* name);
    virtual void* GdbLoadMap(const char* name);
    virtual void GdbFree(void* data);

    // Model node queries (0 when the node is not in the model).
    // kind: 0 world position, 1 world matrix, 2 local position, 3 local matrix.
    virtual int NodeQuery(void* object, uint32_t id, int kind, void* out);
    virtual uint32_t NameToElementID(const char* name);
    virtual void DelMorSetMaterialToSlot(void* object, uint32_t material, int slot);

    // Model animation.
    // The animation system of a model object over a shared-data animation package, in the
    // level pool; null (traced) for another kind of object or entry.
    virtual void* AnmCreate(void* object, int package);
    virtual void AnmPlay(void* system, uint32_t id, float duration, float blend, uint32_t flags);
    virtual void AnmDestroy(void* system);
    virtual int AnmGetLoopCount(void* system);
    virtual void AnmUpdate(void* system, float elapsed);
    // A node's interpolated rotation (x, y, z, w) and translation at the current play
    // position; false when the node is not animated.
    virtual bool AnmNodeFrame(void* system, uint32_t node, float* rotation,
                              MTH_VECTOR3* translation);
    // The object's transform matrix (rotation rows and translation row).
    virtual const sMTHMATRIX43* ObjectMatrix(void* object);

    // Graphics context.
    virtual int DrawNeon(void* setup);
    virtual void SetFontSlot(void* map, int slot);
    virtual void SetDLightColor(int group, uint32_t colour);
    virtual uint32_t GetDLightColor(int group);
    // The lights of a group and the world box of each.
    virtual int GetDLights(int group, void*** lights);
    // light is a light record as the graphics context lists it.
    virtual bool LightWorldBox(void* light, MTH_VECTOR3* min, MTH_VECTOR3* max);
    // Volume query over DelMor meshes without world faces; the filter sees each object.
    virtual void QueryMeshesInBox(const MTH_VECTOR3* centre, const MTH_VECTOR3* half,
                                  int (*filter)(void* object, void* volume));
    // Makes the model object's lighting be recomputed.
    virtual void MeshInvalidateLighting(void* object);

    // Audio, through the current audio context. finishObject non-null adds the finish
    // callback; returns the handle or 0.
    virtual void SndSetCurveConst(float coef);
    virtual uint32_t SndPlay(int snd, int priority, float volume, float pitch, int loops,
                             void* finishObject);
    virtual uint32_t SndPlayPos(int snd, const MTH_VECTOR3* position, int priority, float volume,
                                float pitch, float outerRadius, float innerRadius, int loops,
                                void* finishObject);
    virtual void SndStop(uint32_t handle, float fade);
    virtual void SndSetCake(uint32_t handle, float innerRadius, float innerVolume,
                            float outerRadius, float outerVolume, const MTH_VECTOR3* position);
    virtual void SndSetVolume(uint32_t handle, float volume);
    virtual void SndSetListener(const MTH_VECTOR3* position, const MTH_VECTOR3* front,
                                const MTH_VECTOR3* top);
};

cVSESERVICES* vseServices();
// Installs services (null restores the minimal ones); returns the previous ones.
cVSESERVICES* vseServicesInstall(cVSESERVICES* services);

// The finish callback of sounds played by the event natives: reason 1 sends event 33 to the
// object with the handle as HiParm.
int vseSndFinished(int reason, uint32_t handle, void* object);
