// The level file's model container: binding by shared-data index, model selection by id,
// transform, hit modes of one byte, nested runs, and the bounds after the load.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_IO.h"
#include "Host/Memory/HostMemory.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelPoolTest.h"

namespace {

struct QEN_OBJECT_DELMORMESH* Rec(sQENOBJECT* o) {
    return static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
}

class ModelLoadTest : public LevelPoolTest {
protected:
    void SetUp() override {
        LevelPoolTest::SetUp();
        // Three drawable models of level 0 on one node; the last one shows after binding.
        int n = rig_.node(0x10, -1, {0, 0, 0});
        rig_.model(0x100, n), rig_.model(0x200, n), rig_.model(0x300, n);
        rig_.finish();
    }
    void TearDown() override {
        ReleaseEngine();
        db_.reset();
        ClosePool();
    }
    // A level with shared entry 1 = the rig's scene; each object fills its model container.
    void Load(const std::vector<std::function<void(ChunkBuilder&)>>& objects) {
        LevelFileBuilder lf;
        LevelConfig config;
        config.delmorMeshes = 4;
        lf.config(config).sharedData(1, 8192, "hero");
        uint32_t uid = 1;
        for (const auto& fill : objects) {
            lf.object(QEN_OBJECT_DELMORMESH).uid(uid++);
            lf.chunks().master(0x80000009);
            fill(lf.chunks());
            lf.chunks().end();
            lf.end();
        }
        // The scene stands as the loaded record of a model entry, which the level shares.
        GdbBuilder db;
        db.index({{"hero", GDB_TYPE_MBR}});
        db_ = std::make_unique<TestDatabase>(db, &pool_);
        ASSERT_TRUE(db_->opened());
        sGDBENTRIE* entry = gdbGetEntrie("hero");
        rig_.scene()->pEntry = entry;
        entry->data = rig_.scene();
        entry->refCount = 1;
        ASSERT_NE(LevelPoolTest::Load(lf, 0), nullptr);
    }

    FakeGfxContext gfx_;
    DelMorRig rig_;
    std::unique_ptr<TestDatabase> db_;
};

TEST_F(ModelLoadTest, ContainerBindsSelectsPlacesAndSetsModes) {
    const sMTHMATRIX43 place{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 0, 2}}};
    Load({
        [&](ChunkBuilder& c) {
            c.slave(1, {1}).slaveOf(10, 0x200u).slaveOf(7, place);
            c.master(9).slave(6, {3}).master(9).slave(8, "\x05\x07", 2).end().end();
        },
        [](ChunkBuilder& c) {
            c.slave(6, {4}).slave(8, "\x01", 1); // the binding after them resets the ray mode
            c.slave(1, {1}).slaveOf(10, 0x999u);
        },
        [](ChunkBuilder& c) { c.slaveOf(10, 0x200u).slave(1, {5}); }, // no scene bound
    });
    sQENOBJECT* a = qenOB_FindByUID(1);
    sQENOBJECT* b = qenOB_FindByUID(2);
    sQENOBJECT* unbound = qenOB_FindByUID(3);
    ASSERT_TRUE(a && b && unbound);

    EXPECT_EQ(Rec(a)->pScene, rig_.scene());
    EXPECT_EQ(Rec(a)->ActiveModel, 1);
    EXPECT_EQ(Rec(a)->ModelMask, 2u);
    EXPECT_EQ(std::memcmp(&Rec(a)->XForm.Ref, &place, sizeof place), 0);
    EXPECT_EQ(Rec(a)->XForm.IRef.m[3][1], 5.0f); // inverse recomputed
    EXPECT_EQ(Rec(a)->HitRayMode, 3);
    EXPECT_EQ(Rec(a)->HitVolMode, 5);
    // The loader's pass after the objects left the bounds current at the placement.
    EXPECT_EQ(Rec(a)->Bound.WMin.x, 4.0f);
    EXPECT_EQ(Rec(a)->Bound.WMax.z, 3.0f);

    EXPECT_EQ(Rec(b)->ActiveModel, -1); // an id the scene lacks shows every model
    EXPECT_EQ(Rec(b)->ModelMask, 0xFFFFFFFFu);
    EXPECT_EQ(Rec(b)->HitRayMode, 2);
    EXPECT_EQ(Rec(b)->HitVolMode, 1);

    EXPECT_EQ(Rec(unbound)->pScene, nullptr);
    EXPECT_EQ(Rec(unbound)->ActiveModel, -1);
    EXPECT_EQ(Rec(unbound)->ModelMask, 0xFFFFFFFFu);
}

TEST_F(ModelLoadTest, AllOnesIdShowsTheOnlyModelOrAll) {
    DelMorRig one;
    one.model(0x100, one.node(0x10, -1, {}), 40.0f);
    one.finish();
    Load({[](ChunkBuilder& c) { c.slave(1, {1}).slaveOf(10, 0xFFFFFFFFu); }});
    sQENOBJECT* o = qenOB_FindByUID(1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(Rec(o)->ActiveModel, -1);
    EXPECT_EQ(Rec(o)->ModelMask, 0xFFFFFFFFu);
    qenOB_DELMORMESH_SetData(o, one.scene());
    Rec(o)->ActiveModel = 5;
    sUFO ufo;
    ChunkBuilder again;
    again.master(0x80000009).slaveOf(10, 0xFFFFFFFFu).end();
    std::vector<uint8_t> bytes = again.bytes();
    ASSERT_EQ(ufoMemoryOpen(bytes.data(), int(bytes.size()), &ufo), 1);
    sUFO_ChunkHeader h;
    ASSERT_TRUE(ufoGetChunkHeader(&ufo, &h));
    qenIO_LoadDelMorMesh(o, &ufo);
    ufoClose(&ufo);
    EXPECT_EQ(Rec(o)->ActiveModel, 0);
    EXPECT_EQ(Rec(o)->ModelMask, 1u);
}

} // namespace
