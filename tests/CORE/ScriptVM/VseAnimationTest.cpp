// The node frames the cut-scene camera reads from a script's animation system.

#include <gtest/gtest.h>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorAnm.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Memory/HostMemory.h"

TEST(VseAnimation, NodeFramesAtTheCurrentPlayPosition) {
    sMEMX pool{};
    memxInitialize(&pool, hostMainMemory(), 64 * 1024, 16);
    // Node 0x55 moves one fine step along x per frame; 3 frames at 10 per second.
    const uint32_t still = 512u << 20 | 512u << 10 | 512u;
    sMBR_DELMORANIMNODE track{
        0x55, DELMORANIM_TRACK_TRANSFORM, 0, {3u << 30, still | 1u << 30, still}};
    // 513 and 514 in the top ten bits lie one and two steps above the resting 512, which puts node
    // 0x55 one and two steps along x in the later two frames.
    uint32_t frames[2] = {513u << 20 | 512u << 10 | 512u, 514u << 20 | 512u << 10 | 512u};
    CMbr_DelMorAnim anim{};
    anim.Id = 4;
    anim.FrameCount = 3;
    anim.FrameRate = 10.0f;
    anim.TrackCount = 1;
    anim.FrameSize = 4;
    anim.pTracks = &track;
    anim.pFrames = reinterpret_cast<uint8_t*>(frames);
    sGDBMBA package{};
    package.AnimSet = {1, &anim};
    struct QEN_OBJECT_DELMORMESH mesh {};
    DELMORANM_SYSTEM* system = delmoranmSysCreate(&mesh, &package, &pool);
    ASSERT_NE(system, nullptr);
    delmoranmSysPushAnim(system, 4, -1.0f, 0.0f, 0, nullptr);
    // 0.15 s at 10 frames per second is play position 1.5, halfway between the frames one and two
    // steps out, so the result must be interpolated to 1.5 steps of 0.009765625.
    delmoranmSysIntegrateTime(system, nullptr, 0.15f);
    cVSESERVICES services;
    float q[4];
    MTH_VECTOR3 t;
    ASSERT_TRUE(services.AnmNodeFrame(system, 0x55, q, &t));
    EXPECT_NEAR(t.x, 1.5f * 0.009765625f, 1e-6f);
    EXPECT_FLOAT_EQ(q[3], 1.0f);
    // A node without a track and a null system both answer false.
    EXPECT_FALSE(services.AnmNodeFrame(system, 0x56, q, &t));
    EXPECT_FALSE(services.AnmNodeFrame(nullptr, 0x55, q, &t));
    // The system was created from the pool, so it goes before the pool is released.
    delmoranmSysDestroy(system);
    memxRelease(&pool);
}
