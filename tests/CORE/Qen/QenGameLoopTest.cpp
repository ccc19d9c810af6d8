/*
 * Checks the order in which the game loop starts, updates, draws and ends a level. Events, library
 * hooks and audio updates go through Log into gLog, while the fake graphics context keeps its own
 * call list; Merged joins the two by the call count stored with each entry. The tests give objects
 * short names, run one loop function and compare the resulting text with the expected sequence.
 * Since the logs are globals, the fixture clears them before each test, and a test that clears the
 * graphics calls must clear gLog with them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CORE/Aud/AudContext.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_STS.h"
#include "CORE/ScriptVM/QenVS.h"
#include "QenFixture.h"
#include "support/FakeGfxContext.h"

namespace {

// One log for events, library hooks and audio, each entry marked with how many graphics
// calls came before it, so the whole sequence can be read in order.
struct LogEntry {
    size_t gfxBefore;
    std::string text;
};
std::vector<LogEntry> gLog;
FakeGfxContext* gGfx = nullptr;
std::map<const sQENOBJECT*, std::string> gNames;

void Log(const std::string& text) {
    // The call count at this moment is the entry's place in the merged sequence; it is 0 when no
    // graphics context is set.
    gLog.push_back({gGfx ? gGfx->calls().size() : 0, text});
}

std::string NameOf(const sQENOBJECT* o) {
    auto it = gNames.find(o);
    return it == gNames.end() ? "?" : it->second;
}

// Events of the loop, without the registry's and the attach's own.
bool LoopEvent(const Ev& ev) {
    const int event = std::get<0>(ev);
    // Event 3 still passes, as the draw test expects it for a destroyed object.
    return event > int(QEN_EVENT_INITIALIZE);
}

class RecordingAud : public cAUDCONTEXT {
public:
    // The initializer reads the old context before the body replaces it, so the destructor can put
    // it back. As a fixture member this object covers exactly one test.
    RecordingAud() : previous_(pAudContext) { pAudContext = this; }
    ~RecordingAud() override { pAudContext = previous_; }
    void Update(float dt) override { Log("AudUpdate(" + fakeArg(dt) + ")"); }

private:
    cAUDCONTEXT* previous_;
};

// Time steps travel in an event's HiParm as raw float bits; copying the bytes recovers the value
// without a numeric conversion.
float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

class GameLoopTest : public QenTest {
protected:
    void SetUp() override {
        // The base goes first because it resets gOnEvent to null; a hook set earlier would be
        // lost.
        QenTest::SetUp();
        gLog.clear();
        gNames.clear();
        gGfx = &gfx_;
        sQENBEHAVIOURLIB lib{};
        lib.StartLevel = [] { Log("StartLevel"); };
        lib.EndLevel = [] { Log("EndLevel"); };
        qenBL_SetBehaviourLibrary(&lib);
        gOnEvent = [](const Ev& ev) {
            if (LoopEvent(ev)) {
                Log(std::to_string(std::get<0>(ev)) + " " +
                    (std::get<1>(ev) ? NameOf(std::get<1>(ev)) : "-"));
            }
            // Every event is answered with 1, including those kept out of the log.
            return 1;
        };
    }
    void TearDown() override {
        // A test that ended its level itself has cleared the running flag, so the level is not
        // ended twice.
        if (engine_ && (engine_->Flags & QEN_ENFLAG_RUNNING)) {
            qenGL_End();
        }
        gGfx = nullptr;
        QenTest::TearDown();
    }
    sQENOBJECT* Named(const std::string& name, sQENOBJECT* o) {
        gNames[o] = name;
        return o;
    }
    sQENOBJECT* Updating(sQENOBJECT* o) {
        // The object must already have a behaviour, hence the nesting Updating(WithBehaviour(...))
        // in the tests.
        o->pBehaviour->Flags |= QEN_BHV_UPDATE;
        return o;
    }
    // The log only.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const LogEntry& e : gLog) {
            out.push_back(e.text);
        }
        return out;
    }
    // Graphics calls and log entries merged in call order.
    std::vector<std::string> Merged() const {
        std::vector<std::string> out;
        size_t next = 0;
        const auto& calls = gfx_.calls();
        // The loop goes one past the last call so that entries logged after it are still written
        // out. With one call and entries marked 0 and 1, the result is entry, call, entry.
        for (size_t i = 0; i <= calls.size(); ++i) {
            // Works because the marks only grow while the call list is not cleared. An entry with
            // a mark beyond the list's size would be left out, together with those behind it.
            while (next < gLog.size() && gLog[next].gfxBefore == i) {
                out.push_back(gLog[next++].text);
            }
            if (i < calls.size()) {
                out.push_back(calls[i]);
            }
        }
        return out;
    }

    FakeGfxContext gfx_;
    RecordingAud aud_;
};

TEST_F(GameLoopTest, StartRunsLibraryWorldAndPassesInOrder) {
    // This function records events sent without a receiver, which the log shows as "-": here event
    // 10.
    qenBH_Register(5, RecordingEventFnc);
    // Tag 0 gets neither the start nor the post-start event, so this name must be missing from the
    // log although the object has a behaviour.
    sQENOBJECT* hidden = Named("hidden", WithBehaviour(Node(0)));
    sQENOBJECT* a = Named("a", WithBehaviour(Node(2)));
    Named("plain", Node(3));
    sQENOBJECT* b = Named("b", WithBehaviour(Node(5)));
    sQENOBJECT* camera = qenOB_Create(QEN_OBJECT_CAMERA, 4, 0);
    // A's start creates an object in a later tag: it is not started by the pass, but it is
    // post-started.
    sQENOBJECT* spawned = nullptr;
    gOnEvent = [&](const Ev& ev) {
        if (LoopEvent(ev)) {
            Log(std::to_string(std::get<0>(ev)) + " " +
                (std::get<1>(ev) ? NameOf(std::get<1>(ev)) : "-"));
        }
        // The new object's tag 9 lies after a's tag 2, so a pass that simply walked on would reach
        // it and log "7 spawned".
        if (std::get<0>(ev) == QEN_EVENT_STARTGAME && std::get<1>(ev) == a) {
            spawned = Named("spawned", WithBehaviour(Node(9)));
        }
        return 1;
    };
    // Cell updates reach every used tag, tag 0 included.
    // Static: the objects keep the table until the fixture releases them.
    static std::vector<std::string> cellLog;
    cellLog.clear();
    static sQENVTABLE table;
    // The table is copied before one entry is changed, so other nodes keep the original. Only
    // hidden and b point to the copy, which is why cellLog names just those two.
    table = *hidden->pVTable;
    table.UpdateCellID = [](sQENOBJECT* o) { cellLog.push_back(NameOf(o)); };
    hidden->pVTable = &table;
    b->pVTable = &table;
    // From here stale state is planted in the timers, the after-draw slot, the debug lines, the
    // destroy count and the draw mask; the checks at the end want each of them reset by the start.
    engine_->Timers[3].pObject = a;
    engine_->pAfterDraw = a;
    std::strcpy(DbgStr.line[4], "old");
    DbgStr.count = 5;
    engine_->DestroyCount = 2; // left by an earlier run that ended before its flush
    engine_->DrawMask = 0x30;
    gEvents.clear();

    qenGL_Start();

    ASSERT_NE(spawned, nullptr);
    EXPECT_TRUE(spawned->Flags & QEN_OBFLAG_CREATEDINGAME);
    // Event 7 runs through all objects before event 8 begins, and the library's StartLevel comes
    // ahead of both.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"StartLevel", "10 -", "7 a", "7 b", "8 a", "8 b",
                                                 "8 spawned"}));
    EXPECT_EQ(gfx_.callsTo("NotifyStartGame").size(), 1u);
    EXPECT_EQ(Merged().back(), "NotifyStartGame()");
    // The shared data's graphics are set up anew: map slots reset, the level palette installed.
    EXPECT_EQ(gfx_.callsTo("ResetMapSlots").size(), 1u);
    EXPECT_EQ(gfx_.callsTo("SetColorTable"),
              (std::vector<std::string>{
                  fakeCall("SetColorTable", static_cast<void*>(engine_->Palette))}));
    EXPECT_EQ(cellLog, (std::vector<std::string>{"hidden", "b"}));
    EXPECT_EQ(qenGL_GetCurrentCamera(), camera);
    EXPECT_EQ(engine_->pAfterDraw, nullptr);
    EXPECT_EQ(engine_->Timers[3].pObject, nullptr);
    // Compared as a whole, so a flag left over from the start pass fails the test too.
    EXPECT_EQ(engine_->Flags, QEN_ENFLAG_RUNNING);
    EXPECT_EQ(engine_->DestroyCount, 0);
    EXPECT_EQ(engine_->DrawMask, 0u);
    EXPECT_EQ(DbgStr.count, 0);
    EXPECT_EQ(DbgStr.line[4][0], 0);
    (void)hidden;
}

TEST_F(GameLoopTest, UpdateDrivesTimersObjectsGroupsAndAudioOnScaledTime) {
    sQENOBJECT* early = Named("early", Updating(WithBehaviour(Node(2))));
    sQENOBJECT* idle = Named("idle", WithBehaviour(Node(3)));
    sQENOBJECT* grouped = Named("grouped", Updating(WithBehaviour(Node(4))));
    // Carries the update flag but sits in tag 0, so no update may be logged for it.
    Named("tag0", Updating(WithBehaviour(Node(0))));
    qenGL_Start();
    ASSERT_NE(qenSTS_RegisterObj(7, grouped, 0), nullptr);
    idle->Flags |= QEN_OBFLAG_DRAWN;
    // The timer has 0.01 s to run, less than one frame, so its alarm goes off in the first update
    // and brings the 9 along as LoParm. Being one-shot, it is absent from the second frame.
    engine_->Timers[0] = sQENTIMER{early, 0.01f, 0.01f, QEN_TIMER_ONESHOT, 9};
    qenGE_SetGameSpeed(2.0f);
    // Created during the pass: in a tag not reached yet it is updated this frame, in the
    // tag being walked only from the next one.
    sQENOBJECT* late = nullptr;
    sQENOBJECT* same = nullptr;
    gOnEvent = [&](const Ev& ev) {
        sQENOBJECT* o = std::get<1>(ev);
        if (!LoopEvent(ev)) {
            return 1;
        }
        Log(std::to_string(std::get<0>(ev)) + " " + NameOf(o) + " " +
            fakeArg(FromBits(std::get<3>(ev))) + " " + std::to_string(std::get<4>(ev)));
        // The test on late makes the creation happen once; early is updated again in the second
        // frame.
        if (std::get<0>(ev) == QEN_EVENT_UPDATE && o == early && !late) {
            late = Named("late", Updating(WithBehaviour(Node(8))));
            same = Named("same", Updating(WithBehaviour(Node(2))));
        }
        return 1;
    };
    gLog.clear();

    // A step of 0 is taken as 1/60 s: objects get 0.016666668 * 2, while the audio gets the
    // unscaled step.
    qenGL_Update(0.0f); // one frame at 60 Hz, twice as fast

    const std::string sdt = fakeArg(0.016666668f * 2.0f);
    // The grouped object appears once, with LoParm 1, so the plain object pass must have passed it
    // over despite its update flag.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "18 early " + fakeArg(FromBits(0)) + " 9", // the timer's alarm
                           "15 early " + sdt + " 0",
                           "15 late " + sdt + " 0",
                           "15 grouped " + sdt + " 1", // from its group
                           "AudUpdate(" + fakeArg(0.016666668f) + ")",
                       }));
    EXPECT_FALSE(idle->Flags & QEN_OBFLAG_DRAWN);
    EXPECT_EQ(engine_->Flags & QEN_ENFLAG_UPDATING, 0);

    gLog.clear();
    qenGL_Update(0.05f);
    const std::string sdt2 = fakeArg(0.05f * 2.0f);
    // New objects of equal priority go to the front of their tag's list, so same now comes before
    // early. The step of 0.05 reaches objects as 0.1 and the audio as 0.05.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "15 same " + sdt2 + " 0",
                           "15 early " + sdt2 + " 0",
                           "15 late " + sdt2 + " 0",
                           "15 grouped " + sdt2 + " 1",
                           "AudUpdate(" + fakeArg(0.05f) + ")",
                       }));
}

TEST_F(GameLoopTest, UpdateDoesNothingWithClockOffOrOnlyTagZero) {
    sQENOBJECT* o = Named("o", Updating(WithBehaviour(Node(0))));
    qenGL_Start();
    engine_->Timers[0] = sQENTIMER{o, 0.01f, 0.01f, QEN_TIMER_ONESHOT, 0};
    gLog.clear();

    qenGL_Update(0.1f); // only tag 0 is used
    EXPECT_TRUE(gLog.empty());
    // The timer had only 0.01 s left against a step of 0.1, so its still being set shows that
    // timers were not run either.
    EXPECT_NE(engine_->Timers[0].pObject, nullptr);

    // With a used tag above 0 the first reason to do nothing is gone, and the stopped clock alone
    // must keep the log empty.
    qenOB_Create(QEN_OBJECT_XNODE, 3, 0);
    qenGE_SetGameClock(0);
    qenGE_SetGameSpeed(3.0f);
    qenGL_Update(0.1f);
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(global_->GameSpeed, 3.0f); // the pending speed is still applied
    EXPECT_EQ(global_->SpeedChangePending, 0);
}

TEST_F(GameLoopTest, DrawFlushesDestroysThenDrawsInOrder) {
    sQENOBJECT* before = Named("before", WithBehaviour(Node(1)));
    sQENOBJECT* after = Named("after", WithBehaviour(Node(1)));
    sQENOBJECT* doomed = Named("doomed", WithBehaviour(Node(2)));
    qenGL_Start();
    EXPECT_EQ(qenGL_RegisterBeforeDraw(before), nullptr);
    EXPECT_EQ(qenGL_RegisterAfterDraw(after), nullptr);
    qenOB_Destroy(doomed);
    EXPECT_EQ(qenOB_GetFirstByTag(2), doomed); // only queued
    // The ring holds 17 lines: the oldest shown is the second.
    for (int i = 0; i < 17; ++i) {
        qenVS_DbgAddLine(("line " + std::to_string(i)).c_str());
    }
    // Replaces the fixture's hook to look at the engine from inside the draw: at the before-draw
    // event the drawing flag is set and tag 2 is already empty.
    gOnEvent = [&](const Ev& ev) {
        if (!LoopEvent(ev)) {
            return 1;
        }
        if (std::get<0>(ev) == QEN_EVENT_BEFOREDRAW) {
            Log("flags " + std::to_string(engine_->Flags) + " tag2 " +
                (qenOB_GetFirstByTag(2) ? "used" : "empty"));
        }
        Log(std::to_string(std::get<0>(ev)) + " " + NameOf(std::get<1>(ev)));
        return 1;
    };
    // Both logs are cleared together, or the marks in gLog would no longer match positions in the
    // call list.
    gfx_.clear();
    gLog.clear();

    qenGL_Draw();

    std::vector<std::string> expected = {
        "9 doomed", // the queued destroy comes first
        "3 doomed",
        "ResetClipRect()",
        "SetWT_Override(null)",
        "SetWorldTransform(null)",
        "SetMap(255)",
        "SetRenderModel(0)",
        "flags " + std::to_string(QEN_ENFLAG_RUNNING | QEN_ENFLAG_DRAWING) + " tag2 empty",
        "24 before",
        "FlushTransparency()",
        "SetWorldTransform(null)",
        "SetMap(255)",
        "SetRenderModel(0)",
        "GetCameraFrom",
        "FlushTransparency()",
        "25 after",
        "SetMode2D(1)",
        "SetFont(1)",
    };
    for (int i = 0; i < 16; ++i) {
        const std::string text = fakeArg(("line " + std::to_string(i + 1) + "\n").c_str());
        const int y = 90 + 16 * i;
        expected.push_back("Set2DColor(128)");
        expected.push_back("TextOutG(" + text + ", 72, " + std::to_string(y + 2) + ", 0, 0)");
        expected.push_back("Set2DColor(" + std::to_string(0xFFFFFF80u) + ")");
        expected.push_back("TextOutG(" + text + ", 70, " + std::to_string(y) + ", 0, 0)");
    }
    expected.push_back("SetMode2D(0)");
    std::vector<std::string> merged = Merged();
    // The camera read's argument is an address.
    for (std::string& line : merged) {
        if (line.rfind("GetCameraFrom", 0) == 0) {
            line = "GetCameraFrom";
        }
    }
    EXPECT_EQ(merged, expected);
    EXPECT_EQ(engine_->Flags, QEN_ENFLAG_RUNNING);
}

TEST_F(GameLoopTest, TheDestroyFlushLeavesNoFreedObjectInTheAfterScenePass) {
    sQENOBJECT* kept = Named("kept", WithBehaviour(Node(1)));
    sQENOBJECT* doomed = Named("doomed", WithBehaviour(Node(2)));
    qenGL_Start();
    EXPECT_EQ(qenGL_RegisterBeforeDraw(kept), nullptr);
    qenOB_Destroy(doomed); // queued: the draw frees it
    // Pushed after the destroy was queued, so the list holds an object that the draw is about to
    // free.
    ASSERT_NE(gfxPushTOC(doomed), nullptr);
    ASSERT_NE(gfxPushTOC(kept), nullptr);
    std::vector<sQENOBJECT*> queued;
    gOnEvent = [&](const Ev& ev) {
        if (std::get<0>(ev) == QEN_EVENT_BEFOREDRAW) {
            // The before-draw event comes after the destroy flush and before the after-scene pass,
            // so this copy shows what that pass would find. The later comparison uses addresses
            // only and does not touch the freed object.
            queued.assign(TOCObject, TOCObject + nTOCObject);
        }
        return 1;
    };
    qenGL_Draw();
    EXPECT_EQ(queued, std::vector<sQENOBJECT*>{kept});
}

TEST_F(GameLoopTest, EndSendsEndPassThenReleasesAndCleans) {
    qenBH_Register(5, RecordingEventFnc);
    Named("hidden", WithBehaviour(Node(0)));
    Named("a", WithBehaviour(Node(1)));
    Named("b", WithBehaviour(Node(6)));
    qenGL_Start();
    CSTSGroup* group = qenSTS_SpawnGroup(0.5f, nullptr);
    ASSERT_NE(group, nullptr);
    qenGL_Stop();
    // The name is cut to 31 characters, leaving "a_level_name_longer_than_thirty".
    qenGL_LevelSwitch("a_level_name_longer_than_thirty_one_chars");
    gOnEvent = [&](const Ev& ev) {
        if (!LoopEvent(ev)) {
            return 1;
        }
        // The suffix shows which events fall inside the end pass: the 9s for a and b do, the
        // closing event 11 does not. The object in tag 0 gets no 9.
        Log(std::to_string(std::get<0>(ev)) + " " +
            (std::get<1>(ev) ? NameOf(std::get<1>(ev)) : "-") +
            ((engine_->Flags & QEN_ENFLAG_ENDPASS) ? " pass" : ""));
        return 1;
    };
    gfx_.clear();
    gLog.clear();

    qenGL_End();

    EXPECT_EQ(Merged(), (std::vector<std::string>{"NotifyEndGame()", "9 a pass", "9 b pass",
                                                  "EndLevel", "11 -", "CleanCache()"}));
    EXPECT_EQ(qenSTS_GetGroup(group->Id), nullptr);
    EXPECT_EQ(engine_->Flags, QEN_ENFLAG_LEVELSWITCH);
    EXPECT_STREQ(engine_->NextLevel, "a_level_name_longer_than_thirty");
}

TEST_F(GameLoopTest, RegistrationsReturnThePreviousHolder) {
    sQENOBJECT* a = Node(1);
    sQENOBJECT* b = Node(1);
    using Setter = sQENOBJECT* (*)(sQENOBJECT*);
    // Each round goes from empty to a, to b and back to empty, so no slot is left holding an
    // object when the loop moves on.
    for (Setter set : {qenGL_SetCurrentCamera, qenGL_SetInputFocus, qenGL_RegisterBeforeDraw,
                       qenGL_RegisterAfterDraw, qenGL_RegisterPreSceneDraw}) {
        EXPECT_EQ(set(a), nullptr);
        EXPECT_EQ(set(b), a);
        EXPECT_EQ(set(nullptr), b);
    }
    WithBehaviour(a);
    gNames[a] = "a";
    qenGL_RegisterPreSceneDraw(a);
    qenGL_PreSceneDraw();
    EXPECT_EQ(Texts(), std::vector<std::string>{"23 a"});

    qenEN_SetCurrent(nullptr);
    EXPECT_EQ(qenGL_GetCurrentCamera(), nullptr);
    EXPECT_EQ(qenGL_SetInputFocus(a), nullptr);
    qenGL_PreSceneDraw(); // no engine: nothing to send to
    EXPECT_EQ(Texts(), std::vector<std::string>{"23 a"});
    // The fixture's TearDown releases whichever engine is current, so this one has to be current
    // again.
    qenEN_SetCurrent(engine_);
}

} // namespace
