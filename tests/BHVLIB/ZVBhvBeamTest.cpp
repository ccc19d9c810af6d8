// Beams in the range: what they cast, shoot, bleed and where they are cut; the electric beam's
// hum, passes, sparks and impact; the chunks that must not write past their fields.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/ZVBhv_Beam.h"
#include "BHVLIB/ZVBhv_CombosFX.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Hps.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "support/LaserRange.h"
#include "support/ParticleProbe.h"
#include "support/RandomState.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"

using namespace mth;

namespace {

// Places beams, end nodes, figures and blocks in a laser range and checks where a beam ends, what
// it shoots and which particles, sounds and draw calls it leaves behind. BeamChunks builds the
// setup bytes, Beam attaches a behaviour with them, StartAll starts the objects and Frame advances
// them. Results are then read from the beam's getters, the targets' shot lists, the graphics and
// audio recorders and the particle probe. The freeze state and the hum's sound pointer are static
// and outlive a test, so the tests that set them put them back at their end.
constexpr uint32_t kBeam = 120;
constexpr uint32_t kEnd = 121;
constexpr uint32_t kBoundObject = 122;

// As a macro, a failure is reported at the test's own line. The argument v is evaluated three
// times, so it must have no side effects; the do-while makes the three checks one statement.
#define EXPECT_V3_NEAR(v, ex, ey, ez)                                                              \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 2e-3f);                                                             \
        EXPECT_NEAR((v).y, ey, 2e-3f);                                                             \
        EXPECT_NEAR((v).z, ez, 2e-3f);                                                             \
    } while (0)

// A zero uid or an empty list leaves its chunk out, so the beam keeps its default. That makes {}
// and {0} different: without a flag chunk the beam is BEAM_FIXED, while a chunk holding 0 clears
// that.
std::vector<uint8_t> BeamChunks(uint32_t end, const std::vector<uint8_t>& flags,
                                uint32_t bound = 0) {
    LaserChunks c;
    if (end) {
        c.word(1, end);
    }
    if (!flags.empty()) {
        c.bytes(2, flags);
    }
    if (bound) {
        c.word(3, bound);
    }
    return c.done();
}

class HumAud : public RecordingAudContext {
public:
    // The pair, position and axis arrive by pointer and are copied by value, so the tests can look
    // at them after the caller's variables are gone.
    uint32_t SetSoundCake(unsigned h, float a, float, float, float, AUD_CAKE_PARAM* pair,
                          MTH_VECTOR3* position, MTH_VECTOR3* axis, sQENOBJECT*) override {
        cakes.push_back({h, a, *pair, *position, *axis});
        return AUD_OK;
    }
    struct Cake {
        unsigned handle;
        float keep;
        AUD_CAKE_PARAM pair;
        MTH_VECTOR3 position, axis;
    };
    std::vector<Cake> cakes;
};

} // namespace

class BeamTest : public LaserRange {
protected:
    void SetUp() override {
        LaserRange::SetUp();
        particles_.emplace();
    }
    // The range is taken down first, so anything its teardown does to particles still finds the
    // probe in place.
    void TearDown() override {
        LaserRange::TearDown();
        particles_.reset();
    }
    // A beam from (50, -50, 50) to an end node at x.
    ZVBhv_Beam* Across(std::vector<uint8_t> flags, float endX = 150.0f) {
        // The default end at 150 lies beyond the range's wall near x = 100, so an uncut beam can
        // be told from one the wall stops.
        Node(kEnd, {endX, -50, 50});
        return Beam(kBeam, ZVBhv_Beam::UCID, BeamChunks(kEnd, flags), {50, -50, 50});
    }
    // The first colour separates the beam's own puffs from other smoke such as blood. The probe's
    // order, newest first, is kept.
    static std::vector<ParticleCopy> Smoke(uint32_t colourA) {
        std::vector<ParticleCopy> out;
        for (const ParticleCopy& p : ParticleProbe::All()) {
            if (p->Kind == PART_SMOKE && p->ColourA == colourA) {
                out.push_back(p);
            }
        }
        return out;
    }
    std::optional<ParticleProbe> particles_;
};

TEST_F(BeamTest, TheFixedDefaultCastsNoRayAndSpansToItsEnd) {
    // The target spans x = 78 to 82, right in the beam's path. An end at 90 with no hit object
    // therefore shows that no ray was cast.
    Target(130, {80, -50, 50}, 2.0f, 0x8);
    ZVBhv_Beam* b = Across({}, 90.0f);
    EXPECT_EQ(b->GetBeamFlags(), uint32_t(BEAM_FIXED));
    StartAll();
    Frame(0.1f);
    EXPECT_TRUE(b->IsOn());
    EXPECT_V3_NEAR(b->GetEnd(), 90, -50, 50);
    EXPECT_EQ(b->GetHitObject(), nullptr);
}

TEST_F(BeamTest, ADangerousBeamShootsWhatItTouchesAndIsCutByWhatTheRulesSay) {
    // The target's near face is at 80 - 2 = 78, and a cut stops 0.1 short of the hit. A door thus
    // ends the beam at 77.9, while a figure lets it run on to the wall at 100, giving 99.9. A
    // fixed beam still shoots the door but keeps its full length to 150.
    struct Case {
        const char* name;
        uint8_t flags;
        uint32_t groups;
        bool frozen;
        // Shots and puffs are given per frame; the loop runs two frames, so the checks double
        // them.
        size_t shots;
        float endX;
        size_t puffs;
    } cases[] = {
        // A figure: shot, smoke, cut behind it by the wall the mask-12 ray meets.
        {"guard", BEAM_DANGEROUS, 0x8 | 0x1000, false, 1, 99.9f, 5},
        {"door", BEAM_DANGEROUS, 0, false, 1, 77.9f, 0},
        {"door, fixed", BEAM_DANGEROUS | BEAM_FIXED, 0, false, 1, 150.0f, 0},
        {"guard, frozen", BEAM_DANGEROUS, 0x8 | 0x1000, true, 0, 150.0f, 0},
        {"guard, harmless", 0, 0x8 | 0x1000, false, 0, 99.9f, 0},
    };
    // Each case takes three ids, 140 to 142 for the first, so no case meets an object of an
    // earlier one under its own uid.
    uint32_t uid = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restarting the particle system empties it, so the puff count belongs to this case alone.
        ParticleSystem.OnEndGame();
        ParticleSystem.OnStartGame();
        ZVBhv_GameManager::SetFreeze(c.frozen ? 1 : 0);
        RangeTarget* t = Target(uid++, {80, -50, 50}, 2.0f, c.groups);
        sQENOBJECT* end = Node(uid++, {150, -50, 50});
        auto* b = Beam(uid++, ZVBhv_Beam::UCID, BeamChunks(end->UID, {c.flags}), {50, -50, 50});
        Start(b->GetObject());
        for (int f = 0; f < 2; ++f) {
            Update(b->GetObject(), 0.1f);
        }
        EXPECT_EQ(t->shots.size(), 2 * c.shots);
        EXPECT_V3_NEAR(b->GetEnd(), c.endX, -50, 50);
        EXPECT_EQ(Smoke(0x808080FFu).size(), 2 * c.puffs);
        if (!t->shots.empty()) {
            const ZVBHV_SHOOT& s = t->shots[0].record;
            EXPECT_EQ(s.ShootType, 5u);
            EXPECT_EQ(s.Damage, 1.0f);
            EXPECT_V3_NEAR(s.Impact, 78, -50, 50);
            EXPECT_V3_NEAR(s.Direction, 1, 0, 0);
            // The normal is expected to repeat the beam's direction. It is not the outward normal
            // of the struck face, which would point to -x here.
            EXPECT_V3_NEAR(s.Normal, 1, 0, 0);
            EXPECT_EQ(s.pShooter.get(), b->GetObject());
            EXPECT_EQ(s.pTarget.get(), t->GetObject());
            EXPECT_EQ(s.Cell, -1);
            EXPECT_EQ(t->shots[0].sender, b->GetObject());
        }
        // The beam gets its end-of-game event while its end node and target still exist; the
        // objects are destroyed after that.
        qenEV_Send(b->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
        for (sQENOBJECT* o : {b->GetObject(), end, t->GetObject()}) {
            qenOB_Destroy(o);
        }
        // These lists still name the objects just destroyed, so they are emptied before the next
        // case or the teardown can use them.
        made_.clear();
        drawn_.clear();
    }
    ZVBhv_GameManager::SetFreeze(0);
}

TEST_F(BeamTest, AFigureBleedsForwardThenBackAndThePuffsDrawInArgumentOrder) {
    // The blood jets need the combat effects' particle engine.
    struct Jets {
        // Tying the release to a destructor matters because the assertions below can leave the
        // test early.
        Jets() { Hps::InitializeHps(); }
        ~Jets() { Hps::ReleaseHps(); }
    } jets;
    Target(131, {80, -50, 50}, 2.0f, 0x8 | 0x1000);
    ZVBhv_Beam* b = Across({BEAM_DANGEROUS});
    StartAll();
    // Taken after the start and right before the frame, so the replay below begins with the
    // frame's first random draw.
    const RandomState seeds = RandomState::Now();
    gfx_.clear();
    Frame(0.1f);
    // Blood and jets alike take their colour from the light 3 along their direction from the
    // hit at x = 78: blood forward, a jet back, a jet forward, blood back.
    std::vector<int> lit;
    for (const std::string& call : gfx_.callsTo("GetPositionColor")) {
        float x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(call.c_str(), "GetPositionColor((%f %f %f)", &x, &y, &z), 3) << call;
        // The recorded point minus the hit at 78 gives a signed distance: 81 becomes 3 for
        // forward, 75 becomes -3 for back.
        lit.push_back(int(std::lround(x - 78.0f)));
    }
    EXPECT_EQ(lit, (std::vector<int>{3, -3, 3, -3}));
    // Each jet opens with a mist drop a unit along its direction (newest first): back, then
    // forward.
    ASSERT_NE(CombosFX::pCombosFXSystem, nullptr);
    std::vector<int> mists;
    for (Hps::Particle* p = CombosFX::pCombosFXSystem->pPS->pFirst; p; p = p->pNext) {
        // The exact comparison works because a drop still carrying its starting life holds the
        // same float; any other life is passed over.
        if ((p->dwMask & CombosFX::eAMSK_JETBLOOD_HEAD) && p->fLife == 0.2f) {
            EXPECT_NEAR(p->vPos.y, -50.0f, 1e-4f);
            // Speed is 0.3 times the offset from the hit, so the drop at 79 moves at 0.3 and the
            // one at 77 at -0.3.
            EXPECT_NEAR(p->vVel.x, 0.3f * (p->vPos.x - 78.0f), 1e-4f);
            mists.push_back(int(std::lround(p->vPos.x - 78.0f)));
        }
    }
    EXPECT_EQ(mists, (std::vector<int>{1, -1}));
    // Blood leaves at 400 along its direction: forward first, then back (newest first here).
    std::vector<int> signs;
    for (const ParticleCopy& p : ParticleProbe::All()) {
        // The threshold lies between the blood, which leaves at 400, and the slow puffs, which
        // share its particle kind.
        if (p->Kind == PART_SMOKE && std::fabs(p->Velocity.x) > 100.0f) {
            const int sign = p->Velocity.x > 0 ? 1 : -1;
            // Runs of equal sign collapse into one entry, so the number of drops in a spray
            // doesn't matter, just the order of the sprays.
            if (signs.empty() || signs.back() != sign) {
                signs.push_back(sign);
            }
        }
    }
    EXPECT_EQ(signs, (std::vector<int>{-1, 1}));
    // The first puff drew its values in argument order: velocity, lifetime, sizes, rise.
    seeds.Restore();
    // The draws are indexed by argument: 0 to 2 for velocity, 3 for lifetime, 4 and 5 for the
    // sizes, 6 for the rise. A draw of 0.75 for r[0] gives (0.75 - 0.5) * 4 = 1. This holds only
    // while the first puff is made before anything else in the frame draws a number, and while its
    // arguments are evaluated in that order.
    float r[8];
    for (float& v : r) {
        v = mthRand();
    }
    const std::vector<ParticleCopy> puffs = Smoke(0x808080FFu);
    ASSERT_EQ(puffs.size(), 5u);
    // The list is newest first, so the frame's first puff is at the back.
    const ParticleCopy& first = puffs.back();
    EXPECT_NEAR(first->Velocity.x, (r[0] - 0.5f) * 4.0f, 1e-5f);
    EXPECT_NEAR(first->Velocity.z, (r[2] - 0.5f) * 4.0f, 1e-5f);
    EXPECT_NEAR(first->Lifetime, r[3] + 0.1f, 1e-5f);
    EXPECT_NEAR(first->StartSize, r[4] + 0.3f, 1e-5f);
    EXPECT_NEAR(first->EndSize, 10.0f * r[5] + 1.3f, 1e-5f);
    EXPECT_NEAR(first->Acceleration.z, 5.0f * r[6], 1e-5f);
    EXPECT_EQ(first->ColourB, 0x60606000u);
    EXPECT_V3_NEAR(b->GetEnd(), 99.9f, -50, 50);
}

TEST_F(BeamTest, AWallCutsEvenWhileFrozenAndAMovedWallGivesTheLengthBack) {
    sQENOBJECT* wall = Block(132, {80, -50, 50}, 2.0f);
    // The end at 90 lies before the range's wall, which leaves the block as the one thing that can
    // cut this beam.
    ZVBhv_Beam* b = Across({BEAM_DANGEROUS}, 90.0f);
    ZVBhv_GameManager::SetFreeze(1);
    StartAll();
    Frame(0.1f);
    EXPECT_V3_NEAR(b->GetEnd(), 77.9f, -50, 50);
    EXPECT_EQ(b->GetHitObject(), wall);
    // Lifting the block by 300 takes it out of the path. The next frame must work the end out
    // afresh from the end object instead of keeping the shortened length.
    MoveBox(wall, {0, 0, 300});
    Frame(0.1f);
    EXPECT_V3_NEAR(b->GetEnd(), 90, -50, 50);
    // ... and the mirror wall behind the end object does not draw it out further.
    ZVBhv_GameManager::SetFreeze(0);
}

TEST_F(BeamTest, WithoutAnEndTheBeamStaysOffWithOneTrace) {
    TraceRecorder trace;
    ZVBhv_Beam* b = Beam(kBeam, ZVBhv_Beam::UCID, BeamChunks(0, {BEAM_DANGEROUS}), {50, -50, 50});
    auto* e = Beam<ZVBhv_BeamElectric>(kBeam + 1, ZVBhv_BeamElectric::UCID, BeamChunks(0, {}),
                                       {50, -40, 50});
    StartAll();
    for (int f = 0; f < 3; ++f) {
        DrawnFrame(0.1f);
    }
    // Activating by hand must not switch on a beam without an end, nor trace again: two beams,
    // three frames and these calls still give two traces.
    b->OnActivate();
    e->OnActivate();
    EXPECT_FALSE(b->IsOn());
    EXPECT_FALSE(e->IsOn());
    EXPECT_FALSE(e->IsElectricOn());
    EXPECT_EQ(trace.count("has no end object"), 2);

    // An end object destroyed while the beam runs switches it off the same way.
    sQENOBJECT* end = Node(kEnd, {90, -30, 50});
    auto* gone =
        Beam(kBeam + 2, ZVBhv_Beam::UCID, BeamChunks(kEnd, {BEAM_DANGEROUS}), {50, -30, 50});
    // StartAll has already run, so this beam is started by itself and then entered in the range's
    // list of started objects.
    Start(gone->GetObject());
    started_.push_back(gone->GetObject());
    Frame(0.1f);
    EXPECT_TRUE(gone->IsOn());
    qenOB_Destroy(end);
    // The flush finishes the destruction, so the next frame meets an end object that is really
    // gone.
    qenOB_FlushDestroyQueue();
    Frame(0.1f);
    EXPECT_FALSE(gone->IsOn());
    EXPECT_EQ(gone->GetEndObject(), nullptr);
}

TEST_F(BeamTest, EachBeamReportsItsOwnBound) {
    sQENOBJECT* box = Node(kBoundObject, {0, 0, 0});
    Bound(box).WRadius = 77.0f;
    Node(kEnd, {90, 0, 50});
    auto* with = Beam(kBeam, ZVBhv_Beam::UCID, BeamChunks(kEnd, {}, kBoundObject), {50, 0, 50});
    auto* without = Beam(kBeam + 1, ZVBhv_Beam::UCID, BeamChunks(kEnd, {}), {50, 10, 50});
    StartAll();
    sQENOBJECT* a = with->GetObject();
    sQENOBJECT* b = without->GetObject();
    // The addresses are compared, not the contents: the beam hands out the lender's bound itself,
    // so later changes to it show through.
    EXPECT_EQ(a->pVTable->GetBoundPtr(a), &Bound(box));
    EXPECT_EQ(b->pVTable->GetBoundPtr(b), &Bound(b));
    // A beam without a bound object is marked always drawn; one with a borrowed bound is not.
    EXPECT_EQ(a->Flags & BHV_OBFLAG_ALWAYSDRAWN, 0u);
    EXPECT_NE(b->Flags & BHV_OBFLAG_ALWAYSDRAWN, 0u);
    EXPECT_TRUE(with->IsMoveable());
}

TEST_F(BeamTest, BeamsBorrowingEachOthersBoundOrTheirOwnTakeTheLendersOwn) {
    // Two beams naming each other, and one naming itself: each lookup ends at an object's own
    // bound instead of going round.
    Node(kEnd, {90, 0, 50});
    auto* a = Beam(kBeam, ZVBhv_Beam::UCID, BeamChunks(kEnd, {}, kBeam + 1), {50, 0, 50});
    auto* b = Beam(kBeam + 1, ZVBhv_Beam::UCID, BeamChunks(kEnd, {}, kBeam), {50, 10, 50});
    auto* self = Beam(kBeam + 2, ZVBhv_Beam::UCID, BeamChunks(kEnd, {}, kBeam + 2), {50, 20, 50});
    StartAll();
    // The lookup goes one step, to the lender's stored bound. If it asked the lender's own
    // GetBoundPtr instead, a would ask b, b would ask a, and the calls would never end.
    for (auto [beam, lender] : {std::pair{a, b}, std::pair{b, a}, std::pair{self, self}}) {
        sQENOBJECT* o = beam->GetObject();
        EXPECT_EQ(o->pVTable->GetBoundPtr(o), &Bound(lender->GetObject()));
    }
}

TEST_F(BeamTest, LongFlagChunksWriteOnlyTheFlags) {
    Node(kEnd, {90, 0, 50});
    // Nine bytes for a four-byte field: the first four form the flag word, low byte first, and the
    // five 0xEE bytes must be dropped.
    auto* b = Beam(kBeam, ZVBhv_Beam::UCID,
                   BeamChunks(kEnd, {BEAM_DANGEROUS, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}),
                   {50, 0, 50});
    EXPECT_EQ(b->GetBeamFlags(), uint32_t(BEAM_DANGEROUS));
    LaserChunks own;
    // Here the first byte alone counts as flags, so seven bytes are surplus. No chunk sets the
    // width or the colours, so any 0xEE spilling over would show up as a changed default below.
    own.bytes(2, {EBEAM_IMPACT, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    auto* e = Beam<ZVBhv_BeamElectric>(kBeam + 1, ZVBhv_BeamElectric::UCID, BeamChunks(kEnd, {}),
                                       {50, 10, 50}, own.done());
    EXPECT_EQ(e->GetElectricFlags(), EBEAM_IMPACT);
    EXPECT_EQ(e->GetWidth(), 12.0f);
    EXPECT_EQ(e->GetColourB(), 0x4040FF00u);
    EXPECT_EQ(e->GetColourA(), 0x6060FF90u);
}

// --- The electric beam -------------------------------------------------------------------------

TEST_F(BeamTest, TheElectricBeamHumsAlongItselfAndFollowsItsEnds) {
    static sGDBSND sound{};
    ZVBhv_BeamElectric::pSnd = &sound; // loaded once: a later start keeps it
    HumAud aud;
    sQENOBJECT* end = Node(kEnd, {90, 0, 50});
    auto* e = Beam<ZVBhv_BeamElectric>(kBeam, ZVBhv_BeamElectric::UCID, BeamChunks(kEnd, {}),
                                       {50, 0, 50});
    // This has to be in place before StartAll, because the hum is started there and takes its
    // sound from this pointer.
    ZVBhv_BeamElectric::pSnd = &sound;
    StartAll();
    ASSERT_EQ(aud.cakePlays.size(), 1u);
    const AUD_CAKE_SOUND& rec = aud.cakePlays[0];
    EXPECT_EQ(rec.sound.get(), &sound);
    EXPECT_EQ(rec.volume, 1.0f);
    EXPECT_EQ(rec.outerRadius, 100.0f);
    EXPECT_EQ(rec.outerVolume, 0.0f);
    EXPECT_EQ(rec.innerRadius, 5.0f);
    EXPECT_FLOAT_EQ(rec.innerVolume, 0.9f);
    EXPECT_NE(rec.flags & 0x100000u, 0u);
    // The beam runs from x = 50 to 90, so the direction is 40 long and not normalised. Half of it,
    // 20, is the first parameter, and 20 plus the outer radius of 100 gives 120. The hum sits at
    // the midpoint, 70.
    EXPECT_V3_NEAR(rec.direction, 40, 0, 0);
    EXPECT_FLOAT_EQ(rec.param.a, 20.0f);
    EXPECT_FLOAT_EQ(rec.param.b, 120.0f);
    EXPECT_V3_NEAR(rec.position, 70, 0, 50);
    EXPECT_EQ(aud.calls.back(), "QuickPlayPos(1, -1)");
    EXPECT_TRUE(e->IsElectricOn());

    Frame(0.1f);
    EXPECT_TRUE(aud.cakes.empty()); // nothing moved
    // The end goes to (90, 0, 60), so the midpoint rises to z = 55. Unlike the direction at play
    // time, the axis sent with an update has unit length.
    Move(end, {0, 0, 10});
    Frame(0.1f);
    ASSERT_EQ(aud.cakes.size(), 1u);
    EXPECT_EQ(aud.cakes[0].keep, -3.4e37f);
    const MTH_VECTOR3 axis = normalise({40, 0, 10});
    EXPECT_V3_NEAR(aud.cakes[0].axis, axis.x, axis.y, axis.z);
    EXPECT_V3_NEAR(aud.cakes[0].position, 70, 0, 55);

    // Both ends on one point: the axis stands up instead of turning into NaN.
    Move(end, {-40, 0, -10});
    Frame(0.1f);
    ASSERT_EQ(aud.cakes.size(), 2u);
    EXPECT_V3_NEAR(aud.cakes[1].axis, 0, 0, 1);
    EXPECT_EQ(aud.cakes[1].pair.a, 0.0f);

    // Switching off must stop the hum by its handle and then forget the handle; switching on again
    // plays a second one.
    e->OnDeactivate();
    EXPECT_EQ(aud.Only("Stop"), std::vector<std::string>{"Stop(1)"});
    EXPECT_EQ(e->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);
    EXPECT_EQ(e->GetHumHandle(), 0u);
    e->OnActivate();
    EXPECT_EQ(aud.cakePlays.size(), 2u);
    EXPECT_NE(e->GetObject()->Flags & BHV_OBFLAG_DRAWN, 0u);
    ZVBhv_BeamElectric::pSnd = nullptr;
}

TEST_F(BeamTest, SparksComeTenEveryEightTenthsAndOnePerDrawnFrame) {
    Node(kEnd, {90, 0, 50});
    auto* e = Beam<ZVBhv_BeamElectric>(kBeam, ZVBhv_BeamElectric::UCID, BeamChunks(kEnd, {}),
                                       {50, 0, 50});
    StartAll();
    // 0.5 is short of the 0.8 period, so nothing is added. The next frame reaches 1.0, which adds
    // ten sparks and sets the timer to 0 instead of keeping the 0.2 left over.
    Frame(0.5f);
    EXPECT_EQ(e->GetSparkCounter(), 0);
    Frame(0.5f);
    EXPECT_EQ(e->GetSparkCounter(), 10);
    EXPECT_EQ(e->GetSparkTimer(), 0.0f);
    EXPECT_GE(e->GetPhase1(), 0.0f);
    EXPECT_LE(e->GetPhase1(), 1.0f);
    EXPECT_GE(e->GetPhase2(), 0.0f);
    EXPECT_LE(e->GetPhase2(), 1.0f);
    auto sparks = [] {
        int n = 0;
        for (const ParticleCopy& p : ParticleProbe::All()) {
            n += p->Kind == PART_SPARK ? 1 : 0;
        }
        return n;
    };
    e->Draw();
    EXPECT_EQ(e->GetSparkCounter(), 9);
    EXPECT_EQ(sparks(), 1);
    // A large backlog is cut down in a single draw: 500 ends at 198, though just one new spark
    // appears.
    e->SetSparkCounter(500);
    e->Draw();
    EXPECT_EQ(e->GetSparkCounter(), 198);
    EXPECT_EQ(sparks(), 2);
    // With nothing waiting, a draw must not emit a spark; the total stays at 2.
    e->SetSparkCounter(0);
    e->Draw();
    EXPECT_EQ(sparks(), 2);
    e->SetSparkCounter(198); // under the cut: only the frame's spark comes off
    e->Draw();
    EXPECT_EQ(e->GetSparkCounter(), 197);
}

TEST_F(BeamTest, TheElectricBeamDrawsThreePassesAndItsImpactOnce) {
    Node(kEnd, {90, 0, 50});
    LaserChunks own;
    // Width 20 scales all three passes. Chunk 3 gives the start colour, which varies per pass, and
    // chunk 4 the end colour, which is passed on unchanged.
    own.real(1, 20.0f)
        .bytes(2, {EBEAM_ON_AT_START | EBEAM_IMPACT})
        .word(3, 0x80808080u)
        .word(4, 0x10203040u);
    auto* e = Beam<ZVBhv_BeamElectric>(kBeam, ZVBhv_BeamElectric::UCID, BeamChunks(kEnd, {}),
                                       {50, 0, 50}, own.done());
    StartAll();
    Frame(0.1f);
    // Whatever the frame itself drew is dropped, so the counts below come from one Draw call.
    gfx_.beams.clear();
    gfx_.squares.clear();
    e->Draw();
    ASSERT_EQ(gfx_.beams.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const sGFXBEAMSETUP& s = gfx_.beams[i];
        EXPECT_V3_NEAR(s.Start, 50, 0, 50);
        EXPECT_V3_NEAR(s.End, 90, 0, 50);
        EXPECT_EQ(s.StartAlphaScale, 255);
        EXPECT_EQ(s.EndColor, 0x10203040u);
        for (int shift = 0; shift <= 24; shift += 8) {
            // Every channel starts at 0x80, or 128, and may stray by up to 50, so it lies between
            // 78 and 178.
            EXPECT_LE(std::abs(int((s.StartColor >> shift) & 0xFF) - 0x80), 50) << i;
        }
        const float k = s.StartWidth / 20.0f;
        // With a width of 20 the first two passes are 2 to 3 wide at the start and the third is 3
        // to 5.
        EXPECT_GE(k, i < 2 ? 0.1f : 0.15f);
        EXPECT_LE(k, i < 2 ? 0.15f : 0.25f);
        // The texture repeats once per 30 units, so a beam 40 long shows one and a third repeats.
        EXPECT_FLOAT_EQ(s.UScale, 40.0f / 30.0f);
    }
    // The two phases shift the texture along the first two passes; the third stays at offset 0.
    EXPECT_EQ(gfx_.beams[0].UOffset, e->GetPhase1());
    EXPECT_EQ(gfx_.beams[1].UOffset, e->GetPhase2());
    EXPECT_EQ(gfx_.beams[2].UOffset, 0.0f);
    EXPECT_EQ(gfx_.beams[0].Mode, 0);
    EXPECT_EQ(gfx_.beams[2].Mode, 1);
    EXPECT_EQ(gfx_.beams[2].Map, 0x21);
    ASSERT_EQ(gfx_.squares.size(), 1u);
    EXPECT_EQ(gfx_.squares[0].region, 11);
    EXPECT_EQ(gfx_.squares[0].slot, 0x0B);
    EXPECT_EQ(gfx_.squares[0].colour & 0xFFu, 0xFFu);
    // The impact square is sized from the third pass: twice its width at the end.
    EXPECT_FLOAT_EQ(gfx_.squares[0].size, 2.0f * gfx_.beams[2].EndWidth);
    // Drawing the impact uses up the pending mark, so a second Draw with no Frame in between adds
    // no square.
    EXPECT_EQ(e->GetImpactPending(), 0u);
    gfx_.squares.clear();
    e->Draw();
    EXPECT_TRUE(gfx_.squares.empty());
}
