/*
 * Checks how animation packages are decoded, loaded, searched and freed, and what survives when a
 * file is damaged. AnimShape values are turned into package bytes, loaded from a pool the fixture
 * owns and given back to it, so the pool's used count shows whether a refusal or a free left
 * anything behind. Load also notes where the stream stopped, because dropped content must still be
 * read past for the next chunk to be found. Frame-0 morph weights pass through a global scratch
 * area, which the fixture replaces for each test.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Memory/HostMemory.h"
#include "support/AnimPackageBuilder.h"
#include "support/ChunkBuilder.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kRotW = 3u << 30; // w not stored, three zero fields: the identity

using namespace anmbuild;

class AnimSetTest : public ::testing::Test {
protected:
    // The global scratch pointer is saved before it is replaced, since it outlives the test;
    // TearDown has to put it back before scratch_ is destroyed, or later code would be left with a
    // dangling pointer.
    void SetUp() override {
        memxInitialize(&pool_, hostMainMemory(), 4 * 1024 * 1024, 16);
        previousScratch_ = gPS2MemoryPool;
        gPS2MemoryPool = scratch_.data();
    }
    void TearDown() override {
        gPS2MemoryPool = previousScratch_;
        memxRelease(&pool_);
    }
    // Copies the bytes into file_ so that callers can pass a temporary and still compare
    // endPosition_ with the file size afterwards. Both members are overwritten by the next Load,
    // so they have to be checked before it.
    sGDBMBA* Load(const std::vector<uint8_t>& file) {
        file_ = file;
        sUFO ufo;
        EXPECT_EQ(ufoMemoryOpen(file_.data(), int(file_.size()), &ufo), 1);
        sGDBMBA* p = delmorAnimation_Load(&ufo, &pool_);
        endPosition_ = ufoGetPosition(&ufo);
        ufoClose(&ufo);
        return p;
    }
    // The contents go first because the record holds the pointers to them; the record is a
    // separate allocation and must be freed as well for the pool to return to 0 used bytes.
    void Free(sGDBMBA* p) {
        Gdb_FreeDelMorAnimPackage(p, &pool_);
        void* record = p;
        memxFree(record, &pool_);
    }

    sMEMX pool_{};
    std::vector<uint8_t> scratch_ = std::vector<uint8_t>(ps2_sys_GetGlobalMemoryPoolSize());
    void* previousScratch_ = nullptr;
    std::vector<uint8_t> file_;
    int endPosition_ = 0;
};

} // namespace

// The top two bits of a word name the component left out (0 is x, 3 is w), and the other three
// follow in x, y, z, w order from the high field down. Each 10-bit field has its sign in 0x200 and
// a magnitude m of up to 511 that decodes to the square of m times k. The missing component is
// rebuilt as the root of one minus the squares of the others.
TEST(DelMorAnimCodec, RotationWords) {
    const float k = std::bit_cast<float>(0x3AD7B0D6u);
    auto sq = [k](int m) { return (m * k) * (m * k); };
    struct Case {
        uint32_t word;
        float x, y, z, w;
    } cases[] = {
        {kRotW, 0, 0, 0, 1},
        // x not stored; y = +(100k)^2, z = -(511k)^2, w = +(0k)^2.
        {(0u << 30) | (100u << 20) | ((0x200u | 511u) << 10) | 0u,
         std::sqrt(1 - sq(100) * sq(100) - sq(511) * sq(511)), sq(100), -sq(511), 0},
        // z not stored; x, y, w = (300k)^2, -(7k)^2, (1k)^2.
        {(2u << 30) | (300u << 20) | ((0x200u | 7u) << 10) | 1u, sq(300), -sq(7),
         std::sqrt(1 - sq(300) * sq(300) - sq(7) * sq(7) - sq(1) * sq(1)), sq(1)},
    };
    for (const Case& c : cases) {
        sMTHQUAT q = DecompQuaternion(c.word);
        EXPECT_NEAR(q.x, c.x, 1e-6f) << std::hex << c.word;
        EXPECT_NEAR(q.y, c.y, 1e-6f) << std::hex << c.word;
        EXPECT_NEAR(q.z, c.z, 1e-6f) << std::hex << c.word;
        EXPECT_NEAR(q.w, c.w, 1e-6f) << std::hex << c.word;
    }
    // Three largest magnitudes square-sum past 1: scaled to unit length, the fourth is 0.
    sMTHQUAT q = DecompQuaternion((1u << 30) | (511u << 20) | (511u << 10) | 511u);
    float v = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(q.x, v, 1e-5f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_NEAR(q.z, v, 1e-5f);
    EXPECT_NEAR(q.w, v, 1e-5f);
}

TEST(DelMorAnimCodec, Translations) {
    // Three 10-bit fields with x highest; 512 is the zero point, so the pair of words below with
    // 512 throughout decodes to no movement.
    auto pack = [](uint32_t x, uint32_t y, uint32_t z) { return (x << 20) | (y << 10) | z; };
    MTH_VECTOR3 t = DecompFullTranslation(pack(512, 512, 512), pack(512, 512, 512));
    EXPECT_EQ(t.x, 0.0f);
    EXPECT_EQ(t.y, 0.0f);
    EXPECT_EQ(t.z, 0.0f);
    // The first word counts fine steps of 0.009765625 and the second coarse steps of 5. For z, 612
    // is 100 fine steps (0.9765625) and 510 is two coarse steps down (-10); for y, 0 gives -5 and
    // 513 adds 5. The top two bits are set in both words to show that they do not disturb x.
    t = DecompFullTranslation(pack(1023, 0, 612) | (3u << 30), pack(512, 513, 510) | (1u << 31));
    EXPECT_FLOAT_EQ(t.x, 4.990234375f);
    EXPECT_FLOAT_EQ(t.y, -5.0f + 5.0f);
    EXPECT_FLOAT_EQ(t.z, 100 * 0.009765625f - 10.0f);
}

TEST_F(AnimSetTest, LoadsSortedAnimationsTracksFramesAndEvents) {
    // A mask word, then 32 weights whatever the mask says. The mask 0x5 has two bits set, which is
    // why the track takes two bytes in each later frame.
    std::vector<uint8_t> morph0 = words({0x5});
    for (int i = 0; i < 32; ++i)
        morph0.push_back(uint8_t(i + 1));
    // Nine words and one byte of event state: the ninth word, 8, is looked for in
    // EventTrackFrame0[8] and the byte in Frame0EventBits.
    std::vector<uint8_t> event0 = words({0x777, 1, 2, 3, 4, 5, 6, 7, 8});
    event0.push_back(0x81);
    AnimShape a;
    a.frameCount = 3;
    // Offsets are running sums in file order: 0, then 8, then 8 + 2 = 10, for a frame of 11 bytes.
    // They must be fixed before the tracks are sorted by hash, or they would no longer match the
    // layout of the frame bytes.
    a.tracks = {
        {0x300, DELMORANIM_TRACK_TRANSFORM, 8, transformFrame0(0x5, 0x11, 0x22, 0x33)},
        {0x100, DELMORANIM_TRACK_MORPH, 2, morph0},
        {0x200, DELMORANIM_TRACK_EVENTS, 1, event0},
    };
    a.frames = framesOf(3, 11);
    a.events = {{1.5f, 9}};
    AnimShape b;
    b.id = 0x10;
    b.frameCount = 1;
    // The mask 0x4 asks for a coarse value although the track has 0 bytes per frame; with a single
    // frame there is no later frame for it to overrun, so the animation is kept.
    b.tracks = {{0x1, DELMORANIM_TRACK_RELATIVE, 0, transformFrame0(0x4, kRotW, 0, 0x44)}};
    sGDBMBA* p = Load(package({a, b}));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(endPosition_, int(file_.size()));
    const CMbr_DelMorAnimSet& set = p->AnimSet;
    ASSERT_EQ(set.AnimCount, 2u);
    EXPECT_EQ(set.GetAnimIndex(0x10), 0); // sorted by id: 0x10 before 0x777
    EXPECT_EQ(set.GetAnimIndex(0x777), 1);
    EXPECT_EQ(set.GetAnimIndex(0x500), -1);
    CMbr_DelMorAnim* anim = set.GetAnim(0x777);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->HeaderWord, 0xABCDu);
    EXPECT_EQ(anim->FrameSize, 11u);
    EXPECT_EQ(anim->EventTrackFrame0[8], 8u);
    EXPECT_EQ(anim->Frame0EventBits, 0x81);
    // Tracks sorted by hash; offsets as the file ran them.
    EXPECT_EQ(anim->NodeIndexFromNodeHash(0x100), 0);
    EXPECT_EQ(anim->NodeIndexFromNodeHash(0x300), 2);
    EXPECT_EQ(anim->NodeIndexFromNodeHash(0x250), -1);
    sMBR_DELMORANIMNODE* xf = anim->pNodeFromNodeHash(0x300);
    ASSERT_NE(xf, nullptr);
    EXPECT_EQ(xf->Offset, 0);
    EXPECT_EQ(xf->Frame0[0], 0x11u);
    // The file's mask is folded into spare top bits: bit 0 (rotation animated) becomes bit 31 of
    // Frame0[1], and bit 2 (coarse translation animated) bit 31 of Frame0[2]. The packed
    // translations use only the low 30 bits, so their values are not touched.
    EXPECT_EQ(xf->Frame0[1], 0x22u | (1u << 31));
    EXPECT_EQ(xf->Frame0[2], 0x33u | (1u << 31));
    sMBR_DELMORANIMNODE* morph = anim->pNodeFromNodeHash(0x100);
    EXPECT_EQ(morph->Offset, 8);
    EXPECT_EQ(morph->Frame0[0], 0x5u);
    // For a morph track this word is not a packed value but a reference that hostPtr turns into an
    // address inside the package's own block of frame-0 weights.
    const uint8_t* weights = hostPtr<const uint8_t>(morph->Frame0[1]);
    ASSERT_EQ(weights, p->pMorphFrame0);
    EXPECT_EQ(weights[0], 1);
    EXPECT_EQ(weights[31], 32);
    EXPECT_EQ(anim->pEventTrack, anim->pNodeFromNodeHash(0x200));
    EXPECT_EQ(anim->pEventTrack->Offset, 10);
    // Frame 0 is not kept with the frames; frames clamp to 1..N-1.
    EXPECT_EQ(*anim->GetFrame(xf, 1), 1);
    EXPECT_EQ(*anim->GetFrame(xf, 2), 2);
    EXPECT_EQ(*anim->GetFrame(xf, 0), 1);
    EXPECT_EQ(*anim->GetFrame(xf, 9), 2);
    ASSERT_EQ(anim->EventCount, 1u);
    EXPECT_EQ(anim->pEvents[0].Time, 1.5f);
    EXPECT_EQ(anim->pEvents[0].Id, 9u);
    CMbr_DelMorAnim* one = set.GetAnim(0x10);
    EXPECT_EQ(one->pFrames, nullptr);
    EXPECT_EQ(one->GetFrame(one->pTracks, 1), nullptr);
    EXPECT_EQ(one->pTracks[0].Frame0[2], 0x44u | (1u << 31));

    int before = memxGetFreeMem(&pool_);
    Free(p);
    EXPECT_GT(memxGetFreeMem(&pool_), before);
    EXPECT_EQ(memxGetUsedMem(&pool_), 0);
}

// Halving takes both a high rate and enough frames: 9 frames at 30 are halved, but 8 at 60 and 40
// at 25 are kept as they are. The count rounds up, so 9 frames leave 5 (file frames 0, 2, 4, 6,
// 8), and kept frame f is file frame 2f.
TEST_F(AnimSetTest, HighFrameRatesLoadAtHalfRate) {
    struct Case {
        uint32_t frames;
        float rate;
        uint32_t keptFrames;
        float keptRate;
    } cases[] = {
        {30, 30, 15, 15}, {9, 30, 5, 15}, {8, 60, 8, 60}, {40, 25, 40, 25}, {31, 60, 16, 30}};
    for (const Case& c : cases) {
        AnimShape a;
        a.id = 1;
        a.frameCount = c.frames;
        a.rate = c.rate;
        a.tracks = {{0x1, DELMORANIM_TRACK_TRANSFORM, 4, transformFrame0(1, kRotW, 0, 0)}};
        a.frames = framesOf(c.frames, 4);
        // Event times are in frames, so they are halved too. With 30 frames cut to 15, 29 becomes
        // 14.5 and stays, while 31 and 30 become 15.5 and 15, which reach the new count and are
        // pulled back to the last frame, 14.
        a.events = {{29.0f, 1}, {31.0f, 2}, {30.0f, 3}};
        sGDBMBA* p = Load(package({a}));
        ASSERT_NE(p, nullptr) << c.frames;
        EXPECT_EQ(endPosition_, int(file_.size()));
        CMbr_DelMorAnim* anim = p->AnimSet.GetAnim(1);
        EXPECT_EQ(anim->FrameCount, c.keptFrames) << c.frames;
        EXPECT_EQ(anim->FrameRate, c.keptRate) << c.frames;
        bool halved = c.keptFrames != c.frames;
        for (uint32_t f = 1; f < c.keptFrames; ++f)
            ASSERT_EQ(*anim->GetFrame(anim->pTracks, int(f)), halved ? 2 * f : f) << c.frames;
        if (c.frames == 30) {
            EXPECT_EQ(anim->pEvents[0].Time, 14.5f);
            EXPECT_EQ(anim->pEvents[1].Time, 14.0f);
            EXPECT_EQ(anim->pEvents[2].Time, 14.0f); // exactly the new count
        }
        Free(p);
    }
}

// The smallest animation with later frames. The mask 3 animates rotation and fine translation, 4
// bytes each, which fills the 8-byte frame exactly, so a test that adds one more value overruns
// it.
AnimShape goodAnim(int32_t id) {
    AnimShape a;
    a.id = id;
    a.frameCount = 3;
    a.tracks = {{0x1, DELMORANIM_TRACK_TRANSFORM, 8, transformFrame0(3, kRotW, 0, 0)}};
    a.frames = framesOf(3, 8);
    return a;
}

// A package of morph tracks, each gathering its 32 frame-0 weights in the scratch area.
AnimShape morphTracks(uint32_t count) {
    AnimShape a;
    a.id = 1;
    a.frameCount = 1;
    std::vector<uint8_t> m0 = words({0});
    // 4 bytes of mask and 32 of weights. The mask is 0, so the track needs no bytes in later
    // frames.
    m0.resize(36);
    a.tracks.assign(count, {0x2, DELMORANIM_TRACK_MORPH, 0, m0});
    return a;
}

TEST_F(AnimSetTest, RefusedPackagesLeaveTheStreamInStepAndThePoolEmpty) {
    AnimShape noFrames = goodAnim(1);
    noFrames.frameCount = 0;
    // Each morph track takes 32 bytes of scratch, so this many just fit; one more must refuse the
    // whole package, while exactly this many must load.
    const uint32_t gathered = ps2_sys_GetGlobalMemoryPoolSize() / 32;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* trace;
    } cases[] = {
        {"version", package({goodAnim(1)}, 99), "version 99"},
        {"no animations", package({}, 100, 0), "with 0 animations"},
        {"its one animation refused", package({noFrames}), "no animation kept"},
        {"frame-0 weights past the scratch area", package({morphTracks(gathered + 1)}),
         "no room for the frame-0 morph weights"},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, so that a message from an earlier refusal cannot satisfy
        // a later one.
        TraceRecorder trace;
        EXPECT_EQ(Load(c.file), nullptr) << c.what;
        EXPECT_EQ(endPosition_, int(file_.size())) << c.what;
        EXPECT_EQ(memxGetUsedMem(&pool_), 0) << c.what;
        EXPECT_TRUE(trace.contains(c.trace)) << c.what;
    }
    // The scratch area holds the weights of as many tracks as it has room for.
    sGDBMBA* full = Load(package({morphTracks(gathered)}));
    ASSERT_NE(full, nullptr);
    Free(full);
    // Morph weights with no scratch area to gather them in.
    AnimShape morph = goodAnim(1);
    std::vector<uint8_t> m0 = words({1});
    m0.resize(36);
    morph.tracks.push_back({0x2, DELMORANIM_TRACK_MORPH, 1, m0});
    // The morph track's byte now sits at offset 7 and the frame stays 8 bytes long, matching the
    // frames goodAnim made. The transform values still reach byte 8 and so overlap that weight,
    // which is accepted because values are held against the end of the frame, not the start of the
    // next track.
    morph.tracks[0].frameBytes = 7;
    gPS2MemoryPool = nullptr;
    {
        TraceRecorder trace;
        EXPECT_EQ(Load(package({morph})), nullptr);
        EXPECT_TRUE(trace.contains("morph"));
    }
    gPS2MemoryPool = scratch_.data();
    // The same package loads once the scratch area is back, so its absence alone caused the
    // refusal above.
    sGDBMBA* p = Load(package({morph}));
    ASSERT_NE(p, nullptr);
    Free(p);
}

// A bad animation is dropped alone, wherever its fault comes; the package keeps the others,
// whole, and is read to its end.
TEST_F(AnimSetTest, ABadAnimationIsDroppedAndTheRestKept) {
    auto bad = [] { return goodAnim(2); };
    AnimShape noFrames = bad();
    noFrames.frameCount = 0;
    AnimShape noRate = bad();
    noRate.rate = 0;
    AnimShape tooLong = bad();
    // The count alone is at fault here, so no frame bytes are supplied for it.
    tooLong.frameCount = DELMORANIM_MAX_FRAMES + 1;
    tooLong.frames.clear();
    AnimShape shortFrames = bad();
    shortFrames.frames.resize(20);
    AnimShape valuesPastFrame = bad();
    valuesPastFrame.tracks[0].frame0 = transformFrame0(7, kRotW, 0, 0); // 12 bytes in 8
    AnimShape cutTrack = bad();
    cutTrack.tracks[0].frame0.resize(12);
    AnimShape farTrack = bad();
    farTrack.frames.clear();
    // The second track would start at 65536, one more than a 16-bit offset can hold; the limits
    // test below shows 65535 being kept.
    farTrack.tracks = {{0x1, DELMORANIM_TRACK_TRANSFORM, 65536, {}},
                       {0x2, DELMORANIM_TRACK_TRANSFORM, 0, {}}};
    AnimShape widened = bad();
    // Sends track 0x1 a second frame 0 once the frames are in, with three animated values instead
    // of two. A check made only when the frames arrive would miss that 12 bytes are now wanted
    // from an 8-byte frame.
    widened.afterFrames = {{0x40004, transformFrame0(7, kRotW, 0, 0)}};
    AnimShape lateTrack = bad();
    lateTrack.declaredTracks = 2;
    // The late track follows the first one's 8 bytes, so its 4 bytes of rotation end at 12, past
    // the frames already read.
    lateTrack.afterFrames = {{0x40003, words({0x9, DELMORANIM_TRACK_TRANSFORM, 4, 0})},
                             {0x40004, transformFrame0(1, kRotW, 0, 0)}};
    struct Case {
        const char* what;
        AnimShape anim;
        const char* trace;
    } cases[] = {
        {"frame count 0", noFrames, "no frames or no frame rate"},
        {"rate 0", noRate, "no frames or no frame rate"},
        {"more frames than a float names", tooLong, "more frames than a frame number"},
        {"frames cut short", shortFrames, "do not fit"},
        {"values past the frame", valuesPastFrame, "pass its frame"},
        {"frame 0 cut short", cutTrack, "transform frame 0 cut short"},
        {"a track starting past 65535", farTrack, "beyond 65535 bytes"},
        {"frame 0 widened after the frames", widened, "pass its frame"},
        {"a track after the frames, past them", lateTrack, "pass its frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceRecorder trace;
        // The bad animation stands between two good ones, so both what was loaded before it and
        // what is read after it are tested. The trace names it by its place in the file, counted
        // from 0, which is 1 here although its id is 2.
        sGDBMBA* p = Load(package({goodAnim(1), c.anim, goodAnim(3)}));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(endPosition_, int(file_.size()));
        EXPECT_TRUE(trace.contains("animation 1 refused"));
        EXPECT_TRUE(trace.contains(c.trace));
        const CMbr_DelMorAnimSet& set = p->AnimSet;
        ASSERT_EQ(set.AnimCount, 2u);
        EXPECT_EQ(set.GetAnim(2), nullptr);
        for (uint32_t id : {1u, 3u}) {
            const CMbr_DelMorAnim* a = set.GetAnim(id);
            ASSERT_NE(a, nullptr) << id;
            EXPECT_EQ(a->FrameCount, 3u) << id;
            // Reads the last frame's own number back, to show that dropping the neighbour did not
            // disturb this animation's frame bytes.
            EXPECT_EQ(*a->GetFrame(a->pTracks, 2), 2) << id;
        }
        Free(p);
    }
}

// Counts are cut to the records the rest of the file has room for, before anything is
// allocated by them.
TEST_F(AnimSetTest, CountsPastWhatThePackageHoldsAreCut) {
    AnimShape tracks = goodAnim(1);
    tracks.declaredTracks = 1000000;
    AnimShape events = goodAnim(1);
    events.events = {{1.0f, 7}};
    events.declaredEvents = 1000000;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* trace;
    } cases[] = {
        {"animations", package({goodAnim(1)}, 100, 1000000), "1000000 animations where"},
        {"tracks", package({tracks}), "1000000 tracks where"},
        {"events", package({events}), "1000000 events where the list holds 1 at most"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceRecorder trace;
        sGDBMBA* p = Load(c.file);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(trace.contains(c.trace));
        // Memory must follow the cut count: tables for a million records could not stay under 1
        // KB.
        EXPECT_LT(memxGetUsedMem(&pool_), 1024);
        ASSERT_EQ(p->AnimSet.AnimCount, 1u);
        const CMbr_DelMorAnim* a = p->AnimSet.GetAnim(1);
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a->pNodeFromNodeHash(0x1), nullptr);
        // An upper bound rather than an exact count, because the cut goes by the room left in the
        // file, at 24 bytes a track, and not by the tracks really there.
        EXPECT_LE(a->TrackCount * 24, file_.size());
        // Comparing the bytes picks out the third case, the one package here that has an event;
        // the other two must report none.
        EXPECT_EQ(a->EventCount, c.file == cases[2].file ? 1u : 0u);
        if (a->EventCount) {
            EXPECT_EQ(a->pEvents[0].Id, 7u);
        }
        Free(p);
    }
}

// The limits themselves are kept: counts the package holds exactly (headers and tracks with
// nothing after them, an event list holding its count), the last offset a track can start
// at, the most frames a float names.
TEST_F(AnimSetTest, CountsAndOffsetsAtTheirLimitsAreKept) {
    AnimShape bare;
    AnimShape tracksOnly;
    tracksOnly.tracks = {{0x3, DELMORANIM_TRACK_TRANSFORM, 0, {}},
                         {0x1, DELMORANIM_TRACK_TRANSFORM, 0, {}},
                         {0x2, DELMORANIM_TRACK_TRANSFORM, 0, {}}};
    AnimShape lastOffset;
    lastOffset.tracks = {{0x1, DELMORANIM_TRACK_TRANSFORM, 65535, {}},
                         {0x2, DELMORANIM_TRACK_TRANSFORM, 0, {}}};
    AnimShape mostFrames;
    mostFrames.frameCount = DELMORANIM_MAX_FRAMES;
    AnimShape fullList;
    fullList.events = {{1.0f, 7}, {1.5f, 8}};
    struct Case {
        const char* what;
        std::vector<AnimShape> anims;
        uint32_t tracks; // of the last animation
        uint16_t lastOffset;
    } cases[] = {
        {"three bare headers", {bare, bare, bare}, 0, 0},
        {"three tracks and nothing after", {tracksOnly}, 3, 0},
        {"a track starting at 65535", {lastOffset}, 2, 65535},
        {"as many frames as a float names", {mostFrames}, 0, 0},
        {"an event list holding its count", {fullList}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceRecorder trace;
        sGDBMBA* p = Load(package(c.anims));
        ASSERT_NE(p, nullptr);
        // Any trace at all would mean that a count sitting exactly at its limit had been cut or
        // refused.
        EXPECT_TRUE(trace.lines().empty());
        ASSERT_EQ(p->AnimSet.AnimCount, c.anims.size());
        // Taken by position, not by id, since the three bare headers share one id and a lookup
        // could not tell them apart.
        const CMbr_DelMorAnim& a = p->AnimSet.pAnims[c.anims.size() - 1];
        EXPECT_EQ(a.FrameCount, c.anims.back().frameCount);
        EXPECT_EQ(a.EventCount, c.anims.back().events.size());
        ASSERT_EQ(a.TrackCount, c.tracks);
        if (c.tracks) {
            EXPECT_EQ(a.pTracks[c.tracks - 1].Offset, c.lastOffset);
        }
        Free(p);
    }
}

// Events before their count are passed over, and a count whose events never come keeps no
// list of whatever its block held.
TEST_F(AnimSetTest, EventListsWithoutTheirEventsAreNotKept) {
    AnimShape before = goodAnim(1);
    before.events = {{1.0f, 7}};
    before.eventsBeforeCount = true;
    AnimShape never = goodAnim(1);
    never.events = {{1.0f, 7}};
    never.eventsChunk = 0x40099; // not events: passed over
    struct Case {
        const char* what;
        AnimShape anim;
        const char* trace;
    } cases[] = {
        {"events before their count", before, "events with no event count skipped"},
        {"a count with no events after it", never, "event list never given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceRecorder trace;
        sGDBMBA* p = Load(package({c.anim}));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(endPosition_, int(file_.size()));
        EXPECT_TRUE(trace.contains(c.trace));
        const CMbr_DelMorAnim* anim = p->AnimSet.GetAnim(1);
        // The count and the pointer must be cleared together, or a reader trusting the count would
        // walk a list that was never filled.
        EXPECT_EQ(anim->EventCount, 0u);
        EXPECT_EQ(anim->pEvents, nullptr);
        Free(p);
    }
}

// A track's frame data is handed out only when all its values lie inside the frame.
TEST(DelMorAnimFrames, GetFrameKeepsTheTrackInsideItsFrame) {
    // Room for frames 1 and 2 at 4 bytes each, as frame 0 is not stored here.
    uint8_t frames[8] = {};
    CMbr_DelMorAnim a{};
    a.FrameCount = 3;
    a.FrameSize = 4;
    a.pFrames = frames;
    struct Case {
        uint16_t type, offset;
        uint32_t frame0[3];
        bool inside;
    } cases[] = {
        {DELMORANIM_TRACK_TRANSFORM, 0, {0, 1u << 31, 0}, true},  // rotation
        {DELMORANIM_TRACK_TRANSFORM, 0, {0, 3u << 30, 0}, false}, // and fine
        {DELMORANIM_TRACK_RELATIVE, 4, {0, 0, 1u << 31}, false},  // coarse, past
        {DELMORANIM_TRACK_RELATIVE, 4, {0, 0, 0}, true},          // nothing animated
        {DELMORANIM_TRACK_MORPH, 0, {0xF, 0, 0}, true},           // four weights
        {DELMORANIM_TRACK_MORPH, 1, {0xF, 0, 0}, false},          // one past
        {DELMORANIM_TRACK_EVENTS, 3, {0, 0, 0}, true},            // the last byte
        {DELMORANIM_TRACK_EVENTS, 4, {0, 0, 0}, false},           // past it
    };
    for (const Case& c : cases) {
        sMBR_DELMORANIMNODE t{0, c.type, c.offset, {c.frame0[0], c.frame0[1], c.frame0[2]}};
        // Frame 2 starts at byte 4. Each animated transform value needs 4 bytes, each set morph
        // bit one and an event track one, and offset plus need must not pass 4. So a transform at
        // offset 4 with nothing animated passes (4 + 0), while an event track there does not (4 +
        // 1).
        EXPECT_EQ(a.GetFrame(&t, 2), c.inside ? frames + 4 + c.offset : nullptr)
            << c.type << " at " << c.offset;
    }
}

TEST_F(AnimSetTest, RecordsPastTheirCountsAreSkipped) {
    AnimShape a;
    a.id = 1;
    a.frameCount = 2;
    a.declaredTracks = 1;
    a.tracks = {{0x5, DELMORANIM_TRACK_TRANSFORM, 4, transformFrame0(1, kRotW, 0, 0)},
                {0x6, DELMORANIM_TRACK_TRANSFORM, 4, transformFrame0(1, kRotW, 0, 0)}};
    // Sized for one track of 4 bytes: the undeclared second track must not widen the frame.
    a.frames = framesOf(2, 4);
    AnimShape extra = a;
    extra.id = 2;
    TraceRecorder trace;
    // One animation declared, two in the file.
    sGDBMBA* p = Load(package({a, extra}, 100, 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(endPosition_, int(file_.size()));
    ASSERT_EQ(p->AnimSet.AnimCount, 1u);
    CMbr_DelMorAnim* anim = p->AnimSet.GetAnim(1);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->TrackCount, 1u);
    EXPECT_EQ(anim->NodeIndexFromNodeHash(0x5), 0);
    EXPECT_EQ(anim->NodeIndexFromNodeHash(0x6), -1);
    EXPECT_TRUE(trace.contains("beyond"));
    Free(p);
}

TEST_F(AnimSetTest, ManyAnimationsAndTracksSortStablyByIdAndHash) {
    // Ids and hashes repeat in scattered order; the rate and the first frame-0 word tell the
    // file order apart.
    std::vector<AnimShape> anims;
    for (int i = 0; i < 100; ++i) {
        AnimShape a;
        // Ids run 0, 7, 1, 8 and so on, and come round every 13 animations: id 0 is at places 0,
        // 13 and 26, with rates 1, 4.25 and 7.5. Rates rise with file order, so among equal ids a
        // stable sort leaves them rising.
        a.id = (i * 7) % 13;
        a.frameCount = 2;
        a.rate = 1.0f + 0.25f * float(i);
        for (int t = 0; t < 40; ++t)
            a.tracks.push_back({uint32_t((t * 5) % 7), DELMORANIM_TRACK_TRANSFORM, 8,
                                transformFrame0(0x5, uint32_t(t), 0, 0)});
        // 40 tracks of 8 bytes each, so the frame is 320 bytes.
        a.frames = framesOf(2, 40 * 8);
        anims.push_back(a);
    }
    sGDBMBA* p = Load(package(anims));
    ASSERT_NE(p, nullptr);
    const CMbr_DelMorAnimSet& set = p->AnimSet;
    ASSERT_EQ(set.AnimCount, 100u);
    for (uint32_t i = 1; i < set.AnimCount; ++i) {
        const CMbr_DelMorAnim& prev = set.pAnims[i - 1];
        const CMbr_DelMorAnim& cur = set.pAnims[i];
        ASSERT_LE(prev.Id, cur.Id) << i;
        if (prev.Id == cur.Id) {
            EXPECT_LT(prev.FrameRate, cur.FrameRate) << i;
        }
    }
    const CMbr_DelMorAnim& first = set.pAnims[0];
    ASSERT_EQ(first.TrackCount, 40u);
    for (uint32_t k = 1; k < first.TrackCount; ++k) {
        ASSERT_LE(first.pTracks[k - 1].NodeHash, first.pTracks[k].NodeHash) << k;
        if (first.pTracks[k - 1].NodeHash == first.pTracks[k].NodeHash) {
            // The rotation word was set to the track's place in the file, so it must rise among
            // equal hashes just as the rate does among equal ids.
            EXPECT_LT(first.pTracks[k - 1].Frame0[0], first.pTracks[k].Frame0[0]) << k;
        }
    }
    Free(p);
}
