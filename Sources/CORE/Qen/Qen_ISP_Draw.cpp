// The draw pass: eye zones, views through portals, mirror sub-views, and the objects of every
// zone reached. A parse stamp (PUID) keeps each zone, portal clip and object to once a view.

#include "CORE/Qen/Qen_ISP_Draw.h"

#include <cmath>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

// Finds the zones whose cells hold the eye and draws from each with a fresh ISPParser, according
// to the zone's kind. Portal views go through Parse, which sets up the view, and Recurse, which
// narrows a screen rectangle from portal to portal; list views draw the start zone and the zones
// it lists. Mirrors met on the way are only collected, and are drawn after the view has ended, by
// sub-parsers with a new PUID. PUID and the path in Memory are shared by all parsers, so PUID must
// be advanced before a new view draws anything.
int32_t ISPParser::Memory[ISP_MAX_PATH] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

constexpr uint32_t OB_DRAW = 0x1;
constexpr uint32_t OB_DRAWTYPE2 = 0x40000;
constexpr uint32_t OB_SPECIALVISION = 0x80000;
constexpr uint32_t OB_HIDDENINVISION = 0x100000;
constexpr uint32_t ZONE_HIDDEN = ISP_ZONEFLAG_EXCLUDED | ISP_ZONEFLAG_CLOSED;

// Not const, because Parse takes its matrix by non-const reference and parsers keep a pointer to
// it.
sMTHMATRIX43 gIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};

// Gates the static and dynamic objects only; zones and always-drawn objects do not ask.
bool running() {
    sQENENGINE* engine = qenEN_GetCurrent();
    return engine && (engine->Flags & QEN_ENFLAG_RUNNING);
}

uint32_t zoneCount() {
    return pISP ? pISP->ZoneCount : 0;
}

// Row-vector convention: rows 0 to 2 hold the axes and row 3 the translation.
MTH_VECTOR3 transform(const MTH_VECTOR3& p, const sMTHMATRIX43& m) {
    MTH_VECTOR3 r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    return r;
}

void drawObject(sQENOBJECT* o) {
    // Stamped before the Draw call, and marked as drawn even when the object has no Draw function.
    o->DrawStamp = PUID;
    o->Flags |= QEN_OBFLAG_DRAWN;
    if (o->pVTable && o->pVTable->Draw)
        o->pVTable->Draw(o);
}

// Rule G: every always-drawn object once a view; stamped even when its flags reject it.
void drawAlways() {
    for (sDANC_HANDLE* h = pFirstDANC; h; h = h->pNext) {
        sQENOBJECT* o = h->pObject;
        if (!o || o->DrawStamp == PUID)
            continue;
        // A rejected object keeps this stamp, so zone lists drawn later in the same view pass over
        // it too.
        o->DrawStamp = PUID;
        bool wanted = (DrawTypeFlags & 4) ? (o->Flags & OB_DRAW) : (o->Flags & OB_DRAWTYPE2);
        if (wanted)
            drawObject(o);
    }
}

// Rule S over one slice of static objects or lights.
void drawStaticSlice(sQENOBJECT** slice, uint16_t count, uint32_t zone) {
    if (!slice)
        return;
    for (uint16_t i = 0; i < count; ++i) {
        sQENOBJECT* o = slice[i];
        if (!o)
            continue;
        if (ISPParseMode == ISP_PARSEMODE_NORMAL) {
            // A negative ZoneId fits any zone; otherwise it must name this one. The other branch
            // does not check the zone.
            if (!(o->Flags & OB_DRAW) || o->DrawStamp == PUID ||
                (o->ZoneId >= 0 && uint32_t(o->ZoneId) != zone))
                continue;
        } else {
            if ((o->Flags & OB_HIDDENINVISION) || !(o->Flags & (OB_DRAW | OB_SPECIALVISION)) ||
                o->DrawStamp == PUID)
                continue;
        }
        drawObject(o);
    }
}

void drawStatics(uint32_t zone) {
    if (!running() || zone >= zoneCount() || ISPParseMode >= 2)
        return;
    if (pStaticObjects && pStaticObjCount)
        drawStaticSlice(pStaticObjects[zone], pStaticObjCount[zone], zone);
    if (pStaticLights && pStaticLightCount)
        drawStaticSlice(pStaticLights[zone], pStaticLightCount[zone], zone);
}

// Rule D: a rejected object is not stamped, so another zone may still draw it.
void drawDynamics(uint32_t zone) {
    if (!running() || zone >= zoneCount() || !pFirstDynamicObject)
        return;
    for (sDYNAOBJECT* e = pFirstDynamicObject[zone]; e; e = e->pNext) {
        sQENOBJECT* o = e->pObject;
        if (!o || o->DrawStamp == PUID)
            continue;
        bool wanted;
        // Normal mode needs OB_DRAW and no OB_SPECIALVISION, plus OB_DRAWTYPE2 unless bit 4 of
        // DrawTypeFlags is set.
        if (ISPParseMode == ISP_PARSEMODE_NORMAL)
            wanted = ((DrawTypeFlags & 4) || (o->Flags & OB_DRAWTYPE2)) && (o->Flags & OB_DRAW) &&
                     !(o->Flags & OB_SPECIALVISION);
        else if (ISPParseMode == ISP_PARSEMODE_SPECIALVISION)
            wanted = !(o->Flags & OB_HIDDENINVISION) && (o->Flags & (OB_DRAW | OB_SPECIALVISION));
        else
            wanted = true;
        // An object can be listed in several zones. With a negative ZoneId the first of them
        // reached draws it, and the stamp stops the rest.
        if (wanted && (o->ZoneId < 0 || uint32_t(o->ZoneId) == zone))
            drawObject(o);
    }
}

// Tests the sphere around the zone's box, with half the diagonal as radius: sides of 2, 4 and 4
// have a diagonal of 6 and a radius of 3. Bounds holds min and max in pairs per axis.
bool zoneVisible(sISPZONEPORTALS* zone) {
    const float* b = zone->Bounds;
    sQENBOUNDVOL bound{};
    bound.WCenter = {(b[0] + b[1]) * 0.5f, (b[2] + b[3]) * 0.5f, (b[4] + b[5]) * 0.5f};
    float dx = b[1] - b[0], dy = b[3] - b[2], dz = b[5] - b[4];
    bound.WRadius = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.5f;
    return pGfxContext->CheckVisible(&bound) != 0;
}

// Takes the larger minimum and the smaller maximum. Rectangles that do not meet come out inverted,
// x 10..20 with 40..90 giving 40..20, so callers must test the result before using it.
void intersect(const int32_t a[4], const int32_t b[4], int32_t out[4]) {
    out[0] = a[0] > b[0] ? a[0] : b[0];
    out[1] = a[1] < b[1] ? a[1] : b[1];
    out[2] = a[2] > b[2] ? a[2] : b[2];
    out[3] = a[3] < b[3] ? a[3] : b[3];
}

void setExclusion(sISPZONEPORTALS* zone) {
    for (uint32_t i = 0, n = qenISP_GetZoneListCount(zone); i < n; ++i) {
        int32_t index = qenISP_GetZoneListEntry(zone, i);
        if (sISPZONEPORTALS* listed = index >= 0 ? qenISP_GetZone(uint32_t(index)) : nullptr)
            listed->Flags |= ISP_ZONEFLAG_EXCLUDED;
    }
}

// Clears the flag in every zone, not just the ones setExclusion marked.
void clearExclusion() {
    for (uint32_t z = 0; z < zoneCount(); ++z)
        if (sISPZONEPORTALS* zone = qenISP_GetZone(z))
            zone->Flags &= ~uint32_t(ISP_ZONEFLAG_EXCLUDED);
}

} // namespace

// Queues the zone's mirrors that face the eye and show on screen. Recurse calls it only when a
// zone is first drawn in a view, so no mirror is queued twice there; mirrors beyond
// ISP_MAX_MIRRORS are left out.
void ISPParser::AddMirrors(const sZNode& node) {
    sISPZONEPORTALS* zone = node.pZone;
    for (uint32_t m = 0; m < zone->MirrorCount && PendingCount < ISP_MAX_MIRRORS; ++m) {
        sISPMIRROR* mirror = qenISP_GetMirror(zone, m);
        if (!mirror)
            break;
        MTH_VECTOR3 c[3];
        // The corners are transformed to be compared with Eye, while ISP_ClipPortal below gets
        // them untransformed.
        for (int k = 0; k < 3; ++k)
            c[k] = transform(mirror->Corner[k], *pTransform);
        MTH_VECTOR3 a{c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
        MTH_VECTOR3 b{c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
        MTH_VECTOR3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (len > 0)
            n = {n.x / len, n.y / len, n.z / len};
        float side = (n.x * Eye.x + n.y * Eye.y + n.z * Eye.z) -
                     (n.x * c[0].x + n.y * c[0].y + n.z * c[0].z);
        // The sign flips at odd depths along with the cull mode set in Parse. Corners in a line
        // give a zero normal, hence side 0, and are skipped.
        if (!(side * CullSign > 0))
            continue;
        int32_t r[4];
        if (!pGfxContext->ISP_ClipPortal(mirror->Corner, 4, &r[0], &r[1], &r[2], &r[3]) ||
            r[1] < r[0] || r[3] < r[2])
            continue;
        int32_t clipped[4];
        // Clips against the rectangle the view began with, not the one narrowed along the portal
        // path.
        intersect(r, Start.Rect, clipped);
        if (clipped[1] - clipped[0] > 0 && clipped[3] - clipped[2] > 0) {
            MirrorView& view = Mirrors[PendingCount++];
            view.pMirror = mirror;
            view.Zone = node.Index;
            view.Node = {zone, node.Index, {clipped[0], clipped[1], clipped[2], clipped[3]}};
        }
    }
}

void ISPParser::DrawPendingMirrors(int depth) {
    for (int k = 0; k < PendingCount; ++k) {
        // The mirror's own transform applies first, then the current one; only row 3 picks up the
        // current translation. With no rotation, a mirror offset of (1, 2, 3) and a current one of
        // (0, 0, 5) give (1, 2, 8).
        const float* t = Mirrors[k].pMirror->XForm;
        const sMTHMATRIX43& m = *pTransform;
        sMTHMATRIX43 composed;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                composed.m[r][c] = t[3 * r] * m.m[0][c] + t[3 * r + 1] * m.m[1][c] +
                                   t[3 * r + 2] * m.m[2][c] + (r == 3 ? m.m[3][c] : 0.0f);
        // Each sub-view has a parser of its own: this one still holds the pending list.
        ISPParser sub;
        // The new view advances PUID, so zones already drawn can be drawn again in the reflection.
        // The growing depth ends mirrors that face each other.
        sub.Parse(composed, Mirrors[k].Node, depth + 1, 1);
    }
}

void ISPParser::Parse(sMTHMATRIX43& m, sZNode& start, int depth, int newView) {
    if (depth >= ISP_MAX_DEPTH)
        return;
    Start = start;
    pTransform = &m;
    PathCount = PendingCount = 0;
    CullSign = (depth & 1) ? -1.0f : 1.0f;
    // Later eye zones pass 0 and share the first one's stamp, so what it drew is not drawn again.
    if (newView)
        ++PUID;
    pGfxContext->ISP_Begin();
    pGfxContext->ISP_SetCurrentDepth(depth);
    pGfxContext->GetCameraFrom(&Eye);
    // Eye is compared with mirror corners already moved by m. EyeParse is the eye moved by m, for
    // portal planes that are used as stored.
    EyeParse = transform(Eye, m);
    pGfxContext->SetWT_Override(&m);
    pGfxContext->SetCullMode((depth & 1) ? -1 : 1);
    Recurse(Start, depth);
    drawAlways();
    pGfxContext->ISP_End();
    // Must follow ISP_End, since each sub-view begins and ends a pass of its own.
    DrawPendingMirrors(depth);
}

// Draws the zone, then goes depth first through its portals, and draws the zone's objects on the
// way back. A zone that is off screen or hidden is not drawn itself, but its portals are still
// followed.
void ISPParser::Recurse(const sZNode& node, int depth) {
    sISPZONEPORTALS* zone = node.pZone;
    Memory[PathCount++] = int32_t(node.Index);
    if (zoneVisible(zone) && !(zone->Flags & ZONE_HIDDEN)) {
        if (zone->ParseStamp != PUID) {
            pGfxContext->ISP_DrawZone(zone, 0);
            zone->ParseStamp = PUID;
            AddMirrors(node);
        }
        pGfxContext->SetWorldTransform(nullptr);
    }
    // The path limit also protects Memory: a call is made only while there is a free slot for the
    // next zone.
    for (uint32_t j = 0; PathCount < ISP_MAX_PATH && j < zone->PortalCount; ++j) {
        sISPPORTAL* portal = qenISP_GetPortal(zone, j);
        if (!portal)
            break;
        sISPZONEPORTALS* beyond = qenISP_GetZone(portal->ZoneBeyond);
        if (!beyond || (beyond->Flags & ZONE_HIDDEN))
            continue;
        const float* p = portal->Plane;
        // Passable only with the eye strictly on the negative side of the portal's plane.
        if (!(p[0] * EyeParse.x + p[1] * EyeParse.y + p[2] * EyeParse.z + p[3] < 0))
            continue;
        // Stops a path such as A, B, A. If this zone was not drawn in this view the check is
        // skipped, and the path limit alone bounds the recursion.
        if (zone->ParseStamp == PUID) {
            bool onPath = false;
            for (int i = 0; i < PathCount; ++i)
                onPath |= Memory[i] == int32_t(portal->ZoneBeyond);
            if (onPath)
                continue;
        }
        // The clip is worked out once a view and kept in the portal, with -1 in Rect[0] for
        // nothing visible. The intersection below depends on the path, so it is redone each time.
        if (portal->ParseStamp != PUID) {
            portal->ParseStamp = PUID;
            MTH_VECTOR3* points = qenISP_GetPortalVertices(zone, portal);
            if (!points ||
                !pGfxContext->ISP_ClipPortal(points, int(portal->VertexCount), &portal->Rect[0],
                                             &portal->Rect[1], &portal->Rect[2], &portal->Rect[3]))
                portal->Rect[0] = -1;
        }
        if (portal->Rect[0] == -1)
            continue;
        sZNode next{beyond, portal->ZoneBeyond, {}};
        intersect(node.Rect, portal->Rect, next.Rect);
        if (next.Rect[0] < next.Rect[1] && next.Rect[2] < next.Rect[3])
            Recurse(next, depth);
    }
    Memory[--PathCount] = -1;
    drawStatics(node.Index);
    sMTHMATRIX43 saved;
    // Object Draw calls may change the world transform; the caller gets back the one set before
    // the dynamic objects.
    ps2_sys_GetWorldTransform(&saved);
    drawDynamics(node.Index);
    pGfxContext->SetWorldTransform(&saved);
}

void ISPParser::Draw(const sZNode& node, int skipZone) {
    sISPZONEPORTALS* zone = node.pZone;
    if (!zoneVisible(zone) || (zone->Flags & ZONE_HIDDEN))
        return;
    if (!skipZone)
        pGfxContext->ISP_DrawZone(zone, 0);
    // With skipZone set, the zone is only stamped, so the rest of the view treats it as done.
    zone->ParseStamp = PUID;
    if (!skipZone)
        AddMirrors(node);
    pGfxContext->SetWorldTransform(nullptr);
}

void ISPParser::ListView(const sZNode& start, int first) {
    Start = start;
    pTransform = &gIdentity;
    PathCount = PendingCount = 0;
    CullSign = 1.0f;
    if (first)
        ++PUID;
    pGfxContext->ISP_Begin();
    pGfxContext->ISP_SetCurrentDepth(0);
    pGfxContext->GetCameraFrom(&Eye);
    EyeParse = Eye;
    pGfxContext->SetWT_Override(&gIdentity);
    pGfxContext->SetCullMode(1);
    uint32_t recorded[ISP_MAX_LIST_ZONES];
    int count = 0;
    sZNode node = start;
    // Signed 64-bit, because i starts at -1 to stand for the start zone; against an unsigned count
    // that test would fail at once.
    int64_t listed = qenISP_GetZoneListCount(start.pZone);
    for (int64_t i = -1; i < listed; ++i) {
        int32_t index =
            i < 0 ? int32_t(start.Index) : qenISP_GetZoneListEntry(start.pZone, uint32_t(i));
        sISPZONEPORTALS* zone = index >= 0 ? qenISP_GetZone(uint32_t(index)) : nullptr;
        if (!zone)
            continue;
        if (zone->ParseStamp != PUID) {
            node.pZone = zone;
            node.Index = uint32_t(index);
            Draw(node, 0);
            pGfxContext->ISP_GetMainPortal(&node.Rect[0], &node.Rect[1], &node.Rect[2],
                                           &node.Rect[3]);
        }
        if (count == ISP_MAX_LIST_ZONES)
            break;
        // Zones already stamped are recorded too, as the object stamps prevent double drawing.
        recorded[count++] = uint32_t(index);
    }
    drawAlways();
    for (int k = 0; k < count; ++k)
        drawDynamics(recorded[k]);
    for (int k = 0; k < count; ++k)
        drawStatics(recorded[k]);
    pGfxContext->ISP_End();
    DrawPendingMirrors(0);
}

void qenISP_Draw(MTH_VECTOR3& eye) {
    uint32_t eyeZones[ISP_MAX_EYE_ZONES];
    int zones = 0;
    qenISP_WalkCells<ISP_EYE_CELL_STACK>("eye search", [&](const sISPBVTCELL& cell) {
        bool inside = true;
        const float p[3] = {eye.x, eye.y, eye.z};
        for (int a = 0; a < 3; ++a)
            inside &= std::fabs(p[a] - cell.Center[a]) <= cell.Half[a];
        if (!inside)
            return ISP_CELLWALK_SKIP;
        if (cell.FirstChild == 0) {
            // Several leaf cells can name the same zone, and an eye on a shared border is inside
            // both cells, so each index is kept once, up to ISP_MAX_EYE_ZONES.
            uint32_t index = uint16_t(cell.Leaf.ZoneIndex);
            bool known = false;
            for (int i = 0; i < zones; ++i)
                known |= eyeZones[i] == index;
            if (!known && zones < ISP_MAX_EYE_ZONES)
                eyeZones[zones++] = index;
        }
        return ISP_CELLWALK_INTO;
    });
    // Outside every zone only the always-drawn objects appear, under a new stamp.
    if (zones == 0) {
        ++PUID;
        drawAlways();
        return;
    }
    for (int i = 0; i < zones; ++i) {
        ISPParser parser;
        parser.PathCount = parser.PendingCount = 0;
        parser.pTransform = &gIdentity;
        parser.CullSign = 1.0f;
        pGfxContext->ISP_SetCurrentDepth(0);
        sZNode start{qenISP_GetZone(eyeZones[i]), eyeZones[i], {}};
        pGfxContext->ISP_GetMainPortal(&start.Rect[0], &start.Rect[1], &start.Rect[2],
                                       &start.Rect[3]);
        if (start.pZone) {
            switch (start.pZone->Kind) {
                case ISP_ZONE_PORTAL:
                    parser.Parse(gIdentity, start, 0, i == 0);
                    break;
                case ISP_ZONE_EXCLUSION:
                    // The flags must be cleared right after the parse, or the next eye zone would
                    // skip the listed zones as well.
                    setExclusion(start.pZone);
                    parser.Parse(gIdentity, start, 0, i == 0);
                    clearExclusion();
                    break;
                case ISP_ZONE_LIST:
                    parser.ListView(start, i == 0);
                    break;
                default:
                    break;
            }
        }
        // Parse and ListView leave their transform override and depth in place, so both are reset
        // before the next eye zone.
        pGfxContext->ResetClipRect();
        pGfxContext->SetWT_Override(&gIdentity);
        pGfxContext->ISP_SetCurrentDepth(0);
    }
}
