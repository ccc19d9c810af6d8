// Behaviours built from a level file: classes found by identifier through the registry,
// their setup chunks, and the references turned into pointers when the game starts.

#include <gtest/gtest.h>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/Qen/Qen_ISP.h"
#include "Host/Memory/HostMemory.h"
#include "support/BhvSetupBuilder.h"
#include "support/FakeGfxContext.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelPoolTest.h"

namespace {

// Builds a level file in memory, loads it into the base fixture's pool and follows its objects
// through the start, update and end of a game. The library record is filled, set and registered
// before a level is loaded, because loading looks classes up by identifier. Events then drive the
// behaviours: the start event resolves the reference and locks the parent, the update moves the
// child after its parent, and the end event drops the reference and the lock.
class BhvLevelTest : public LevelPoolTest {
protected:
    void SetUp() override {
        LevelPoolTest::SetUp();
        bhvLib_Initialize(0, &lib_);
        qenBL_SetBehaviourLibrary(&lib_);
        qenBL_RegisterBehaviours();
    }
    void TearDown() override {
        if (engine_) {
            engine_->Flags = 0;
            qenISP_Reset(1);
        }
        LevelPoolTest::TearDown();
        // The address of lib_ was handed out in SetUp, so it is withdrawn before the fixture that
        // owns the record is destroyed.
        qenBL_SetBehaviourLibrary(nullptr);
    }
    // The cast is unchecked, so this fits only objects whose class derives from ZVBhv_Basic. No
    // object or no behaviour gives null.
    static ZVBhv_Basic* Bhv(sQENOBJECT* o) {
        return o && o->pBehaviour ? static_cast<ZVBhv_Basic*>(o->pBehaviour->pInstance) : nullptr;
    }
    // Each class has its own static 16 bytes, so a returned pointer stays valid and calls for
    // other classes leave it alone.
    static uint8_t* Id(eBHVCLASS index) {
        static uint8_t ids[BHVCLASS_COUNT][16];
        bhvClassIdBytes(index, ids[index]);
        return ids[index];
    }

    FakeGfxContext gfx_;
    sQENBEHAVIOURLIB lib_{};
};

TEST_F(BhvLevelTest, ObjectsGetTheirClassesByIdentifierAndFollowTheirParents) {
    using Id16 = const uint8_t(&)[16];
    LevelFileBuilder lf;
    lf.config({});
    lf.currentTag(1);
    lf.object(QEN_OBJECT_XNODE)
        .uid(40)
        .translation({10, 0, 0})
        .classId(reinterpret_cast<Id16>(*Id(BHVCLASS_Basic)))
        .classSetup(bhvRootSetup())
        .classSetup(bhvBasicSetup(ZVBHV_FLAG_TARGETTABLE))
        .end();
    lf.currentTag(2);
    lf.object(QEN_OBJECT_XNODE)
        .uid(41)
        .translation({12, 3, 0})
        .classId(reinterpret_cast<Id16>(*Id(BHVCLASS_Linker)))
        .classSetup(bhvRootSetup())
        .classSetup(bhvBasicSetup(0))
        .classSetup(bhvLinkerSetup(40, -1))
        .end();
    // A class whose code is not built: the object is kept without a behaviour.
    lf.object(QEN_OBJECT_XNODE)
        .uid(42)
        .classId(reinterpret_cast<Id16>(*Id(BHVCLASS_Door)))
        .classSetup(bhvBasicSetup(1))
        .end();
    ASSERT_NE(Load(lf), nullptr);

    sQENOBJECT* parent = qenOB_FindByUID(40);
    sQENOBJECT* child = qenOB_FindByUID(41);
    sQENOBJECT* door = qenOB_FindByUID(42);
    ASSERT_TRUE(parent && child && door);
    ASSERT_NE(Bhv(parent), nullptr);
    EXPECT_EQ(Bhv(parent)->IsKindOf(ZVBhv_Basic::UCID), 1);
    EXPECT_EQ(Bhv(parent)->GetFlags(), ZVBHV_FLAG_TARGETTABLE);
    auto* linker = static_cast<ZVBhv_Linker*>(Bhv(child));
    ASSERT_NE(linker, nullptr);
    EXPECT_EQ(linker->IsKindOf(ZVBhv_Linker::UCID), 1);
    EXPECT_EQ(door->pBehaviour, nullptr);
    // Until the game starts the reference holds the UID; after load the object is moveable.
    EXPECT_EQ(ConsolePtr<sQENOBJECT>::fromWord(40), linker->GetParent());
    EXPECT_EQ(linker->IsMoveable(), 1);

    engine_->Flags |= QEN_ENFLAG_RUNNING;
    qenEV_SendToAll(QEN_EVENT_STARTGAME, nullptr, 0, 0);
    EXPECT_EQ(linker->GetParent(), parent);
    EXPECT_EQ(Bhv(parent)->GetLockCount(), 1);

    auto* parentXForm = parent->pVTable->GetXFormPtr(parent);
    // Ref and IRef move in opposite directions so that they stay inverses of each other.
    parentXForm->Ref.m[3][0] += 1.0f;
    parentXForm->IRef.m[3][0] -= 1.0f;
    qenEV_Send(child, QEN_EVENT_UPDATE, nullptr, 0, 0);
    const float* at = child->pVTable->GetXFormPtr(child)->Ref.m[3];
    // The child keeps its loaded offset of (2, 3, 0): the parent goes from x 10 to 11, so the
    // child lands at 11 + 2 = 13 and stays at y 3.
    EXPECT_NEAR(at[0], 13.0f, 1e-5f);
    EXPECT_NEAR(at[1], 3.0f, 1e-5f);

    qenEV_SendToAll(QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(linker->GetParent(), nullptr);
    EXPECT_EQ(Bhv(parent)->GetLockCount(), 0);
}

} // namespace
