// Sprites: operation table, bounds, point, ray and volume tests, and the level-file container.

#include "CORE/Qen/Qen_Sprite.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_IO.h"

namespace {

// Gives sprite objects their behaviour through one shared operation table, which is filled when
// the first sprite is initialised and then used by all later ones. Most operations work on the
// flat outline in object space, z = 0, and use XForm to go to and from the world. The object box
// comes from the corners and the world box from that box and XForm, so changed corners need the
// object box updated first. The ray and volume tests share the point-in-outline test, which itself
// relies on the object box. The level-file loader writes its chunks straight into the same record.
sQENVTABLE SpriteVTable;

sQENOBJ_SPRITE* Rec(sQENOBJECT* object) {
    return qenOB_SPRITE_Record(object);
}

// The local normal is -z when fromAbove is set and +z otherwise, so it points away from the side
// the ray or volume centre is on. It is normalised after the transform because a scaled XForm
// would change its length.
MTH_VECTOR3 WorldNormal(const sQENOBJ_SPRITE* s, bool fromAbove) {
    MTH_VECTOR3 n{0.0f, 0.0f, fromAbove ? -1.0f : 1.0f};
    mthX_ApplyN3(&s->XForm, &n);
    return mth::normalise(n);
}

void SPRelease(sQENOBJECT* object) {
    if (pGfxContext) {
        pGfxContext->FreeDisplayCache(object);
    }
}

sQENVTABLE* SPGetVTablePtr(sQENOBJECT*) {
    return &SpriteVTable;
}

sMTHXFORM* SPGetXFormPtr(sQENOBJECT* object) {
    return &Rec(object)->XForm;
}

void SPGetPosition(sQENOBJECT* object, MTH_VECTOR3* out) {
    mthX_GetTranslation(&Rec(object)->XForm, out);
}

void SPSetPosition(sQENOBJECT* object, MTH_VECTOR3* position) {
    mthX_SetTranslation(&Rec(object)->XForm, position, 1);
}

// The transform is refreshed before the world box, which is computed from it. The call goes
// through the object's table, so a replaced UpdateWBound is respected.
void SPUpdateXForm(sQENOBJECT* object) {
    mthX_CheckAndUpdateIRef(&Rec(object)->XForm);
    object->pVTable->UpdateWBound(object);
}

sQENBOUNDVOL* SPGetBoundPtr(sQENOBJECT* object) {
    return &Rec(object)->Bound;
}

void SPUpdateWBound(sQENOBJECT* object) {
    sQENOBJ_SPRITE* s = Rec(object);
    qenOB_WorldBoundFromBox(&s->XForm, &s->Bound);
}

// Starts the box at corner 0 and widens it with the other three. z stays 0 at both ends because
// the outline is flat; the default corners give (-1,-1,0) to (1,1,0).
void SPUpdateOBound(sQENOBJECT* object) {
    sQENOBJ_SPRITE* s = Rec(object);
    sQENBOUNDVOL& b = s->Bound;
    b.OMin = b.OMax = MTH_VECTOR3{s->x[0], s->y[0], 0.0f};
    for (int i = 1; i < 4; ++i) {
        if (s->x[i] < b.OMin.x)
            b.OMin.x = s->x[i];
        if (s->x[i] > b.OMax.x)
            b.OMax.x = s->x[i];
        if (s->y[i] < b.OMin.y)
            b.OMin.y = s->y[i];
        if (s->y[i] > b.OMax.y)
            b.OMax.y = s->y[i];
    }
}

// The object box must come first, since the world box is built from it.
void SPUpdateOWBound(sQENOBJECT* object) {
    object->pVTable->UpdateOBound(object);
    object->pVTable->UpdateWBound(object);
}

void SPDraw(sQENOBJECT* object) {
    if (pGfxContext) {
        pGfxContext->DrawDisplayCache(object);
    }
}

void SPFillHitRay(sQENOBJECT* object, sQENHITRAY* ray) {
    sQENOBJ_SPRITE* s = Rec(object);
    // A ray with this flag passes through sprites whose map slot has bit 4 set. Without a graphics
    // context the slot cannot be asked and the sprite is tested as usual.
    if ((ray->HitFlags & QEN_HITRAY_SPRITEGFX4) && pGfxContext &&
        (pGfxContext->GetMapSlotFlags(s->MapSlot) & 4)) {
        return;
    }
    // Copies are moved into object space so that the caller's ray stays as it was. The direction
    // is not normalised, because t below is compared with the limits of the world ray.
    MTH_VECTOR3 start = ray->Start;
    MTH_VECTOR3 dir = ray->Direction;
    mthX_IApplyV3(&s->XForm, &start);
    mthX_IApplyN3(&s->XForm, &dir);
    if (dir.z == 0.0f) {
        return;
    }
    // Parameter at which the ray meets the plane z = 0: a start.z of 4 and a dir.z of -2 give t =
    // 2. A ray parallel to the plane has left above, which also avoids the division by zero.
    const float t = -start.z / dir.z;
    // Both limits are exclusive, and BestParam is the nearest hit so far, so a sprite further away
    // does not replace it. Written as a negation, the test also rejects a t that is not a number.
    if (!(ray->MinParam < t && t < ray->BestParam)) {
        return;
    }
    const MTH_VECTOR3 p = mth::add(start, mth::scale(dir, t));
    if (!qenOB_SPRITE_CheckPtInto(object, p.x, p.y)) {
        return;
    }
    if (ray->HitFlags & QEN_HITRAY_SPRITEALPHA) {
        // Texture coordinates at p, from corners 0, 1 and 3 (not clamped).
        const float abx = s->x[1] - s->x[0], aby = s->y[1] - s->y[0];
        const float adx = s->x[3] - s->x[0], ady = s->y[3] - s->y[0];
        const float px = p.x - s->x[0], py = p.y - s->y[0];
        // ss is the position of p along the edge from corner 0 to 1, and rr along the edge from 0
        // to 3. On the default quad p = (0, 0.5) gives ss = 2/4 = 0.5 and rr = 3/4 = 0.75.
        const float ss = (px * abx + py * aby) / (abx * abx + aby * aby);
        const float rr = (px * adx + py * ady) / (adx * adx + ady * ady);
        // Blends along edge 0-1 (eu, ev) and along the opposite edge 3-2 (fu, fv), then between
        // the two by rr. The default coordinates turn the example above into u = 0.5, v = 0.75.
        const float eu = s->u[0] + ss * (s->u[1] - s->u[0]);
        const float ev = s->v[0] + ss * (s->v[1] - s->v[0]);
        const float fu = s->u[3] + ss * (s->u[2] - s->u[3]);
        const float fv = s->v[3] + ss * (s->v[2] - s->v[3]);
        const float u = eu + rr * (fu - eu);
        const float v = ev + rr * (fv - ev);
        if (pGfxContext && !pGfxContext->CheckTexelVisible(s->MapSlot, u, v)) {
            return;
        }
    }
    // The ray is written only after every test has passed, so a rejected sprite leaves earlier hit
    // data untouched.
    ray->BestParam = t;
    ray->pHitObject = object;
    ray->HitPoint = p;
    mthX_ApplyV3(&s->XForm, &ray->HitPoint);
    ray->HitNormal = WorldNormal(s, start.z > 0.0f);
    ray->HitFlags |= QEN_HITRAY_HIT;
    ray->SurfaceByte = uint8_t(object->LevelFileWord & 0xFF);
    ray->MapSlot = s->MapSlot;
}

// Adds impacts where the sprite comes within the volume's ellipsoid: one of kind 1 when the centre
// lies over the outline, otherwise up to four of kind 2, one per edge. A gap between the two world
// boxes on one axis is enough to leave early.
void SPFillHitVol(sQENOBJECT* object, sQENHITVOL* vol) {
    sQENOBJ_SPRITE* s = Rec(object);
    const sQENBOUNDVOL& b = s->Bound;
    if (vol->BoxMin.x > b.WMax.x || b.WMin.x > vol->BoxMax.x || vol->BoxMin.y > b.WMax.y ||
        b.WMin.y > vol->BoxMax.y || vol->BoxMin.z > b.WMax.z || b.WMin.z > vol->BoxMax.z) {
        return;
    }
    MTH_VECTOR3 l = vol->Centre;
    mthX_IApplyV3(&s->XForm, &l);
    const MTH_VECTOR3 normal = WorldNormal(s, l.z > 0.0f);
    auto add = [&](uint32_t kind, const MTH_VECTOR3& q) {
        // A null impact means there is no record to fill, and the contact is dropped.
        sQENHITVOLIMPACT* impact = qenGC_AddImpact(vol);
        if (!impact) {
            return;
        }
        impact->Kind = kind;
        impact->pObject = object;
        impact->Point = q;
        impact->Normal = normal;
        impact->AxisClass = qenGC_AxisClass(normal);
        impact->SurfaceByte = s->MapSlot;
    };
    // Over the outline, the candidate point is the centre with its local z set to 0. The edges are
    // not tried after this, even if the point turns out to be outside the ellipsoid.
    if (qenOB_SPRITE_CheckPtInto(object, l.x, l.y)) {
        MTH_VECTOR3 q{l.x, l.y, 0.0f};
        mthX_ApplyV3(&s->XForm, &q);
        if (qenGC_InEllipsoid(vol, q)) {
            add(1, q);
        }
        return;
    }
    // The edges are measured in world space, where the volume's centre, box and ellipsoid are
    // given.
    MTH_VECTOR3 w[4];
    for (int k = 0; k < 4; ++k) {
        w[k] = {s->x[k], s->y[k], 0.0f};
        mthX_ApplyV3(&s->XForm, &w[k]);
    }
    // j trails i by one corner, so the edges are 3-0, 0-1, 1-2 and 2-3.
    for (int i = 0, j = 3; i < 4; j = i++) {
        const MTH_VECTOR3 e = mth::sub(w[i], w[j]);
        const float len2 = mth::dot(e, e);
        if (len2 == 0.0f) {
            continue; // corners on top of each other: no edge
        }
        float t = mth::dot(mth::sub(vol->Centre, w[j]), e) / len2;
        // Keeps the closest point on the edge: a t of 1.4 becomes 1, which is corner i, and a
        // negative t becomes 0, which is corner j.
        t = t > 1.0f ? 1.0f : (t < 0.0f ? 0.0f : t);
        const MTH_VECTOR3 q = mth::add(w[j], mth::scale(e, t));
        if (q.x < vol->BoxMin.x || q.x > vol->BoxMax.x || q.y < vol->BoxMin.y ||
            q.y > vol->BoxMax.y || q.z < vol->BoxMin.z || q.z > vol->BoxMax.z) {
            continue;
        }
        if (qenGC_InEllipsoid(vol, q)) {
            add(2, q);
        }
    }
}

// Reads a payload into the start of a run of fields of the record (a shorter payload leaves
// the rest as it was; a longer one is refused by the reader).
template <class T, size_t N> void ReadInto(sUFO* ufo, T (&first)[N], T (&second)[N]) {
    // The payload is one run across both arrays: for the corners, values 0 to 3 are x and 4 to 7
    // are y. Reading into a copy keeps the record unchanged when the read fails.
    T both[2 * N];
    std::memcpy(both, first, sizeof(first));
    std::memcpy(both + N, second, sizeof(second));
    if (ufoGetChunkData(ufo, both, sizeof(both))) {
        std::memcpy(first, both, sizeof(first));
        std::memcpy(second, both + N, sizeof(second));
    }
}

} // namespace

void qenOB_SPRITE_Initialize(sQENOBJECT* object) {
    // Release doubles as the mark that the shared table is filled. Copying the table the object
    // came with keeps its entries for the operations not replaced below.
    if (!SpriteVTable.Release) {
        SpriteVTable = *object->pVTable->GetVTablePtr(object);
        SpriteVTable.Release = SPRelease;
        SpriteVTable.GetVTablePtr = SPGetVTablePtr;
        SpriteVTable.GetXFormPtr = SPGetXFormPtr;
        SpriteVTable.GetPosition = SPGetPosition;
        SpriteVTable.SetPosition = SPSetPosition;
        SpriteVTable.UpdateXForm = SPUpdateXForm;
        SpriteVTable.GetBoundPtr = SPGetBoundPtr;
        SpriteVTable.UpdateWBound = SPUpdateWBound;
        SpriteVTable.UpdateOBound = SPUpdateOBound;
        SpriteVTable.UpdateOWBound = SPUpdateOWBound;
        SpriteVTable.Draw = SPDraw;
        SpriteVTable.FillHitRay = SPFillHitRay;
        SpriteVTable.FillHitVol = SPFillHitVol;
    }
    object->pVTable = &SpriteVTable;
    object->Flags |= 1;
    sQENOBJ_SPRITE* s = Rec(object);
    s->MapSlot = 0;
    s->SpareByte = 0;
    s->Flags = QEN_SPRITE_DEFAULT;
    mthX_BuildUnit(&s->XForm);
    static constexpr float kX[4] = {-1, 1, 1, -1}, kY[4] = {-1, -1, 1, 1};
    static constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        s->x[i] = kX[i];
        s->y[i] = kY[i];
        s->u[i] = kU[i];
        s->v[i] = kV[i];
        s->Color[i] = 0xFFFFFFFFu;
    }
    // UpdateXForm also computes a world box, but the object box does not match the corners yet.
    // The second call computes both again in the right order, so it has to stay last.
    object->pVTable->UpdateXForm(object);
    object->pVTable->UpdateOWBound(object);
}

// Takes a point in object space and returns 1 inside the outline, 0 outside. It counts the edges
// met going towards +x, and an odd count means inside. The box check in front needs an object box
// that matches the corners.
int qenOB_SPRITE_CheckPtInto(sQENOBJECT* object, float x, float y) {
    const sQENOBJ_SPRITE* s = Rec(object);
    const sQENBOUNDVOL& b = s->Bound;
    if (x < b.OMin.x || x > b.OMax.x || y < b.OMin.y || y > b.OMax.y) {
        return 0;
    }
    int crossings = 0;
    for (int i = 0, j = 3; i < 4; j = i++) {
        const float dy = s->y[i] - s->y[j];
        if (dy == 0.0f) {
            continue;
        }
        const float t = (y - s->y[j]) / dy;
        // The range includes the start of an edge but not its end, so a shared corner is counted
        // with one edge only. For (0,0) in the default quad, edge 3-0 fails as 0 > -1 and edge 1-2
        // counts as 0 <= 1, giving 1.
        if (t >= 0.0f && t < 1.0f && x <= s->x[j] + (s->x[i] - s->x[j]) * t) {
            ++crossings;
        }
    }
    return crossings & 1;
}

void qenIO_LoadSprite(sQENOBJECT* object, sUFO* ufo) {
    sQENOBJ_SPRITE* s = Rec(object);
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        sUFO_StackEntry* entry = ufo->top;
        switch (h.id) {
            case 1:
                ReadInto(ufo, s->x, s->y);
                break;
            case 2:
                ReadInto(ufo, s->u, s->v);
                break;
            case 3:
                ufoGetChunkData(ufo, s->Color, sizeof(s->Color));
                break;
            case 4: {
                // Slot 0 is also what remains when the payload cannot be read.
                uint8_t slot = 0;
                ufoGetChunkData(ufo, &slot);
                // The byte can name slots the map slot table does not have.
                if (slot >= QEN_NUM_MAPSLOTS) {
                    hlpERROR("\"Sprite\": map slot %u refused", unsigned(slot));
                    slot = 0;
                }
                s->MapSlot = slot;
                break;
            }
            case 5:
                ufoGetChunkData(ufo, &s->Flags);
                break;
            case 6: {
                sMTHQUAT q{0, 0, 0, 1};
                if (ufoGetChunkData(ufo, &q)) {
                    qenIO_SetRotation(q);
                }
                break;
            }
            case 7: {
                MTH_VECTOR3 p{};
                if (ufoGetChunkData(ufo, &p)) {
                    qenIO_BuildXForm(&s->XForm, p);
                }
                break;
            }
            case 8: {
                MTH_VECTOR3 v{1, 1, 1};
                if (ufoGetChunkData(ufo, &v)) {
                    qenIO_SetScale(v);
                }
                break;
            }
            case 9:
                qenIO_ReadRef(ufo, h.size, &s->XForm);
                break;
            case 10:
                ufoGetChunkData(ufo, &s->SpareByte);
                break;
            case 11:
                ufoGetChunkData(ufo, &s->SpareShort);
                break;
            default:
                break;
        }
        // If this chunk's entry is still on top, its payload has not been consumed, as with an
        // unknown id. It is skipped so that the next header is not read from the middle of it.
        if (ufo->top == entry) {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

namespace {
// The loader finds the container through its table.
[[maybe_unused]] const bool kContainerRow =
    (qenIO_SetContainer({QENIO_OB_SPRITE, QEN_OBJECT_SPRITE, qenIO_LoadSprite}), true);
} // namespace
