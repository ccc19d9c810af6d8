/*
 * Defines a behaviour class whose handlers append to static logs, and the test base that makes it
 * spawnable. SetUp places its class record in the registry slot after the game's classes and
 * TearDown empties that slot. Spawn runs the begin and finish steps of the common spawn sequence,
 * and handlers reached on the way write to the shared logs. The logs and the choice function are
 * static and outlive any instance, so both SetUp and TearDown reset them.
 */
#include "SpawnFixture.h"

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"

std::vector<std::pair<std::string, sQENOBJECT*>> RecordingBhv::events;
std::vector<sQENOBJECT*> RecordingBhv::otherAtStart;
std::vector<RecordingBhv::Shot> RecordingBhv::shots;
std::function<RecordingBhv*(RecordingBhv*, RecordingBhv*)> RecordingBhv::choose;

namespace {

void* CreateRecording(sQENOBJECT* object) {
    return bhvCreate<RecordingBhv>(object);
}

void* CreateNothing(sQENOBJECT*) {
    return nullptr;
}

sQENZVCLASS TestClass(void* (*create)(sQENOBJECT*), const char* name, uint8_t tag) {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = create;
    // The tag fills the whole id, so records made with different tags cannot compare equal.
    for (uint8_t& b : c.ClassId) {
        b = tag;
    }
    c.pName = name;
    c.TypeMask = 0xffffffff;
    return c;
}

} // namespace

sQENZVCLASS RecordingBhv::UCID = TestClass(CreateRecording, "TestRecording", 0x5a);
sQENZVCLASS RecordingBhv::NoCode = TestClass(nullptr, "TestNoCode", 0x5b);
sQENZVCLASS RecordingBhv::NoMemory = TestClass(CreateNothing, "TestNoMemory", 0x5c);

int RecordingBhv::OnAfterLoad() {
    events.push_back({"after-load", pObject});
    return ZVBhv_Basic::OnAfterLoad();
}

void RecordingBhv::OnStartGame() {
    events.push_back({"start", pObject});
    // Copied before the base handler runs, so the log holds the reference as it was on entry.
    otherAtStart.push_back(pOther);
    ZVBhv_Basic::OnStartGame();
}

void RecordingBhv::OnPostStartGame() {
    events.push_back({"post-start", pObject});
}

void RecordingBhv::OnUpdate(float dt) {
    events.push_back({"update", pObject});
    ZVBhv_Basic::OnUpdate(dt);
}

int RecordingBhv::OnShoot(ZVBHV_SHOOT* shoot) {
    // The shot record is stored by value, so the log stays usable after the sender's record is
    // gone.
    shots.push_back({pObject, *shoot, GetSender()});
    return 1;
}

RecordingBhv* RecordingBhv::ManageBhvTest(RecordingBhv* best) {
    events.push_back({"test", pObject});
    return choose ? choose(this, best) : best;
}

void RecordingBhv::ManageBhvDestroy() {
    // Logged before the destroy call, while pObject can still be read from this instance.
    events.push_back({"give up", pObject});
    zvbuDestroyObject(pObject);
}

void RecordingBhv::Reset() {
    events.clear();
    otherAtStart.clear();
    shots.clear();
    choose = nullptr;
}

void SpawnTest::SetUp() {
    BhvTest::SetUp();
    RecordingBhv::Reset();
    // A free index of the registry, after the game's classes.
    ZVClassIDList[BHVCLASS_COUNT] = &RecordingBhv::UCID;
}

void SpawnTest::TearDown() {
    ZVClassIDList[BHVCLASS_COUNT] = nullptr;
    BhvTest::TearDown();
    // Reset after the base teardown, so anything handlers log during that teardown is dropped too.
    RecordingBhv::Reset();
}

RecordingBhv* SpawnTest::Spawn(const MTH_VECTOR3& at, eZVBUSPAWNSTATE state) {
    auto* bhv = static_cast<RecordingBhv*>(
        zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_OTHER, ZVBU_PRIORITY_NONE}, nullptr,
                       RecordingBhv::UCID, [&](sQENOBJECT* o) {
                           // The table must be set first: the next line finds the transform
                           // through it.
                           o->pVTable = &table;
                           mthX_SetTranslation(o->pVTable->GetXFormPtr(o), &at, 1);
                       }));
    // A spawn that yields no behaviour skips the finish step, and the caller gets null.
    if (bhv) {
        zvbuSpawnFinish(bhv, state, true);
    }
    return bhv;
}

void SpawnTest::UseModelType() {
    qenOB_SetTypeInfo(savedDelMor_);
}

SkinScenes::SkinScenes() {
    const int root = manyRig.node(1, -1, {0, 0, 0});
    for (const char* name : {"SKIN0", "SKIN1", "SKIN2"}) {
        manyRig.model(qenOB_DELMORMESH_NameToElementID(name), root);
    }
    oneRig.model(qenOB_DELMORMESH_NameToElementID("ONLY"), oneRig.node(1, -1, {0, 0, 0}));
    many = manyRig.finish();
    one = oneRig.finish();
}

int SpawnTest::CountTag(int16_t tag) {
    int n = 0;
    for (sQENOBJECT* o = qenOB_GetFirstByTag(tag); o; o = qenOB_GetNextByTag(o)) {
        ++n;
    }
    return n;
}
