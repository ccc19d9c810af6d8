/*
 * Checks that a context's DML_ calls take effect: freeing a map clears its global table entry, Id
 * and slot, the two loaders return 0 and leave a trace line, and render data with no buffer stays
 * as it was.
 */
#include <gtest/gtest.h>

#include "CORE/Gdb/DelMorMaps.h"
#include "CORE/Gdb/DelMorScene.h"
#include "ContextFixture.h"
#include "support/TraceRecorder.h"

namespace {

using DelMorContextOps = ContextTest;

TEST_F(DelMorContextOps, ModelMapOperationsReachTheModelLoaders) {
    create();
    _GDB_DELMOR_MAP map{};
    map.Id = 5;
    // Table index, Id and slot number must agree on 5, because the free below is handed only the
    // pool and the map.
    g_DelMorMapId[5] = &map;
    PS2_MAPSLOT* slot = ps2_sysGetDelMorSlotPtr(5);
    ASSERT_NE(slot, nullptr);
    // Starts at a value other than 255, so the 255 expected after the free cannot be left over
    // from before.
    slot->index[0] = 0;
    ctx_.DML_FreeBitmap(&pool_, &map);
    EXPECT_EQ(g_DelMorMapId[5], nullptr);
    EXPECT_EQ(map.Id, -1);
    EXPECT_EQ(slot->index[0], 255) << "the model map slot was freed";

    // A result of 0 alone would not tell the two loaders apart; their trace texts do.
    TraceRecorder trace;
    EXPECT_EQ(ctx_.DML_LoadMapDDS(nullptr, &pool_, nullptr, 0), 0);
    EXPECT_EQ(ctx_.DML_LoadMap32(nullptr, &pool_, nullptr, 0), 0);
    EXPECT_TRUE(trace.contains("PS2 Stub: DML_LoadMapDDS"));
    EXPECT_TRUE(trace.contains("PS2TODO : DML_LoadMap32"));

    GDB_DELMOR_RENDERDATA data{};
    data.StaticVB = -1;
    ctx_.DML_FreeRenderBuffers(&pool_, &data); // nothing built: nothing to free
    EXPECT_EQ(data.StaticVB, -1);
}

} // namespace
