#pragma once
// Level engines loaded from built level files, and hit records set up as the collision
// queries set them, for the XGONE, SPRITE and SBV type tests.

#include <gtest/gtest.h>

#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_IO.h"
#include "Host/Memory/HostMemory.h"
#include "support/FakeGfxContext.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelPoolTest.h"
#include "support/TraceRecorder.h"
#include "support/VolumeChunks.h"

class VolumeTest : public LevelPoolTest {
protected:
    VolumeTest() : LevelPoolTest(8 * 1024 * 1024) {}
    static LevelConfig Config() {
        LevelConfig c;
        c.xgones = 4;
        c.sprites = 4;
        c.staticSize = 16 * 1024;
        return c;
    }
    // A level file with the configuration above; objects follow.
    LevelFileBuilder& Level() {
        lf_.config(Config());
        return lf_;
    }
    sQENENGINE* Load() {
        EXPECT_NE(LevelPoolTest::Load(lf_, 0), nullptr);
        return engine_;
    }
    // Loads a level without objects and creates one of the type.
    sQENOBJECT* Create(uint32_t type) {
        Level();
        Load();
        return qenOB_Create(type, 0, 0);
    }

    static sQENHITRAY Ray(const MTH_VECTOR3& from, const MTH_VECTOR3& to) {
        sQENHITRAY ray{};
        ray.Start = from;
        ray.Direction = {to.x - from.x, to.y - from.y, to.z - from.z};
        ray.HitPoint = to;
        ray.MinParam = 0.0f;
        ray.BestParam = QEN_HITRAY_UNBOUNDED;
        ray.CollMask = 0xFFFFFFFFu;
        ray.HitElement = -1;
        return ray;
    }
    static sQENHITVOL Vol(const MTH_VECTOR3& centre, const MTH_VECTOR3& half) {
        sQENHITVOL vol{};
        vol.Centre = centre;
        vol.Half = half;
        vol.BoxMin = {centre.x - half.x, centre.y - half.y, centre.z - half.z};
        vol.BoxMax = {centre.x + half.x, centre.y + half.y, centre.z + half.z};
        vol.CollMask = 0xFFFFFFFFu;
        vol.MaxImpacts = 4;
        vol.pImpacts = VolImpacts;
        return vol;
    }

    FakeGfxContext gfx_;
    LevelFileBuilder lf_;
};

inline void ExpectVec(const MTH_VECTOR3& v, float x, float y, float z, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}
