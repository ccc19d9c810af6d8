#include "support/LevelImage.h"

#include "BHVLIB/BhvLib.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_IO.h"
#include "Host/Memory/HostMemory.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <tuple>

#include "CORE/Gfx/Gfx_PS2_Isp.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_XGone.h"
#include "support/DiscBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/ImageRecorder.h"
#include "support/LevelFileBuilder.h"
#include "support/PlayerCourse.h"
#include "support/PlayerFigure.h"
#include "support/SampleGameManager.h"
#include "support/SampleLaserWall.h"
#include "support/SampleLasers.h"
#include "support/SampleLevelMap.h"
#include "support/SampleLive.h"
#include "support/SampleModel.h"
#include "support/SampleParticles.h"
#include "support/SampleDrone.h"
#include "support/SampleSecurity.h"
#include "support/SampleSensor.h"
#include "support/SamplePlayerSounds.h"
#include "support/SampleSound.h"
#include "support/SampleSurveillance.h"
#include "support/TgaBuilder.h"
#include "support/WorldBuilder.h"

namespace {
ImageRecorder* g_recorder = nullptr;
const GdbBuilder* g_priority = nullptr;
void recordPriorityLoad(sMEMX*) {
    g_recorder->insert(g_priority->sequence());
}
} // namespace

std::vector<uint8_t> levelImageBytes(const GdbBuilder& database,
                                     const std::vector<uint8_t>& levelFile,
                                     const GdbBuilder& priorityLoad,
                                     const std::vector<uint8_t>& atStart,
                                     const std::vector<LevelFileLoad>& loads,
                                     const std::vector<ObjectStartLoad>& startLoads) {
    FakeGfxContext gfx;
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 16 * 1024 * 1024, 16);
    sGLOBAL_ENGINE* previousGlobal = qenGE_GetCurrent();
    sGLOBAL_ENGINE* global = qenGE_Create(&pool);
    qenGE_SetCurrent(global);
    const sQENBEHAVIOURLIB previousLib = qenBehaviourLib;
    sQENBEHAVIOURLIB lib{};
    lib.DoPriorityLoad = recordPriorityLoad;
    // Objects get their behaviours, which read their setup chunks through the scratch area.
    RegisterBehaviours();
    lib.CountZVClass = CountZVClass;
    lib.GetZVClassInfoPtr = GetZVClassInfoPtr;
    qenBL_SetBehaviourLibrary(&lib);
    const bool ownScratch = !gpScratchRootBlock;
    if (ownScratch) {
        memxScratchCreate(hostMainMemory() + 16 * 1024 * 1024, 64 * 1024);
    }

    ImageRecorder rec;
    g_recorder = &rec;
    g_priority = &priorityLoad;
    sUFO ufo;
    ufoStreamOpen(rec.open(levelFile), &ufo);
    for (const LevelFileLoad& load : loads) {
        rec.insertAt(load.after, load.sequence);
    }
    sQENENGINE* engine = qenIO_Load(&pool, &ufo, 1);
    ufoClose(&ufo);
    // The game's start sends start game to every object with a behaviour, each send framed
    // by two tags.
    std::vector<uint32_t> startSends;
    for (int tag = 1; engine && tag < engine->Config.TagCount; ++tag) {
        for (sQENOBJECT* o = engine->pTags[tag].pFirst; o; o = o->pNext) {
            if (o->pBehaviour) {
                startSends.push_back(o->UID);
            }
        }
    }
    if (engine) {
        qenEN_Release();
        qenEN_Destroy(engine);
    }
    if (ownScratch) {
        memxScratchDestroy();
    }
    qenBL_SetBehaviourLibrary(&previousLib);
    qenGE_Destroy(global);
    qenGE_SetCurrent(previousGlobal);
    memxRelease(&pool);

    GdbBuilder image = database;
    image.raw(rec.recorded());
    image.raw(atStart);
    for (uint32_t uid : startSends) {
        image.raw(imageTagBytes("QEN_EVENT_STARTGAME start"));
        for (const ObjectStartLoad& load : startLoads) {
            if (load.uid == uid) {
                image.raw(load.sequence);
            }
        }
        image.raw(imageTagBytes("QEN_EVENT_STARTGAME end"));
    }
    return image.image().build();
}

std::string levelImageFile(const GdbBuilder& database, const std::vector<uint8_t>& levelFile,
                           const GdbBuilder& priorityLoad, const std::vector<uint8_t>& atStart,
                           const std::vector<LevelFileLoad>& loads,
                           const std::vector<ObjectStartLoad>& startLoads) {
    std::vector<uint8_t> bytes =
        levelImageBytes(database, levelFile, priorityLoad, atStart, loads, startLoads);
    return std::string(bytes.begin(), bytes.end());
}

void TextureBankBuilder::palette(uint32_t rgb) {
    // Entry i is the colour at i/255 of its brightness; the device's alpha runs to 0x80.
    for (unsigned i = 0; i < 256; ++i) {
        for (int shift : {16, 8, 0}) {
            bank_.push_back(uint8_t(((rgb >> shift) & 0xFF) * i / 255));
        }
        bank_.push_back(0x80);
    }
}

std::vector<uint8_t> TextureBankBuilder::map(unsigned width, unsigned height, unsigned levels,
                                             uint32_t rgb) {
    palette(rgb);
    for (unsigned l = 0; l < levels; ++l) {
        const unsigned w = width >> l, h = height >> l;
        const unsigned square = w >= 8 ? w / 8 : 1;
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                bank_.push_back((x / square + y / square) & 1 ? 255 : 160);
            }
        }
    }
    return {uint8_t(levels), uint8_t(levels >> 8), uint8_t(levels >> 16), uint8_t(levels >> 24)};
}

std::vector<uint8_t> TextureBankBuilder::picture(unsigned width, unsigned height,
                                                 const std::vector<uint32_t>& palette,
                                                 const std::vector<uint8_t>& pixels) {
    // In the device's order of entries, its alpha running to 0x80.
    std::vector<uint8_t> entries(1024, 0);
    for (unsigned i = 0; i < 256 && i < palette.size(); ++i) {
        uint8_t* e = &entries[size_t(gc_us8BitPaletteRemap[i]) * 4];
        const uint32_t c = palette[i];
        e[0] = uint8_t(c >> 24);
        e[1] = uint8_t(c >> 16);
        e[2] = uint8_t(c >> 8);
        e[3] = uint8_t((c & 0xFF) / 2);
    }
    bank_.insert(bank_.end(), entries.begin(), entries.end());
    std::vector<uint8_t> level(size_t(width) * height, 0);
    std::copy_n(pixels.begin(), std::min(level.size(), pixels.size()), level.begin());
    bank_.insert(bank_.end(), level.begin(), level.end());
    return {1, 0, 0, 0};
}

std::vector<uint8_t> TextureBankBuilder::radial(unsigned side, uint32_t rgb) {
    palette(rgb);
    const float centre = float(side - 1) / 2.0f;
    for (unsigned y = 0; y < side; ++y) {
        for (unsigned x = 0; x < side; ++x) {
            const float r = std::hypot(float(x) - centre, float(y) - centre) / centre;
            bank_.push_back(uint8_t(std::lround(255.0f * std::max(0.0f, 1.0f - r))));
        }
    }
    return {1, 0, 0, 0};
}

void writeLevelFolder(DiscBuilder& disc, const std::string& folder, const LevelFolder& level) {
    const std::string base = "LEVELS/" + folder + "/";
    disc.file(base + "IMAGE.BIN", level.image);
    if (!level.bank.empty()) {
        disc.file(base + "TEXTURES.BIN", level.bank);
    }
    if (!level.loadingScreen.empty()) {
        disc.file(base + "LOADSCR.TGA", level.loadingScreen);
    }
}

std::string loadingScreenFile(uint32_t rgb) {
    constexpr int kWidth = 640, kHeight = 464;
    std::vector<std::vector<uint8_t>> rows(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        const int shade = 64 + 191 * y / (kHeight - 1);
        std::vector<uint8_t>& row = rows[size_t(y)];
        for (int x = 0; x < kWidth; ++x) {
            for (int shift : {0, 8, 16}) { // blue, green, red
                row.push_back(uint8_t(((rgb >> shift) & 0xFF) * shade / 255));
            }
        }
    }
    std::vector<uint8_t> file = TgaBuilder(kWidth, kHeight, 24).rows(rows).build();
    return std::string(file.begin(), file.end());
}

namespace {

constexpr float kRoom = 400;   // rooms are kRoom long (x) and wide (y)
constexpr float kHeight = 200; // and this high (z up)
constexpr int kRooms = 3;
enum : uint8_t {
    kFloorSlot = 1,
    kWallSlot = 2,
    kCrateSlot = 3,
    kMetalSlot = 4,
    kSnowSlot = 5,
    kWaterSlot = 6,
    kHotSlot = 7
};
// The surface type that makes a map water: limbs wading through it splash.
constexpr uint32_t kWaterSurface = 34;
// The surface type that throws back what walks into it.
constexpr uint32_t kHotSurface = 38;
// Each room's floor has a map of its own, whose surface type picks the footsteps heard on it.
constexpr uint8_t kRoomFloorSlots[kRooms] = {kFloorSlot, kMetalSlot, kSnowSlot};

std::vector<uint8_t>* g_vbBytes = nullptr;
unsigned appendVb(const void* data, unsigned bytes) {
    auto* p = static_cast<const uint8_t*>(data);
    g_vbBytes->insert(g_vbBytes->end(), p, p + bytes);
    return bytes;
}

// A zone's geometry in the image form the level start reads, made by the renderer's own
// vertex buffer: triangles, texture coordinates in map repeats, vertex colours as lighting.
struct Quad {
    MTH_VECTOR3 corner[4]; // in turn around the quad
    uint32_t colour[4];
};
std::vector<uint8_t> vertexBufferImage(const std::vector<Quad>& quads, float repeats) {
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory() + 24 * 1024 * 1024, 1024 * 1024, 16);
    CVertexBuffer vb;
    vb.Create(int(quads.size() * 6), VB_POSITIONS | VB_UVS | VB_COLOURS, 0x60, &pool, "zone", 0,
              nullptr);
    const float u[4] = {0, repeats, repeats, 0}, v[4] = {0, 0, repeats, repeats};
    for (const Quad& q : quads) {
        for (int k : {0, 1, 2, 0, 2, 3}) {
            const MTH_VECTOR3& c = q.corner[k];
            vb.AddVertex({c.x, c.y, c.z}, u[k], v[k], q.colour[k], 0, 0, nullptr);
        }
    }
    vb.Optimise(repeats, repeats, "zone");
    std::vector<uint8_t> bytes;
    g_vbBytes = &bytes;
    vb.WriteImage(appendVb);
    vb.Destroy();
    memxRelease(&pool);
    return bytes;
}

// Room i spans x from i * kRoom; walls shared with a neighbour hold a doorway.
std::vector<Quad> floorOf(int i) {
    const float x0 = kRoom * float(i), x1 = x0 + kRoom, h = kRoom / 2;
    const uint32_t lit = 0x80808080, dim = 0x80404040;
    return {{{{x0, -h, 0}, {x1, -h, 0}, {x1, h, 0}, {x0, h, 0}}, {lit, dim, dim, lit}}};
}
// Seen from below, so wound the other way round; lit like the tops of the walls.
std::vector<Quad> ceilingOf(int i) {
    const float x0 = kRoom * float(i), x1 = x0 + kRoom, h = kRoom / 2, z = kHeight;
    const uint32_t lit = 0x80707070, dim = 0x80505050;
    return {{{{x0, -h, z}, {x0, h, z}, {x1, h, z}, {x1, -h, z}}, {lit, lit, dim, dim}}};
}
std::vector<Quad> wallsOf(int i) {
    const float x0 = kRoom * float(i), x1 = x0 + kRoom, h = kRoom / 2, z = kHeight;
    const float door = 60, lintel = 140;
    const uint32_t top = 0x80606060, bottom = 0x80303030;
    auto wall = [&](MTH_VECTOR3 a, MTH_VECTOR3 b, float z0, float z1) {
        return Quad{{{a.x, a.y, z0}, {b.x, b.y, z0}, {b.x, b.y, z1}, {a.x, a.y, z1}},
                    {bottom, bottom, top, top}};
    };
    std::vector<Quad> quads = {wall({x0, -h, 0}, {x1, -h, 0}, 0, z),
                               wall({x1, h, 0}, {x0, h, 0}, 0, z)};
    for (float x : {x0, x1}) {
        const bool shared = (x == x0 && i > 0) || (x == x1 && i + 1 < kRooms);
        if (!shared) {
            quads.push_back(wall({x, -h, 0}, {x, h, 0}, 0, z));
            continue;
        }
        quads.push_back(wall({x, -h, 0}, {x, -door, 0}, 0, z));
        quads.push_back(wall({x, door, 0}, {x, h, 0}, 0, z));
        quads.push_back(wall({x, -door, 0}, {x, door, 0}, lintel, z));
    }
    if (i == 1) {
        // The rope wall, shaded as the course's stone.
        for (const CourseSide& side : playerCourseRopeWallSides()) {
            const bool flat = side.corner[0][2] == side.corner[2][2];
            const bool front = side.corner[0][1] == side.corner[2][1];
            const uint32_t shade = flat ? 0x80707070 : front ? 0x80505050 : 0x80404040;
            Quad q{};
            for (int k = 0; k < 4; ++k) {
                q.corner[k] = {side.corner[k][0], side.corner[k][1], side.corner[k][2]};
                q.colour[k] = shade;
            }
            quads.push_back(q);
        }
        Quad panel{};
        float c[4][3];
        sampleDropPanelCorners(c);
        for (int k = 0; k < 4; ++k) {
            panel.corner[k] = {c[k][0], c[k][1], c[k][2]};
            panel.colour[k] = k < 2 ? 0x80505050 : 0x80707070;
        }
        quads.push_back(panel);
    }
    if (i == 0) {
        // Shaded by the way each side looks: tops lightest, ends darkest; the crate and the lip
        // lighter than the stone.
        std::vector<CourseSide> sides = playerCourseSides();
        const size_t stone = sides.size();
        for (const CourseSide& s : playerCourseMarkedSides()) {
            sides.push_back(s);
        }
        for (const CourseSide& s : playerCourseLadderSides()) {
            sides.push_back(s);
        }
        for (size_t n = 0; n < sides.size(); ++n) {
            const CourseSide& s = sides[n];
            const bool flat = s.corner[0][2] == s.corner[2][2];
            const bool front = s.corner[0][1] == s.corner[2][1];
            const uint32_t lift = n >= stone ? 0x00303030 : 0;
            const uint32_t shade = (flat ? 0x80707070 : front ? 0x80505050 : 0x80404040) + lift;
            Quad q{};
            for (int k = 0; k < 4; ++k) {
                q.corner[k] = {s.corner[k][0], s.corner[k][1], s.corner[k][2]};
                q.colour[k] = shade;
            }
            quads.push_back(q);
        }
    }
    return quads;
}

// The hot panel, shaded by the way each side looks.
std::vector<Quad> hotPanelOf() {
    std::vector<Quad> quads;
    for (const CourseSide& side : playerCourseHotPanelSides()) {
        const bool flat = side.corner[0][2] == side.corner[2][2];
        const bool front = side.corner[0][1] == side.corner[2][1];
        const uint32_t shade = flat ? 0x80808080 : front ? 0x80707070 : 0x80505050;
        Quad q{};
        for (int k = 0; k < 4; ++k) {
            q.corner[k] = {side.corner[k][0], side.corner[k][1], side.corner[k][2]};
            q.colour[k] = shade;
        }
        quads.push_back(q);
    }
    return quads;
}

// The zone caches the level start reads, zone by zone: the head, the entries (map slot
// first), then each entry's vertex buffer.
std::vector<uint8_t> zoneCaches() {
    std::vector<uint8_t> out;
    auto put = [&out](const void* data, size_t size) {
        auto* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + size);
    };
    for (int i = 0; i < kRooms; ++i) {
        std::vector<std::pair<uint32_t, std::vector<Quad>>> parts = {
            {kRoomFloorSlots[i], floorOf(i)}, {kWallSlot, wallsOf(i)}, {kWallSlot, ceilingOf(i)}};
        if (i == 1) {
            parts.push_back({kHotSlot, hotPanelOf()});
        }
        const uint32_t head[4] = {uint32_t(parts.size()), 0, 0, 0};
        put(head, sizeof head);
        for (const auto& [slot, quads] : parts) {
            // Static geometry without a shadow map, bounded by the room's sphere.
            ZonePart part{};
            part.MapSlot = slot;
            part.ShadowMap = 255;
            part.FaceCount = uint32_t(quads.size() * 2);
            part.VertexCount = uint32_t(quads.size() * 6);
            part.Bound.WMin = {kRoom * float(i), -kRoom / 2, 0};
            part.Bound.WMax = {kRoom * float(i + 1), kRoom / 2, kHeight};
            part.Bound.OMin = part.Bound.WMin;
            part.Bound.OMax = part.Bound.WMax;
            part.Bound.WCenter = {kRoom * (float(i) + 0.5f), 0, kHeight / 2};
            part.Bound.WRadius = std::sqrt(2 * (kRoom / 2) * (kRoom / 2) + kHeight * kHeight / 4);
            put(&part, sizeof part);
        }
        // Map repeats across a quad: the floor and the ceiling 4, the walls 2, the hot panel 1.
        const float repeats[] = {4, 2, 4, 1};
        for (size_t n = 0; n < parts.size(); ++n) {
            const std::vector<uint8_t> vb = vertexBufferImage(parts[n].second, repeats[n]);
            put(vb.data(), vb.size());
        }
    }
    return out;
}

// The pillars: unique id and place; 50 units square, 120 high.
struct Pillar {
    uint32_t uid;
    MTH_VECTOR3 at;
};
constexpr Pillar kPillars[] = {{40, {kSamplePillarsAt[0][0], kSamplePillarsAt[0][1], 0}},
                               {41, {kSamplePillarsAt[1][0], kSamplePillarsAt[1][1], 0}}};
constexpr float kPillarHalf = kSamplePillarHalf, kPillarHeight = 120;

// Three rooms in a row, each a zone, joined by doorways that are portals both ways.
WorldBuilder sampleWorld() {
    WorldBuilder w;
    for (int i = 0; i < kRooms; ++i) {
        const float mn[3] = {kRoom * float(i), -kRoom / 2, 0};
        const float mx[3] = {kRoom * float(i + 1), kRoom / 2, kHeight};
        uint32_t sides = WorldBuilder::kAllSides;
        if (i > 0) {
            sides &= ~uint32_t(WorldBuilder::kMinX);
        }
        if (i + 1 < kRooms) {
            sides &= ~uint32_t(WorldBuilder::kMaxX);
        }
        const size_t first = w.faces.size();
        w.Zone(mn, mx, ISP_ZONE_PORTAL, sides, kWallSlot);
        // The floor the feet's rays hit carries the room's floor map.
        for (size_t f = first; f < w.faces.size(); ++f) {
            if (w.faces[f].head.Normal[2] < 0) {
                w.faces[f].head.MapSlot = kRoomFloorSlots[i];
            }
        }
    }
    // The course is stone underfoot, as room 0's floor; its marked lip and crate are met through
    // leaves of their own.
    addPlayerCourseFaces(w, kRoomFloorSlots[0]);
    addPlayerCourseRopeWallFaces(w, kRoomFloorSlots[0]);
    addPlayerCourseHotPanelFaces(w, kHotSlot);
    addSampleDropPanel(w);
    // The pillars stand in the collision tree as the objects they are, so what walks into one
    // is stopped by it.
    for (const Pillar& p : kPillars) {
        const float centre[3] = {p.at.x, p.at.y, p.at.z + kPillarHeight / 2};
        const float half[3] = {kPillarHalf, kPillarHalf, kPillarHeight / 2};
        w.CustomLeaf(p.uid, centre, half);
    }
    for (const auto& [uid, mn, mx] :
         {std::tuple{kCourseLipUid, kCourseLipMin, kCourseLipMax},
          std::tuple{kCourseCrateUid, kCourseCrateMin, kCourseCrateMax}}) {
        const float c[3] = {(mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2, (mn[2] + mx[2]) / 2};
        const float h[3] = {(mx[0] - mn[0]) / 2, (mx[1] - mn[1]) / 2, (mx[2] - mn[2]) / 2};
        w.CustomLeaf(uid, c, h);
    }
    for (const CourseProp& prop : kCourseProps) {
        if (prop.solid) {
            const float(&mn)[3] = prop.mn;
            const float(&mx)[3] = prop.mx;
            const float c[3] = {(mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2, (mn[2] + mx[2]) / 2};
            const float h[3] = {(mx[0] - mn[0]) / 2, (mx[1] - mn[1]) / 2, (mx[2] - mn[2]) / 2};
            w.CustomLeaf(prop.uid, c, h);
        }
    }
    for (const SampleLaserBox& box : kSampleLaserBoxes) {
        const float c[3] = {(box.mn[0] + box.mx[0]) / 2, (box.mn[1] + box.mx[1]) / 2,
                            (box.mn[2] + box.mx[2]) / 2};
        const float h[3] = {(box.mx[0] - box.mn[0]) / 2, (box.mx[1] - box.mn[1]) / 2,
                            (box.mx[2] - box.mn[2]) / 2};
        w.CustomLeaf(box.uid, c, h);
    }
    for (int i = 0; i + 1 < kRooms; ++i) {
        const float x = kRoom * float(i + 1);
        const std::vector<MTH_VECTOR3> door = {
            {x, -60, 0}, {x, 60, 0}, {x, 60, 140}, {x, -60, 140}};
        const float forward[4] = {1, 0, 0, -x}, back[4] = {-1, 0, 0, x};
        w.Portal(i, i + 1, forward, door);
        w.Portal(i + 1, i, back, door);
    }
    w.CellPerZone();
    return w;
}

// Sprites and volumes alike: rotation and scale, then the position that builds the transform
// from them.
ChunkBuilder& placed(ChunkBuilder& b, const sMTHQUAT& rotation, const MTH_VECTOR3& at) {
    const MTH_VECTOR3 unit{1, 1, 1};
    return b.slaveOf(6, rotation).slaveOf(8, unit).slaveOf(7, at);
}

// A flat sprite facing the camera's start, textured with the crate map.
// Static objects reach the draw lists of the zones they overlap through the level's
// static-location tree: here a chain of inner nodes spanning the rooms, a leaf boxing each
// object.
class StaticPlaces {
public:
    void add(uint32_t uid, const MTH_VECTOR3& centre, const MTH_VECTOR3& half) {
        leaves_.push_back({uid, centre, half});
    }
    std::vector<uint8_t> bytes() const {
        std::vector<ISP_STATICLOCATION> nodes;
        const ISP_STATICLOCATION all{{kRoom * kRooms / 2, 0, kHeight / 2},
                                     0,
                                     {kRoom * kRooms / 2, kRoom / 2, kHeight / 2},
                                     0};
        for (size_t i = 0; i < leaves_.size(); ++i) {
            const Leaf& l = leaves_[i];
            const ISP_STATICLOCATION leaf{
                {l.centre.x, l.centre.y, l.centre.z}, 0, {l.half.x, l.half.y, l.half.z}, l.uid};
            if (i + 1 == leaves_.size()) {
                nodes.push_back(leaf);
                break;
            }
            // Inner node i: its leaf right after it, the next inner node after that.
            ISP_STATICLOCATION inner = all;
            inner.FirstChild = uint32_t(nodes.size() + 1);
            inner.Second = uint32_t(nodes.size() + 2);
            nodes.push_back(inner);
            nodes.push_back(leaf);
        }
        std::vector<uint8_t> out(nodes.size() * sizeof(ISP_STATICLOCATION));
        std::memcpy(out.data(), nodes.data(), out.size());
        return out;
    }

private:
    struct Leaf {
        uint32_t uid;
        MTH_VECTOR3 centre, half;
    };
    std::vector<Leaf> leaves_;
};

// Object flag of objects the draw pass draws.
constexpr uint32_t kDrawnObject = 0x1;

void sprite(LevelFileBuilder& lf, StaticPlaces& statics, uint32_t uid, const MTH_VECTOR3& at) {
    const float corners[8] = {-30, 30, 30, -30, 0, 0, 60, 60};
    const float uvs[8] = {0, 1, 1, 0, 1, 1, 0, 0};
    const uint32_t colours[4] = {0x808080FF, 0x808080FF, 0x80A0A0FF, 0x80A0A0FF};
    // The quad's x axis along the world's y, its y axis up: it faces down the rooms.
    const sMTHQUAT upright{0.5f, 0.5f, 0.5f, 0.5f};
    lf.object(QEN_OBJECT_SPRITE).flags(kDrawnObject).uid(uid);
    ChunkBuilder& b = lf.chunks()
                          .master(0x80000004)
                          .slave(1, corners, sizeof corners)
                          .slave(2, uvs, sizeof uvs)
                          .slave(3, colours, sizeof colours)
                          .slaveOf(4, kCrateSlot);
    placed(b, upright, at).end();
    lf.end();
    statics.add(uid, {at.x, at.y, at.z + 30}, {30, 30, 30});
}

// A shallow pool: a level sprite a little above the floor, textured with the water map.
void pool(LevelFileBuilder& lf, StaticPlaces& statics, uint32_t uid, const MTH_VECTOR3& at,
          float halfX, float halfY) {
    const float corners[8] = {-halfX, halfX, halfX, -halfX, -halfY, -halfY, halfY, halfY};
    const float uvs[8] = {0, 4, 4, 0, 4, 4, 0, 0};
    const uint32_t colours[4] = {0x806060FF, 0x806060FF, 0x806060FF, 0x806060FF};
    lf.object(QEN_OBJECT_SPRITE).flags(kDrawnObject).uid(uid);
    ChunkBuilder& b = lf.chunks()
                          .master(0x80000004)
                          .slave(1, corners, sizeof corners)
                          .slave(2, uvs, sizeof uvs)
                          .slave(3, colours, sizeof colours)
                          .slaveOf(4, kWaterSlot);
    placed(b, {0, 0, 0, 1}, at).end();
    lf.end();
    statics.add(uid, at, {halfX, halfY, 1});
}

// A four-sided outline extruded upwards to the height, unturned at its place, of a surface kind;
// left open for what follows the volume when asked.
void extruded(LevelFileBuilder& lf, uint32_t uid, uint32_t flags, const sXGVertex (&outline)[4],
              const sXGEdge (&edges)[4], const sXGInfos& infos, float height, const MTH_VECTOR3& at,
              uint8_t surface = 0, bool close = true) {
    lf.object(QEN_OBJECT_XGONE).flags(flags).uid(uid);
    if (surface) {
        lf.fileWord({surface, 0, 0, 0});
    }
    ChunkBuilder& b = lf.chunks()
                          .master(0x80000003)
                          .slave(1, outline, sizeof outline)
                          .slave(13, edges, sizeof edges)
                          .slave(3, &infos, sizeof infos)
                          .slaveOf(5, height);
    placed(b, {0, 0, 0, 1}, at).end();
    if (close) {
        lf.end();
    }
}

// A square pillar, extruded upwards, banded with the crate map.
void pillar(LevelFileBuilder& lf, StaticPlaces& statics, uint32_t uid, const MTH_VECTOR3& at) {
    const float h = kPillarHalf;
    const sXGVertex outline[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    sXGEdge edges[4] = {};
    for (sXGEdge& e : edges) {
        e.SideColor[0] = e.SideColor[1] = 0xFFFF;
        for (int k = 0; k < 4; ++k) {
            e.BandColor[k] = 0xFFFF;
        }
        const int16_t bu[4] = {0, 0, 1024, 1024}, bv[4] = {0, 2048, 0, 2048};
        std::memcpy(e.BandU, bu, sizeof bu);
        std::memcpy(e.BandV, bv, sizeof bv);
    }
    const sXGInfos infos{0, kCrateSlot, {kCrateSlot, kCrateSlot}, {0, 0}};
    extruded(lf, uid, kDrawnObject, outline, edges, infos, kPillarHeight, at);
    statics.add(uid, {at.x, at.y, at.z + kPillarHeight / 2}, {h, h, kPillarHeight / 2});
}

// A marked box of the course (support/PlayerCourse.h): the player meets it by its surface kind,
// and it is not drawn itself (room 0's draw cache shows its sides).
void courseMarker(LevelFileBuilder& lf, uint32_t uid, const float (&mn)[3], const float (&mx)[3],
                  uint8_t surface) {
    const float hx = (mx[0] - mn[0]) / 2, hy = (mx[1] - mn[1]) / 2;
    const sXGVertex outline[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    const sXGEdge edges[4] = {};
    const sXGInfos infos{0, kWallSlot, {kWallSlot, kWallSlot}, {0, 0}};
    const MTH_VECTOR3 at{(mn[0] + mx[0]) / 2, (mn[1] + mx[1]) / 2, mn[2]};
    extruded(lf, uid, 0, outline, edges, infos, mx[2] - mn[2], at, surface);
}

// A marker of the course's ladder: an undrawn volume that nothing collides with, whose second
// axis points at the balcony's face. The ladder class (its type 0 at the foot, 1 at the top)
// goes onto it once that class is built: until then the loader would refuse it with an error.
void courseLadderMarker(LevelFileBuilder& lf, uint32_t uid, const float (&at)[3]) {
    const sXGVertex outline[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const sXGEdge edges[4] = {};
    const sXGInfos infos{0, kWallSlot, {kWallSlot, kWallSlot}, {0, 0}};
    constexpr uint32_t kNoCollision = 0x2;
    lf.object(QEN_OBJECT_XGONE).flags(kNoCollision).uid(uid);
    ChunkBuilder& b = lf.chunks()
                          .master(0x80000003)
                          .slave(1, outline, sizeof outline)
                          .slave(13, edges, sizeof edges)
                          .slave(3, &infos, sizeof infos)
                          .slaveOf(5, 2.0f);
    // A quarter turn clockwise about z takes the local y axis onto +x.
    const float h = std::sqrt(0.5f);
    placed(b, {0, 0, -h, h}, {at[0], at[1], at[2]}).end();
    lf.end();
}

// The course's grapple point: a small drawn hook on a rod from the ceiling down to its anchor.
void courseGrapplePoint(LevelFileBuilder& lf, StaticPlaces& statics) {
    constexpr float h = 1.0f, rod = kHeight - kCourseGrappleAt[2];
    const sXGVertex outline[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    sXGEdge edges[4] = {};
    for (sXGEdge& e : edges) {
        e.SideColor[0] = e.SideColor[1] = 0xFFFF;
        for (int k = 0; k < 4; ++k) {
            e.BandColor[k] = 0xFFFF;
        }
    }
    const sXGInfos infos{0, kCrateSlot, {kCrateSlot, kCrateSlot}, {0, 0}};
    const MTH_VECTOR3 at{kCourseGrappleAt[0], kCourseGrappleAt[1], kCourseGrappleAt[2]};
    extruded(lf, kCourseGrappleUid, kDrawnObject, outline, edges, infos, rod, at);
    statics.add(kCourseGrappleUid, {at.x, at.y, at.z + rod / 2}, {h, h, rod / 2});
}

// The rope wall's grapple point: a small drawn hook lying on the wall's front top edge.
void courseWallGrapplePoint(LevelFileBuilder& lf, StaticPlaces& statics) {
    constexpr float h = 1.0f, height = 0.5f;
    const sXGVertex outline[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    sXGEdge edges[4] = {};
    for (sXGEdge& e : edges) {
        e.SideColor[0] = e.SideColor[1] = 0xFFFF;
        for (int k = 0; k < 4; ++k) {
            e.BandColor[k] = 0xFFFF;
        }
    }
    const sXGInfos infos{0, kCrateSlot, {kCrateSlot, kCrateSlot}, {0, 0}};
    const MTH_VECTOR3 at{kCourseWallGrappleAt[0], kCourseWallGrappleAt[1] - h,
                         kCourseWallGrappleAt[2]};
    extruded(lf, kCourseWallGrappleUid, kDrawnObject, outline, edges, infos, height, at);
    statics.add(kCourseWallGrappleUid, {at.x, at.y, at.z + height / 2}, {h, h, height / 2});
}

// One of the second room's things to act on, drawn as a box in its map and shade (colours as the
// volumes keep them: red bits 15-11, green 10-6, blue 5-1), the map once across each side.
void courseProp(LevelFileBuilder& lf, StaticPlaces& statics, const CourseProp& prop, uint8_t map,
                uint16_t colour) {
    const float hx = (prop.mx[0] - prop.mn[0]) / 2, hy = (prop.mx[1] - prop.mn[1]) / 2;
    const float height = prop.mx[2] - prop.mn[2];
    const sXGVertex outline[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    sXGEdge edges[4] = {};
    for (sXGEdge& e : edges) {
        e.SideColor[0] = e.SideColor[1] = colour;
        for (int k = 0; k < 4; ++k) {
            e.BandColor[k] = colour;
        }
        const int16_t bu[4] = {0, 0, 1024, 1024}, bv[4] = {0, 1024, 0, 1024};
        std::memcpy(e.BandU, bu, sizeof bu);
        std::memcpy(e.BandV, bv, sizeof bv);
    }
    const sXGInfos infos{0, map, {map, map}, {0, 0}};
    const MTH_VECTOR3 at{prop.mn[0] + hx, prop.mn[1] + hy, prop.mn[2]};
    extruded(lf, prop.uid, kDrawnObject, outline, edges, infos, height, at);
    statics.add(prop.uid, {at.x, at.y, at.z + height / 2}, {hx, hy, height / 2});
}

// The hazard square: a low volume on the floor drawn with the hot map, that nothing collides with.
void hazardSquare(LevelFileBuilder& lf, StaticPlaces& statics) {
    constexpr float h = kCourseHazardHalf;
    const sXGVertex outline[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    sXGEdge edges[4] = {};
    for (sXGEdge& e : edges) {
        e.SideColor[0] = e.SideColor[1] = 0xFFFF;
        for (int k = 0; k < 4; ++k) {
            e.BandColor[k] = 0xFFFF;
        }
    }
    const sXGInfos infos{0, kHotSlot, {kHotSlot, kHotSlot}, {0, 0}};
    constexpr uint32_t kNoCollision = 0x2;
    const MTH_VECTOR3 at{kCourseHazardAt[0], kCourseHazardAt[1], 0};
    extruded(lf, kCourseHazardUid, kDrawnObject | kNoCollision, outline, edges, infos,
             kCourseHazardHeight, at);
    statics.add(kCourseHazardUid, {at.x, at.y, kCourseHazardHeight / 2},
                {h, h, kCourseHazardHeight / 2});
}

// An invisible volume across a room's width that nothing collides with: the script asks
// whether the player stands in it.
void triggerVolume(LevelFileBuilder& lf, uint32_t uid, const MTH_VECTOR3& at, float depth) {
    const float d = depth / 2, w = kRoom / 2;
    const sXGVertex outline[4] = {{-d, -w}, {d, -w}, {d, w}, {-d, w}};
    sXGEdge edges[4] = {};
    const sXGInfos infos{0, kWallSlot, {kWallSlot, kWallSlot}, {0, 0}};
    constexpr uint32_t kNoCollision = 0x2;
    extruded(lf, uid, kNoCollision, outline, edges, infos, kHeight, at);
}

// The alarm zone: invisible and without collisions, on the first room's floor before the
// doorway.
void alarmZone(LevelFileBuilder& lf) {
    const float hx = (kSampleZoneTo[0] - kSampleZoneFrom[0]) / 2;
    const float hy = (kSampleZoneTo[1] - kSampleZoneFrom[1]) / 2;
    const sXGVertex outline[4] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    sXGEdge edges[4] = {};
    const sXGInfos infos{0, kWallSlot, {kWallSlot, kWallSlot}, {0, 0}};
    constexpr uint32_t kNoCollision = 0x2;
    const MTH_VECTOR3 at{kSampleZoneFrom[0] + hx, kSampleZoneFrom[1] + hy, 0};
    extruded(lf, kSampleZoneUid, kNoCollision, outline, edges, infos, kSampleZoneHeight, at, 0,
             false);
    sampleZoneClass(lf);
    lf.end();
}

// The map's check points: a volume over each room that nothing collides with.
void checkPoints(LevelFileBuilder& lf) {
    const float h = kRoom / 2;
    const sXGVertex outline[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    const sXGEdge edges[4] = {};
    const sXGInfos infos{0, kWallSlot, {kWallSlot, kWallSlot}, {0, 0}};
    constexpr uint32_t kNoCollision = 0x2;
    for (int i = 0; i < kSampleCheckPoints; ++i) {
        const MTH_VECTOR3 at{kRoom * (float(i) + 0.5f), 0, kSampleCheckPointBottom};
        extruded(lf, kSampleCheckPointUids[i], kNoCollision, outline, edges, infos,
                 kSampleCheckPointHeight, at, 0, false);
        sampleCheckPointClass(lf, i);
        lf.end();
    }
    sampleRespawnObjects(lf);
}

} // namespace

LevelFolder sampleLevel(bool intro, bool message) {
    TextureBankBuilder bank;
    GdbBuilder db, priority, start;
    std::vector<GdbIndexEntry> index{{"FX_BLANK", GDB_TYPE_MAP},
                                     {"FLOOR", GDB_TYPE_MAP},
                                     {"WALL", GDB_TYPE_MAP},
                                     {"CRATE", GDB_TYPE_MAP},
                                     {kSampleSceneName, GDB_TYPE_MBR},
                                     {kSampleAnimsName, GDB_TYPE_MBA},
                                     {kPlayerSceneName, GDB_TYPE_MBR},
                                     {kPlayerAnimsName, GDB_TYPE_MBA},
                                     sampleSoundIndex()[0],
                                     sampleSoundIndex()[1],
                                     {"FLOOR_METAL", GDB_TYPE_MAP},
                                     {"FLOOR_SNOW", GDB_TYPE_MAP},
                                     {"WATER", GDB_TYPE_MAP},
                                     {"HOT", GDB_TYPE_MAP}};
    for (const GdbIndexEntry& entry : samplePlayerSoundIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleGameManagerIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleSecurityIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleSensorIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleLiveIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleSurveillanceIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleLaserWallIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleLasersIndex()) {
        index.push_back(entry);
    }
    for (const GdbIndexEntry& entry : sampleDroneIndex()) {
        index.push_back(entry);
    }
    db.index(index);
    // The bank holds the maps in the order they load: the priority load during the level
    // file, then the map slots in slot order at the level's start.
    // The blank map is plain white: the screen's fills and the sparks are drawn with it.
    // Its regions, each the whole picture, serve the effects drawn as regions of the plain map
    // (the screen tint, the subtitle band).
    priority.load("FX_BLANK",
                  gdbMapEntry({.native = bank.picture(16, 16, {0xFFFFFFFFu}, {}),
                               .regions = std::vector<sGDBMAP_REGION>(68, {0, 0, 16, 16})}));
    start
        .load("FLOOR", gdbMapEntry({.width = 64,
                                    .height = 64,
                                    .native = bank.map(64, 64, 1, kSampleFloorColours[0])}))
        .load("WALL",
              gdbMapEntry({.width = 64, .height = 64, .native = bank.map(64, 64, 1, 0x6080B0)}))
        .load("CRATE",
              gdbMapEntry({.width = 32, .height = 32, .native = bank.map(32, 32, 1, 0xC04030)}))
        .load("FLOOR_METAL", gdbMapEntry({.width = 64,
                                          .height = 64,
                                          .native = bank.map(64, 64, 1, kSampleFloorColours[1]),
                                          .surface = kSampleFloorSurfaces[1]}))
        .load("FLOOR_SNOW", gdbMapEntry({.width = 64,
                                         .height = 64,
                                         .native = bank.map(64, 64, 1, kSampleFloorColours[2]),
                                         .surface = kSampleFloorSurfaces[2]}))
        .load("WATER", gdbMapEntry({.width = 32,
                                    .height = 32,
                                    .native = bank.map(32, 32, 1, kSampleWaterColour),
                                    .surface = kWaterSurface}))
        .load("HOT", gdbMapEntry({.width = 32,
                                  .height = 32,
                                  .native = bank.map(32, 32, 1, 0xF06020),
                                  .surface = kHotSurface}));
    start.raw(zoneCaches());

    WorldBuilder world = sampleWorld();
    LevelFileBuilder lf;
    LevelConfig config;
    config.sprites = 6;
    config.xgones =
        11 + kSampleCheckPoints + int(std::size(kCourseProps)) + int(std::size(kSampleLaserBoxes));
    // The game manager spawns into the tags up to 2001; the player's camera lives in 1014.
    config.tags = 2048;
    // Room for the sensor's post and tones after the first six entries, the surveillance's
    // scenes, the player's voice, and the loads the starts make.
    config.sharedData = 48;
    lf.config(config).palette({0x808080FF}).currentTag(1);
    lf.mapSlot(kFloorSlot, "FLOOR").mapSlot(kWallSlot, "WALL").mapSlot(kCrateSlot, "CRATE");
    lf.mapSlot(kMetalSlot, "FLOOR_METAL").mapSlot(kSnowSlot, "FLOOR_SNOW");
    lf.mapSlot(kWaterSlot, "WATER").mapSlot(kHotSlot, "HOT");
    std::vector<LevelFileLoad> loads = sampleModelData(lf, 0, 1);
    loads.push_back(playerFigureData(lf, kSamplePlayerSceneIndex));
    for (const LevelFileLoad& load : sampleSoundData(lf, 4, 5)) {
        loads.push_back(load);
    }
    for (const LevelFileLoad& load : sampleLiveData(lf)) {
        loads.push_back(load);
    }
    for (const LevelFileLoad& load : sampleSensorData(lf)) {
        loads.push_back(load);
    }
    for (const LevelFileLoad& load : sampleSurveillanceData(lf)) {
        loads.push_back(load);
    }
    for (const LevelFileLoad& load : sampleLasersData(lf)) {
        loads.push_back(load);
    }
    for (const LevelFileLoad& load : sampleDroneData(lf)) {
        loads.push_back(load);
    }
    lf.worldHeader(world.HeaderBytes()).world(world.ZoneBytes());
    lf.object(QEN_OBJECT_CAMERA)
        .uid(kSampleCameraUid)
        .camera({kSampleCameraFrom[0], kSampleCameraFrom[1], kSampleCameraFrom[2]}, {1000, 20, 70},
                0, 1);
    sampleCameraPath(lf);
    lf.end();
    for (int i = 0; i < kRooms; ++i) {
        const MTH_VECTOR3 centre{kRoom * (float(i) + 0.5f), 0, kHeight - 20};
        lf.object(QEN_OBJECT_LIGHT)
            .uid(20 + uint32_t(i))
            .light(centre, 500, QEN_LIGHTFLAG_STATIC, {255, uint8_t(200 + 20 * i), 160})
            .end();
    }
    StaticPlaces statics;
    sprite(lf, statics, 30, {300, -100, 0});
    sprite(lf, statics, 31, {700, 120, 0});
    const int firstPillar = lf.objectCount();
    for (const Pillar& p : kPillars) {
        pillar(lf, statics, p.uid, p.at);
    }
    courseMarker(lf, kCourseLipUid, kCourseLipMin, kCourseLipMax, kCourseLipSurface);
    courseMarker(lf, kCourseCrateUid, kCourseCrateMin, kCourseCrateMax, kCourseCrateSurface);
    courseLadderMarker(lf, kCourseLadderBottomUid, kCourseLadderBottom);
    courseLadderMarker(lf, kCourseLadderTopUid, kCourseLadderTop);
    courseGrapplePoint(lf, statics);
    courseWallGrapplePoint(lf, statics);
    // The crate and the container in the crate map, the locker in a steel grey, the hiding
    // place's mark on the floor dark.
    courseProp(lf, statics, kCourseActionCrate, kCrateSlot, 0xFFFF);
    courseProp(lf, statics, kCourseLocker, kWallSlot, 0x9CE6);
    courseProp(lf, statics, kCourseHidingPlace, kWallSlot, 0x4210);
    courseProp(lf, statics, kCourseContainer, kCrateSlot, 0xBDCE);
    // The lasers' posts, mirror and housing, and the beam's posts.
    for (const SampleLaserBox& box : kSampleLaserBoxes) {
        courseProp(
            lf, statics,
            {box.uid, {box.mn[0], box.mn[1], box.mn[2]}, {box.mx[0], box.mx[1], box.mx[2]}, true},
            kWallSlot, box.colour);
    }
    // The second room's south half is a pool three units deep, clear of the walls.
    pool(lf, statics, 32, {kRoom * 1.5f, -kRoom / 4, 3}, kRoom / 2 - 10, kRoom / 4 - 10);
    statics.add(kSampleProbeUid,
                {kSampleProbeBox[0][0], kSampleProbeBox[0][1], kSampleProbeBox[0][2]},
                {kSampleProbeBox[1][0], kSampleProbeBox[1][1], kSampleProbeBox[1][2]});
    // The security camera's pole, from its pivot up to the ceiling.
    statics.add(kSampleCamPoleUid,
                {kSampleCamPivot[0], kSampleCamPivot[1], kSampleCamPivot[2] + 25}, {3, 3, 25});
    // The level script asks whether the player stands on the hazard square.
    const int hazard = lf.objectCount();
    hazardSquare(lf, statics);
    lf.staticLocations(statics.bytes());
    // The far end of the last room sends the player back to the first (the level script).
    const int roomEnd = lf.objectCount();
    triggerVolume(lf, 42, {kRoom * kRooms - 30, 0, 0}, 60);
    // The player walks through the model: the script excludes it from the player's collisions.
    const int model = lf.objectCount();
    sampleModelObject(lf, 50, 0, {kSampleModelAt[0], kSampleModelAt[1], kSampleModelAt[2]});
    constexpr uint32_t kPlayerUid = 60;
    const int player = lf.objectCount();
    // The player faces down the rooms, the doorway to the second ahead.
    playerObject(lf, kPlayerUid, kSamplePlayerSceneIndex,
                 {kSamplePlayerAt[0], kSamplePlayerAt[1], kSamplePlayerAt[2]},
                 {kRoom, 0, kSamplePlayerAt[2]});
    sampleSoundObject(lf, 61);
    sampleDriverObject(lf, 62, {kRoom / 2, 40, 0});
    // The laser wall, the fan before it and the doorway's curtain report to the alarm's manager.
    sampleLaserWallObjects(lf, kSampleManagerUid);
    // The alarm: its manager, zone and lights start after the game manager, which sets the
    // effect map their beams use.
    // The alarm lasers report to the alarm's manager; they start after the sensor.
    sampleLasersObjects(lf, kSampleManagerUid);
    // The proximity sensor in the third room reports to the alarm's manager.
    sampleSensorObjects(lf, kSampleManagerUid);
    alarmZone(lf);
    sampleSecurityObjects(lf);
    // The camera's output is the alarm's second light.
    sampleSurveillanceObjects(lf, kSampleManagerUid, kSampleLightBUid);
    // The drone over the second and third rooms reports to the alarm's manager too.
    sampleDroneObjects(lf, kSampleManagerUid);
    checkPoints(lf);
    // A tag's objects start from the last one read, so the game manager, last in the file, is
    // first among the behaviours: its tables are set before any other start reads them.
    constexpr uint32_t kGameManagerUid = 70;
    gameManagerObject(lf, kGameManagerUid, {kRoom / 2, 0, 0});
    // Symbols follow the tag's list, newest first: the camera, made first, has the last one.
    const int last = lf.objectCount() - 1;
    lf.script(sampleLevelScript(
        lf.objectCount(), 1, 4, 5,
        {last, last - model, last - player, last - roomEnd, last - firstPillar, last - hazard},
        intro, message));
    // After the level's maps in the bank: the game manager's start loads its maps last.
    // The bank's maps in the order the starts load them: the surveillance's objects start
    // before the alarm's, which start before the sensor; the lasers' beam after it.
    std::vector<ObjectStartLoad> startLoads = {gameManagerStartLoad(kGameManagerUid, bank),
                                               sampleDroneStartLoad()};
    for (const ObjectStartLoad& load : sampleSurveillanceStartLoads(bank)) {
        startLoads.push_back(load);
    }
    for (const ObjectStartLoad& load :
         {sampleSecurityStartLoad(bank), sampleSensorStartLoad(bank), sampleBeamStartLoad(),
          sampleLaserWallStartLoad(), playerAnimsLoad(kPlayerUid)}) {
        startLoads.push_back(load);
    }
    return {levelImageFile(db, lf.bytes(), priority, start.sequence(), loads, startLoads),
            bank.bytes(), loadingScreenFile(0x3060A0)};
}
