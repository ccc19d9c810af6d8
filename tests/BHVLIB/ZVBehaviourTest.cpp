// Behaviour base class: event dispatch, update scaling and freezing, reference fix-up,
// master forwarding, the draw-in-map list and direct handler calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "support/BhvFixture.h"
#include "CORE/BLib/Sat.h"
#include "support/TraceRecorder.h"

namespace {

// Handler names in order of arrival. All recorders share this log, so with two of them attached an
// entry does not say which one wrote it.
std::vector<std::string> gCalls;
// Counts destructor runs, which a test can still read once the instance itself is gone.
int gDestroyed;
// Reference fields of the recording class, kept outside it: instances must fit the engine's
// dynamic pools.
constexpr int kMaxRefs = 70;
// SetUp does not clear this array, so words stay in it from one test to the next. A test must fill
// the entries it lists before it starts the game. Every recorder points at the same array by
// default.
ConsolePtr<sQENOBJECT> gRefs[kMaxRefs];

// Records every handler it receives; handlers with a result answer 7.
class Recorder : public ZVBhv_Basic {
public:
    explicit Recorder(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    ~Recorder() override { ++gDestroyed; }
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(Recorder)); }

    // The base class lists its references first, then the first refCount entries of refs follow.
    // AddObjectRef hands back the running count, which is both the position for the next entry and
    // the final result. With refCount at 0 the answer is the base's alone.
    int GetObjectRefs(uint32_t* list) override {
        int n = ZVBhv_Basic::GetObjectRefs(list);
        for (int i = 0; i < refCount; ++i) {
            n = AddObjectRef(list, n, &refs[i]);
        }
        return n;
    }
    void OnStartGame() override { Note("OnStartGame"); }
    void OnPostStartGame() override { Note("OnPostStartGame"); }
    void OnEndGame() override { Note("OnEndGame"); }
    void OnUpdate(float dt) override {
        // The update is logged here without calling the base handler, and lastDt receives the time
        // after the dispatcher has scaled it.
        Note("OnUpdate");
        lastDt = dt;
    }
    int OnAfterLoad() override { return Note("OnAfterLoad"); }
    int OnBeforeSave() override { return Note("OnBeforeSave"); }
    int OnTimer() override { return Note("OnTimer"); }
    int OnAlarm() override { return Note("OnAlarm"); }
    int OnBeforeDraw() override { return Note("OnBeforeDraw"); }
    int OnAfterDraw() override { return Note("OnAfterDraw"); }
    int OnAction() override { return Note("OnAction"); }
    void OnLock() override { Note("OnLock"); }
    void OnUnlock() override { Note("OnUnlock"); }
    int OnActivate() override { return Note("OnActivate"); }
    int OnDeactivate() override { return Note("OnDeactivate"); }
    int OnShoot(ZVBHV_SHOOT* s) override {
        // Copies the record because the sender's may be a local that is gone when the test looks.
        // A null record leaves a zeroed copy instead of being dereferenced.
        lastShoot = s ? *s : ZVBHV_SHOOT{};
        return Note("OnShoot");
    }
    int OnCollide(ZVBHV_SHOOT*) override { return Note("OnCollide"); }
    int OnBlock() override { return Note("OnBlock"); }
    int OnUnblock(ZVBHV_SHOOT*) override { return Note("OnUnblock"); }
    int OnEnterGround(ZVBHV_GROUND*) override { return Note("OnEnterGround"); }
    int OnExitGround(ZVBHV_GROUND*) override { return Note("OnExitGround"); }
    int OnInitialize() override { return Note("OnInitialize"); }
    int OnRelease() override { return Note("OnRelease"); }
    int OnGetActionInfo(BHL_ACTION_DATA*) override { return Note("OnGetActionInfo"); }
    int OnBulletShot() override { return Note("OnBulletShot"); }
    int OnBulletReport(ZVBHV_BULLET_REPORT*) override { return Note("OnBulletReport"); }
    int OnCustomEvent(int a, int b) override {
        return Note("OnCustomEvent " + std::to_string(a) + " " + std::to_string(b));
    }
    int OnGroupSynchronized(int a, int b) override {
        return Note("OnGroupSynchronized " + std::to_string(a) + " " + std::to_string(b));
    }
    int OnCheckPointCleared(sQENOBJECT*) override { return Note("OnCheckPointCleared"); }
    int OnGetMovingObjectCollideInfo(sZVBHVMOVINGOBJECTCOLLIDEINFO*) override {
        return Note("OnGetMovingObjectCollideInfo");
    }
    int OnInterruptCustomSate() override { return Note("OnInterruptCustomSate"); }
    int OnSaveGameState() override { return Note("OnSaveGameState"); }
    int OnLoadGameState() override { return Note("OnLoadGameState"); }
    int OnSavePlayerState() override { return Note("OnSavePlayerState"); }
    int OnLoadPlayerState() override { return Note("OnLoadPlayerState"); }
    int OnSaveLevelState() override { return Note("OnSaveLevelState"); }
    int OnLoadLevelState() override { return Note("OnLoadLevelState"); }
    int OnSaveGroupState() override { return Note("OnSaveGroupState"); }
    int OnLoadGroupState() override { return Note("OnLoadGroupState"); }
    int OnBoxDirChange(ZVBHV_BOXDIR_DATA*) override { return Note("OnBoxDirChange"); }

    // Handlers with a result return this 7 directly. It differs from the 0 and 1 the dispatcher
    // gives by itself, so a 7 seen by the sender must have come from a handler.
    static int Note(const std::string& name) {
        gCalls.push_back(name);
        return 7;
    }

    // A pointer rather than an embedded array keeps the instance small enough for the pools.
    ConsolePtr<sQENOBJECT>* refs = gRefs;
    int refCount = 0;
    // Starts negative, so a test can tell an update that never arrived from one with zero time.
    float lastDt = -1.0f;
    ZVBHV_SHOOT lastShoot{};
};

// The initialisers are positional and follow the field order of sQENZVCLASS, so a change to that
// struct's layout must be matched here.
sQENZVCLASS Recorder::UCID = {&ZVBhv_Basic::UCID,
                              bhvCreate<Recorder>,
                              {0xaa, 1, 2, 3},
                              SetupLoadZVBhv_Basic,
                              nullptr,
                              "Recorder",
                              nullptr,
                              0xffffffff,
                              0};

class ZVBehaviourTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        // Both globals outlive a test, so counts and names from the previous one are wiped here.
        gCalls.clear();
        gDestroyed = 0;
    }
    Recorder* NewRecorder(sQENOBJECT** out = nullptr) {
        sQENOBJECT* o = Object(1);
        if (out) {
            *out = o;
        }
        auto* r = Attach<Recorder>(o, Recorder::UCID);
        // Drops whatever attaching logged, so a test sees just the events it sends itself. A test
        // that calls Attach directly has to clear the log on its own.
        gCalls.clear();
        return r;
    }
};

// Sends each event through the engine's entry point and checks three things: which handler ran,
// what the sender gets back, and that the sender was recorded. Rows with a null handler fix the
// default answer, which is 1 for some events and 0 for others, such as 31 and 0x2013. Handlers
// without a result, such as OnLock, give 1.
TEST_F(ZVBehaviourTest, EachEventReachesItsHandler) {
    sQENOBJECT* o;
    NewRecorder(&o);
    sQENOBJECT* sender = Object(2);
    struct Case {
        uint32_t event;
        const char* handler; // null: no handler
        int result;          // of the event function
    };
    const Case cases[] = {
        {QEN_EVENT_REGISTER, nullptr, 1},
        {QEN_EVENT_UNREGISTER, nullptr, 1},
        {QEN_EVENT_INITIALIZE, "OnInitialize", 1},
        {QEN_EVENT_SETUP, nullptr, 1},
        {QEN_EVENT_GETSETUPSIZE, nullptr, 1},
        {QEN_EVENT_GETSETUP, nullptr, 1},
        {QEN_EVENT_POSTSTARTGAME, "OnPostStartGame", 1},
        {QEN_EVENT_STARTLEVEL, nullptr, 1},
        {QEN_EVENT_ENDLEVEL, nullptr, 1},
        {12, nullptr, 1},
        {13, nullptr, 1},
        {14, nullptr, 1},
        {QEN_EVENT_TIMER, "OnTimer", 7},
        {QEN_EVENT_GETACTIONINFO, "OnGetActionInfo", 7},
        {QEN_EVENT_ALARM, "OnAlarm", 7},
        {QEN_EVENT_SHOOT, "OnShoot", 7},
        {QEN_EVENT_ACTIVATE, "OnActivate", 7},
        {QEN_EVENT_DEACTIVATE, "OnDeactivate", 7},
        {QEN_EVENT_ACTION, "OnAction", 7},
        {QEN_EVENT_PRESCENEDRAW, nullptr, 0},
        {QEN_EVENT_BEFOREDRAW, "OnBeforeDraw", 7},
        {QEN_EVENT_AFTERDRAW, "OnAfterDraw", 7},
        {QEN_EVENT_AFTERLOAD, "OnAfterLoad", 7},
        {QEN_EVENT_BEFORESAVE, "OnBeforeSave", 7},
        {QEN_EVENT_LOCK, "OnLock", 1},
        {QEN_EVENT_UNLOCK, "OnUnlock", 1},
        {31, nullptr, 0},
        {QEN_ZVBHVEVENT_COLLIDE, "OnCollide", 7},
        {QEN_ZVBHVEVENT_BLOCK, "OnBlock", 7},
        {QEN_ZVBHVEVENT_UNBLOCK, "OnUnblock", 7},
        {QEN_ZVBHVEVENT_ENTERGROUND, "OnEnterGround", 7},
        {QEN_ZVBHVEVENT_EXITGROUND, "OnExitGround", 7},
        {QEN_ZVBHVEVENT_SAVELEVELSTATE, "OnSaveLevelState", 7},
        {QEN_ZVBHVEVENT_LOADLEVELSTATE, "OnLoadLevelState", 7},
        {QEN_ZVBHVEVENT_SAVEGROUPSTATE, "OnSaveGroupState", 7},
        {QEN_ZVBHVEVENT_LOADGROUPSTATE, "OnLoadGroupState", 7},
        {QEN_ZVBHVEVENT_SAVEPLAYERSTATE, "OnSavePlayerState", 7},
        {QEN_ZVBHVEVENT_LOADPLAYERSTATE, "OnLoadPlayerState", 7},
        {QEN_ZVBHVEVENT_SAVEGAMESTATE, "OnSaveGameState", 7},
        {QEN_ZVBHVEVENT_LOADGAMESTATE, "OnLoadGameState", 7},
        {0x2013, nullptr, 0},
        {QEN_ZVBHVEVENT_BULLETSHOT, "OnBulletShot", 7},
        {QEN_ZVBHVEVENT_BULLETREPORT, "OnBulletReport", 7},
        {QEN_ZVBHVEVENT_GROUPSYNCHRONIZED, "OnGroupSynchronized 5 6", 7},
        {QEN_ZVBHVEVENT_CHECKPOINTCLEARED, "OnCheckPointCleared", 7},
        {QEN_ZVBHVEVENT_INTERRUPTCUSTOMSTATE, "OnInterruptCustomSate", 7},
        {QEN_ZVBHVEVENT_GETMOVINGOBJECTCOLLIDEINFO, "OnGetMovingObjectCollideInfo", 7},
        {QEN_ZVBHVEVENT_BOXDIRCHANGE, "OnBoxDirChange", 7},
        {0x201b, nullptr, 0},
        {QEN_ZVBHVEVENT_CUSTOMEVENT, "OnCustomEvent 5 6", 7},
        {0x201d, nullptr, 0},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        // Cleared before every send, so the sender check below cannot pass on a value left by the
        // previous row.
        ZVBehaviour::pLastSender = nullptr;
        // Shots carry a record; the others two plain words.
        ZVBHV_SHOOT shoot{};
        // OnShoot copies through its pointer, so a shot needs a real address. The recorder's other
        // pointer handlers ignore their argument, so the plain word 5 is harmless there. The words
        // 5 and 6 reappear in the log as "OnCustomEvent 5 6" and "OnGroupSynchronized 5 6".
        const uint32_t hi = c.event == QEN_EVENT_SHOOT ? hostAddr(&shoot) : 5;
        EXPECT_EQ(qenEV_Send(o, QEN_EVENT(c.event), sender, hi, 6), c.result) << c.event;
        if (c.handler) {
            EXPECT_EQ(gCalls, std::vector<std::string>{c.handler}) << c.event;
            EXPECT_EQ(ZVBehaviour::GetSender(), sender) << c.event;
        } else {
            EXPECT_TRUE(gCalls.empty()) << c.event;
        }
    }
}

// Covers the scaling of the time step, then the pairings of pause and freeze count: an update is
// skipped when both are 1 and runs when either is 0.
TEST_F(ZVBehaviourTest, UpdateTimeIsScaledAndFrozenInstancesSkipPauses) {
    sQENOBJECT* o;
    Recorder* r = NewRecorder(&o);
    ZVBehaviour::SetTElapseCoef(0.5f);
    EXPECT_FLOAT_EQ(global_->ElapsedCoef, 0.5f);
    EXPECT_EQ(Update(o, 0.016f), 1);
    // 0.016 scaled by the coefficient 0.5 gives 0.008.
    EXPECT_FLOAT_EQ(r->lastDt, 0.008f);

    // A pause only stops instances it froze.
    ZVBhv_GameManager::GlobalPauseCount = 1;
    r->SetFreezeCount(1);
    gCalls.clear();
    // The skipped update still answers 1, so the result does not tell the caller whether the
    // handler ran; the empty log does.
    EXPECT_EQ(Update(o, 0.016f), 1);
    EXPECT_TRUE(gCalls.empty());
    r->SetFreezeCount(0);
    Update(o, 0.016f);
    EXPECT_EQ(gCalls, std::vector<std::string>{"OnUpdate"});
    // A frozen instance runs again once no pause is in force.
    ZVBhv_GameManager::GlobalPauseCount = 0;
    r->SetFreezeCount(1);
    gCalls.clear();
    Update(o, 0.016f);
    EXPECT_EQ(gCalls, std::vector<std::string>{"OnUpdate"});
}

TEST_F(ZVBehaviourTest, ClassQueryWritesTheRecordOnlyWhenGivenAnAddress) {
    sQENOBJECT* o;
    NewRecorder(&o);
    // With a zero address the query must succeed without writing anywhere.
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_GETCLASS, nullptr, 0, 0), 1);
    // Starts null, so the match below proves that the event wrote the class pointer through the
    // address.
    const sQENZVCLASS* cls = nullptr;
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_GETCLASS, nullptr, hostAddr(&cls), 0), 1);
    EXPECT_EQ(cls, &Recorder::UCID);
    EXPECT_EQ(qenBH_GetIdFromObject(o), 0);
}

// Follows one set of fields through a start and an end of the game. The start turns UIDs into
// pointers and the end turns them back, in place, in the same storage.
TEST_F(ZVBehaviourTest, ReferencesAreUIDsOutsideTheGameAndPointersDuringIt) {
    sQENOBJECT* o;
    Recorder* r = NewRecorder(&o);
    sQENOBJECT* target = Object(3);
    // A known UID, so that the word 12 stored in the first field resolves to this object.
    target->UID = 12;
    r->refCount = 3;
    r->refs[0] = ConsolePtr<sQENOBJECT>::fromWord(12);
    r->refs[1] = nullptr;
    r->refs[2] = ConsolePtr<sQENOBJECT>::fromWord(999); // no such object
    // The field after the listed ones is not a reference: it keeps its word.
    r->refs[3] = ConsolePtr<sQENOBJECT>::fromWord(0x5a5a5a5a);

    // Of the listed fields, 12 becomes the target, null stays null, and 999 becomes null because
    // nothing carries that UID.
    qenEV_Send(o, QEN_EVENT_STARTGAME, nullptr, 0, 0);
    EXPECT_EQ(gCalls, std::vector<std::string>{"OnStartGame"});
    EXPECT_EQ(r->refs[0], target);
    EXPECT_EQ(r->refs[1], nullptr);
    EXPECT_EQ(r->refs[2], nullptr);
    EXPECT_EQ(r->refs[3].word(), 0x5a5a5a5au);

    // The end handler still sees pointers; the fields hold UIDs afterwards.
    r->refs[2] = target;
    qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(r->refs[0].word(), 12u);
    EXPECT_EQ(r->refs[1], nullptr);
    EXPECT_EQ(r->refs[2].word(), 12u);
    EXPECT_EQ(r->refs[3].word(), 0x5a5a5a5au);
}

// Lists 70 references against a limit of 64. Entries 0 to 63 are converted and entry 64 keeps its
// UID, so the surplus is left alone while the rest still work. The exact boundary relies on the
// base class listing none of its own; a reference added there would shift it.
TEST_F(ZVBehaviourTest, MoreReferencesThanTheTableHoldsAreRefused) {
    sQENOBJECT* o;
    Recorder* r = NewRecorder(&o);
    sQENOBJECT* target = Object(3);
    r->refCount = kMaxRefs;
    for (int i = 0; i < kMaxRefs; ++i) {
        r->refs[i] = ConsolePtr<sQENOBJECT>::fromWord(target->UID);
    }
    // Must exist before the send, because the message is traced while the start event is handled.
    TraceRecorder trace;
    qenEV_Send(o, QEN_EVENT_STARTGAME, nullptr, 0, 0);
    EXPECT_TRUE(trace.contains("\"Recorder\": more than 64 object references"));
    EXPECT_EQ(r->refs[0], target);
    EXPECT_EQ(r->refs[BHV_MAX_OBJECT_REFS - 1], target);
    EXPECT_EQ(r->refs[BHV_MAX_OBJECT_REFS].word(), target->UID);
}

// Three set-ups in turn: no master, a master with a behaviour, and a master object without one.
// The recorder overrides the handlers, while the plain behaviour relies on the base versions, so
// both routes to the master are exercised.
TEST_F(ZVBehaviourTest, MasterAnswersActionQueriesShotsAndCollisions) {
    sQENOBJECT* masterObject = Object(2);
    Attach<Recorder>(masterObject, Recorder::UCID);
    sQENOBJECT* o = Object(1);
    auto* own = Attach<Recorder>(o, Recorder::UCID);
    BHL_ACTION_DATA data{};
    ZVBHV_SHOOT shoot{};

    // Without a master the instance answers itself.
    gCalls.clear();
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_GETACTIONINFO, nullptr, hostAddr(&data), 0), 7);
    EXPECT_EQ(gCalls.size(), 1u);

    // With a master the master answers, even where the class overrides the handler.
    own->SetMaster(masterObject);
    // The master is set as an object, and the behaviour is reached through that object's attached
    // instance.
    EXPECT_EQ(own->GetMasterBhv(), masterObject->pBehaviour->pInstance);
    gCalls.clear();
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_GETACTIONINFO, nullptr, hostAddr(&data), 0), 7);
    // Both recorders log the same name, so this shows that one handler ran, not two. The bare
    // master further down shows that the object's own handler is not used as a fallback.
    EXPECT_EQ(gCalls, std::vector<std::string>{"OnGetActionInfo"});

    // The base handlers pass shots and collisions on.
    sQENOBJECT* plain = Object(1);
    // This class records nothing, so a 7 or a log entry below can only come from the master.
    auto* basic = Attach(plain, ZVBhv_Basic::UCID);
    basic->SetMaster(masterObject);
    gCalls.clear();
    EXPECT_EQ(qenEV_Send(plain, QEN_EVENT_SHOOT, nullptr, hostAddr(&shoot), 0), 7);
    EXPECT_EQ(qenEV_Send(plain, QEN_EVENT(QEN_ZVBHVEVENT_COLLIDE), nullptr, hostAddr(&shoot), 0),
              7);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"OnShoot", "OnCollide"}));

    // A master without a behaviour answers nothing.
    sQENOBJECT* bare = Object(2);
    own->SetMaster(bare);
    EXPECT_EQ(own->GetMasterBhv(), nullptr);
    gCalls.clear();
    // The object's own override would have answered 7. The 0 and the empty log show that having a
    // master set is enough to bypass it.
    EXPECT_EQ(qenEV_Send(o, QEN_EVENT_GETACTIONINFO, nullptr, hostAddr(&data), 0), 0);
    basic->SetMaster(bare);
    EXPECT_EQ(qenEV_Send(plain, QEN_EVENT_SHOOT, nullptr, hostAddr(&shoot), 0), 0);
    EXPECT_TRUE(gCalls.empty());
}

// Registration puts each behaviour at the head, so after the loop the order is b[2], b[1], b[0].
// The test then removes the head, removes it again, and finally takes out the tail through the
// end-of-game event.
TEST_F(ZVBehaviourTest, DrawInMapListKeepsItsLinks) {
    ZVBhv_Basic* b[3];
    for (auto*& bhv : b) {
        bhv = Attach(Object(1), ZVBhv_Basic::UCID);
        bhv->RegisterDrawInMap();
    }
    // Newest first.
    EXPECT_EQ(ZVBehaviour::pFirstDrawInMapBhv, b[2]);
    EXPECT_EQ(b[2]->GetNextDrawInMapBhv(), b[1]);
    EXPECT_EQ(b[1]->GetPrevDrawInMapBhv(), b[2]);

    // Removing the head must move the list's first pointer, clear the back link of the new head
    // and clear the removed entry's own forward link.
    b[2]->UnregisterDrawInMap();
    EXPECT_EQ(ZVBehaviour::pFirstDrawInMapBhv, b[1]);
    EXPECT_EQ(b[1]->GetPrevDrawInMapBhv(), nullptr);
    EXPECT_EQ(b[2]->GetNextDrawInMapBhv(), nullptr);

    // Not in the list: nothing changes.
    b[2]->UnregisterDrawInMap();
    EXPECT_EQ(ZVBehaviour::pFirstDrawInMapBhv, b[1]);

    // The end of the game takes a behaviour out of the list.
    Start(b[0]->GetObject());
    qenEV_Send(b[0]->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    // b[0] was the tail, so its removal shows as a null forward link in b[1], while the head stays
    // where it was.
    EXPECT_EQ(b[1]->GetNextDrawInMapBhv(), nullptr);
    EXPECT_EQ(ZVBehaviour::pFirstDrawInMapBhv, b[1]);
}

// The linker's own record answers 1, while ZVBhv_Basic and ZVBehaviour answer 0. Code that wants
// to accept a whole family of classes cannot rely on this call.
TEST_F(ZVBehaviourTest, IsKindOfMatchesTheExactClassOnly) {
    auto* linker = Attach<ZVBhv_Linker>(Object(1), ZVBhv_Linker::UCID);
    EXPECT_EQ(linker->IsKindOf(ZVBhv_Linker::UCID), 1);
    EXPECT_EQ(linker->IsKindOf(ZVBhv_Basic::UCID), 0);
    EXPECT_EQ(linker->IsKindOf(ZVBehaviour::UCID), 0);
}

TEST_F(ZVBehaviourTest, SendEventCallsOneHandlerDirectly) {
    sQENOBJECT* o;
    Recorder* r = NewRecorder(&o);
    // Indexed by the event code passed to BHVSendEvent. Codes 0, 8 and 9 have no handler and must
    // answer 0.
    const char* handlers[] = {nullptr,   "OnAlarm", "OnAction", "OnActivate", "OnDeactivate",
                              "OnShoot", "OnLock",  "OnUnlock", nullptr,      nullptr};
    for (unsigned long code = 0; code < 10; ++code) {
        gCalls.clear();
        const int result = BHVSendEvent(code, o);
        if (handlers[code]) {
            EXPECT_EQ(gCalls, std::vector<std::string>{handlers[code]}) << code;
        } else {
            EXPECT_TRUE(gCalls.empty()) << code;
            EXPECT_EQ(result, 0) << code;
        }
        // Codes 6 and 7 are left out because OnLock and OnUnlock return nothing, so there is no
        // handler result to compare.
        if (code >= 1 && code <= 5) {
            EXPECT_EQ(result, 7) << code;
        }
    }
    // The copy taken at code 5 is still there after the loop, since the later codes do not reach
    // OnShoot. The test supplied no shot, so these values come from BHVSendEvent itself.
    EXPECT_EQ(r->lastShoot.ShootType, 18u);
    EXPECT_EQ(r->lastShoot.Damage, 0.0f);
    EXPECT_EQ(r->lastShoot.pShooter, nullptr);

    // An object without a behaviour is refused.
    TraceRecorder trace;
    EXPECT_EQ(BHVSendEvent(1, Object(2)), 0);
    EXPECT_TRUE(trace.contains("object without a behaviour"));
}

// Detaching must run the closing handlers in order, then the destructor, and give the memory back
// to the pool it came from.
TEST_F(ZVBehaviourTest, ReleaseDestroysTheInstanceAndReturnsItsMemory) {
    // During the game instances come from the size-class pools.
    SetRunning(true);
    sQENOBJECT* o;
    Recorder* r = NewRecorder(&o);
    sSAT* pool = nullptr;
    // Looks for the pool that contains the instance's address. The size class is not assumed, so
    // the test still holds if the recorder grows into another pool.
    for (sSAT* p : engine_->pDynPools) {
        pool = satISSATPTR(p, r) ? p : pool;
    }
    ASSERT_NE(pool, nullptr);
    // Read before the detach, since afterwards the instance is gone and the pool's count has
    // changed.
    const int used = pool->used;
    EXPECT_EQ(qenBH_Detach(o), 1);
    // NewRecorder emptied the log, so both entries come from the detach: the end of the game
    // first, then the release.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"OnEndGame", "OnRelease"}));
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_EQ(pool->used, used - 1);
}

} // namespace
