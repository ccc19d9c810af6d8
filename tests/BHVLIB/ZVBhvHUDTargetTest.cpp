// The HUD's target overlay: which action record it shows, the action target's brackets, icon,
// glow and takedown gauge, the first-person reticle and hit dot, the scope and infrared views,
// the world markers, and the weapon and device panels with their stepping.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDTarget.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GameManagerFakes.h"
#include "support/TraceRecorder.h"

using GM = ZVBhv_GameManager;

namespace {

constexpr int kSlot0 = 40, kSlot1 = 41, kSlot3 = 43, kSlot9 = 49, kSlot10 = 50, kSlot11 = 51,
              kSlot14 = 54, kSlot15 = 55;
constexpr float kPi = 3.14159265f;

// The 2D pieces drawn with the colour each was drawn in, and the queued anti-aliased lines.
class PieceGfx : public FakeGfxContext {
public:
    // One textured 2D draw call. The rectangle overload fills w and h and leaves matrix and
    // cropped false. The matrix overload leaves w and h at -1, so a size of -1 tells a test which
    // of the two was used.
    struct Piece {
        int slot, region, x, y, w, h, flags;
        uint32_t colour;
        bool matrix;
        // Meaningful while matrix is true. Elements 4 and 5 are read by the tests as the piece's
        // offset in pixels from x, y.
        sMTHMATRIX32 m;
        bool cropped;
        MTH_VECTOR2 crop;
        float scale;
    };
    // One line handed to MapCacheAdd. The colour is that of the first end; the second end's colour
    // is not kept.
    struct Line {
        MTH_VECTOR3 a, b;
        uint32_t colour;
        float width;
    };
    std::vector<Piece> pieces;
    std::vector<Line> lines;
    // The last colour set. Reset leaves it alone, so a piece drawn after a Reset without a new
    // Set2DColor is recorded with the colour from before it.
    uint32_t colour = 0;

    // Empties the call log, the recorded pieces and lines, and the face and square lists of the
    // base class, so that the next draw is judged alone. The tests count pieces exactly, and
    // leftovers from an earlier frame would add to those counts.
    void Reset() {
        clear();
        pieces.clear();
        lines.clear();
        alphaFaces.clear();
        alphaFaceArgs.clear();
        squares.clear();
    }
    // Returns copies of the pieces drawn from a slot, in drawing order; a negative region matches
    // whichever region was used. The order matters, because the tests tell an icon from its glow,
    // or one copy of a trail from the next, by index.
    std::vector<Piece> Of(int slot, int region = -1) const {
        std::vector<Piece> out;
        for (const Piece& p : pieces) {
            if (p.slot == slot && (region < 0 || p.region == region)) {
                out.push_back(p);
            }
        }
        return out;
    }

    // Keeps the colour for later pieces and still forwards the call, so that tests can also look
    // for it in the call log.
    void Set2DColor(unsigned c) override {
        colour = c;
        FakeGfxContext::Set2DColor(c);
    }
    int Draw2DTextRectReg(int slot, int region, int x, int y, int w, int h, signed char flags,
                          float inset) override {
        pieces.push_back({slot, region, x, y, w, h, flags, colour, false, {}, false, {}, 0.0f});
        return FakeGfxContext::Draw2DTextRectReg(slot, region, x, y, w, h, flags, inset);
    }
    int Draw2DTextRectReg(int slot, int region, int x, int y, sMTHMATRIX32* m, MTH_VECTOR2* u,
                          MTH_VECTOR2* v, float scale, signed char flags) override {
        // Filled by position, so the values must stay in the order of Piece's fields. The crop
        // comes from u alone; v goes to the base class but is not recorded.
        Piece p{slot, region,       x,  y,    -1, -1, flags, colour, m != nullptr,
                {},   u != nullptr, {}, scale};
        if (m) {
            p.m = *m;
        }
        if (u) {
            p.crop = *u;
        }
        pieces.push_back(p);
        return FakeGfxContext::Draw2DTextRectReg(slot, region, x, y, m, u, v, scale, flags);
    }
    // Records the line without forwarding it, so queued lines leave no entry in the call log and
    // are checked through the lines list.
    int MapCacheAdd(const MTH_VECTOR3& a, unsigned int ca, const MTH_VECTOR3& b, unsigned int,
                    float width, unsigned char) override {
        lines.push_back({a, b, ca, width});
        return 1;
    }
};

// Component by component a - b. The first test uses it to turn a wanted position into the offset
// that Move takes.
MTH_VECTOR3 sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float smooth(float v) {
    return 3 * v * v - 2 * v * v * v;
}

class HudTargetTest : public BhvTest {
protected:
    // Puts the game manager, player, camera and overlay into a known state. Much of this is static
    // and outlives a test, so a value left by one test would shift the expected numbers of the
    // next. The player and camera are linked up before OnStartGame runs.
    void SetUp() override {
        BhvTest::SetUp();
        GM::Flags = 0;
        GM::TimeElapse = 0.0f;
        GM::TimeElapsed = 0.0f;
        // Entries not listed below stay at 0xFFFFFFFF, so drawing from an effect the tests do not
        // expect cannot be mistaken for one of the kSlot values.
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        const int slots[][2] = {{0, kSlot0},   {1, kSlot1},   {3, kSlot3},   {9, kSlot9},
                                {10, kSlot10}, {11, kSlot11}, {14, kSlot14}, {15, kSlot15}};
        for (const auto& s : slots) {
            GM::FX[s[0]] = uint32_t(s[1]);
        }
        // The aiming aid is on by default. With it off the reticle stays red on a target and the
        // throw preview is not drawn; tests that need that set it to 0 themselves.
        GM::DifficultySetting[9] = 1.0f;
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        ZVBhv_Player::pZVPlayers[0] = player_;
        player_->Position = {0, 0, 0};
        player_->XYAngle = 0.0f;
        player_->Camera.XYAngle = 0.0f;
        player_->StatusFlags &= ~uint32_t(PLR_STATUS_FREEMODE);
        player_->Target.pCamera = &player_->Camera;
        // The player's camera reads the fixture's own view_, so a later call to View moves the
        // camera without touching the player.
        player_->Camera.CameraData = &view_;
        player_->Gear.Owner = player_;
        // The camera stands ten units behind the player and looks along -y, which is also the way
        // the player faces at angle 0. A target at negative y is therefore both in view and in
        // front.
        View({0, 10, 0}, {0, -10, 0});
        GM::HUD.OnStartGame();
        // Static members of the overlay, shared between tests. A dot phase or landing pulse left
        // running would change the sizes and colours the marker tests compute.
        ZVBhv_HUDTarget::PreviousView = {};
        ZVBhv_HUDTarget::FatalityFlicker = 0.0f;
        ZVBhv_HUDTarget::SpotNormal = {};
        ZVBhv_HUDTarget::DotPhase = 0.0f;
        ZVBhv_HUDTarget::HighlightedDot = 0;
        ZVBhv_HUDTarget::LandingPulse = 0.0f;
        ZVBhv_PlayerGear::WeaponHit = {};
        // Comes last so that whatever the setup drew or called is not counted by the test.
        gfx_.Reset();
    }
    void TearDown() override {
        // The global player pointer is cleared before the base fixture tears down, so that it does
        // not outlast the player attached in SetUp.
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::DifficultySetting[9] = 0.0f;
        GM::HUD.OnStartGame();
        // DrawSnipe sets HUDEX_MAP_SMALLFORCED here, and the bit must not carry over into another
        // test.
        GM::HUDEx.Map.MapFlags = 0;
        BhvTest::TearDown();
    }
    // Sets the camera record and the fake context's copy together. Setting one alone would let
    // code that reads the camera and code that asks the context disagree about the view.
    void View(const MTH_VECTOR3& from, const MTH_VECTOR3& at) {
        view_.From = from;
        view_.At = at;
        gfx_.cameraFrom = from;
        gfx_.cameraAt = at;
    }
    // An action shown at a screen point (the fake context projects a point onto itself).
    void Show(uint32_t flags, float timer, const MTH_VECTOR3& at = {300, 200, 5}) {
        t_.Current.DisplayFlags = flags;
        // The action type is also the region of the icon drawn from kSlot10, which is why tests
        // look for region 7 there.
        t_.Current.ActionType = 7;
        t_.Current.ActionRay.HitPoint = at;
        t_.ActionTimer = timer;
    }
    // Compares whole logged calls, so the text must match exactly, arguments included; fakeCall
    // builds that text for calls with arguments.
    bool Has(const std::string& call) const {
        const auto& c = gfx_.calls();
        return std::find(c.begin(), c.end(), call) != c.end();
    }

    GameManagerRecorder rec_;
    PieceGfx gfx_;
    sQENOBJ_CAMERA view_{};
    ZVBhv_Player* player_ = nullptr;
    // Refers to the overlay inside the global HUD, not a copy, so what a test writes here is what
    // the game manager's HUD draws.
    ZVBhv_HUDTarget& t_ = GM::HUD.Target;
};

// --- Keeping or replacing the record shown ---------------------------------------------------

TEST_F(HudTargetTest, TheRecordShownStaysOnlyWhileItsTargetIsNearInViewAndInFront) {
    // Expected 1 means the shown record may be replaced, 0 that it stays. Most rows differ from
    // the second one, which is kept, in one respect, so a failure points at a single rule. Reach
    // is measured from the player: the target at y -50 passes a limit of 50 although the camera is
    // 60 away. Facing turns at about pi/4 = 0.785, between the rows with 0.78 and 0.80.
    struct Case {
        const char* what;
        // The view rows measure the angle from the camera. From {0, 10, 0} the target {9, -20, 0}
        // lies atan(9/30) = 16.7 degrees off the view line and stays; {10, -20, 0} lies 18.4
        // degrees off and goes.
        MTH_VECTOR3 target;
        MTH_VECTOR3 from, at;
        float facing, cameraYaw;
        bool freeMode;
        int next; // 0 no target, 1 another, 2 the same, 3 no record at all
        // Time left during which a different target cannot displace the shown one. At 0 the other
        // target wins even though the shown one is still near, in view and in front.
        float hold;
        bool replaceBit;
        int expected;
        // A record offered without a target refills the hold to 0.1; the other rows leave the hold
        // as it was.
        float holdAfter;
    } cases[] = {
        {"in front, nothing else offered",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         0,
         0.05f,
         false,
         0,
         0.1f},
        {"in front, another offered",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         1,
         0.05f,
         false,
         0,
         0.05f},
        {"replace asked",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         1,
         0.05f,
         true,
         1,
         0.05f},
        {"hold run out",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         1,
         0.0f,
         false,
         1,
         0.0f},
        {"the same target",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         2,
         0.05f,
         false,
         1,
         0.05f},
        {"just in reach",
         {0, -50, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         1,
         0.05f,
         false,
         0,
         0.05f},
        {"out of reach",
         {0, -50.5f, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         1,
         0.05f,
         false,
         1,
         0.05f},
        {"just in view",
         {9, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         1,
         0.05f,
         false,
         0,
         0.05f},
        {"off view by more than 18 degrees",
         {10, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         1,
         0.05f,
         false,
         1,
         0.05f},
        {"behind the player",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         kPi,
         0,
         false,
         1,
         0.05f,
         false,
         1,
         0.05f},
        {"behind by the camera's yaw",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         kPi,
         false,
         1,
         0.05f,
         false,
         1,
         0.05f},
        {"no record handed in",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         0,
         false,
         3,
         0.05f,
         false,
         1,
         0.05f},
        // Facing within about 45 degrees of it; here the facing alone turns.
        {"just facing it",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0.78f,
         0,
         false,
         1,
         0.05f,
         false,
         0,
         0.05f},
        {"just not facing it",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0.80f,
         0,
         false,
         1,
         0.05f,
         false,
         1,
         0.05f},
        {"beside, facing it",
         {20, 0, 0},
         {-10, 0, 0},
         {10, 0, 0},
         kPi / 2,
         0,
         false,
         1,
         0.05f,
         false,
         0,
         0.05f},
        {"beside, facing away",
         {20, 0, 0},
         {-10, 0, 0},
         {10, 0, 0},
         -kPi / 2,
         0,
         false,
         1,
         0.05f,
         false,
         1,
         0.05f},
        {"free mode ignores the camera's yaw",
         {0, -20, 0},
         {0, 10, 0},
         {0, -10, 0},
         0,
         kPi,
         true,
         1,
         0.05f,
         false,
         0,
         0.05f},
        {"straight above the player",
         {0, 0, 10},
         {0, 0, 20},
         {0, 0, 0},
         0,
         0,
         false,
         1,
         0.05f,
         false,
         1,
         0.05f},
    };
    ZVBhv_Basic* target = Attach(Object(2), ZVBhv_Basic::UCID);
    ZVBhv_Basic* other = Attach(Object(3), ZVBhv_Basic::UCID);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Move takes an offset, so the difference between the wanted and the present position is
        // passed. The target is carried over from row to row, and an absolute position here would
        // add up.
        Move(target->GetObject(), sub(c.target, Position(target->GetObject())));
        View(c.from, c.at);
        player_->XYAngle = c.facing;
        player_->Camera.XYAngle = c.cameraYaw;
        // Changes the one bit and keeps the player's other status flags. It has to be cleared
        // explicitly because the free mode row is followed by another.
        player_->StatusFlags = c.freeMode ? player_->StatusFlags | PLR_STATUS_FREEMODE
                                          : player_->StatusFlags & ~uint32_t(PLR_STATUS_FREEMODE);
        t_.Current.pHelper = target;
        t_.Current.MaxDistance = 50.0f;
        t_.HoldTimer = c.hold;
        t_.Flags = c.replaceBit ? HUDTARGET_REPLACE : 0u;
        sBHLACTIONINFO next{};
        // Code 3 also picks the target here, but the call below passes a null record for it, so
        // this value is not looked at.
        next.pHelper = c.next == 0 ? nullptr : c.next == 1 ? other : target;
        EXPECT_EQ(t_.IsInfoCurrentInvalid(c.next == 3 ? nullptr : &next), c.expected);
        EXPECT_FLOAT_EQ(t_.HoldTimer, c.holdAfter);
        // The replace request is used up by the call whatever the answer, so one request cannot
        // force a second replacement.
        EXPECT_EQ(t_.Flags & HUDTARGET_REPLACE, 0u);
    }
    // A record without a target always goes; so does one whose target went away.
    t_.HoldTimer = 0.05f;
    t_.Current.pHelper = nullptr;
    sBHLACTIONINFO next{};
    next.pHelper = other;
    EXPECT_EQ(t_.IsInfoCurrentInvalid(&next), 1);
    t_.Current.pHelper = target;
    t_.Pending.pHelper = target;
    // Destroying the object must empty both the shown and the waiting record, since either could
    // otherwise lead to a target that no longer exists.
    qenOB_Destroy(target->GetObject());
    EXPECT_EQ(t_.Current.pHelper.get(), nullptr);
    EXPECT_EQ(t_.Pending.pHelper.get(), nullptr);
}

TEST_F(HudTargetTest, TheUpdateRunsTheActionTimerTheHoldAndTheVisibility) {
    Show(BHL_DISPLAY_SHOWN, 0.5f);
    t_.HoldTimer = 0.05f;
    // Written directly and not through SetVisibility, which would raise the shown value at once.
    // This way the update's own gradual rise is what gets measured.
    t_.Visibility = 1.0f;
    t_.Flags = HUDTARGET_HIDDEN | HUDTARGET_TEMPERATURE | HUDTARGET_SNIPER;
    t_.OnUpdate(0.1f);
    EXPECT_FLOAT_EQ(t_.ActionTimer, 0.6f);
    // The hold of 0.05 is shorter than the 0.1 step and stops at 0 instead of going negative.
    EXPECT_EQ(t_.HoldTimer, 0.0f);
    EXPECT_FLOAT_EQ(t_.VisibilityShown, 0.1f);
    // The hidden and temperature bits last until the update and must be set again for the next
    // frame; the sniper bit stays until someone clears it.
    EXPECT_EQ(t_.Flags, HUDTARGET_SNIPER);
    // A locked action's timer stops once it reaches the settled time.
    Show(BHL_DISPLAY_SHOWN | BHL_DISPLAY_DIMMED, 0.5f);
    // The target settles at 0.55. From 0.5 the timer is still short of it and takes the full step
    // to 0.6; the second update finds it past the mark and leaves it there. It is stopped, not
    // pulled back to 0.55.
    t_.OnUpdate(0.1f);
    EXPECT_FLOAT_EQ(t_.ActionTimer, 0.6f);
    t_.OnUpdate(0.1f);
    EXPECT_FLOAT_EQ(t_.ActionTimer, 0.6f);
    Show(0, 0.5f);
    // With no display flags there is no action, and the timer returns to 0 so that the next action
    // flies in from the start.
    t_.OnUpdate(0.1f);
    EXPECT_EQ(t_.ActionTimer, 0.0f);
    // A louder reading shows at once, a quieter one falls slowly.
    t_.SetVisibility(0.8f);
    EXPECT_EQ(t_.VisibilityShown, 0.8f);
    t_.SetVisibility(0.2f);
    EXPECT_EQ(t_.VisibilityShown, 0.8f);
    EXPECT_EQ(t_.Visibility, 0.2f);
    // Each noise bar is the level times a factor between 0.5 and 1.
    t_.SetSound(0.4f);
    for (float bar : t_.NoiseBars) {
        EXPECT_GE(bar, 0.2f);
        EXPECT_LE(bar, 0.4f);
    }
}

// --- The action target -----------------------------------------------------------------------

TEST_F(HudTargetTest, TheTargetFliesInThenShowsItsBackgroundIconAndGlow) {
    // Before it settles: only the pointers, growing in, and the bars, settled since 0.25.
    Show(BHL_DISPLAY_SHOWN, 0.4f);
    t_.OnAfterDraw();
    EXPECT_TRUE(gfx_.Of(kSlot10).empty());
    EXPECT_TRUE(gfx_.Of(kSlot1, 17).empty());
    // The fly-in lasts 0.55 s, the inverse of 1.8181818. At 0.4 s the progress is 0.727, which the
    // three smoothsteps turn into about 0.978. That gives an alpha of int(90 x 0.978) = 88, a
    // distance of about 48 pixels and a scale of about 0.47.
    const float e = smooth(smooth(smooth(0.4f * 1.8181818f)));
    auto pointers = gfx_.Of(kSlot1, 15);
    ASSERT_EQ(pointers.size(), 3u);
    for (const auto& p : pointers) {
        // Colours are packed with red in the top byte and alpha in the lowest, so this is pure
        // green with the eased alpha.
        EXPECT_EQ(p.colour, 0x00FF0000u | uint32_t(int(90 * e)));
        EXPECT_NEAR(std::hypot(p.m.m[4], p.m.m[5]), 35 + 600 * (1 - e), 1e-3);
        EXPECT_FLOAT_EQ(p.scale, 0.3f + 8 * (1 - e));
        // The piece itself stays at the target's point; the flight is in the matrix offset checked
        // above.
        EXPECT_EQ(p.x, 300);
        EXPECT_EQ(p.y, 200);
    }
    auto bars = gfx_.Of(kSlot1, 16);
    ASSERT_EQ(bars.size(), 3u);
    // The nearest copy has nine tenths of full alpha, and 9 x 255 / 10 is 229 in whole numbers.
    EXPECT_EQ(bars[0].colour, 0x00FF00E5u); // 229
    EXPECT_NEAR(bars[0].m.m[4], 0.0f, 1e-4);
    EXPECT_NEAR(bars[0].m.m[5], 27.0f, 1e-4); // straight below
    // At the start they fly in from 635 pixels out.
    gfx_.Reset();
    Show(BHL_DISPLAY_SHOWN, 0.0f);
    t_.OnAfterDraw();
    // At progress 0 the distance is 35 + 600. The first pointer comes from above, and since y
    // grows downwards its offset is negative.
    EXPECT_NEAR(gfx_.Of(kSlot1, 15)[0].m.m[5], -635.0f, 1e-3);
    EXPECT_EQ(gfx_.Of(kSlot1, 16).size(), 30u); // ten copies while they fly
    // A tenth of a second in, the bars are on their way: the nearest copy a tenth fainter and
    // one step of the spread farther than the leading distance.
    gfx_.Reset();
    Show(BHL_DISPLAY_SHOWN, 0.1f);
    t_.OnAfterDraw();
    // The bars take 0.25 s, so 0.1 s is a progress of 0.4. Three smoothsteps take it through 0.352
    // and 0.284 to about 0.197.
    const float eb = smooth(smooth(smooth(0.4f)));
    auto flying = gfx_.Of(kSlot1, 16);
    ASSERT_EQ(flying.size(), 30u);
    // Copies are drawn farthest first in groups of three, so index 27 is the first bar of the
    // nearest group. The alpha is cut to a whole number before the tenths are taken: int(255 x
    // 0.197) = 50, then 9 x 50 / 10 = 45.
    EXPECT_EQ(flying[27].colour, 0x00FF0000u | uint32_t(9 * int(255 * eb) / 10));
    EXPECT_NEAR(flying[27].m.m[5], 27 + 650 * (1 - eb), 1e-2);
    EXPECT_EQ(flying[0].colour & 0xFFu, 0u); // the farthest copy, clear
    // The copies lie 50 apart in the unscaled spread, from 650 for the nearest to 1100 for the
    // tenth. At this moment that puts the farthest about 911 pixels out.
    EXPECT_NEAR(flying[0].m.m[5], 27 + 1100 * (1 - eb), 1e-2);

    // Settled: background fading in, the icon and its glow, the pointers with their trail.
    struct Case {
        float timer;
        uint32_t background;
    } cases[] = {{0.6f, 32}, {0.7f, 95}, {0.8f, 128}, {2.0f, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        gfx_.Reset();
        Show(BHL_DISPLAY_SHOWN, c.timer);
        t_.OnAfterDraw();
        auto disc = gfx_.Of(kSlot1, 17);
        ASSERT_EQ(disc.size(), 1u);
        EXPECT_EQ(disc[0].colour, c.background);
        EXPECT_EQ(disc[0].y, 202);
        EXPECT_EQ(disc[0].w, -1); // centred at its own size
        auto icons = gfx_.Of(kSlot10, 7);
        // The first is the icon itself, the second its glow drawn over it in another colour.
        ASSERT_EQ(icons.size(), 2u);
        EXPECT_EQ(icons[0].colour, 0x00FF00FFu);
        // Half the width of 30 to the left of the target's x of 300.
        EXPECT_EQ(icons[0].x, 285);
        EXPECT_EQ(icons[0].w, 30);
        // The cosine term runs from 0 to 2, so the glow's alpha swings between 90 and 255 and
        // starts at its brightest when the target settles. At 0.6 s it is (cos 0.5 + 1) x 82.5 +
        // 90, cut to 244.
        const int glow = int((std::cos((c.timer - 0.55f) * 10) + 1) * 82.5f + 90) % 256;
        EXPECT_EQ(icons[1].colour, 0xFFC91700u | uint32_t(glow));
        auto trail = gfx_.Of(kSlot1, 15);
        ASSERT_EQ(trail.size(), 30u);
        for (int k = 0; k < 10; ++k) {
            // The trail is drawn pointer by pointer, unlike the bars, so the first ten pieces are
            // one pointer and its fading copies: 90, 45, 30, 22 and so on down to 9.
            EXPECT_EQ(trail[k].colour & 0xFF, uint32_t(90 / (k + 1)));
        }
        // This render model goes with the glow; the next test checks that a target without glow
        // does not ask for it.
        EXPECT_TRUE(Has("SetRenderModel(2)"));
    }
}

TEST_F(HudTargetTest, ALockedOrRedTargetStandsStillWithoutGlowOrGauge) {
    player_->Target.FrameFlags = 0x2; // the takedown gauge is up
    struct Case {
        uint32_t flags;
        uint32_t colour;
    } cases[] = {{BHL_DISPLAY_DIMMED, 0xFF800000u}, {BHL_DISPLAY_LOCKED, 0xFF000000u}};
    for (const Case& c : cases) {
        gfx_.Reset();
        Show(BHL_DISPLAY_SHOWN | c.flags, 0.6f);
        t_.OnAfterDraw();
        // Drawing a locked action marks it as dimmed too, and that bit is what makes OnUpdate stop
        // the timer once it has settled.
        EXPECT_TRUE(t_.Current.DisplayFlags & BHL_DISPLAY_DIMMED);
        // Full strength at once. A target that is not locked would still be at 32 at this time.
        EXPECT_EQ(gfx_.Of(kSlot1, 17)[0].colour, 128u);
        ASSERT_EQ(gfx_.Of(kSlot10).size(), 1u); // the icon, no glow
        EXPECT_EQ(gfx_.Of(kSlot10)[0].colour, c.colour | 0xFF);
        // No gauge, although the player's flag for it is set above.
        EXPECT_TRUE(gfx_.Of(kSlot14).empty());
        auto pointers = gfx_.Of(kSlot1, 15);
        // Three pointers and no trail, at full alpha instead of 90.
        ASSERT_EQ(pointers.size(), 3u);
        EXPECT_EQ(pointers[0].colour, c.colour | 0xFF);
        EXPECT_FALSE(Has("SetRenderModel(2)"));
    }
    // Green otherwise.
    gfx_.Reset();
    Show(BHL_DISPLAY_SHOWN, 0.6f);
    t_.OnAfterDraw();
    EXPECT_EQ(gfx_.Of(kSlot10)[0].colour, 0x00FF00FFu);
    // The action type is the icon's region: a negative one (the whole map) shows none; one past
    // the map's regions is left to the context, which draws nothing for it.
    for (int type : {-1, -7, 25, 99}) {
        SCOPED_TRACE(type);
        gfx_.Reset();
        Show(BHL_DISPLAY_SHOWN, 0.6f);
        // Set after Show, which puts 7 in this field.
        t_.Current.ActionType = type;
        t_.OnAfterDraw();
        EXPECT_EQ(gfx_.Of(kSlot10).size(), type < 0 ? 0u : 2u);
        EXPECT_EQ(gfx_.Of(kSlot1, 15).size(), 30u); // the pointers regardless
    }
}

TEST_F(HudTargetTest, TheTargetKeepsOnScreenAndStepsAsideForOtherViews) {
    // The point is kept within 70 to 570 across and 70 to 410 down, then cut to whole pixels:
    // 300.7 becomes 300. A coordinate that is no number falls to the lower limit and an infinite
    // one to the upper, so neither reaches the conversion to int.
    struct Case {
        MTH_VECTOR3 at;
        int x, y;
    } cases[] = {{{20, 500, 1}, 70, 410},
                 {{600, 10, 1}, 570, 70},
                 {{300.7f, 200.9f, -4}, 300, 200}, // the depth is not tested
                 {{NAN, INFINITY, 1}, 70, 410}};
    for (const Case& c : cases) {
        t_.Current.ActionRay.HitPoint = c.at;
        int x = 0, y = 0;
        t_.GetTargetPosition(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // The inventory screen open: nothing drawn and the gauges keep their state.
    gfx_.Reset();
    // A recognisable value and an open state. Drawing normally hands the overlay's own reading
    // over to this gauge, so finding both untouched shows that the draw stopped before that step.
    GM::HUDEx.Hidden.Value = 0.3f;
    GM::HUDEx.Hidden.Open();
    GM::Flags |= ZVBHV_GM_FLAG_INVENTORY;
    Show(BHL_DISPLAY_SHOWN | BHL_DISPLAY_CROSSHAIR, 0.6f);
    t_.OnAfterDraw();
    EXPECT_TRUE(gfx_.calls().empty());
    EXPECT_EQ(GM::HUDEx.Hidden.Value, 0.3f);
    EXPECT_TRUE(GM::HUDEx.Hidden.Flags & HUDEX_ELEMENT_OPEN);
    GM::Flags = 0;
    // The scope takes the screen; the readings are still handed over.
    t_.Flags = HUDTARGET_SNIPER | HUDTARGET_HIDDEN;
    t_.HiddenValue = 0.7f;
    t_.OnAfterDraw();
    EXPECT_TRUE(gfx_.Of(kSlot10).empty());
    EXPECT_TRUE(gfx_.Of(kSlot1, 15).empty());
    EXPECT_EQ(GM::HUDEx.Hidden.Value, 0.7f);
    EXPECT_FALSE(gfx_.Of(kSlot15).empty());
    // The targeting switched off: nothing of the target; no action: its timer restarts.
    t_.Flags = 0;
    gfx_.Reset();
    Show(BHL_DISPLAY_SHOWN, 0.6f);
    // The bit is in the waiting record, not the shown one, and it still suppresses the shown
    // target.
    t_.Pending.DisplayFlags = BHL_DISPLAY_DISABLED;
    t_.OnAfterDraw();
    EXPECT_TRUE(gfx_.Of(kSlot1).empty());
    // Cleared again so that the missing action alone accounts for the empty screen in the next
    // step.
    t_.Pending.DisplayFlags = 0;
    gfx_.Reset();
    Show(0, 0.6f);
    t_.OnAfterDraw();
    EXPECT_EQ(t_.ActionTimer, 0.0f);
    EXPECT_TRUE(gfx_.Of(kSlot1).empty());
}

TEST_F(HudTargetTest, TheTakedownGaugeFillsAndTicksItsLevels) {
    player_->Target.FrameFlags = 0x2;
    player_->Target.Charge = 0.5f;
    // Four levels have three boundaries between them, hence three ticks.
    player_->Target.CombosLevelCopy[0] = 4;
    t_.DrawTargetCombos(300, 200);
    auto frame = gfx_.Of(kSlot14, 23);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ((std::vector<int>{frame[0].x, frame[0].y}), (std::vector<int>{300, 150}));
    auto fill = gfx_.Of(kSlot14, 24);
    ASSERT_EQ(fill.size(), 1u);
    EXPECT_EQ(fill[0].x, 306);
    EXPECT_EQ(fill[0].y, 151);
    EXPECT_EQ(fill[0].crop.y, 0.5f);
    auto ticks = gfx_.Of(kSlot3, 0);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ((std::vector<int>{ticks[0].x, ticks[0].y, ticks[0].h}),
              (std::vector<int>{286, 143, 16}));
    EXPECT_EQ(ticks[0].colour, 0x999999CFu);
    EXPECT_EQ((std::vector<int>{ticks[1].x, ticks[1].y, ticks[1].h}),
              (std::vector<int>{306, 145, 12}));
    EXPECT_EQ(ticks[1].colour, 0x000000FFu);
    EXPECT_EQ(ticks[2].x, 326);
    EXPECT_TRUE(gfx_.Of(kSlot0).empty()); // no flicker below full

    // The script's level count: none or one draws no tick, a huge one a single one.
    struct Case {
        uint32_t levels;
        size_t ticks;
    } cases[] = {{0, 0}, {1, 0},  {0x80000000u, 0}, {0xFFFFFFFFu, 0},
                 {2, 1}, {81, 1}, {0x7FFFFFFFu, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        gfx_.Reset();
        player_->Target.CombosLevelCopy[0] = c.levels;
        t_.DrawTargetCombos(300, 200);
        EXPECT_EQ(gfx_.Of(kSlot3).size(), c.ticks);
    }
    // Full: the green flicker on the 1024-step sine, advanced by the frame time.
    gfx_.Reset();
    player_->Target.Charge = 1.0f;
    GM::TimeElapse = 0.05f;
    t_.DrawTargetCombos(300, 200);
    float s = 0, co = 0;
    // The phase runs at 30 radians per second, so 0.05 s gives 1.5. The same table lookup as the
    // game's is used because an exact sine could land on a different whole alpha; here the level
    // comes to 254.
    mthTableSinCos(1.5f, &s, &co);
    const int v = int((s + 1) * 127.5f);
    auto flicker = gfx_.Of(kSlot0, 11);
    ASSERT_EQ(flicker.size(), 2u);
    EXPECT_EQ(flicker[0].colour, 0x00FF0000u | uint32_t(v));
    EXPECT_EQ((std::vector<int>{flicker[0].x, flicker[0].y, flicker[0].w}),
              (std::vector<int>{240, 130, 40}));
    // Nine tenths of the unrounded level: builds that round the float product differently may
    // land one apart.
    EXPECT_EQ(flicker[1].colour & ~0xFFu, 0xFFFFFF00u);
    EXPECT_NEAR(float(flicker[1].colour & 0xFFu), 0.9f * (s + 1) * 127.5f, 1.0f);
    // Without the gauge shown, nothing.
    gfx_.Reset();
    player_->Target.FrameFlags = 0;
    t_.DrawTargetCombos(300, 200);
    EXPECT_TRUE(gfx_.pieces.empty());
}

// --- The reticle and the hit dot -------------------------------------------------------------

TEST_F(HudTargetTest, TheReticleClosesInWhileTheViewIsStill) {
    // The spread moves by three times the frame time, so a third of a second covers the whole way
    // from 0 to 1.
    GM::TimeElapse = 1.0f / 3.0f; // the spread follows in one frame
    Show(BHL_DISPLAY_CROSSHAIR, 0.0f);
    t_.OnAfterDraw();
    // Turning (the first view is new): 58 pixels out.
    auto pointers = gfx_.Of(kSlot1, 15);
    ASSERT_EQ(pointers.size(), 3u);
    // The pointers sit 120 degrees apart on a circle about (319, 225). At a radius of 58 the upper
    // one is at 225 - 58 = 167, the other two about 50 to the sides and 29 below.
    EXPECT_EQ((std::vector<int>{pointers[0].x, pointers[0].y, pointers[1].x, pointers[1].y,
                                pointers[2].x, pointers[2].y}),
              (std::vector<int>{319, 167, 369, 254, 269, 253})); // cos(4pi/3) > -0.5 in float
    EXPECT_FLOAT_EQ(pointers[0].scale, 0.7f);
    EXPECT_EQ(t_.ReticleTarget, 1.0f);
    // The centre dot is left out while the reticle is open.
    EXPECT_FALSE(
        Has(fakeCall("Draw2DTextRect", kSlot3, 319, 223, 3, 3, (signed char)0, 1.0f, 1.0f)));
    // Still: 18 pixels and the centre dot.
    gfx_.Reset();
    t_.OnAfterDraw();
    EXPECT_EQ(t_.ReticleTarget, 0.0f);
    EXPECT_EQ(t_.ReticleSpread, 0.0f);
    pointers = gfx_.Of(kSlot1, 15);
    // The radius shrinks from 58 to 18, so the upper pointer moves to 225 - 18.
    EXPECT_EQ(pointers[0].y, 207);
    EXPECT_TRUE(
        Has(fakeCall("Draw2DTextRect", kSlot3, 319, 223, 3, 3, (signed char)0, 1.0f, 1.0f)));
    // A small turn of the view counts as still, a larger one as turning.
    View({0, 10, 0}, {0.09f, -10, 0});
    t_.OnAfterDraw();
    EXPECT_EQ(t_.ReticleTarget, 0.0f);
    // Each draw compares the view with the one of the draw before, so the view has to change again
    // for the reticle to open.
    View({0, 10, 0}, {1.0f, -10, 0});
    t_.OnAfterDraw();
    EXPECT_EQ(t_.ReticleTarget, 1.0f);

    // Colours: black under infrared, green on a target with the aiming aid, else red.
    struct Case {
        uint32_t flags;
        float aid;
        bool infrared;
        uint32_t colour;
    } cases[] = {
        {BHL_DISPLAY_ONTARGET, 1, false, 0x00FF00FFu},
        {BHL_DISPLAY_ONTARGET, 0, false, 0xFF0000FFu},
        {BHL_DISPLAY_CROSSHAIR, 1, false, 0xFF0000FFu},
        {BHL_DISPLAY_ONTARGET, 1, true, 0x000000FFu},
    };
    for (const Case& c : cases) {
        gfx_.Reset();
        GM::DifficultySetting[9] = c.aid;
        // Infrared takes both settings, the vision device chosen and its state in use; the type is
        // set in every row and the state alone decides.
        player_->Gear.DeviceState = c.infrared ? ZVBHV_PLR_GEAR_DS_USE : ZVBHV_PLR_GEAR_DS_NONE;
        player_->Gear.CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_VISION;
        Show(c.flags, 0.0f);
        t_.OnAfterDraw();
        ASSERT_FALSE(gfx_.Of(kSlot1, 15).empty());
        EXPECT_EQ(gfx_.Of(kSlot1, 15)[0].colour, c.colour);
    }
    // The spread eases in at three times the frame time, and never past its target.
    struct Ease {
        float dt;
        int y; // the upper pointer's middle
    } eases[] = {{0.125f, 225 - (25 + 18)}, {1.0f, 225 - 18}};
    for (const Ease& e : eases) {
        gfx_.Reset();
        GM::TimeElapse = e.dt;
        t_.ReticleSpread = 1.0f;
        Show(BHL_DISPLAY_CROSSHAIR, 0.0f);
        t_.OnAfterDraw();
        ASSERT_FALSE(gfx_.Of(kSlot1, 15).empty());
        EXPECT_EQ(gfx_.Of(kSlot1, 15)[0].y, e.y) << e.dt;
    }
    // Not asked for: nothing, and the reticle starts wide again.
    gfx_.Reset();
    // Without a crosshair flag the state is reset as well as left undrawn, so the next reticle
    // closes in from wide.
    Show(0, 0.0f);
    t_.ReticleSpread = 0.0f;
    t_.OnAfterDraw();
    EXPECT_TRUE(gfx_.pieces.empty());
    EXPECT_EQ(t_.ReticleSpread, 1.0f);
    EXPECT_EQ(t_.ReticleTarget, 1.0f);
}

TEST_F(HudTargetTest, TheHitDotShowsOnceInFrontOfTheCamera) {
    // The point {100.5, 50.5} is cut to whole pixels and moved back by one, which centres the 3 x
    // 3 dot on pixel (100, 50).
    const std::string dot =
        fakeCall("Draw2DTextRect", kSlot3, 99, 49, 3, 3, (signed char)0, 1.0f, 1.0f);
    ZVBhv_PlayerGear::WeaponHit.HitPoint = {100.5f, 50.5f, 0.0f};
    t_.Flags = HUDTARGET_HITPOINT;
    t_.OnAfterDraw();
    EXPECT_TRUE(Has(dot));
    EXPECT_TRUE(Has(fakeCall("Set2DColor", 0x00FF00FFu)));
    // The flag is used up by the draw, so the dot lasts one frame unless it is asked for again.
    EXPECT_EQ(t_.Flags & HUDTARGET_HITPOINT, 0u);
    gfx_.Reset();
    t_.OnAfterDraw();
    EXPECT_FALSE(Has(dot));
    ZVBhv_PlayerGear::WeaponHit.HitPoint.z = -1.0f; // behind the camera
    t_.Flags = HUDTARGET_HITPOINT;
    t_.OnAfterDraw();
    EXPECT_TRUE(gfx_.callsTo("Draw2DTextRect(").empty());
    // The request is dropped even when the point is behind the camera; otherwise the dot could
    // turn up later, once the view has moved.
    EXPECT_EQ(t_.Flags & HUDTARGET_HITPOINT, 0u);
    // A point projected far off the screen stays off it, on its own side.
    ZVBhv_PlayerGear::WeaponHit.HitPoint = {-1e30f, 1e30f, 1.0f};
    t_.Flags = HUDTARGET_HITPOINT;
    t_.OnAfterDraw();
    // Both coordinates are held to the range of int before use. The upper one still moves back by
    // one, to INT_MAX - 1, while on the lower side that step would overflow, so it stays at
    // INT_MIN.
    EXPECT_TRUE(Has(fakeCall("Draw2DTextRect", kSlot3, INT_MIN, INT_MAX - 1, 3, 3, (signed char)0,
                             1.0f, 1.0f)));
}

// --- Scope and infrared views ----------------------------------------------------------------

TEST_F(HudTargetTest, TheScopeStacksItsZoomBracketsAndShowsTheMagnification) {
    // The text is 1 + 9 x zoom. The s values are the brackets' positions, from the outermost step
    // down to the limit of 0.57. At zoom 0 they start at 1 and fall by 0.086. At zoom 0.5 they
    // start at 0.869 and fall by 0.138, to 0.730 and 0.592; the next, 0.453, is under the limit
    // and not drawn.
    struct Case {
        float zoom;
        std::vector<float> s;
        const char* text;
    } cases[] = {
        {0.0f, {1.0f, 0.914f, 0.828f, 0.742f, 0.656f}, "1.00x"},
        {1.0f, {0.7377f}, "10.00x"},
        {0.5f,
         {1.0f - 0.43f * 0.305f, 1.0f - 0.43f * 0.305f - 1.61f * 0.086f,
          1.0f - 0.43f * 0.305f - 2 * 1.61f * 0.086f},
         "5.50x"},
        {-1.0f, {1.0f, 0.914f, 0.828f, 0.742f, 0.656f}, "1.00x"},
        {NAN, {1.0f, 0.914f, 0.828f, 0.742f, 0.656f}, "1.00x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        gfx_.Reset();
        // Cleared for each row so that the bit checked below was set by this call.
        GM::HUDEx.Map.MapFlags = 0;
        player_->Gear.FPZoom = c.zoom;
        t_.DrawSnipe();
        EXPECT_TRUE(GM::HUDEx.Map.MapFlags & HUDEX_MAP_SMALLFORCED);
        // The stored zoom itself is corrected, not just the value used for drawing, so a negative
        // or undefined zoom does not last into later frames.
        EXPECT_FALSE(player_->Gear.FPZoom < 0.0f || std::isnan(player_->Gear.FPZoom));
        // Six lines to a bracket: three on the left, then their three mirror images.
        ASSERT_EQ(gfx_.lines.size(), 6 * c.s.size());
        for (size_t i = 0; i < c.s.size(); ++i) {
            const auto& left = gfx_.lines[6 * i];
            // Recovers s from the left line's x, which is 350 x s - 30. At s = 1 the line stands
            // at 320, the middle of the screen, and it moves outwards as s falls.
            const float s = (left.a.x + 30.0f) / 350.0f;
            EXPECT_NEAR(s, c.s[i], 2e-4);
            // The alpha fades from 160 at s = 1 to nothing at 0.57, so a new bracket appears
            // without a jump. At s = 0.656 it is about 160 x 0.086 / 0.43 = 32.
            EXPECT_EQ(left.colour, 0xFFFFFF00u | uint32_t(int(160 * (s - 0.57f) / 0.43f)));
            EXPECT_EQ(left.width, 1.5f);
            // Mirrored about the centre; the corners as long as (1 - s) x 25.
            for (size_t k = 0; k < 3; ++k) {
                const auto& l = gfx_.lines[6 * i + k];
                const auto& r = gfx_.lines[6 * i + 3 + k];
                EXPECT_NEAR(r.a.x, 640.0f - l.a.x, 1e-3);
                EXPECT_NEAR(r.b.x, 640.0f - l.b.x, 1e-3);
                EXPECT_EQ(r.a.y, l.a.y);
                EXPECT_EQ(r.b.y, l.b.y);
            }
            EXPECT_NEAR(gfx_.lines[6 * i + 1].b.x - gfx_.lines[6 * i + 1].a.x, (1 - s) * 25, 1e-3);
            EXPECT_NEAR(left.b.y - left.a.y, 2 * (1 - s) * 180 * 0.72f - 2, 1e-3);
        }
        EXPECT_TRUE(
            Has(fakeCall("TextOutG", c.text, 448, 224, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE)));
        EXPECT_TRUE(Has("SetMap(255)"));
        // The scope must leave 2D mode as its last act, or what is drawn after it would still be
        // in 2D.
        EXPECT_EQ(gfx_.calls().back(), "SetMode2D(0)");
    }
    // The sixteen frame pieces of the scope.
    const int frame[16][6] = {
        {1, 207, 43, 113, 30, 0},  {1, 319, 43, 112, 30, 1},  {6, 162, 73, 157, 90, 0},
        {6, 319, 73, 158, 90, 1},  {0, 130, 116, 32, 106, 0}, {0, 477, 116, 32, 106, 1},
        {5, 162, 162, 158, 60, 0}, {8, 320, 162, 157, 60, 1}, {1, 207, 371, 113, 30, 2},
        {1, 319, 371, 112, 30, 3}, {6, 162, 282, 157, 90, 2}, {6, 319, 282, 158, 90, 3},
        {0, 130, 222, 32, 106, 2}, {0, 477, 222, 32, 106, 3}, {5, 162, 222, 158, 60, 2},
        {8, 320, 222, 157, 60, 3}};
    // These are the pieces of the last zoom row, since the log was last emptied at the start of
    // it.
    auto pieces = gfx_.Of(kSlot15);
    ASSERT_EQ(pieces.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ((std::vector<int>{pieces[i].region, pieces[i].x, pieces[i].y, pieces[i].w,
                                    pieces[i].h, pieces[i].flags}),
                  (std::vector<int>(frame[i], frame[i] + 6)));
        EXPECT_EQ(pieces[i].colour, 0xFFFFFFFFu);
    }
    // The mask in four mirrored quarters, black.
    auto mask = gfx_.Of(kSlot1, 26);
    ASSERT_EQ(mask.size(), 4u);
    EXPECT_EQ((std::vector<int>{mask[3].x, mask[3].y, mask[3].w, mask[3].flags}),
              (std::vector<int>{320, 224, 320, 3}));
    EXPECT_EQ(mask[0].colour, 0x000000FFu);
    // The upper bars brighter than the lower.
    auto bars = gfx_.Of(kSlot1, 2);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(
        (std::vector<uint32_t>{bars[0].colour, bars[1].colour, bars[2].colour, bars[3].colour}),
        (std::vector<uint32_t>{0xFFFFFFF0u, 0xFFFFFFF0u, 0xFFFFFF90u, 0xFFFFFF90u}));
    // The centre mark green on a target.
    EXPECT_EQ(gfx_.Of(kSlot1, 29)[0].colour, 0xFFFFFF80u);
    gfx_.Reset();
    // The colour depends on the shown record's flags alone here; neither an action type nor a
    // timer is needed.
    t_.Current.DisplayFlags = BHL_DISPLAY_ONTARGET;
    t_.DrawSnipe();
    EXPECT_EQ(gfx_.Of(kSlot1, 29)[0].colour, 0x00FF00F0u);
}

TEST_F(HudTargetTest, TheMeterShowsTheHitDistanceAndTheSpotFollowsTheSurface) {
    // The slider is at 271 + 96 x distance / 500, so 250 gives 271 + 48 = 319. Distances beyond
    // 500 stop at the right end, 367, and one that is no number is shown there too.
    struct Case {
        float distance;
        int x;
    } cases[] = {{250, 319}, {0, 271}, {600, 367}, {NAN, 367}};
    for (const Case& c : cases) {
        gfx_.Reset();
        ZVBhv_PlayerGear::WeaponHit.BestParam = c.distance;
        t_.DrawDistanceMeter(271, 308, 96, 16, 500, 0xFFFFFFFFu, 0);
        auto slider = gfx_.Of(kSlot1, 3);
        ASSERT_EQ(slider.size(), 1u);
        EXPECT_EQ((std::vector<int>{slider[0].x, slider[0].y, slider[0].w, slider[0].h}),
                  (std::vector<int>{c.x, 300, 6, 16}));
    }
    gfx_.Reset();
    // The last argument turns the meter over: its pieces are mirrored downwards and the slider
    // goes 8 pixels below the given line instead of 8 above.
    t_.DrawDistanceMeter(272, 319, 96, 16, 500, 0xFFFFFFFFu, 1);
    EXPECT_EQ(gfx_.Of(kSlot1, 3)[0].y, 327);
    EXPECT_EQ(gfx_.Of(kSlot1, 3)[0].flags, 2);
    EXPECT_EQ(gfx_.Of(kSlot1, 1)[0].flags, 2);

    // The aiming spot's normal moves a fifth of the way to the surface's each frame.
    ZVBhv_HUDTarget::SpotNormal = {0, 0, 1};
    ZVBhv_PlayerGear::WeaponHit.HitNormal = {1, 0, 0};
    ZVBhv_PlayerGear::WeaponHit.BestParam = 100;
    player_->Gear.FPZoom = 0.5f;
    View({0, 0, 0}, {0, 10, 0});
    gfx_.Reset();
    t_.DrawSnipe();
    // A fifth of {1, 0, 0} and four fifths of {0, 0, 1} make {0.2, 0, 0.8}, which is then brought
    // back to unit length: about 0.243 and 0.970.
    const float l = std::hypot(0.2f, 0.8f);
    EXPECT_NEAR(ZVBhv_HUDTarget::SpotNormal.x, 0.2f / l, 1e-5);
    EXPECT_NEAR(ZVBhv_HUDTarget::SpotNormal.z, 0.8f / l, 1e-5);
    ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 8);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].flags, 72);
    // Centred 30 + 80 z^2 beyond the point looked at.
    const auto& f = gfx_.alphaFaces[0];
    // Corners 0 and 2 are opposite, so their average is the middle of the face. At zoom 0.5 it
    // lies at 10 + 30 + 20 = 60 along the view.
    EXPECT_NEAR((f[0].y + f[2].y) / 2, 10 + 30 + 80 * 0.25f, 1e-3);
    EXPECT_EQ(f[0].A, 64);
    EXPECT_EQ(f[0].R, 255);
    // A normal that is no number does not stay in the smoothing.
    ZVBhv_PlayerGear::WeaponHit.HitNormal = {NAN, 0, 0};
    t_.DrawSnipe();
    EXPECT_TRUE(std::isfinite(ZVBhv_HUDTarget::SpotNormal.x));
}

// --- World markers ---------------------------------------------------------------------------

TEST_F(HudTargetTest, TheThrowPreviewRunsItsBrightDotAlongTheArc) {
    sZVBHVHUDTHROWCURVE& arc = GM::HUD.ThrowingCurve;
    // Four control points, then the Extra value; a negative Extra hides the preview, as the end of
    // this test checks.
    arc.Curve = {{0, 0, 0}, {10, 0, 10}, {20, 0, 10}, {30, 0, 0}, 1.0f};
    arc.Hit.HitPoint = {30, 0, 0};
    arc.Hit.HitNormal = {0, 0, 1};
    // The rates fit 48 + 128 x u / (3 - 2u) with u = 1 - distance / 300, held at 0 beyond 300.
    // Distance 150 gives u = 0.5 and 48 + 32 = 80; distance 30 gives u = 0.9 and 48 + 96 = 144.
    // Short throws therefore run faster.
    struct Case {
        float distance, perSecond;
    } cases[] = {{150, 80}, {600, 48}, {300, 48}, {30, 144}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        arc.Hit.BestParam = c.distance;
        ZVBhv_HUDTarget::DotPhase = 0.0f;
        GM::TimeElapse = 0.1f;
        t_.OnDraw();
        EXPECT_NEAR(ZVBhv_HUDTarget::DotPhase, c.perSecond * 0.1f, 1e-4);
    }
    // Distance 150: a lap every 1.25 s; the end of a lap lights the last dot and pulses the
    // landing mark.
    arc.Hit.BestParam = 150;
    // At 80 a second, 0.025 s adds 2, so the phase goes from 99 to 101 and wraps to 1, keeping the
    // excess.
    ZVBhv_HUDTarget::DotPhase = 99.0f;
    GM::TimeElapse = 0.025f;
    gfx_.Reset();
    t_.OnDraw();
    EXPECT_FLOAT_EQ(ZVBhv_HUDTarget::DotPhase, 1.0f);
    EXPECT_EQ(ZVBhv_HUDTarget::HighlightedDot, 63);
    EXPECT_EQ(ZVBhv_HUDTarget::LandingPulse, 1.0f);
    ASSERT_EQ(gfx_.squares.size(), 64u);
    const auto& first = gfx_.squares[0];
    EXPECT_EQ(first.colour, 0xFFFF0019u); // yellow, faint
    EXPECT_FLOAT_EQ(first.size, 0.2f);
    const auto& last = gfx_.squares[63];
    EXPECT_EQ(last.colour, 0x00FF00FFu); // green, bright
    // The bright dot swells with a half sine along the arc. At the last dot the sine is
    // practically 0, so it changes colour and alpha but hardly grows.
    EXPECT_NEAR(last.size, 0.2f + 3 * std::sin(kPi) * 0.5f, 1e-5);
    EXPECT_EQ(first.region, 4);
    EXPECT_EQ(first.slot, kSlot0);
    // The landing mark lies flat on a floor, 3 units out at the pulse's peak.
    ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
    for (const auto& v : gfx_.alphaFaces[0]) {
        EXPECT_NEAR(v.z, -0.1f, 4e-3); // tipped by a thousandth
        EXPECT_NEAR(std::max(std::fabs(v.x - 30), std::fabs(v.y)), 3.0f, 1e-3);
        EXPECT_EQ(v.G, 255);
    }
    EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 3);
    // The pulse falls with the frame time, its half size 3s / (6 - 5s).
    gfx_.Reset();
    // The dot advances by 40, from 1 to 41, so no lap ends in this frame and the pulse is not
    // renewed while its fall is measured.
    GM::TimeElapse = 0.5f;
    t_.OnDraw();
    EXPECT_FLOAT_EQ(ZVBhv_HUDTarget::LandingPulse, 0.5f);
    // With s = 0.5 the half size is 1.5 / 3.5 = 0.43, against 3 at s = 1: the mark shrinks quickly
    // at first.
    EXPECT_NEAR(std::fabs(gfx_.alphaFaces[0][0].y), 1.5f / 3.5f, 1e-4);
    // Under infrared the dots are black and the bright one doubles.
    gfx_.Reset();
    player_->Gear.DeviceState = ZVBHV_PLR_GEAR_DS_USE;
    player_->Gear.CurrentDeviceType = ZVBHV_PLR_GEAR_DEVICE_VISION;
    ZVBhv_HUDTarget::DotPhase = 50.0f;
    GM::TimeElapse = 0.0f;
    t_.OnDraw();
    const int bright = ZVBhv_HUDTarget::HighlightedDot;
    // The phase is a percentage of the arc: 50 of 100 over 63 steps is 31.5, cut to 31.
    EXPECT_EQ(bright, 31);
    EXPECT_EQ(gfx_.squares[bright].colour, 0x000000FFu);
    EXPECT_NEAR(gfx_.squares[bright].size, 0.2f + 6 * std::sin(kPi * bright / 63.0f) * 0.5f, 1e-5);
    // Without the aiming aid, or hidden: no preview.
    for (int off = 0; off < 2; ++off) {
        // The first pass has a valid curve and no aiming aid, the second the aid and a hidden
        // curve, so either one suffices to suppress the preview.
        GM::DifficultySetting[9] = off == 0 ? 0.0f : 1.0f;
        arc.Curve.Extra = off == 0 ? 1.0f : -1.0f;
        gfx_.Reset();
        t_.OnDraw();
        EXPECT_TRUE(gfx_.squares.empty());
        EXPECT_TRUE(gfx_.alphaFaces.empty());
    }
}

TEST_F(HudTargetTest, TheDropAndHidingPlaceMarksPulse) {
    // The aiming aid off does not hide them.
    GM::DifficultySetting[9] = 0.0f;
    t_.GrabMarker = HUDTARGET_GRAB_DROP;
    t_.DropPoint = {5, 6, 7};
    struct Case {
        uint32_t flags;
        float time, rate;
        uint32_t rgb;
    } cases[] = {{HUDTARGET_DROPFREE, 0.2f, 1.5f, 0x00FF0000u}, {0, 0.2f, 0.8f, 0xFF000000u}};
    for (const Case& c : cases) {
        gfx_.Reset();
        t_.Flags = c.flags;
        GM::TimeElapsed = c.time;
        t_.OnDraw();
        // With a rate of 1.5, 0.2 s gives t = 0.3 and e = 0.3 / 2.4 = 0.125. The outer square then
        // reaches 5 + 0.875, and the inner one has an alpha of int(0.875 x 255) = 223.
        const float tt = c.time * c.rate;
        const float e = tt / (3 - 2 * tt);
        ASSERT_EQ(gfx_.alphaFaces.size(), 2u);
        const auto& inner = gfx_.alphaFaces[0];
        const auto& outer = gfx_.alphaFaces[1];
        // The inner square keeps a half size of 3 about the drop point, from 2 to 8 across, and is
        // lifted 0.1 off the ground; the outer one is the one that grows.
        EXPECT_FLOAT_EQ(inner[0].x, 2.0f);
        EXPECT_FLOAT_EQ(inner[2].y, 9.0f);
        EXPECT_FLOAT_EQ(inner[0].z, 7.1f);
        EXPECT_NEAR(outer[2].x, 5 + 7 * e, 1e-4);
        EXPECT_EQ(uint32_t(inner[0].R) << 24 | uint32_t(inner[0].G) << 16, c.rgb);
        EXPECT_EQ(inner[0].A, int((1 - e) * 255));
        EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 11);
        EXPECT_EQ(gfx_.alphaFaceArgs[1].region, 18);
    }
    // The hiding place: its box swollen up to 30 % and fading, 1.5 times a second.
    sQENOBJECT* place = Object(4, {10, 20, 0});
    Bound(place).OMin = {-1, -2, 0};
    Bound(place).OMax = {1, 2, 3};
    t_.GrabMarker = HUDTARGET_GRAB_HIDE;
    t_.pHidingPlace = place;
    // With e = 0.5 the box is 1.15 times its size. It swells about the object's origin, not its
    // middle: the top goes from 3 to 3.45 and the lower y edge from 20 - 2 to 20 - 2.3.
    GM::TimeElapsed = 0.5f; // t 0.75, e 0.5
    gfx_.Reset();
    t_.OnDraw();
    ASSERT_EQ(gfx_.alphaFaces.size(), 6u);
    float maxX = -1e9f, maxZ = -1e9f, minY = 1e9f;
    for (const auto& face : gfx_.alphaFaces) {
        for (const auto& v : face) {
            maxX = std::max(maxX, v.x);
            maxZ = std::max(maxZ, v.z);
            minY = std::min(minY, v.y);
            EXPECT_EQ(v.A, 75);
        }
    }
    EXPECT_FLOAT_EQ(maxX, 11.15f);
    EXPECT_FLOAT_EQ(maxZ, 3.45f);
    EXPECT_FLOAT_EQ(minY, 17.7f);
    EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, kSlot3);
    // Each face goes round its corners: the bottom one from (-x, -y) to (-x, +y).
    EXPECT_NEAR(gfx_.alphaFaces[0][0].y, 17.7f, 1e-4);
    EXPECT_NEAR(gfx_.alphaFaces[0][1].x, 8.85f, 1e-4);
    EXPECT_NEAR(gfx_.alphaFaces[0][1].y, 22.3f, 1e-4);
    // No hiding place named, or another marker value: nothing.
    for (int marker : {int(HUDTARGET_GRAB_HIDE), 3, -1}) {
        t_.pHidingPlace = marker == HUDTARGET_GRAB_HIDE ? nullptr : place;
        t_.GrabMarker = marker;
        gfx_.Reset();
        t_.OnDraw();
        EXPECT_TRUE(gfx_.alphaFaces.empty());
    }
    // The locker destroyed while the mark is up: the mark is forgotten with it, another
    // object's going leaves it.
    ZVBhv_Basic* locker = Attach(Object(5, {10, 20, 0}), ZVBhv_Basic::UCID);
    ZVBhv_Basic* other = Attach(Object(6), ZVBhv_Basic::UCID);
    t_.GrabMarker = HUDTARGET_GRAB_HIDE;
    t_.pHidingPlace = locker->GetObject();
    qenOB_Destroy(other->GetObject());
    EXPECT_EQ(t_.pHidingPlace, locker->GetObject());
    qenOB_Destroy(locker->GetObject());
    // Drawing the mark reads the object's bounds, so the pointer has to be cleared when that
    // object goes, though the marker value itself still asks for a hiding place.
    EXPECT_EQ(t_.pHidingPlace, nullptr);
    gfx_.Reset();
    t_.OnDraw();
    EXPECT_TRUE(gfx_.alphaFaces.empty());
}

TEST_F(HudTargetTest, TheAutoAimMarkLiesOnTheAimedSurface) {
    // From 80 on the half size is a hundredth of the distance. Nearer it shrinks more slowly, 0.53
    // at 40 instead of 0.4, and at zero or below it is held at 0.01 so that the square keeps some
    // size. A pending hit dot suppresses the mark.
    struct Case {
        uint32_t flags;
        float distance;
        float half; // < 0: no mark
    } cases[] = {
        {HUDTARGET_AUTOAIM, 40, 1.6f * 40 / 120},
        {HUDTARGET_AUTOAIM, 80, 0.8f},
        {HUDTARGET_AUTOAIM, 200, 2.0f},
        {HUDTARGET_AUTOAIM, 0, 0.01f},
        {HUDTARGET_AUTOAIM, -5, 0.01f},
        {HUDTARGET_AUTOAIM | HUDTARGET_HITPOINT, 40, -1},
        {0, 40, -1},
    };
    ZVBhv_PlayerGear::WeaponHit.HitPoint = {10, 10, 0};
    ZVBhv_PlayerGear::WeaponHit.HitNormal = {0, 0, 1};
    // Without a camera the gear's aiming ray stays the one set here.
    player_->Camera.CameraData = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        gfx_.Reset();
        t_.Flags = c.flags;
        ZVBhv_PlayerGear::WeaponHit.BestParam = c.distance;
        t_.OnDraw();
        // The request is used up even in the row where the hit dot keeps the mark from being
        // drawn.
        EXPECT_EQ(t_.Flags & HUDTARGET_AUTOAIM, 0u);
        if (c.half < 0) {
            EXPECT_TRUE(gfx_.alphaFaces.empty());
            continue;
        }
        ASSERT_EQ(gfx_.alphaFaces.size(), 1u);
        const auto& f = gfx_.alphaFaces[0];
        EXPECT_NEAR(std::fabs(f[0].y - 10), c.half, 1e-4);
        EXPECT_NEAR(f[0].z, -0.2f, 3e-3 * c.half + 1e-4); // set back, tipped a thousandth
        EXPECT_EQ((std::vector<int>{f[0].R, f[0].G, f[0].A}), (std::vector<int>{255, 0, 128}));
        EXPECT_EQ(gfx_.alphaFaceArgs[0].slot, kSlot10);
        EXPECT_EQ(gfx_.alphaFaceArgs[0].region, 54);
        EXPECT_EQ(gfx_.alphaFaceArgs[0].flags, 8);
    }
}

// --- The fuzz target's seeds -----------------------------------------------------------------

// The input of fuzz/hud_target.cpp, frame by frame: a count of steps (0-3), each a code and its
// words, then the frame time in 1500ths of a second.
class OverlayScript {
public:
    // Starts a frame, or a run of them in which the later ones have no steps. The last frame is
    // left open for its steps and End; the earlier ones are closed here. Frame(0, 3).End() writes
    // 0 25 0 25 0 25. A run must therefore have 0 steps, as there is no place for step bytes in
    // its first frame.
    OverlayScript& Frame(int steps, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            bytes.push_back(uint8_t(i == 0 ? steps : 0));
            if (i + 1 < frames) {
                bytes.push_back(25);
            }
        }
        return *this;
    }
    // Closes a frame with its time: 25 of 1500 parts, a sixtieth of a second.
    OverlayScript& End() { return Byte(25); }
    OverlayScript& Byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    // Writes the lowest byte first whatever the machine's own order, so the seeds come out the
    // same everywhere; 0x2 becomes 02 00 00 00.
    OverlayScript& Word(uint32_t w) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(uint8_t(w >> (8 * i)));
        }
        return *this;
    }
    OverlayScript& Float(float f) {
        uint32_t w;
        // Copies the bit pattern, so a float passes through unchanged instead of being converted
        // to a whole number.
        std::memcpy(&w, &f, sizeof w);
        return Word(w);
    }
    OverlayScript& Vector(const MTH_VECTOR3& v) { return Float(v.x).Float(v.y).Float(v.z); }
    // A record: flags, action type, screen point, reach and which target (2: none).
    OverlayScript& Record(uint32_t flags, int type, uint8_t target = 0) {
        return Byte(0)
            .Word(flags)
            .Word(uint32_t(type))
            .Vector({300, 200, 5})
            .Float(50)
            .Byte(target);
    }

    std::vector<uint8_t> bytes;
};

// Writes them when DV_FUZZ_SEEDS names the target's corpus folder:
//   DV_FUZZ_SEEDS=fuzz/corpus/hud_target build/default/tests/test_BHVLIB
//       --gtest_filter='HudTargetSeeds.*'
TEST(HudTargetSeeds, Write) {
    const char* folder = std::getenv("DV_FUZZ_SEEDS");
    if (!folder) {
        GTEST_SKIP() << "DV_FUZZ_SEEDS names no folder";
    }
    OverlayScript flyIn, locked, reticle, scope, markers, panels;
    // Sixty further frames make a full second, well past the 0.55 s at which the target settles,
    // so the seed covers both the flight and the glow.
    flyIn.Frame(1).Record(BHL_DISPLAY_SHOWN, 7).End().Frame(0, 60).End();
    // The first step carries the values of the gauge test, flags 0x2, a full charge and four
    // levels; the second is a locked record.
    locked.Frame(2)
        .Byte(4)
        .Word(0x2)
        .Float(1.0f)
        .Word(4)
        .Record(BHL_DISPLAY_SHOWN | BHL_DISPLAY_LOCKED, 4, 1)
        .End()
        .Frame(0, 40)
        .End();
    // After the three steps of the first frame, the second frame turns the view by a step of its
    // own, and thirty empty frames let the reticle close again.
    reticle.Frame(3)
        .Record(BHL_DISPLAY_CROSSHAIR | BHL_DISPLAY_ONTARGET, 7, 2)
        .Byte(1)
        .Word(HUDTARGET_HITPOINT | HUDTARGET_AUTOAIM)
        .Byte(9)
        .Vector({320, 224, 1})
        .Vector({0, 0, 1})
        .Float(40)
        .End()
        .Frame(1)
        .Byte(13)
        .Vector({0, 10, 0})
        .Vector({5, -10, 0})
        .End()
        .Frame(0, 30)
        .End();
    scope.Frame(2).Byte(1).Word(HUDTARGET_SNIPER).Byte(8).Float(0.0f).End();
    // Includes a zoom below the valid range. Each value is held for five more frames.
    for (float z : {0.25f, 0.5f, 1.0f, -1.0f}) {
        scope.Frame(1).Byte(8).Float(z).End().Frame(0, 5).End();
    }
    markers.Frame(3)
        .Byte(3)
        .Vector({0, 0, 0})
        .Vector({50, 0, 40})
        .Vector({100, 0, 40})
        .Vector({150, 0, 0})
        .Float(1.0f)
        .Vector({150, 0, 0})
        .Vector({0, 0, 1})
        .Float(150)
        .Byte(2)
        .Word(HUDTARGET_GRAB_HIDE)
        .Vector({5, 6, 7})
        .Byte(1)
        .Byte(0)
        .Byte(1)
        .Word(HUDTARGET_DROPFREE)
        .End()
        .Frame(0, 20)
        .End()
        .Frame(1)
        .Byte(15)
        .Byte(0)
        .End()
        .Frame(0, 20)
        .End();
    // The first frame's two steps are split over two statements; End comes after the second, and
    // the count of 2 covers both.
    panels.Frame(2).Byte(5).Byte(3).Word(0).Word(5).Word(1).Word(0).Word(2).Word(3).Word(0);
    panels.Byte(6).Byte(2).Word(1).Word(2).Word(4).Word(0).Word(1).End();
    for (uint8_t held : {1, 0, 4, 0, 2, 0, 8, 5, 0}) {
        panels.Frame(1).Byte(12).Byte(held).End().Frame(0, 3).End();
    }
    const std::pair<const char*, const OverlayScript*> seeds[] = {
        {"action_target_flies_in", &flyIn},
        {"locked_target_full_gauge", &locked},
        {"reticle_hit_dot_turning", &reticle},
        {"scope_zooming", &scope},
        {"throw_arc_and_hiding_place_going", &markers},
        {"panels_stepping", &panels}};
    for (const auto& [name, script] : seeds) {
        // Binary mode keeps a byte of 10 from being widened to a line ending on Windows, which
        // would shift the fields after it. The folder must exist already, as opening a file does
        // not create it.
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(script->bytes.data()),
                  std::streamsize(script->bytes.size()));
        EXPECT_TRUE(out.good()) << name;
    }
}

} // namespace
