#include "support/SampleLevelMap.h"

#include <cstring>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_CheckPoint.h"
#include "CORE/Qen/Qen.h"
#include "support/BhvSetupBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelMapData.h"
#include "support/PlayerCourse.h"
#include "support/SampleParticles.h"
#include "support/ScriptAssembler.h"

using namespace vsm;

namespace {

constexpr float kRoom = 400, kHalf = kRoom / 2, kDoor = 60;
// Each room's plan keeps its own vertices, a unit inside its check point's volume, so reaching
// a room uncovers its walls and none of its neighbour's.
constexpr float kInset = 1;
// The map colour native writing a row's first colour, by its number among the game library's.
constexpr uint16_t kLibraryNatives = 189;
constexpr uint16_t kSetColorIcon = kLibraryNatives + 37;

struct Plan {
    LevelMapData data;
    std::vector<int32_t> floors[2];

    // A closed outline through the corners at a height, on floor f.
    void outline(int f, const std::vector<std::pair<float, float>>& corners, float z) {
        std::vector<int32_t> v;
        for (const auto& [x, y] : corners) {
            v.push_back(data.vertex(x, y, z));
        }
        for (size_t i = 0; i < v.size(); ++i) {
            floors[f].push_back(data.segment(v[i], v[(i + 1) % v.size()]));
        }
    }
    void wall(float x0, float y0, float x1, float y1) {
        floors[0].push_back(data.segment(data.vertex(x0, y0, 0), data.vertex(x1, y1, 0)));
    }
    void box(float x0, float y0, float x1, float y1) {
        outline(0, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, 0);
    }
};

LevelMapData samplePlan() {
    Plan p;
    for (int i = 0; i < kSampleCheckPoints; ++i) {
        const float x0 = kRoom * float(i) + kInset, x1 = kRoom * float(i + 1) - kInset;
        const float y = kHalf - kInset;
        p.wall(x0, -y, x1, -y);
        p.wall(x0, y, x1, y);
        for (const float x : {x0, x1}) {
            const bool doorway = (x == x0 && i > 0) || (x == x1 && i + 1 < kSampleCheckPoints);
            if (doorway) {
                p.wall(x, -y, x, -kDoor);
                p.wall(x, kDoor, x, y);
            } else {
                p.wall(x, -y, x, y);
            }
        }
    }
    const float wallY = -kHalf + kInset;
    p.box(kCourseCrateMin[0], kCourseCrateMin[1], kCourseCrateMax[0], kCourseCrateMax[1]);
    const float stairsEnd = kBalconyMax[0] + float(kCourseSteps - 1) * kCourseTread;
    p.box(kBalconyMax[0], wallY, stairsEnd, kBalconyMax[1]);
    p.box(kCrawlSlabMin[0], kCrawlSlabMin[1], kCrawlSlabMax[0], kHalf - kInset);
    // The pool, the rope wall standing in it, and the panel sloping up to the second room's
    // north wall.
    p.box(kRoom + 10, -kHalf + 10, 2 * kRoom - 10, -10);
    p.box(kCourseRopeWallMin[0], wallY, kCourseRopeWallMax[0], kCourseRopeWallMax[1]);
    p.box(kSampleDropPanelX[0], kSampleDropPanelFootY, kSampleDropPanelX[1], kHalf - kInset);
    // The balcony's top, against the south wall.
    p.outline(1,
              {{kBalconyMin[0], wallY},
               {kBalconyMax[0], wallY},
               {kBalconyMax[0], kBalconyMax[1]},
               {kBalconyMin[0], kBalconyMax[1]}},
              kBalconyMax[2]);
    for (int f = 0; f < 2; ++f) {
        p.data.floor(kSampleMapFloors[f], p.floors[f]);
    }
    return p.data;
}

// A word, pointer or float of the record the signs function was handed (frame +8), at `at`.
void recordField(ScriptAssembler& a, int32_t at) {
    a.op16(PUSHFRAME, 8).op(LDI).pushi(at).op(ADDPI);
}

} // namespace

void sampleLevelMapExports(ScriptAssembler& a, int modelSymbol, int pillarSymbol) {
    writeLevelMap(a, samplePlan());
    // (index +12, record +8): the model's icon, then the pillar's outline, then no more.
    struct Sign {
        int symbol;
        int32_t kind;
        uint32_t colour;
        float size;
    };
    const Sign signs[] = {{modelSymbol, 0, kSampleMapModelColour, kSampleMapModelSize},
                          {pillarSymbol, -1, kSampleMapPillarColour, 0.0f}};
    a.label("ManageLEVELMAPSIGNS").enter();
    for (size_t k = 0; k < std::size(signs); ++k) {
        const Sign& s = signs[k];
        const std::string next = "ManageLEVELMAPSIGNS." + std::to_string(k);
        a.op16(PUSHFRAME, 12).op(LDI).pushi(int32_t(k)).op(EQI).jump(JZ, next);
        recordField(a, offsetof(LEVELMAP_SIGN, Object));
        a.sym(uint16_t(s.symbol)).op(LDP).op(STPV);
        recordField(a, offsetof(LEVELMAP_SIGN, Kind));
        a.pushi(s.kind).op(STIV);
        recordField(a, offsetof(LEVELMAP_SIGN, Colour));
        a.pushi(int32_t(s.colour)).op(STIV);
        recordField(a, offsetof(LEVELMAP_SIGN, Size));
        a.pushf(s.size).op(STFV);
        a.pushi(1).op(SETRET).leave();
        a.label(next);
    }
    a.pushi(0).op(SETRET).leave();
    a.exportCode("ManageLEVELMAPSIGNS", "ManageLEVELMAPSIGNS");
}

void sampleMapColourEvents(ScriptAssembler& a, int objects) {
    a.label(kSampleMapCountLabel).pushi(kSampleMapColourRows).op(SETRET).leave();
    a.label(kSampleMapRowsLabel);
    a.sym(uint16_t(objects + kSetColorIcon)).pushi(12).pushi(int32_t(kSampleMapPlayerColour));
    a.xcall(2, 0).op16(RELEASE, 12);
    a.pushi(0).op(SETRET).leave();
}

void sampleCheckPointClass(LevelFileBuilder& lf, int room) {
    uint8_t id[16];
    bhvClassIdBytes(BHVCLASS_CheckPoint, id);
    ChunkBuilder setup;
    setup.slaveOf(2, kSampleRespawnUids[room])
        .slaveOf(3, uint32_t(CHECKPOINT_REVEALMAP))
        .slaveOf(4, kSampleCheckPointZoom[room]);
    lf.classId(id).classSetup(bhvRootSetup()).classSetup(bhvBasicSetup(0));
    lf.classSetup(bhvLinkerSetup(0, -1)).classSetup(setup.bytes());
}

void sampleRespawnObjects(LevelFileBuilder& lf) {
    for (int i = 0; i < kSampleCheckPoints; ++i) {
        lf.object(QEN_OBJECT_XNODE)
            .uid(kSampleRespawnUids[i])
            .translation({kRoom * (float(i) + 0.5f), 0, 0})
            .end();
    }
}
