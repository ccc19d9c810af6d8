#pragma once
// A behaviour class of the tests, registered at a free index of the class registry and spawned
// through the spawners' common sequence: it answers IsInGroup from its groups, records its
// events and the shots it takes, keeps one object reference, and lives in a capped list whose
// choice the test makes.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/CManageBhv.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "support/BhvFixture.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"

#define EXPECT_V3(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-4f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-4f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-4f);                                                             \
    } while (0)

// Two model scenes: three models named "SKIN0" to "SKIN2" on one node, and one named "ONLY".
struct SkinScenes {
    SkinScenes();
    DelMorRig manyRig, oneRig;
    _GDB_DELMOR_SCENE* many;
    _GDB_DELMOR_SCENE* one;
};

class RecordingBhv : public ZVBhv_Basic, public CManageBhv<RecordingBhv> {
public:
    explicit RecordingBhv(sQENOBJECT* object) : ZVBhv_Basic(object) { ManageBhvJoin(); }
    ~RecordingBhv() override { ManageBhvLeave(); }

    static sQENZVCLASS UCID;
    // The same class without code, and with a create function that finds no memory.
    static sQENZVCLASS NoCode;
    static sQENZVCLASS NoMemory;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(RecordingBhv)); }
    int IsInGroup(unsigned mask) override { return (mask & Groups) ? 1 : 0; }
    int GetObjectRefs(uint32_t* list) override {
        return AddObjectRef(list, ZVBhv_Basic::GetObjectRefs(list), &pOther);
    }
    int OnAfterLoad() override;
    void OnStartGame() override;
    void OnPostStartGame() override;
    void OnUpdate(float dt) override;
    int OnShoot(ZVBHV_SHOOT* shoot) override;
    RecordingBhv* ManageBhvTest(RecordingBhv* best);
    void ManageBhvDestroy();

    uint32_t Groups = 0;
    ConsolePtr<sQENOBJECT> pOther{nullptr};

    // What every instance did, in order: ("start", object) and so on.
    static std::vector<std::pair<std::string, sQENOBJECT*>> events;
    // The reference as the start handler found it.
    static std::vector<sQENOBJECT*> otherAtStart;
    struct Shot {
        sQENOBJECT* target;
        ZVBHV_SHOOT record;
        sQENOBJECT* sender;
    };
    static std::vector<Shot> shots;
    // The cap's question: this instance, the best so far, the answer. Default keeps best.
    static std::function<RecordingBhv*(RecordingBhv*, RecordingBhv*)> choose;
    static void Reset();
};

class SpawnTest : public BhvTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A recording behaviour spawned in tag 1012 at a position, with the test operation table.
    RecordingBhv* Spawn(const MTH_VECTOR3& at, eZVBUSPAWNSTATE state = ZVBU_SPAWNSTATE_LEVEL);
    // Objects left in a tag.
    static int CountTag(int16_t tag);
    // Model objects of the real type from here on.
    void UseModelType();

    FakeGfxContext gfx_;
};
