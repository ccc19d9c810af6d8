// The laser wall's panels: their layout, how they follow their wall's power, their hum, what
// they draw, and panels that have no wall to follow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_LaserWallUnit.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "support/BhvSetupBuilder.h"
#include "support/LaserWallRig.h"
#include "support/RandomState.h"
#include "support/TraceRecorder.h"

namespace {

constexpr uint32_t kWall = 60;
constexpr uint32_t kUnits = 70;

int Channel(uint32_t colour, int k) {
    return int((colour >> (24 - 8 * k)) & 0xFF);
}

uint32_t Packed(const sGFXVECTORex& v) {
    return uint32_t(v.R) << 24 | uint32_t(v.G) << 16 | uint32_t(v.B) << 8 | v.A;
}

} // namespace

class LaserWallUnitTest : public LaserWallRig {
protected:
    ZVBhv_SecurityManager* WithManager() { return Manager(kManager, smSetup({}, 0, 0, {})); }
    static void Alert(ZVBhv_SecurityManager* m) {
        tSecurityManagerNg_Info r{};
        r.Level = SM_ALERT_HIGH;
        m->NotifyDetection(&r);
    }
    void Run(float seconds, float dt = 1.0f / 30.0f, bool draw = true) {
        for (int i = 0; i < int(std::lround(seconds / dt)); ++i) {
            Tick(dt, draw);
        }
    }
    // The pitch last given to the handle.
    float LastPitch(uint32_t h) const {
        float p = -1.0f;
        const std::string head = "Pitch(" + std::to_string(h) + ", ";
        for (const std::string& c : aud_.Only(head)) {
            p = std::stof(c.substr(head.size()));
        }
        return p;
    }
    static int8_t State(ZVBhv_LaserWall* w) { return w->GetState(); }
    static bool Updating(ZVBehaviour* b) {
        return (b->GetObject()->pBehaviour->Flags & BHV_SLOT_UPDATE) != 0;
    }
};

TEST_F(LaserWallUnitTest, ReorganizeSpriteSortsTheCornersForEitherUprightAxis) {
    // Corners stored scrambled; the outline comes out from the top corner with the larger x
    // (ties taken with the highest index first, then by x), around the panel.
    struct Case {
        Upright up;
        bool flipped;
        std::array<int, 4> slots;
        float x[4], y[4];
        float half1, half2, sign;
    } cases[] = {
        // Own y up: the bound's x extent is the width, the scroll sign from the normal's y.
        {Upright::Y, false, {2, 0, 3, 1}, {20, 20, -20, -20}, {40, -40, -40, 40}, 20, 40, -1},
        {Upright::Y, true, {0, 1, 2, 3}, {20, 20, -20, -20}, {40, -40, -40, 40}, 20, 40, 1},
        // Own x up: corners taken 0, 1, 3, 2 of the sort, the extents swapped.
        {Upright::X, false, {3, 2, 1, 0}, {40, -40, -40, 40}, {20, 20, -20, -20}, 20, 40, -1},
        {Upright::X, true, {1, 3, 0, 2}, {40, -40, -40, 40}, {20, 20, -20, -20}, 20, 40, 1},
    };
    uint32_t uid = kUnits;
    for (const Case& c : cases) {
        Panel p;
        p.at = {50, 0, 40};
        p.up = c.up;
        p.flipped = c.flipped;
        p.slots = c.slots;
        ZVBhv_LaserWallUnit* u = Unit(uid++, p);
        u->ReorganizeSprite();
        const sQENOBJ_SPRITE* s = SpriteOf(u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(s->x[i], c.x[i]) << i;
            EXPECT_FLOAT_EQ(s->y[i], c.y[i]) << i;
        }
        EXPECT_FLOAT_EQ(u->GetHalfExtent1(), c.half1);
        EXPECT_FLOAT_EQ(u->GetHalfExtent2(), c.half2);
        EXPECT_FLOAT_EQ(u->GetScrollSign(), c.sign);
    }
    // Four corners on one height: the highest index first, then larger x before smaller in
    // each neighbouring pair.
    Panel flat;
    ZVBhv_LaserWallUnit* u = Unit(uid++, flat);
    sQENOBJ_SPRITE* s = SpriteOf(u);
    const float xs[4] = {1, 3, 2, 4};
    for (int i = 0; i < 4; ++i) {
        s->x[i] = xs[i];
        s->y[i] = 5.0f + 0.00005f * float(i % 2);
    }
    u->ReorganizeSprite();
    // Sorted 1, 3, 0, 2 by height and index (x 3, 4, 1, 2), then 3 before 1 (x 4, 3, 1, 2),
    // then 2 before 0 (x 4, 3, 2, 1); laid out as sorted 0, 2, 3, 1.
    const float want[4] = {4, 2, 1, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s->x[i], want[i]) << i;
    }
    // A corner the level file gives as NaN leaves the hum's extents at 0, with a trace.
    TraceRecorder trace;
    s->y[0] = std::nanf("");
    u->GetObject()->pVTable->UpdateOBound(u->GetObject());
    u->ReorganizeSprite();
    EXPECT_EQ(u->GetHalfExtent1(), 0.0f);
    EXPECT_EQ(u->GetHalfExtent2(), 0.0f);
    EXPECT_TRUE(trace.contains("refused"));
}

TEST_F(LaserWallUnitTest, UnitsFollowTheirWallOffUpAndDownWithTheirHum) {
    ZVBhv_SecurityManager* m = WithManager();
    std::vector<ZVBhv_LaserWallUnit*> units = Row(kUnits, 2);
    ZVBhv_LaserWall* w =
        Wall(kWall, LASERWALL_STARTS_OFF | LASERWALL_UP_AT_ALERT | LASERWALL_DOWN_AT_CALM, {2},
             {kUnits, kUnits + 1});
    StartLevel();
    ASSERT_EQ(w->GetUnitCount(), 2);
    // Off: no collision, no hum, no drawing, and unlinked units stop their updates.
    for (ZVBhv_LaserWallUnit* u : units) {
        EXPECT_FALSE(Collides(u));
        EXPECT_EQ(u->GetHumHandle(), 0u);
        EXPECT_FALSE(Updating(u));
        EXPECT_EQ(u->GetVCoord(0), 0.0f);
    }
    Tick(0.1f);
    EXPECT_TRUE(gfx_.alphaFaces.empty());
    EXPECT_TRUE(aud_.cakePlays.empty());

    Alert(m);
    Tick(0.1f);
    ASSERT_EQ(State(w), LASERWALL_POWERING_UP);
    // Told last first; each hum shaped by its panel's extents (20 across, 40 up).
    ASSERT_EQ(aud_.cakePlays.size(), 2u);
    EXPECT_FLOAT_EQ(aud_.cakePlays[0].position.y, 50.0f);
    EXPECT_FLOAT_EQ(aud_.cakePlays[1].position.y, 0.0f);
    const AUD_CAKE_SOUND& hum = aud_.cakePlays[0];
    EXPECT_EQ(hum.sound.get(), &hum_);
    EXPECT_FLOAT_EQ(hum.volume, 1.0f);
    EXPECT_FLOAT_EQ(hum.outerRadius, 60.0f);
    EXPECT_FLOAT_EQ(hum.innerRadius, 25.0f);
    EXPECT_FLOAT_EQ(hum.outerVolume, 0.0f);
    EXPECT_FLOAT_EQ(hum.innerVolume, 1.0f);
    EXPECT_FLOAT_EQ(hum.param.a, 50.0f);
    EXPECT_FLOAT_EQ(hum.param.b, 60.0f);
    EXPECT_TRUE(hum.flags & 0x100000u);
    EXPECT_EQ(aud_.Only("QuickPlayPos")[0], "QuickPlayPos(1, -1)");
    for (ZVBhv_LaserWallUnit* u : units) {
        EXPECT_TRUE(Collides(u));
        EXPECT_TRUE(Updating(u));
        EXPECT_NE(u->GetHumHandle(), 0u);
    }
    const uint32_t h = units[0]->GetHumHandle();
    const float speed = units[0]->GetVSpeed();
    EXPECT_GE(speed, 0.055f);
    EXPECT_LE(speed, 0.15f);
    // Fading in: drawn, the texture moving at its speed, the hum following the wall's levels.
    Run(1.0f);
    EXPECT_NEAR(units[0]->GetVCoord(0), speed * 1.0f, 0.01f);
    // The units update before their wall: a frame behind it.
    EXPECT_NEAR(aud_.volume[h], w->GetVolumeLevel(), 0.5f / 30.0f + 1e-4f);
    EXPECT_NEAR(LastPitch(h), w->GetPitchLevel(), 0.05f * w->GetPitchLevel() + 1e-4f);
    EXPECT_EQ(gfx_.alphaFaces.size() % 4, 0u);
    EXPECT_FALSE(gfx_.alphaFaces.empty());
    Run(1.0f);
    ASSERT_EQ(State(w), LASERWALL_ON);

    // Calm: the texture slides to its nearer end over the two seconds while still drawn, the
    // hum falls, and at the end the panel stops colliding and its hum goes.
    m->Reset();
    const float v0 = units[0]->GetVCoord(0);
    w->UpdateSecurityManInput();
    ASSERT_EQ(State(w), LASERWALL_POWERING_DOWN);
    const float end = v0 > 0.5f ? 0.0f : 1.0f;
    EXPECT_FLOAT_EQ(units[0]->GetVSpeed(), (end - v0) / 2.0f);
    gfx_.alphaFaces.clear();
    Run(1.0f);
    EXPECT_FALSE(gfx_.alphaFaces.empty());
    EXPECT_NEAR(aud_.volume[h], 0.5f, 0.05f);
    EXPECT_TRUE(Collides(units[0]));
    Run(1.0f);
    EXPECT_NEAR(units[0]->GetVCoord(0), end, 0.03f);
    Tick(0.1f);
    ASSERT_EQ(State(w), LASERWALL_OFF);
    Tick(0.1f);
    for (ZVBhv_LaserWallUnit* u : units) {
        EXPECT_FALSE(Collides(u));
        EXPECT_EQ(u->GetHumHandle(), 0u);
        EXPECT_FALSE(u->GetObject()->Flags & 0x1);
    }
    EXPECT_EQ(aud_.Only("Destroy").size(), 2u);
    gfx_.alphaFaces.clear();
    Tick(0.1f);
    EXPECT_TRUE(gfx_.alphaFaces.empty());
}

TEST_F(LaserWallUnitTest, WhileOnTheTextureBouncesInsideItsBandAndTheColoursStayNearTheWalls) {
    std::vector<ZVBhv_LaserWallUnit*> units = Row(kUnits, 1);
    ZVBhv_LaserWall* w = Wall(kWall, 0, {2}, {kUnits});
    StartLevel();
    ZVBhv_LaserWallUnit* u = units[0];
    ASSERT_EQ(State(w), LASERWALL_ON);
    const float v = u->GetVCoord(0);
    EXPECT_GE(v, 0.0625f);
    EXPECT_LE(v, 0.9375f);
    // Undrawn, the texture stays where it is.
    Run(0.5f, 1.0f / 30.0f, false);
    EXPECT_EQ(u->GetVCoord(0), v);
    int bounces = 0;
    float speed = u->GetVSpeed();
    for (int f = 0; f < 30 * 40; ++f) {
        gfx_.alphaFaces.clear();
        Tick(1.0f / 30.0f);
        ASSERT_EQ(gfx_.alphaFaces.size(), 2u);
        const float now = u->GetVCoord(0);
        ASSERT_GE(now, 0.0625f) << f;
        ASSERT_LE(now, 0.9375f) << f;
        bounces += (u->GetVSpeed() > 0) != (speed > 0) ? 1 : 0;
        speed = u->GetVSpeed();
        const std::vector<sGFXVECTORex>& panel = gfx_.alphaFaces[0];
        const std::vector<sGFXVECTORex>& bar = gfx_.alphaFaces[1];
        for (int i = 0; i < 4; ++i) {
            // Red, green, blue of the block colour and of its bar, each within 50.
            const uint8_t got[2][3] = {{panel[i].R, panel[i].G, panel[i].B},
                                       {bar[i].R, bar[i].G, bar[i].B}};
            for (int k = 0; k < 3; ++k) {
                ASSERT_LE(std::abs(int(got[0][k]) - Channel(kBlock, k)), 50) << f;
                ASSERT_LE(std::abs(int(got[1][k]) - Channel(kBarBlock, k)), 50) << f;
            }
            ASSERT_LE(std::abs(int(panel[i].A) - 0xC0), 60) << f;
            EXPECT_EQ(SpriteOf(u)->Color[i], Packed(panel[i]));
        }
    }
    EXPECT_GE(bounces, 1);
}

TEST_F(LaserWallUnitTest, MakeColorAddsTheOffsetInHundredthsAndClamps) {
    struct Case {
        int base;
        int16_t offset;
        int channel;
    } cases[] = {
        {100, 0, 100}, {100, 32767, 200}, {100, -32767, 0}, {250, 16383, 255}, {10, -16383, 0},
        {-5, 0, 0},    {100, 327, 100},   {100, -328, 99},  {100, 16383, 149}, {300, 0, 255},
    };
    for (const Case& c : cases) {
        tLWUColor w{};
        for (int16_t& o : w.Offsets) {
            o = c.offset;
        }
        uint8_t r = 0, g = 0, b = 0, a = 0;
        const uint32_t colour =
            ZVBhv_LaserWallUnit::MakeColor(c.base, c.base, c.base, c.base, &w, &r, &g, &b, &a);
        EXPECT_EQ(r, c.channel) << c.base << " " << c.offset;
        EXPECT_EQ(colour, uint32_t(c.channel) * 0x01010101u);
    }
    // Channels apart, and no out pointers at all.
    tLWUColor w{};
    w.Offsets[2] = 32767;
    EXPECT_EQ(ZVBhv_LaserWallUnit::MakeColor(1, 2, 3, 4, &w, nullptr, nullptr, nullptr, nullptr),
              0x01026704u);
}

TEST_F(LaserWallUnitTest, WanderersHeadForANewRandomTargetWithinHalfTheRange) {
    tLWUColor w{};
    w.Offsets[0] = 8000;
    const RandomState before = RandomState::Now();
    ZVBhv_LaserWallUnit::InitDeltaColor(&w, 1);
    before.Restore();
    const float time = mthRand() * 5.0f + 1.0f;
    EXPECT_FLOAT_EQ(w.TimeLeft, time);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(w.Offsets[k], 0);
        EXPECT_EQ(w.Rates[k], int16_t(int((mthRand() - 0.5f) * 32767.0f / time))) << k;
    }
    // Stepping to the target and past it: the offsets stay within half the range and a new
    // target is drawn when the time runs out.
    for (int f = 0; f < 60 * 30; ++f) {
        const float left = w.TimeLeft;
        ZVBhv_LaserWallUnit::UpdateColor(1.0f / 60.0f, &w);
        for (int16_t o : w.Offsets) {
            ASSERT_LE(std::abs(int(o)), 16384 + 600);
        }
        if (left - 1.0f / 60.0f <= 0.0f) {
            ASSERT_GE(w.TimeLeft, 1.0f);
        }
    }
    // Without reset the rate aims from the current offset.
    tLWUColor kept{};
    kept.Offsets[1] = -10000;
    const RandomState again = RandomState::Now();
    ZVBhv_LaserWallUnit::InitDeltaColor(&kept, 0);
    again.Restore();
    const float t2 = mthRand() * 5.0f + 1.0f;
    mthRand();
    const float r1 = mthRand();
    EXPECT_EQ(kept.Offsets[1], -10000);
    EXPECT_EQ(kept.Rates[1], int16_t(int((r1 - 0.5f + 10000.0f / 32767.0f) * 32767.0f / t2)));
}

TEST_F(LaserWallUnitTest, DrawPushesThePanelAndItsScrollingBar) {
    struct Case {
        uint32_t flags;
        Upright up;
        bool flipped;
    } cases[] = {
        {0, Upright::Y, false},
        {LASERWALLUNIT_MIRRORED, Upright::Y, true},
        {0, Upright::X, true},
    };
    uint32_t uid = kUnits;
    for (const Case& c : cases) {
        Panel p;
        p.at = {50, 0, 40};
        p.flags = c.flags;
        p.up = c.up;
        p.flipped = c.flipped;
        ZVBhv_LaserWallUnit* u = Unit(uid, p);
        ZVBhv_LaserWall* w = Wall(uid + 100, 0, {2}, {uid});
        uid += 1;
        StartLevel();
        ASSERT_EQ(w->GetStatus(), 1);
        const sQENOBJ_SPRITE* s = SpriteOf(u);
        const float sign = u->GetScrollSign();
        // Flicker at its top (10) a quarter of a period in, at its bottom (0) three quarters.
        struct Moment {
            float t;
            int flicker;
            float f;
        } moments[] = {{0.025f, 10, 3.0f / 256.0f},
                       {0.075f, 0, 9.0f / 256.0f},
                       {0.5f + 0.025f, 10, 67.0f / 256.0f},
                       {2.025f, 10, 3.0f / 256.0f}};
        for (const Moment& at : moments) {
            gfx_.alphaFaces.clear();
            gfx_.alphaFaceArgs.clear();
            ZVBhv_GameManager::TimeElapsed = at.t;
            ZVBhv_LaserWallUnit::Draw(u->GetObject());
            ASSERT_EQ(gfx_.alphaFaces.size(), 2u);
            EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, uint8_t(ZVBhv_LaserWallUnit::m_MapId));
            EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 255);
            EXPECT_EQ(gfx_.alphaFaceArgs[0].flags, 64);
            EXPECT_EQ(gfx_.alphaFaceArgs[1].slot, 0x0B);
            EXPECT_EQ(gfx_.alphaFaceArgs[1].region, 23);
            EXPECT_EQ(gfx_.alphaFaceArgs[1].flags, 0);
            const std::vector<sGFXVECTORex>& panel = gfx_.alphaFaces[0];
            const std::vector<sGFXVECTORex>& bar = gfx_.alphaFaces[1];
            ASSERT_EQ(panel.size(), 4u);
            const float f = at.f * sign;
            const int mirror[4] = {2, 0, 0, 2};
            const float across[4] = {0, 1, 1, 0};
            for (int i = 0; i < 4; ++i) {
                MTH_VECTOR3 world{s->x[i], s->y[i], 0};
                mthX_ApplyV3(&s->XForm, &world);
                EXPECT_FLOAT_EQ(panel[i].x, world.x);
                EXPECT_FLOAT_EQ(panel[i].y, world.y);
                EXPECT_FLOAT_EQ(panel[i].z, world.z);
                EXPECT_FLOAT_EQ(panel[i].u, s->u[c.flags ? mirror[i] : i]);
                EXPECT_FLOAT_EQ(panel[i].v, s->v[0]);
                // The wanderers have not moved yet: the colours are the wall's exactly.
                EXPECT_EQ(Packed(panel[i]), (kBlock & ~0xFFu) | uint32_t(0xC0 - at.flicker));
                EXPECT_EQ(Packed(bar[i]), (kBarBlock & ~0xFFu) | uint32_t(0x40 - at.flicker));
                EXPECT_FLOAT_EQ(bar[i].u, c.flags ? f + across[i] : across[i]) << at.t;
                EXPECT_FLOAT_EQ(bar[i].v, c.flags ? across[i] : f + across[i]) << at.t;
            }
        }
    }
}

TEST_F(LaserWallUnitTest, TheHumWobblesOverFiveSecondsAroundTheWallsPitch) {
    std::vector<ZVBhv_LaserWallUnit*> units = Row(kUnits, 1);
    ZVBhv_LaserWall* w = Wall(kWall, 0, {2}, {kUnits});
    StartLevel();
    const uint32_t h = units[0]->GetHumHandle();
    ASSERT_NE(h, 0u);
    EXPECT_FLOAT_EQ(aud_.cakePlays[0].pitch, 1.0f);
    EXPECT_FLOAT_EQ(aud_.volume[h], 1.0f);
    // On and undrawn, the hum's pitch is all the update gives.
    struct Case {
        float t, pitch;
    } cases[] = {{1.25f, 1.05f}, {3.75f, 0.95f}, {5.0f, 1.0f}};
    for (const Case& c : cases) {
        ZVBhv_GameManager::TimeElapsed = c.t;
        Frame(0.0f);
        EXPECT_NEAR(LastPitch(h), c.pitch, 1e-4f) << c.t;
    }
    EXPECT_EQ(State(w), LASERWALL_ON);
    // The level end takes the hum with it.
    units[0]->OnEndGame();
    EXPECT_EQ(units[0]->GetHumHandle(), 0u);
    EXPECT_EQ(aud_.Only("Destroy"), std::vector<std::string>{"Destroy(" + std::to_string(h) + ")"});
}

TEST_F(LaserWallUnitTest, PanelsWithoutARealWallShowNothingAndWallsSkipForeignUnits) {
    TraceRecorder trace;
    // A wall naming a unit, a plain solid thing and another unit: the middle one is neither
    // counted nor told, and a unit mastered by something else reads no wall.
    std::vector<ZVBhv_LaserWallUnit*> units = Row(kUnits, 1);
    Target(kUnits + 1, {50, 50, 40}, 2.0f);
    Panel other;
    other.at = {50, 100, 40};
    ZVBhv_LaserWallUnit* stray = Unit(kUnits + 2, other);
    Panel loose;
    loose.at = {50, 150, 40};
    ZVBhv_LaserWallUnit* orphan = Unit(kUnits + 3, loose);
    LinkedRecorder* notWall = Linked(90);
    ZVBhv_LaserWall* w = Wall(kWall, LASERWALL_STARTS_OFF, {2}, {kUnits, kUnits + 1, kUnits + 2});
    StartLevel();
    EXPECT_EQ(w->GetUnitCount(), 2);
    EXPECT_TRUE(trace.contains("is no wall unit"));
    SetObjMaster(orphan->GetObject(), notWall->GetObject());
    w->OnActivate();
    EXPECT_TRUE(Collides(units[0]));
    EXPECT_TRUE(Collides(stray));
    EXPECT_EQ(aud_.cakePlays.size(), 2u);

    orphan->OnPostStartGame();
    orphan->UpdatePower(LASERWALL_POWERING_UP);
    for (int f = 0; f < 5; ++f) {
        gfx_.alphaFaces.clear();
        ZVBhv_LaserWallUnit::Draw(orphan->GetObject());
        Update(orphan->GetObject(), 0.1f);
        EXPECT_TRUE(gfx_.alphaFaces.empty());
    }
    EXPECT_FALSE(Collides(orphan));
    EXPECT_EQ(orphan->GetHumHandle(), 0u);
    EXPECT_EQ(trace.count("is no laser wall"), 1);

    // The wall goes: its units forget it and fall dark, with nothing left pointing at it.
    ZVBhv_LaserWallUnit* unit = units[0];
    ASSERT_EQ(unit->GetWall(), w);
    started_.erase(std::find(started_.begin(), started_.end(), w->GetObject()));
    drawn_.erase(std::find(drawn_.begin(), drawn_.end(), w->GetObject()), drawn_.end());
    // As a level's teardown does: the end first (components leave their chain there), then the
    // object.
    qenEV_Send(w->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    SetRunning(false);
    qenOB_Destroy(w->GetObject());
    SetRunning(true);
    EXPECT_EQ(unit->GetMaster(), nullptr);
    EXPECT_EQ(unit->GetWall(), nullptr);
    gfx_.alphaFaces.clear();
    ZVBhv_LaserWallUnit::Draw(unit->GetObject());
    Update(unit->GetObject(), 0.1f);
    EXPECT_TRUE(gfx_.alphaFaces.empty());
    EXPECT_FALSE(Collides(unit));
}

TEST_F(LaserWallUnitTest, AUnitOnAnObjectThatIsNoSpriteTracesAndTouchesNoSpriteData) {
    TraceRecorder trace;
    sQENOBJECT* node = Object(1, {50, 0, 40});
    node->UID = kUnits;
    auto* u = Attach<ZVBhv_LaserWallUnit>(node, ZVBhv_LaserWallUnit::UCID);
    made_.push_back(node);
    ZVBhv_LaserWall* w = Wall(kWall, 0, {2}, {kUnits});
    StartLevel();
    EXPECT_TRUE(trace.contains("is no sprite"));
    // The class's shared table is a sprite's: the node keeps its own.
    EXPECT_EQ(node->pVTable.get(), &table);
    EXPECT_EQ(w->GetUnitCount(), 1);
    gfx_.alphaFaces.clear();
    ZVBhv_LaserWallUnit::Draw(node);
    EXPECT_TRUE(gfx_.alphaFaces.empty());
    Run(0.5f);
    w->OnAction();
    Run(2.5f);
    EXPECT_EQ(u->GetVCoord(0), 0.0f);
}

TEST_F(LaserWallUnitTest, LoadingAnOnStateIntoAnOffWallSetsItsPanelsGoing) {
    std::vector<ZVBhv_LaserWallUnit*> units = Row(kUnits, 2);
    ZVBhv_LaserWall* w = Wall(kWall, LASERWALL_STARTS_OFF, {2}, {kUnits, kUnits + 1});
    StartLevel();
    ASSERT_FALSE(Updating(units[0]));
    const uint32_t on = 1;
    IoExSaveLevelState();
    std::memcpy(ZVBhv_IO::GetLevelStateBuffer(), &on, sizeof on);
    IoExLoadLevelState();
    ASSERT_EQ(State(w), LASERWALL_ON);
    Run(0.5f);
    for (ZVBhv_LaserWallUnit* u : units) {
        EXPECT_TRUE(Collides(u));
        EXPECT_TRUE(Updating(u));
        EXPECT_NE(u->GetHumHandle(), 0u);
        EXPECT_FLOAT_EQ(aud_.volume[u->GetHumHandle()], 1.0f);
        EXPECT_GE(u->GetVCoord(0), 0.0625f);
        EXPECT_LE(u->GetVCoord(0), 0.9375f);
    }
    // Loading "off" needs nothing of them: they go dark in their next update.
    const uint32_t off = 0;
    std::memcpy(ZVBhv_IO::GetLevelStateBuffer(), &off, sizeof off);
    IoExLoadLevelState();
    Tick(0.1f);
    for (ZVBhv_LaserWallUnit* u : units) {
        EXPECT_FALSE(Collides(u));
        EXPECT_EQ(u->GetHumHandle(), 0u);
    }
}

TEST_F(LaserWallUnitTest, AFivePanelWallTellsItsPanelsLastFirstAndAnEmptyWallFadesAlone) {
    Row(kUnits, 5);
    ZVBhv_LaserWall* full = Wall(kWall, LASERWALL_STARTS_OFF, {2},
                                 {kUnits, kUnits + 1, kUnits + 2, kUnits + 3, kUnits + 4});
    ZVBhv_LaserWall* empty = Wall(kWall + 1, LASERWALL_STARTS_OFF);
    StartLevel();
    EXPECT_EQ(full->GetUnitCount(), 5);
    EXPECT_EQ(empty->GetUnitCount(), 0);
    full->OnActivate();
    empty->OnActivate();
    ASSERT_EQ(aud_.cakePlays.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(aud_.cakePlays[size_t(i)].position.y, 50.0f * float(4 - i)) << i;
    }
    Run(2.1f);
    EXPECT_EQ(State(full), LASERWALL_ON);
    EXPECT_EQ(State(empty), LASERWALL_ON);
    // Each panel draws its two quads a frame.
    gfx_.alphaFaces.clear();
    Tick(1.0f / 30.0f);
    EXPECT_EQ(gfx_.alphaFaces.size(), 10u);
}

TEST_F(LaserWallUnitTest, EveryWallForgetsAPanelThatIsDestroyedAndKeepsTheOthers) {
    std::vector<ZVBhv_LaserWallUnit*> units = Row(kUnits, 3);
    ZVBhv_LaserWall* first = Wall(kWall, 0, {2}, {kUnits, kUnits + 1});
    ZVBhv_LaserWall* second = Wall(kWall + 1, 0, {2}, {kUnits + 2});
    StartLevel();
    for (ZVBhv_LaserWallUnit* gone : {units[0], units[2]}) {
        sQENOBJECT* o = gone->GetObject();
        started_.erase(std::remove(started_.begin(), started_.end(), o), started_.end());
        drawn_.erase(std::remove(drawn_.begin(), drawn_.end(), o), drawn_.end());
        made_.erase(std::remove(made_.begin(), made_.end(), o), made_.end());
        qenOB_Destroy(o);
    }
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(first->GetUnit(0), nullptr);
    EXPECT_EQ(first->GetUnit(1), units[1]->GetObject());
    EXPECT_EQ(second->GetUnit(0), nullptr);
    // Told to power down, the wall reaches only what is left.
    first->OnDeactivate();
    second->OnDeactivate();
    Run(0.5f);
    EXPECT_EQ(State(first), LASERWALL_POWERING_DOWN);
}
