// What the drone adds to its model when drawn (searchlights in the dark, muzzle flashes, the
// ground shadow, the infra-red trail) and its icon and detection area on the level map.

#include <cmath>

#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_Drone.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "BHVLIB/ZVLevelMap.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"

const MTH_VECTOR3& droneWeaponPosition(int side);

namespace {

// Light offsets are in the model's own space; Through carries them into the world with the
// transform the model is drawn with.
const MTH_VECTOR3 kSpyLight{0.5f, 0.0f, 1.5f};
const MTH_VECTOR3 kLights[2] = {{2.1f, 3.0f, 0.5f}, {2.1f, -3.0f, 0.5f}};
constexpr int kShadowRegion = 11;
constexpr int kMapSign = 46;
constexpr int kMapIconColour = 66;
constexpr int kMapAreaColours = 60;

// Yields 0 when the colour table is absent or the index falls outside its words, so callers can
// pass a computed index without checking it first.
uint32_t MapColour(int index) {
    const uint32_t* colours = ZVBhv_GameManager::DrawMapColor;
    const uint32_t words = ZVBhv_GameManager::DrawMapSize * uint32_t(ZVBHV_GM_DRAWMAP_WORDS);
    return colours && index >= 0 && uint32_t(index) < words ? colours[index] : 0;
}

MTH_VECTOR3 Through(const sMTHMATRIX43& m, const MTH_VECTOR3& p) {
    MTH_VECTOR3 out = p;
    mthMat43_ApplyV3(&m, &out);
    return out;
}

} // namespace

void ZVBhv_Drone::Draw(sQENOBJECT* object) {
    if (auto* drone = static_cast<ZVBhv_Drone*>(bhvInstance(object))) {
        drone->Draw();
    }
}

void ZVBhv_Drone::Draw() {
    if (IsActiveSlot()) {
        const bool parked = IsParked();
        const bool spy = IsSpy();
        const MTH_VECTOR3 forward = Orb.Forward();
        if (!parked) {
            // The three upper bytes are the colour channels and the low byte is left out. Channels
            // of 51 each sum to 153, and 153 / 765 gives a darkness target of 0.8; full white
            // gives 0 and black gives 1. The lights below use Darkness, not this new target.
            const uint32_t c = PositionColour;
            const float sum = float((c >> 8) & 0xFF) + float((c >> 16) & 0xFF) + float(c >> 24);
            DarknessTarget = 1.0f - sum / 765.0f;
            const float d = Darkness;
            if (d > 0.0f && pXForm) {
                const sMTHMATRIX43& m = pXForm->Ref;
                if (spy) {
                    MTH_VECTOR3 origin = Through(m, kSpyLight);
                    MTH_VECTOR3 end = mth::add(origin, mth::scale(forward, 30.0f));
                    // The low byte of the start colour grows with darkness while the end colour's
                    // low byte is 0, so the beam fades out along its length. At d = 0.5 the start
                    // byte is 127.
                    zvbuFXDrawMGSTorche(0, pObject, &origin,
                                        0xFFFFFF00u | uint32_t(mthTruncSaturate(d * 255.0f)), 0.4f,
                                        &end, 0x6464FF00u, 15.0f);
                } else {
                    for (const MTH_VECTOR3& light : kLights) {
                        MTH_VECTOR3 origin = Through(m, light);
                        MTH_VECTOR3 end = mth::add(origin, mth::scale(forward, 70.0f));
                        zvbuFXDrawMGSTorche(0, pObject, &origin,
                                            0xFFFFFF00u | uint32_t(mthTruncSaturate(d * 178.5f)),
                                            0.4f, &end, 0xFFFFDC00u, 15.0f);
                    }
                }
            }
        }
        // Fire leaves GunSide at 1 or -1 and ThinkAlert clears it when it stops firing. Either
        // value draws a flash at both muzzles, whichever side shot last.
        if (GunSide != 0) {
            for (int side : {1, -1}) {
                MTH_VECTOR3 at = Through(Orb.Matrix, droneWeaponPosition(side));
                MTH_VECTOR3 dir = forward;
                zvbuFXDrawMGFlash(at, dir);
            }
        }
        if (!parked && pGfxContext) {
            MTH_VECTOR3 from = Orb.Position;
            // The second point just sets the direction. A hit at any parameter below
            // QEN_HITRAY_UNBOUNDED counts, so the ground may lie far more than one unit down.
            MTH_VECTOR3 below{from.x, from.y, from.z - 1.0f};
            sQENHITRAY ray{};
            qenGC_InitHitRay(&ray, 0, &from, &below, 0, pObject);
            qenGC_FindHitRay(&ray);
            if (ray.BestParam < QEN_HITRAY_UNBOUNDED) {
                sMTHMATRIX43 m{};
                MTH_VECTOR3 normal = ray.HitNormal;
                // The hit normal is turned into a basis whose rows 0 and 1 span the surface, so
                // the shadow lies flat on slopes too. Each row is scaled by 5 and applied both
                // ways from the hit point.
                mthMat43_ComputeUnalign(&m, &normal);
                const MTH_VECTOR3 a{m.m[0][0] * 5.0f, m.m[0][1] * 5.0f, m.m[0][2] * 5.0f};
                const MTH_VECTOR3 b{m.m[1][0] * 5.0f, m.m[1][1] * 5.0f, m.m[1][2] * 5.0f};
                const MTH_VECTOR3& p = ray.HitPoint;
                // Corners run row by row (--, +-, -+, ++), not round the edge, and uv follows the
                // same order. Change the two together or the texture twists.
                const MTH_VECTOR3 corners[4] = {
                    mth::sub(mth::sub(p, a), b), mth::sub(mth::add(p, a), b),
                    mth::add(mth::sub(p, a), b), mth::add(mth::add(p, a), b)};
                const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
                const uint8_t rgb[3] = {uint8_t(spy ? 32 : 0), uint8_t(spy ? 32 : 0),
                                        uint8_t(spy ? 128 : 0)};
                sGFXVECTORex v[4];
                for (int i = 0; i < 4; ++i) {
                    v[i] = {corners[i].x, corners[i].y, corners[i].z, uv[i][0], uv[i][1],
                            rgb[0],       rgb[1],       rgb[2],       255};
                }
                pGfxContext->PushAlphaFace(v, 4, uint8_t(ZVBhv_GameManager::FX[0]), kShadowRegion,
                                           int16_t(spy ? 68 : 4));
            }
        }
        IR.Draw();
    }
    // This stands outside the active-slot test, so the object's own Draw is called for an inactive
    // slot as well.
    VtGetVTablePtr()->Draw(pObject);
}

void ZVBhv_Drone::DrawInMap(ZVLevelMap* map, float height, float scale) {
    if (!map || !IsActiveSlot() || IsParked()) {
        return;
    }
    const MTH_VECTOR3 at = Orb.Position;
    // Both ends of the band are included: with z at 10 and bands of 2 below and 3 above, heights 8
    // to 13 show the drone.
    if (height < at.z - GetMapBandBelow() || height > at.z + GetMapBandAbove()) {
        return;
    }
    if (!IsJammed()) {
        if (ZVBhv_Detector* d = pDetector) {
            const int level = AlertLevel;
            const bool known = level >= 0 && level <= 2;
            // Each alert level owns a pair of entries from 60 on: level 0 takes 60 and 61, level 2
            // takes 64 and 65, just before the icon's 66. Another level gets 0 for both.
            const uint32_t near = known ? MapColour(kMapAreaColours + 2 * level) : 0;
            const uint32_t far = known ? MapColour(kMapAreaColours + 2 * level + 1) : 0;
            d->DrawInMap(map, height, scale, near, far);
        }
    }
    MTH_VECTOR3 dir{0.0f, 0.0f, 0.0f};
    if (const sMTHXFORM* x = pXForm) {
        dir = {x->Ref.m[2][0], x->Ref.m[2][1], 0.0f};
    }
    // A missing transform or a nose pointing straight up or down leaves no horizontal part, and a
    // zero vector cannot be normalised, so the icon then points along +x.
    dir = (dir.x == 0.0f && dir.y == 0.0f) ? MTH_VECTOR3{1.0f, 0.0f, 0.0f} : mth::normalise(dir);
    map->DrawIcon(kMapSign, at, dir, 1.0f, MapColour(kMapIconColour));
}
