// Sprite objects and the display caches of extruded-polygon volumes.
#include "CORE/Gfx/Gfx_PS2_Sprite.h"

#include <cmath>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "CORE/Qen/Qen_XGone.h"

namespace {
// Prepares sprites and extruded polygons for drawing through sorted or grouped lists. A sprite's
// four corners are computed in world space into the next free alpha face, which goes to the alpha
// sorter with its depth if the sprite passes the culling tests. A volume's outline becomes three
// vertex buffers, a side band and two caps, kept in DCData until freed; drawing builds them when
// they are missing and queues them in g_VBList with the volume's matrix. DrawDisplayCache picks
// the route by object type.
constexpr float kSpriteNear = 100000.0f;
constexpr float kSpriteFar = 100001.0f;
constexpr float kSpriteSize = 1.0f;
constexpr float kAxisFacingLimit = 0.9999f;
// Slightly below zero, so that points on the border of the angle, or just outside it through
// rounding, still count as inside.
constexpr float kWedgeEpsilon = -0.0001f;
constexpr float kNoCandidate = 3.4e37f;
constexpr uint16_t kXGoneComponents = VB_POSITIONS | VB_COLOURS | VB_UVS;
constexpr uint16_t kXGoneRenderFlags = 0xE0;
constexpr int kMapSlotsOfVolumes = kGfxDatabaseMapSlots;
constexpr uint32_t kDrawNoSpritesOrVolumes = 4;

struct V3 {
    float x, y, z;
};
V3 operator-(const V3& a, const V3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float dot(const V3& a, const V3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 normalised(const V3& v) {
    const float l = std::sqrt(dot(v, v));
    return l > 0.0f ? V3{v.x / l, v.y / l, v.z / l} : v;
}
V3 row(const sMTHMATRIX43& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
void setRow(sMTHMATRIX43& m, int r, const V3& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}
V3 v3(const MTH_VECTOR3& p) {
    return {p.x, p.y, p.z};
}

// A point through a 4x4 matrix, w = 1.
V3 transform(const V3& p, const sMTHMATRIX44& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// 0xRRGGBBAA to the face's R, G, B, A bytes, each halved.
void setColour(Def_PS2_ALPHAFACE::Vertex& v, uint32_t colour) {
    // The masks drop the bit that each shift brings down from the channel above: 0xFF804020 gives
    // R 0x7F, G 0x40, B 0x20 and A 0x10.
    v.R = uint8_t(colour >> 25);
    v.G = uint8_t((colour >> 17) & 0x7F);
    v.B = uint8_t((colour >> 9) & 0x7F);
    v.A = uint8_t((colour >> 1) & 0x7F);
}

// Clamps before the cast, since converting a float outside the int16_t range is undefined. With
// scale 256, 0.5 becomes 128 and 200 becomes 32767; the negated comparison also catches NaN, which
// gives 0.
int16_t scaled(float value, float scale) {
    const float v = value * scale;
    if (!(v > -32768.0f)) {
        return v != v ? 0 : -32768;
    }
    return v > 32767.0f ? 32767 : int16_t(v);
}

bool spritesAndVolumesHidden() {
    return qenEngine && (qenEngine->DrawMask & kDrawNoSpritesOrVolumes);
}

// Sides: red bits 15-11, green 10-6, blue 5-1, each times 4; alpha 0x80. As the vertex
// colour word: R in the low byte.
uint32_t volumeColour(uint16_t c) {
    const uint32_t r = ((c >> 11) & 31) * 4;
    const uint32_t g = ((c >> 6) & 31) * 4;
    const uint32_t b = ((c >> 1) & 31) * 4;
    return r | g << 8 | b << 16 | 0x80u << 24;
}

struct WorkVertex {
    SVertex3 Position;
    uint32_t Colour;
    float U, V;
};

// Gives 0 when either array is missing, so the loops over the points run zero times instead of
// reading through a null pointer.
int pointCount(const sQENOBJ_XGONE* volume) {
    if (!volume->Vertices || !volume->Edges || volume->VertexCount <= 0) {
        return 0;
    }
    return volume->VertexCount;
}

bool capOpen(uint8_t flags) {
    return flags & XG_SIDE_OPEN;
}

// Caps need a polygon: one or two points give none.
int capIndices(int points, uint8_t flags) {
    // Must match what Rebuild writes, because buffers and index ranges are sized from it before
    // the triangulation runs: 6 points give (6 - 2) * 3 = 12.
    return capOpen(flags) || points < 3 ? 0 : (points - 2) * 3;
}

// Expands the indices into plain vertices. A corner shared by two triangles is added twice, which
// is why the buffers are created with the index count and not the point count.
void fillBuffer(CVertexBuffer& buffer, const WorkVertex* vertices, const uint16_t* indices,
                int count) {
    for (int i = 0; i < count; ++i) {
        const WorkVertex& v = vertices[indices[i]];
        buffer.AddVertex(v.Position, v.U, v.V, v.Colour, 0.0f, 0.0f, nullptr);
    }
}
} // namespace

// Relies on the signs of three cross products and does not test the edge from b to c, so the area
// is an open wedge and not a triangle. With a (0,0), b (1,0) and c (0,1), the point (2,2) gives 1,
// 2 and 2 and counts as inside.
bool _checkptinto(float ax, float ay, float bx, float by, float cx, float cy, float qx, float qy) {
    auto crossZ = [](float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; };
    const float bxa = bx - ax, bya = by - ay;
    const float cxa = cx - ax, cya = cy - ay;
    const float qxa = qx - ax, qya = qy - ay;
    // Inside: c turns the same way from b as q does, and q no further than c.
    return !(crossZ(bxa, bya, cxa, cya) < kWedgeEpsilon ||
             crossZ(bxa, bya, qxa, qya) < kWedgeEpsilon ||
             crossZ(qxa, qya, cxa, cya) < kWedgeEpsilon);
}

// Cuts one corner per pass from a shrinking list of point indices, choosing the free convex corner
// whose edge from the previous point is shortest, the first one on a tie. A unit square listed
// counter-clockwise from (0,0) gives 3,0,1 and then 1,2,3 with winding 0.
int Rebuild(const sQENOBJ_XGONE* volume, uint16_t* out, int winding) {
    const int n = pointCount(volume);
    if (n < 3) {
        return 0;
    }
    const sXGVertex* pts = volume->Vertices;
    uint16_t remaining[XG_MAX_VERTICES];
    int left = n;
    for (int i = 0; i < n; ++i) {
        remaining[i] = uint16_t(i);
    }
    int written = 0;
    while (left >= 3) {
        int best = -1;
        float bestLength = kNoCandidate;
        for (int k = 0; k < left; ++k) {
            const sXGVertex& p = pts[remaining[(k + left - 1) % left]];
            const sXGVertex& i = pts[remaining[k]];
            const sXGVertex& nx = pts[remaining[(k + 1) % left]];
            const float ix = i.x - p.x, iy = i.y - p.y;
            // Only left turns can be ears, so the outline is expected counter-clockwise; a
            // straight or reflex corner gives zero or less and is passed over.
            if (ix * (nx.y - p.y) - iy * (nx.x - p.x) <= 0.0f) {
                continue;
            }
            const float length = std::sqrt(ix * ix + iy * iy);
            if (!(length < bestLength)) {
                continue;
            }
            const int pi = remaining[(k + left - 1) % left], ni = remaining[(k + 1) % left];
            bool inside = false;
            for (int q = 0; q < left && !inside; ++q) {
                const int qi = remaining[q];
                if (qi == pi || qi == remaining[k] || qi == ni) {
                    continue;
                }
                inside = _checkptinto(p.x, p.y, i.x, i.y, nx.x, nx.y, pts[qi].x, pts[qi].y);
            }
            if (!inside) {
                best = k;
                bestLength = length;
            }
        }
        // With no ear found, as when all points lie on one line, corner 0 is cut anyway. The loop
        // then still ends and writes exactly the number of indices that capIndices counted.
        if (best < 0) {
            best = 0;
        }
        const uint16_t p = remaining[(best + left - 1) % left];
        const uint16_t i = remaining[best];
        const uint16_t nx = remaining[(best + 1) % left];
        out[written++] = p;
        out[written++] = winding ? nx : i;
        out[written++] = winding ? i : nx;
        // Closes the gap and keeps the outline order, on which the previous and next lookups
        // depend. The factor 2 is the size of a uint16_t.
        std::memmove(&remaining[best], &remaining[best + 1], size_t(left - best - 1) * 2);
        --left;
    }
    return written;
}

// Sizes the cache before anything is built: six indices for each edge that is not open, plus the
// two caps. Four closed edges with both caps give 24 + 6 + 6 = 36. Returns null when an argument
// is missing or the pool has no room.
sXGONEDC* CalcVCounts(sQENOBJ_XGONE* volume, sMEMX* pool) {
    if (!volume || !pool) {
        return nullptr;
    }
    const int n = pointCount(volume);
    int band = 0;
    for (int i = 0; i < n; ++i) {
        if (!(volume->Edges[i].EdgeFlags & XG_EDGE_OPEN)) {
            band += 6;
        }
    }
    auto* dc = static_cast<sXGONEDC*>(
        memxAllocate(int(sizeof(sXGONEDC)), "XGone DC", __FILE__, __LINE__, pool));
    if (!dc) {
        return nullptr;
    }
    // No constructor runs on the pool block, so the zeroed bytes are the starting state of its
    // three vertex buffers.
    std::memset(dc, 0, sizeof(*dc));
    dc->BandIndices = uint16_t(band);
    dc->BottomIndices = uint16_t(capIndices(n, volume->Infos.SideOpen[0]));
    dc->TopIndices = uint16_t(capIndices(n, volume->Infos.SideOpen[1]));
    dc->TotalIndices = uint16_t(dc->BandIndices + dc->BottomIndices + dc->TopIndices);
    return dc;
}

// The buffers live inside the block, so they are destroyed before it is given back. Clearing
// DCData makes a second call do nothing and tells drawdc_xgone to build the cache anew.
void freedc_xgone(sQENOBJ_XGONE* volume, sMEMX* pool) {
    auto* dc = volume ? static_cast<sXGONEDC*>(volume->DCData) : nullptr;
    if (!dc) {
        return;
    }
    dc->Band.Destroy();
    dc->Bottom.Destroy();
    dc->Top.Destroy();
    void* block = dc;
    if (pool) {
        memxFree(block, pool);
    }
    volume->DCData = nullptr;
}

// Replaces any earlier cache of the volume. While volumes are hidden it returns before the old
// cache is freed, so that one stays attached.
void makedc_xgone(sQENOBJ_XGONE* volume, sMEMX* pool) {
    if (!volume || spritesAndVolumesHidden()) {
        return;
    }
    freedc_xgone(volume, pool);
    sXGONEDC* dc = CalcVCounts(volume, pool);
    if (!dc) {
        return;
    }
    volume->DCData = dc;
    const int n = pointCount(volume);
    CVertexBuffer* buffers[3] = {&dc->Band, &dc->Bottom, &dc->Top};
    const int counts[3] = {dc->BandIndices, dc->BottomIndices, dc->TopIndices};
    for (int b = 0; b < 3; ++b) {
        buffers[b]->Create(counts[b], kXGoneComponents, kXGoneRenderFlags, pool, "PS2 - XGone VB",
                           0, nullptr);
    }

    // Work area: the band's 4 corners per edge, then each cap's points; then the indices.
    const int vertexCount = 4 * n + 2 * n;
    // For n = 4 with everything closed the area holds 24 vertices, the band at 0-15, the bottom at
    // 16-19 and the top at 20-23, followed by 36 indices. An outline without points needs zero
    // bytes, and 16 are requested instead.
    const int bytes = vertexCount * int(sizeof(WorkVertex)) + dc->TotalIndices * 2;
    auto* work = static_cast<uint8_t*>(
        memxAllocate(bytes > 0 ? bytes : 16, "XGone work", __FILE__, __LINE__, pool));
    if (!work) {
        return;
    }
    auto* vertices = reinterpret_cast<WorkVertex*>(work);
    auto* indices = reinterpret_cast<uint16_t*>(work + vertexCount * sizeof(WorkVertex));
    uint16_t* bandIndices = indices;
    uint16_t* bottomIndices = indices + dc->BandIndices;
    uint16_t* topIndices = bottomIndices + dc->BottomIndices;
    const float h = volume->Height;

    int k = 0;
    int written = 0;
    for (int i = 0; i < n; ++i) {
        const sXGEdge& e = volume->Edges[i];
        if (e.EdgeFlags & XG_EDGE_OPEN) {
            continue;
        }
        const sXGVertex& a = volume->Vertices[i];
        const sXGVertex& b = volume->Vertices[(i + 1) % n];
        const SVertex3 corners[4] = {
            {a.x, a.y, h}, {a.x, a.y, 0.0f}, {b.x, b.y, h}, {b.x, b.y, 0.0f}};
        for (int c = 0; c < 4; ++c) {
            // Stored texture coordinates are fixed point with 1024 as 1.0, so 512 becomes 0.5.
            vertices[k + c] = {corners[c], volumeColour(e.BandColor[c]), e.BandU[c] / 1024.0f,
                               e.BandV[c] / 1024.0f};
        }
        // Corners run a top, a bottom, b top, b bottom; the two triangles share the diagonal from
        // corner 0 to corner 3.
        const uint16_t order[6] = {0, 3, 2, 0, 1, 3};
        for (uint16_t o : order) {
            bandIndices[written++] = uint16_t(k + o);
        }
        // Moves on only for edges that were built, so the band's corners lie packed together. The
        // caps keep their fixed bases however many edges were skipped.
        k += 4;
    }

    const int capBase[2] = {4 * n, 5 * n};
    uint16_t* capOut[2] = {bottomIndices, topIndices};
    for (int side = 0; side < 2; ++side) {
        if (counts[1 + side] == 0) {
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const sXGEdge& e = volume->Edges[i];
            const sXGVertex& p = volume->Vertices[i];
            vertices[capBase[side] + i] = {{p.x, p.y, side ? h : 0.0f},
                                           volumeColour(e.SideColor[side]),
                                           e.CapU[side] / 1024.0f,
                                           e.CapV[side] / 1024.0f};
        }
        // The bottom cap gets the reverse winding, so the two caps face away from each other. The
        // indices count from 0 within the outline and are shifted to the cap's own vertices below.
        const int count = Rebuild(volume, capOut[side], side ? 0 : 1);
        for (int i = 0; i < count; ++i) {
            capOut[side][i] = uint16_t(capOut[side][i] + capBase[side]);
        }
    }

    uint16_t* lists[3] = {bandIndices, bottomIndices, topIndices};
    for (int b = 0; b < 3; ++b) {
        fillBuffer(*buffers[b], vertices, lists[b], counts[b]);
    }
    void* block = work;
    memxFree(block, pool);
    for (CVertexBuffer* buffer : buffers) {
        buffer->Optimise(8.0f, 8.0f, "XGone");
    }
}

// Places the corners with rows 0, 1 and 3 of the matrix, so the sprite lies in the plane of the
// first two rows. A corner's depth comes from the third column of the view matrix.
void _PS2ASMDrawSprite_FastCalc(sQENOBJ_SPRITE* sprite, Def_PS2_ALPHAFACE* record,
                                const sMTHMATRIX43* transform, const sMTHMATRIX44* view,
                                MTH_VECTOR3* corners, float* depth, float* distance, float uvScale,
                                float nearLimit, float farLimit, float sizeLimit) {
    const V3 r0 = row(*transform, 0), r1 = row(*transform, 1), t = row(*transform, 3);
    float depths[4];
    for (int k = 0; k < 4; ++k) {
        const float x = sprite->x[k], y = sprite->y[k];
        const V3 c{x * r0.x + y * r1.x + t.x, x * r0.y + y * r1.y + t.y, x * r0.z + y * r1.z + t.z};
        depths[k] = c.x * view->m[0][2] + c.y * view->m[1][2] + c.z * view->m[2][2] + view->m[3][2];
        Def_PS2_ALPHAFACE::Vertex& v = record->Vertices[k];
        v.Position = {c.x, c.y, c.z};
        corners[k] = v.Position;
        setColour(v, sprite->Color[k]);
        v.U = scaled(sprite->u[k], uvScale);
        v.V = scaled(sprite->v[k], uvScale);
    }
    *depth = std::fmax(std::fmax(depths[0], depths[1]), std::fmax(depths[2], depths[3]));
    float minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
    for (int k = 1; k < 4; ++k) {
        minX = std::fmin(minX, corners[k].x);
        maxX = std::fmax(maxX, corners[k].x);
        minY = std::fmin(minY, corners[k].y);
        maxY = std::fmax(maxY, corners[k].y);
    }
    // The extent is taken along world x and y. A sprite above the limit reports the limit as its
    // distance and skips the fade, so it passes the far test in DrawSprite: 3 units wide at a
    // limit of 1 reports 1, far below 100001.
    if (maxX - minX > sizeLimit || maxY - minY > sizeLimit) {
        *distance = sizeLimit;
        return;
    }
    const float d = std::fmin(std::fmin(depths[0], depths[1]), std::fmin(depths[2], depths[3]));
    *distance = d;
    if (d > nearLimit && d < farLimit) {
        // Falls from 1 at the near limit to 0 at the far one: between 100000 and 100001, a depth
        // of 100000.5 gives 0.5, and an alpha of 127 becomes 63.
        const float fade = (farLimit - d) / (farLimit - nearLimit);
        for (Def_PS2_ALPHAFACE::Vertex& v : record->Vertices) {
            v.A = uint8_t(float(v.A) * fade);
        }
    }
}

// The list keeps the addresses of the buffers, not their contents, so the cache must not be freed
// between this call and the rendering of g_VBList.
void drawdc_xgone(sQENOBJ_XGONE* volume, sMEMX* pool) {
    if (!volume || !pPS2Context || spritesAndVolumesHidden()) {
        return;
    }
    if (!volume->DCData) {
        makedc_xgone(volume, pool);
    }
    auto* dc = static_cast<sXGONEDC*>(volume->DCData);
    if (!dc) {
        return;
    }
    CVertexBuffer* buffers[3] = {&dc->Band, &dc->Bottom, &dc->Top};
    const int counts[3] = {dc->BandIndices, dc->BottomIndices, dc->TopIndices};
    const uint8_t slots[3] = {volume->Infos.BandMap, volume->Infos.SideMap[0],
                              volume->Infos.SideMap[1]};
    for (int b = 0; b < 3; ++b) {
        SVBHeader* h = buffers[b]->Header();
        if (counts[b] == 0 || !h) {
            continue;
        }
        // Makes the list draw the buffer with its copy of the matrix; without the flag it sets a
        // null world transform and the volume's own placement is not applied.
        h->RenderFlags |= VB_INSTANCED;
        // Slot bytes are signed: negative ones, and those past the database maps, draw
        // untextured.
        const int slot = int(int8_t(slots[b]));
        SInstancedVB instance{};
        instance.pVB = buffers[b];
        instance.pMatrix = &volume->XForm.Ref;
        instance.pMapSlot =
            slot >= 0 && slot < kMapSlotsOfVolumes ? &pPS2Context->MapSlots[slot] : nullptr;
        g_VBList.AddMatVBToList(&instance);
    }
}

// Fills the next free face in place but counts it only at the end, so an early return leaves the
// entry for the next sprite to overwrite. pState must be set; DrawDisplayCache checks it
// beforehand.
int cGFXCONTEXT_PS2::DrawSprite(sQENOBJ_SPRITE* sprite, uint32_t objectFlags) {
    sPS2CONTEXT& s = *pState;
    if (!sprite || s.AlphaFaceCount >= kGfxAlphaFaces) {
        return 0;
    }
    Def_PS2_ALPHAFACE& face = s.AlphaFaces[s.AlphaFaceCount];
    face.Flags = uint16_t(objectFlags & SPRITEFACE_OBJECT_ADDITIVE);
    const uint16_t flags = sprite->Flags;
    if ((flags & SPRITE_PORTAL_DEPTH0) && s.PortalDepth != 0) {
        return 0;
    }
    if (!CheckVisible(&sprite->Bound)) {
        return 0;
    }
    MTH_VECTOR3 corners[4];
    float depth;
    sMTHMATRIX43& m = sprite->XForm.Ref;
    if (flags & SPRITE_VIEW_ALIGNED) {
        const V3 centre = transform(row(m, 3), s.View);
        for (int k = 0; k < 4; ++k) {
            const float x = sprite->x[k], y = sprite->y[k];
            // The offsets are added in view space and then taken back to world space, which keeps
            // the sprite parallel to the screen and gives all four corners the centre's depth.
            const V3 c{centre.x + x * m.m[0][0] + y * m.m[1][0],
                       centre.y + x * m.m[0][1] + y * m.m[1][1], centre.z};
            const V3 w = transform(c, s.InvView);
            Def_PS2_ALPHAFACE::Vertex& v = face.Vertices[k];
            v.Position = corners[k] = {w.x, w.y, w.z};
            setColour(v, sprite->Color[k]);
            v.U = scaled(sprite->u[k], 256.0f);
            v.V = scaled(sprite->v[k], 256.0f);
        }
        depth = centre.z;
    } else {
        if (flags & (SPRITE_AXIS_ROW0 | SPRITE_AXIS_ROW1)) {
            const bool first = flags & SPRITE_AXIS_ROW0;
            const V3 d = normalised(row(m, 3) - v3(s.CamFrom));
            const V3 a = normalised(row(m, first ? 0 : 1));
            // Above 0.9999 the view runs within about 0.8 degrees of the axis, where the cross
            // product nearly vanishes and gives no reliable side vector.
            if (std::fabs(dot(a, d)) > kAxisFacingLimit) {
                return 0;
            }
            const V3 side = normalised(cross(a, d));
            // m refers to the sprite's own matrix, so the turned rows stay there after the call.
            // They have unit length, and any scale they held is gone.
            setRow(m, 0, first ? a : side);
            setRow(m, 1, first ? side : a);
            setRow(m, 2, cross(side, a));
        }
        // A field of view below 1.2 stretches all three limits: 0.6 gives f = 2, so the fade
        // starts at 200000 and the size limit is 2.
        const float f = std::fmax(1.2f / s.CamFov, 1.0f);
        float distance;
        _PS2ASMDrawSprite_FastCalc(sprite, &face, &m, &s.View, corners, &depth, &distance, 256.0f,
                                   kSpriteNear * f, kSpriteFar * f, kSpriteSize * f);
        // depth is the largest corner depth, so a negative value means that all four corners are
        // behind the view.
        if (depth < 0.0f || distance > kSpriteFar * f) {
            return 0;
        }
    }
    if (flags & SPRITE_NO_DEPTH_TEST) {
        face.Flags |= SPRITEFACE_NO_DEPTH_TEST;
    }
    if (flags & SPRITE_ADDITIVE) {
        face.Flags |= SPRITEFACE_ADDITIVE;
    }
    face.Count = 4;
    face.MapSlot = sprite->MapSlot;
    if (flags & SPRITE_ONE_SIDED) {
        const V3 c0 = v3(corners[0]);
        const V3 n = cross(v3(corners[1]) - c0, v3(corners[2]) - c0);
        // Negative means the camera is on the back of the plane through the first three corners.
        // Exactly edge-on gives 0 and the sprite is kept.
        if (dot(n, v3(s.CamFrom)) - dot(n, c0) < 0.0f) {
            return 0;
        }
    }
    PS2_MAPSLOT& slot = s.MapSlots[sprite->MapSlot];
    if (slot.texture && slot.info && !(slot.info->Flags & MAPINFO_LOD_SET)) {
        SVertex3 positions[3];
        SUV uvs[3];
        for (int k = 0; k < 3; ++k) {
            positions[k] = {corners[k].x, corners[k].y, corners[k].z};
            uvs[k] = {face.Vertices[k].U, face.Vertices[k].V};
        }
        CalculateKandL(&slot, positions, uvs, 3, 1.0f, 1.0f, 1.0f);
    }
    // Needed for view-aligned sprites, whose depth has not been tested yet; the other branch has
    // already returned for a negative one.
    if (depth < 0.0f) {
        return 0;
    }
    // The sorter receives the address of the face, so the entry must stay untouched until the
    // faces are drawn. Raising the count reserves it.
    s.AlphaSorter.AddItem(depth, nullptr, hostAddr(&face), 0);
    ++s.AlphaFaceCount;
    return 1;
}

// Only volumes have a cache to build; anything else, null included, just reports 1. The block
// comes from pools[0], the pool that drawing passes on too.
int cGFXCONTEXT_PS2::MakeDisplayCache(sQENOBJECT* object) {
    if (object && object->Type == QEN_OBJECT_XGONE && object->pTypeData) {
        makedc_xgone(static_cast<sQENOBJ_XGONE*>(object->pTypeData), pools[0]);
    }
    return 1;
}

int cGFXCONTEXT_PS2::DrawDisplayCache(sQENOBJECT* object) {
    if (!object || !pState) {
        return 0;
    }
    const uint8_t surface = uint8_t(object->LevelFileWord);
    if (surface == 3 || surface == 4) {
        return 0;
    }
    switch (object->Type) {
        case QEN_OBJECT_SPRITE:
            if (!object->pTypeData || spritesAndVolumesHidden()) {
                return 0;
            }
            return DrawSprite(static_cast<sQENOBJ_SPRITE*>(object->pTypeData), object->Flags);
        case QEN_OBJECT_XGONE: {
            auto* volume = static_cast<sQENOBJ_XGONE*>(object->pTypeData);
            // A volume out of view still reports 1, whereas a sprite is tested inside DrawSprite
            // and reports 0.
            if (volume && CheckVisible(&volume->Bound)) {
                drawdc_xgone(volume, pools[0]);
            }
            return 1;
        }
        case QEN_OBJECT_MESH:
        case 64:
            return 0;
        default:
            hlpERROR("Error : cGFXCONTEXT_PS2::DrawDisplayCache(UNSUPPORTED_OBJECT_TYPE)");
            return 0;
    }
}
