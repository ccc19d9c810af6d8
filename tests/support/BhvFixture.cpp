/*
 * Builds a live engine level for each behaviour test and takes it down again. SetUp copies the
 * default object operation table, puts test functions in it, then creates the global engine, the
 * level engine and the behaviour library in turn. Objects made by Object() point at that table, so
 * what the engine learns of their position and bound comes from here. The bounds and call counts
 * sit in maps keyed by object address and are emptied by the next SetUp. Tests drive an object
 * with Start and Update, and shift it with Move, which sends no event.
 */
#include "support/BhvFixture.h"

#include <cstring>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_ISP.h"
#include "Host/Memory/HostMemory.h"

std::map<sQENOBJECT*, ObjectCounts> BhvTest::counts;
sQENVTABLE BhvTest::table;

namespace {

std::map<sQENOBJECT*, sQENBOUNDVOL> gBounds;

// A DelMor mesh keeps its transform as a member of its type data. For other types the type data
// itself is read as a transform, so an object may be passed here only if its data is laid out that
// way.
sMTHXFORM* XFormOf(sQENOBJECT* object) {
    if (object->Type == QEN_OBJECT_DELMORMESH) {
        return &static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData)->XForm;
    }
    return static_cast<sMTHXFORM*>(object->pTypeData);
}

void TestRelease(sQENOBJECT*) {}
sQENVTABLE* TestGetVTablePtr(sQENOBJECT*) {
    return &BhvTest::table;
}
void TestGetPosition(sQENOBJECT* object, MTH_VECTOR3* out) {
    const float* t = XFormOf(object)->Ref.m[3];
    *out = {t[0], t[1], t[2]};
}
sQENBOUNDVOL* TestGetBoundPtr(sQENOBJECT* object) {
    // The first request for an object inserts a zeroed bound, so the pointer is not null. Map
    // nodes do not move, so it holds until SetUp clears the map.
    return &gBounds[object];
}
// Gives the object a unit box about its position: with x at 2 the box runs from 1.5 to 2.5. The
// count lets a test see that the update was asked for.
void TestUpdateWBound(sQENOBJECT* object) {
    ++BhvTest::counts[object].updateWBound;
    const float* t = XFormOf(object)->Ref.m[3];
    sQENBOUNDVOL& b = gBounds[object];
    b.WMin = {t[0] - 0.5f, t[1] - 0.5f, t[2] - 0.5f};
    b.WMax = {t[0] + 0.5f, t[1] + 0.5f, t[2] + 0.5f};
    b.WCenter = {t[0], t[1], t[2]};
}
void TestUpdateCellID(sQENOBJECT* object) {
    ++BhvTest::counts[object].updateCellID;
}

} // namespace

float Bits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void BhvTest::SetUp() {
    counts.clear();
    gBounds.clear();
    // The whole default table is copied first, so operations not replaced below keep the engine's
    // own functions.
    table = *qenOB_GetDefaultVTable();
    table.Release = TestRelease;
    table.GetVTablePtr = TestGetVTablePtr;
    table.GetXFormPtr = XFormOf;
    table.GetPosition = TestGetPosition;
    table.GetBoundPtr = TestGetBoundPtr;
    table.UpdateWBound = TestUpdateWBound;
    table.UpdateCellID = TestUpdateCellID;

    memxInitialize(&pool_, hostMainMemory(), 8 * 1024 * 1024, 16);
    global_ = qenGE_Create(&pool_);
    qenGE_SetCurrent(global_);
    qenGE_Initialize();
    // The mesh type's earlier entry is kept, for TearDown to put back.
    savedDelMor_ = qenOB_SetTypeInfo(
        {QEN_OBJECT_DELMORMESH, int(sizeof(struct QEN_OBJECT_DELMORMESH)), nullptr, -1});
    sQENENGINECONFIG c{};
    c.TagCount = 2048; // the spawn tags run to 2001
    c.ObjectCount = 64;
    c.BehaviourCount = 64;
    c.SharedDataCount = 4;
    c.XNodeCount = 48;
    c.CameraCount = 4; // the player makes its own
    c.LightCount = 2;  // and its two radio lights
    c.SpriteCount = 12; // the laser wall rigs make up to twelve panels
    c.DelMorMeshCount = 4;
    c.XGoneCount = xgoneCount_;
    c.StaticDataSize = staticDataSize_;
    engine_ = qenEN_Create(&pool_, &c);
    ASSERT_NE(engine_, nullptr);
    qenEN_SetCurrent(engine_);
    qenEN_Initialize();
    qenISP_SetDynamicBVTSize(64);
    qenISP_StartLevel();

    bhvLib_Initialize(0, &lib_);
    qenBL_SetBehaviourLibrary(&lib_);
    qenBL_RegisterBehaviours();
    // These are statics, which outlive a test; setting them here keeps one test's values from
    // reaching the next.
    ZVBehaviour::SetTElapseCoef(1.0f);
    ZVBehaviour::pFirstDrawInMapBhv = nullptr;
    ZVBhv_GameManager::GlobalPauseCount = 0;
    ZVBhv_GameManager::PlayerData.Difficulty = 0;
    ZVBhv_GameManager::nAfterDraw = 0;
}

void BhvTest::TearDown() {
    // A level started by a test and not ended keeps the particle pool in this level's memory.
    ParticleSystem.OnEndGame();
    SetEnding(false);
    SetRunning(false);
    qenISP_EndLevel();
    qenISP_Reset(1);
    // The engines were created from pool_, so both go before the pool is released.
    qenEN_Release();
    qenEN_Destroy(engine_);
    qenGE_Destroy(global_);
    memxRelease(&pool_);
    qenBL_SetBehaviourLibrary(nullptr);
    qenOB_SetTypeInfo(savedDelMor_);
    ZVBhv_GameManager::GlobalPauseCount = 0;
}

void BhvTest::SetRunning(bool on) {
    engine_->Flags =
        on ? (engine_->Flags | QEN_ENFLAG_RUNNING) : (engine_->Flags & ~QEN_ENFLAG_RUNNING);
}

void BhvTest::SetEnding(bool on) {
    engine_->Flags =
        on ? (engine_->Flags | QEN_ENFLAG_ENDPASS) : (engine_->Flags & ~QEN_ENFLAG_ENDPASS);
}

sQENOBJECT* BhvTest::Object(int16_t tag, const MTH_VECTOR3& at, uint32_t type) {
    sQENOBJECT* o = qenOB_Create(type, tag, 0);
    EXPECT_NE(o, nullptr);
    if (!o) {
        return nullptr;
    }
    o->pVTable = &table;
    // Rotation is the identity, so the inverse is just the negated translation: at {2, 0, 5} the
    // last row of IRef is -2, 0, -5.
    sMTHXFORM* x = XFormOf(o);
    *x = sMTHXFORM{};
    for (int i = 0; i < 3; ++i) {
        x->Ref.m[i][i] = 1.0f;
        x->IRef.m[i][i] = 1.0f;
    }
    x->Ref.m[3][0] = at.x;
    x->Ref.m[3][1] = at.y;
    x->Ref.m[3][2] = at.z;
    x->IRef.m[3][0] = -at.x;
    x->IRef.m[3][1] = -at.y;
    x->IRef.m[3][2] = -at.z;
    return o;
}

void BhvTest::Start(sQENOBJECT* object) {
    qenEV_Send(object, QEN_EVENT_AFTERLOAD, nullptr, 0, 0);
    qenEV_Send(object, QEN_EVENT_STARTGAME, nullptr, 0, 0);
    qenEV_Send(object, QEN_EVENT_POSTSTARTGAME, nullptr, 0, 0);
}

// The event carries integers, so the step travels as its bit pattern: 0.5f goes as 0x3F000000.
int BhvTest::Update(sQENOBJECT* object, float dt) {
    return qenEV_Send(object, QEN_EVENT_UPDATE, nullptr, Bits(dt), 0);
}

// Ref and IRef move by opposite amounts, which keeps them inverse only while the rotation is the
// identity. The stored bound stays where it was until UpdateWBound runs.
void BhvTest::Move(sQENOBJECT* object, const MTH_VECTOR3& by) {
    sMTHXFORM* x = XFormOf(object);
    x->Ref.m[3][0] += by.x;
    x->Ref.m[3][1] += by.y;
    x->Ref.m[3][2] += by.z;
    x->IRef.m[3][0] -= by.x;
    x->IRef.m[3][1] -= by.y;
    x->IRef.m[3][2] -= by.z;
}

sQENBOUNDVOL& BhvTest::Bound(sQENOBJECT* object) {
    return gBounds[object];
}

MTH_VECTOR3 BhvTest::Position(sQENOBJECT* object) {
    const float* t = XFormOf(object)->Ref.m[3];
    return {t[0], t[1], t[2]};
}
