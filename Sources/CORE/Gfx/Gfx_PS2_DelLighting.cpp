// The model light chooser, position light caches and face lighting.
#include "CORE/Gfx/Gfx_PS2_DelLighting.h"

#include <cmath>
#include <cstring>

#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"

// May be null: GetLightReferencePoint then falls back to the object's own position, and
// UpdateLightCache keeps light directions in world axes.
sMTHMATRIX43* gpLightMatrix = nullptr;
// The level loop owns the counter; this definition stands until it is linked in.
__attribute__((weak)) uint32_t sncglobalframecount = 0;

namespace {

// A first light word with this value counts as no light in SetupLights, just as 0 does.
constexpr uint32_t kFillPattern = 0xCDCDCDCD;

MTH_VECTOR3 sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Unit vector, or zero when shorter than the threshold.
MTH_VECTOR3 unit(const MTH_VECTOR3& v, float threshold = 0.0f) {
    const float len = std::sqrt(dot(v, v));
    // The comparison includes equality, so the default threshold of 0 still catches a zero vector
    // before the division.
    if (len <= threshold) {
        return {0, 0, 0};
    }
    return {v.x / len, v.y / len, v.z / len};
}
MTH_VECTOR3 transform(const sMTHMATRIX43& m, const MTH_VECTOR3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}
float clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
bool worldLoaded() {
    return qenEngine && qenEngine->pWorld;
}
sQENOBJ_LIGHT* lightData(sQENOBJECT* object) {
    return object ? static_cast<sQENOBJ_LIGHT*>(object->pTypeData) : nullptr;
}

} // namespace

bool SmallDifference(float a, float b) {
    if (a < 0.0001f) {
        return b < 0.0001f;
    }
    return std::fabs(a - b) / (a + b) < 0.005f;
}

// Old candidates stay in the array, but a count of 0 puts them out of reach. The reference point
// and view direction are kept.
void CDelLighting::Reset() {
    mpData = nullptr;
    mpObject = nullptr;
    mAmbient[0] = mAmbient[1] = mAmbient[2] = 0.0f;
    mAmbient[3] = 1.0f;
    mCount = 0;
}

// Brings a model's light cache up to date for drawing. It picks a reference point, gathers the
// lights around it, blends them into the cache and saves a copy. A locked or settled cache returns
// 0 without gathering; a fresh choice returns 1.
int CDelLighting::SetupLights(sQENOBJECT* object) {
    Reset();
    if (!object || object->Type != QEN_OBJECT_DELMORMESH || !object->pTypeData) {
        return 0;
    }
    mpObject = object;
    mpData = static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData);
    GFX_LIGHT_CACHE& cache = mpData->LightCache;
    // With no world there are no lights to gather: the cache gets this fixed ambient, unsmoothed,
    // and four empty entries.
    if (!worldLoaded()) {
        mAmbient[0] = 0.5f;
        mAmbient[1] = 1.0f;
        mAmbient[2] = 0.5f;
        mAmbient[3] = 1.0f;
        return UpdateLightCache(&cache, false);
    }
    if (cache.Flags & GFX_LIGHTCACHE_LOCKED) {
        return 0;
    }
    // The lock takes effect from the next call; this one still runs to the end, so the cache is
    // filled before it freezes.
    if (cache.Flags & GFX_LIGHTCACHE_LOCKNEXT) {
        cache.Flags = (cache.Flags | GFX_LIGHTCACHE_LOCKED) & ~GFX_LIGHTCACHE_LOCKNEXT;
    }
    // SEARCHING still set from an earlier pass means that no light was in range then. Smoothing is
    // off in that case, so the first light found appears at full weight instead of fading in; mode
    // 5 is the exception.
    const bool smooth = !(cache.Mode != 5 && (cache.Flags & GFX_LIGHTCACHE_SEARCHING));
    const uint32_t first = cache.Lights[0].pLight.word();
    // ObjectDidNotMove stands last because it may write LastCentre; it must run just when every
    // other condition already holds.
    const bool settled = first != 0 && first != kFillPattern &&
                         (qenEngine->Flags & QEN_ENFLAG_RUNNING) && smooth &&
                         !(cache.Flags & GFX_LIGHTCACHE_CHANGED) && sncglobalframecount != 5 &&
                         ObjectDidNotMove(object);
    mUpdateNeeded = settled ? 0 : 1;
    // Nothing relevant changed, so the copy saved by the last full pass is put back and no lights
    // are visited.
    if (settled) {
        std::memcpy(cache.Lights, cache.SavedLights, sizeof(cache.Lights));
        std::memcpy(cache.Ambient, cache.SavedAmbient, sizeof(cache.Ambient));
        return 0;
    }
    // Mode 5 means the last search ran out of points, so the search starts over.
    if (cache.Mode == 5) {
        cache.Mode = 0;
    }
    mthMat43_ComputeInverse(&mpData->XForm.Ref, &mpData->XForm.IRef);
    GetLightReferencePoint(mpData, -1);
    // The search has just run out of points: leave the cache as it is and start again on a later
    // call.
    if (cache.Mode == 5) {
        return 0;
    }
    // Must be set before the lights are gathered. ProcessLight clears it at the first non-ambient
    // light in range; if it survives, the next call tries another reference point.
    cache.Flags |= GFX_LIGHTCACHE_SEARCHING;
    ActualSetupLights(-1);
    UpdateLightCache(&cache, smooth);
    std::memcpy(cache.SavedLights, cache.Lights, sizeof(cache.Lights));
    std::memcpy(cache.SavedAmbient, cache.Ambient, sizeof(cache.Ambient));
    return 1;
}

void CDelLighting::GetLightReferencePoint(struct QEN_OBJECT_DELMORMESH* data, int) {
    GFX_LIGHT_CACHE& cache = data->LightCache;
    const _GDB_DELMOR_SCENE* scene = data->pScene;
    // The active model index is checked against the scene: a bad one lights from the origin
    // of the object instead of reading past the model table.
    const bool oneModel = data->ActiveModel >= 0 && !data->SeveralModels && scene &&
                          scene->pModels && data->ActiveModel < scene->ModelCount && gpLightMatrix;
    if (oneModel) {
        if (cache.Flags & GFX_LIGHTCACHE_SEARCHING) {
            // Each search step moves the mode on through 1, 2, 4, 3 and then 5, which ends the
            // round. A light hidden from one point of the box by its range may still reach
            // another.
            static const uint32_t next[6] = {1, 2, 4, 5, 3, 5};
            cache.Mode = cache.Mode < 6 ? next[cache.Mode] : 0;
        }
        const _GDB_DELMOR_MODEL& model = scene->pModels[data->ActiveModel];
        const MTH_VECTOR3& m = model.BoxMin;
        const MTH_VECTOR3& M = model.BoxMax;
        const MTH_VECTOR3 c{(m.x + M.x) * 0.5f, (m.y + M.y) * 0.5f, (m.z + M.z) * 0.5f};
        MTH_VECTOR3 p = c;
        // Modes 1, 2 and 4 test points on the face of largest z: its middle, its low y edge and
        // its high y edge. Mode 3 is the middle of the low y side, and any other mode the box
        // centre.
        switch (cache.Mode) {
            case 1:
                p = {c.x, c.y, M.z};
                break;
            case 2:
                p = {c.x, m.y, M.z};
                break;
            case 3:
                p = {c.x, m.y, c.z};
                break;
            case 4:
                p = {c.x, M.y, M.z};
                break;
            default:
                break;
        }
        mReference = transform(*gpLightMatrix, p);
    } else {
        // Several models or no usable one: the object's origin is the single point, so no search
        // takes place.
        cache.Mode = 0;
        const sMTHMATRIX43& x = data->XForm.Ref;
        mReference = {x.m[3][0], x.m[3][1], x.m[3][2]};
    }
    mReference.z += 0.1f;
}

// Needs mReference set beforehand. The view direction computed here is used later by
// UpdateLightCache to weigh the lights beyond the first four.
void CDelLighting::ActualSetupLights(int cell) {
    MTH_VECTOR3 from{};
    if (pGfxContext) {
        pGfxContext->GetCameraFrom(&from);
    }
    mViewDir = unit(sub(mReference, from));
    // Camera and reference point coincide, so any fixed direction will do to keep the later dot
    // products meaningful.
    if (mViewDir.x == 0.0f && mViewDir.y == 0.0f && mViewDir.z == 0.0f) {
        mViewDir = {0, 1, 0};
    }
    if (worldLoaded()) {
        SetupLightsWithLocation(cell);
    } else {
        SetupLightsWithoutLocation();
    }
}

bool gfxForEachZoneLight(const MTH_VECTOR3& p, void (*visit)(sQENOBJECT*, void*), void* user) {
    if (!pISP || !pZoneBound || !pStaticLights || !pStaticLightCount) {
        return false;
    }
    for (uint32_t z = 0; z < pISP->ZoneCount; ++z) {
        // Boxes are stored as centre and half size, and a point exactly on a face counts as
        // inside.
        const Dbvt::AABB& box = pZoneBound[z];
        if (std::fabs(p.x - box.cx) > box.hx || std::fabs(p.y - box.cy) > box.hy ||
            std::fabs(p.z - box.cz) > box.hz) {
            continue;
        }
        sQENOBJECT** lights = pStaticLights[z];
        for (int i = 0; lights && i < pStaticLightCount[z]; ++i) {
            if (lights[i]) {
                visit(lights[i], user);
            }
        }
    }
    // True means that the tables exist, even if no zone held the point or no light was visited.
    return true;
}

void CDelLighting::SetupLightsWithLocation(int) {
    // A new number for each pass. A light listed by several zones carries the current stamp after
    // its first visit and is skipped from then on, so it is neither added twice nor counted twice
    // in the ambient.
    static uint32_t pUID = 0;
    ++pUID;
    struct Visit {
        CDelLighting* self;
        uint32_t stamp;
    } v{this, pUID};
    gfxForEachZoneLight(
        mReference,
        [](sQENOBJECT* light, void* user) {
            auto* v = static_cast<Visit*>(user);
            // The stamp has a word of its own: the level-file word carries the surface id.
            if (light->Word != v->stamp) {
                light->Word = v->stamp;
                v->self->ProcessLight(light);
            }
        },
        &v);
}

void CDelLighting::SetupLightsWithoutLocation() {
    if (!mpStaticLights) {
        return;
    }
    // The table must have 512 slots; empty ones may lie between used ones.
    for (int i = 0; i < 512; ++i) {
        if (mpStaticLights[i]) {
            ProcessLight(mpStaticLights[i]);
        }
    }
}

// Sorts one light by its distance to mReference: out of range it is dropped, an ambient light adds
// its full colour at any distance within range, and a point light becomes a candidate.
void CDelLighting::ProcessLight(sQENOBJECT* object) {
    sQENOBJ_LIGHT* l = lightData(object);
    if (!l) {
        return;
    }
    const MTH_VECTOR3 d = sub(l->Position, mReference);
    const float d2 = dot(d, d);
    if (l->Range * l->Range < d2) {
        return;
    }
    if (l->Flags & QEN_LIGHTFLAG_AMBIENT) {
        for (int c = 0; c < 3; ++c) {
            mAmbient[c] += float(l->Color[c]) / 255.0f;
        }
        return;
    }
    // Even a light too weak to be added ends the search. Position caches have no mpData and no
    // search.
    if (mpData) {
        mpData->LightCache.Flags &= ~GFX_LIGHTCACHE_SEARCHING;
    }
    // Falls off linearly to zero at the range: Exposition 2, Range 10 and distance 5 give 2 * (1 -
    // 0.5) = 1.
    const float weight = l->Exposition * (1.0f - std::sqrt(d2) / l->Range);
    if (weight > 0.0f) {
        AddLight(l, weight);
    }
}

// Keeps mOrder sorted by falling score while the candidates stay in their slots. The score is the
// weight times the strongest colour channel: weight 0.5 and colour 200, 100, 50 give 100.
void CDelLighting::AddLight(sQENOBJ_LIGHT* light, float weight) {
    uint8_t top = light->Color[0];
    top = light->Color[1] > top ? light->Color[1] : top;
    top = light->Color[2] > top ? light->Color[2] : top;
    const float score = weight * float(top);
    uint32_t slot = mCount;
    // When full, the newcomer must at least equal the weakest candidate, whose slot it then takes
    // over; the count drops by one so that the insertion below works as usual.
    if (mCount == kMaxCandidates) {
        const uint32_t weakest = mOrder[kMaxCandidates - 1];
        if (score < mCandidates[weakest].Score) {
            return;
        }
        slot = weakest;
        mCount = kMaxCandidates - 1;
    }
    mCandidates[slot] = {light, weight, score};
    uint32_t pos = mCount;
    if (mCount == 0 || score > mCandidates[mOrder[0]].Score) {
        pos = 0;
    } else {
        // With scores 90, 50, 20 and a new 60, position 1 is found and 50 and 20 move down. Equal
        // scores keep the order of arrival, since the test is strict.
        for (uint32_t i = 1; i < mCount; ++i) {
            if (mCandidates[mOrder[i]].Score < score) {
                pos = i;
                break;
            }
        }
    }
    for (uint32_t i = mCount; i > pos; --i) {
        mOrder[i] = mOrder[i - 1];
    }
    mOrder[pos] = slot;
    ++mCount;
}

// Writes the four strongest candidates to the cache and folds the rest into its ambient. With
// smoothing, weights and ambient move a third of the way to their new values, and CHANGED stays
// set while they still differ, which keeps SetupLights from settling.
int CDelLighting::UpdateLightCache(GFX_LIGHT_CACHE* cache, bool smooth) {
    sMTHMATRIX43 t{};
    t.m[0][0] = t.m[1][1] = t.m[2][2] = 1.0f;
    if (mpData && gpLightMatrix) {
        t = *gpLightMatrix;
    }
    bool changed = false;
    cache->Unsmoothed = smooth ? 0 : 1;
    cache->Position = mReference;
    float old[4];
    std::memcpy(old, cache->Ambient, sizeof(old));
    for (int c = 0; c < 3; ++c) {
        cache->Ambient[c] = mAmbient[c];
    }
    const uint32_t lit = mCount < 4 ? mCount : 4;
    if (smooth) {
        for (uint32_t i = 0; i < lit; ++i) {
            // The old weight is looked up by light, not by slot, because the ranking may have
            // changed. This loop must finish before the entries are overwritten below. A new
            // weight of 1.0 over a cached 0.4 gives 0.33 + 0.268 = 0.598; a light new to the cache
            // starts at a third.
            Candidate& cand = mCandidates[mOrder[i]];
            const GFX_LIGHT_ENTRY* found = nullptr;
            for (const GFX_LIGHT_ENTRY& e : cache->Lights) {
                if (e.pLight == cand.pLight) {
                    found = &e;
                    break;
                }
            }
            if (found) {
                changed = changed || !SmallDifference(cand.Weight, found->Weight);
                cand.Weight = 0.33f * cand.Weight + 0.67f * found->Weight;
            } else {
                changed = true;
                cand.Weight = 0.33f * cand.Weight;
            }
        }
    }
    for (uint32_t i = 0; i < 4; ++i) {
        GFX_LIGHT_ENTRY& e = cache->Lights[i];
        if (i >= lit) {
            e.pLight = nullptr;
            e.Weight = 0.0f;
            continue;
        }
        const Candidate& cand = mCandidates[mOrder[i]];
        e.pLight = cand.pLight;
        e.Weight = cand.Weight;
        if (mpData) {
            const MTH_VECTOR3 d = unit(sub(cand.pLight->Position, cache->Position), 0.0001f);
            // Turns the direction into the model's axes by projecting it on the rows of the
            // matrix. Caches made for a bare position skip this, and gfxLightFace works out its
            // own directions.
            e.Direction = {dot(d, {t.m[0][0], t.m[0][1], t.m[0][2]}),
                           dot(d, {t.m[1][0], t.m[1][1], t.m[1][2]}),
                           dot(d, {t.m[2][0], t.m[2][1], t.m[2][2]})};
        }
    }
    for (uint32_t i = 4; i < mCount; ++i) {
        const Candidate& cand = mCandidates[mOrder[i]];
        // The surplus lights count by how far they shine along the view: one behind the camera
        // adds most, one shining towards it nothing. Colour 255, weight 0.4 and k = 1 add 0.2.
        float k = dot(unit(sub(mReference, cand.pLight->Position)), mViewDir);
        k = k < 0.0f ? 0.0f : k;
        for (int c = 0; c < 3; ++c) {
            cache->Ambient[c] = clamp01(cache->Ambient[c] + float(cand.pLight->Color[c]) *
                                                                (cand.Weight / 255.0f) * k * 0.5f);
        }
    }
    if (smooth) {
        for (int c = 0; c < 3; ++c) {
            changed = changed || !SmallDifference(cache->Ambient[c], old[c]);
        }
        for (int c = 0; c < 3; ++c) {
            cache->Ambient[c] = 0.33f * cache->Ambient[c] + 0.67f * old[c];
        }
    }
    cache->Flags = changed ? (cache->Flags | GFX_LIGHTCACHE_CHANGED)
                           : (cache->Flags & ~GFX_LIGHTCACHE_CHANGED);
    return 1;
}

// Objects without the dynamic flag count as still. Within 20 units of the camera's target a
// dynamic object counts as moving, so its lights are chosen anew.
bool CDelLighting::ObjectDidNotMove(sQENOBJECT* object) {
    if (!(object->Flags & QEN_OBFLAG_DYNAMIC) || !mpData) {
        return true;
    }
    const sQENBOUNDVOL& b = mpData->Bound;
    const MTH_VECTOR3 c{(b.WMin.x + b.WMax.x) * 0.5f, (b.WMin.y + b.WMax.y) * 0.5f,
                        (b.WMin.z + b.WMax.z) * 0.5f};
    MTH_VECTOR3 at{};
    if (pGfxContext) {
        pGfxContext->GetCameraAt(&at);
    }
    GFX_LIGHT_CACHE& cache = mpData->LightCache;
    const MTH_VECTOR3 toAt = sub(c, at);
    if (dot(toAt, toAt) < 400.0f) {
        cache.LastCentre = c;
        return false;
    }
    const MTH_VECTOR3 moved = sub(c, cache.LastCentre);
    // Movement is measured from the last accepted centre, which is not updated here. Slow drift
    // therefore adds up until it reaches 2 units.
    if (dot(moved, moved) < 4.0f) {
        return true;
    }
    cache.LastCentre = c;
    return false;
}

// Fills a cache for a bare position through the shared chooser, overwriting its state. Reset
// clears mpData, so the gathering leaves the last drawn model's flags alone, and the values go in
// unsmoothed.
int gfxLightCacheSetup(GFX_LIGHT_CACHE* cache, const MTH_VECTOR3& position, short cell) {
    CDelLighting* chooser = GetDelLighting();
    if (!chooser || !cache) {
        return 0;
    }
    cache->Mode = 0;
    cache->Position = position;
    for (GFX_LIGHT_ENTRY& e : cache->Lights) {
        e.pLight = nullptr;
        e.Weight = 0.0f;
    }
    cache->Ambient[0] = cache->Ambient[1] = cache->Ambient[2] = 0.0f;
    cache->Ambient[3] = 1.0f;
    cache->Flags = 0;
    cache->Unsmoothed = 0;
    chooser->Reset();
    chooser->mReference = position;
    int c = cell;
    if (c < 0) {
        MTH_VECTOR3 p = position;
        c = qenISP_CellIDFromVector(&p, 0);
    }
    chooser->ActualSetupLights(c);
    return chooser->UpdateLightCache(cache, false);
}

// Adds diffuse light to the cached ambient. The weights already hold the falloff measured at the
// cache's position, so just the angle is computed for this face, and lights behind it add nothing.
uint32_t gfxLightFace(const GFX_LIGHT_CACHE& cache, const MTH_VECTOR3& position,
                      const MTH_VECTOR3& normal, sColorValue* colour) {
    float rgb[3] = {cache.Ambient[0], cache.Ambient[1], cache.Ambient[2]};
    const MTH_VECTOR3 n = unit(normal);
    for (const GFX_LIGHT_ENTRY& e : cache.Lights) {
        // UpdateLightCache fills the entries from the front, so the first empty one ends the list.
        if (!e.pLight) {
            break;
        }
        const float k = dot(unit(sub(e.pLight->Position, position)), n);
        if (k >= 0.0f) {
            for (int c = 0; c < 3; ++c) {
                rgb[c] += k * e.Weight * float(e.pLight->Color[c]) / 255.0f;
            }
        }
    }
    if (colour) {
        *colour = {rgb[0], rgb[1], rgb[2], 1.0f};
    }
    uint32_t packed = 0xFF;
    for (int c = 0; c < 3; ++c) {
        // Shifts of 24, 16 and 8 place red, green and blue above the opaque alpha byte. The
        // fraction is cut off: 0.5 becomes 127.
        packed |= uint32_t(clamp01(rgb[c]) * 255.0f) << (24 - 8 * c);
    }
    return packed;
}
