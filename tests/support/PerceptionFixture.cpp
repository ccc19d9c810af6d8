/*
 * Runs perception tests against the real spawners while keeping the game manager's global state
 * contained. SetUp saves the level statistics and clock and hooks the recorder; TearDown puts them
 * back. In between, the hook logs each call it receives and answers the smoke check from the
 * test's own set. A test that needs walls calls Room, which also makes TearDown end the world.
 */
#include "support/PerceptionFixture.h"

#include <cstring>
#include <map>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "support/WorldBuilder.h"

namespace {

void* CreateStandIn(sQENOBJECT* object) {
    return bhvCreate<StandIn>(object);
}

// One record per class identifier, made on first use and kept for the whole run. Behaviours hold
// pointers to these records, which stay valid because a std::map does not move its entries when
// others are added.
sQENZVCLASS& RecordOf(eBHVCLASS cls) {
    static std::map<int, sQENZVCLASS> records;
    auto it = records.find(int(cls));
    if (it == records.end()) {
        sQENZVCLASS c =
            bhvMakeClass(cls, &ZVBhv_Basic::UCID, CreateStandIn, nullptr, nullptr, 0xffffffff);
        it = records.emplace(int(cls), c).first;
    }
    return it->second;
}

} // namespace

sQENZVCLASS StandIn::UCID =
    bhvMakeClass(BHVCLASS_Basic, &ZVBhv_Basic::UCID, CreateStandIn, nullptr, nullptr, 0xffffffff);

void StandIn::OnUnlock() {
    ++Unlocks;
    ZVBhv_Basic::OnUnlock();
}

void PerceptionTest::SetUp() {
    BhvTest::SetUp();
    SetRunning(true);
    mthInitializeModule();
    // The statistics are saved before they are zeroed, so TearDown can restore what was there
    // before the test.
    std::memcpy(stats_, ZVBhv_GameManager::LevelStats, sizeof stats_);
    std::memset(ZVBhv_GameManager::LevelStats, 0, sizeof stats_);
    time_ = ZVBhv_GameManager::TimeElapsed;
    previous_ = gmPendingInstall(&PerceptionTest::Record, this);
    ZVBhv_Detector::Reset();
}

void PerceptionTest::TearDown() {
    // The hook was installed with this object as its user pointer, so it must be gone before the
    // fixture is destroyed.
    gmPendingInstall(previous_, nullptr);
    std::memcpy(ZVBhv_GameManager::LevelStats, stats_, sizeof stats_);
    ZVBhv_GameManager::TimeElapsed = time_;
    if (world_) {
        qenISP_BVT_EndGame();
    }
    BhvTest::TearDown();
}

// Every call is logged first, with null text as an empty string. The smoke check then gets 0
// (blocked) when its text exactly matches an entry of smoke_ and 1 (clear) otherwise; other calls
// get 0.
int PerceptionTest::Record(void* user, const char* call, int, const char* text) {
    auto* self = static_cast<PerceptionTest*>(user);
    const std::string t = text ? text : "";
    self->calls_.push_back({call, t});
    if (std::strcmp(call, "Grenade.GrenadeEffectCheckVisibility") == 0) {
        return self->smoke_.count(t) ? 0 : 1;
    }
    return 0;
}

std::vector<std::string> PerceptionTest::Recorded(const std::string& call) const {
    std::vector<std::string> out;
    for (const auto& [c, t] : calls_) {
        if (c == call) {
            out.push_back(t);
        }
    }
    return out;
}

ZVBhv_Entity* PerceptionTest::Entity(const MTH_VECTOR3& at, Levels l, uint8_t group,
                                     ZVBHV_ENTITY_TYPE kind, unsigned flags, float life,
                                     sQENOBJECT* owner) {
    // The spawner gets a pointer to this copy, so the caller's vector cannot change.
    MTH_VECTOR3 p = at;
    return zvbuSpawnEntity(owner, kind, &p, life, l.visibility, l.sound, l.heat, l.velocity, group,
                           flags);
}

ZVBhv_Detector* PerceptionTest::Detector(const DetectorArgs& a) {
    MTH_VECTOR3 at = a.at;
    MTH_VECTOR3 dir = a.direction;
    sQENOBJECT* o = zvbuSpawnDetector(a.type, a.owner, &at, &dir, a.range, a.soundRange,
                                      a.thresholds.visibility, a.thresholds.sound,
                                      a.thresholds.heat, a.thresholds.velocity, a.group, a.threeD,
                                      a.angle, a.upper, a.lower, a.minRange);
    return o ? static_cast<ZVBhv_Detector*>(bhvInstance(o)) : nullptr;
}

StandIn* PerceptionTest::Behaviour(eBHVCLASS cls, unsigned groups, const MTH_VECTOR3& at,
                                   uint32_t type) {
    sQENOBJECT* o = Object(1, at, type);
    if (!o) {
        return nullptr;
    }
    sQENZVCLASS& record = RecordOf(cls);
    auto* bhv = Attach<StandIn>(o, record);
    // Class and groups are set before Start, so anything it runs already sees the chosen identity
    // instead of the default StandIn record.
    bhv->pClass = &record;
    bhv->Groups = groups;
    Start(o);
    return bhv;
}

void PerceptionTest::Room(bool wall) {
    WorldBuilder w;
    const float mn[3] = {-100, -100, 0}, mx[3] = {100, 100, 50};
    w.Zone(mn, mx);
    w.CellPerZone();
    // Two faces, each with its solid side (third argument) towards the other, make a slab from y =
    // 40 to 42. It spans the room's full width and height, so no straight line inside the room
    // passes round it.
    if (wall) {
        const float a[3] = {-100, 0, 0}, b[3] = {100, 0, 50};
        w.AxisFace(1, 40, 1, a, b);
        w.AxisFace(1, 42, -1, a, b);
    }
    w.Install(&pool_);
    qenISP_StartLevel();
    world_ = true;
}

void PerceptionTest::Frame(std::initializer_list<ZVBehaviour*> bhvs, float dt) {
    for (ZVBehaviour* b : bhvs) {
        Update(b->GetObject(), dt);
    }
}
