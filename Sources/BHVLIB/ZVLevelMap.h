#pragma once
// The level map: the plan of the level that the level script exports (floors, wall segments and
// their end vertices), uncovered zone by zone as check points are reached, drawn into a screen
// rectangle around the player with the player's marker, the behaviours that draw themselves into
// it and the signs a script function lists. One instance, the game manager's LevelMap.

#include <cstddef>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

// "LEVELMAP_MAP": the header. The four address words are left as the script wrote them; the
// map keeps the block addresses itself.
struct LEVELMAP_HEADER {
    int32_t LevelCount;
    int32_t Unused;
    int32_t VertexCount;
    uint32_t Level;
    uint32_t Segment;
    uint32_t Vertex;
    uint32_t SegmentIdx;
};
static_assert(sizeof(LEVELMAP_HEADER) == 28);
static_assert(offsetof(LEVELMAP_HEADER, VertexCount) == 8);
static_assert(offsetof(LEVELMAP_HEADER, SegmentIdx) == 24);

// "LEVELMAP_LEVEL": one floor, in order of ascending height.
struct LEVELMAP_LEVEL {
    float Height;
    int32_t Count; // entries of the floor in "LEVELMAP_SEGMENTIDX"
    int32_t First; // index of its first entry there
    int32_t Unused;
};
static_assert(sizeof(LEVELMAP_LEVEL) == 16);
static_assert(offsetof(LEVELMAP_LEVEL, First) == 8);

// "LEVELMAP_SEGMENT": a wall between two vertices.
struct LEVELMAP_SEGMENT {
    int32_t V0;
    int32_t V1;
    int32_t Unused;
    int32_t Drawn; // queued in the current draw
};
static_assert(sizeof(LEVELMAP_SEGMENT) == 16);
static_assert(offsetof(LEVELMAP_SEGMENT, Drawn) == 12);

// "LEVELMAP_VERTEX".
struct LEVELMAP_VERTEX {
    float x, y, z;
    int32_t Revealed;
};
static_assert(sizeof(LEVELMAP_VERTEX) == 16);
static_assert(offsetof(LEVELMAP_VERTEX, Revealed) == 12);

// What "ManageLEVELMAPSIGNS" fills for each sign.
struct LEVELMAP_SIGN {
    uint32_t Object; // the scene object marked
    int32_t Kind;    // 0 and above: icon region 37 + kind; below: the object's box outline
    uint32_t Colour;
    float Size; // icon size in pixels
    int32_t Unused;
};
static_assert(sizeof(LEVELMAP_SIGN) == 20);
static_assert(offsetof(LEVELMAP_SIGN, Size) == 12);

// Regions of effect map 10 that the map's icons use.
enum ZVBHV_GM_FXMAP_LEVELMAPSIGN : int32_t {
    ZVBHV_GM_FXMAP_LEVELMAPSIGN_SCRIPT = 37, // + the sign's kind
    ZVBHV_GM_FXMAP_LEVELMAPSIGN_DEADGUARD = 42,
    ZVBHV_GM_FXMAP_LEVELMAPSIGN_GUARD = 43,
    ZVBHV_GM_FXMAP_LEVELMAPSIGN_CAMERA = 44,
    ZVBHV_GM_FXMAP_LEVELMAPSIGN_PLAYER = 45,
    ZVBHV_GM_FXMAP_LEVELMAPSIGN_DRONE = 46,
};

// Region codes of a point against the clip rectangle.
enum : int32_t {
    LEVELMAP_CODE_INSIDE = 0,
    LEVELMAP_CODE_LEFT = 1,
    LEVELMAP_CODE_LEFTBELOW = 2,
    LEVELMAP_CODE_BELOW = 3,
    LEVELMAP_CODE_RIGHTBELOW = 4,
    LEVELMAP_CODE_RIGHT = 5,
    LEVELMAP_CODE_RIGHTABOVE = 6,
    LEVELMAP_CODE_ABOVE = 7,
    LEVELMAP_CODE_LEFTABOVE = 8,
};

// Draw flags: the full-screen map, else the HUD's small one.
constexpr unsigned LEVELMAP_DRAW_FULL = 0x1;
constexpr int LEVELMAP_CACHE_SIZE = 1024;
// Rows of the game manager's map colour table used by the map itself.
constexpr int LEVELMAP_COLOUR_ROW_PLAYER = 12;

// The first colour of a row of the game manager's map colour table; false when the script's
// table has no such row.
bool lmMapColourRow(int row, uint32_t* colour);

struct LEVELMAP_CACHEENTRY {
    float x, y, z; // map position, world height
    uint32_t Colour;
    int32_t Code;
};

class ZVLevelMap {
public:
    using SHOWVERTEXCB = int (*)(void* user, const MTH_VECTOR3& position);

    void Initialise();
    // Hides every vertex; the zone zoom restarts at 1.
    void ResetVisibility();
    void ShowVertexsBox(const MTH_VECTOR3& min, const MTH_VECTOR3& max);
    void ShowVertexsCB(SHOWVERTEXCB callback, void* user);
    // Draws into the clip rectangle: height is the player's, centre the world point shown at the
    // rectangle's middle, angle the view's turn, alpha the opacity (0..1).
    void Draw(float height, const MTH_VECTOR3& centre, float angle, unsigned flags, float alpha);

    void BuildTrsMatrix(sMTHMATRIX43& out, const MTH_VECTOR3& centre, const MTH_VECTOR3& screen,
                        float scale, float angle) const;
    int MakCode(const MTH_VECTOR3& point) const;
    static int ChkVisible(int code0, int code1);

    // Shapes for the behaviours' DrawInMap, in world positions, under the view being drawn.
    void DrawLine(const MTH_VECTOR3& a, unsigned colourA, const MTH_VECTOR3& b,
                  unsigned colourB) const;
    void DrawTriangle(const MTH_VECTOR3& a, unsigned colourA, const MTH_VECTOR3& b,
                      unsigned colourB, const MTH_VECTOR3& c, unsigned colourC) const;
    // Only what the world leaves of the triangle seen from its first corner.
    void DrawClippedTriangle(const MTH_VECTOR3& a, unsigned colourA, const MTH_VECTOR3& b,
                             unsigned colourB, const MTH_VECTOR3& c, unsigned colourC) const;
    void DrawClippedTriangleCB(const MTH_VECTOR3& a, const MTH_VECTOR3& b,
                               const MTH_VECTOR3& c) const;
    void DrawCircle(const MTH_VECTOR3& centre, float radius, unsigned colour) const;
    void DrawGrappleArea(const MTH_VECTOR3& centre, float radius, unsigned colour) const;
    void DrawRadarPing(const MTH_VECTOR3& position, float radius, float size, unsigned colour,
                       float period) const;
    void DrawIcon(int sign, const MTH_VECTOR3& position, const MTH_VECTOR3& direction, float scale,
                  unsigned colour) const;

    // The colour the clipped triangle being drawn has at a point of it.
    static uint32_t ClippedTriangleColour(const MTH_VECTOR3& p);
    // The world-to-map transform of a point (all three rows).
    MTH_VECTOR3 MapPoint(const MTH_VECTOR3& p) const;
    float IconScale() const;

    LEVELMAP_HEADER* pHeader = nullptr;
    uint32_t SignsFunction = 0;
    int32_t ClipLeft = 0, ClipTop = 0, ClipRight = 0, ClipBottom = 0;
    sMTHMATRIX43 Matrix{};
    sMTHMATRIX32 IconRotation{};
    float Zoom = 0.0f;
    uint8_t Alpha = 0;
    float Angle = 0.0f;
    float ZoneZoom = 1.0f;
    float BandBottom = 0.0f, BandTop = 0.0f, HalfHeight = 0.0f;
    LEVELMAP_CACHEENTRY Cache[LEVELMAP_CACHE_SIZE]{};
    int32_t CacheKeys[LEVELMAP_CACHE_SIZE]{};

    // The blocks, as the level exports them.
    LEVELMAP_LEVEL* pLevels = nullptr;
    LEVELMAP_SEGMENT* pSegments = nullptr;
    LEVELMAP_VERTEX* pVertices = nullptr;
    int32_t* pSegmentIdx = nullptr;
    int32_t Floors = 0, Vertices = 0;
    // Faults already traced in this level (one trace each).
    uint32_t Traced = 0;

private:
    void Fault(uint32_t bit, const char* why);
    int32_t VertexCount() const;
    const LEVELMAP_CACHEENTRY* Vertex(int32_t index, float height);
    void DrawSegments(float height, unsigned flags, float alpha);
    void DrawObjects(float height);
    void DrawSigns(float height);
};

// Hands a piece of the world clipper's answer to the map that the value names.
void DrawClippedTriangleCB(MTH_VECTOR3& a, MTH_VECTOR3& b, MTH_VECTOR3& c, uint32_t map);
