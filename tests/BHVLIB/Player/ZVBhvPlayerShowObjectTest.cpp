// The player's show-object windows: opening and closing times and openness, the level meter's
// bars, the static noise's time, which viewer is updated, the heads' first-model rule and the
// drawing of each framing.

// The animation header names the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_PlayerShowObject.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"
#include "support/RandomState.h"

using GM = ZVBhv_GameManager;
using Window = ZVBhv_PlayerShowObject;

namespace {

// Each FX entry gets a different number, so an expected draw call shows which entry it took its
// texture from.
constexpr int kSlot1 = 41, kSlot3 = 43, kSlot7 = 47, kSlot8 = 48;
constexpr float kPi = 3.14159265f;
// Kept at file scope because each head's scene stores a pointer to its entry; the names are
// written again by every SetUp.
sGDBENTRIE gEntries[2];

class ShowObjectTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        p_ = Player();
        // Two heads with eyelids on morphs 0 and 1 and the mouth on 2; the second is named
        // "TAVRIEN".
        for (int i = 0; i < 2; ++i) {
            // A single root node carries both the morph weights and the model, so the tests can
            // reach the weights through the model's Node index.
            const int root = heads_[i].node(0x10, -1, {0, 0, 0});
            heads_[i].nodeAt(root).MorphTargetCount = 3;
            heads_[i].model(0x90, root);
            heads_[i].finish();
            gEntries[i].nameHash = uint32_t(hashDWordEncodeUppercase(i ? "TAVRIEN" : "ORRO"));
            heads_[i].scene()->pEntry = &gEntries[i];
        }
        // Filling every entry first makes a draw that uses any entry but the four set below stand
        // out in the recorded calls.
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::FX[1] = kSlot1;
        GM::FX[3] = kSlot3;
        GM::FX[7] = kSlot7;
        GM::FX[8] = kSlot8;
        // The frame time and the background clock are static and outlive a test, so both start
        // from zero here.
        GM::TimeElapse = 0.0f;
        Window::sBackgroundClock = 0.0f;
        w_.Create(p_);
    }
    void TearDown() override {
        // The window lets go of its objects before the base fixture is torn down. Destroy may
        // already have run inside a test, so it has to bear a second call.
        w_.Destroy();
        w_.Init();
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        PlayerTest::TearDown();
    }
    _GDB_DELMOR_SCENE* Head(int i) { return heads_[i].scene(); }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    DelMorRig heads_[2];
    // Declared after the heads, so it is destructed before the scenes it was given.
    Window w_;
};

TEST_F(ShowObjectTest, WindowsOpenAndCloseInTheirFramingsTimeAndGrowAsTheTextSays) {
    const struct {
        int type;
        float open, close; // seconds
    } cases[] = {{0, 1.0f, 1.0f}, {1, 0.5f, 0.25f}, {2, 0.5f, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A null scene still sets the framing and resets the window, which lets the timing be
        // tested without a head.
        w_.SetObject(nullptr, c.type, 0);
        EXPECT_EQ(w_.IsClosed(), 1);
        w_.Update(1.0f); // a closed window does nothing
        EXPECT_EQ(w_.IsClosed(), 1);
        w_.Open();
        w_.Update(c.open / 2);
        // The curve rises fast at first: halfway through the time, 1.5 / 2 gives three quarters
        // open.
        EXPECT_FLOAT_EQ(w_.Openness(), 0.75f); // p = 0.5: 3p / (2p + 1)
        w_.Update(c.open / 2);
        EXPECT_EQ(w_.IsOpened(), 0); // the progress must pass 1
        // The two halves add up to exactly 1 in binary, so this small extra step is what carries
        // the progress over the limit.
        w_.Update(0.001f);
        EXPECT_EQ(w_.IsOpened(), 1);
        EXPECT_EQ(w_.Openness(), 1.0f);
        w_.Close();
        w_.Update(c.close / 2);
        // Closing is one minus the opening curve, with the progress counted from 0 again: 0.5 / 2
        // = 0.25.
        EXPECT_FLOAT_EQ(w_.Openness(), 0.25f); // (1 - p) / (2p + 1)
        w_.Update(c.close / 2);
        EXPECT_EQ(w_.IsClosed(), 0);
        w_.Update(0.001f);
        EXPECT_EQ(w_.IsClosed(), 1);
        EXPECT_EQ(w_.Openness(), 0.0f);
    }
    // Setting an object puts an open window back to closed.
    w_.Open();
    w_.SetObject(nullptr, 1, 1);
    EXPECT_EQ(w_.IsClosed(), 1);
}

TEST_F(ShowObjectTest, TheBarsRiseWithTheVoiceOnlyAndFallAtTheirOwnRates) {
    // A new head starts the meter afresh.
    w_.BarPhase = 2.0f;
    // Stale values are planted so that the zeros below can only come from SetObject.
    w_.ScanBand = 0.5f;
    w_.FastBars[4] = w_.SlowBars[4] = 0.9f;
    w_.SetObject(nullptr, 1, 0);
    EXPECT_EQ(w_.BarPhase, 0.0f);
    EXPECT_EQ(w_.ScanBand, 0.0f);
    EXPECT_EQ(w_.FastBars[4], 0.0f);
    EXPECT_EQ(w_.SlowBars[4], 0.0f);
    w_.BarPhase = 0.7f;
    // The generator's state is kept so that the expected values and SetSoundSystem work from the
    // same draws. This needs one draw per bar, in bar order.
    const RandomState before = RandomState::Now();
    std::vector<float> want;
    for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
        // The draw is scaled by a sine wave that makes two turns over 21 bars. With phase 0.7, bar
        // 0 can reach at most 0.5 * (0.644 + 1), about 0.82.
        want.push_back(mthRand() * 0.5f * (std::sin(0.7f + 4.0f * kPi * float(i) / 21.0f) + 1.0f));
    }
    // A level above 1 counts as 1.
    before.Restore();
    w_.SetSoundSystem(2.0f);
    for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
        EXPECT_NEAR(w_.FastBars[i], want[size_t(i)], 1e-5f) << i;
        // Both sets start from zero, so the first level lifts each peak to exactly its fast bar.
        EXPECT_EQ(w_.SlowBars[i], w_.FastBars[i]) << i;
    }
    // A lower level never lowers a bar (a new draw may still raise a low one).
    w_.SetSoundSystem(0.1f);
    for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
        EXPECT_GE(w_.FastBars[i], want[size_t(i)] - 1e-5f) << i;
    }

    // Open: the fast bars fall by 1 per second, the peaks by 0.4, neither below 0; the phase
    // turns at 3 per second.
    for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
        w_.FastBars[i] = w_.SlowBars[i] = 0.5f;
    }
    // This bar holds less than the 0.1 it would lose in the step below, so it tests the stop at
    // zero.
    w_.FastBars[3] = 0.05f;
    w_.Open();
    // The window passes its 0.5 s opening here. The bars do not fall meanwhile: the 0.4 expected
    // below is one 0.1 s step down from 0.5.
    w_.Update(0.6f);
    ASSERT_EQ(w_.IsOpened(), 1);
    w_.BarPhase = 0.0f;
    w_.Update(0.1f);
    EXPECT_FLOAT_EQ(w_.FastBars[0], 0.4f);
    EXPECT_FLOAT_EQ(w_.SlowBars[0], 0.46f);
    EXPECT_EQ(w_.FastBars[3], 0.0f);
    EXPECT_FLOAT_EQ(w_.BarPhase, 0.3f);
}

TEST_F(ShowObjectTest, TheScanBandRunsFasterOnTheLeftAndWraps) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        w_.SetObject(nullptr, type, 0);
        w_.Open();
        // The opening itself does not move the band, so the next full second gives its speed
        // directly: 0.3 for type 1 and 0.4 for type 2.
        w_.Update(0.6f);
        ASSERT_EQ(w_.IsOpened(), 1);
        w_.Update(1.0f);
        EXPECT_FLOAT_EQ(w_.ScanBand, type == 1 ? 0.3f : 0.4f);
        // One step takes the band past 1 (0.99 + 0.03 for type 1). It restarts at exactly 0 and
        // the overshoot is dropped.
        w_.ScanBand = 0.99f;
        w_.Update(0.1f);
        EXPECT_EQ(w_.ScanBand, 0.0f);
    }
}

TEST_F(ShowObjectTest, NoiseDuringTheOpeningEndsWithItAndOnceOpenLastsItsTime) {
    w_.SetObject(nullptr, 1, 0);
    w_.Open();
    // Far longer than the opening, so the zero found after 0.6 s comes from the window becoming
    // open and not from the time running out.
    w_.DrawNoise(5.0f);
    w_.Update(0.3f);
    EXPECT_GT(w_.NoiseTime, 0.0f);
    w_.Update(0.3f);
    ASSERT_EQ(w_.IsOpened(), 1);
    EXPECT_EQ(w_.NoiseTime, 0.0f);
    w_.DrawNoise(1.0f);
    w_.Update(0.9f);
    EXPECT_GT(w_.NoiseTime, 0.0f);
    w_.Update(0.2f);
    // The time left may end below zero (1.0 - 0.9 - 0.2), so a test for running noise has to
    // compare with > 0, not with equality.
    EXPECT_LE(w_.NoiseTime, 0.0f);
}

TEST_F(ShowObjectTest, OnlyTheFirstSlotWithAHeadHasItsViewerUpdated) {
    // Each viewer waits in state 1 until its first update starts it turning.
    w_.SetObject(Head(0), 1, 1);
    ASSERT_NE(w_.GetObject(1), nullptr);
    EXPECT_EQ(w_.GetObject(0), nullptr);
    w_.Open();
    w_.Update(0.1f);
    EXPECT_EQ(w_.Slots[1].Viewer.State, 2);
    w_.SetObject(Head(1), 1, 0);
    ASSERT_NE(w_.GetObject(0), nullptr);
    const int32_t before = w_.Slots[1].Viewer.State;
    // Puts the second viewer back to its waiting state, so that an unwanted update would show as
    // state 2.
    w_.Slots[1].Viewer.Open(0.0f);
    w_.Open();
    w_.Update(0.1f);
    EXPECT_EQ(w_.Slots[0].Viewer.State, 2);
    EXPECT_EQ(w_.Slots[1].Viewer.State, 1) << before;
    // Types 1 and 2 frame the head with their fixed camera.
    EXPECT_EQ(w_.Slots[0].Viewer.Fov, 0.4f);
    EXPECT_EQ(w_.Slots[0].Viewer.RotateSpeed, 0.0f);
    EXPECT_EQ(w_.Slots[0].Viewer.CameraPosition.x, 9.6f);
    EXPECT_EQ(w_.Slots[0].Viewer.CameraTarget.z, 17.12f);
    // The same slot is set again with the other type, which must replace the camera left by type
    // 1.
    w_.SetObject(Head(0), 2, 1);
    EXPECT_EQ(w_.Slots[1].Viewer.CameraPosition.y, 2.0f);
    EXPECT_EQ(w_.Slots[1].Viewer.CameraTarget.y, -0.6f);
    // SelectDraw shows one slot and hides the other.
    w_.SelectDraw(1);
    EXPECT_EQ(w_.Slots[1].Viewer.Flags & 1u, 1u);
    EXPECT_EQ(w_.Slots[0].Viewer.Flags & 1u, 0u);
    // A slot number out of range is ignored: slot 1 stays shown.
    w_.SelectDraw(7);
    EXPECT_EQ(w_.Slots[1].Viewer.Flags & 1u, 1u);
}

TEST_F(ShowObjectTest, OpenHeadsBlinkAndMoveTheirMouths) {
    w_.SetObject(Head(0), 1, 0);
    w_.Open();
    w_.Update(0.6f);
    ASSERT_EQ(w_.IsOpened(), 1);
    w_.SetMouthOpen(0.8f);
    // The next step of 0.1 leaves 0.4 to wait, and the 0.5 after it runs the wait out and starts a
    // blink.
    w_.BlinkWait = 0.5f;
    w_.Update(0.1f);
    // No blink yet: the eyes are open. Then a blink of 0.1 to 0.6 s within 5 s.
    const auto morph = [&](int m) {
        struct QEN_OBJECT_DELMORMESH* d = w_.GetObject(0);
        const int node = d->pScene->pModels[0].Node;
        return static_cast<sDELMORNODEXFORM*>(d->pNodeXForms.get())[node].pMorphWeights[m];
    };
    EXPECT_EQ(morph(0), 0.0f);
    w_.Update(0.5f);
    EXPECT_GE(w_.BlinkLength, 0.1f);
    EXPECT_LE(w_.BlinkLength, 0.6f);
    EXPECT_LE(w_.BlinkWait, 5.0f);
    // The update that starts the blink also takes its whole 0.5 s off, so the time left may
    // already be negative after a short blink.
    EXPECT_FLOAT_EQ(w_.BlinkLeft, w_.BlinkLength - 0.5f);
    EXPECT_EQ(morph(0), 0.0f); // sin(0): the blink's first frame
    // Half the blink left gives sin(pi / 2) = 1. The weight is taken before the step is
    // subtracted, or the 0.01 s would move it off the peak.
    w_.BlinkLeft = w_.BlinkLength / 2;
    w_.Update(0.01f);
    EXPECT_FLOAT_EQ(morph(0), 1.0f);
    EXPECT_FLOAT_EQ(morph(1), 1.0f);
}

TEST_F(ShowObjectTest, OpenHeadsWithAnimationsRunThemAndMoveBothMouths) {
    anmbuild::Clip idle;
    idle.id = 1;
    LoadedAnimPackage anims(anmbuild::clipPackage({idle}), &pool_);
    ASSERT_NE(anims.get(), nullptr);
    // The package needs to be in place only while SetObject runs, since that is where each slot's
    // animation system is made. It is cleared afterwards so that no later test finds it.
    GM::ANIM[0] = anims.get();
    w_.SetObject(Head(0), 1, 0);
    w_.SetObject(Head(1), 1, 1);
    GM::ANIM[0] = nullptr;
    ASSERT_NE(w_.Slots[0].pAnim, nullptr);
    ASSERT_NE(w_.Slots[1].pAnim, nullptr);
    w_.Open();
    w_.Update(0.6f);
    ASSERT_EQ(w_.IsOpened(), 1);
    w_.SetMouthOpen(0.8f);
    w_.Update(0.1f);
    // Both slots are checked because, unlike the viewers, the mouths are not limited to the first
    // slot with a head.
    for (unsigned slot = 0; slot < 2; ++slot) {
        struct QEN_OBJECT_DELMORMESH* d = w_.GetObject(slot);
        const int node = d->pScene->pModels[0].Node;
        EXPECT_FLOAT_EQ(static_cast<sDELMORNODEXFORM*>(d->pNodeXForms.get())[node].pMorphWeights[2],
                        0.8f)
            << slot;
    }
    // The systems go before their package does.
    w_.Destroy();
}

// Without an animation system (no package here) the slot is skipped: PlayAnim only remembers.
TEST_F(ShowObjectTest, ASlotWithoutAnimationSystemOnlyRemembersItsAnimation) {
    w_.SetObject(Head(0), 1, 0);
    EXPECT_EQ(w_.Slots[0].pAnim, nullptr);
    EXPECT_EQ(w_.GetCurrentAnimID(0), -1);
    // The id is kept although nothing can play it, so GetCurrentAnimID reports the request and not
    // a running animation.
    w_.PlayAnim(2, -1.0f, 0.0f, 0x10001, 0);
    EXPECT_EQ(w_.GetCurrentAnimID(0), 2);
    // A slot out of range gives -1, the same answer as a slot with no animation yet.
    EXPECT_EQ(w_.GetCurrentAnimID(5), -1);
    w_.Open();
    w_.Update(0.6f);
    w_.Update(0.1f);
    EXPECT_EQ(w_.IsOpened(), 1);
}

// Builds the text the fake context records for a plain rectangle. Calls are compared as whole
// strings, so the fixed trailing arguments count too.
std::string Rect(int slot, int x, int y, int w, int h) {
    return fakeCall("Draw2DTextRect", slot, x, y, w, h, (signed char)0, 1.0f, 1.0f);
}
std::string Reg(int slot, int region, int x, int y, int w, int h, int flags = 0) {
    return fakeCall("Draw2DTextRectReg", slot, region, x, y, w, h, (signed char)flags, 0.0f);
}
std::string Colour(uint32_t c) {
    return fakeCall("Set2DColor", c);
}
// Appends one colour and then the top, bottom, left and right edges, in the order the window draws
// them. The bottom edge starts at y + h, outside the height, and the sides are h + 1 tall.
void Borders(std::vector<std::string>& out, int x, int y, int w, int h, uint32_t colour, int t) {
    out.push_back(Colour(colour));
    out.push_back(Rect(kSlot3, x, y, w, t));
    out.push_back(Rect(kSlot3, x, y + h, w, t));
    out.push_back(Rect(kSlot3, x, y, t, h + 1));
    out.push_back(Rect(kSlot3, x + w, y, t, h + 1));
}

// Keeps only the calls the expected lists spell out, in their recorded order, so other calls to
// the context do not disturb the comparison.
std::vector<std::string> Drawn(const FakeGfxContext& gfx) {
    std::vector<std::string> out;
    for (const std::string& c : gfx.calls()) {
        for (const char* kept :
             {"Set2DColor", "Draw2DTextRect", "Draw2DTextRectReg", "SetClipRect", "ResetClipRect",
              "SetRenderModel", "SetImmediateSprite", "SetMode2D"}) {
            // The bracket is part of the match; without it Draw2DTextRect would also match
            // Draw2DTextRectReg and the call would be listed twice.
            if (c.rfind(std::string(kept) + "(", 0) == 0) {
                out.push_back(c);
            }
        }
    }
    return out;
}

TEST_F(ShowObjectTest, TheHeadsWindowsDrawTheirMeterFrameTintAndStatic) {
    FakeGfxContext gfx;
    GM::TimeElapse = 0.1f;
    const struct {
        int type;
        bool opened, noise;
    } cases[] = {{1, true, false}, {2, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        w_.SetObject(nullptr, c.type, 0);
        w_.Open();
        if (c.opened) {
            w_.Update(0.6f);
        } else {
            w_.Update(0.2f); // p = 0.4: o = 1.2 / 1.8
        }
        // The bars are set after Update so that they do not fall before they are drawn. Rising
        // fast bars and sinking peaks give neighbouring bars different values.
        for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
            w_.FastBars[i] = float(i) / 21.0f;
            w_.SlowBars[i] = 1.0f - float(i) / 42.0f;
        }
        w_.ScanBand = 0.5f;
        w_.NoiseTime = c.noise ? 0.5f : 0.0f;
        Window::sBackgroundClock = 1.9f;

        const float o = c.opened ? 1.0f : 1.2f / 1.8f;
        const int x = c.type == 1 ? 350 : 90;
        // The window grows from its middle: y + h / 2 stays near 211 while the height goes from 0
        // to 198.
        const int h = int(198.0f * o), y = int(99.0f * (1.0f - o)) + 112;
        // Colours hold their opacity in the lowest byte, so it can simply be added to a colour
        // whose last byte is zero.
        const uint32_t a = uint32_t(int(255.0f * o));
        std::vector<std::string> want = {fakeCall("SetMode2D", int16_t(1)),
                                         fakeCall("SetImmediateSprite", 1)};
        const int panelH = int(36.0f * o) + 4;
        Borders(want, x - 2, y + h + 6, 204, panelH, 0x20508000u + a, 2);
        want.push_back(Colour(a / 2));
        want.push_back(Rect(kSlot3, x - 2, y + h + 6, 204, panelH));
        for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
            // In single precision, as the console computes it: bar 7 is 255 - 85.
            const uint32_t red = uint32_t(255 - int(float(i) * 12.142857f));
            want.push_back(Colour(red << 24 | 0xFF0000u | a));
            want.push_back(Reg(kSlot1, 27, x + 13 + 8 * i, y + h + 15, 6, int(27.0f * o)));
            // The bar grows upwards from a foot at y + h + 42, so its height is also taken off its
            // top. Bar 7 has 35.1 / 3 = 11.7, cut to 11.
            const int b = int(35.1f * w_.FastBars[i]);
            want.push_back(Reg(kSlot1, 28, x + 13 + 8 * i, y + h + 42 - b, 6, b));
            // Peak marks appear only when the window is practically open, so the second case
            // expects none. The peak of bar 0 is 1 and lies at y + h + 12; that of bar 20 lies 11
            // lower.
            if (o >= 0.99f) {
                want.push_back(Colour(0xA0DDFF00u + a));
                want.push_back(Rect(kSlot3, x + 13 + 8 * i,
                                    y + h + 15 + int(24.0f * (1.0f - w_.SlowBars[i])) - 3, 5, 2));
            }
        }
        Borders(want, x - 2, y - 2, 201, h + 1, 0x20508000u + a, 3);
        const std::string clip = fakeCall("SetClipRect", x, y, x + 200, y + h);
        want.push_back(clip);
        want.push_back(Colour(0x000000FFu));
        want.push_back(Rect(kSlot3, x, y, 200, 198));
        want.push_back(fakeCall("SetImmediateSprite", 0));
        want.push_back(fakeCall("SetImmediateSprite", 1));
        want.push_back(fakeCall("SetRenderModel", GFX_RENDERMODEL(2)));
        want.push_back(clip);
        want.push_back(Colour(0x4DA9FF00u + a / 4));
        want.push_back(Reg(kSlot1, 25, x, y, 30, h, 8));
        want.push_back(Reg(kSlot1, 25, x + 170, y, 30, h, 4));
        // The band runs from y - 30 at 0 to y + 228 at 1 in an open window, so it enters and
        // leaves out of sight, cut off by the clip. At 0.5 it lies at y + 99.
        want.push_back(Reg(kSlot1, 25, x, y + int(258.0f * 0.5f * o) - 30, 200, int(20.0f * o)));
        want.push_back(fakeCall("SetRenderModel", GFX_RENDERMODEL(1)));
        if (c.noise) {
            want.push_back(fakeCall("SetRenderModel", GFX_RENDERMODEL(0)));
            want.push_back(Colour(0x4DA9FFFFu));
        } else {
            // The clock is advanced before it is used: 1.9 plus the frame's 0.1. Here b is about
            // 0.574, which adds 32 to the base opacity of 0x7D.
            const float f = 2.0f;
            const float b =
                0.5f * (1.0f + std::cos(0.186f * f) * std::cos(0.42f * f) * std::sin(0.12f * f));
            want.push_back(Colour(0x4DA9FF7Du + uint32_t(int(0.3f * float(a) * (1.0f - b)))));
        }
        // The static: the picture, the offsets, then each tile's flips 1, 2, 8, 4.
        const RandomState before = RandomState::Now();
        const int map = mthRand() > 0.5f ? kSlot7 : kSlot8;
        // Two separate draws, x before y. Four tiles of 64 cover 256, so even a shift of 31 leaves
        // 225, enough for the 200 by 198 window.
        const int dx = mthIRand() % 32, dy = mthIRand() % 32;
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) {
                int flips = 0;
                for (int bit : {1, 2, 8, 4}) {
                    flips |= mthRand() > 0.5f ? bit : 0;
                }
                want.push_back(Reg(map, 0, x + 64 * col - dx, y - dy + 64 * r, 64, 64, flips));
            }
        }
        // Rewinds the generator so that OnAfterDraw makes the same draws as the prediction above.
        before.Restore();
        want.push_back(fakeCall("SetRenderModel", GFX_RENDERMODEL(1)));
        want.push_back(fakeCall("ResetClipRect"));
        want.push_back(fakeCall("SetImmediateSprite", 0));
        want.push_back(fakeCall("SetMode2D", int16_t(0)));

        // Drops whatever was recorded earlier, so the list holds this one draw only.
        gfx.clear();
        w_.OnAfterDraw();
        EXPECT_EQ(Drawn(gfx), want);
        EXPECT_FLOAT_EQ(Window::sBackgroundClock, 2.0f);
    }
}

TEST_F(ShowObjectTest, ThePlainBoxShowsItsFirstHeadOnlyAndAClosedWindowNothing) {
    FakeGfxContext gfx;
    w_.SetObject(Head(0), 0, 0);
    w_.SetObject(Head(1), 0, 1);
    gfx.clear();
    // Both heads are set but the window has not been opened, so no call of any kind may reach the
    // context.
    w_.OnAfterDraw();
    EXPECT_TRUE(gfx.calls().empty());
    w_.Open();
    w_.Update(0.5f); // p = 0.5: o = 0.75, h = 127
    gfx.clear();
    w_.OnAfterDraw();
    const std::vector<std::string> drawn = Drawn(gfx);
    ASSERT_GE(drawn.size(), 3u);
    EXPECT_EQ(drawn[0], fakeCall("SetMode2D", int16_t(1)));
    EXPECT_EQ(drawn[1], Colour(0x00000080u));
    EXPECT_EQ(drawn[2], Rect(kSlot3, 407, 93, 170, 127));
    EXPECT_EQ(drawn.back(), fakeCall("SetMode2D", int16_t(0)));
    const std::vector<std::string> lines = gfx.callsTo("MapCacheAdd");
    ASSERT_EQ(lines.size(), 4u);
    // The outline runs round the box's corners, each line from one to the next.
    const MTH_VECTOR3 corners[4] = {{407, 93, 0}, {577, 93, 0}, {577, 220, 0}, {407, 220, 0}};
    for (int i = 0; i < 4; ++i) {
        // Only the start, the colour and the end of each line are compared; the arguments after
        // them are left open.
        const std::string from = "MapCacheAdd(" + fakeArg(corners[i]) + ", " +
                                 std::to_string(0x4DA9FFFFu) + ", " +
                                 fakeArg(corners[(i + 1) % 4]) + ", ";
        EXPECT_EQ(lines[size_t(i)].rfind(from, 0), 0u) << lines[size_t(i)];
    }
    EXPECT_EQ(gfx.callsTo("MapCacheFlush").size(), 1u);
    // The first head's viewer takes the box; the second is left where it was.
    EXPECT_EQ(w_.Slots[0].Viewer.X, 407.0f);
    EXPECT_EQ(w_.Slots[0].Viewer.Height, 127.0f);
    // Still at its initial value, which shows that the plain box never lays out the second slot.
    EXPECT_EQ(w_.Slots[1].Viewer.X, 0.0f);
    EXPECT_EQ(gfx.callsTo("DrawDelMorMesh").size(), 1u);
}

TEST_F(ShowObjectTest, AHeadNamedTavrienIsDrawnWithItsFirstModel) {
    FakeGfxContext gfx;
    w_.SetObject(Head(0), 1, 0);
    w_.SetObject(Head(1), 1, 1);
    w_.Open();
    w_.Update(0.6f);
    for (unsigned s = 0; s < 2; ++s) {
        // Set after Update, so that any change found below was made by the drawing. Mask 3 has two
        // bits set, which makes the cut to the first model visible.
        w_.GetObject(s)->ActiveModel = -1;
        w_.GetObject(s)->ModelMask = 3;
    }
    w_.OnAfterDraw();
    EXPECT_EQ(w_.GetObject(0)->ActiveModel, -1);
    EXPECT_EQ(w_.GetObject(0)->ModelMask, 3u);
    EXPECT_EQ(w_.GetObject(1)->ActiveModel, 0);
    EXPECT_EQ(w_.GetObject(1)->ModelMask, 1u);
    // Unlike the plain box, this framing lays out the second slot too, at the full size of the
    // open window.
    EXPECT_EQ(w_.Slots[1].Viewer.Width, 200.0f);
    EXPECT_EQ(w_.Slots[1].Viewer.Height, 198.0f);
}

} // namespace
