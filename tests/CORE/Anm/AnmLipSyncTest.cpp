/*
 * Checks that lip sync plays a sound's byte curve into one morph weight of a mesh. Starting binds
 * a record to the sound and, through the model's node, to the weight it drives; each update then
 * advances the record's time by dt, blends the two neighbouring bytes and both stores and returns
 * the result over 255. Speaker wires up the scene and the curve by hand, so the tests read the
 * driven weight straight from its array.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CORE/Anm/AnmLipSync.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "support/TraceRecorder.h"

namespace {

// Model 0 hangs on node 1, whose three morph weights are driven; model 1 hangs on no node.
struct Speaker {
    _GDB_DELMOR_SCENENODE nodes[2]{};
    _GDB_DELMOR_MODEL models[2]{};
    sGDBENTRIE entry{0xFACE, GDB_TYPE_MBR, 1, nullptr};
    _GDB_DELMOR_SCENE scene{};
    sDELMORNODEXFORM xforms[2]{};
    float weights[3]{};
    struct QEN_OBJECT_DELMORMESH mesh {};
    std::vector<uint8_t> curve{0, 100, 200, 255};
    sGDBSND sound{};
    // The pointers set here lead to this object's own members, so a Speaker has to stay where it
    // was built; a copy would still drive the first one's weights.
    Speaker() {
        nodes[1].MorphTargetCount = 3;
        xforms[1].pMorphWeights = weights;
        models[0].Node = 1;
        models[1].Node = -1;
        scene.pEntry = &entry;
        scene.pNodes = nodes;
        scene.NodeCount = 2;
        scene.pModels = models;
        scene.ModelCount = 2;
        mesh.pScene = &scene;
        mesh.pNodeXForms = xforms;
        sound.lipSyncRate = 10;
        // Four bytes at 10 per second make a curve of 0.4 s.
        sound.lipSyncSize = uint32_t(curve.size());
        sound.lipSyncBytes = curve.data();
    }
};

} // namespace

TEST(AnmLipSync, FollowsTheCurveThenCloses) {
    Speaker s;
    sAnmLipSync r;
    ASSERT_TRUE(anmLipSyncStart(&r, &s.sound, &s.mesh, 0, 2));
    EXPECT_EQ(r.pWeight, &s.weights[2]);
    // The first update already advances: 0.05 s at 10 per second is half way to byte 1.
    struct Step {
        float dt, weight;
    } steps[] = {
        {0.05f, 50.0f / 255}, {0.1f, 150.0f / 255}, {0.1f, (0.5f * 200 + 0.5f * 255) / 255},
        {0.1f, 1.0f}, // 0.35 s: past the last pair, the last byte
        {0.1f, 1.0f}, // 0.45 s of a 0.4 s curve: still the last byte
        {0.1f, 0.0f}, // after the curve
    };
    for (const Step& st : steps) {
        float w = anmLipSyncUpdate(&r, st.dt);
        EXPECT_NEAR(w, st.weight, 1e-5f) << r.Time;
        EXPECT_EQ(s.weights[2], w);
    }
    EXPECT_EQ(anmLipSyncUpdate(nullptr, 0.1f), 0.0f);
}

TEST(AnmLipSync, StartRefusals) {
    Speaker s;
    sGDBSND silent{};
    sGDBSND noRate = s.sound;
    noRate.lipSyncRate = 0;
    struct Case {
        const char* what;
        sGDBSND* sound;
        struct QEN_OBJECT_DELMORMESH* mesh;
        int model, morph;
        // Bad sound, mesh or model index is refused silently; a trace is expected once the model
        // is found but its node or morph is not.
        bool traced;
    } cases[] = {
        {"no curve", &silent, &s.mesh, 0, 0, false},
        {"a rate of 0", &noRate, &s.mesh, 0, 0, false},
        {"no mesh", &s.sound, nullptr, 0, 0, false},
        {"model past the scene", &s.sound, &s.mesh, 2, 0, false},
        {"negative model", &s.sound, &s.mesh, -1, 0, false},
        {"model on no node", &s.sound, &s.mesh, 1, 0, true},
        {"morph at the target count", &s.sound, &s.mesh, 0, 3, true},
        {"negative morph", &s.sound, &s.mesh, 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record starts out bound and at 9 s, so the checks below can tell a cleared record
        // from an untouched one.
        sAnmLipSync r{&s.sound, &s.weights[0], 9.0f};
        TraceRecorder trace;
        EXPECT_FALSE(anmLipSyncStart(&r, c.sound, c.mesh, c.model, c.morph));
        EXPECT_EQ(r.pSound, nullptr); // cleared even when refused
        EXPECT_EQ(r.Time, 0.0f);
        EXPECT_EQ(trace.contains("No lipsync morph for the mesh FACE"), c.traced);
        EXPECT_EQ(anmLipSyncUpdate(&r, 0.1f), 0.0f);
    }
    EXPECT_FALSE(anmLipSyncStart(nullptr, &s.sound, &s.mesh, 0, 0));
}
