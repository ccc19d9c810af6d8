/*
 * Checks how update groups share out calls between registered entries and how the registry of
 * groups behaves. Most tests install a callback that looks up the called object's name by address
 * and appends it to a shared log, so a frame becomes a string such as "ABC". A helper starts and
 * updates a group frame by frame and returns those strings, which show the budget, the cursor kept
 * between frames and the effect of removals. The fixture empties the log and name table and
 * initializes the group system before each test, then releases it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CORE/Qen/Qen_STS.h"
#include "QenFixture.h"
#include "support/FakeClock.h"

namespace {

std::vector<std::string> gCalls;
std::map<const void*, std::string> gNames;

// An object that was never named is logged as an empty string, because the map lookup inserts one.
void RecordCall(sSTS* entry) {
    gCalls.push_back(gNames[entry->pObject]);
}

// Update events carry their float time as raw bits in an integer; memcpy reads them back without
// breaking the aliasing rules.
float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

class UpdateGroupTest : public QenTest {
protected:
    void SetUp() override {
        QenTest::SetUp();
        gCalls.clear();
        gNames.clear();
        SetRunning(true);
        qenSTS_Initialize();
    }
    void TearDown() override {
        qenSTS_Release();
        QenTest::TearDown();
    }
    // Plain records named by a capital letter: the recording callback only names them.
    sQENOBJECT* Letter(char c) {
        // Only 'A' to 'Z' index inside the array. The same letter gives the same address, so it
        // can be asked for again to identify an entry.
        sQENOBJECT* o = &letters_[c - 'A'];
        gNames[o] = std::string(1, c);
        return o;
    }
    std::vector<sQENOBJECT*> Register(CSTSGroup* group, const std::string& names) {
        std::vector<sQENOBJECT*> objects;
        for (char c : names) {
            EXPECT_NE(group->RegisterObj(Letter(c), 0), nullptr);
            objects.push_back(Letter(c));
        }
        return objects;
    }
    // Calls of each frame, joined.
    std::vector<std::string> Frames(CSTSGroup* group, int frames, float dt = 0.1f) {
        std::vector<std::string> out;
        for (int i = 0; i < frames; ++i) {
            // Clearing here keeps each string to its own frame; a frame without calls yields "".
            gCalls.clear();
            group->StartGroupUpdate();
            group->Update(dt);
            std::string frame;
            for (const std::string& c : gCalls) {
                frame += c;
            }
            out.push_back(frame);
        }
        return out;
    }

    // Stands still until a test sets a step, so a nonzero budget is then not used up and the end
    // of the round stops the frame.
    FakeClock clock_;
    sQENOBJECT letters_[26]{};
};

TEST_F(UpdateGroupTest, BudgetBoundsEachFrameAndRoundRobinGoesOn) {
    struct Case {
        const char* what;
        float maxTime;    // in frames
        uint32_t perCall; // cycles
        const char* entries;
        // The cursor carries over: with five entries and three calls a frame, ABC is followed by
        // D, E and, after wrapping, A; the third frame resumes at B.
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"budget 0: one entry a frame", 0.0f, 0, "ABC", {"A", "B", "C", "A"}},
        {"budget 0, slow calls", 0.0f, 5000000, "ABC", {"A", "B", "C", "A"}},
        {"within budget: each once, then stop", 1.0f, 0, "ABC", {"ABC", "ABC"}},
        // 1 ms a call, budget 2.5 ms: the third call uses it up.
        {"budget of three calls", 0.15f, 1000000, "ABCDE", {"ABC", "DEA", "BCD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSTSGroup* group = qenSTS_CreateGroup(c.maxTime);
        ASSERT_NE(group, nullptr);
        group->Callback = RecordCall;
        Register(group, c.entries);
        clock_.setStepPerRead(c.perCall);
        EXPECT_EQ(Frames(group, int(c.frames.size())), c.frames);
        delete group;
    }
}

TEST_F(UpdateGroupTest, DefaultCallbackSendsUpdateWithTheTimeSinceTheLastCall) {
    CSTSGroup* group = qenSTS_SpawnGroup(0.0f, nullptr);
    ASSERT_NE(group, nullptr);
    sQENOBJECT* a = WithBehaviour(Node(1));
    sQENOBJECT* b = WithBehaviour(Node(1));
    sQENOBJECT* c = WithBehaviour(Node(1));
    for (sQENOBJECT* o : {a, b, c}) {
        ASSERT_NE(group->RegisterObj(o, 0), nullptr);
    }
    gEvents.clear();
    // A budget of 0 allows one call a frame, so three frames are needed to reach a, b and c once
    // each.
    for (float dt : {0.1f, 0.2f, 0.3f}) {
        qenSTS_UpdateAllGroups(dt);
    }
    ASSERT_EQ(gEvents.size(), 3u);
    const sQENOBJECT* receivers[] = {a, b, c};
    // Waiting time adds up over skipped frames: c is first called in the third frame and gets 0.1
    // + 0.2 + 0.3 = 0.6.
    const float waited[] = {0.1f, 0.1f + 0.2f, 0.1f + 0.2f + 0.3f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<0>(gEvents[i]), QEN_EVENT_UPDATE);
        EXPECT_EQ(std::get<1>(gEvents[i]), receivers[i]);
        EXPECT_FLOAT_EQ(FromBits(std::get<3>(gEvents[i])), waited[i]);
        EXPECT_EQ(std::get<4>(gEvents[i]), 1u);
    }
}

TEST_F(UpdateGroupTest, RequestedTimeIsOneCallAndRemovalsKeepTheRound) {
    CSTSGroup* group = qenSTS_CreateGroup(1.0f); // roomy budget, frozen clock
    group->Callback = RecordCall;
    Register(group, "AB");
    ASSERT_NE(group->RequestTime(Letter('X'), 0), nullptr);
    EXPECT_EQ(Frames(group, 2), (std::vector<std::string>{"ABX", "AB"}));
    EXPECT_EQ(group->Count, 2);

    // Removing the entry the round started at ends the round; the group empties.
    delete group;
    group = qenSTS_CreateGroup(1.0f);
    group->Callback = RecordCall;
    for (char c : std::string("PQR")) {
        group->RequestTime(Letter(c), 0);
    }
    // Each entry leaves after its single call, so three frames drain the group and the fourth runs
    // on an empty one.
    EXPECT_EQ(Frames(group, 4), (std::vector<std::string>{"P", "Q", "R", ""}));
    EXPECT_EQ(group->Count, 0);
    delete group;

    // The round started at C; A, before it, leaves: B and C are still called once each.
    group = qenSTS_CreateGroup(0.0f);
    group->Callback = RecordCall;
    std::vector<sQENOBJECT*> abc = Register(group, "ABC");
    Frames(group, 2); // A, B: the cursor is at C
    group->SetMaxTime(1.0f);
    // Marks A as a one-call entry. The frame runs C, wraps to A, which leaves, then B, and stops
    // on reaching C again: "CAB". The next round has just C and B.
    group->pEntries[0].RemoveAfterCall = 1;
    EXPECT_EQ(Frames(group, 2), (std::vector<std::string>{"CAB", "CB"}));

    // Entries removed between frames leave the cursor past the end.
    EXPECT_EQ(group->UnregisterObj(abc[2], 0), 1);
    EXPECT_EQ(Frames(group, 1), (std::vector<std::string>{"B"}));
    delete group;
}

TEST_F(UpdateGroupTest, RegistryFindsSpawnsAndReleasesGroups) {
    CSTSGroup* five = qenSTS_SpawnGroup(5, 0.5f, nullptr);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->Callback, &stsUpdate);
    // The budget is passed in frames but stored in seconds, at 1/60 s a frame: 0.5 becomes about
    // 0.00833.
    EXPECT_FLOAT_EQ(five->MaxTime, 0.5f * 0.016666668f);
    // Spawning an id that is already registered returns the existing group.
    EXPECT_EQ(qenSTS_SpawnGroup(5, 9.0f, RecordCall), five);
    CSTSGroup* one = qenSTS_SpawnGroup(0.1f, nullptr);
    CSTSGroup* two = qenSTS_SpawnGroup(0.1f, nullptr);
    ASSERT_TRUE(one && two);
    // Without a given id the spawn picks one itself: 1 and 2 here, although 5 is already taken.
    EXPECT_EQ(one->Id, 1);
    EXPECT_EQ(two->Id, 2);
    EXPECT_EQ(qenSTS_GetGroup(2), two);
    EXPECT_EQ(qenSTS_GetGroup(3), nullptr);
    CSTSGroup* loose = qenSTS_CreateGroup(0.1f);
    EXPECT_EQ(loose->Id, 0);
    EXPECT_EQ(qenSTS_GetGroup(0), nullptr); // not registered

    // Registration by id spawns the group; a pair registers once; the flag stays after
    // unregistering until normal update is asked for.
    sQENOBJECT* o = Node(1);
    ASSERT_NE(qenSTS_RegisterObj(7, o, 3), nullptr);
    EXPECT_EQ(qenSTS_RegisterObj(7, o, 3), nullptr);
    EXPECT_NE(qenSTS_RegisterObj(7, o, 4), nullptr);
    EXPECT_TRUE(o->Flags & QEN_OBFLAG_GROUPUPDATE);
    EXPECT_EQ(qenSTS_GetGroup(7)->MaxTime, 0.0f);
    EXPECT_EQ(qenSTS_UnregisterObj(7, o, 3), 1);
    EXPECT_EQ(qenSTS_UnregisterObj(7, o, 3), 0);
    // Group 8 does not exist, so this returns 0. The pair (o, 4) stays in group 7 and produces the
    // "7" logged further down.
    EXPECT_EQ(qenSTS_UnregisterObj(8, o, 4), 0);
    EXPECT_TRUE(o->Flags & QEN_OBFLAG_GROUPUPDATE);
    qenSTS_SetNormalUpdate(o);
    EXPECT_FALSE(o->Flags & QEN_OBFLAG_GROUPUPDATE);

    // The entry array grows past its first 16 entries and keeps them.
    for (int i = 0; i < 20; ++i) {
        // The object may be null; the differing second value keeps the pairs distinct.
        ASSERT_NE(loose->RegisterObj(nullptr, uint32_t(i)), nullptr);
    }
    EXPECT_EQ(loose->Count, 20);
    EXPECT_EQ(loose->Capacity, 32);
    int index = -1;
    EXPECT_EQ(loose->GetObjectIdx(nullptr, 19, &index), 1);
    EXPECT_EQ(index, 19);
    delete loose;

    // Every registered group is updated once a frame, last registered first.
    for (CSTSGroup* g : {five, one, two}) {
        g->Callback = RecordCall;
        sQENOBJECT* member = Letter(char('A' + g->Id));
        // Replaces the letter that Letter just stored, so the log shows group ids.
        gNames[member] = std::to_string(g->Id);
        g->RegisterObj(member, 0);
    }
    qenSTS_GetGroup(7)->Callback = RecordCall;
    gNames[o] = "7";
    gCalls.clear();
    qenSTS_UpdateAllGroups(0.1f);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"7", "2", "1", "5"}));

    // Unregistering empties the group but does not free it: its count is read afterwards and the
    // test deletes it.
    EXPECT_EQ(qenSTS_UnregisterGroup(two), 1);
    EXPECT_EQ(qenSTS_UnregisterGroup(two), 0);
    EXPECT_EQ(two->Count, 0);
    EXPECT_EQ(qenSTS_GetGroup(2), nullptr);
    delete two;

    // TearDown releases again, so a second release has to be harmless.
    qenSTS_Release();
    EXPECT_EQ(qenSTS_GetGroup(5), nullptr);
    EXPECT_EQ(stsGlobalGroup.Count, 0);
    EXPECT_EQ(stsGlobalGroup.pEntries, nullptr);
}

} // namespace
