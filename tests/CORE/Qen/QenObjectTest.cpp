/*
 * Exercises the engine's object records from creation to destruction, plus the operation tables
 * they answer through. A test makes objects by type, tag and priority, then reads the shared state
 * straight from qenEngine: the chain of used tags, the pool counts and the destroy queue. Whether
 * the engine runs decides the path of a destruction: stopped, qenOB_Destroy releases at once;
 * running, it queues the object and qenOB_FlushDestroyQueue does the release. Recorded events,
 * traces and graphics calls show what happened and in which order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CORE/BLib/Sat.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_STS.h"
#include "QenFixture.h"
#include "support/FakeGfxContext.h"
#include "support/TraceRecorder.h"

namespace {

// Follows NextUsed from FirstTag; -1 ends the chain, so an engine without objects gives an empty
// list.
std::vector<int16_t> UsedTags() {
    std::vector<int16_t> tags;
    for (int16_t t = qenEngine->FirstTag; t != -1; t = qenEngine->pTags[t].NextUsed) {
        tags.push_back(t);
    }
    return tags;
}

// Follows PrevUsed from LastTag but inserts at the front, so the result reads in the same order as
// UsedTags and a broken back link shows as a difference between the two.
std::vector<int16_t> UsedTagsBackwards() {
    std::vector<int16_t> tags;
    for (int16_t t = qenEngine->LastTag; t != -1; t = qenEngine->pTags[t].PrevUsed) {
        tags.insert(tags.begin(), t);
    }
    return tags;
}

using ObjectTest = QenTest;

TEST_F(ObjectTest, TagChainStaysAscendingAsTagsFillAndEmpty) {
    sQENOBJECT* a = Node(5);
    sQENOBJECT* b = Node(9);
    sQENOBJECT* c = Node(2); // below every used tag: becomes first
    sQENOBJECT* d = Node(7); // between 5 and 9
    sQENOBJECT* e = Node(7);
    EXPECT_EQ(UsedTags(), (std::vector<int16_t>{2, 5, 7, 9}));
    // Both link directions are compared because an insertion in the middle, such as 7 between 5
    // and 9, has to mend four links.
    EXPECT_EQ(UsedTagsBackwards(), UsedTags());
    EXPECT_EQ(qenEngine->LastTag, 9);

    // Newest first inside a tag.
    EXPECT_EQ(qenOB_GetFirstByTag(7), e);
    EXPECT_EQ(qenOB_GetNextByTag(e), d);
    EXPECT_EQ(qenOB_GetLastByTag(7), d);
    EXPECT_EQ(qenOB_GetPrevByTag(d), e);
    EXPECT_EQ(qenTM_GetChainLenght(7), 2);
    EXPECT_EQ(qenTM_GetChainLenght(3), 0);

    qenOB_Destroy(c); // last object of the first tag
    EXPECT_EQ(UsedTags(), (std::vector<int16_t>{5, 7, 9}));
    qenOB_Destroy(b); // last object of the last tag
    EXPECT_EQ(qenEngine->LastTag, 7);
    // Tag 7 still holds d, so the tag stays in the chain and d becomes its head with no
    // predecessor.
    qenOB_Destroy(e);
    EXPECT_EQ(UsedTags(), (std::vector<int16_t>{5, 7}));
    EXPECT_EQ(qenOB_GetFirstByTag(7), d);
    EXPECT_EQ(d->pPrev, nullptr);

    // Moving the lone object of tag 5 to tag 12 closes one tag and opens another behind 7: the
    // chain goes from 5, 7 to 7, 12.
    EXPECT_EQ(qenTM_SetObjectTag(a, 12), 12);
    EXPECT_EQ(UsedTags(), (std::vector<int16_t>{7, 12}));
    qenOB_Destroy(a);
    qenOB_Destroy(d);
    EXPECT_EQ(qenEngine->FirstTag, -1);
    EXPECT_EQ(qenEngine->LastTag, -1);
    // A tag that leaves the chain has its own links reset to -1, so no stale neighbour is left in
    // its entry.
    EXPECT_EQ(qenEngine->pTags[7].PrevUsed, -1);
    EXPECT_EQ(qenEngine->pTags[7].NextUsed, -1);
}

TEST_F(ObjectTest, LookUpsFollowTheTagChain) {
    EXPECT_EQ(qenOB_FindFirstByType(QEN_OBJECT_XNODE), nullptr);
    sQENOBJECT* n3 = Node(3);
    sQENOBJECT* cam = qenOB_Create(QEN_OBJECT_CAMERA, 3, 0);
    sQENOBJECT* n8 = Node(8);
    // UIDs are handed out in order of creation across types: n3 gets the first, the camera the
    // next and n8 the one after.
    EXPECT_EQ(n3->UID, QEN_FIRST_UID);
    EXPECT_EQ(n8->UID, QEN_FIRST_UID + 2);

    EXPECT_EQ(qenOB_FindFirstByType(QEN_OBJECT_XNODE), n3);
    EXPECT_EQ(qenOB_FindNextByType(n3), n8); // crosses into the next used tag
    EXPECT_EQ(qenOB_FindNextByType(n8), nullptr);
    EXPECT_EQ(qenOB_FindByUID(n8->UID), n8);
    EXPECT_EQ(qenOB_FindByUID(1), nullptr);

    WithBehaviour(cam);
    WithBehaviour(n8);
    // The search passes n3, which was given no behaviour, and finds cam behind it under the same
    // tag 3 before reaching n8 under tag 8.
    EXPECT_EQ(qenOB_FindFirstByBehaviour(RecordingEventFnc), cam);
    EXPECT_EQ(qenOB_FindNextByBehaviour(cam), n8);
    EXPECT_EQ(qenOB_FindNextByBehaviour(n8), nullptr);
}

TEST_F(ObjectTest, NewObjectStartsFromTheDefaultTable) {
    // Creation while the engine runs is what adds QEN_OBFLAG_CREATEDINGAME to the flags expected
    // below.
    SetRunning(true);
    sQENOBJECT* o = Node(1);
    EXPECT_EQ(o->Flags, QEN_OBFLAG_NEW | QEN_OBFLAG_CREATEDINGAME);
    EXPECT_EQ(o->pVTable, qenOB_GetDefaultVTable());
    EXPECT_EQ(o->ZoneId, -1);
    EXPECT_EQ(o->DrawStamp, 1u);
    const auto* xform = static_cast<const uint8_t*>(o->pTypeData);
    for (int i = 0; i < 96; ++i) {
        // The assertion stops at the first byte that is not zero and prints its offset.
        ASSERT_EQ(xform[i], 0) << i;
    }
}

TEST_F(ObjectTest, CreateRefusesWhatHasNoRoom) {
    struct Case {
        uint32_t type;
        int16_t tag;
        const char* trace; // null: silent
    };
    // Types without room and tags outside the table are refused; -1 also serves as the end mark of
    // the tag chain, so it can't name a tag. One type is turned away without a trace, which the
    // null entry stands for.
    const Case cases[] = {
        {QEN_OBJECT_SBV, 1, "\"Bad type\""},   {12345, 1, "\"Bad type\""},
        {QEN_OBJECT_UNUSED4096, 1, nullptr},   {QEN_OBJECT_XNODE, -1, "\"Bad tag\""},
        {QEN_OBJECT_XNODE, 16, "\"Bad tag\""},
    };
    for (const Case& c : cases) {
        TraceRecorder rec;
        EXPECT_EQ(qenOB_Create(c.type, c.tag, 0), nullptr) << c.type << " " << c.tag;
        // The line count is checked as well as the text, so a silent refusal must record nothing
        // and a loud one exactly one line.
        EXPECT_EQ(rec.lines().size(), c.trace ? 1u : 0u);
        if (c.trace) {
            EXPECT_TRUE(rec.contains(c.trace)) << rec.lines()[0];
        }
        // A refusal must not leave a record taken in either pool.
        EXPECT_EQ(qenEngine->pObjectPool->used, 0);
        EXPECT_EQ(qenEngine->pOverflowPool->used, 0);
    }
}

// An object needs two records, its own and its type data, and each can spill into the overflow
// pool separately. The test fills first the camera records and then the object records to see both
// kinds of spill.
TEST_F(ObjectTest, FullPoolsRefuseAtPriorityZeroAndOverflowOtherwise) {
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(qenOB_Create(QEN_OBJECT_CAMERA, 1, 0), nullptr);
    }
    {
        TraceRecorder rec;
        // Two cameras have used up the camera records. Priority 0 gives no right to the overflow
        // pool, so the third is refused.
        EXPECT_EQ(qenOB_Create(QEN_OBJECT_CAMERA, 1, 0), nullptr);
        EXPECT_TRUE(
            rec.contains("Too many objects of this kind(2)/Priority(0x00000000), mate!!!!"));
        EXPECT_EQ(qenEngine->pObjectPool->used, 2); // the object record went back
    }
    SetRunning(true);
    sQENOBJECT* spill = qenOB_Create(QEN_OBJECT_CAMERA, 1, 4);
    ASSERT_NE(spill, nullptr);
    EXPECT_TRUE(spill->Flags & QEN_OBFLAG_OVERFLOW);
    EXPECT_TRUE(spill->Flags & QEN_OBFLAG_CREATEDINGAME);
    // The camera's type data had to spill while the object pool still had room, so one object
    // straddles two pools.
    EXPECT_TRUE(satISSATPTR(qenEngine->pOverflowPool, spill->pTypeData));
    EXPECT_TRUE(satISSATPTR(qenEngine->pObjectPool, spill));

    // Nodes fill up the object pool; the assertion requires that the node records don't run out
    // first.
    while (qenEngine->pObjectPool->used < qenEngine->pObjectPool->capacity) {
        ASSERT_NE(Node(2), nullptr);
    }
    {
        TraceRecorder rec;
        EXPECT_EQ(Node(2), nullptr);
        EXPECT_TRUE(rec.contains("Too many objects /Priority(0x00000000), mate!!!!"));
    }
    // The reverse mix: the object record spills, while its node data still fits the pool of its
    // type.
    sQENOBJECT* both = Node(2, 64);
    ASSERT_NE(both, nullptr);
    EXPECT_TRUE(satISSATPTR(qenEngine->pOverflowPool, both));
    EXPECT_TRUE(satISSATPTR(qenEngine->pTypePools[0], both->pTypeData));
    // One overflow record is spill's type data, the other is the object record of both.
    EXPECT_EQ(qenEngine->pOverflowPool->used, 2);

    // Each record goes back to the pool it came from, whatever the mix.
    SetRunning(false);
    // With the engine stopped the destructions below take effect at once, so the counts can be
    // compared without a flush.
    const int nodesUsed = qenEngine->pTypePools[0]->used;
    const int objectsUsed = qenEngine->pObjectPool->used;
    qenOB_Destroy(both);
    qenOB_Destroy(spill);
    EXPECT_EQ(qenEngine->pOverflowPool->used, 0);
    // Each regular pool loses one record: the node pool the data of both, the object pool the
    // record of spill. Their other halves go back to the overflow pool.
    EXPECT_EQ(qenEngine->pTypePools[0]->used, nodesUsed - 1);
    EXPECT_EQ(qenEngine->pObjectPool->used, objectsUsed - 1);
}

namespace {
// Model records as their initialise sees them: whether every byte was still zero.
std::vector<std::pair<sQENOBJECT*, bool>> gModelInits;
// Installed as the initialise callback of the model type, so it reads the record as creation hands
// it over. It adds one entry per call, which also keeps the order in which the models were made.
void RecordModelInit(sQENOBJECT* object) {
    const auto* bytes = static_cast<const uint8_t*>(object->pTypeData);
    bool zero = true;
    for (size_t i = 0; i < sizeof(struct QEN_OBJECT_DELMORMESH); ++i) {
        zero = zero && bytes[i] == 0;
    }
    gModelInits.emplace_back(object, zero);
}
} // namespace

TEST_F(ObjectTest, ModelRecordFitsAnOverflowRecord) {
    // The previous entry is kept to be put back at the end, because the type table is shared with
    // the tests that follow.
    const sQENOBTYPEINFO saved = qenOB_SetTypeInfo(
        {QEN_OBJECT_DELMORMESH, int(sizeof(struct QEN_OBJECT_DELMORMESH)), RecordModelInit, -1});
    // The new type size has to be in the table before the rebuild, as the overflow record size
    // checked below must cover it.
    Rebuild(SmallConfig());
    gModelInits.clear();
    EXPECT_GE(qenEngine->OverflowRecordSize, int(sizeof(struct QEN_OBJECT_DELMORMESH)));
    EXPECT_GE(qenEngine->OverflowRecordSize, QEN_OVERFLOW_MIN_SIZE);
    sQENOBJECT* first = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 2);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->Flags & QEN_OBFLAG_OVERFLOW);

    // Dirty the overflow slots, then spill a model there: its whole record starts zeroed.
    sSAT* overflow = qenEngine->pOverflowPool;
    // The slots are addressed from 16 bytes into the pool.
    uint8_t* slots = reinterpret_cast<uint8_t*>(overflow) + 16;
    for (int k = 0; k < overflow->capacity; ++k) {
        // The first four bytes of each slot are left untouched and the rest is filled. With a
        // slotSize of 64, slot 1 is dirtied from byte 16 + 64 + 4 = 84 up to, but not including,
        // byte 144.
        std::memset(slots + k * overflow->slotSize + 4, 0xAB, size_t(overflow->slotSize) - 4);
    }
    sQENOBJECT* spill = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 2);
    ASSERT_NE(spill, nullptr);
    EXPECT_TRUE(spill->Flags & QEN_OBFLAG_OVERFLOW);
    // Both models must have been seen zeroed, and the second entry is the telling one, since its
    // slot held 0xAB until creation cleared it.
    EXPECT_EQ(gModelInits,
              (std::vector<std::pair<sQENOBJECT*, bool>>{{first, true}, {spill, true}}));
    qenOB_SetTypeInfo(saved);
}

TEST_F(ObjectTest, DestroyWhileRunningIsQueuedUntilTheFlush) {
    SetRunning(true);
    sQENOBJECT* a = WithBehaviour(Node(1));
    sQENOBJECT* b = WithBehaviour(Node(1));
    // Set by hand so that its removal can be seen when the object is queued.
    a->pBehaviour->Flags |= QEN_BHV_UPDATE;
    // Drops whatever the set-up recorded, leaving the list to the destruction alone.
    gEvents.clear();

    EXPECT_EQ(qenOB_Destroy(a), 1);
    EXPECT_EQ(qenOB_Destroy(a), 1); // no second entry
    EXPECT_EQ(qenOB_Destroy(b), 1);
    EXPECT_EQ(qenEngine->DestroyCount, 2);
    EXPECT_TRUE(a->Flags & QEN_OBFLAG_DESTROYQUEUED);
    // Queueing takes the update bit away at once, although the object stays linked under its tag
    // and hears no event until the flush.
    EXPECT_EQ(a->pBehaviour->Flags & QEN_BHV_UPDATE, 0u);
    EXPECT_EQ(qenTM_GetChainLenght(1), 2); // still linked
    EXPECT_TRUE(gEvents.empty());

    qenOB_FlushDestroyQueue();
    // The flush finishes one object before it starts the next, in the order they were queued, and
    // ENDGAME comes before RELEASE.
    EXPECT_EQ(gEvents, (std::vector<Ev>{Ev{QEN_EVENT_ENDGAME, a, nullptr, 0, 0},
                                        Ev{QEN_EVENT_RELEASE, a, nullptr, 0, 0},
                                        Ev{QEN_EVENT_ENDGAME, b, nullptr, 0, 0},
                                        Ev{QEN_EVENT_RELEASE, b, nullptr, 0, 0}}));
    EXPECT_EQ(qenEngine->DestroyCount, 0);
    EXPECT_EQ(qenTM_GetChainLenght(1), 0);
    EXPECT_EQ(qenEngine->pObjectPool->used, 0);
    EXPECT_EQ(qenEngine->pBehaviourPool->used, 0);
}

TEST_F(ObjectTest, RemoveFromDestroyKeepsTheObject) {
    SetRunning(true);
    sQENOBJECT* o = Node(1);
    // A foreign bit set beforehand shows that leaving the queue clears the queued flag and nothing
    // else.
    o->Flags |= 0x40;
    // An object that isn't queued gives 0, which tells the caller that nothing was taken out.
    EXPECT_EQ(qenOB_RemoveFromDestroy(o), 0);
    qenOB_Destroy(o);
    EXPECT_EQ(qenOB_RemoveFromDestroy(o), 1);
    EXPECT_EQ(o->Flags, QEN_OBFLAG_NEW | QEN_OBFLAG_CREATEDINGAME | 0x40u);
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(qenOB_GetFirstByTag(1), o);
}

TEST_F(ObjectTest, FullDestroyQueueRefusesAndTheObjectLivesOn) {
    SetRunning(true);
    sQENOBJECT* o = WithBehaviour(Node(1));
    o->pBehaviour->Flags |= QEN_BHV_UPDATE;
    // Only the count is set; no entries stand behind it, so it must go back to 0 before the queue
    // is used again.
    qenEngine->DestroyCount = QEN_MAX_DESTROY; // a frame that already queued 1024
    TraceRecorder rec;
    EXPECT_EQ(qenOB_Destroy(o), 0);
    EXPECT_TRUE(rec.contains("\"Destroy queue full\""));
    // A refusal leaves no half-done state: the object is neither marked as queued nor robbed of
    // its update bit, so it can be destroyed later.
    EXPECT_EQ(o->Flags & QEN_OBFLAG_DESTROYQUEUED, 0u);
    EXPECT_EQ(o->pBehaviour->Flags & QEN_BHV_UPDATE, QEN_BHV_UPDATE);
    EXPECT_EQ(qenEngine->DestroyCount, QEN_MAX_DESTROY);
    qenEngine->DestroyCount = 0;
    EXPECT_EQ(qenOB_Destroy(o), 1); // next frame it goes
}

TEST_F(ObjectTest, ObjectDestroyedDuringTheFlushLeavesTheQueue) {
    SetRunning(true);
    sQENOBJECT* a = WithBehaviour(Node(1));
    sQENOBJECT* b = WithBehaviour(Node(1));
    qenOB_Destroy(a);
    qenOB_Destroy(b);
    // a's release takes b with it, at once (the flush is in progress).
    gOnEvent = [b](const Ev& ev) {
        // The test against b keeps b's own release from destroying b once more.
        if (std::get<0>(ev) == QEN_EVENT_RELEASE && std::get<1>(ev) != b) {
            qenOB_Destroy(b);
        }
        return 0;
    };
    gEvents.clear();
    qenOB_FlushDestroyQueue();
    // b was queued and also destroyed directly, yet it gets each event once: the direct
    // destruction has to take its entry out of the queue the flush is still working through.
    EXPECT_EQ(EventsOf(b), (std::vector<int>{QEN_EVENT_ENDGAME, QEN_EVENT_RELEASE}));
    EXPECT_EQ(qenEngine->pObjectPool->used, 0);
}

TEST_F(ObjectTest, ADestroyedObjectIsForgottenWhereverItWasRegistered) {
    qenSTS_Initialize();
    CSTSGroup* group = qenSTS_SpawnGroup(3, 1.0f, nullptr);
    ASSERT_NE(group, nullptr);
    sQENOBJECT* kept = Node(0);
    sQENOBJECT* gone = Node(0);
    group->RegisterObj(kept, 0);
    group->RegisterObj(gone, 1);
    // Registered twice in the group, so forgetting must remove each entry and not stop at the
    // first.
    group->RegisterObj(gone, 2);
    using Slot = sQENOBJECT* (*)(sQENOBJECT*);
    // Each of these setters returns the object it held before, which lets the checks below read a
    // slot by writing to it.
    const Slot slots[] = {qenGL_SetCurrentCamera, qenGL_SetInputFocus, qenGL_RegisterBeforeDraw,
                          qenGL_RegisterAfterDraw, qenGL_RegisterPreSceneDraw};
    for (Slot set : slots) {
        set(gone);
    }
    qenISP_SetDynamicBVTSize(8);
    qenISP_RegisterDynamic(gone, ISP_DLOC_GROUP_ALWAYS);
    // Without this the null check after the destruction would also pass if the registration had
    // failed.
    ASSERT_NE(pFirstDANC, nullptr);

    ASSERT_EQ(qenOB_Destroy(gone), 1);
    for (Slot set : slots) {
        // A null return shows that the slot was cleared; the same call puts kept there for the
        // next round of checks.
        EXPECT_EQ(set(kept), nullptr);
    }
    // Another object's destruction leaves them holding theirs.
    ASSERT_EQ(qenOB_Destroy(Node(0)), 1);
    for (Slot set : slots) {
        EXPECT_EQ(set(nullptr), kept);
    }
    // Of three entries one is left, and it sits at index 0.
    ASSERT_EQ(group->Count, 1);
    EXPECT_EQ(group->pEntries[0].pObject, kept);
    EXPECT_EQ(pFirstDANC, nullptr);
    qenSTS_Release();
    qenISP_EndLevel();
}

// Records that keep objects they do not own hear of each object as it goes, its type data still
// there, once however often their hook was added; a queued object is heard of at the flush.
std::vector<std::pair<sQENOBJECT*, void*>>* gForgotten = nullptr;
// Hears nothing while gForgotten is null. The hook stays added after its test, so this check is
// what keeps objects destroyed by other tests from being written to a list that is gone.
void HearForgotten(sQENOBJECT* object) {
    if (gForgotten) {
        gForgotten->push_back({object, object->pTypeData.get()});
    }
}

TEST_F(ObjectTest, ForgetHooksHearEachObjectAsItGoes) {
    std::vector<std::pair<sQENOBJECT*, void*>> heard;
    gForgotten = &heard;
    EXPECT_TRUE(qenOB_AddForgetHook(&HearForgotten));
    // Adding the same hook again reports success but must not double the calls, as the single
    // entry below shows.
    EXPECT_TRUE(qenOB_AddForgetHook(&HearForgotten));
    sQENOBJECT* now = Node(1);
    // Taken before the destruction; equality with the pointer the hook saw proves that the type
    // data was still attached then.
    void* data = now->pTypeData.get();
    ASSERT_NE(data, nullptr);
    qenOB_Destroy(now);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, now);
    EXPECT_EQ(heard[0].second, data);
    SetRunning(true);
    sQENOBJECT* later = Node(1);
    qenOB_Destroy(later);
    EXPECT_EQ(heard.size(), 1u);
    qenOB_FlushDestroyQueue();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].first, later);
    // The list is local to this test, so the pointer must not outlive it.
    gForgotten = nullptr;
}

// Code the engine does not tell of destructions keeps an object with its UID: from the
// destruction on it reads nothing, whether the record lies free or holds another object.
TEST_F(ObjectTest, AKeptObjectDestroyedReadsNoneEvenWhenItsRecordIsReused) {
    SetRunning(true);
    sQENOBJECT* o = Node(1);
    // The lowest UID a level gives: a record released must not keep any UID a kept copy holds.
    o->UID = 1;
    // Copied after the UID is changed, since the copy compares against the UID it took here.
    const sQENKEPTOBJECT kept = o;
    EXPECT_EQ(kept.get(), o);
    qenOB_Destroy(o);
    EXPECT_EQ(kept.get(), o); // queued: it lives until the flush
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(kept.get(), nullptr);
    // held() says that an object was once given, not that it still lives, so it differs from get()
    // after the destruction.
    EXPECT_TRUE(kept.held());
    sQENOBJECT* next = Node(1);
    // The new object takes over the same record, so its address equals the old one and only the
    // UID can tell the two apart.
    ASSERT_EQ(next, o);
    EXPECT_EQ(kept.get(), nullptr);
    EXPECT_EQ(sQENKEPTOBJECT(next).get(), next);
    EXPECT_FALSE(sQENKEPTOBJECT(nullptr).held());
}

TEST_F(ObjectTest, DefaultTableEntries) {
    FakeGfxContext gfx;
    sQENOBJECT* node = Node(1);
    auto* m = static_cast<float*>(node->pTypeData);
    // The default bound treats these three floats as one point, so the world box has no extent:
    // WMin.y is 2 from m[10], WMax.z is 3 from m[11] and WCenter.x is 1 from m[9].
    m[9] = 1.0f, m[10] = 2.0f, m[11] = 3.0f;
    sQENVTABLE* vt = node->pVTable;

    sMTHXFORM* shared = vt->GetXFormPtr(node);
    EXPECT_EQ(shared->Ref.m[0][0], 1.0f);
    EXPECT_EQ(shared->Ref.m[2][2], 1.0f);
    EXPECT_EQ(shared->IRef.m[1][1], 1.0f);
    // Still 0 although m[9] is 1: the default table answers with an identity transform, not with
    // the node's own data.
    EXPECT_EQ(shared->Ref.m[3][0], 0.0f);
    EXPECT_EQ(vt->GetVTablePtr(node), qenOB_GetDefaultVTable());

    sQENBOUNDVOL* bound = vt->GetBoundPtr(node);
    EXPECT_EQ(bound->WMin.y, 2.0f);
    EXPECT_EQ(bound->WMax.z, 3.0f);
    EXPECT_EQ(bound->WCenter.x, 1.0f);
    EXPECT_EQ(bound->OMax.x, 0.0f);
    sQENOBJECT* cam = qenOB_Create(QEN_OBJECT_CAMERA, 1, 0);
    EXPECT_EQ(vt->GetBoundPtr(cam)->WCenter.x, 0.0f);

    MTH_VECTOR3 p{9, 9, 9};
    vt->GetPosition(node, &p);
    // The nines must be overwritten with zeros; the default position ignores the node's floats
    // too.
    EXPECT_EQ(p.x + p.y + p.z, 0.0f);
    EXPECT_EQ(vt->GetLocationCellID(node), 0);
    EXPECT_EQ(vt->IsDrawn(node), 0);
    node->Flags |= QEN_OBFLAG_DRAWN;
    EXPECT_NE(vt->IsDrawn(node), 0);

    sQENOBJECT* xgone = qenOB_Create(QEN_OBJECT_XGONE, 1, 0);
    sQENOBJECT* mesh = qenOB_Create(QEN_OBJECT_MESH, 1, 0);
    vt->InvalidateDC(xgone, 0x5);
    vt->InvalidateDC(xgone, 0x10);
    vt->InvalidateDC(mesh, 0x2);
    vt->InvalidateDC(cam, 0xFF);
    uint32_t word;
    std::memcpy(&word, static_cast<uint8_t*>(xgone->pTypeData) + 8, 4);
    // Dirty bits gather instead of replacing each other: 0x5 and 0x10 give 0x15. The word lies at
    // byte 8 of one record and at byte 12 of the other.
    EXPECT_EQ(word, 0x15u);
    std::memcpy(&word, static_cast<uint8_t*>(mesh->pTypeData) + 12, 4);
    EXPECT_EQ(word, 0x2u);

    for (sQENOBJECT* o : {node, cam, xgone, mesh}) {
        vt->MakeDC(o);
        vt->FreeDC(o);
    }
    // Node and camera went through the same loop but leave no graphics call.
    EXPECT_EQ(gfx.calls(), (std::vector<std::string>{fakeCall("MakeDisplayCache", xgone),
                                                     fakeCall("FreeDisplayCache", xgone),
                                                     fakeCall("MakeDisplayCache", mesh),
                                                     fakeCall("FreeDisplayCache", mesh)}));

    TraceRecorder rec;
    // Destroying an object that still has the default table ends in its Release entry, which only
    // reports that nobody handled it.
    qenOB_Destroy(node);
    EXPECT_TRUE(rec.contains("\"Release not handled\""));
}

} // namespace

namespace {

// A light keeps the cube of its range around its position as both boxes and hands its drawing
// and its static slot to the graphics context; camera and node answer from their records.
TEST_F(ObjectTest, CameraLightAndNodeOperationTables) {
    qenOB_SetTypeInfo(savedTypes_[0]); // the real camera and node types
    qenOB_SetTypeInfo(savedTypes_[3]);
    sQENENGINECONFIG config = SmallConfig();
    config.LightCount = 1;
    // Follows the type entries and the light count, so that the rebuilt engine has room for a
    // light and uses the real initialisers.
    Rebuild(config);
    FakeGfxContext gfx;
    sQENOBJECT* light = qenOB_Create(QEN_OBJECT_LIGHT, 3, 0);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(gfx.calls(), (std::vector<std::string>{fakeCall("RegisterLight", light)}));
    auto* l = static_cast<sQENOBJ_LIGHT*>(light->pTypeData);
    EXPECT_EQ(l->Flags, 0x40);
    EXPECT_EQ(light->pVTable->GetVTablePtr(light), &LightVTable);
    l->Range = 2;
    MTH_VECTOR3 at{1, 2, 3}, got{};
    // With range 2 around (1, 2, 3) the x side runs from -1 to 3, the y side from 0 to 4 and the z
    // side from 1 to 5.
    light->pVTable->SetPosition(light, &at);
    light->pVTable->GetPosition(light, &got);
    EXPECT_EQ(got.z, 3.0f);
    const sQENBOUNDVOL* b = light->pVTable->GetBoundPtr(light);
    ASSERT_EQ(b, &l->Bound);
    EXPECT_EQ(b->OMin.x, -1.0f);
    EXPECT_EQ(b->OMax.z, 5.0f);
    EXPECT_EQ(b->WMin.y, 0.0f);
    EXPECT_EQ(b->WMax.x, 3.0f);
    EXPECT_EQ(b->WCenter.y, 2.0f);
    EXPECT_EQ(b->WRadius, 2.0f);
    l->Range = 4;
    // A changed Range reaches the boxes through this call: x now ends at 1 + 4 = 5 and z starts at
    // 3 - 4 = -1. b points into the record, so it shows the new values without being fetched
    // again.
    light->pVTable->UpdateXForm(light);
    EXPECT_EQ(b->OMax.x, 5.0f);
    EXPECT_EQ(b->WMin.z, -1.0f);
    gfx.clear();
    light->pVTable->Draw(light);
    // Registering a light that already has a slot releases it first, hence the ReleaseLight before
    // the RegisterLight.
    qenOB_LIGHT_GfxRegister(light);
    EXPECT_EQ(gfx.calls(), (std::vector<std::string>{fakeCall("DrawDisplayCache", light),
                                                     fakeCall("ReleaseLight", light),
                                                     fakeCall("RegisterLight", light)}));
    gfx.clear();
    qenOB_Destroy(light);
    EXPECT_EQ(gfx.calls(), (std::vector<std::string>{fakeCall("ReleaseLight", light)}));

    sQENOBJECT* camera = qenOB_Create(QEN_OBJECT_CAMERA, 3, 0);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->pVTable->GetVTablePtr(camera), &CameraVTable);
    static_cast<sQENOBJ_CAMERA*>(camera->pTypeData)->From = {4, 5, 6};
    camera->pVTable->GetPosition(camera, &got);
    EXPECT_EQ(got.y, 5.0f);

    sQENOBJECT* node = qenOB_Create(QEN_OBJECT_XNODE, 3, 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->pVTable->GetVTablePtr(node), &XNodeVTable);
    auto* x = static_cast<sMTHXFORM*>(node->pTypeData);
    EXPECT_EQ(node->pVTable->GetXFormPtr(node), x);
    MTH_VECTOR3 to{7, 8, 9};
    node->pVTable->SetPosition(node, &to);
    // The position is the last row of the matrix, so y = 8 lands in m[3][1].
    EXPECT_EQ(x->Ref.m[3][1], 8.0f);
    node->pVTable->GetPosition(node, &got);
    EXPECT_EQ(got.z, 9.0f);
    EXPECT_NE(node->Flags & 0x2, 0u); // nodes take no collision
}

} // namespace
