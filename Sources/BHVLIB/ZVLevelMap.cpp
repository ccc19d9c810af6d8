/*
 * Binds the floors, wall segments and vertices exported by the level script, keeps a revealed mark
 * per vertex, and draws the plan with its markers into a clip rectangle. Initialise must accept
 * the script's blocks first; until then pHeader is null and Draw returns at once. Draw builds the
 * world-to-map matrix, picks the height band from the check points around the player, then draws
 * walls, behaviours and script signs in that order. The shape methods that behaviours call back
 * into depend on the Matrix, IconRotation and Alpha that the running Draw has set. Clipped
 * triangles also pass their corners and colours through file-level variables to a callback.
 */
#include "BHVLIB/ZVLevelMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_CheckPoint.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Hlp.h"
#include "Host/Memory/HostMemory.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/Vse.h"

namespace {

using GM = ZVBhv_GameManager;

// Indices of the game manager's effect words; fxSlot turns one into the texture slot that
// Draw2DTextRectReg takes.
constexpr int kFxPings = 0;
constexpr int kFxCircles = 2;
constexpr int kFxIcons = 10;
constexpr int kPingRegion = 4;
constexpr int kCircleRegion = 6;
constexpr int kNoTexture = 255;
constexpr float kLineWidth = 1.5f;
// Stride of the colour table in 32-bit words: the player's row 12 starts at word 72.
constexpr int kDrawMapRowWords = 6;
constexpr int kDifficultyMapShapes = 13;
// A script that keeps answering would hold the frame: the pass ends here.
constexpr int kMaxSigns = 256;

// Faults traced once per level.
enum : uint32_t {
    kFaultFloor = 0x1,
    kFaultSegment = 0x2,
    kFaultVertex = 0x4,
    kFaultSigns = 0x8,
    kFaultSignObject = 0x10,
};

// The clipped triangle being drawn; its callback reads it.
MTH_VECTOR3 org, t10, t20, ttt, cab;
// Corner colours in the order a, b, c, matching org as a and t10 and t20 as the edges to b and c.
uint32_t colors[3];

// A plain cast of a float outside the int range is undefined in C++, so conversions go through the
// saturating helper.
int trunc(float f) {
    return mthTruncSaturate(f);
}

// Colours are packed with red in the top byte and alpha in the lowest: 0xFF8000C0 is red 255,
// green 128, blue 0, alpha 192.
uint32_t channel(uint32_t c, int shift) {
    return (c >> shift) & 0xFFu;
}

uint32_t clampByte(int v) {
    return uint32_t(std::clamp(v, 0, 255));
}

MTH_VECTOR3 sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

MTH_VECTOR3 cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float length(const MTH_VECTOR3& a) {
    return std::sqrt(dot(a, a));
}

int fxSlot(int word) {
    return int(GM::GetFXWord(word) & 0xFF);
}

// When this setting is zero, triangles, circles, grapple areas and radar pings draw nothing.
// DrawLine and DrawIcon do not ask it.
bool gated() {
    return GM::DifficultySetting[kDifficultyMapShapes] == 0.0f;
}

sGFXVECTORex vertex(const MTH_VECTOR3& p, uint32_t colour) {
    sGFXVECTORex v{};
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.R = uint8_t(channel(colour, 24));
    v.G = uint8_t(channel(colour, 16));
    v.B = uint8_t(channel(colour, 8));
    v.A = uint8_t(channel(colour, 0));
    return v;
}

// Script memory at base + offset bytes, as a plain address (an uncached alias of memory that
// the script may use is not one the program can follow), or null.
template <class T> T* scriptRecords(const void* base, int64_t offset, uint32_t size) {
    // The sum is kept in 64 signed bits, so a negative offset or an address past 32 bits is seen
    // and refused instead of wrapping round to a valid-looking one.
    const int64_t at = int64_t(hostAddr(base)) + offset;
    // The range test must come first, as the later tests narrow the address to 32 bits. An address
    // that is not a multiple of T's alignment is refused too.
    if (at < 0 || at > int64_t(0xFFFFFFFFu) || at % int64_t(alignof(T)) != 0 ||
        !vseScriptMemoryOk(uint32_t(at), size) || hostResolveAddr(uint32_t(at)) != uint32_t(at)) {
        return nullptr;
    }
    return hostPtr<T>(uint32_t(at));
}

// A script's word that names an object of the level, or null.
sQENOBJECT* levelObject(uint32_t word) {
    auto* object = scriptRecords<sQENOBJECT>(nullptr, word, sizeof(sQENOBJECT));
    if (!object) {
        return nullptr;
    }
    // The bytes are readable by now but need not be an object. Looking up the UID found there must
    // lead back to this same address, which rules out stale or arbitrary words.
    if (object->UID == 0 || qenOB_FindByUID(object->UID) != object || !object->pVTable) {
        return nullptr;
    }
    return object;
}

// The first check point in the list that is not yet activated and contains the position; null when
// there is none, and DrawObjects then leaves the behaviour off the map.
ZVBhv_CheckPoint* zoneOf(const MTH_VECTOR3& position) {
    for (ZVBhv_CheckPoint* cp = ZVBhv_CheckPoint::pFirstCheckPoint; cp; cp = cp->pNext) {
        if (!cp->IsActivated() && cp->Contains(position)) {
            return cp;
        }
    }
    return nullptr;
}

} // namespace

bool lmMapColourRow(int row, uint32_t* colour) {
    // The row is tested for a negative value before the unsigned comparison, where it would turn
    // into a huge number. On failure the caller's colour is left untouched.
    if (row < 0 || uint32_t(row) >= GM::DrawMapSize || !GM::DrawMapColor) {
        return false;
    }
    *colour = GM::DrawMapColor.get()[row * kDrawMapRowWords];
    return true;
}

// --- Binding and revealing -------------------------------------------------------------------

void ZVLevelMap::Fault(uint32_t bit, const char* why) {
    // The bit stays set until Initialise clears Traced, so a fault met again in later draws is not
    // logged again.
    if (!(Traced & bit)) {
        Traced |= bit;
        hlpERROR("\"ZVLevelMap\": %s", why);
    }
}

// Everything is reset before any block is looked up, so each early return leaves a level without a
// map: Draw and VertexCount test pHeader and nothing else.
void ZVLevelMap::Initialise() {
    Zoom = 1.0f;
    BandBottom = -50.0f;
    BandTop = 50.0f;
    HalfHeight = 50.0f;
    Traced = 0;
    pHeader = nullptr;
    pLevels = nullptr;
    pSegments = nullptr;
    pVertices = nullptr;
    pSegmentIdx = nullptr;
    SignsFunction = 0;
    Floors = 0;
    Vertices = 0;
    auto* header = static_cast<LEVELMAP_HEADER*>(qenVS_GetDataExportPtr("LEVELMAP_MAP"));
    if (!header) {
        return;
    }
    auto* levels = static_cast<LEVELMAP_LEVEL*>(qenVS_GetDataExportPtr("LEVELMAP_LEVEL"));
    auto* segments = static_cast<LEVELMAP_SEGMENT*>(qenVS_GetDataExportPtr("LEVELMAP_SEGMENT"));
    auto* vertices = static_cast<LEVELMAP_VERTEX*>(qenVS_GetDataExportPtr("LEVELMAP_VERTEX"));
    auto* index = static_cast<int32_t*>(qenVS_GetDataExportPtr("LEVELMAP_SEGMENTIDX"));
    // Every count is the script's: the blocks must hold what the header says they hold.
    auto holds = [](const void* block, int32_t count, uint32_t recordSize) {
        // The product is taken in 64 bits so a large count cannot wrap to a small size. A negative
        // count is taken as zero, and at least one byte is checked so that an empty block must
        // still have a valid address.
        const uint64_t bytes = uint64_t(std::max(count, 0)) * recordSize;
        return block && bytes <= 0xFFFFFFFFu &&
               vseScriptMemoryOk(hostAddr(block), std::max<uint32_t>(uint32_t(bytes), 1));
    };
    // The header is checked first because the tests after it read its counts. It has no count for
    // segments or index entries, so those two blocks are tested for presence here and each access
    // is checked while drawing.
    if (!holds(header, 1, sizeof(LEVELMAP_HEADER)) || !segments || !index ||
        !holds(levels, header->LevelCount, sizeof(LEVELMAP_LEVEL)) ||
        !holds(vertices, header->VertexCount, sizeof(LEVELMAP_VERTEX))) {
        hlpERROR("\"ZVLevelMap\": the level's map data is incomplete or past its blocks, no map");
        return;
    }
    pHeader = header;
    // The counts as checked: a script writing its header later cannot move the map past them.
    Floors = std::max(header->LevelCount, 0);
    Vertices = std::max(header->VertexCount, 0);
    pLevels = levels;
    pSegments = segments;
    pVertices = vertices;
    pSegmentIdx = index;
    // The signs function is optional; without it SignsFunction stays 0 and DrawSigns returns at
    // once.
    if (void* code = qenVS_GetCodeExportPtr("ManageLEVELMAPSIGNS")) {
        SignsFunction = qenVS_CodePtr2Offset(code);
    }
    // Must come after pHeader, Vertices and pVertices are set, since it walks the vertices through
    // them.
    ResetVisibility();
}

int32_t ZVLevelMap::VertexCount() const {
    return pHeader ? Vertices : 0;
}

void ZVLevelMap::ResetVisibility() {
    for (int32_t i = 0; i < VertexCount(); ++i) {
        // The mark lives in the script's own block, not in a copy, so binding the map writes to
        // script memory.
        pVertices[i].Revealed = 0;
    }
    ZoneZoom = 1.0f;
}

void ZVLevelMap::ShowVertexsBox(const MTH_VECTOR3& min, const MTH_VECTOR3& max) {
    for (int32_t i = 0; i < VertexCount(); ++i) {
        LEVELMAP_VERTEX& v = pVertices[i];
        // The box is inclusive on all sides. This only adds to what is shown; vertices revealed
        // earlier stay so when they lie outside the box.
        if (!v.Revealed && v.x >= min.x && v.x <= max.x && v.y >= min.y && v.y <= max.y &&
            v.z >= min.z && v.z <= max.z) {
            v.Revealed = 1;
        }
    }
}

void ZVLevelMap::ShowVertexsCB(SHOWVERTEXCB callback, void* user) {
    if (!callback) {
        return;
    }
    for (int32_t i = 0; i < VertexCount(); ++i) {
        LEVELMAP_VERTEX& v = pVertices[i];
        // The callback is asked about hidden vertices only, and any nonzero answer reveals the
        // vertex.
        if (!v.Revealed) {
            const MTH_VECTOR3 at{v.x, v.y, v.z};
            if (callback(user, at)) {
                v.Revealed = 1;
            }
        }
    }
}

// --- Transform and region codes --------------------------------------------------------------

void ZVLevelMap::BuildTrsMatrix(sMTHMATRIX43& out, const MTH_VECTOR3& centre,
                                const MTH_VECTOR3& screen, float scale, float angle) const {
    // Points are row vectors, so the matrix multiplied first acts first. With centre (10, 20),
    // angle 0, scale 2 and screen (100, 100), the point (13, 20) moves to (3, 0), scales to (6, 0)
    // and lands at (106, 100).
    sMTHMATRIX43 rot;
    mthMat43_ComputeRotateZ(&rot, angle);
    // Translation by -centre (z kept), the turn, the flattening scale, the screen offset.
    sMTHMATRIX43 move{};
    move.m[0][0] = move.m[1][1] = move.m[2][2] = 1.0f;
    move.m[3][0] = -centre.x;
    move.m[3][1] = -centre.y;
    sMTHMATRIX43 turned;
    mthMat43_MulMatF(&turned, &move, &rot);
    // The third row and column stay zero, so a point's height moves neither its x nor its y on the
    // map, and the mapped z is 0.
    sMTHMATRIX43 scaled{};
    scaled.m[0][0] = scale;
    scaled.m[1][1] = scale;
    scaled.m[3][0] = screen.x;
    scaled.m[3][1] = screen.y;
    mthMat43_MulMatF(&out, &turned, &scaled);
}

MTH_VECTOR3 ZVLevelMap::MapPoint(const MTH_VECTOR3& p) const {
    const auto& m = Matrix.m;
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

int ZVLevelMap::MakCode(const MTH_VECTOR3& p) const {
    const auto left = float(ClipLeft), right = float(ClipRight);
    const auto top = float(ClipTop), bottom = float(ClipBottom);
    // Map y grows downwards, so a y greater than the bottom edge is below. Points exactly on an
    // edge count as inside. With a rectangle from 0 to 100 both ways, (-5, 120) gets row 1 and
    // then the left-below code 2.
    const int row = p.y > bottom ? 1 : (p.y < top ? 2 : 0);
    if (p.x < left) {
        static constexpr int kLeft[3] = {LEVELMAP_CODE_LEFT, LEVELMAP_CODE_LEFTBELOW,
                                         LEVELMAP_CODE_LEFTABOVE};
        return kLeft[row];
    }
    if (p.x > right) {
        static constexpr int kRight[3] = {LEVELMAP_CODE_RIGHT, LEVELMAP_CODE_RIGHTBELOW,
                                          LEVELMAP_CODE_RIGHTABOVE};
        return kRight[row];
    }
    static constexpr int kMiddle[3] = {LEVELMAP_CODE_INSIDE, LEVELMAP_CODE_BELOW,
                                       LEVELMAP_CODE_ABOVE};
    return kMiddle[row];
}

// Quick rejection of a segment by its end codes. An entry is 0 when both ends lie beyond the same
// edge, so that the segment cannot touch the rectangle. A 1 means it may touch: a segment from
// left to below can still pass outside the corner, and the clip rectangle cuts what remains.
int ZVLevelMap::ChkVisible(int code0, int code1) {
    static constexpr uint8_t kVisible[9][9] = {
        {1, 1, 1, 1, 1, 1, 1, 1, 1}, // inside
        {1, 0, 0, 1, 1, 1, 1, 1, 0}, // left
        {1, 0, 0, 0, 0, 1, 1, 1, 0}, // left, below
        {1, 1, 0, 0, 0, 1, 1, 1, 1}, // below
        {1, 1, 0, 0, 0, 0, 0, 1, 1}, // right, below
        {1, 1, 1, 1, 0, 0, 0, 1, 1}, // right
        {1, 1, 1, 1, 0, 0, 0, 0, 0}, // right, above
        {1, 1, 1, 1, 1, 1, 0, 0, 0}, // above
        {1, 0, 0, 1, 1, 1, 0, 0, 0}, // left, above
    };
    // Codes outside the table count as visible, so an unexpected value costs a needless draw, not
    // a lost wall.
    if (code0 < 0 || code0 > 8 || code1 < 0 || code1 > 8) {
        return 1;
    }
    return kVisible[code0][code1];
}

// --- Drawing ---------------------------------------------------------------------------------

const LEVELMAP_CACHEENTRY* ZVLevelMap::Vertex(int32_t index, float height) {
    // Each index has one possible slot: 5 and 1029 share slot 5 and evict each other. The index
    // must be in range already, which DrawSegments checks, and the returned pointer holds only
    // until the next call.
    const int slot = index % LEVELMAP_CACHE_SIZE;
    LEVELMAP_CACHEENTRY& e = Cache[slot];
    if (CacheKeys[slot] == index) {
        return &e;
    }
    const LEVELMAP_VERTEX& v = pVertices[index];
    const MTH_VECTOR3 mapped = MapPoint({v.x, v.y, v.z});
    e.x = mapped.x;
    e.y = mapped.y;
    e.z = v.z;
    if (!v.Revealed) {
        // A hidden vertex is fully transparent, so a wall with one revealed end fades out towards
        // the other.
        e.Colour = 0;
    } else if (v.z <= height) {
        // Vertices at or below the given height are opaque white; higher ones shift towards yellow
        // and half opacity.
        e.Colour = 0xFFFFFFFFu;
    } else {
        // A zone without height shows everything above the player as at one half-height.
        float t = HalfHeight > 0.0f ? (v.z - height) / HalfHeight : 1.0f;
        // A NaN passes through std::clamp unchanged, because it fails both comparisons, so it is
        // replaced first.
        t = std::isnan(t) ? 1.0f : std::clamp(t, 0.0f, 1.0f);
        // With height 0, HalfHeight 50 and a vertex at 25, t is 0.5: blue becomes 127, alpha 191
        // and the colour 0xFFFF7FBF. From one half-height upwards it is 0xFFFF0080.
        const uint32_t blue = clampByte(trunc((1.0f - t) * 255.0f));
        const uint32_t alpha = clampByte(trunc((1.0f - t) * 127.0f + 128.0f));
        e.Colour = 0xFFFF0000u | (blue << 8) | alpha;
    }
    e.Code = MakCode(mapped);
    CacheKeys[slot] = index;
    return &e;
}

void ZVLevelMap::Draw(float height, const MTH_VECTOR3& centre, float angle, unsigned flags,
                      float alpha) {
    if (!pHeader || !pGfxContext) {
        return;
    }
    const MTH_VECTOR3 screen{float(ClipLeft + ClipRight) * 0.5f, float(ClipTop + ClipBottom) * 0.5f,
                             0.0f};
    Angle = angle;
    mthMat32_ComputeRotate(&IconRotation, angle);
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    pGfxContext->SetMap(kNoTexture);
    pGfxContext->SetClipRect(ClipLeft, ClipTop, ClipRight, ClipBottom);
    const bool full = (flags & LEVELMAP_DRAW_FULL) != 0;
    // The small map shows the same plan at 0.23 of the full map's scale: at Zoom 1, 100 world
    // units span 23 pixels instead of 100.
    BuildTrsMatrix(Matrix, centre, screen, full ? Zoom : Zoom * 0.23f, angle);

    MTH_VECTOR3 player{};
    if (ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0]) {
        p->GetPos(&player);
    }
    // The band starts at -50 to 50 and is only widened by the zones the player stands in. A zone
    // from -10 to 120 gives a band of -50 to 120 and a HalfHeight of 65. Where zones overlap, the
    // last in the list sets HalfHeight.
    BandBottom = -50.0f;
    BandTop = 50.0f;
    HalfHeight = 50.0f;
    for (ZVBhv_CheckPoint* cp = ZVBhv_CheckPoint::pFirstCheckPoint; cp; cp = cp->pNext) {
        if (!cp->IsActivated() && cp->Contains(player)) {
            BandBottom = std::min(BandBottom, cp->LowestHeight);
            BandTop = std::max(BandTop, cp->HighestHeight);
            HalfHeight = (cp->HighestHeight - cp->LowestHeight) * 0.5f;
        }
    }

    // Needs the band computed above, and takes its opacity as an argument because Alpha is not set
    // yet.
    DrawSegments(height, flags, alpha);
    // Set before the objects and signs, whose drawing reads Alpha; an opacity of 0.5 gives 127.
    Alpha = uint8_t(uint32_t(trunc(alpha * 255.0f)) & 0xFFu);
    DrawObjects(height);
    DrawSigns(height);
    pGfxContext->ResetClipRect();
    // Back to opaque, so that a shape drawn outside Draw is not faded by the last view.
    Alpha = 255;
}

void ZVLevelMap::DrawSegments(float height, unsigned flags, float alpha) {
    const int32_t floors = Floors;
    // The floors drawn run from the one nearest the band's bottom to the one nearest its top. With
    // floors at -60, 0, 60 and 130 and a band of -50 to 120, that is all four. On a tie the
    // earlier floor wins, and without a near enough floor these starting values stand.
    int32_t low = 0, high = floors - 1;
    float best = 100000.0f;
    for (int32_t i = 0; i < floors; ++i) {
        const float d = std::fabs(pLevels[i].Height - BandBottom);
        if (d < best) {
            best = d;
            low = i;
        }
    }
    best = 10000.0f;
    for (int32_t i = 0; i < floors; ++i) {
        const float d = std::fabs(pLevels[i].Height - BandTop);
        if (d < best) {
            best = d;
            high = i;
        }
    }
    // Also covers a level without floors, where high is -1 and low is 0.
    if (high < low) {
        return;
    }
    // A floor's entries and each segment they name must lie in the script's memory.
    auto entries = [this](int32_t f, int32_t* count) -> const int32_t* {
        const LEVELMAP_LEVEL& level = pLevels[f];
        *count = std::max(level.Count, 0);
        // An empty floor is normal and returns no list without reporting a fault; callers go by
        // the count.
        if (*count == 0) {
            return nullptr;
        }
        // The limit keeps count times four within 32 bits: 0x3FFFFFFF entries take 0xFFFFFFFC
        // bytes.
        const int32_t* list =
            level.First < 0 || *count > 0x3FFFFFFF
                ? nullptr
                : scriptRecords<const int32_t>(pSegmentIdx, int64_t(level.First) * 4,
                                               uint32_t(*count) * 4u);
        if (!list) {
            Fault(kFaultFloor, "a floor's segment list lies outside the script's memory, skipped");
            *count = 0;
        }
        return list;
    };
    auto segment = [this](int32_t s) -> LEVELMAP_SEGMENT* {
        LEVELMAP_SEGMENT* segment =
            s < 0 ? nullptr
                  : scriptRecords<LEVELMAP_SEGMENT>(pSegments, int64_t(s) * 16, sizeof *segment);
        if (!segment) {
            Fault(kFaultSegment, "a segment lies outside the script's memory, skipped");
        }
        return segment;
    };
    // The marks are cleared on all floors before any wall is drawn, because a segment may be
    // listed on several floors. Clearing and drawing in one loop would wipe the mark of a wall
    // already drawn on a lower floor and draw it again.
    for (int32_t f = low; f <= high; ++f) {
        int32_t count = 0;
        const int32_t* list = entries(f, &count);
        for (int32_t e = 0; e < count; ++e) {
            if (LEVELMAP_SEGMENT* s = segment(list[e])) {
                s->Drawn = 0;
            }
        }
    }
    // Cached positions, colours and codes depend on this draw's matrix, clip rectangle and height,
    // so nothing may survive from the last one; -1 matches no vertex index.
    std::fill(std::begin(CacheKeys), std::end(CacheKeys), -1);
    const bool full = (flags & LEVELMAP_DRAW_FULL) != 0;
    for (int32_t f = low; f <= high; ++f) {
        int32_t count = 0;
        const int32_t* list = entries(f, &count);
        for (int32_t e = 0; e < count; ++e) {
            LEVELMAP_SEGMENT* s = segment(list[e]);
            if (!s || s->Drawn) {
                continue;
            }
            // Marked before the tests below, so a segment rejected once is not examined again on
            // the next floor.
            s->Drawn = 1;
            const int32_t i0 = s->V0, i1 = s->V1;
            if (i0 < 0 || i0 >= VertexCount() || i1 < 0 || i1 >= VertexCount()) {
                Fault(kFaultVertex, "a segment names a vertex past the vertex count, skipped");
                continue;
            }
            // One revealed end is enough to draw the wall. Testing here avoids transforming
            // vertices of walls still hidden.
            if (!pVertices[i0].Revealed && !pVertices[i1].Revealed) {
                continue;
            }
            // The entry is copied into locals at once, since the pointer may not outlive the next
            // call to Vertex.
            const LEVELMAP_CACHEENTRY* a = Vertex(i0, height);
            MTH_VECTOR3 pa{a->x, a->y, a->z};
            uint32_t ca = a->Colour;
            const int codeA = a->Code;
            // The second fetch may evict the first from the cache.
            const LEVELMAP_CACHEENTRY* b = Vertex(i1, height);
            MTH_VECTOR3 pb{b->x, b->y, b->z};
            uint32_t cb = b->Colour;
            if ((ca == 0 && cb == 0) || !ChkVisible(codeA, b->Code)) {
                continue;
            }
            // Only the full map fades its walls by the draw's opacity, scaling the alpha byte
            // alone: at 0.5, 0xFFFF7FBF becomes 0xFFFF7F5F.
            if (full) {
                auto fade = [alpha](uint32_t c) {
                    const auto a8 = uint32_t(clampByte(trunc(alpha * float(c & 0xFFu))));
                    return (c & ~0xFFu) | a8;
                };
                ca = fade(ca);
                cb = fade(cb);
            }
            zvbuCache2dAALine(&pa, ca, &pb, cb, kLineWidth);
        }
    }
}

void ZVLevelMap::DrawObjects(float height) {
    ZVBhv_Player* player = ZVBhv_Player::pZVPlayers[0];
    for (ZVBehaviour* bhv = ZVBehaviour::pFirstDrawInMapBhv; bhv;
         bhv = bhv->GetNextDrawInMapBhv()) {
        MTH_VECTOR3 at;
        bhv->VtGetPosition(&at);
        ZVBhv_CheckPoint* zone = zoneOf(at);
        if (!zone) {
            continue;
        }
        // Other behaviours draw themselves, calling back into this map's shape methods; the
        // player's marker is drawn here.
        if (bhv != player) {
            bhv->DrawInMap(this, height - 1.0f, HalfHeight);
            continue;
        }
        // Moves one hundredth of the remaining way per draw: from 1 towards 2 it goes to 1.01,
        // then 1.0199. The speed therefore depends on how often the map is drawn.
        ZoneZoom += (zone->MapZoom - ZoneZoom) * 0.01f;
        uint32_t colour;
        if (!lmMapColourRow(LEVELMAP_COLOUR_ROW_PLAYER, &colour)) {
            continue;
        }
        pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
        pGfxContext->Set2DColor((colour & ~0xFFu) | Alpha);
        // The marker sits upright at the rectangle's middle, not at the player's mapped position,
        // so it is right when Draw is centred on the player.
        pGfxContext->Draw2DTextRectReg(fxSlot(kFxIcons), ZVBHV_GM_FXMAP_LEVELMAPSIGN_PLAYER,
                                       (ClipLeft + ClipRight) / 2, (ClipTop + ClipBottom) / 2,
                                       nullptr, nullptr, nullptr, IconScale(), 0);
    }
}

void ZVLevelMap::DrawSigns(float height) {
    if (!SignsFunction) {
        return;
    }
    // The script writes the record through its address: it must lie in console memory.
    auto* sign = static_cast<LEVELMAP_SIGN*>(qenEN_DynAlloc(sizeof(LEVELMAP_SIGN)));
    if (!sign) {
        return;
    }
    for (int i = 0;; ++i) {
        if (i == kMaxSigns) {
            Fault(kFaultSigns, "\"ManageLEVELMAPSIGNS\" never ends its list, signs cut");
            break;
        }
        // Cleared for each call, so a field the script leaves unset reads as zero instead of
        // keeping the previous sign's value.
        std::memset(sign, 0, sizeof *sign);
        // The script is called with 0, 1, 2 and so on, and fills the record for that index. No
        // result or a zero result ends the list, while a sign that cannot be drawn is merely
        // skipped.
        const uint32_t* result = vseThreadCall(SignsFunction, "iipv", 2, i, hostAddr(sign));
        if (!result || *result == 0) {
            break;
        }
        sQENOBJECT* object = levelObject(sign->Object);
        if (!object) {
            Fault(kFaultSignObject, "a sign names no object of the level, skipped");
            continue;
        }
        MTH_VECTOR3 at;
        object->pVTable->GetPosition(object, &at);
        // Written as a negated comparison so that a NaN height is skipped as well.
        if (!(std::fabs(at.z - height) <= HalfHeight)) {
            continue;
        }
        const auto& m = Matrix.m;
        if (sign->Kind >= 0) {
            // Summed in 64 bits because Kind comes from the script and may be near the int limit.
            // Kind 5 gives region 42.
            const int64_t region = int64_t(ZVBHV_GM_FXMAP_LEVELMAPSIGN_SCRIPT) + sign->Kind;
            if (region > 0xFFFF) {
                Fault(kFaultSignObject, "a sign's kind names no icon, skipped");
                continue;
            }
            // The height term is left out because the matrix gives it no weight in x or y.
            const float x = at.x * m[0][0] + at.y * m[1][0] + m[3][0];
            const float y = at.x * m[0][1] + at.y * m[1][1] + m[3][1];
            const uint32_t a =
                clampByte(trunc(float(sign->Colour & 0xFFu) * float(Alpha) / 255.0f));
            pGfxContext->Set2DColor((sign->Colour & ~0xFFu) | a);
            const float size = sign->Size;
            // This call takes the top left corner, so half the size is taken off to centre the
            // icon: at x 100 with size 16 it starts at 92. The size is in pixels and does not
            // follow Zoom.
            pGfxContext->Draw2DTextRectReg(fxSlot(kFxIcons), int(region), trunc(x - size / 2.0f),
                                           trunc(y - size / 2.0f), trunc(size), trunc(size), 0,
                                           0.0f);
            continue;
        }
        const sQENBOUNDVOL* bound = object->pVTable->GetBoundPtr(object);
        const sMTHXFORM* xform = object->pVTable->GetXFormPtr(object);
        if (!bound || !xform) {
            continue;
        }
        sMTHMATRIX43 box;
        // Joins object-to-world and world-to-map, so the local box corners go to the map in one
        // step and the outline turns with the object.
        mthMat43_MulMatF(&box, &xform->Ref, &Matrix);
        const MTH_VECTOR3& lo = bound->OMin;
        const MTH_VECTOR3& hi = bound->OMax;
        const float xs[4] = {lo.x, hi.x, hi.x, lo.x};
        const float ys[4] = {lo.y, lo.y, hi.y, hi.y};
        // The corners at the top repeat those at the bottom: height never moves a point.
        MTH_VECTOR3 corner[8];
        for (int c = 0; c < 8; ++c) {
            const float x = xs[c % 4], y = ys[c % 4];
            corner[c] = {x * box.m[0][0] + y * box.m[1][0] + box.m[3][0],
                         x * box.m[0][1] + y * box.m[1][1] + box.m[3][1], 0.0f};
        }
        static constexpr int kEdges[12][2] = {{3, 0}, {0, 1}, {1, 2}, {2, 3}, {7, 4}, {4, 5},
                                              {5, 6}, {6, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (const auto& edge : kEdges) {
            zvbuCache2dAALine(&corner[edge[0]], sign->Colour, &corner[edge[1]], sign->Colour,
                              kLineWidth);
        }
    }
    // The loop leaves by break only, so the record is freed on each way out.
    qenEN_DynFree(sign);
}

// --- Primitives ------------------------------------------------------------------------------

float ZVLevelMap::IconScale() const {
    // Icons grow with the zoom only between 2 and 4: Zoom 1 gives 0.5, Zoom 3 gives 0.75, and 4 or
    // more gives 1.
    return std::clamp(Zoom * 0.25f, 0.5f, 1.0f);
}

namespace {

// Multiplies the colour's own alpha by the view's: 128 under an Alpha of 127 gives 63.
uint32_t alphaScaled(uint32_t colour, uint8_t alpha) {
    return (colour & ~0xFFu) | clampByte(trunc(float(colour & 0xFFu) * float(alpha) / 255.0f));
}

} // namespace

void ZVLevelMap::DrawLine(const MTH_VECTOR3& a, unsigned colourA, const MTH_VECTOR3& b,
                          unsigned colourB) const {
    MTH_VECTOR3 pa = MapPoint(a), pb = MapPoint(b);
    zvbuCache2dAALine(&pa, colourA, &pb, colourB, kLineWidth);
}

void ZVLevelMap::DrawTriangle(const MTH_VECTOR3& a, unsigned colourA, const MTH_VECTOR3& b,
                              unsigned colourB, const MTH_VECTOR3& c, unsigned colourC) const {
    if (gated() || !pGfxContext) {
        return;
    }
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    sGFXVECTORex v[3] = {vertex(MapPoint(a), colourA), vertex(MapPoint(b), colourB),
                         vertex(MapPoint(c), colourC)};
    pGfxContext->Draw2DTriangle(kNoTexture, v);
}

void ZVLevelMap::DrawClippedTriangle(const MTH_VECTOR3& a, unsigned colourA, const MTH_VECTOR3& b,
                                     unsigned colourB, const MTH_VECTOR3& c,
                                     unsigned colourC) const {
    if (gated() || !pGfxContext) {
        return;
    }
    // The bounding box on the map is tested first, so triangles wholly off the rectangle never
    // reach the world clipper.
    const MTH_VECTOR3 ma = MapPoint(a), mb = MapPoint(b), mc = MapPoint(c);
    const float minX = std::min({ma.x, mb.x, mc.x}), maxX = std::max({ma.x, mb.x, mc.x});
    const float minY = std::min({ma.y, mb.y, mc.y}), maxY = std::max({ma.y, mb.y, mc.y});
    if (maxX < float(ClipLeft) || minX > float(ClipRight) || maxY < float(ClipTop) ||
        minY > float(ClipBottom)) {
        return;
    }
    // These must be set before the clipper is called, as the callback finds the corner colours and
    // edges here. They hold a single triangle, so a second one must not start before the first is
    // finished.
    org = a;
    t10 = sub(b, a);
    t20 = sub(c, a);
    ttt = sub(c, b);
    cab = cross(t10, t20);
    colors[0] = colourA;
    colors[1] = colourB;
    colors[2] = colourC;
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    // The clipper takes its corners by non-const reference, so it gets copies.
    MTH_VECTOR3 wa = a, wb = b, wc = c;
    qenISP_ClipTriangle(wa, wb, wc, ::DrawClippedTriangleCB, hostAddr(this));
}

// The line from the first corner through p meets the opposite edge at q, a fraction s of the way
// from b to c; p lies a fraction t of the way from the first corner to q. With t10 (10, 0, 0), t20
// (0, 10, 0) and p at offset (2.5, 2.5, 0), s and t are both 0.5. Channel values 0, 100 and 200 at
// a, b and c then give 150 at q and 75 at p.
uint32_t ZVLevelMap::ClippedTriangleColour(const MTH_VECTOR3& p) {
    const MTH_VECTOR3 d = sub(p, org);
    const float dl = length(d);
    // At the first corner the line has no direction, and the colour is that corner's own.
    if (dl <= 0.000001f) {
        return colors[0];
    }
    // m lies in the triangle's plane at right angles to d, so points on the line from the first
    // corner through p have a zero dot product with it.
    MTH_VECTOR3 m = cross(cab, d);
    const float ml = length(m);
    const float across = ml > 0.0f ? dot(m, ttt) / ml : 0.0f;
    // A triangle without area has no edge to interpolate along.
    if (!(ml > 0.0f) || across == 0.0f || !std::isfinite(across)) {
        return colors[0];
    }
    m = {m.x / ml, m.y / ml, m.z / ml};
    // Solves dot(m, t10 + s * ttt) = 0 for s, which is where that line crosses the edge from b to
    // c.
    const float s = -dot(m, t10) / dot(m, ttt);
    const MTH_VECTOR3 q{t10.x + s * ttt.x, t10.y + s * ttt.y, t10.z + s * ttt.z};
    const float ql = length(q);
    if (!(ql > 0.0f) || !std::isfinite(s)) {
        return colors[0];
    }
    const float t = dl / ql;
    uint32_t out = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto a = float(channel(colors[0], shift));
        const auto b = float(channel(colors[1], shift));
        const auto c = float(channel(colors[2], shift));
        const auto e = float(clampByte(trunc(b + (c - b) * s)));
        out |= clampByte(trunc(a + (e - a) * t)) << shift;
    }
    return out;
}

void ZVLevelMap::DrawClippedTriangleCB(const MTH_VECTOR3& a, const MTH_VECTOR3& b,
                                       const MTH_VECTOR3& c) const {
    if (!pGfxContext) {
        return;
    }
    // The pieces arrive in world space: colours are worked out from those positions, and only the
    // drawn vertices are mapped.
    sGFXVECTORex v[3] = {vertex(MapPoint(a), ClippedTriangleColour(a)),
                         vertex(MapPoint(b), ClippedTriangleColour(b)),
                         vertex(MapPoint(c), ClippedTriangleColour(c))};
    pGfxContext->Draw2DTriangle(kNoTexture, v);
}

void DrawClippedTriangleCB(MTH_VECTOR3& a, MTH_VECTOR3& b, MTH_VECTOR3& c, uint32_t map) {
    if (const auto* m = hostPtr<const ZVLevelMap>(map)) {
        m->DrawClippedTriangleCB(a, b, c);
    }
}

void ZVLevelMap::DrawCircle(const MTH_VECTOR3& centre, float radius, unsigned colour) const {
    if (gated() || !pGfxContext) {
        return;
    }
    const MTH_VECTOR3 at = MapPoint(centre);
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    pGfxContext->Set2DColor(alphaScaled(colour, Alpha));
    // The scale follows both the world radius and the zoom: a radius of 100 at Zoom 1 gives 0.7.
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxCircles), kCircleRegion, trunc(at.x), trunc(at.y),
                                   nullptr, nullptr, nullptr, radius * Zoom * 0.007f, 0);
}

void ZVLevelMap::DrawGrappleArea(const MTH_VECTOR3& centre, float radius, unsigned colour) const {
    if (gated() || !pGfxContext) {
        return;
    }
    const MTH_VECTOR3 at = MapPoint(centre);
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    // The colour is used as given; unlike in DrawCircle, the view's Alpha does not fade it.
    pGfxContext->Set2DColor(colour);
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxPings), kPingRegion, trunc(at.x), trunc(at.y), nullptr,
                                   nullptr, nullptr, IconScale() * radius * 0.025f, 0);
}

void ZVLevelMap::DrawRadarPing(const MTH_VECTOR3& position, float, float size, unsigned colour,
                               float period) const {
    if (gated() || !pGfxContext) {
        return;
    }
    const MTH_VECTOR3 at = MapPoint(position);
    sMTHMATRIX32 rotation = IconRotation;
    float f = 1.0f;
    // f is how far the clock has got through the current period, so the ping grows from nothing to
    // full size and starts again. At time 7.5 with period 2, k is 3 and f is 0.75. Without a
    // positive period it stays at full size.
    if (period > 0.0f) {
        const float time = GM::TimeElapsed;
        const float k = std::trunc(time / period);
        f = (time - k * period) / period;
    }
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    pGfxContext->Set2DColor(alphaScaled(colour, Alpha));
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxPings), kPingRegion, trunc(at.x), trunc(at.y),
                                   &rotation, nullptr, nullptr, f * IconScale() * size, 0);
}

void ZVLevelMap::DrawIcon(int sign, const MTH_VECTOR3& position, const MTH_VECTOR3& direction,
                          float scale, unsigned colour) const {
    if (!pGfxContext) {
        return;
    }
    const MTH_VECTOR3 at = MapPoint(position);
    pGfxContext->SetRenderModel(GFX_RENDERMODEL(1));
    pGfxContext->Set2DColor(alphaScaled(colour, Alpha));
    const float dx = direction.x, dy = direction.y;
    // Builds a turn straight from the direction, whose z is ignored. It must have unit length in x
    // and y, or the icon is scaled as well. The direction (0, -1) gives the identity, and (0, 1) a
    // half turn.
    const sMTHMATRIX32 turn{{-dy, dx, -dx, -dy, 0.0f, 0.0f}};
    sMTHMATRIX32 rotation;
    // The view's own turn is applied after the icon's, so the icon keeps its heading relative to
    // the turned map.
    mthMat32_MulMatF(&rotation, &turn, &IconRotation);
    pGfxContext->Draw2DTextRectReg(fxSlot(kFxIcons), sign, trunc(at.x), trunc(at.y), &rotation,
                                   nullptr, nullptr, IconScale() * scale, 0);
}
