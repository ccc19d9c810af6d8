/*
 * Gives each test a fresh memory pool, global engine and level engine. SetUp calls Build, which
 * makes them in that order, because both engines are allocated from the pool and each is made
 * current before the next step relies on it; TearDown calls Drop, which undoes them in reverse.
 * Make creates an object and can attach a scene, and Rec and XForms then reach into that object's
 * type data.
 */
#pragma once
// A level engine in a pool of its own with a recording graphics context, for the model object
// tests: objects of type 256 bound to scenes built in memory.

#include <gtest/gtest.h>

#include <cmath>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "Host/Memory/HostMemory.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"

// The argument is copied first, so an expression with side effects runs once.
#define EXPECT_V3(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        const MTH_VECTOR3 v3_ = (v);                                                               \
        EXPECT_NEAR(v3_.x, (ex), 1e-4f);                                                           \
        EXPECT_NEAR(v3_.y, (ey), 1e-4f);                                                           \
        EXPECT_NEAR(v3_.z, (ez), 1e-4f);                                                           \
    } while (0)

// Rotation by angle (radians) about an axis given as 0 (x), 1 (y) or 2 (z).
inline sMTHQUAT turn(int axis, float angle) {
    // A quaternion holds the half angle: turn(2, kQuarter) has w and z of about 0.7071.
    sMTHQUAT q{0, 0, 0, std::cos(angle / 2)};
    (&q.x)[axis] = std::sin(angle / 2);
    return q;
}
constexpr float kQuarter = 1.5707963f;

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { Build(8 * 1024 * 1024); }
    void TearDown() override { Drop(); }
    void Build(int poolBytes) {
        memxInitialize(&pool_, hostMainMemory(), poolBytes, 16);
        global_ = qenGE_Create(&pool_);
        qenGE_SetCurrent(global_);
        sQENENGINECONFIG c{};
        c.TagCount = 4;
        c.ObjectCount = 16;
        c.BehaviourCount = 4;
        c.SharedDataCount = 4;
        c.XNodeCount = 2;
        c.DelMorMeshCount = 8;
        engine_ = qenEN_Create(&pool_, &c);
        ASSERT_NE(engine_, nullptr);
        qenEN_SetCurrent(engine_);
        qenEN_Initialize();
    }
    void Drop() {
        // Null if Build stopped at its ASSERT; TearDown still runs then, and only the global
        // engine and the pool are left to release.
        if (engine_) {
            qenEN_Release();
            qenEN_Destroy(engine_);
            engine_ = nullptr;
        }
        qenGE_Destroy(global_);
        memxRelease(&pool_);
    }
    sQENOBJECT* Make(_GDB_DELMOR_SCENE* scene = nullptr) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_DELMORMESH, 1, 0);
        // ASSERT cannot be used in a function that returns a value, hence the null check that
        // follows.
        EXPECT_NE(o, nullptr);
        if (o && scene) {
            qenOB_DELMORMESH_SetData(o, scene);
        }
        return o;
    }
    static struct QEN_OBJECT_DELMORMESH* Rec(sQENOBJECT* o) {
        return static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
    }
    static sDELMORNODEXFORM* XForms(sQENOBJECT* o) {
        return static_cast<sDELMORNODEXFORM*>(Rec(o)->pNodeXForms);
    }

    FakeGfxContext gfx_;
    sMEMX pool_{};
    sGLOBAL_ENGINE* global_ = nullptr;
    sQENENGINE* engine_ = nullptr;
};
