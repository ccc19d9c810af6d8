// World zone drawing of the platform context: the world's installation and caches, the
// portal and sphere projections of the world parser, and the filter overrides of world maps.
#include "CORE/Gfx/Gfx_PS2_Isp.h"

#include <cmath>
#include <cstring>

#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_ME.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/MapSlot.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "Engines/EnginePS2/EnginePS2/PS2_BinFile.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

// The view matrix during a world pass, combined with the matrix given to ISP_SetTransform while
// one is set.
sMTHMATRIX44 ViewMat;
int Inverse = 0;
// Scale and offset from projected coordinates to viewport pixels; ISP_Begin sets them and project
// uses them.
float DeltaX = 0.0f, DeltaY = 0.0f, FactorX = 0.0f, FactorY = 0.0f;
int g_Visible = 0;
// Lit parts collected by ISP_DrawZone and drawn by ISP_End after the other parts.
ZonePart* pDynShZoneParts[kIspMaxLitParts];
int iNumDynShZoneParts = 0;
// While set, ISP_DeleteCache only drops its references to the zone caches and does not free them.
int gbLoadFromPacker = 0;

const sISPFILTERROW TriLinear[4] = {
    {"KORVEL", 26, 0}, {"KORVEL", 32, 0}, {"KORVEL", 33, 0}, {"KORVEL", 34, 0}};
// The last number is the mip bias in tenths, negated on use: 50 becomes a K of -5.
const sISPFILTERROW kVals[4] = {
    {"KORVEL", 26, 50}, {"KORVEL", 32, 50}, {"KORVEL", 33, 50}, {"KORVEL", 34, 50}};

namespace {
constexpr float kNearZ = 0.0001f;
// Just below the largest int (2147483647), so a float clamped to it converts without overflow.
constexpr float kIntLimit = 2.0e9f;
// Only the engine's first 160 slots carry a configuration.
constexpr int kConfiguredSlots = QEN_NUM_MAPSLOTS;
constexpr uint32_t kCfgMipGiven = 1;
constexpr uint32_t kCfgTrilinear = 2;

struct V4 {
    float x, y, z, w;
};

// Row vector times matrix, with the translation in the fourth row. The result is written through a
// pointer to x, so the four floats must stay adjacent and in this order.
V4 mul(const V4& p, const sMTHMATRIX44& m) {
    V4 r;
    float* out = &r.x;
    for (int c = 0; c < 4; ++c) {
        out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + p.w * m.m[3][c];
    }
    return r;
}

// A world point through the effective world matrix and ViewMat.
V4 toView(const sPS2CONTEXT& s, const MTH_VECTOR3& p) {
    const sMTHMATRIX43& w = s.EffectiveWorld;
    V4 world{};
    float* out = &world.x;
    for (int c = 0; c < 3; ++c) {
        out[c] = p.x * w.m[0][c] + p.y * w.m[1][c] + p.z * w.m[2][c] + w.m[3][c];
    }
    world.w = 1.0f;
    return mul(world, ViewMat);
}

// Perspective divide, then pixels. With a viewport 640 wide and a ClipW of 2, FactorX and DeltaX
// are both 320, so -1 lands on 0 and 1 on 640. The vertical factor is negative because screen y
// grows downwards.
void project(const sPS2CONTEXT& s, const V4& v, float& x, float& y) {
    const V4 c = mul(v, s.Proj);
    x = c.x / c.w * FactorX + DeltaX;
    y = c.y / c.w * FactorY / (s.Viewport[2] / s.Viewport[3]) + DeltaY;
}

// Rectangle bounds tracked over projected points, starting inverted on the viewport.
struct Bounds {
    float x0, x1, y0, y1;
    // The starting values also limit the result: x0 never ends above w - 1 and x1 never below 0.
    // Points at 700 and 800 on a 640 wide viewport give 639 and 800.
    Bounds(float w, float h) : x0(w - 1.0f), x1(0.0f), y0(h - 1.0f), y1(0.0f) {}
    void add(float x, float y) {
        x0 = std::fmin(x0, x);
        x1 = std::fmax(x1, x);
        y0 = std::fmin(y0, y);
        y1 = std::fmax(y1, y);
    }
};

// Points on the camera plane project to infinity: clamp before the int conversion.
int clampTo(float v, float lo, float hi) {
    // Written as a negated comparison so that NaN goes to the low bound as well.
    if (!(v >= lo)) {
        return int(lo);
    }
    return v > hi ? int(hi) : int(v);
}

sQENMAPSLOTCFG* slotConfig(int slot) {
    sQENENGINE* engine = qenEN_GetCurrent();
    if (!engine || slot < 0 || slot >= kConfiguredSlots) {
        return nullptr;
    }
    return &engine->MapSlotCfg[slot];
}

bool isCurrentLevel(const sISPFILTERROW& row) {
    // The level field may be full with no terminator, hence the extra zero byte.
    char name[sizeof(row.Level) + 1] = {};
    std::memcpy(name, row.Level, sizeof(row.Level));
    return hashDWordEncodeUppercase(name) == ps2_sys_GetLevelDirHash();
}

bool slotEmpty(const PS2_MAPSLOT* slot) {
    return !slot || !slot->info;
}

// In a part's MapSlot this value means slot 0. It also contains the hidden bit, so it has to be
// tested for before that bit.
constexpr uint32_t kWholeSlot0 = 255;
constexpr uint32_t kNoShadowMap = 255;
constexpr uint32_t kHiddenSlotBit = 0x80;
constexpr uint32_t kZonesHidden = 2;
constexpr uint32_t kBrightChannel = 128;

bool zonesHidden() {
    return qenEngine && (qenEngine->DisplayState & kZonesHidden);
}

// A part whose indices the context cannot hold is traced once and then kept out like a
// hidden part.
constexpr uint32_t kRefusedSlot = 0xFFFFFF80u;

// Returns false so that callers can pass the refusal straight on. The slot value written has the
// hidden bit set and is not 255, so the part stays out from then on and the error is logged once.
bool refused(ZonePart& part, const char* what, uint32_t value) {
    hlpERROR("zone part %s %u refused", what, value);
    part.MapSlot = kRefusedSlot;
    return false;
}

// A group is lit while one of its red, green and blue bytes is at least half way.
bool groupLit(const cGFXCONTEXT_PS2& ctx, ZonePart& part) {
    if (part.LightGroup >= uint32_t(kGfxLightGroups)) {
        return refused(part, "light group", part.LightGroup);
    }
    // Red is in the top byte and the low byte is not looked at, the same layout ISP_Set packs.
    const GFX_COLOR c = ctx.GetDLightColor(int(part.LightGroup));
    return (c >> 24) >= kBrightChannel || ((c >> 16) & 0xFF) >= kBrightChannel ||
           ((c >> 8) & 0xFF) >= kBrightChannel;
}

// Finds the part's map and, unless it has none, its shadow map, whose number counts from
// kGfxShadowMapSlotBase. A bad shadow number refuses the whole part, not just its shadow.
bool partSlots(sPS2CONTEXT& s, ZonePart& part, PS2_MAPSLOT*& map, PS2_MAPSLOT*& shadow) {
    if (part.MapSlot == kWholeSlot0) {
        map = &s.MapSlots[0];
    } else if (part.MapSlot < uint32_t(kGfxMapSlots)) {
        map = &s.MapSlots[part.MapSlot];
    } else {
        return refused(part, "map slot", part.MapSlot);
    }
    shadow = nullptr;
    if (part.ShadowMap != kNoShadowMap) {
        if (part.ShadowMap >= uint32_t(kGfxShadowMapSlots)) {
            return refused(part, "shadow map", part.ShadowMap);
        }
        shadow = &s.MapSlots[kGfxShadowMapSlotBase + part.ShadowMap];
    }
    return true;
}

void queuePart(sPS2CONTEXT& s, ZonePart& part) {
    PS2_MAPSLOT* map;
    PS2_MAPSLOT* shadow;
    if (!partSlots(s, part, map, shadow)) {
        return;
    }
    SInstancedVB instance{};
    // The instance points into the zone cache, so the cache must not be released between
    // ISP_DrawZone and the render in ISP_End.
    instance.pVB = &part.VB;
    instance.pMapSlot = map;
    g_VBList.AddVBToList(&instance);
    // The same vertices go into a second list with the shadow map; night vision leaves this pass
    // out.
    if (shadow && !s.NightVision) {
        instance.pMapSlot = shadow;
        g_VBList.AddShVBToList(&instance);
    }
}

// A part without a header counts as empty, and ISP_DrawZone skips it.
uint32_t vertexCount(const ZonePart& part) {
    const SVBHeader* h = part.VB.Header();
    return h ? h->VertexCount : 0;
}
} // namespace

PS2_MAPSLOT* ps2_sys_GetMapSlot(int slot) {
    if (!pPS2Context || slot < 0 || slot >= kGfxMapSlots) {
        return nullptr;
    }
    return &pPS2Context->MapSlots[slot];
}

int ps2_sys_HasTrilinearOveride(int slot) {
    if (slotEmpty(ps2_sys_GetMapSlot(slot))) {
        return 0;
    }
    // The engine's slot configuration is asked first, then the table for the current level.
    if (const sQENMAPSLOTCFG* cfg = slotConfig(slot); cfg && (cfg->Flags & kCfgTrilinear)) {
        return 1;
    }
    for (const sISPFILTERROW& row : TriLinear) {
        if (isCurrentLevel(row) && row.Slot == slot) {
            return 1;
        }
    }
    return 0;
}

// More than a query: when an override exists it also writes the bias into the map slot. An empty
// slot answers 1 with nothing written, where the trilinear query answers 0.
int ps2_sys_HasMipmapOveride(int slot) {
    PS2_MAPSLOT* mapSlot = ps2_sys_GetMapSlot(slot);
    if (slotEmpty(mapSlot)) {
        return 1;
    }
    float k;
    if (const sQENMAPSLOTCFG* cfg = slotConfig(slot); cfg && (cfg->Flags & kCfgMipGiven)) {
        k = cfg->Mip;
    } else {
        int row = 0;
        // Both tables name the same levels: a kVals row goes by its TriLinear row's name.
        while (row < 4 && !(isCurrentLevel(TriLinear[row]) && kVals[row].Slot == slot)) {
            ++row;
        }
        if (row == 4) {
            return 0;
        }
        k = float(kVals[row].KTenths);
    }
    // The configured value and the table value are both in tenths: 50 gives -5.
    mapSlot->K = k * -0.1f;
    mapSlot->L = 0;
    mapSlot->info->Flags |= MAPINFO_LOD_SET;
    return 1;
}

void ps2_sys_DrawCell(sISPCELL*) {}

// Destroys each part's vertex buffer before the array holding it goes. Without a pool the buffers
// are still destroyed but no memory is freed. With deleteSelf and a pool the cache itself is
// freed, so the caller must not use it afterwards.
void ZoneCache::Release(sMEMX* pool, bool deleteSelf) {
    if (pParts) {
        for (uint32_t i = 0; i < PartCount; ++i) {
            pParts[i].VB.Destroy();
        }
        void* block = pParts;
        if (pool) {
            memxFree(block, pool);
        }
        pParts = nullptr;
    }
    PartCount = 0;
    if (deleteSelf && pool) {
        void* self = this;
        memxFree(self, pool);
    }
}

int cGFXCONTEXT_PS2::ISP_Set(sISPHEADER* header) {
    pISP = header;
    ISP_ResetLayers();
    if (!pState) {
        return 0;
    }
    // Starts at 1 because group 0 marks parts that belong to no light. The first light found in a
    // group gives the group its colour.
    for (int group = 1; group < kGfxLightGroups; ++group) {
        for (sQENOBJECT* light : pState->Lights) {
            const auto* l = light ? static_cast<const sQENOBJ_LIGHT*>(light->pTypeData) : nullptr;
            if (l && l->DLightGroup == group) {
                // Packs red, green and blue from the top byte down: 200, 100, 0 becomes
                // 0xC86400FF, which groupLit takes as lit since 200 is at least 128.
                SetDLightColor(group, uint32_t(l->Color[0]) << 24 | uint32_t(l->Color[1]) << 16 |
                                          uint32_t(l->Color[2]) << 8 | 0xFF);
                break;
            }
        }
    }
    return 1;
}

int cGFXCONTEXT_PS2::ISP_SetVisible(int visible) {
    if (!pState) {
        return 0;
    }
    if (visible == 0) {
        // Only bit 0 is changed; other bits of the word are kept.
        pState->WorldHidden |= 1;
    } else {
        pState->WorldHidden &= ~1u;
    }
    return 1;
}

int cGFXCONTEXT_PS2::ISP_ResetCache() {
    if (!pState) {
        return 0;
    }
    // Remembers which world the cache belongs to, for the comparison in ISP_DeleteCache.
    pState->pCachedWorld = pISP;
    pState->WorldCacheBuilt = 1;
    hlpTRACE2("PS2 Partial stub: ISP_ResetCache shadow maps");
    return 1;
}

// A second call does nothing, as the built flag is cleared. The zones walked are those of the
// current world, so this must run before ISP_Set installs another one.
void cGFXCONTEXT_PS2::ISP_DeleteCache() {
    if (!pState || !pState->WorldCacheBuilt) {
        return;
    }
    if (pISP != pState->pCachedWorld) {
        hlpTRACE2("Memory leaks ahead...");
    }
    pState->pCachedWorld = nullptr;
    pState->WorldCacheBuilt = 0;
    for (uint32_t z = 0; pISP && z < pISP->ZoneCount; ++z) {
        sISPZONEPORTALS* zone = qenISP_GetZone(z);
        if (!zone || !zone->DrawCache) {
            continue;
        }
        if (!gbLoadFromPacker) {
            hostPtr<ZoneCache>(zone->DrawCache)->Release(pools[0], true);
        }
        // With the reference gone ISP_DrawZone skips the zone.
        zone->DrawCache = 0;
    }
    for (int i = kGfxZoneMapSlotBase; i < kGfxMapSlots; ++i) {
        ps2_sys_FreeMapSlot(&pState->MapSlots[i]);
    }
}

// Opens a world pass: ISP_DrawZone then queues parts and ISP_End draws them. The projection values
// are taken from the viewport here, so a later viewport change does not reach them during the
// pass.
int cGFXCONTEXT_PS2::ISP_Begin() {
    if (!pState) {
        return 0;
    }
    sPS2CONTEXT& s = *pState;
    ViewMat = s.View;
    Inverse = 0;
    ps2_sys_NullWorldTransform();
    DeltaX = s.Viewport[2] * 0.5f;
    DeltaY = s.Viewport[3] * 0.5f;
    FactorY = -s.Viewport[3] / s.ViewportRec.ClipH;
    FactorX = s.Viewport[2] / s.ViewportRec.ClipW;
    g_Visible = 1;
    gbIs3DStage = 1;
    SetRenderModel(GFX_RENDERMODEL(0));
    return 1;
}

int cGFXCONTEXT_PS2::ISP_SetTransform(sMTHMATRIX43* m, int inverse) {
    if (!pState) {
        return 0;
    }
    Inverse = inverse ? 1 : 0;
    if (m) {
        // Widens the 4 x 3 matrix to 4 x 4; the last column must be 0, 0, 0, 1 for points to keep
        // w at 1.
        sMTHMATRIX44 m44{};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                m44.m[r][c] = m->m[r][c];
            }
        }
        m44.m[3][3] = 1.0f;
        mthMat44_MulMatF(&ViewMat, &m44, &pState->View);
        SetWorldTransform(m);
    } else {
        // A null matrix goes back to the plain view.
        ViewMat = pState->View;
        ps2_sys_NullWorldTransform();
    }
    return 1;
}

int cGFXCONTEXT_PS2::ISP_DrawZone(sISPZONEPORTALS* zone, int) {
    if (!pState || !zone || !zone->DrawCache || zonesHidden()) {
        return 0;
    }
    sPS2CONTEXT& s = *pState;
    auto* cache = hostPtr<ZoneCache>(zone->DrawCache);
    // The first lit group met claims the zone for this call: later parts of other groups, and
    // later parts without a group, are skipped. Parts without a group that came earlier are
    // already queued, so the order of the parts matters.
    uint32_t litGroup = 0;
    for (uint32_t i = 0; cache->pParts && i < cache->PartCount; ++i) {
        ZonePart& part = cache->pParts[i];
        if (vertexCount(part) == 0) {
            continue;
        }
        if (part.LightGroup != 0) {
            // The refused test comes first, otherwise groupLit would log the same bad group again
            // on each draw.
            if (part.MapSlot == kRefusedSlot || !groupLit(*this, part) ||
                (litGroup != 0 && part.LightGroup != litGroup)) {
                continue;
            }
            // Set before the visibility test, so a lit part claims the zone even when it is itself
            // out of view.
            litGroup = part.LightGroup;
        } else if (litGroup != 0) {
            continue;
        }
        if (!CheckVisible(&part.Bound)) {
            continue;
        }
        if (part.MapSlot != kWholeSlot0 && (part.MapSlot & kHiddenSlotBit)) {
            continue;
        }
        if (part.LightGroup == 0) {
            queuePart(s, part);
        } else if (iNumDynShZoneParts < kIspMaxLitParts) {
            pDynShZoneParts[iNumDynShZoneParts++] = &part;
        }
    }
    return 1;
}

// Draws in two passes, first the parts queued by ISP_DrawZone and then the collected lit parts.
// The list is cleared in between, or the first parts would be drawn twice.
int cGFXCONTEXT_PS2::ISP_End() {
    if (!pState) {
        return 0;
    }
    g_VBList.Render();
    g_VBList.ClearList();
    for (int i = 0; i < iNumDynShZoneParts; ++i) {
        queuePart(*pState, *pDynShZoneParts[i]);
    }
    iNumDynShZoneParts = 0;
    g_VBList.Render();
    g_VBList.ClearList();
    gbIs3DStage = 0;
    ps2_sys_NullWorldTransform();
    SetRenderModel(GFX_RENDERMODEL(0));
    return 1;
}

int cGFXCONTEXT_PS2::ISP_DrawCells(sISPCELL** cells, int count) {
    for (int i = 0; cells && i < count; ++i) {
        ps2_sys_DrawCell(cells[i]);
    }
    ResetClipRect();
    return 1;
}

int cGFXCONTEXT_PS2::ISP_SetCurrentDepth(int depth) {
    if (!pState) {
        return 0;
    }
    pState->PortalDepth = depth;
    return 1;
}

int cGFXCONTEXT_PS2::ISP_GetCurrentDepth() {
    return pState ? pState->PortalDepth : 0;
}

int cGFXCONTEXT_PS2::ISP_ClipPortal(MTH_VECTOR3* points, int count, int* x0, int* x1, int* y0,
                                    int* y1) {
    *x0 = 0x7FFFFFFF;
    *x1 = int(0x80000001u);
    *y0 = 0x7FFFFFFF;
    *y1 = int(0x80000001u);
    // The rectangle is already set inverted at this point, so a refused portal reads as empty. A
    // count equal to the limit is refused too.
    if (count >= kIspPortalPoints) {
        hlpERROR("portal of %d points refused", count);
        return 0;
    }
    if (!pState || !points || count < 3) {
        return 0;
    }
    const sPS2CONTEXT& s = *pState;
    V4 view[kIspPortalPoints];
    int side[kIspPortalPoints];
    for (int i = 0; i < count; ++i) {
        view[i] = toView(s, points[i]);
        // A point exactly on the near plane counts as behind it, so two points on different sides
        // never have the same z and the division below cannot be by zero.
        side[i] = view[i].z > kNearZ ? 1 : -1;
    }
    // A polygon that is not convex can cross the plane at every edge: room for half as many
    // crossings again as points.
    V4 clipped[kIspPortalPoints * 2];
    int n = 0;
    // Starts with the last point as the previous one, so the closing edge is clipped as well.
    for (int i = 0, prev = count - 1; i < count; prev = i++) {
        if (side[i] != side[prev]) {
            const V4& a = view[prev];
            const V4& b = view[i];
            // The fraction of the way from a to b where the edge meets the near plane: z from -1
            // to 3 gives about 0.25.
            const float t = (kNearZ - a.z) / (b.z - a.z);
            clipped[n++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, kNearZ, 1.0f};
        }
        if (side[i] > 0) {
            clipped[n++] = view[i];
        }
    }
    // Nothing with an area is left in front of the camera, and the rectangle stays inverted.
    if (n < 3) {
        return 0;
    }
    const float W = s.Viewport[2], H = s.Viewport[3];
    Bounds b(W, H);
    for (int i = 0; i < n; ++i) {
        float x, y;
        project(s, clipped[i], x, y);
        b.add(x, y);
    }
    *x0 = clampTo(b.x0, 0.0f, W - 1.0f);
    *x1 = clampTo(b.x1, 0.0f, W - 1.0f);
    *y0 = clampTo(b.y0, 0.0f, H - 1.0f);
    *y1 = clampTo(b.y1, 0.0f, H - 1.0f);
    // Also reached by a portal wholly off screen, whose rectangle then collapses onto the
    // viewport's edge.
    return 1;
}

int cGFXCONTEXT_PS2::ISP_ClipSphere(const MTH_VECTOR3& centre, float r2, int* x0, int* x1, int* y0,
                                    int* y1, float* zNear, float* zFar) {
    if (!pState) {
        return 0;
    }
    const sPS2CONTEXT& s = *pState;
    const float W = s.Viewport[2], H = s.Viewport[3];
    const V4 c = toView(s, centre);
    // The caller passes the squared radius.
    const float r = std::sqrt(r2);
    const float nearZ = c.z - r;
    const float farZ = c.z + r;
    // The depths are optional and are written even when the sphere turns out to be behind the
    // camera.
    if (zNear) {
        *zNear = nearZ;
    }
    if (zFar) {
        *zFar = farZ;
    }
    if (farZ < kNearZ) {
        *x0 = int(W) - 1;
        *x1 = 0;
        *y0 = int(H) - 1;
        *y1 = 0;
        return 0;
    }
    Bounds b(W, H);
    // Projects the eight corners of the box around the sphere, with the near face pulled up to the
    // near plane so that no corner lies behind the camera. The rectangle can be larger than the
    // sphere's outline.
    for (float z : {std::fmax(nearZ, kNearZ), farZ}) {
        for (int corner = 0; corner < 4; ++corner) {
            const float dx = (corner & 1) ? r : -r;
            const float dy = (corner & 2) ? r : -r;
            float x, y;
            project(s, {c.x + dx, c.y + dy, z, 1.0f}, x, y);
            b.add(x, y);
        }
    }
    *x0 = clampTo(b.x0, 1.0f, kIntLimit);
    *x1 = clampTo(b.x1, -kIntLimit, W - 2.0f);
    *y0 = clampTo(b.y0, 1.0f, kIntLimit);
    *y1 = clampTo(b.y1, -kIntLimit, H - 2.0f);
    // Returned for off-screen spheres too, but their rectangle is inverted: on a 640 wide
    // viewport, x from 700 to 800 gives 639 and 638, and x from -200 to -100 gives 1 and 0.
    return 1;
}

int cGFXCONTEXT_PS2::ISP_GetMainPortal(int* x0, int* x1, int* y0, int* y1) {
    if (!pState) {
        return 0;
    }
    // The engine's order: min x, max x, min y, max y.
    *x0 = 0;
    *x1 = int(pState->Viewport[2]) - 1;
    *y0 = 0;
    *y1 = int(pState->Viewport[3]) - 1;
    // The bounds are inclusive: a 640 x 448 viewport gives 0, 639, 0 and 447.
    return 1;
}
