// The laser wall: its colours, fades with the alert level and actions, touches and shots, and
// its level state.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "support/BhvSetupBuilder.h"
#include "support/LaserRange.h"
#include "support/ParticleProbe.h"

namespace {

// Object ids the tests share: the wall names the manager and, if asked, the output by these
// numbers, so the objects made under them have to carry the same ones.
constexpr uint32_t kManager = 80;
constexpr uint32_t kWall = 60;
constexpr uint32_t kOutput = 82;
// Each colour holds red, green and blue in its upper three bytes and the full opacity in its
// lowest one. 0xFFA000C0 is therefore the colour 0xFFA000 at opacity 0xC0, and the bars of the
// same wall reach 0x40.
constexpr uint32_t kBlock = 0xFFA000C0u, kBarBlock = 0x10203040u;
constexpr uint32_t kSensor = 0x00FFFF80u, kBarSensor = 0x00FFFF20u;

void* CreateStandIn(sQENOBJECT* object) {
    return bhvCreate<RangeTarget>(object);
}
// A solid thing under the player's class identifier.
sQENZVCLASS PlayerLike =
    bhvMakeClass(BHVCLASS_Player, &ZVBhv_Basic::UCID, CreateStandIn, nullptr, nullptr, 0xffffffff);

} // namespace

class LaserWallTest : public LaserRange {
protected:
    void SetUp() override {
        LaserRange::SetUp();
        particles_.emplace();
    }
    // The base tears down first, while the particle probe still exists. The wall colours are set
    // through a free function and outlive a fixture, so they are zeroed to keep one test's colours
    // out of the next.
    void TearDown() override {
        LaserRange::TearDown();
        particles_.reset();
        vsLaserWallSetColor(0, 0, 0, 0, 0, 0);
    }
    // Builds a wall from payload chunks: 1 is the kind, 7 the power flags, 10 the output, and the
    // units take 2 upwards. Five units fill chunks 2 to 6; a sixth would land on the power flags'
    // number. The wall is not started here, so a test must call StartAll or OnStartGame before it
    // relies on colours.
    ZVBhv_LaserWall* Wall(uint32_t power, const std::vector<uint8_t>& kind = {2},
                          const std::vector<uint32_t>& units = {}, bool output = false) {
        LaserChunks c;
        c.bytes(1, kind).word(7, power);
        for (size_t i = 0; i < units.size(); ++i) {
            c.word(uint32_t(2 + i), units[i]);
        }
        if (output) {
            c.word(10, kOutput);
        }
        auto* w = static_cast<ZVBhv_LaserWall*>(Make(kWall, ZVBhv_LaserWall::UCID,
                                                     scSetup(kManager, kManager), c.done(),
                                                     &ZVBhv_LaserWall::UCID, {50, 0, 50}));
        // Every new wall clears the colours: the script sets them after the walls are built.
        vsLaserWallSetColor(0x11111111, kSensor, kBlock, 0x22222222, kBarSensor, kBarBlock);
        return w;
    }
    ZVBhv_SecurityManager* WithManager() { return Manager(kManager, smSetup({}, 0, 0, {})); }
    static void Alert(ZVBhv_SecurityManager* m) {
        tSecurityManagerNg_Info r{};
        r.Level = SM_ALERT_HIGH;
        m->NotifyDetection(&r);
    }
    // The small margin keeps rounding in the summed time from adding a frame: Run(0.5f) gives five
    // frames of 0.1 s.
    void Run(float seconds, float dt = 0.1f) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) {
            Frame(dt);
        }
    }
    // Counts the splashes over all the probe's particles, not just the new ones, so expected
    // numbers accumulate within a test.
    static int Splashes() {
        int n = 0;
        for (const ParticleCopy& p : ParticleProbe::All()) {
            n += p->Kind == PART_SPLASH ? 1 : 0;
        }
        return n;
    }
    static ZVBHV_SHOOT Touch(sQENOBJECT* who, float damage = 1.0f) {
        ZVBHV_SHOOT s{};
        s.Damage = damage;
        s.Impact = {50, 0, 50};
        s.Normal = {1, 0, 0};
        s.pShooter = who;
        return s;
    }
    std::optional<ParticleProbe> particles_;
};

TEST_F(LaserWallTest, TheAlertLevelFadesTheWallUpAndDownOverTwoSeconds) {
    ZVBhv_SecurityManager* m = WithManager();
    auto* w = Wall(LASERWALL_STARTS_OFF | LASERWALL_UP_AT_ALERT | LASERWALL_DOWN_AT_CALM);
    StartAll();
    EXPECT_EQ(w->GetState(), LASERWALL_OFF);
    EXPECT_EQ(w->GetStatus(), 3);
    // The reported colour has its opacity byte cleared; opacity is read separately.
    EXPECT_EQ(w->GetColour(), 0xFFA00000u);
    EXPECT_EQ(w->GetBarColour(), 0x10203000u);

    Alert(m);
    Frame(0.1f);
    EXPECT_EQ(w->GetState(), LASERWALL_POWERING_UP);
    EXPECT_EQ(w->GetStatus(), 1);
    Run(1.0f);
    // The frame that noticed the alert already counts towards the fade: 1.1 s of 2 s gives 192 *
    // 0.55, about 106. The bars stay at 0 until the fade is complete.
    EXPECT_NEAR(w->GetOpacity(), 0xC0 * 1.1f / 2.0f, 2);
    EXPECT_EQ(w->GetBarOpacity(), 0);
    Run(1.0f);
    EXPECT_EQ(w->GetState(), LASERWALL_ON);
    EXPECT_EQ(w->GetOpacity(), 0xC0);
    EXPECT_EQ(w->GetBarOpacity(), 0x40);
    EXPECT_FLOAT_EQ(w->GetVolumeLevel(), 1.0f);

    m->Reset();
    Frame(0.1f);
    ASSERT_EQ(w->GetState(), LASERWALL_POWERING_DOWN);
    // Linear fall over 2 s; the bars keep theirs until the end.
    for (int half = 1; half <= 3; ++half) {
        // The first pass stands at 0.6 s, so 192 * 0.7, about 134, is expected; the third at 1.6 s
        // expects about 38.
        Run(0.5f);
        const float t = 0.1f + 0.5f * float(half);
        EXPECT_NEAR(w->GetOpacity(), 0xC0 * (1.0f - t / 2.0f), 2) << t;
        EXPECT_NEAR(w->GetVolumeLevel(), 1.0f - t / 2.0f, 0.02f) << t;
        EXPECT_EQ(w->GetBarOpacity(), 0x40);
        EXPECT_EQ(w->GetStatus(), 1);
    }
    Run(0.5f);
    EXPECT_EQ(w->GetState(), LASERWALL_OFF);
    EXPECT_EQ(w->GetOpacity(), 0);
    EXPECT_EQ(w->GetBarOpacity(), 0);
    EXPECT_FLOAT_EQ(w->GetVolumeLevel(), 0.0f);
    EXPECT_EQ(w->GetStatus(), 3);
}

TEST_F(LaserWallTest, AnActionMidwayReversesFromTheCurrentLevels) {
    // Without LASERWALL_STARTS_OFF the wall is on from the start, so the first action turns it
    // off.
    auto* w = Wall(0);
    StartAll();
    ASSERT_EQ(w->GetState(), LASERWALL_ON);
    w->OnAction();
    Run(1.0f);
    EXPECT_EQ(w->GetState(), LASERWALL_POWERING_DOWN);
    const int32_t midway = w->GetOpacity();
    EXPECT_NEAR(midway, 0x60, 2);
    w->OnAction();
    EXPECT_EQ(w->GetState(), LASERWALL_POWERING_UP);
    // One frame is enough to tell a reversal from a restart: a fade begun again from zero would be
    // far below the midway level.
    Frame(0.1f);
    EXPECT_GT(w->GetOpacity(), midway);
    EXPECT_GT(w->GetVolumeLevel(), 0.5f);
    Run(2.0f);
    EXPECT_EQ(w->GetState(), LASERWALL_ON);
    EXPECT_EQ(w->GetOpacity(), 0xC0);
    // Events: off, and on again.
    w->OnDeactivate();
    EXPECT_EQ(w->GetState(), LASERWALL_POWERING_DOWN);
    w->OnActivate();
    EXPECT_EQ(w->GetState(), LASERWALL_POWERING_UP);
}

TEST_F(LaserWallTest, ASensorWallActivatesItsOutputForAnyTouchAndReportsOnlyThePlayer) {
    ZVBhv_SecurityManager* m = WithManager();
    LinkedRecorder* out = Linked(kOutput);
    auto* w = Wall(0, {0}, {}, true);
    RangeTarget* guard = Target(90, {0, 50, 50}, 2.0f, 0x8 | 0x1000);
    RangeTarget* player = Target(91, {0, 80, 50}, 2.0f, 0x1);
    player->cls = &PlayerLike;
    StartAll();
    EXPECT_EQ(w->GetKind(), 0);
    ZVBHV_SHOOT g = Touch(guard->GetObject());
    // The guard's touch switches the output on but leaves the alert level alone.
    w->OnCollide(&g);
    EXPECT_EQ(out->events, std::vector<std::string>{"on"});
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_NONE);
    Run(0.1f);
    ZVBHV_SHOOT p = Touch(player->GetObject());
    w->OnCollide(&p);
    EXPECT_EQ(out->events.size(), 2u);
    EXPECT_EQ(m->GetAlertLevel(), SM_ALERT_HIGH);
    tSecurityManagerNg_Info info{};
    m->GetAlertInfo(&info);
    EXPECT_EQ(info.EntityType, 0);
    EXPECT_EQ(info.pTarget.get(), player->GetObject());

    // A block wall only splashes.
    out->events.clear();
    // This wall is made after StartAll, so it is started by hand. The recorder was cleared, so any
    // event now would come from the block wall's touch.
    auto* block = Wall(0, {2}, {}, true);
    block->OnStartGame();
    Run(0.1f);
    block->OnCollide(&p);
    EXPECT_TRUE(out->events.empty());
}

TEST_F(LaserWallTest, HitsWithinAFiftiethOfASecondMakeOneSplash) {
    auto* w = Wall(0);
    StartAll();
    ZVBHV_SHOOT shot = Touch(nullptr, 5.0f);
    w->OnShoot(&shot);
    w->OnShoot(&shot);
    Frame(0.03f);
    // This hit comes 0.03 s after the first and still adds nothing, while the next, at 0.06 s,
    // does. The suppressed hit does not restart the wait, or the last one would be only 0.03 s
    // into it.
    w->OnShoot(&shot);
    EXPECT_EQ(Splashes(), 1);
    Frame(0.03f);
    w->OnShoot(&shot);
    EXPECT_EQ(Splashes(), 2);
    // No damage, no splash.
    Frame(0.1f);
    // The 0.1 s frame has let the wait run out, so only the zero damage can hold the splash back.
    ZVBHV_SHOOT none = Touch(nullptr, 0.0f);
    w->OnShoot(&none);
    EXPECT_EQ(Splashes(), 2);
}

TEST_F(LaserWallTest, TheLevelStateStoresAPowerUpAsOnAndLoadsAFullyOnWall) {
    auto* w = Wall(LASERWALL_STARTS_OFF);
    StartAll();
    w->OnActivate();
    Run(0.5f);
    ASSERT_EQ(w->GetState(), LASERWALL_POWERING_UP);
    IoExSaveLevelState();
    // The pointer is kept across both saves, so the second check reads the same buffer after it is
    // rewritten.
    uint32_t* words = reinterpret_cast<uint32_t*>(ZVBhv_IO::GetLevelStateBuffer());
    EXPECT_EQ(words[0], 1u);
    IoExLoadLevelState();
    EXPECT_EQ(w->GetState(), LASERWALL_ON);
    EXPECT_EQ(w->GetOpacity(), 0xC0);
    EXPECT_EQ(w->GetBarOpacity(), 0x40);
    EXPECT_FLOAT_EQ(w->GetVolumeLevel(), 1.0f);
    // No frame runs before the save, so the wall is still powering down at full opacity, yet it is
    // stored as 0.
    w->OnDeactivate();
    IoExSaveLevelState();
    EXPECT_EQ(words[0], 0u);
    IoExLoadLevelState();
    EXPECT_EQ(w->GetState(), LASERWALL_OFF);
    EXPECT_EQ(w->GetStatus(), 3);
    // Loaded off just as its fade began, the wall is dark at once.
    EXPECT_EQ(w->GetOpacity(), 0);
    EXPECT_EQ(w->GetBarOpacity(), 0);
    EXPECT_FLOAT_EQ(w->GetVolumeLevel(), 0.0f);
}

// Kind 0 takes the sensor colour, 1 the first colour, and both 2 and 7 the block colour. In the
// longest payload the bytes after the first change nothing.
TEST_F(LaserWallTest, ColoursAreTakenAtStartByKindAndTheKindIsThePayloadsFirstByte) {
    struct Case {
        std::vector<uint8_t> kind;
        uint32_t colour;
    } cases[] = {
        {{0}, kSensor & ~0xFFu},
        {{1}, 0x11111100u},
        {{7}, kBlock & ~0xFFu},
        {{1, 0, 0, 0, 9, 9, 9, 9}, 0x11111100u},
    };
    for (const Case& c : cases) {
        auto* w = Wall(0, c.kind);
        // Starting comes after Wall has set the colours, since this is when the wall copies the
        // one for its kind.
        w->OnStartGame();
        EXPECT_EQ(w->GetColour(), c.colour);
    }
    auto* w = Wall(0);
    w->OnStartGame();
    // A later change of the script's colours does not reach a wall that has started: it keeps its
    // block colour and its 0xC0 opacity.
    vsLaserWallSetColor(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(w->GetColour(), kBlock & ~0xFFu);
    EXPECT_EQ(w->GetFullOpacity(), 0xC0u);
}
