#pragma once
// Stimuli and detectors made through their spawners on a running test level: a room of floor
// and walls, behaviours of chosen classes and groups to stand in the line of sight, the smoke
// check answering blocked for the segments the test names, and the game manager's minimal bodies
// recorded as text.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"

// A behaviour carrying the identifier of a game class and the groups the test gives.
class StandIn : public ZVBhv_Basic {
public:
    explicit StandIn(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return *pClass; }
    sQENZVCLASS& GetUCID() override { return *pClass; }
    int ClassSize() override { return int(sizeof(StandIn)); }
    int IsInGroup(unsigned mask) override { return (mask & Groups) ? 1 : 0; }
    void OnUnlock() override;
    sQENZVCLASS* pClass = &UCID;
    unsigned Groups = 0;
    int Unlocks = 0;
};

// The levels of a stimulus, in the spawner's order.
struct Levels {
    uint8_t visibility, sound, heat, velocity;
};

class PerceptionTest : public BhvTest {
protected:
    PerceptionTest() { staticDataSize_ = 64 * 1024; }
    void SetUp() override;
    void TearDown() override;

    // A stimulus with no owner unless given.
    ZVBhv_Entity* Entity(const MTH_VECTOR3& at, Levels levels, uint8_t group = 1,
                         ZVBHV_ENTITY_TYPE kind = ZVBHV_ENTITY_NOISE, unsigned flags = 0,
                         float life = 0.0f, sQENOBJECT* owner = nullptr);
    struct DetectorArgs {
        ZVBHV_DETECTOR_TYPE type = ZVBHV_DETECTOR_GENERIC;
        sQENOBJECT* owner = nullptr;
        MTH_VECTOR3 at{0, 0, 0};
        MTH_VECTOR3 direction{0, 1, 0};
        float range = 150.0f, soundRange = 50.0f;
        Levels thresholds{255, 255, 255, 255};
        uint8_t group = 0xf;
        int threeD = 1;
        float angle = 0.7853982f, upper = 0.0f, lower = 0.0f, minRange = 15.0f;
    };
    ZVBhv_Detector* Detector(const DetectorArgs& a);
    // A behaviour of the class and groups, on an object of the type at a place.
    StandIn* Behaviour(eBHVCLASS cls, unsigned groups, const MTH_VECTOR3& at = {0, 0, 0},
                       uint32_t type = QEN_OBJECT_XNODE);
    // The room (-100, -100, 0) to (100, 100, 50) with a wall across x from y = 40 to 42 when
    // asked.
    void Room(bool wall);
    // One update of each object given, in order.
    static void Frame(std::initializer_list<ZVBehaviour*> bhvs, float dt = 1.0f / 30);
    std::vector<std::string> Recorded(const std::string& call) const;

    FakeGfxContext gfx_;
    std::set<std::string> smoke_; // segments "x,y,z>x,y,z" the smoke hides
    std::vector<std::pair<std::string, std::string>> calls_;
    ZVLevelMap map_;

private:
    static int Record(void* user, const char* call, int arg, const char* text);
    GM_PENDING_RECORDER previous_ = nullptr;
    bool world_ = false;
    uint32_t stats_[ZVBHV_GM_LEVELSTATS] = {};
    float time_ = 0.0f;
};
