// Model scene and animation package entries: their readers, the fallback model, sharing and
// release.

#include "GdbFixture.h"

#include <cstdio>
#include <string>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "support/TraceRecorder.h"

namespace {

using GdbModelTest = GdbTest;

TEST_F(GdbModelTest, ScenesLoadThroughTheirReaderAndFallBackToTheFirstModel) {
    GdbBuilder db;
    db.index({{"map", GDB_TYPE_MAP}, {"hero", GDB_TYPE_MBR}, {"crate", GDB_TYPE_MBR}});
    // A missing name loads the first model under the name asked for.
    db.load("nobody", gdbSceneEntry());
    ASSERT_TRUE(Open(db));
    const int before = memxGetUsedMem(&pool_);
    TraceRecorder trace;
    _GDB_DELMOR_SCENE* scene = gdbLoadMBR("nobody");
    ASSERT_NE(scene, nullptr);
    char first[16];
    std::snprintf(first, sizeof first, "%08X", gdbGetEntrie("hero")->nameHash);
    EXPECT_TRUE(trace.contains(std::string("model nobody not found: the first model ") + first));
    EXPECT_EQ(scene->pEntry, gdbGetEntrie("hero"));
    EXPECT_EQ(gdbLoadMBR("hero"), scene);
    EXPECT_EQ(gdbLoadMBR("map"), scene); // another type falls back too
    EXPECT_EQ(gdbGetEntrie("hero")->refCount, 3u);
    EXPECT_TRUE(AtEnd());

    // The last free releases the whole scene.
    EXPECT_TRUE(gdbFree(scene));
    EXPECT_TRUE(gdbFree(scene));
    EXPECT_GT(memxGetUsedMem(&pool_), before);
    EXPECT_TRUE(gdbFree(scene));
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
    EXPECT_EQ(gdbGetEntrie("hero")->data, nullptr);
}

TEST_F(GdbModelTest, WithoutAModelEntryNothingLoads) {
    GdbBuilder db;
    db.index({{"map", GDB_TYPE_MAP}});
    ASSERT_TRUE(Open(db));
    EXPECT_EQ(gdbLoadMBR("hero"), nullptr);
    EXPECT_TRUE(AtEnd());
}

TEST_F(GdbModelTest, PackagesLoadThroughTheirReader) {
    GdbBuilder db;
    db.index({{"walk", GDB_TYPE_MBA}, {"map", GDB_TYPE_MAP}, {"bad", GDB_TYPE_MBA}});
    GdbChunks bad; // no package header: its other chunks are passed over
    bad.master(0x80040000).passed(0x40009, 4).end();
    db.load("walk", gdbAnimationEntry(0x77)).load("bad", bad);
    ASSERT_TRUE(Open(db));
    TraceRecorder trace;
    EXPECT_EQ(gdbLoadMBA("run"), nullptr);
    EXPECT_EQ(gdbLoadMBA("map"), nullptr);
    EXPECT_TRUE(trace.lines().empty());
    const int before = memxGetUsedMem(&pool_);
    sGDBMBA* walk = gdbLoadMBA("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->pEntry, gdbGetEntrie("walk"));
    EXPECT_NE(walk->AnimSet.GetAnim(0x77), nullptr);
    EXPECT_EQ(gdbLoadMBA("walk"), walk);
    // A package its reader refuses leaves the entry unloaded.
    EXPECT_EQ(gdbLoadMBA("bad"), nullptr);
    EXPECT_EQ(gdbGetEntrie("bad")->refCount, 0u);
    EXPECT_TRUE(AtEnd());

    EXPECT_TRUE(gdbFree(walk));
    EXPECT_TRUE(gdbFree(walk));
    EXPECT_EQ(memxGetUsedMem(&pool_), before);
}

} // namespace
