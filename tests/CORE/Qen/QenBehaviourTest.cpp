/*
 * Checks how behaviours are attached to objects, spawned, detached and found by registry id, and
 * how library hooks are forwarded. Most tests build an object with Node or WithBehaviour, clear
 * gEvents so that set-up traffic does not count, make the call under test and compare the recorded
 * events in order. Handlers log into gEvents, and gOnEvent lets a test choose the answer a
 * behaviour gives. Engine flags, the slot pool and the handler registry are shared by the steps
 * within a test, so the order of those steps matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "CORE/BLib/Sat.h"
#include "QenFixture.h"
#include "support/TraceRecorder.h"

namespace {

using BehaviourTest = QenTest;

TEST_F(BehaviourTest, AttachCreatesTheInstanceThenInitialises) {
    sQENOBJECT* o = Node(1);
    gEvents.clear();
    EXPECT_EQ(qenBH_Attach(o, &RecordingClass), 1);
    // The -1 entry is logged when the class builds its instance. Comparing the whole vector also
    // fixes the order: the instance must exist before QEN_EVENT_INITIALIZE arrives.
    EXPECT_EQ(gEvents, (std::vector<Ev>{Ev{-1, o, nullptr, 0, 0},
                                        Ev{QEN_EVENT_INITIALIZE, o, nullptr, 0, 0}}));
    ASSERT_NE(o->pBehaviour, nullptr);
    EXPECT_NE(o->pBehaviour->pInstance, nullptr);
    EXPECT_EQ(o->pBehaviour->Flags, 0u);
}

TEST_F(BehaviourTest, DetachSendsEndGameOnlyWhileRunning) {
    struct Case {
        bool running;
        std::vector<int> events;
    };
    const Case cases[] = {{false, {QEN_EVENT_RELEASE}},
                          {true, {QEN_EVENT_ENDGAME, QEN_EVENT_RELEASE}}};
    for (const Case& c : cases) {
        SetRunning(c.running);
        sQENOBJECT* o = WithBehaviour(Node(1));
        gEvents.clear();
        EXPECT_EQ(qenBH_Detach(o), 1);
        EXPECT_EQ(EventsOf(o), c.events);
        EXPECT_EQ(o->pBehaviour, nullptr);
        // With the slot already gone, a second detach reports 0.
        EXPECT_EQ(qenBH_Detach(o), 0);
        // The pool is not rebuilt between cases, so a slot leaked by the first would show up here
        // in the second.
        EXPECT_EQ(qenEngine->pBehaviourPool->used, 0);
    }
}

// Setup events depend on a buffer being passed, start events on QEN_ENFLAG_RUNNING. With
// QEN_ENFLAG_STARTPASS also set, QEN_EVENT_POSTSTARTGAME is left out of the spawn.
TEST_F(BehaviourTest, SpawnSequences) {
    struct Case {
        uint16_t flags;
        bool setup;
        std::vector<int> events;
    };
    const Case cases[] = {
        {0, false, {}},
        {0, true, {QEN_EVENT_GETSETUPSIZE, QEN_EVENT_SETUP}},
        {QEN_ENFLAG_RUNNING,
         false,
         {QEN_EVENT_AFTERLOAD, QEN_EVENT_STARTGAME, QEN_EVENT_POSTSTARTGAME}},
        {QEN_ENFLAG_RUNNING | QEN_ENFLAG_STARTPASS,
         true,
         {QEN_EVENT_GETSETUPSIZE, QEN_EVENT_SETUP, QEN_EVENT_AFTERLOAD, QEN_EVENT_STARTGAME}},
    };
    char setup[12] = {};
    for (const Case& c : cases) {
        qenEngine->Flags = c.flags;
        sQENOBJECT* o = WithBehaviour(Node(1));
        // Answers the size query by writing 12, the size of setup, through the address carried in
        // the event's fourth field.
        gOnEvent = [](const Ev& ev) {
            if (std::get<0>(ev) == QEN_EVENT_GETSETUPSIZE) {
                *hostPtr<int>(std::get<3>(ev)) = 12;
            }
            return 0;
        };
        gEvents.clear();
        qenBH_Spawn(o, c.setup ? setup : nullptr);
        EXPECT_EQ(EventsOf(o), c.events) << c.flags << c.setup;
        if (c.setup) {
            // Index 1, because the size query comes first; the 12 written there returns as the
            // last word of QEN_EVENT_SETUP.
            EXPECT_EQ(gEvents[1], (Ev{QEN_EVENT_SETUP, o, nullptr, hostAddr(setup), 12}));
        }
    }
    qenEngine->Flags = 0;
}

TEST_F(BehaviourTest, GetSetupAsksOnlyWithABuffer) {
    sQENOBJECT* o = WithBehaviour(Node(1));
    char buffer[4];
    gEvents.clear();
    qenBH_GetSetup(o, nullptr);
    qenBH_GetSetup(o, buffer);
    // Two calls but one event: the call with a null buffer sends nothing.
    EXPECT_EQ(gEvents, (std::vector<Ev>{Ev{QEN_EVENT_GETSETUP, o, nullptr, hostAddr(buffer), 0}}));
}

TEST_F(BehaviourTest, ExhaustedSlotPoolRefusesTheAttach) {
    sQENENGINECONFIG config = SmallConfig();
    config.BehaviourCount = 2;
    Rebuild(config);
    // These two attaches use up both slots, so the next one must fail.
    WithBehaviour(Node(1));
    WithBehaviour(Node(1));
    sQENOBJECT* extra = qenOB_Create(QEN_OBJECT_CAMERA, 1, 0);
    gEvents.clear();
    TraceRecorder rec;
    EXPECT_EQ(qenBH_Attach(extra, &RecordingClass), 0);
    EXPECT_TRUE(rec.contains("\"Behaviour slot pool exhausted\""));
    EXPECT_EQ(extra->pBehaviour, nullptr);
    EXPECT_TRUE(gEvents.empty()); // no instance was built
}

TEST_F(BehaviourTest, ASecondAttachIsRefusedAndTheFirstKept) {
    sQENOBJECT* o = Node(1);
    ASSERT_EQ(qenBH_Attach(o, &RecordingClass), 1);
    sQENBHVSLOT* first = o->pBehaviour;
    void* instance = first->pInstance;
    const int used = engine_->pBehaviourPool->used;
    // Id 7 gets a real handler, so the refusal by id below comes from the behaviour already
    // attached and not from an unknown id.
    qenBH_Register(7, RecordingEventFnc);
    gEvents.clear();
    TraceRecorder rec;
    EXPECT_EQ(qenBH_Attach(o, &RecordingClass), 0);
    EXPECT_EQ(qenBH_Attach(o, uint16_t(7)), 0);
    EXPECT_EQ(rec.count("\"Second behaviour refused\""), 2);
    EXPECT_EQ(o->pBehaviour, first);
    EXPECT_EQ(first->pInstance, instance);
    EXPECT_EQ(engine_->pBehaviourPool->used, used);
    EXPECT_TRUE(gEvents.empty());
    // Unregistering sends events to handlers, so it has to follow the check that gEvents is empty.
    qenBH_Unregister();
}

// The offset of 1000 tells this handler's events from HandlerB's 2000. Answering 0 to
// QEN_EVENT_GETCLASS lets qenBH_GetIdFromObject report the registry id.
int HandlerA(QEN_EVENT e, sQENOBJECT* o, sQENOBJECT* s, uint32_t hi, uint32_t lo) {
    gEvents.push_back(Ev{int(e) + 1000, o, s, hi, lo});
    return e == QEN_EVENT_GETCLASS ? 0 : 5;
}
int HandlerB(QEN_EVENT e, sQENOBJECT* o, sQENOBJECT* s, uint32_t hi, uint32_t lo) {
    gEvents.push_back(Ev{int(e) + 2000, o, s, hi, lo});
    return 6;
}

TEST_F(BehaviourTest, HandlerRegistry) {
    EXPECT_EQ(qenBH_Register(30, HandlerB), HandlerB);
    EXPECT_EQ(qenBH_Register(7, HandlerA), HandlerA);
    EXPECT_EQ(qenBH_Count(), 2);
    // Id 30 was registered first, yet index 0 gives 7: handlers are listed by id, not by
    // registration order.
    EXPECT_EQ(qenBH_Get(0), 7);
    EXPECT_EQ(qenBH_Get(1), 30);
    EXPECT_EQ(qenBH_GetId(HandlerB), 30);
    EXPECT_EQ(qenBH_SendEvent(30, QEN_EVENT_ACTION, 1, 2), 6);
    EXPECT_EQ(qenBH_SendEvent(31, QEN_EVENT_ACTION, 1, 2), 0);
    {
        TraceRecorder rec;
        EXPECT_EQ(qenBH_Get(2), 0);
        EXPECT_TRUE(rec.contains("\"NULL Behaviour request\""));
        // QEN_MAX_BEHAVIOURFNC itself is already one past the last valid id.
        EXPECT_EQ(qenBH_Register(QEN_MAX_BEHAVIOURFNC, HandlerA), nullptr);
        EXPECT_TRUE(rec.contains("out of range"));
    }
    gEvents.clear();
    qenBH_SendGlobal(QEN_EVENT_STARTLEVEL, 0, 0);
    qenBH_Unregister();
    EXPECT_EQ(qenBH_Count(), 0);
    // The global event (1010 is 1000 + 10) reaches id 7 before id 30, with no object.
    // Unregistering then sends event 1 to both in the same order.
    EXPECT_EQ(gEvents, (std::vector<Ev>{
                           Ev{1010, nullptr, nullptr, 0, 0}, Ev{2010, nullptr, nullptr, 0, 0},
                           Ev{1001, nullptr, nullptr, 0, 0}, Ev{2001, nullptr, nullptr, 0, 0}}));
}

TEST_F(BehaviourTest, AttachByRegistryId) {
    qenBH_Register(7, HandlerA);
    sQENOBJECT* o = Node(1);
    gEvents.clear();
    EXPECT_EQ(qenBH_Attach(o, uint16_t(7)), 1);
    EXPECT_EQ(gEvents, (std::vector<Ev>{Ev{1000 + QEN_EVENT_INITIALIZE, o, nullptr, 0, 0}}));
    // A bare handler has no class, hence no instance and no -1 event above.
    EXPECT_EQ(o->pBehaviour->pInstance, nullptr);
    EXPECT_EQ(qenBH_GetIdFromObject(o), 7);

    sQENOBJECT* classBased = WithBehaviour(Node(1));
    // The class-based behaviour now answers 1 to QEN_EVENT_GETCLASS, and its id is reported as 0,
    // the same as for an object without a behaviour.
    gOnEvent = [](const Ev& ev) { return std::get<0>(ev) == QEN_EVENT_GETCLASS ? 1 : 0; };
    EXPECT_EQ(qenBH_GetIdFromObject(classBased), 0);
    EXPECT_EQ(qenBH_GetIdFromObject(Node(1)), 0);

    // Ids from level data that name no handler are refused.
    for (uint16_t id : {uint16_t(8), uint16_t(QEN_MAX_BEHAVIOURFNC), uint16_t(65535)}) {
        // Id 8 is in range but unregistered, the next is the first out of range, and 65535 is the
        // largest the type holds.
        sQENOBJECT* other = Node(2);
        TraceRecorder rec;
        EXPECT_EQ(qenBH_Attach(other, id), 0) << id;
        EXPECT_TRUE(rec.contains("\"No behaviour handler\"")) << id;
        EXPECT_EQ(other->pBehaviour, nullptr);
    }
}

TEST_F(BehaviourTest, LibraryHooksForwardToTheInstalledRecord) {
    // Static, because lambdas stored in plain function pointers cannot capture. It outlives the
    // test body, so it is cleared before use.
    static std::vector<std::string> calls;
    calls.clear();
    // Value-initialised, so hooks not assigned below stay null.
    sQENBEHAVIOURLIB lib{};
    lib.RegisterBehaviours = [] { calls.push_back("RegisterBehaviours"); };
    lib.NewGame = [](void*, int size) { calls.push_back("NewGame " + std::to_string(size)); };
    lib.StartLevel = [] { calls.push_back("StartLevel"); };
    lib.EndLevel = [] { calls.push_back("EndLevel"); };
    lib.SetSecurityDraw = [](int on) { calls.push_back("SetSecurityDraw " + std::to_string(on)); };
    lib.CountZVClass = [] { return 3; };
    lib.GetZVClassInfoPtr = [](int) { return const_cast<sQENZVCLASS*>(&RecordingClass); };
    lib.CountSurfaces = [] { return 9; };
    lib.Version = 1000;
    qenBL_SetBehaviourLibrary(&lib);
    lib.CountZVClass = nullptr; // the engine works on its own copy

    qenBL_RegisterBehaviours();
    qenBL_NewGame(nullptr, 64);
    qenBL_StartLevel();
    qenBL_EndLevel();
    qenBL_SetSecurityDraw(1);
    qenBL_AutoCheck(nullptr); // not provided: nothing happens
    EXPECT_EQ(calls, (std::vector<std::string>{"RegisterBehaviours", "NewGame 64", "StartLevel",
                                               "EndLevel", "SetSecurityDraw 1"}));
    EXPECT_EQ(qenBL_CountZVClass(), 3);
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(0), &RecordingClass);
    EXPECT_EQ(qenBL_CountSurfaces(), 9);
    EXPECT_EQ(qenBehaviourLib.Version, 1000);
}

} // namespace
