// Camera shake and controller rumble, with the profile's vibration switch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Shaker.h"
#include "CORE/Input/Inp.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/TraceRecorder.h"

using GM = ZVBhv_GameManager;

namespace {

// The input context as the shaker reaches it through inpRumbleSet.
class RumbleContext : public cINPCONTEXT {
public:
    RumbleContext() { pCurrent = this; }
    ~RumbleContext() { pCurrent = nullptr; }
    int Initialize(int, int) override { return 1; }
    int Release() override { return 1; }
    int CountControlers() override { return 1; }
    int SetRumble(int pad, INP_RUMBLE_MOTOR motor, float strength) override {
        EXPECT_EQ(pad, 0);
        calls.push_back({int(motor), strength});
        return 1;
    }
    std::vector<std::pair<int, float>> calls;
};

class ShakerTest : public BhvTest {
protected:
    void SetUp() override {
        BhvTest::SetUp();
        GM::Flags = 0;
        GM::PlayerData.Flags = ZVBHV_GM_PLAYER_VIBRATION;
        shaker_.OnStartGame();
        pads_.calls.clear();
    }
    void TearDown() override {
        GM::Flags = 0;
        GM::PlayerData.Flags = 0;
        BhvTest::TearDown();
    }
    // One update: the camera shake it set and the two motors' strengths (-1 when untouched).
    struct Frame {
        std::string shake;
        float large, small;
    };
    Frame Update(float dt) {
        gfx_.clear();
        pads_.calls.clear();
        shaker_.OnUpdate(dt);
        Frame f{"", -1.0f, -1.0f};
        const auto shakes = gfx_.callsTo("SetCameraShake");
        EXPECT_EQ(shakes.size(), 1u);
        if (!shakes.empty()) {
            f.shake = shakes.back();
        }
        for (const auto& [motor, strength] : pads_.calls) {
            (motor == 0 ? f.large : f.small) = strength;
        }
        EXPECT_LE(pads_.calls.size(), 2u);
        return f;
    }

    FakeGfxContext gfx_;
    RumbleContext pads_;
    ZVBhv_Shaker shaker_;
};

TEST_F(ShakerTest, ShakesAddUpToOneAndTheWeakestGiveWay) {
    for (int i = 0; i < 3; ++i) {
        shaker_.Set(0.5f, 1.0f);
    }
    Frame f = Update(0.1f);
    EXPECT_EQ(f.shake, "SetCameraShake(1)");
    EXPECT_EQ(f.large, 1.0f);
    EXPECT_EQ(f.small, 1.0f);
    // The three now at 0.45; two more fill the slots.
    shaker_.Set(0.4f, 1.0f);
    shaker_.Set(0.3f, 1.0f);
    // A sixth weaker than all five is ignored; a stronger one takes the first weaker slot.
    shaker_.Set(0.2f, 1.0f);
    EXPECT_EQ(std::vector<float>(shaker_.Amplitude, shaker_.Amplitude + SHAKER_REQUESTS),
              (std::vector<float>{0.45f, 0.45f, 0.45f, 0.4f, 0.3f}));
    shaker_.Set(0.42f, 2.0f);
    EXPECT_EQ(shaker_.Amplitude[3], 0.42f);
    EXPECT_EQ(shaker_.Decay[3], 0.21f);
    EXPECT_EQ(shaker_.Amplitude[4], 0.3f);
    // An amplitude of 0 resets it all.
    shaker_.Set(0.0f, 1.0f);
    EXPECT_EQ(Update(0.1f).shake, "SetCameraShake(0)");
}

TEST_F(ShakerTest, AShakeDecaysOverItsTimeAndRumblesOneAndAHalfTimesAsHard) {
    shaker_.Set(0.4f, 2.0f);
    const struct {
        const char* shake;
        float rumble;
    } frames[] = {{"SetCameraShake(0.4)", 0.6f}, {"SetCameraShake(0.3)", 0.45f},
                  {"SetCameraShake(0.2)", 0.3f}, {"SetCameraShake(0.1)", 0.15f},
                  {"SetCameraShake(0)", 0.0f},   {"SetCameraShake(0)", 0.0f}};
    for (const auto& want : frames) {
        SCOPED_TRACE(want.shake);
        const Frame f = Update(0.5f);
        EXPECT_EQ(f.shake, want.shake);
        EXPECT_NEAR(f.large, want.rumble, 1e-5f);
        EXPECT_NEAR(f.small, want.rumble, 1e-5f);
    }
}

// Held on, the rumble is full for 4 s, fades out over the next second and stays off until it
// has rested more than a second.
TEST_F(ShakerTest, ALongRumbleTiresAndRecoversAfterASecondOfRest) {
    struct Step {
        float request; // a request of the large motor before the frame, for 10 s
        float large;
    };
    std::vector<Step> steps;
    steps.push_back({0.8f, 0.8f});
    for (int i = 2; i <= 8; ++i) {
        steps.push_back({0, 0.8f}); // to 4 s
    }
    steps.push_back({0, 0.4f}); // 4.5 s
    for (int i = 10; i <= 12; ++i) {
        steps.push_back({0, 0.0f}); // 5 s and on
    }
    // A second of rest is not enough.
    steps.push_back({-1.0f, 0.0f});
    steps.push_back({0, 0.0f});
    steps.push_back({0.8f, 0.0f});
    steps.push_back({0, 0.0f});
    // More than a second is.
    for (int i = 0; i < 3; ++i) {
        steps.push_back({-1.0f, 0.0f});
    }
    steps.push_back({0.8f, 0.8f});
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(++n);
        if (s.request > 0) {
            shaker_.SetRumble(INP_RUMBLE_LARGE, s.request, 10.0f);
        } else if (s.request < 0) {
            shaker_.SetRumble(INP_RUMBLE_LARGE, 0.0f, 0.0f);
        }
        const Frame f = Update(0.5f);
        EXPECT_NEAR(f.large, s.large, 1e-6f);
        EXPECT_EQ(f.small, 0.0f);
    }
}

TEST_F(ShakerTest, MotorRequestsKeepTheStrongestUntilItRunsOut) {
    shaker_.SetRumble(INP_RUMBLE_SMALL, 0.6f, 1.0f);
    shaker_.SetRumble(INP_RUMBLE_SMALL, 0.3f, 5.0f);
    EXPECT_EQ(shaker_.Motors[1].Level, 0.6f);
    EXPECT_EQ(shaker_.Motors[1].TimeLeft, 1.0f);
    EXPECT_EQ(Update(0.5f).small, 0.6f);
    // A shake stronger than the request wins on both motors.
    shaker_.Set(0.6f, 0.5f);
    Frame f = Update(0.25f);
    EXPECT_NEAR(f.small, 0.9f, 1e-6f);
    EXPECT_NEAR(f.large, 0.9f, 1e-6f);
    // Run out: the motor follows the shake, now 0.3.
    f = Update(0.5f);
    EXPECT_NEAR(f.small, 0.45f, 1e-6f);
    EXPECT_NEAR(f.large, 0.45f, 1e-6f);
    shaker_.SetRumble(INP_RUMBLE_SMALL, 0.3f, 5.0f);
    EXPECT_EQ(shaker_.Motors[1].Level, 0.3f);
    // Level 0 stops the motor at once.
    pads_.calls.clear();
    shaker_.SetRumble(INP_RUMBLE_SMALL, 0.0f, 5.0f);
    EXPECT_EQ(pads_.calls, (std::vector<std::pair<int, float>>{{1, 0.0f}}));
    EXPECT_EQ(shaker_.Motors[1].Level, 0.0f);
    // A motor the pads do not have changes nothing.
    TraceRecorder trace;
    shaker_.SetRumble(INP_RUMBLE_MOTOR(2), 1.0f, 1.0f);
    EXPECT_EQ(trace.count("no motor 2"), 1);
}

TEST_F(ShakerTest, WithoutVibrationTheViewShakesAndTheMotorsAreLeftAlone) {
    GM::PlayerData.Flags = 0;
    shaker_.SetRumble(INP_RUMBLE_LARGE, 1.0f, 5.0f);
    EXPECT_EQ(pads_.calls, (std::vector<std::pair<int, float>>{{0, 0.0f}}));
    EXPECT_EQ(shaker_.Motors[0].Level, 0.0f);
    shaker_.Set(0.5f, 1.0f);
    const Frame f = Update(0.1f);
    EXPECT_EQ(f.shake, "SetCameraShake(0.5)");
    EXPECT_EQ(f.large, -1.0f);
    EXPECT_EQ(f.small, -1.0f);
    EXPECT_FLOAT_EQ(shaker_.QuietTime, 0.1f);
}

TEST_F(ShakerTest, StoppedOrPausedNothingShakesOrRumbles) {
    for (uint32_t pausedFlags : {0u, uint32_t(ZVBHV_GM_FLAG_PAUSED)}) {
        SCOPED_TRACE(pausedFlags);
        shaker_.OnStartGame();
        shaker_.Set(0.5f, 1.0f);
        shaker_.SetRumble(INP_RUMBLE_LARGE, 1.0f, 5.0f);
        GM::Flags = pausedFlags;
        if (!pausedFlags) {
            shaker_.Stop();
        }
        for (int i = 0; i < 2; ++i) {
            const Frame f = Update(0.1f);
            EXPECT_EQ(f.shake, "SetCameraShake(0)");
            EXPECT_EQ(f.large, 0.0f);
            EXPECT_EQ(f.small, 0.0f);
        }
        GM::Flags = 0;
    }
    // A level start clears the stop and stops the motors.
    pads_.calls.clear();
    shaker_.OnStartGame();
    EXPECT_EQ(shaker_.Flags, 0u);
    EXPECT_EQ(pads_.calls, (std::vector<std::pair<int, float>>{{0, 0.0f}, {1, 0.0f}}));
    shaker_.Set(0.5f, 1.0f);
    EXPECT_EQ(Update(0.1f).shake, "SetCameraShake(0.5)");
    gfx_.clear();
    shaker_.OnEndGame();
    EXPECT_EQ(gfx_.calls(), std::vector<std::string>{"SetCameraShake(0)"});
}

} // namespace
