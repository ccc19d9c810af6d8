#pragma once
// Model scenes: the in-memory form of a model scene file (nodes, models with their drawable
// data, bones and collision shapes, materials and maps), the loader, lookups and release.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gdb/DelMorPrimitives.h"

struct sUFO;
struct sMEMX;
struct sGDBENTRIE;
struct _GDB_DELMOR_SCENE;

struct GDB_DELMOR_SKINNODE {
    uint32_t Id;
    int32_t Node;      // scene node of the bone; 0 when the id names none
    uint32_t UseFlags; // bit k: some vertex uses influence kind k
    float Unused;
    float PartialWeights[3]; // influence kinds 1, 2, 3
    sMTHQUAT InvBindRotation;
    MTH_VECTOR3 InvBindTranslation;
    uint32_t Parent; // 255, or any index not below the bone count, is a root
    sMTHQUAT FirstRotation;
    MTH_VECTOR3 FirstTranslation;
    uint32_t Reserved;
};
static_assert(sizeof(GDB_DELMOR_SKINNODE) == 92);

struct GDB_DELMOR_PART {
    uint32_t Material;
    uint32_t FirstIndex;
    uint32_t IndexCount;
    uint32_t LowestVertex;
    uint32_t VertexSpan;
};
static_assert(sizeof(GDB_DELMOR_PART) == 20);

struct GDB_DELMOR_RENDERDATA {
    uint32_t VertexCount;
    uint32_t TriangleCount;
    uint32_t PartCount;
    uint32_t MorphTargetCount;
    uint32_t MorphDeltaCount;
    ConsolePtr<uint16_t> pIndices;
    ConsolePtr<void> pVertices;
    ConsolePtr<void> pFurther;
    ConsolePtr<MTH_VECTOR3> pMorphDeltas;
    ConsolePtr<uint32_t> pMorphMasks;
    ConsolePtr<uint16_t> pSkinIndices; // bone index * 4 + influence kind, per vertex
    ConsolePtr<GDB_DELMOR_PART> pParts;
    uint32_t BoneCount;
    ConsolePtr<GDB_DELMOR_SKINNODE> pBones;
    int32_t IndexA;
    uint32_t Word1;
    int32_t StaticVB;
    uint32_t Word2;
    int32_t IndexB;
};
static_assert(sizeof(GDB_DELMOR_RENDERDATA) == 76);

enum : uint32_t { GDB_COMO_BOX = 1, GDB_COMO_SPHERE = 2, GDB_COMO_CYLINDER = 3 };

struct GDB_COMO_NODE {
    sMTHQUAT Rotation;
    MTH_VECTOR3 Position;
    uint32_t BoneId;
    int32_t Bone; // in the model's bone table, -1: moves with the model's node
    uint32_t Kind;
    float Sizes[3];
};
static_assert(sizeof(GDB_COMO_NODE) == 52);

struct GDB_DELMOR_FLATTENSTEP {
    uint16_t Destination;
    uint16_t Source;
    float Weight;
};
static_assert(sizeof(GDB_DELMOR_FLATTENSTEP) == 8);

struct GDB_DELMOR_BVTNODE;

enum : uint32_t { GDB_DELMOR_MODEL_OBBTREE = 2 };
// Boxes on the longest path from the root of an oriented-box tree: the loader refuses deeper
// trees, so that a walk holds the boxes it has still to visit in a fixed list.
constexpr int GDB_DELMOR_MAX_OBB_DEPTH = 256;

struct _GDB_DELMOR_MODEL {
    uint32_t Id;
    uint32_t SecondId;
    uint32_t Flags;
    float SwitchDistance;
    uint32_t LodGroup;
    ConsolePtr<_GDB_DELMOR_SCENE> pScene;
    int32_t Node;
    ConsolePtr<GDB_DELMOR_FLATTENSTEP> pFlattenSteps;
    uint32_t FlattenStepCount;
    GDB_DELMOR_RENDERDATA RenderData;
    GDB_DELMOR_RENDERDATA NestedRenderData;
    MTH_VECTOR3 RestTranslation;
    sMTHQUAT RestRotation;
    MTH_VECTOR3 BoxMin;
    MTH_VECTOR3 BoxMax;
    ConsolePtr<GDB_DELMOR_SKINNODE> pBones;
    uint32_t BoneCount;
    uint32_t ObbCount;
    ConsolePtr<CDelMorObb> pObbs;
    ConsolePtr<GDB_COMO_NODE> pComoNodes;
    ConsolePtr<GDB_DELMOR_BVTNODE> pBvt;
    uint16_t ComoNodeCount;
    uint16_t BvtNodeCount;
};
static_assert(sizeof(_GDB_DELMOR_MODEL) == 268);

struct _GDB_DELMOR_SCENENODE {
    uint32_t Id;
    int32_t Parent; // -1 for a root; parents come before their children
    uint32_t AnimLod;
    uint32_t MorphTargetCount;
    MTH_VECTOR3 BoxMin;
    MTH_VECTOR3 BoxMax;
    sMTHQUAT Rotation;
    MTH_VECTOR3 Translation;
};
static_assert(sizeof(_GDB_DELMOR_SCENENODE) == 68);

struct _GDB_DELMOR_COLOR {
    float r, g, b;
};

struct _GDB_DELMOR_MATERIAL {
    uint32_t Word0;
    _GDB_DELMOR_COLOR Ambient;
    _GDB_DELMOR_COLOR Diffuse;
    _GDB_DELMOR_COLOR Colour3;
    float Values[2];
    int32_t DiffuseMap;
    int32_t MapIndex2;
    int32_t EnvironmentMap;
    int32_t MapIndex3;
    uint32_t ValueA;
    float SelfIllumination;
    float Opacity; // 127 = opaque
    float ValueC;
    float Reflection; // 0 = no environment pass
    float ValueE;
};
static_assert(sizeof(_GDB_DELMOR_MATERIAL) == 88);

struct _GDB_DELMOR_MAP {
    uint32_t Width;
    uint32_t Height;
    uint32_t Flags;
    int32_t Id; // model map id, -1 = not registered
    uint32_t Extra;
    ConsolePtr<uint8_t> pPixels;
    ConsolePtr<uint8_t> pPalette;
    uint8_t AverageColour[3];
};
static_assert(sizeof(_GDB_DELMOR_MAP) == 32);

struct GDB_DELMOR_ANIMLODMAP {
    uint32_t NodeId;
    uint32_t Level;
};

enum : uint32_t {
    GDB_DELMOR_COLLISION_SOME = 0,
    GDB_DELMOR_COLLISION_ALL = 1,
    GDB_DELMOR_COLLISION_NONE = 2,
};

struct _GDB_DELMOR_SCENE {
    ConsolePtr<sGDBENTRIE> pEntry;
    int32_t DataValue;
    uint32_t CollisionKind;
    ConsolePtr<_GDB_DELMOR_SCENENODE> pNodes;
    ConsolePtr<_GDB_DELMOR_MODEL> pModels;
    ConsolePtr<_GDB_DELMOR_MATERIAL> pMaterials;
    ConsolePtr<_GDB_DELMOR_MAP> pMaps;
    uint16_t ModelCount;
    uint16_t NodeCount;
    uint16_t MaterialCount;
    uint16_t MapCount;
    int16_t DefaultModel;
    uint16_t Pad;
    uint32_t Reserved;
};
static_assert(sizeof(_GDB_DELMOR_SCENE) == 44);

_GDB_DELMOR_SCENE* delmorScene_Load(sUFO* ufo, sMEMX* pool);
void delmorScene_Free(sMEMX* pool, _GDB_DELMOR_SCENE* scene);

int delmorScene_GetModelFromId(_GDB_DELMOR_SCENE* scene, uint32_t id);
int delmorScene_GetModelFromIdAndLOD(const _GDB_DELMOR_SCENE* scene, uint32_t group,
                                     float distance);
int delmorScene_GetNodeFromId(const _GDB_DELMOR_SCENE* scene, uint32_t id);
int delmorModel_GetNodeFromId(const _GDB_DELMOR_MODEL* model, uint32_t id);
void delmorScene_InitAnimLODs(_GDB_DELMOR_SCENE* scene, const GDB_DELMOR_ANIMLODMAP* table,
                              int count);
void FixNodeMatrixes(_GDB_DELMOR_SCENE* scene);
void MapNodes(_GDB_DELMOR_SCENE* scene, sMEMX* pool);

// Loader state the render-data reader uses: the vertex scale of the latest mesh header and the
// centre of the latest model box.
extern float g_Scale;
extern MTH_VECTOR3 g_Center;
void ps2_SetModel(_GDB_DELMOR_SCENE* scene, int model);

// Drawable data and maps of a scene; the scene loader and release call them.
void gfxPS2_DML_Load_IB_VB_FromImage(sUFO* ufo, sMEMX* pool, GDB_DELMOR_RENDERDATA* data,
                                     uint32_t vertexFormat, const MTH_VECTOR3* centre, float scale);
void DML_FreeRenderBuffers(sMEMX* pool, GDB_DELMOR_RENDERDATA* data);
// Skin packets name their matrices by a byte counted from a base in the object's node
// matrices, which hold palette matrices from there on: a render data with a packet naming one
// past them keeps nothing to draw.
void DML_FitSkinPalette(GDB_DELMOR_RENDERDATA* data, uint32_t palette, sMEMX* pool);
void LoadMap(sUFO* ufo, sMEMX* pool, _GDB_DELMOR_SCENE* scene, int map, bool extra);
void LoadMapDDS(sUFO* ufo, sMEMX* pool, _GDB_DELMOR_SCENE* scene, int map);
void LoadMapAverageColor(sUFO* ufo, _GDB_DELMOR_SCENE* scene, int map);
void DML_FreeBitmap(sMEMX* pool, _GDB_DELMOR_MAP* map);
// Builds a model's skin flatten steps once, at load.
void PrepareFlattenSkinSteps(_GDB_DELMOR_MODEL* model, sMEMX* pool);
