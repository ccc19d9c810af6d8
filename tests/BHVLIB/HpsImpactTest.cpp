// Bullet and blade impacts and the marks they leave, as the two shared systems of the particle
// engine.

#include <cmath>
#include <limits>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_HpsImpact.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gfx/Gfx_PS2_DelLighting.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "HpsFixture.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

using namespace Hps;

namespace {

// A behaviour of a given class id, whose no-impact flag a test may set.
template <eBHVCLASS Id> class IdBhv : public ZVBhv_Basic {
public:
    explicit IdBhv(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    // Being a static of the template, the class record exists once per id, so WindowBhv and
    // PlainBhv are two distinct classes that share the parent ZVBhv_Basic.
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(IdBhv)); }
    // Sets the flag on this one instance; the class record and other sprites of the class are
    // untouched.
    void NoImpact() { Flags |= ZVBHV_FLAG_NOIMPACT; }
};
template <eBHVCLASS Id>
sQENZVCLASS IdBhv<Id>::UCID = bhvMakeClass(Id, &ZVBhv_Basic::UCID, bhvCreate<IdBhv<Id>>, nullptr,
                                           nullptr, 0xFFFFFFFF);
using WindowBhv = IdBhv<BHVCLASS_BreakableWindow>;
using PlainBhv = IdBhv<BHVCLASS_Basic>;

// Mask bits of the impact system. A wall hit gives its emitter kTrail, a floor, model mesh or
// plain sprite hit gives it kEmitter instead.
constexpr uint32_t kEmitter = 0x1, kSpark = 0x2, kTrail = 0x4, kPuff = 0x8;
// Mask bits of the marks system. They reuse the values 0x1 and 0x2 from above, so a mask means
// something only together with its own system.
constexpr uint32_t kDecal = 0x1, kWallMark = 0x2;

// Map slots named after the surface type they carry; slot 1 carries none the table knows.
constexpr uint8_t kType2 = 2, kType7 = 7, kType8 = 8, kType16 = 16, kType20 = 20, kType36 = 36,
                  kType42 = 42, kBadType = 1;

// The inward normals the hit ray gives: the wall faces -x, the floor faces up.
const MTH_VECTOR3 kWall{1, 0, 0};
const MTH_VECTOR3 kFloor{0, 0, -1};
const MTH_VECTOR3 kAt{5, 5, 5};

class ImpactTest : public HpsTest {
protected:
    void SetUp() override {
        HpsTest::SetUp();
        // Points the 36 impact sounds at this fixture's own records, so that a play can be traced
        // back to its index by address.
        for (int i = 0; i < 36; ++i) {
            saved_[i] = ZVBhv_GameManager::SOUND[i];
            ZVBhv_GameManager::SOUND[i] = &sounds_[i];
        }
        gfx_.slotSurfaceTypes = {{kType2, 2},   {kType7, 7},   {kType8, 8},   {kType16, 16},
                                 {kType20, 20}, {kType36, 36}, {kType42, 42}, {kBadType, 200}};
    }
    // Puts the sound table back before the fixture goes, since its entries point into sounds_,
    // which dies with the test.
    void TearDown() override {
        for (int i = 0; i < 36; ++i) {
            ZVBhv_GameManager::SOUND[i] = saved_[i];
        }
        HpsTest::TearDown();
    }

    // A shown sprite, opaque, with a behaviour of the class when one is given.
    template <class B = void> sQENOBJECT* Sprite() {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_SPRITE, 0, 0);
        EXPECT_NE(o, nullptr);
        // This is the bit that marks the sprite as shown; decals on an object die once it is
        // cleared.
        o->Flags |= 1;
        qenOB_SPRITE_Record(o)->Color[0] = 0xFFFFFFFFu;
        // With the default void there is no class to attach, and B::UCID would not compile, so the
        // branch is dropped at compile time.
        if constexpr (!std::is_void_v<B>) {
            Attach<B>(o, B::UCID);
        }
        return o;
    }
    // Compares addresses, not contents, because the records in sounds_ are identical. Answers -1
    // for a sound outside the table, and at() throws when there was no such play.
    int SoundIndex(size_t play) const {
        for (int i = 0; i < 36; ++i) {
            if (aud_.cakePlays.at(play).sound.get() == &sounds_[i]) {
                return i;
            }
        }
        return -1;
    }
    // The shared system may not exist, for instance before the first hit or when effectors ran
    // out; that reads as an empty list here.
    static std::vector<Particle*> Impacts(uint32_t mask = ~0u) {
        return Impact::ImpactSystem() ? Particles(Impact::ImpactSystem(), mask)
                                      : std::vector<Particle*>{};
    }
    static std::vector<Particle*> Marks(uint32_t mask = ~0u) {
        return Impact::MarksSystem() ? Particles(Impact::MarksSystem(), mask)
                                     : std::vector<Particle*>{};
    }
    // Fires at kAt along +z whatever the normal is, so a spark's velocity can be checked apart
    // from the surface it left.
    static void Hit(tHPS_Impact_Type type, uint8_t slot, sQENOBJECT* object = nullptr,
                    const MTH_VECTOR3& normal = kWall) {
        SpawnImpact(type, kAt, {0, 0, 1}, normal, 0, slot, object);
    }

    RecordingAudContext aud_;
    // The contents stay zero; only the addresses matter, as SoundIndex uses them.
    sGDBSND sounds_[36]{};
    ConsolePtr<sGDBSND> saved_[36];
};

TEST_F(ImpactTest, TheSurfaceTableRowByRow) {
    // As the rows are written: first and last surface type, the two sounds, the flags.
    const struct {
        int first, last, bullet, blade, flags;
    } text[] = {{0, 1, 0, 34, 7},    {2, 3, 14, 34, 7},   {4, 4, 2, 34, 7},    {5, 5, 14, 34, 7},
                {6, 6, 2, 34, 7},    {7, 8, 6, 28, 4},    {9, 9, 26, 34, 7},   {10, 11, 18, 34, 7},
                {12, 12, 26, 34, 7}, {13, 13, 0, 34, 7},  {14, 14, 18, 34, 7}, {15, 15, 12, 34, 7},
                {16, 16, 22, 30, 0}, {17, 19, 24, 30, 0}, {20, 20, 22, 30, 4}, {21, 21, 24, 30, 4},
                {22, 22, 16, 34, 7}, {23, 24, 22, 34, 7}, {25, 25, 4, 34, 7},  {26, 26, 16, 34, 7},
                {27, 27, 18, 34, 7}, {28, 28, 20, 34, 7}, {29, 29, 16, 34, 7}, {30, 31, 4, 34, 7},
                {32, 33, 14, 34, 7}, {34, 34, 0, 34, 7},  {35, 35, 4, 34, 7},  {36, 37, 10, 32, 7},
                {38, 38, 24, 30, 5}, {39, 40, 4, 34, 7},  {41, 41, 0, 34, 7}};
    // Counts the surface types covered, so the ranges above must add up to the whole table: 0 to
    // 41 gives 42 rows.
    int rows = 0;
    for (const auto& r : text) {
        for (int t = r.first; t <= r.last; ++t, ++rows) {
            EXPECT_EQ(Impact::Data[t].sound[0], r.bullet) << t;
            EXPECT_EQ(Impact::Data[t].sound[1], r.blade) << t;
            EXPECT_EQ(Impact::Data[t].flags, r.flags) << t;
        }
    }
    EXPECT_EQ(rows, Impact::kRows);
}

// The flags in the table show here: type 16 with 0 gets neither decal nor emitter, types 8 and 20
// with 4 get a decal only, types 2 and 36 with 7 get both. The object hit can then override this.
TEST_F(ImpactTest, SoundDecalAndDebrisBySurfaceAndObject) {
    // A model mesh ignores the sound of the slot's surface: type 2 would give 14, but the expected
    // sound is 0, and no decal is left.
    sQENOBJECT* mesh = Object(1, {0, 0, 0}, QEN_OBJECT_DELMORMESH);
    sQENOBJECT* window = Sprite<WindowBhv>();
    // This sprite and the next have the same class; what separates them is the slot they are hit
    // with. Type 8 leaves a decal, type 2 does not.
    sQENOBJECT* glass = Sprite<PlainBhv>();
    sQENOBJECT* other = Sprite<PlainBhv>();
    const struct {
        const char* name;
        tHPS_Impact_Type type;
        uint8_t slot;
        sQENOBJECT* object;
        MTH_VECTOR3 normal;
        int sound;
        bool decal;
        int emitters;
        uint32_t emitterMask;
    } cases[] = {
        {"bullet, wall of 2", HPS_IMPACT_BULLET, kType2, nullptr, kWall, 14, true, 1, kTrail},
        {"bullet, floor of 2", HPS_IMPACT_BULLET, kType2, nullptr, kFloor, 14, true, 1, kEmitter},
        {"blade, 36", HPS_IMPACT_BLADE, kType36, nullptr, kWall, 32, true, 1, kTrail},
        {"bullet, 16", HPS_IMPACT_BULLET, kType16, nullptr, kWall, 22, false, 0, 0},
        {"blade, 20", HPS_IMPACT_BLADE, kType20, nullptr, kWall, 30, true, 0, 0},
        {"model mesh", HPS_IMPACT_BULLET, kType2, mesh, kWall, 0, false, 1, kEmitter},
        {"window", HPS_IMPACT_BULLET, kType2, window, kWall, 14, true, 1, kTrail},
        {"sprite of 8", HPS_IMPACT_BULLET, kType8, glass, kWall, 6, true, 0, 0},
        {"other sprite", HPS_IMPACT_BULLET, kType2, other, kWall, 14, false, 1, kEmitter},
        // A surface type past the table reads the first row.
        {"type 200", HPS_IMPACT_BULLET, kBadType, nullptr, kWall, 0, true, 1, kTrail},
        {"type 42", HPS_IMPACT_BLADE, kType42, nullptr, kWall, 34, true, 1, kTrail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting the engine afresh drops the systems, particles and mark counts of the case
        // before, so the numbers below belong to a single hit.
        Hps::ReleaseHps();
        Hps::InitializeHps();
        aud_.cakePlays.clear();
        Hit(c.type, c.slot, c.object, c.normal);
        ASSERT_EQ(aud_.cakePlays.size(), 1u);
        // The table holds even indices and a play may use that sound or the one after it, so the
        // low bit is cleared: 14 and 15 both read as 14. An unknown sound, -1, becomes -2 and
        // matches no case.
        EXPECT_EQ(SoundIndex(0) & ~1, c.sound);
        EXPECT_EQ(Marks(kDecal).size(), c.decal ? 1u : 0u);
        if (c.decal) {
            EXPECT_EQ(Impact::StdMarks(), 1);
        }
        // The three sparks come with every case, also where the surface has no emitter.
        EXPECT_EQ(Impacts(kSpark).size(), 3u);
        // Counts either kind of emitter first; the mask check that follows tells which kind it
        // was.
        EXPECT_EQ(Impacts(kEmitter | kTrail).size(), size_t(c.emitters));
        if (c.emitters) {
            EXPECT_EQ(Impacts(kEmitter | kTrail)[0]->dwMask, c.emitterMask);
        }
        // The sparks start 0.2 in front of the surface.
        const MTH_VECTOR3 at = Impacts(kSpark)[0]->vPos;
        // The normal points into the surface, so the offset is subtracted: the wall gives x = 5 -
        // 0.2 = 4.8, the floor z = 5 + 0.2 = 5.2.
        EXPECT_VEC3(at, kAt.x - 0.2f * c.normal.x, kAt.y - 0.2f * c.normal.y,
                    kAt.z - 0.2f * c.normal.z);
    }
}

TEST_F(ImpactTest, DecalLooksBySurface) {
    sQENOBJECT* glass = Sprite<PlainBhv>();
    const struct {
        uint8_t slot;
        sQENOBJECT* object;
        int entry, region;
        float size;
        bool black;
    } cases[] = {{kType2, nullptr, 2, 4, 0.8f, true},
                 {kType8, glass, 2, 8, 1.6f, false},
                 {kType20, nullptr, 16, 26, 0.8f, false}};
    // White averages make sure that a black decal does not get its black from the texture's
    // colour.
    gfx_.slotAverageColors[kType2] = gfx_.slotAverageColors[kType8] =
        gfx_.slotAverageColors[kType20] = 0xFFFFFF00u;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.slot));
        Hps::ReleaseHps();
        Hps::InitializeHps();
        Hit(HPS_IMPACT_BLADE, c.slot, c.object);
        ASSERT_EQ(Marks().size(), 1u);
        const Particle* d = Marks()[0];
        // The low byte of an effect entry is its map slot, hence the cast.
        EXPECT_EQ(d->ucMapSlot, uint8_t(ZVBhv_GameManager::FX[c.entry]));
        EXPECT_EQ(d->ucRegion, c.region);
        EXPECT_FLOAT_EQ(d->fSize, c.size);
        EXPECT_FLOAT_EQ(d->fLife, 60.0f);
        EXPECT_EQ(d->wFlags, HPS_PF_ORIENTED);
        EXPECT_EQ(d->pObject.get(), c.object);
        // It faces out of the surface.
        EXPECT_VEC3(d->vDir, -1, 0, 0);
        // The decal on type 8 must be white and fully opaque. For the black one only the colour
        // bytes are compared, as its alpha depends on the hit; type 20 has no colour check.
        if (c.slot == kType8) {
            EXPECT_EQ(d->dwColor, 0xFFFFFFFFu);
        } else if (c.black) {
            EXPECT_EQ(d->dwColor & 0xFFFFFF00u, 0u);
        }
    }
}

// The emitter's colour is the texture's average colour lit by the place: here an ambient light
// of (255, 128, 64) and a texture of 0x80FF4020.
TEST_F(ImpactTest, TheLitColourOnAWorkedExample) {
    // A lighting state with one ambient light placed at the hit point; the remaining light entries
    // stay null.
    static sDelMorStatic state{};
    static sQENOBJECT light{};
    static sQENOBJ_LIGHT data{};
    static sQENOBJECT* lights[512] = {};
    data.Range = 100.0f;
    data.Flags = QEN_LIGHTFLAG_AMBIENT;
    data.Color[0] = 255;
    data.Color[1] = 128;
    data.Color[2] = 64;
    data.Position = kAt;
    light.Type = QEN_OBJECT_LIGHT;
    light.pTypeData = &data;
    lights[0] = &light;
    sDelMorStatic* saved = gpDelMor;
    gpDelMor = &state;
    state.Lighting.mpStaticLights = lights;
    gfx_.slotAverageColors[kType2] = 0x80FF4020u;

    // A blade's alpha is the texture's OR 0x50: 0x70.
    Hit(HPS_IMPACT_BLADE, kType2);
    // Each channel is texture * light >> 8: 0x80 * 255 gives 0x7F, 0xFF * 128 gives 0x7F, 0x40 *
    // 64 gives 0x10. The alpha 0x70 is scaled by 255 in the same way and ends as 0x6F.
    ASSERT_EQ(Impacts(kTrail).size(), 1u);
    EXPECT_EQ(Impacts(kTrail)[0]->dwColor, 0x7F7F106Fu);
    // The decal takes the same lit alpha, 0x6F, but its colour is black.
    EXPECT_EQ(Marks()[0]->dwColor, 0x0000006Fu);

    // A bullet's is 0x40 plus a draw from the random table, below 96.
    const unsigned slot = __mthrndseedidx & 3;
    const float q = __mthrndlut[__mthrndseed[slot] & 1023];
    // A draw of 0.5 gives 511 % 96 = 31, so 0x40 + 0x1F = 0x5F, and with the texture's 0x20 the
    // alpha is 0x7F; after lighting it is 0x7E.
    const uint32_t alpha = 0x20u | (0x40u + uint32_t(int(1023.0f * q) % 96));
    Hit(HPS_IMPACT_BULLET, kType2);
    // Lists are newest first, so index 0 is the bullet's emitter although the blade's is still
    // alive.
    EXPECT_EQ(Impacts(kTrail)[0]->dwColor, 0x7F7F1000u | ((alpha * 255u) >> 8));

    gpDelMor = saved;
}

TEST_F(ImpactTest, NoImpactFlagDoesNothingAtAll) {
    sQENOBJECT* o = Sprite<WindowBhv>();
    // The cast holds because Sprite attached a WindowBhv to this object.
    static_cast<WindowBhv*>(bhvInstance(o))->NoImpact();
    Hit(HPS_IMPACT_BULLET, kType2, o);
    EXPECT_TRUE(aud_.cakePlays.empty());
    // Not even an empty system may remain: the flag has to be looked at before either shared
    // system is created.
    EXPECT_EQ(Systems(), 0);
}

TEST_F(ImpactTest, TrailDropsAPuffEachStepAndSparksFadeFromYellow) {
    Hit(HPS_IMPACT_BULLET, kType2);
    ASSERT_EQ(Impacts(kTrail).size(), 1u);
    Particle* emitter = Impacts(kTrail)[0];
    // The lifetime is random, and the emitter is read through this pointer after two more steps,
    // so it has to outlive them.
    ASSERT_GT(emitter->fLife, 2 * kStep);
    EXPECT_LE(emitter->fLife, 0.5f);
    EXPECT_EQ(emitter->wFlags, HPS_PF_ORIENTED);
    EXPECT_EQ(emitter->iBlendCurve, 2);
    EXPECT_EQ(emitter->ucMapSlot, uint8_t(ZVBhv_GameManager::FX[16]));
    EXPECT_GE(emitter->ucRegion, 17);
    EXPECT_LE(emitter->ucRegion, 24);
    EXPECT_FLOAT_EQ(emitter->fSize, 0.0f);
    const Particle* spark = Impacts(kSpark)[0];
    EXPECT_FLOAT_EQ(spark->fLife, 0.5f);
    EXPECT_FLOAT_EQ(spark->fSize, 2.0f);
    EXPECT_EQ(spark->ucMapSlot, kParticleSlot[0]);
    EXPECT_EQ(spark->ucRegion, 7);
    EXPECT_EQ(spark->iBlendCurve, 4);
    EXPECT_EQ(spark->wFlags, HPS_PF_ADDITIVE);
    EXPECT_EQ(spark->dwColor, 0xFFFF0010u);
    // Along the direction (0, 0, 1), up to a jitter of 0.01 on each axis.
    EXPECT_GE(spark->vVel.z, 0.0f);
    EXPECT_LE(spark->vVel.z, 1.01f);
    EXPECT_LE(std::fabs(spark->vVel.x), 0.01f);
    Steps(2);
    EXPECT_EQ(Impacts(kPuff).size(), 2u);
    // With the newest first, index 1 is the puff of the first step.
    const Particle* puff = Impacts(kPuff)[1];
    EXPECT_FLOAT_EQ(puff->fLife, 1.0f);
    EXPECT_FLOAT_EQ(puff->fSize, 1.0f);
    EXPECT_EQ(puff->ucMapSlot, kParticleSlot[0]);
    EXPECT_EQ(puff->ucRegion, 7);
    // Dropped where the emitter was at the first step, before it moved.
    EXPECT_VEC3(puff->vPos, kAt.x - 0.2f, kAt.y, kAt.z);
    // The shift drops the alpha byte, which may change as the spark fades; the yellow itself must
    // stay.
    for (Particle* p : Impacts(kSpark)) {
        EXPECT_EQ(p->dwColor >> 8, 0xFFFF00u);
    }
    // The emitter falls without bouncing; the sparks bounce.
    EXPECT_NEAR(emitter->vVel.z, -0.04f, 1e-6f);
}

TEST_F(ImpactTest, The257thDecalEvictsTheOldestWithoutItsCallback) {
    // The x position serves as the decal's number, so the checks below can tell which one was
    // evicted.
    for (int i = 0; i < Impact::kMaxStdMarks; ++i) {
        SpawnMarks({float(i), 0, 0}, kWall, 0, kType2, 0xFF, nullptr);
    }
    ASSERT_EQ(Impact::StdMarks(), 256);
    SpawnMarks({-1, 0, 0}, kWall, 0, kType2, 0xFF, nullptr);
    // Had the evicted decal raised its death, the count would be one lower.
    EXPECT_EQ(Impact::StdMarks(), 256);
    // Number 0 is gone: the list runs from the new decal at -1 back to number 1.
    const std::vector<Particle*> marks = Marks();
    ASSERT_EQ(marks.size(), 256u);
    EXPECT_FLOAT_EQ(marks.front()->vPos.x, -1.0f);
    EXPECT_FLOAT_EQ(marks.back()->vPos.x, 1.0f);

    // Surfaces 16 to 19 leave no decal, though the eviction comes first.
    SpawnMarks({-2, 0, 0}, kWall, 0, kType16, 0xFF, nullptr);
    // The eviction takes one of the 256 and nothing replaces it, so the list and the counter both
    // end at 255.
    EXPECT_EQ(Marks().size(), 255u);
    EXPECT_EQ(Impact::StdMarks(), 255);
}

TEST_F(ImpactTest, ExplosionMarksKeepFourAndAreNotDrawn) {
    for (int i = 0; i < 5; ++i) {
        SpawnExplodeMark({float(i), 0, 0});
    }
    // Five were spawned and the oldest, at x = 0, made way, so the last in the list is the one at
    // x = 1.
    const std::vector<Particle*> marks = Marks(kWallMark);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(Impact::WallMarks(), 4);
    EXPECT_FLOAT_EQ(marks.back()->vPos.x, 1.0f);
    EXPECT_EQ(marks[0]->dwColor, 0x000000FFu);
    EXPECT_FLOAT_EQ(marks[0]->fSize, 60.0f);
    EXPECT_EQ(marks[0]->wFlags, HPS_PF_CUSTOMDRAW);
    // Empties the recording first, so that whatever is found afterwards was drawn by DrawHps.
    gfx_.clear();
    DrawHps();
    EXPECT_TRUE(gfx_.squares.empty());
    EXPECT_TRUE(gfx_.alphaFaces.empty());
}

TEST_F(ImpactTest, DecalDiesWithItsObjectsDrawingOrTheObject) {
    // A decal's death leaves the count of explosion marks alone.
    SpawnExplodeMark({0, 0, 0});
    sQENOBJECT* a = Sprite<WindowBhv>();
    sQENOBJECT* b = Sprite<WindowBhv>();
    Hit(HPS_IMPACT_BULLET, kType2, a);
    Hit(HPS_IMPACT_BULLET, kType2, b);
    ASSERT_EQ(Impact::StdMarks(), 2);
    // Both sprites are shown, so a step alone must not remove a decal.
    Steps(1);
    EXPECT_EQ(Marks(kDecal).size(), 2u);
    a->Flags &= ~1u;
    Steps(1);
    ASSERT_EQ(Marks(kDecal).size(), 1u);
    EXPECT_EQ(Impact::StdMarks(), 1);
    // A destroyed object leaves no pointer behind: its decal goes at the next step.
    qenOB_Destroy(b);
    // Checked before the step: the decal still exists, but its reference to the object has already
    // been cleared.
    EXPECT_EQ(Marks(kDecal)[0]->pObject.get(), nullptr);
    Steps(1);
    EXPECT_TRUE(Marks(kDecal).empty());
    EXPECT_EQ(Impact::StdMarks(), 0);
    EXPECT_EQ(Impact::WallMarks(), 1);
}

TEST_F(ImpactTest, FiveSoundSlotsAndTheirArguments) {
    // A slot whose sound still plays is passed over.
    for (unsigned h = 1; h <= 5; ++h) {
        // The recorder numbers its handles from 1, so hit h lands in slot h - 1. Marking the
        // handle as playing right afterwards is what sends the next hit on to the following slot.
        Hit(HPS_IMPACT_BULLET, kType2);
        aud_.status[h] = 1;
        EXPECT_EQ(Impact::SoundSlots()[h - 1], h);
    }
    ASSERT_EQ(aud_.cakePlays.size(), 5u);
    EXPECT_TRUE(aud_.Only("Destroy").empty());
    const AUD_CAKE_SOUND& b = aud_.cakePlays[0];
    EXPECT_FLOAT_EQ(b.volume, 0.8f);
    EXPECT_FLOAT_EQ(b.outerRadius, 300.0f);
    EXPECT_FLOAT_EQ(b.innerRadius, 50.0f);
    EXPECT_GE(b.pitch, 0.95f);
    EXPECT_LE(b.pitch, 1.05f);
    EXPECT_VEC3(b.position, kAt.x - 0.2f, kAt.y, kAt.z);
    // All five play: a sixth is silent.
    Hit(HPS_IMPACT_BULLET, kType2);
    // A new sound never cuts off one that is playing; the hit just goes without.
    EXPECT_EQ(aud_.cakePlays.size(), 5u);
    // The third ended: its slot takes the next, the old handle destroyed first.
    aud_.status[3] = AUD_BAD_HANDLE;
    aud_.calls.clear();
    Hit(HPS_IMPACT_BULLET, kType2);
    ASSERT_EQ(aud_.cakePlays.size(), 6u);
    EXPECT_EQ(aud_.Only("Destroy"), std::vector<std::string>{"Destroy(3)"});
    // The silent hit used up no handle, so the new sound is number 6.
    EXPECT_EQ(Impact::SoundSlots()[2], 6u);
    // The level's end destroys what may still play.
    aud_.calls.clear();
    // The fixture's teardown releases the engine again, so a second release must do no harm.
    ReleaseHps();
    EXPECT_EQ(aud_.Only("Destroy").size(), 5u);
}

TEST_F(ImpactTest, DebrisCapOf512Particles) {
    // Makes the shared system, with three sparks and one emitter in it, before it is filled up by
    // hand.
    Hit(HPS_IMPACT_BULLET, kType2);
    System* s = Impact::ImpactSystem();
    ASSERT_NE(s, nullptr);
    while (s->pPS->iCount < Impact::kParticleCap) {
        ASSERT_NE(s->pPS->AddParticle(), nullptr);
    }
    // At 512 there is still room for one more impact's debris, past it none.
    Hit(HPS_IMPACT_BULLET, kType2);
    // The cap is tested before a hit's debris is added, not for each particle, so 512 may grow to
    // 516.
    EXPECT_EQ(s->pPS->iCount, Impact::kParticleCap + 4);
    aud_.cakePlays.clear();
    Hit(HPS_IMPACT_BULLET, kType2);
    EXPECT_EQ(s->pPS->iCount, Impact::kParticleCap + 4);
    EXPECT_EQ(aud_.cakePlays.size(), 1u);
    // The cap holds back debris only: each of the three hits left its decal.
    EXPECT_EQ(Impact::StdMarks(), 3);
}

TEST_F(ImpactTest, ARefusedDecalIsNotCounted) {
    // A system that takes up the particle pool which the marks draw from too.
    System* hog = rec_.Make();
    // Has to come before the pool is emptied, so that the marks system exists and one explosion
    // mark is counted.
    SpawnExplodeMark({0, 0, 0});
    ASSERT_NE(Impact::MarksSystem(), nullptr);
    std::vector<Particle*> taken;
    while (Particle* p = hog->pPS->AddParticle()) {
        taken.push_back(p);
    }
    // More than the 256 allowed, so if refused decals were counted, the counter would reach its
    // limit and evictions would start.
    for (int i = 0; i < 300; ++i) {
        SpawnMarks({0, 0, 0}, kWall, 0, kType2, 0xFF, nullptr);
    }
    SpawnExplodeMark({0, 0, 0});
    EXPECT_EQ(Impact::StdMarks(), 0);
    EXPECT_EQ(Impact::WallMarks(), 1);
    // Frees room for exactly one particle, which the next decal takes and is counted for.
    hog->pPS->DelParticle(taken.back());
    SpawnMarks({0, 0, 0}, kWall, 0, kType2, 0xFF, nullptr);
    EXPECT_EQ(Impact::StdMarks(), 1);
    EXPECT_EQ(Marks(kDecal).size(), 1u);
}

TEST_F(ImpactTest, WithoutRoomForEffectorsNoDebrisButSoundAndDecal) {
    System* hog = rec_.Make();
    // Takes effectors until none can be had; the particles stay free, so what fails below is the
    // building of the systems.
    while (AddEffector<Effector_Notify>(hog, 1u)) {
    }
    Hit(HPS_IMPACT_BULLET, kType2);
    EXPECT_EQ(aud_.cakePlays.size(), 1u);
    // Neither system may be left half built: with no effector to be had, both pointers stay null.
    EXPECT_EQ(Impact::ImpactSystem(), nullptr);
    EXPECT_EQ(Impact::MarksSystem(), nullptr);
    // With room for the marks' one effector the decal is made; the impact still finds none.
    hog->pES->DelEffector(hog->pES->pFirst);
    Steps(1);
    Hit(HPS_IMPACT_BULLET, kType2);
    EXPECT_EQ(Impact::ImpactSystem(), nullptr);
    EXPECT_EQ(Marks(kDecal).size(), 1u);
}

TEST_F(ImpactTest, NonFiniteHitsAreRefusedWithATrace) {
    TraceRecorder trace;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SpawnImpact(HPS_IMPACT_BULLET, {nan, 0, 0}, {0, 0, 1}, kWall, 0, kType2, nullptr);
    // The refusal comes before any work: no system and no sound, just a line in the trace.
    EXPECT_EQ(Systems(), 0);
    EXPECT_TRUE(aud_.cakePlays.empty());
    EXPECT_FALSE(trace.lines().empty());
    // A zero direction throws the sparks with their jitter alone.
    SpawnImpact(HPS_IMPACT_BULLET, kAt, {0, 0, 0}, kWall, 0, kType2, nullptr);
    // Normalising a zero vector carelessly would give NaN, and a comparison with NaN is false, so
    // these checks would catch that as well.
    for (Particle* p : Impacts(kSpark)) {
        EXPECT_LE(std::fabs(p->vVel.x), 0.01f);
        EXPECT_LE(std::fabs(p->vVel.z), 0.01f);
    }
}

} // namespace
