#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"

namespace {

uint32_t pack(uint32_t x, uint32_t y, uint32_t z) {
    return (x << 20) | (y << 10) | z;
}
// Fine translation word for whole steps of 1/102.4 around 512.
uint32_t fineSteps(int x, int y, int z) {
    return pack(uint32_t(512 + x), uint32_t(512 + y), uint32_t(512 + z));
}
const uint32_t kCoarse0 = pack(512, 512, 512);
const uint32_t kIdentity = 3u << 30;
constexpr float kStep = 0.009765625f;

// A rotation about z stored with w left out: z = +-(m k)^2.
uint32_t zTurn(uint32_t m, bool negative) {
    return (3u << 30) | ((negative ? 0x200u : 0u) | m);
}

// An animation built as the loader leaves it: tracks sorted by hash, frames 1..N-1.
struct Anim {
    CMbr_DelMorAnim a{};
    std::vector<sMBR_DELMORANIMNODE> tracks;
    std::vector<uint8_t> frames;
    std::vector<uint8_t> morph0 = std::vector<uint8_t>(32);

    void finish(uint32_t frameCount, float rate, uint32_t frameSize) {
        a.FrameCount = frameCount;
        a.FrameRate = rate;
        a.FrameSize = frameSize;
        a.TrackCount = uint32_t(tracks.size());
        a.pTracks = tracks.data();
        a.pFrames = frames.empty() ? nullptr : frames.data();
    }
    void putWord(uint32_t frame, uint32_t offset, uint32_t w) {
        std::memcpy(frames.data() + (frame - 1) * a.FrameSize + offset, &w, 4);
    }
};

struct Rig {
    _GDB_DELMOR_SCENENODE nodes[3]{};
    _GDB_DELMOR_MODEL models[1]{};
    _GDB_DELMOR_SCENE scene{};
    sDELMORNODEXFORM xforms[3]{};
    float weights[4]{};
    struct QEN_OBJECT_DELMORMESH mesh {};
    CDelMorManager w;

    Rig() {
        uint32_t ids[3] = {0x100, 0x200, 0x300};
        for (int i = 0; i < 3; ++i) {
            nodes[i].Id = ids[i];
            nodes[i].Parent = i - 1;
            nodes[i].Rotation = {0, 0, 0, 1};
            nodes[i].Translation = {float(i), 0, 0};
            xforms[i].Flags = DELMOR_XFORM_RESETTABLE | DELMOR_XFORM_ANIMATED;
            xforms[i].Rotation = {0, 0, 0, 1};
        }
        nodes[2].MorphTargetCount = 4;
        xforms[2].pMorphWeights = weights;
        models[0].Id = 0x900;
        models[0].Node = 2;
        scene.pNodes = nodes;
        scene.NodeCount = 3;
        scene.pModels = models;
        scene.ModelCount = 1;
        mesh.pScene = &scene;
        mesh.pNodeXForms = xforms;
        mesh.AnimLod = 65535;
        EXPECT_TRUE(w.SetScene(&mesh));
    }
};

void expectQuat(const sMTHQUAT& q, float x, float y, float z, float w, float eps = 1e-5f) {
    EXPECT_NEAR(q.x, x, eps);
    EXPECT_NEAR(q.y, y, eps);
    EXPECT_NEAR(q.z, z, eps);
    EXPECT_NEAR(q.w, w, eps);
}

// Node 0x200 moves along x by one fine step per frame over 4 frames and turns about z;
// node 0x300 carries an event track; the model 0x900 has morph weights.
Anim walkAnim() {
    Anim an;
    an.tracks = {
        {0x200,
         DELMORANIM_TRACK_TRANSFORM,
         0,
         {kIdentity, fineSteps(0, 0, 0) | (3u << 30), kCoarse0}},
        {0x300, DELMORANIM_TRACK_EVENTS, 8, {0, 0, 0}},
        {0x900, DELMORANIM_TRACK_MORPH, 9, {0x5, 0, 0}},
    };
    an.frames.assign(3 * 11, 0);
    an.finish(4, 10.0f, 11);
    for (uint32_t f = 1; f < 4; ++f) {
        an.putWord(f, 0, zTurn(100 * f, false));
        an.putWord(f, 4, fineSteps(int(f), 0, 0));
        an.frames[(f - 1) * 11 + 9] = uint8_t(10 * f);  // channel 0
        an.frames[(f - 1) * 11 + 10] = uint8_t(50 + f); // channel 2
    }
    for (int i = 0; i < 32; ++i)
        an.morph0[i] = uint8_t(i);
    an.tracks[2].Frame0[1] = hostAddr(an.morph0.data());
    return an;
}

} // namespace

TEST(DelMorManager, BindingNeedsAScene) {
    CDelMorManager w;
    struct QEN_OBJECT_DELMORMESH unbound {};
    EXPECT_FALSE(w.SetScene(nullptr));
    EXPECT_FALSE(w.SetScene(&unbound));
    EXPECT_EQ(w.pMesh, nullptr);
    EXPECT_FALSE(w.ResetXforms());
    Rig r;
    r.mesh.MatricesDirty = 0x101;
    EXPECT_TRUE(r.w.SetScene(&r.mesh));
    EXPECT_EQ(r.mesh.MatricesDirtyCopy, 1);
    EXPECT_EQ(r.mesh.pNodeMatricesInUse, r.mesh.pNodeMatrixCache);
}

TEST(DelMorManager, DecodesInterpolatesAndKeepsOneSign) {
    Anim an = walkAnim();
    Rig r;
    CDelXForm x;
    const float k = std::bit_cast<float>(0x3AD7B0D6u);
    r.w.DecompressFrame(&an.a, 2, 0, &x);
    float z = (200 * k) * (200 * k);
    expectQuat(x.Rotation, 0, 0, z, std::sqrt(1 - z * z));
    EXPECT_FLOAT_EQ(x.Translation.x, 2 * kStep);
    // Frame 0 comes from the track's own words.
    r.w.DecompressFrame(&an.a, 0, 0, &x);
    expectQuat(x.Rotation, 0, 0, 0, 1);
    // Past the end and before the start clamp; 2.5 of 4 frames mixes 2 and 3; 3.5 is 3.
    struct Case {
        float frame;
        float tx;
    } cases[] = {{-1, 0}, {2.5f, 2.5f * kStep}, {3.5f, 3 * kStep}, {9, 3 * kStep}, {1, kStep}};
    for (const Case& c : cases) {
        r.w.InterpolateFrame(&an.a, c.frame, 0, &x);
        EXPECT_NEAR(x.Translation.x, c.tx, 1e-6f) << c.frame;
    }
    // A negative z turns the whole rotation round.
    an.putWord(1, 0, zTurn(300, true));
    r.w.DecompressFrame(&an.a, 1, 0, &x);
    z = (300 * k) * (300 * k);
    expectQuat(x.Rotation, 0, 0, z, -std::sqrt(1 - z * z));
    // Event and morph tracks decode as the identity.
    r.w.DecompressFrame(&an.a, 1, 1, &x);
    expectQuat(x.Rotation, 0, 0, 0, 1);
}

TEST(DelMorManager, RelativeTracksTurnFromFrameZero) {
    Anim an;
    uint32_t q0 = zTurn(200, false);
    an.tracks = {{0x1, DELMORANIM_TRACK_RELATIVE, 0, {q0, kCoarse0 | (1u << 31), kCoarse0}},
                 {0x2, DELMORANIM_TRACK_RELATIVE, 4, {q0, kCoarse0, kCoarse0}}};
    an.frames.assign(2 * 4, 0);
    an.finish(3, 10, 4);
    // Frame 2 turns about x (stored as x with w left out).
    uint32_t xTurn = (3u << 30) | (300u << 20);
    an.putWord(1, 0, xTurn);
    an.putWord(2, 0, xTurn);
    Rig r;
    CDelXForm x, base, turn;
    r.w.DecompressFrame(&an.a, 0, 0, &base);
    r.w.DecompressFrame(&an.a, 2, 0, &x);
    an.tracks[0].Type = DELMORANIM_TRACK_TRANSFORM;
    r.w.DecompressFrame(&an.a, 2, 0, &turn);
    // The frame's turn comes first, then frame 0's: (a, 0, 0, b) then (0, 0, c, d).
    float a = turn.Rotation.x, b = turn.Rotation.w, c = base.Rotation.z, d = base.Rotation.w;
    expectQuat(x.Rotation, a * d, -a * c, b * c, b * d);
    an.tracks[0].Type = DELMORANIM_TRACK_RELATIVE;
    // A rotation that is not animated stays frame 0's at every frame.
    for (int f = 0; f < 3; ++f) {
        r.w.DecompressFrame(&an.a, f, 1, &x);
        expectQuat(x.Rotation, base.Rotation.x, base.Rotation.y, base.Rotation.z, base.Rotation.w);
    }
}

TEST(DelMorManager, ApplyingNodesByLevelOfDetailTrackAndType) {
    Anim an = walkAnim();
    Rig r;
    r.xforms[0].Translation = {7, 7, 7};
    r.xforms[2].Translation = {7, 7, 7};
    r.nodes[1].AnimLod = 2;
    r.mesh.AnimLod = 1;
    EXPECT_TRUE(r.w.ApplyAnimation(&an.a, 0.2f));  // frame 2
    EXPECT_FLOAT_EQ(r.xforms[0].Translation.x, 7); // no track: left alone
    EXPECT_FLOAT_EQ(r.xforms[1].Translation.x, 1); // above the level of detail: rest
    EXPECT_FLOAT_EQ(r.xforms[2].Translation.x, 2); // an event track: rest
    EXPECT_EQ(r.mesh.BoundFlags & 1, 1);
    EXPECT_EQ(r.mesh.MatricesDirty, 1u);
    r.mesh.AnimLod = 2; // a node at the object's level is animated
    r.mesh.MatricesDirtyCopy = 0;
    EXPECT_TRUE(r.w.ApplyAnimation(&an.a, 0.25f));
    EXPECT_NEAR(r.xforms[1].Translation.x, 2.5f * kStep, 1e-6f);
    EXPECT_EQ(r.mesh.MatricesDirtyCopy, 1);
    // Whole frames: 0.29 s at 10 per second is frame 2, not 2.9.
    r.mesh.OptionFlags = DELMOR_OPTION_WHOLE_FRAMES;
    r.w.ApplyAnimation(&an.a, 0.29f);
    EXPECT_NEAR(r.xforms[1].Translation.x, 2 * kStep, 1e-6f);
    // Blending halfway from the rest translation.
    r.mesh.OptionFlags = 0;
    r.xforms[1].Translation = {1, 0, 0};
    r.xforms[1].Rotation = {0, 0, 0, 1};
    EXPECT_TRUE(r.w.BlendAnimation(&an.a, 0.1f, 0.5f));
    EXPECT_NEAR(r.xforms[1].Translation.x, 0.5f * (1 + kStep), 1e-6f);
    // Nodes not marked animated are not touched; reset restores the resettable ones.
    r.xforms[1].Flags = DELMOR_XFORM_RESETTABLE;
    r.xforms[1].Translation = {5, 5, 5};
    r.w.ApplyAnimation(&an.a, 0.3f);
    EXPECT_FLOAT_EQ(r.xforms[1].Translation.x, 5);
    EXPECT_TRUE(r.w.ResetXforms());
    EXPECT_FLOAT_EQ(r.xforms[1].Translation.x, 1);
    EXPECT_FALSE(r.w.ApplyAnimation(nullptr, 0));
}

TEST(DelMorManager, MorphWeights) {
    Anim an = walkAnim();
    Rig r;
    float w[4];
    r.w.DecompressMorph(&an.a, 0, 2, w, 4);
    EXPECT_FLOAT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[3], 0.03f);
    // Channels 0 and 2 from the frame, 1 and 3 from frame 0.
    r.w.DecompressMorph(&an.a, 2, 2, w, 4);
    EXPECT_FLOAT_EQ(w[0], 0.2f);
    EXPECT_FLOAT_EQ(w[1], 0.01f);
    EXPECT_FLOAT_EQ(w[2], 0.52f);
    EXPECT_FLOAT_EQ(w[3], 0.03f);
    r.w.InterpolateMorph(&an.a, 1.5f, 2, w, 4);
    EXPECT_FLOAT_EQ(w[0], 0.15f);
    EXPECT_TRUE(r.w.ApplyMorphAnimation(&an.a, 0.3f));
    EXPECT_FLOAT_EQ(r.weights[0], 0.3f);
    EXPECT_FLOAT_EQ(r.weights[2], 0.53f);
    EXPECT_TRUE(r.w.BlendMorphAnimation(&an.a, 0.1f, 0.5f));
    EXPECT_FLOAT_EQ(r.weights[0], 0.5f * (0.3f + 0.1f));
    r.mesh.OptionFlags = DELMOR_OPTION_NO_MORPHS;
    r.weights[0] = 9;
    EXPECT_TRUE(r.w.ApplyMorphAnimation(&an.a, 0.3f));
    EXPECT_FLOAT_EQ(r.weights[0], 9);
    EXPECT_TRUE(r.w.ResetMorphs());
    EXPECT_FLOAT_EQ(r.weights[0], 0);
}
