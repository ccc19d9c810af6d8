#pragma once
// The model light chooser: per model object and frame, the four strongest point lights go to
// the object's light cache and the rest brighten its ambient colour. Position caches and
// face lighting for effects use the same chooser.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/GfxLightCache.h"

struct sQENOBJECT;
struct sQENOBJ_LIGHT;
struct QEN_OBJECT_DELMORMESH;

// Light cache flag bits.
enum : uint32_t {
    GFX_LIGHTCACHE_LOCKED = 1,
    GFX_LIGHTCACHE_CHANGED = 2,
    GFX_LIGHTCACHE_SEARCHING = 4,
    GFX_LIGHTCACHE_LOCKNEXT = 8,
};

class CDelLighting {
public:
    static constexpr int kMaxCandidates = 16;

    CDelLighting() = default;

    int SetupLights(sQENOBJECT* object);
    void Reset();
    void GetLightReferencePoint(struct QEN_OBJECT_DELMORMESH* data, int cell);
    void ActualSetupLights(int cell);
    void SetupLightsWithLocation(int cell);
    void SetupLightsWithoutLocation();
    void ProcessLight(sQENOBJECT* light);
    void AddLight(sQENOBJ_LIGHT* light, float weight);
    int UpdateLightCache(GFX_LIGHT_CACHE* cache, bool smooth);
    bool ObjectDidNotMove(sQENOBJECT* object);

    struct Candidate {
        sQENOBJ_LIGHT* pLight;
        float Weight;
        float Score;
    };

    struct QEN_OBJECT_DELMORMESH* mpData = nullptr;
    sQENOBJECT* mpObject = nullptr;
    sQENOBJECT** mpStaticLights = nullptr;
    sQENOBJECT** mpDynamicLights = nullptr;
    uint32_t mUpdateNeeded = 0;
    MTH_VECTOR3 mReference{};
    MTH_VECTOR3 mViewDir{};
    float mAmbient[4] = {0, 0, 0, 1.0f};
    uint32_t mCount = 0;
    uint32_t mOrder[kMaxCandidates] = {};
    Candidate mCandidates[kMaxCandidates] = {};
};

bool SmallDifference(float a, float b);

// The world matrix of the node the drawn model hangs on; set by the model drawing.
extern sMTHMATRIX43* gpLightMatrix;
// Frames since the level loop started.
extern uint32_t sncglobalframecount;

struct sColorValue {
    float r, g, b, a;
};

// Calls visit for every static light of every zone whose box holds the position (a light
// listed by several such zones once per zone); false when the level has no zone light tables.
bool gfxForEachZoneLight(const MTH_VECTOR3& position, void (*visit)(sQENOBJECT* light, void* user),
                         void* user);

// The model drawing state's chooser; null before the drawing state exists.
CDelLighting* GetDelLighting();

// A negative cell is looked up from the position.
int gfxLightCacheSetup(GFX_LIGHT_CACHE* cache, const MTH_VECTOR3& position, short cell);
// 0xRRGGBBAA; the record, when given, receives the unclamped colour.
uint32_t gfxLightFace(const GFX_LIGHT_CACHE& cache, const MTH_VECTOR3& position,
                      const MTH_VECTOR3& normal, sColorValue* colour);
