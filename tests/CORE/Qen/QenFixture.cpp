/*
 * Gives the engine tests a small engine in a memory pool and an event function that logs what it
 * receives. SetUp prepares the pool, swaps in test type rows, creates the global engine and then
 * the level engine through Rebuild; TearDown releases them from the level engine outward and puts
 * the saved rows back. Attaching RecordingClass points an object's behaviour at RecordingEventFnc,
 * which appends to gEvents and lets gOnEvent choose the answer.
 */
#include "QenFixture.h"

#include <cstring>

#include "Host/Memory/HostMemory.h"

std::vector<Ev> gEvents;
std::function<int(const Ev&)> gOnEvent;

int RecordingEventFnc(QEN_EVENT event, sQENOBJECT* object, sQENOBJECT* sender, uint32_t hi,
                      uint32_t lo) {
    const Ev ev{int(event), object, sender, hi, lo};
    // Logged before the hook runs, so a hook that creates objects or causes further events adds
    // its entries after this one. The hook gets the local copy, which stays valid when the vector
    // grows.
    gEvents.push_back(ev);
    return gOnEvent ? gOnEvent(ev) : 0;
}

namespace {

int gInstance; // address used as the behaviour instance

void* CreateRecording(sQENOBJECT* object) {
    object->pBehaviour->pEventFnc = RecordingEventFnc;
    gEvents.push_back(Ev{-1, object, nullptr, 0, 0}); // marks the creator's call
    return &gInstance;
}

} // namespace

const sQENZVCLASS RecordingClass = {nullptr,     CreateRecording, {1, 2, 3}, nullptr, nullptr,
                                    "Recording", nullptr,         1,         0};

std::vector<int> EventsOf(sQENOBJECT* object) {
    std::vector<int> events;
    for (const Ev& ev : gEvents) {
        if (std::get<1>(ev) == object) {
            events.push_back(std::get<0>(ev));
        }
    }
    return events;
}

sQENENGINECONFIG QenTest::SmallConfig() {
    sQENENGINECONFIG c{};
    c.TagCount = 16;
    c.ObjectCount = 8;
    c.BehaviourCount = 8;
    c.SharedDataCount = 4;
    c.XNodeCount = 6;
    c.CameraCount = 2;
    c.XGoneCount = 2;
    c.MeshCount = 2;
    c.DelMorMeshCount = 1;
    c.StaticDataSize = 1024;
    return c;
}

void QenTest::SetUp() {
    gEvents.clear();
    gOnEvent = nullptr;
    memxInitialize(&pool_, hostMainMemory(), 8 * 1024 * 1024, 16);
    // Test types: a camera record, and XGONE and MESH records with a display-cache word.
    savedTypes_[0] = qenOB_SetTypeInfo({QEN_OBJECT_CAMERA, 64, nullptr, -1});
    savedTypes_[1] = qenOB_SetTypeInfo({QEN_OBJECT_XGONE, 40, nullptr, 8});
    savedTypes_[2] = qenOB_SetTypeInfo({QEN_OBJECT_MESH, 40, nullptr, 12});
    // Nodes keep the default table here: these tests exercise it through them.
    savedTypes_[3] = qenOB_SetTypeInfo({QEN_OBJECT_XNODE, int(sizeof(sMTHXFORM)), nullptr, -1});
    global_ = qenGE_Create(&pool_);
    qenGE_SetCurrent(global_);
    Rebuild(SmallConfig());
}

void QenTest::Rebuild(const sQENENGINECONFIG& config) {
    // SetUp comes here with engine_ still null, so the first call has nothing to release.
    if (engine_) {
        SetRunning(false);
        qenEN_Release();
        qenEN_Destroy(engine_);
    }
    engine_ = qenEN_Create(&pool_, &config);
    ASSERT_NE(engine_, nullptr);
    qenEN_SetCurrent(engine_);
    qenEN_Initialize();
}

void QenTest::TearDown() {
    // Hooks may capture a test body's locals by reference, and those are gone by now, so an event
    // sent during the release must not reach them.
    gOnEvent = nullptr;
    if (engine_) {
        SetRunning(false);
        qenEN_Release();
        qenEN_Destroy(engine_);
    }
    qenGE_Destroy(global_);
    memxRelease(&pool_);
    qenBH_Unregister();
    qenBL_SetBehaviourLibrary(nullptr);
    for (const sQENOBTYPEINFO& row : savedTypes_) {
        qenOB_SetTypeInfo(row);
    }
}

void QenTest::SetRunning(bool on) {
    if (on) {
        engine_->Flags |= QEN_ENFLAG_RUNNING;
    } else {
        engine_->Flags &= ~QEN_ENFLAG_RUNNING;
    }
}

sQENOBJECT* QenTest::WithBehaviour(sQENOBJECT* object) {
    EXPECT_EQ(qenBH_Attach(object, &RecordingClass), 1);
    return object;
}
