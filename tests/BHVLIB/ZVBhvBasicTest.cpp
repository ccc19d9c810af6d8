// Basic behaviour: setup flags, world registration, difficulty, auto-destroy fade, the lock
// and destroy state machine, the spawned state and private operation tables.

#include <gtest/gtest.h>

#include "BHVLIB/ZVBhv_Basic.h"
#include "support/BhvFixture.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "support/ChunkBuilder.h"
#include "support/TraceRecorder.h"

namespace {

// Drives basic behaviour objects through setup, start, update, locking, destruction and the end of
// the game. Results are read from the engine object's flags, the behaviour's own flag word and the
// fixture's per-object call counts. Basic makes an object with an attached but unstarted
// behaviour, Setup feeds it a chunk stream, and the tests then send events or call methods
// directly. Setup has to come before Start, because the flag word it loads decides how the start
// registers the object. Destruction is a small state machine: a request is held as pending while
// locks are counted and becomes a queue entry when the count reaches zero.
class ZVBhvBasicTest : public BhvTest {
protected:
    // The behaviour comes back as the return value and the engine object through out, so a test
    // can compare both sides of one state. Nothing is started here; the lock count still holds its
    // unstarted marker.
    ZVBhv_Basic* Basic(sQENOBJECT** out = nullptr, int16_t tag = 1,
                       uint32_t type = QEN_OBJECT_XNODE) {
        sQENOBJECT* o = Object(tag, {0, 0, 0}, type);
        if (out) {
            *out = o;
        }
        return Attach(o, ZVBhv_Basic::UCID);
    }
    // Runs the class's setup loader over a setup master built from the chunks.
    static void Setup(sQENOBJECT* object, ChunkBuilder& chunks) {
        // The open call gets just a pointer and a length, so the bytes stay in this local until
        // after ufoClose.
        std::vector<uint8_t> bytes = chunks.bytes();
        sUFO ufo;
        // A fatal assertion leaves this helper but not the calling test, which would carry on with
        // the flags it already had.
        ASSERT_TRUE(ufoMemoryOpen(bytes.data(), int(bytes.size()), &ufo));
        sUFO_ChunkHeader h;
        // Reading the master's header first leaves the stream at its slaves, which is where the
        // loader is to begin.
        ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
        ZVBhv_Basic::UCID.SetupLoad(object, &ufo);
        ufoClose(&ufo);
    }
};

TEST_F(ZVBhvBasicTest, SetupReadsTheFlagWordAndSkipsOtherChunks) {
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o);
    ChunkBuilder c;
    // Unrelated chunks stand before and after the flag chunk, so the loader has to skip in both
    // directions of the list. 0x60 is 0x20 plus 0x40, and both queries below must answer 1.
    c.master(0x80000000).slave(7, {99}).slave(1, {0x60}).slave(3, {1, 2}).end();
    Setup(o, c);
    EXPECT_EQ(b->GetFlags(), 0x60u);
    EXPECT_EQ(b->IsTargettable(nullptr), 1);
    EXPECT_EQ(b->IsAutoAimable(), 1);

    // A flag chunk longer than the word is refused and leaves the word alone.
    TraceRecorder trace;
    ChunkBuilder big;
    // Two words for a one-word field. Had the first been stored anyway, the flags would read 1
    // instead of 0x60.
    big.master(0x80000000).slave(1, {1, 2}).end();
    Setup(o, big);
    EXPECT_EQ(b->GetFlags(), 0x60u);
    EXPECT_FALSE(trace.lines().empty());
}

TEST_F(ZVBhvBasicTest, StartRegistersMoveableAndAlwaysDrawnObjectsInTheWorld) {
    // Moveable (every basic behaviour after load): a box in the dynamic tree.
    sQENOBJECT* moving;
    ZVBhv_Basic* m = Basic(&moving);
    Start(moving);
    EXPECT_EQ(m->IsMoveable(), 1);
    EXPECT_EQ(m->GetLockCount(), 0);
    // Object flag 0x40 marks the entry in the tree. DynGroup tells the two kinds of registration
    // apart: 0 here, 1 for the always-drawn object below.
    EXPECT_TRUE(moving->Flags & 0x40);
    EXPECT_EQ(moving->DynGroup, uint32_t(0));
    EXPECT_EQ(moving->pBehaviour->Flags & BHV_SLOT_UPDATE, BHV_SLOT_UPDATE);

    // Flag bit 0: always drawn, not moveable, a handle only.
    sQENOBJECT* always;
    ZVBhv_Basic* a = Basic(&always);
    ChunkBuilder c;
    c.master(0x80000000).slave(1, {1}).end();
    Setup(always, c);
    Start(always);
    EXPECT_EQ(a->IsMoveable(), 0);
    EXPECT_EQ(a->IsDrawAlways(), 1);
    EXPECT_EQ(always->DynGroup, uint32_t(1));
    EXPECT_NE(always->DynHandle, 0u);
    // Always-drawn objects skip the per-frame bound update.
    counts[always] = {};
    Update(always, 0.1f);
    EXPECT_EQ(counts[always].updateWBound, 0);

    // Object flag 0x80: never registered, updated or released.
    sQENOBJECT* outside;
    Basic(&outside);
    // Set before Start, since that is where registration is decided.
    outside->Flags |= BHV_OBFLAG_NODYNAMIC;
    Start(outside);
    EXPECT_FALSE(outside->Flags & 0x40);
    EXPECT_EQ(counts[outside].updateWBound, 0);
    EXPECT_EQ(counts[outside].updateCellID, 0);

    // The end releases the world entries.
    qenEV_Send(moving, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    qenEV_Send(always, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    // The two registrations are undone differently: the tree entry by clearing 0x40, the
    // always-drawn one by zeroing its handle.
    EXPECT_FALSE(moving->Flags & 0x40);
    EXPECT_EQ(always->DynHandle, 0u);
    EXPECT_EQ(moving->pBehaviour->Flags & BHV_SLOT_UPDATE, 0u);
}

TEST_F(ZVBhvBasicTest, MoveableObjectsUpdateTheirBoundEveryFrameUnlessManaged) {
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o);
    Start(o);
    counts[o] = {};
    Move(o, {5, 0, 0});
    Update(o, 0.1f);
    EXPECT_EQ(counts[o].updateWBound, 1);
    b->SetManagedBound(1);
    Update(o, 0.1f);
    // Still 1: the second Update added nothing once the bound was managed.
    EXPECT_EQ(counts[o].updateWBound, 1);
}

TEST_F(ZVBhvBasicTest, DifficultyExclusions) {
    ZVBhv_Basic* b = Basic();
    // In these cases the excluding bit is 4 shifted left by the difficulty: 0x4 for 0, 0x8 for 1,
    // 0x10 for 2. So 0x14 at difficulty 1 carries both neighbours' bits and the object stays in.
    struct Case {
        uint32_t difficulty;
        uint32_t flags;
        int in;
    } cases[] = {{1, 0x8, 0}, {1, 0x14, 1}, {0, 0x4, 0}, {2, 0x10, 0}, {2, 0xc, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        ZVBhv_GameManager::PlayerData.Difficulty = c.difficulty;
        ChunkBuilder chunks;
        chunks.master(0x80000000).slave(1, {int32_t(c.flags)}).end();
        // One behaviour is loaded again and again, so a load must replace the flag word. If it
        // merged bits, the 0x8 of the first case would still exclude the object in the second.
        Setup(b->GetObject(), chunks);
        EXPECT_EQ(b->IsInDifficultyLevel(), c.in) << c.difficulty << " " << c.flags;
    }
}

TEST_F(ZVBhvBasicTest, AutoDestroyFadesAModelOutOverItsLastSecond) {
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o, 1, QEN_OBJECT_DELMORMESH);
    SetRunning(true);
    Start(o);
    // The struct keyword is needed because the same name is also the object type constant passed
    // to Basic above.
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
    mesh->Opacity = 255;
    // With 2 seconds set, 0.5 leaves 1.5 and the model stays opaque. Another 1.0 leaves 0.5, and
    // half of 255 is 127.5, cut to 127. The last 0.5 uses up the time.
    b->SetAutoDestroy(2.0f);
    Update(o, 0.5f);
    EXPECT_EQ(mesh->Opacity, 255);
    Update(o, 1.0f);
    EXPECT_EQ(mesh->Opacity, 127);
    EXPECT_FALSE(o->Flags & QEN_OBFLAG_DESTROYQUEUED);

    // At the end of the time the object is queued and its bound not updated that frame.
    counts[o] = {};
    Update(o, 0.5f);
    EXPECT_TRUE(o->Flags & QEN_OBFLAG_DESTROYQUEUED);
    EXPECT_TRUE(b->GetFlags() & ZVBHV_FLAG_DESTROYED);
    EXPECT_EQ(counts[o].updateWBound, 0);
}

TEST_F(ZVBhvBasicTest, DestructionWaitsForTheLastUnlock) {
    SetRunning(true);
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o);
    Start(o);

    // Lock, destroy, unlock: destroyed at the unlock.
    b->BhvLock(nullptr);
    // With one lock held the request is just remembered; the unlock that brings the count to zero
    // carries it out.
    b->BhvDestroy();
    EXPECT_EQ(b->BhvNeedToBeDestroy(), 1);
    EXPECT_FALSE(o->Flags & QEN_OBFLAG_DESTROYQUEUED);
    b->BhvUnlock(nullptr);
    EXPECT_TRUE(o->Flags & QEN_OBFLAG_DESTROYQUEUED);

    // A second request after that changes nothing.
    const uint32_t flags = b->GetFlags();
    b->BhvDestroy();
    EXPECT_EQ(b->GetFlags(), flags);

    // Lock twice, destroy, unlock once: still pending.
    sQENOBJECT* o2;
    ZVBhv_Basic* b2 = Basic(&o2);
    Start(o2);
    b2->BhvLock(nullptr);
    b2->BhvLock(nullptr);
    b2->BhvDestroy();
    b2->BhvUnlock(nullptr);
    EXPECT_EQ(b2->GetLockCount(), 1);
    EXPECT_FALSE(o2->Flags & QEN_OBFLAG_DESTROYQUEUED);
    b2->BhvUnlock(nullptr);
    EXPECT_TRUE(o2->Flags & QEN_OBFLAG_DESTROYQUEUED);
}

TEST_F(ZVBhvBasicTest, ALockTakenWhileQueuedMovesTheDestructionBackToPending) {
    SetRunning(true);
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o);
    Start(o);
    b->BhvDestroy();
    EXPECT_TRUE(o->Flags & QEN_OBFLAG_DESTROYQUEUED);
    b->BhvLock(nullptr);
    EXPECT_FALSE(o->Flags & QEN_OBFLAG_DESTROYQUEUED);
    // One masked comparison checks three bits: pending must be set while destroyed and in-queue
    // are both cleared again.
    EXPECT_EQ(b->GetFlags() &
                  (ZVBHV_FLAG_DESTROYPENDING | ZVBHV_FLAG_DESTROYED | ZVBHV_FLAG_INDESTROYQUEUE),
              ZVBHV_FLAG_DESTROYPENDING);
    // Had the lock cleared the object's flag but left it in the queue, this flush would destroy it
    // and the lookup by UID would fail.
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(qenOB_FindByUID(o->UID), o);
    b->BhvUnlock(nullptr);
    EXPECT_TRUE(o->Flags & QEN_OBFLAG_DESTROYQUEUED);
}

TEST_F(ZVBhvBasicTest, LocksAreIgnoredWhileTheLevelEnds) {
    SetRunning(true);
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o);
    Start(o);
    // The lock is taken before the level ends and never released, yet the request below goes
    // straight to the queue.
    b->BhvLock(nullptr);
    SetEnding(true);
    EXPECT_EQ(b->IsBhvLocked(), 0);
    b->BhvDestroy();
    EXPECT_TRUE(o->Flags & QEN_OBFLAG_DESTROYQUEUED);
}

TEST_F(ZVBhvBasicTest, LockingABehaviourThatHasNotStartedIsTraced) {
    ZVBhv_Basic* b = Basic();
    EXPECT_EQ(b->GetLockCount(), ZVBHV_LOCK_UNSTARTED);
    TraceRecorder trace;
    b->BhvLock(nullptr);
    EXPECT_EQ(trace.count("must be before in the tag hierarchy"), 1);
    // The first lock replaces the unstarted marker with 1 instead of adding to it.
    EXPECT_EQ(b->GetLockCount(), 1);
    // Its own start drops that lock.
    Start(b->GetObject());
    EXPECT_EQ(b->GetLockCount(), 0);
}

TEST_F(ZVBhvBasicTest, SpawnedStateRegistersWithTheGameManagerOnce) {
    RecordingGameManager gm;
    ZVBhv_Basic* fresh = Basic();
    // The argument decides registration alone: with 0 the spawned flag is still set, but the
    // manager hears nothing.
    fresh->SetSpawned(0);
    EXPECT_EQ(fresh->GetFlags(), ZVBHV_FLAG_SPAWNED);
    EXPECT_TRUE(gm.calls.empty());

    ZVBhv_Basic* kept = Basic();
    kept->SetSpawned(1);
    kept->SetSpawned(1);
    kept->SetSpawned(0);
    using Calls = decltype(gm.calls);
    // The exact list proves that the repeated SetSpawned(1) was silent. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(gm.calls, (Calls{{"register", kept}, {"unregister", kept}}));

    // A spawned object kept with the level state leaves the list when its game ends.
    gm.calls.clear();
    kept->SetSpawned(1);
    Start(kept->GetObject());
    qenEV_Send(kept->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(gm.calls, (Calls{{"register", kept}, {"unregister", kept}}));
}

TEST_F(ZVBhvBasicTest, PrivateOperationTableAndItsRestore) {
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o);
    // The caller supplies the storage and SetVTable fills it from the table in use, as the
    // UpdateWBound check shows. The object then points at this local, so the shared table must be
    // back before it goes out of scope.
    sQENVTABLE own{};
    b->SetVTable(&own);
    EXPECT_EQ(o->pVTable, &own);
    EXPECT_EQ(own.UpdateWBound, table.UpdateWBound);
    b->SetVTable(nullptr);
    EXPECT_EQ(o->pVTable, &table);

    // The end of the game restores it too.
    b->SetVTable(&own);
    Start(o);
    qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(o->pVTable, &table);
}

TEST_F(ZVBhvBasicTest, LockedBehavioursOfferLockedActions) {
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o);
    BHL_ACTION_DATA data{};
    // The handler writes its answer through the address it is given; before any lock the flags
    // must stay zero.
    qenEV_Send(o, QEN_EVENT_GETACTIONINFO, nullptr, hostAddr(&data), 0);
    EXPECT_EQ(data.ObjectFlags, 0u);
    qenEV_Send(o, QEN_EVENT_LOCK, nullptr, 0, 0);
    EXPECT_EQ(b->IsLocked(), 1);
    qenEV_Send(o, QEN_EVENT_GETACTIONINFO, nullptr, hostAddr(&data), 0);
    EXPECT_EQ(data.ObjectFlags, BHL_ACTION_LOCKED);
    qenEV_Send(o, QEN_EVENT_UNLOCK, nullptr, 0, 0);
    EXPECT_EQ(b->IsLocked(), 0);
}

TEST_F(ZVBhvBasicTest, MakeInactiveStopsUpdatesDrawingAndCollision) {
    sQENOBJECT* o;
    ZVBhv_Basic* b = Basic(&o);
    Start(o);
    // Both drawing flags are raised by hand so that their clearing can be seen.
    o->Flags |= BHV_OBFLAG_DRAWN | BHV_OBFLAG_ALWAYSDRAWN;
    b->MakeInactive();
    EXPECT_EQ(o->pBehaviour->Flags & BHV_SLOT_UPDATE, 0u);
    EXPECT_EQ(o->Flags & (BHV_OBFLAG_DRAWN | BHV_OBFLAG_ALWAYSDRAWN), 0u);
    EXPECT_TRUE(o->Flags & 0x2); // no collision
}

} // namespace
