// The HUD: the container and its parts, the element container and the fade of every element,
// the gauges, the indicators and the countdown with its script, as call lists of a recording
// graphics context.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen.h"
#include "CORE/ScriptVM/Vse.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GameManagerFakes.h"
#include "support/MltTable.h"
#include "support/ScriptAssembler.h"
#include "support/TraceRecorder.h"

using GM = ZVBhv_GameManager;

namespace {

// Map slots the effect words name.
constexpr int kSlot0 = 40, kSlot1 = 41, kSlot3 = 43, kSlot10 = 50, kSlot14 = 54;

// A behaviour whose after-draw leaves a mark in the graphics log: the slot it selects.
class MarkBhv : public ZVBhv_Basic {
public:
    explicit MarkBhv(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(MarkBhv)); }
    // Selecting a map slot is the visible trace of this after-draw. It lands in the same call list
    // as the HUD's own drawing, so a test can check the order between the two.
    int OnAfterDraw() override {
        pGfxContext->SetMap(mark);
        return 1;
    }
    int mark = 0;
};

// The descriptor is value-initialised first, so the fields not set here stay zero or null. The
// parent is stored as an address, which is valid even if the parent's own descriptor has not been
// initialised yet during static start-up.
sQENZVCLASS MakeMarkClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = [](sQENOBJECT* o) { return bhvCreate<MarkBhv>(o); };
    for (uint8_t& b : c.ClassId) {
        b = 0x6c;
    }
    c.pName = "TestMark";
    c.TypeMask = 0xffffffff;
    return c;
}
sQENZVCLASS MarkBhv::UCID = MakeMarkClass();

// Builds the text expected for a region draw with a plain width and height. The flags are narrowed
// to signed char so that fakeCall formats them as the same type as the recorded argument.
std::string rect(int slot, int region, int x, int y, int w, int h, int flags = 0) {
    return fakeCall("Draw2DTextRectReg", slot, region, x, y, w, h, (signed char)flags, 0.0f);
}
// Expected text for the overload that takes pointers. The casts give the null arguments their
// exact types, and a given extent is the pair (start, end) of the part to draw, such as {0, 0.5}
// for half a bar.
std::string centred(int slot, int region, int x, int y, const MTH_VECTOR2* extent = nullptr) {
    return fakeCall("Draw2DTextRectReg", slot, region, x, y, (const void*)nullptr, extent,
                    (const MTH_VECTOR2*)nullptr, 0.0f, (signed char)0);
}
// Colours are packed with the alpha in the low byte, so 0xFFFFFF7F is white at an element Alpha of
// 0.5, because 0.5 * 255 is cut to 127.
std::string colour(uint32_t c) {
    return fakeCall("Set2DColor", c);
}

class HudTest : public BhvTest {
protected:
    // The player has to be attached and registered before the two OnStartGame calls, since the HUD
    // does its updating and drawing only with a player. The logs are cleared last, so a test sees
    // none of the calls made by the set-up itself.
    void SetUp() override {
        BhvTest::SetUp();
        GM::Flags = 0;
        GM::TimeElapse = 0.0f;
        GM::TimeElapsed = 0.0f;
        // Effect words that no test names get all bits set, so they can't be mistaken for one of
        // the five slots assigned below.
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        GM::FX[0] = kSlot0;
        GM::FX[1] = kSlot1;
        GM::FX[3] = kSlot3;
        GM::FX[10] = kSlot10;
        GM::FX[14] = kSlot14;
        // With a coefficient of 1 the real step equals the step passed to OnUpdate, which lets the
        // other tests reckon directly with their dt.
        ZVBehaviour::SetTElapseCoef(1.0f);
        player_ = Attach<ZVBhv_Player>(Object(1), ZVBhv_Player::UCID);
        ZVBhv_Player::pZVPlayers[0] = player_;
        GM::HUD.OnStartGame();
        hud_.OnStartGame();
        rec_.log.clear();
        gfx_.clear();
    }
    void TearDown() override {
        // The state touched here is static or global and outlives the fixture, so whatever a test
        // changed must be put back before the next one runs.
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        std::fill(std::begin(GM::FX), std::end(GM::FX), 0xFFFFFFFFu);
        ZVBehaviour::SetTElapseCoef(1.0f);
        ZVBhv_SecurityManager::m_GlobalCoefAlertLevel = 0.0f;
        hud_.Hide();
        // The level services point at the engine and thread of the rig, so they are emptied before
        // the rig is destroyed.
        qenVSSvc_SetLevel({});
        rig_.reset();
        BhvTest::TearDown();
    }
    // The recorded calls that start with one of the texts.
    std::vector<std::string> Calls(std::initializer_list<std::string> prefixes) const {
        // Keeps the recorded order. Matching is by prefix, so "Draw2DTextRect" would also pick up
        // "Draw2DTextRectReg"; add the opening bracket to get the shorter name alone. The break
        // keeps a call that matches two prefixes from being listed twice.
        std::vector<std::string> out;
        for (const std::string& c : gfx_.calls()) {
            for (const std::string& p : prefixes) {
                if (c.compare(0, p.size(), p) == 0) {
                    out.push_back(c);
                    break;
                }
            }
        }
        return out;
    }
    // What an element draws alone, in full view.
    std::vector<std::string> Drawn(ZVBhv_HUDEx_Element& e, float alpha = 1.0f) {
        // Calls the element directly and not through the container, so no SetMode2D pair appears
        // and the container's checks on Alpha and flags don't apply. The given Alpha stays on the
        // element afterwards.
        e.Alpha = alpha;
        gfx_.clear();
        e.OnAfterDraw();
        return gfx_.calls();
    }
    // Gives the number of calls when the text is not found. A result below calls().size()
    // therefore means the call was drawn, and a result equal to it means it was not.
    size_t Index(const std::string& call) const {
        const auto& c = gfx_.calls();
        return size_t(std::find(c.begin(), c.end(), call) - c.begin());
    }

    GameManagerRecorder rec_;
    FakeGfxContext gfx_;
    ZVBhv_Player* player_ = nullptr;
    // This is the global HUD and not a copy, so its elements keep their state from one test to the
    // next until OnStartGame resets them.
    ZVBhv_HUDEx& hud_ = GM::HUDEx;
    // Stays null except in the countdown tests, which fill it in Load.
    std::unique_ptr<ScriptRig> rig_;
};

// --- The container ---------------------------------------------------------------------------

TEST_F(HudTest, TheHudUpdatesInRealTimeAndOnlyWithAPlayer) {
    // The real step is dt divided by the world's speed: 0.004 / 0.25 = 0.016, so a timer of 1 s is
    // left with 0.984. A speed of zero leaves dt as it is, and a tiny speed would give a huge
    // step, which is cut to 0.1667.
    struct Case {
        float coef, dt;
        const char* step;
        float message;
    } cases[] = {
        {0.25f, 0.004f, "0.0160", 0.984f}, // a quarter of the world's speed
        {1.0f, 0.004f, "0.0040", 0.996f},
        {0.0f, 0.004f, "0.0040", 0.996f},    // no slow motion to undo
        {1e-30f, 0.004f, "0.1667", 0.8333f}, // at most the loop's longest frame
    };
    TraceRecorder trace;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coef);
        ZVBehaviour::SetTElapseCoef(c.coef);
        // Both timers start at 1 s, so what is missing after the update is exactly the step that
        // was used.
        player_->MsgTimer = 1.0f;
        GM::HUD.Target.HoldTimer = 1.0f;
        rec_.log.clear();
        GM::HUD.OnUpdate(c.dt);
        // The overlay's hold runs down by the same real step.
        EXPECT_NEAR(GM::HUD.Target.HoldTimer, c.message, 1e-4f);
        EXPECT_NEAR(player_->MsgTimer, c.message, 1e-4f);
    }
    // The elements keep real time too.
    ZVBehaviour::SetTElapseCoef(0.25f);
    // A game step of 0.04 at quarter speed is 0.16 real seconds, and at an opening speed of 1 the
    // Alpha rises from 0 to 0.16.
    hud_.OnUpdate(0.04f);
    EXPECT_FLOAT_EQ(hud_.Life.Alpha, 0.16f);

    ZVBhv_Player::pZVPlayers[0] = nullptr;
    rec_.log.clear();
    hud_.Life.Alpha = 0.5f;
    // The overlay's draw would use up its auto-aim flag.
    GM::HUD.Target.Flags = HUDTARGET_AUTOAIM;
    GM::HUD.OnUpdate(0.1f);
    // Update and draw both run without a player, so an Alpha or flag that changed would show that
    // one of them had not returned early.
    GM::HUD.OnDraw();
    hud_.OnUpdate(0.1f);
    hud_.OnDraw();
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(hud_.Life.Alpha, 0.5f);
    EXPECT_EQ(GM::HUD.Target.Flags, HUDTARGET_AUTOAIM);
    ZVBhv_Player::pZVPlayers[0] = player_;
    // With the player back the same draw does use the flag up, which shows that the flag survived
    // above for want of a player and not for another reason.
    GM::HUD.OnDraw();
    EXPECT_EQ(GM::HUD.Target.Flags, 0u);
}

TEST_F(HudTest, TheAfterDrawRunsTheOverlayAndTheRegisteredBehaviourIn2DThenTheComboPrompt) {
    MarkBhv* first = Attach<MarkBhv>(Object(1), MarkBhv::UCID);
    sQENOBJECT* lastObject = Object(1);
    MarkBhv* last = Attach<MarkBhv>(lastObject, MarkBhv::UCID);
    first->mark = 7;
    last->mark = 8;
    // Turns the manager's call into a mark in the graphics log: SetMap(1) for the combo prompt,
    // SetMap(0) for anything else. This brings the two separate logs into one order that can be
    // compared.
    rec_.onCall = [&](const std::string& call) { gfx_.SetMap(call == "HUDCombos.OnAfterDraw"); };
    // A second registration replaces the first.
    GM::HUD.RegisterSpyCamAfterDraw(first);
    GM::HUD.RegisterSpyCamAfterDraw(last);
    // The overlay draws the weapon's hit dot, the behaviour marks 8, the combo prompt 1.
    GM::HUD.Target.Flags = HUDTARGET_HITPOINT;
    // The dot is 3 by 3 pixels and starts one pixel up and left of the hit, so a hit at (10, 20)
    // is drawn at (9, 19).
    ZVBhv_PlayerGear::WeaponHit.HitPoint = {10.0f, 20.0f, 1.0f};
    GM::HUD.OnAfterDraw();
    std::vector<std::string> drawn = gfx_.calls();
    // The vector transform calls are dropped because the test is about the order of the drawing,
    // not about how the hit point was brought to the screen.
    std::erase_if(drawn, [](const std::string& c) { return c.rfind("TrsVector", 0) == 0; });
    EXPECT_EQ(drawn, (std::vector<std::string>{"SetMode2D(1)", colour(0x00FF00FFu),
                                               fakeCall("Draw2DTextRect", kSlot3, 9, 19, 3, 3,
                                                        (signed char)0, 1.0f, 1.0f),
                                               "SetMap(8)", "SetMode2D(0)", "SetMap(1)"}));
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"HUDCombos.OnAfterDraw"}));
    // WeaponHit is static and the hook writes into the graphics log, so both are cleared before
    // the registration checks go on.
    ZVBhv_PlayerGear::WeaponHit = {};
    rec_.onCall = nullptr;

    // The level start forgets it; so does the behaviour going away.
    GM::HUD.OnStartGame();
    EXPECT_EQ(GM::HUD.GetAfterDrawBhv(), nullptr);
    GM::HUD.RegisterSpyCamAfterDraw(last);
    GM::HUD.UnregisterSpyCamAfterDraw();
    EXPECT_EQ(GM::HUD.GetAfterDrawBhv(), nullptr);
    GM::HUD.RegisterSpyCamAfterDraw(last);
    // Forgetting a behaviour that is not the registered one must leave the registration alone.
    GM::HUD.ForgetAfterDraw(first);
    EXPECT_EQ(GM::HUD.GetAfterDrawBhv(), last);
    // Destroying the object takes its behaviour with it. The HUD has to drop its pointer at that
    // moment, or the next after-draw would call into freed memory.
    qenOB_Destroy(lastObject);
    EXPECT_EQ(GM::HUD.GetAfterDrawBhv(), nullptr);
}

TEST_F(HudTest, TheShownRecordChangesOnlyWhenTheOverlayLetsIt) {
    // A target in reach, in view and in front of the player.
    ZVBhv_Basic* target = Attach(Object(2, {0, -20, 0}), ZVBhv_Basic::UCID);
    // The camera stands at y = 10 and looks towards negative y, so the target at y = -20 lies
    // straight ahead of it.
    sQENOBJ_CAMERA view{};
    view.From = {0, 10, 0};
    view.At = {0, -10, 0};
    player_->Target.pCamera = &player_->Camera;
    // The view is a local of this test, which is why CameraData is set back to null at the end.
    player_->Camera.CameraData = &view;
    sBHLACTIONINFO shown{};
    shown.ActionType = 3;
    shown.pHelper = target;
    shown.MaxDistance = 50.0f;
    GM::HUD.Target.HoldTimer = 0.0f; // run out: replaced
    GM::HUD.SetTargetInfo(&shown);
    EXPECT_EQ(GM::HUD.GetTargetInfoPtr()->ActionType, 3);
    // Taking over a new record also restarts the hold at 0.1 s, during which this record can't be
    // replaced.
    EXPECT_EQ(GM::HUD.Target.HoldTimer, 0.1f);

    sBHLACTIONINFO next{};
    next.ActionType = 7;
    next.pHelper = Attach(Object(3), ZVBhv_Basic::UCID);
    // With 0.05 s still to hold, the new record goes to Pending. The shown one keeps its type 3,
    // and the hold is neither restarted nor shortened.
    GM::HUD.Target.HoldTimer = 0.05f;
    GM::HUD.SetTargetInfo(&next);
    EXPECT_EQ(GM::HUD.Target.Pending.ActionType, 7);
    EXPECT_EQ(GM::HUD.GetTargetInfoPtr()->ActionType, 3);
    EXPECT_EQ(GM::HUD.Target.HoldTimer, 0.05f);
    // A null record is ignored, so the one already waiting is not lost.
    GM::HUD.SetTargetInfo(nullptr);
    EXPECT_EQ(GM::HUD.Target.Pending.ActionType, 7);
    player_->Camera.CameraData = nullptr;
}

TEST_F(HudTest, TheReadingsShowForTheFrameTheyAreGivenIn) {
    // Given, the overlay hands them to their gauges; not given again, they close.
    GM::HUD.DisplayHidden(0.4f);
    GM::HUD.DisplayTemperature(0.25f);
    GM::HUD.Target.OnAfterDraw();
    EXPECT_EQ(hud_.Hidden.Value, 0.4f);
    // The gauge holds 1 minus the given temperature, so 0.25 arrives as 0.75. The hidden value is
    // passed on unchanged.
    EXPECT_EQ(hud_.Temperature.Value, 0.75f);
    EXPECT_TRUE(hud_.Hidden.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_TRUE(hud_.Temperature.Flags & HUDEX_ELEMENT_OPEN);
    // The update clears the flags of both readings. The order within a frame therefore has to be:
    // give the reading, draw, update. A reading given before the update would be gone before the
    // draw.
    GM::HUD.OnUpdate(1.0f / 60);
    EXPECT_EQ(GM::HUD.Target.Flags & (HUDTARGET_HIDDEN | HUDTARGET_TEMPERATURE), 0u);
    GM::HUD.Target.OnAfterDraw();
    EXPECT_EQ(hud_.Hidden.Value, 0.0f);
    EXPECT_EQ(hud_.Temperature.Value, 0.0f);
    EXPECT_FALSE(hud_.Hidden.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_FALSE(hud_.Temperature.Flags & HUDEX_ELEMENT_OPEN);

    // A reading of nothing opens nothing; one that is not a number counts as nothing.
    GM::HUD.DisplayHidden(NAN);
    GM::HUD.DisplayTemperature(INFINITY);
    GM::HUD.Target.OnAfterDraw();
    EXPECT_EQ(hud_.Hidden.Value, 0.0f);
    EXPECT_FALSE(hud_.Hidden.Flags & HUDEX_ELEMENT_OPEN);
    // The infinite reading counts as 0, and 1 - 0 gives a gauge value of 1.
    EXPECT_EQ(hud_.Temperature.Value, 1.0f);

    // The inventory screen stops the hand-over.
    GM::HUD.DisplayHidden(0.5f);
    GM::Flags = ZVBHV_GM_FLAG_INVENTORY;
    GM::HUD.Target.OnAfterDraw();
    // The reading of 0.5 was given but not passed on, so the gauge keeps the 0 from the draw
    // before.
    EXPECT_EQ(hud_.Hidden.Value, 0.0f);
    GM::Flags = 0;
}

TEST_F(HudTest, TheWristMenuCallsReachTheMenu) {
    MltTable texts({"Find the lab", "Leave"});
    // The level's text table is local to this test, so the global pointer is cleared again before
    // the test ends.
    GM::pLevelMlt = texts.get();
    ZVBhv_MenuArm& menu = GM::HUD.Arm.Menu;
    // The text buffer exists from the level start made in SetUp, and OnEndGame at the bottom
    // releases it and leaves the pointer null.
    EXPECT_NE(ZVBhv_MenuText::pBuffer, nullptr);
    EXPECT_EQ(GM::HUD.IsArmClosed(), 1);
    GM::HUD.OpenArm(3);
    EXPECT_EQ(GM::HUD.IsArmClosed(), 0);
    EXPECT_EQ(menu.List.Active, 3);
    GM::HUD.OnUpdate(0.5f); // in real time, as the rest of the HUD
    EXPECT_GT(menu.List.Frame.Coef, 0.0f);
    // Closing is not immediate but runs over the following updates, so the loop gives it 6 s
    // before the arm is checked.
    GM::HUD.CloseArm();
    for (int i = 0; i < 60; ++i) {
        GM::HUD.OnUpdate(0.1f);
    }
    EXPECT_EQ(GM::HUD.IsArmClosed(), 1);
    rec_.args.clear();
    rec_.log.clear();
    GM::HUD.AddObjective(1);
    GM::HUD.ClearObjective(1);
    // Clearing an objective doesn't remove it from the menu. The entry stays, so the count is
    // still 1, and only its bullet changes to done, while the inventory is told about both steps
    // with the objective's number.
    EXPECT_EQ(menu.Objectives.ObjectiveCount, 1);
    EXPECT_EQ(menu.Objectives.Texts[0].Bullet, ZVBHV_MENU_TEXT_BULLET_DONE);
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"Inventory.AddObjective",
                                                  "Inventory.RemoveObjective"}));
    EXPECT_EQ(rec_.args, (std::vector<int>{1, 1}));
    GM::HUD.OnEndGame();
    EXPECT_EQ(ZVBhv_MenuText::pBuffer, nullptr);
    GM::pLevelMlt = nullptr;
}

// --- Elements and their container ------------------------------------------------------------

TEST_F(HudTest, AnElementFadesAtItsSpeeds) {
    // Alpha moves by speed * dt and is held between 0 and 1. From 0.9 a step of 0.25 stops at 1, a
    // speed of 10000 fills in one millisecond, and closing at 0.3 for a second leaves 0.7.
    struct Case {
        bool open;
        float alpha, speed, dt, want;
    } cases[] = {
        {true, 0.0f, 1.0f, 0.25f, 0.25f},    {true, 0.9f, 1.0f, 0.25f, 1.0f},
        {true, 0.0f, 10000.0f, 1e-3f, 1.0f}, {false, 1.0f, 1.0f, 0.25f, 0.75f},
        {false, 0.1f, 1.0f, 0.25f, 0.0f},    {false, 1.0f, 0.3f, 1.0f, 0.7f},
        {true, 1.0f, 1.0f, 0.25f, 1.0f},     {false, 0.0f, 1.0f, 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        ZVBhv_HUDEx_Element e;
        e.Init();
        if (c.open) {
            e.Open();
        }
        e.Alpha = c.alpha;
        e.OpenSpeed = e.CloseSpeed = c.speed;
        e.OnUpdate(c.dt);
        EXPECT_FLOAT_EQ(e.Alpha, c.want) << c.open << " " << c.alpha << " " << c.speed;
    }
    ZVBhv_HUDEx_Element e;
    e.Init();
    // A fresh element takes part in the after-draw but is not open.
    EXPECT_EQ(e.Flags, HUDEX_ELEMENT_AFTERDRAW);
    EXPECT_EQ(e.OpenSpeed, 1.0f);
    EXPECT_EQ(e.CloseSpeed, 1.0f);
    EXPECT_FALSE(e.IsOpen());
    // The byte is cut and not rounded: 0.999 * 255 is 254.7 and gives 254, so 255 is reached only
    // at full Alpha.
    const struct {
        float alpha;
        int byte;
    } bytes[] = {{0.999f, 254}, {1.0f, 255}, {0.5f, 127}, {0.0f, 0}};
    for (const auto& b : bytes) {
        e.Alpha = b.alpha;
        EXPECT_EQ(e.GetAlpha(), b.byte) << b.alpha;
    }
    // IsOpen also holds while an element is still visible, even though it was not asked to open.
    // Only the flag tells whether it is opening or closing.
    e.Alpha = 0.5f;
    EXPECT_TRUE(e.IsOpen());
    e.Close();
    e.OnStartGame(&hud_);
    EXPECT_EQ(e.pOwner, &hud_);
    EXPECT_EQ(e.Alpha, 0.0f);
}

TEST_F(HudTest, ShowOpensWhatHasSomethingToShowAndHideClosesAllAtOnce) {
    const std::vector<ZVBhv_HUDEx_Element*> order = {
        &hud_.OrroLive, &hud_.Battery,    &hud_.Map,         &hud_.Search, &hud_.Life,
        &hud_.Timer,    &hud_.Alert,      &hud_.Temperature, &hud_.Hidden, &hud_.Devices,
        &hud_.Weapons,  &hud_.Checkpoint, &hud_.VCommander,  &hud_.Comm,   &hud_.Boss};
    // The array's order is the order of drawing. The lists of open bits below use the same
    // positions, so an element that moves has to move in all of them.
    EXPECT_EQ(std::vector<ZVBhv_HUDEx_Element*>(std::begin(hud_.Elements), std::end(hud_.Elements)),
              order);
    // What opens after a level start: the feeds that are always there, nothing idle.
    const std::vector<bool> opens = {false, true, true, false, true,  false, true, false,
                                     false, true, true, false, false, false, false};
    // Reads the open flag and not IsOpen, so an element that is merely fading out counts as
    // closed.
    auto openBits = [&] {
        std::vector<bool> out;
        for (ZVBhv_HUDEx_Element* e : order) {
            out.push_back((e->Flags & HUDEX_ELEMENT_OPEN) != 0);
        }
        return out;
    };
    EXPECT_EQ(hud_.GetShow(), 1);
    EXPECT_EQ(openBits(), opens);

    // The countdown goes on through the whole test: 5 s, then 4.5 after this update, 4.0 after the
    // hidden one and 3.5 after the HUD is shown again.
    hud_.Timer.Set(5.0f, nullptr);
    hud_.OnUpdate(0.5f);
    hud_.Hide();
    EXPECT_EQ(hud_.GetShow(), 0);
    EXPECT_EQ(openBits(), std::vector<bool>(15, false));
    // Hide sets Alpha to 0 at once, without the fade that Close gives.
    for (ZVBhv_HUDEx_Element* e : order) {
        EXPECT_EQ(e->Alpha, 0.0f);
    }
    // Hidden, the elements keep running (the countdown counts) but nothing draws.
    hud_.Life.Open();
    hud_.OnUpdate(0.5f);
    EXPECT_FLOAT_EQ(hud_.Timer.Remaining, 4.0f);
    // The fade goes on while hidden too. Since Alpha is now 0.5, the empty call list below shows
    // that the hidden state alone stops the drawing.
    EXPECT_EQ(hud_.Life.Alpha, 0.5f);
    gfx_.clear();
    hud_.OnAfterDraw();
    EXPECT_TRUE(gfx_.calls().empty());

    // Shown again, all restart from nothing, the running countdown too.
    std::vector<bool> reopened = opens;
    // Position 5 is the countdown, which opens again because it still has time left.
    reopened[5] = true;
    hud_.Show();
    EXPECT_EQ(openBits(), reopened);
    // Show sets back the Alpha of 0.5 that the life had reached while hidden, so the fade-in
    // starts over.
    EXPECT_EQ(hud_.Life.Alpha, 0.0f);
    hud_.OnUpdate(0.5f);
    EXPECT_FLOAT_EQ(hud_.Timer.Remaining, 3.5f);
    EXPECT_EQ(hud_.Timer.Alpha, 0.5f);

    // The next level starts without the last one's readings.
    hud_.Temperature.Value = 0.5f;
    hud_.Hidden.Value = 0.5f;
    hud_.OnStartGame();
    // Had the values of 0.5 or the remaining 3.5 s survived the level start, the temperature,
    // hidden gauge and countdown would be open here.
    EXPECT_EQ(openBits(), opens);
}

TEST_F(HudTest, OnlyOpenOrVisibleElementsAndTheRunningCountdownAreUpdated) {
    hud_.Hide();
    // Closed and invisible: the life's flash waits; the countdown runs only with time left.
    hud_.Life.Set(0.5f);
    hud_.Timer.EndHold = 1.0f;
    hud_.OnUpdate(0.1f);
    EXPECT_EQ(hud_.Life.FlashAlpha, 255);
    // The hold after the end does not count as time left, so a closed and invisible countdown in
    // that phase is not updated either.
    EXPECT_EQ(hud_.Timer.EndHold, 1.0f);
    hud_.Timer.Remaining = 1.0f;
    hud_.OnUpdate(0.1f);
    EXPECT_FLOAT_EQ(hud_.Timer.Remaining, 0.9f);
    // Still visible while closing, or asked to open: updated.
    hud_.Life.Alpha = 0.5f;
    hud_.OnUpdate(0.1f);
    // The flash runs down by 300 per second, so each update of 0.1 s takes 30 off: 255, 225, 195.
    EXPECT_EQ(hud_.Life.FlashAlpha, 225);
    EXPECT_FLOAT_EQ(hud_.Life.Alpha, 0.4f);
    hud_.Life.Alpha = 0.0f;
    hud_.Life.Open();
    hud_.OnUpdate(0.1f);
    EXPECT_EQ(hud_.Life.FlashAlpha, 195);
}

TEST_F(HudTest, TheAfterDrawDrawsShownOpenElementsInTheirOrderIn2D) {
    // Only these three have an Alpha above 0. The boss gauge was not opened, yet it is drawn,
    // since the pass goes by Alpha and the after-draw flag.
    hud_.Battery.Alpha = 1.0f;
    hud_.Life.Alpha = 1.0f;
    hud_.Boss.Alpha = 1.0f;
    hud_.OnAfterDraw();
    const auto& calls = gfx_.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "SetMode2D(1)");
    EXPECT_EQ(calls.back(), "SetMode2D(0)");
    // Each element is found by one draw that stands for it, here the first piece of its frame.
    const size_t battery = Index(centred(kSlot14, 3, 56, 100));
    const size_t life = Index(rect(kSlot14, 0, 41, 30, -3, -3));
    const size_t boss = Index(centred(kSlot14, 29, 318, 46));
    EXPECT_LT(battery, life);
    EXPECT_LT(life, boss);
    // Index gives the number of calls for a missing draw. Together with the two comparisons above,
    // this last one proves that all three were found.
    EXPECT_LT(boss, calls.size());
    // An element that is not drawn in the pass, or has faded out, is left out.
    hud_.Life.Flags &= ~HUDEX_ELEMENT_AFTERDRAW;
    hud_.Boss.Alpha = 0.0f;
    gfx_.clear();
    hud_.OnAfterDraw();
    EXPECT_EQ(Index(rect(kSlot14, 0, 41, 30, -3, -3)), gfx_.calls().size());
    EXPECT_EQ(Index(centred(kSlot14, 29, 318, 46)), gfx_.calls().size());
    EXPECT_LT(Index(centred(kSlot14, 3, 56, 100)), gfx_.calls().size());
}

TEST_F(HudTest, DrawingHelpers) {
    // The longer side becomes the wanted size and the shorter one follows in proportion, so 40 by
    // 20 fitted to 20 gives 20 by 10. If a side is zero or negative both results are 0, which
    // avoids dividing by it.
    struct Size {
        int w, h, size, wantW, wantH;
    } sizes[] = {{40, 20, 20, 20, 10},
                 {20, 40, 20, 10, 20},
                 {10, 10, 55, 55, 55},
                 {0, 20, 20, 0, 0},
                 {30, -4, 20, 0, 0}};
    for (const Size& s : sizes) {
        int w = s.w, h = s.h;
        Resize(&w, &h, s.size);
        EXPECT_EQ(w, s.wantW) << s.w << "x" << s.h;
        EXPECT_EQ(h, s.wantH) << s.w << "x" << s.h;
    }

    const std::string top =
        fakeCall("Draw2DTextRect", kSlot3, 10, 20, 30, 2, (signed char)0, 1.0f, 1.0f);
    const std::string bottom =
        fakeCall("Draw2DTextRect", kSlot3, 10, 60, 30, 2, (signed char)0, 1.0f, 1.0f);
    // The upright sides are one pixel longer than the box is high, 41 for 40. The bottom line
    // starts at 20 + 40 and the right one at 10 + 30, so both lie on the far edge and not inside
    // it.
    const std::string left =
        fakeCall("Draw2DTextRect", kSlot3, 10, 20, 2, 41, (signed char)0, 1.0f, 1.0f);
    const std::string right =
        fakeCall("Draw2DTextRect", kSlot3, 40, 20, 2, 41, (signed char)0, 1.0f, 1.0f);
    // The sides are a bit mask: 1 top, 2 bottom, 4 left, 8 right. They are drawn in that order
    // whatever the mask, so 6 gives bottom and then left, and higher bits are ignored.
    struct Sides {
        unsigned sides;
        std::vector<std::string> want;
    } borders[] = {{1, {top}},   {2, {bottom}},       {4, {left}},
                   {8, {right}}, {6, {bottom, left}}, {255, {top, bottom, left, right}}};
    for (const Sides& b : borders) {
        gfx_.clear();
        DrawBorders(10, 20, 30, 40, 0x11223344u, 2, b.sides);
        std::vector<std::string> want = {colour(0x11223344u)};
        want.insert(want.end(), b.want.begin(), b.want.end());
        EXPECT_EQ(gfx_.calls(), want) << b.sides;
    }

    gfx_.clear();
    // The type of the last argument picks the overload: a 32-bit value is a whole colour, an
    // unsigned char is only an alpha for a fixed grey. Both first draw a black shadow two pixels
    // right and down with the same alpha.
    DrawNumber(7u, 108u, 394u, 0xFF0000C0u);
    DrawNumber(12u, 5u, 6u, (unsigned char)0x40);
    EXPECT_EQ(
        gfx_.calls(),
        (std::vector<std::string>{
            "SetFont(0)", colour(0xC0u),
            fakeCall("TextOutG", "x7", 110, 396, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE),
            colour(0xFF0000C0u),
            fakeCall("TextOutG", "x7", 108, 394, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE), "SetFont(0)",
            colour(0x40u), fakeCall("TextOutG", "x12", 7, 8, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE),
            colour(0xAFAFAF40u),
            fakeCall("TextOutG", "x12", 5, 6, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE)}));

    // The text box: at least 120 wide, its bar filled to the clamped fill in the mixed colour.
    gfx_.clear();
    // The box is centred on x, so a width of 120 around 320 starts at 260. The bar lies 2 pixels
    // inside on each side, which leaves 116, and a fill of 1.5 is cut to 1 and gives that full
    // width.
    hud_.DrawTextBox(320, 100, "Hi", 1.5f, 0xFFFFFFFFu, 0x808080FFu, 0x00000000u, 0xFF00FF80u);
    EXPECT_EQ(Calls({"Draw2DTextRect(", "Draw2DTextRectReg", "Set2DColor", "SetFont", "TextOutG"}),
              (std::vector<std::string>{
                  colour(128u),
                  fakeCall("Draw2DTextRect", kSlot3, 260, 100, 120, 32, (signed char)0, 1.0f, 1.0f),
                  "SetFont(0)", colour(0xFFFFFFFFu),
                  fakeCall("TextOutG", "Hi", 320, 110, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE),
                  colour(0xFF00FF80u), rect(kSlot3, 0, 262, 118, 116, 13)}));
    gfx_.clear();
    hud_.DrawTextBox(320, 100, "Hi", 0.5f, 0xFFFFFFFFu, 0x808080FFu, 0x00000000u, 0xFF00FF80u);
    EXPECT_EQ(Calls({"Draw2DTextRectReg"}),
              (std::vector<std::string>{rect(kSlot3, 0, 262, 118, 58, 13)}));
    // At half fill each channel lies halfway between the two bar colours: 0xFF becomes 0x7F and
    // 0x80 becomes 0x40. The bar is 58 wide, half of 116.
    EXPECT_EQ(Calls({fakeCall("Set2DColor", 0x7F007F40u)}).size(), 1u);
}

// --- Gauges ----------------------------------------------------------------------------------

TEST_F(HudTest, TheLifeDropsAtOnceRisesEasedAndFlashesAtEveryFeed) {
    ZVBhv_HUDEx_Element_Life& life = hud_.Life;
    // A rise adds 3 * dt of what is missing: from 0.3 to 0.5 in 0.1 s gives 0.3 + 0.2 * 0.3 =
    // 0.36. From 0.97 to 1 the step reaches 0.988, which is above 0.98 and so jumps to 1.
    struct Case {
        float from, to, dt, want;
    } cases[] = {
        {0.5f, 0.3f, 0.1f, 0.3f},  // a drop shows at once
        {0.3f, 0.5f, 0.1f, 0.36f}, // a rise eases in at 3 x the rest per second
        {0.97f, 1.0f, 0.2f, 1.0f}, // above 0.98 it is full
        {0.5f, 0.97f, 0.01f, 0.5141f}, {0.5f, 0.5f, 0.1f, 0.5f},
    };
    for (const Case& c : cases) {
        life.Shown = c.from;
        life.Set(c.to);
        life.OnUpdate(c.dt);
        EXPECT_NEAR(life.Shown, c.want, 1e-5f) << c.from << " -> " << c.to;
    }
    // Every feed flashes for about 0.85 s.
    life.Set(0.5f);
    EXPECT_EQ(life.FlashAlpha, 255);
    int frames = 0;
    // Bit 1 stays set while the flash runs. At 300 per second each frame takes 5 off 255, which
    // makes 51 frames.
    while (life.LifeFlags & 1) {
        life.OnUpdate(1.0f / 60);
        ++frames;
    }
    EXPECT_EQ(frames, 51);
    EXPECT_EQ(life.FlashAlpha, 0);
    // A value that is not a number is stored as 0, so it can't spread through the easing of later
    // frames.
    life.Set(NAN);
    EXPECT_EQ(life.Target, 0.0f);
}

TEST_F(HudTest, TheLifeGaugeDrawsItsFrameFillAndFlash) {
    ZVBhv_HUDEx_Element_Life& life = hud_.Life;
    // The fake context reports these sizes when the gauge asks for them. The flash pieces come out
    // 5 pixels lower than their regions, 23 to 18 and 25 to 20, and the middle piece starts where
    // the first ends, at 63 + 10 = 73.
    gfx_.regionSizes[{kSlot10, 63}] = {10, 23};
    gfx_.regionSizes[{kSlot10, 64}] = {16, 23};
    gfx_.regionSizes[{kSlot10, 65}] = {12, 25};
    life.Shown = 0.5f;
    life.LifeFlags = 1;
    // The flash uses its own alpha: it is expected opaque although the element itself is drawn at
    // half Alpha.
    life.FlashAlpha = 300; // more than a byte: drawn opaque
    // The fill is drawn from 0 up to the shown share of the bar.
    const MTH_VECTOR2 half{0.0f, 0.5f};
    Drawn(life, 0.5f);
    EXPECT_EQ(
        Calls({"Set2DColor", "Draw2DTextRectReg"}),
        (std::vector<std::string>{
            colour(0xFFFFFF7Fu), rect(kSlot14, 0, 41, 30, -3, -3), rect(kSlot14, 1, 72, 30, 67, -3),
            rect(kSlot14, 2, 139, 30, -3, -3), centred(kSlot14, 10, 108, 45, &half),
            colour(0xFFFFFFFFu), rect(kSlot10, 63, 63, 36, 10, 18),
            rect(kSlot10, 65, 136, 36, 12, 20), rect(kSlot10, 64, 73, 36, 72, 18)}));
    // Empty, without a flash: the frame alone.
    life.Shown = 0.0f;
    life.LifeFlags = 0;
    Drawn(life);
    EXPECT_EQ(Calls({"Draw2DTextRectReg"}).size(), 3u);
}

TEST_F(HudTest, TheBatteryDrawsASegmentPerTenthInGreyLevels) {
    ZVBhv_HUDEx_Element_Battery& b = hud_.Battery;
    // The greys run from 80 to 255 in nine equal steps of 175 / 9, each cut to a whole number: the
    // second is 99.4 and becomes 99.
    const int greys[10] = {80, 99, 118, 138, 157, 177, 196, 216, 235, 255};
    // A tenth counts as soon as it is clearly begun, so 0.002 lights the first segment while
    // 0.0005 does not, and 0.5 lights five and not six. Values outside 0 to 1 end at no segments
    // or at ten.
    struct Case {
        float shown;
        int segments;
    } cases[] = {{0.0005f, 0}, {0.002f, 1}, {0.5f, 5}, {1.0f, 10}, {1.5f, 10}, {-1.0f, 0}};
    for (const Case& c : cases) {
        b.Shown = c.shown;
        // A blink timer of 1 s is well past the blink's end, so the top segment is drawn steady
        // like the others.
        b.BlinkTimer = 1.0f;
        Drawn(b, 0.5f);
        std::vector<std::string> want = {colour(0xFFFFFF7Fu), centred(kSlot14, 3, 56, 100)};
        for (int i = 0; i < c.segments; ++i) {
            const uint32_t g = uint32_t(greys[i]);
            want.push_back(colour(g << 24 | g << 16 | g << 8 | 0x7F));
            // Segments stack upwards, five pixels apart, starting from y = 107.
            want.push_back(centred(kSlot14, 11, 55, 107 - 5 * i));
        }
        EXPECT_EQ(gfx_.calls(), want) << c.shown;
    }
    // While blinking, the top segment takes the blink's alpha.
    b.Shown = 0.3f;
    b.BlinkTimer = 0.1f;
    b.BlinkAlpha = 0x22;
    Drawn(b);
    // Three segments are lit at 0.3. The top one is the third grey, 118 or 0x76, with the blink's
    // alpha, while the second below it keeps the element's own alpha.
    EXPECT_EQ(Calls({"Set2DColor"}).back(), colour(0x76767622u));
    EXPECT_EQ(Calls({"Set2DColor"})[2], colour(0x636363FFu));
}

TEST_F(HudTest, TheBatteryBlinksUntilAFifthOfASecondAfterItsLastDrop) {
    ZVBhv_HUDEx_Element_Battery& b = hud_.Battery;
    // The two long updates bring the shown value to full and let any blink from the set-up run
    // out, so the test starts from a steady gauge.
    b.Set(1.0f);
    b.OnUpdate(1.0f);
    b.OnUpdate(1.0f);
    EXPECT_EQ(b.BatteryFlags, 0u);
    EXPECT_EQ(b.Shown, 1.0f);
    // A drop starts the blink; drops every frame keep it going.
    ZVBhv_HUDEx_Element_Battery::FlickTimer = 0.0f;
    for (int i = 0; i < 10; ++i) {
        b.Set(0.9f - 0.01f * float(i));
        b.OnUpdate(0.05f);
        EXPECT_EQ(b.BatteryFlags, 1u) << i;
        // A drop sets the timer back to 0 and the update adds its step, so with a drop in each
        // frame the timer never gets past 0.05.
        EXPECT_FLOAT_EQ(b.BlinkTimer, 0.05f) << i;
    }
    // The phase advances by 30 radians per second: ten updates of 0.05 s make 15.
    EXPECT_FLOAT_EQ(ZVBhv_HUDEx_Element_Battery::FlickTimer, 15.0f);
    // The blink follows the table's sine: 1.5 rad in, 3.0 rad at the next step.
    float s, c;
    mthTableSinCos(15.0f, &s, &c);
    // Brings the sine from -1..1 to an alpha of 0 to 255. The table is asked here as well, because
    // its values may differ slightly from std::sin.
    EXPECT_EQ(b.BlinkAlpha, int((1.0f - s) * 127.5f));
    // Steady, the blink ends 0.2 s after the last drop; a rise ends the draining at once.
    b.OnUpdate(0.1f);
    // The timer goes from 0.05 to 0.15 and 0.25. The blink is still on after the update that
    // passes 0.2 and ends with the one after it.
    b.OnUpdate(0.1f);
    EXPECT_EQ(b.BatteryFlags, 1u);
    b.OnUpdate(0.1f);
    EXPECT_EQ(b.BatteryFlags, 0u);
    b.Set(0.5f);
    EXPECT_EQ(b.BatteryFlags, 1u);
    b.Set(0.6f);
    // The rise clears the flag in Set itself, without waiting for an update.
    EXPECT_EQ(b.BatteryFlags, 0u);
    // The shown value snaps to full above 0.95.
    b.Set(1.0f);
    // Starting just below the limit, the short step stays under 0.95 and keeps easing, and the
    // longer one crosses it and jumps to 1.
    b.Shown = 0.94f;
    b.OnUpdate(0.01f);
    EXPECT_LT(b.Shown, 0.95f);
    b.OnUpdate(0.1f);
    EXPECT_EQ(b.Shown, 1.0f);
    b.Set(INFINITY);
    EXPECT_EQ(b.Target, 0.0f);
}

TEST_F(HudTest, TheHiddenGaugeFlashesOnceAtFullConcealment) {
    ZVBhv_HUDEx_Element_Hide& h = hud_.Hidden;
    // The latch and flash are set by hand because the latch is not cleared by a restart and could
    // still be set from an earlier test.
    h.HideFlags = 0;
    h.FlashAlpha = 0;
    h.Value = 0.995f;
    h.OnUpdate(0.1f);
    EXPECT_EQ(h.FlashAlpha, 0);
    h.Value = 1.0f;
    h.OnUpdate(0.1f);
    // The flash starts at 255 and already loses 30 in the update that fires it.
    EXPECT_EQ(h.FlashAlpha, 225);
    h.OnUpdate(0.1f);
    EXPECT_EQ(h.FlashAlpha, 195);
    // At 0.99 the flash runs on; down to 0.98 it holds where it was, and fires again at the
    // next full.
    h.Value = 0.99f;
    h.OnUpdate(0.1f);
    EXPECT_EQ(h.FlashAlpha, 165);
    h.Value = 0.98f;
    h.OnUpdate(0.1f);
    h.OnUpdate(0.1f);
    EXPECT_EQ(h.FlashAlpha, 165);
    // The latch is released at 0.98, which is what allows the next flash. The gap between this
    // value and full keeps a reading that trembles near full from flashing again and again.
    EXPECT_EQ(h.HideFlags, 0u);
    h.Value = 1.0f;
    // The flash fires anew, and the long step of 1 s would take 300 off 255, so it is held at 0.
    h.OnUpdate(1.0f);
    EXPECT_EQ(h.FlashAlpha, 0);
    h.OnUpdate(1.0f);
    // Still at full with the latch set, so no second flash starts.
    EXPECT_EQ(h.FlashAlpha, 0);
    // The gauge opens only with a value; the latch outlives a restart.
    h.Init();
    h.Value = 0.0f;
    h.Open();
    EXPECT_FALSE(h.Flags & HUDEX_ELEMENT_OPEN);
    h.Value = 0.2f;
    h.Open();
    EXPECT_TRUE(h.Flags & HUDEX_ELEMENT_OPEN);
    // Init was called above, yet the latch from the last full concealment is still set.
    EXPECT_EQ(h.HideFlags, 1u);
}

TEST_F(HudTest, TheTemperatureAndHiddenMarkersRunDownTheirBar) {
    gfx_.regionSizes[{kSlot14, 22}] = {14, 70};
    // The marker's y is 53 + 56 * value, so the values 0, 0.5 and 1 give 53, 81 and 109. Both
    // gauges share the marker and its track.
    struct Case {
        float value;
        int y;
    } cases[] = {{0.0f, 53}, {0.5f, 81}, {1.0f, 109}};
    for (const Case& c : cases) {
        hud_.Temperature.Value = c.value;
        Drawn(hud_.Temperature);
        EXPECT_LT(Index(rect(kSlot10, 67, 577, c.y, 15, 10)), gfx_.calls().size()) << c.value;
        hud_.Hidden.Value = c.value;
        hud_.Hidden.FlashAlpha = 0;
        Drawn(hud_.Hidden);
        EXPECT_LT(Index(rect(kSlot10, 67, 577, c.y, 15, 10)), gfx_.calls().size()) << c.value;
    }
    // The temperature: its scale and frame at the frame's size, its glow from red to blue.
    hud_.Temperature.Value = 0.25f;
    Drawn(hud_.Temperature);
    EXPECT_EQ(Calls({"Draw2DTextRectReg"}),
              (std::vector<std::string>{
                  rect(kSlot14, 13, 580, 59, 16, 63), rect(kSlot14, 22, 580, 59, 16, 63),
                  rect(kSlot10, 67, 577, 67, 15, 10), rect(kSlot0, 11, 547, 96, 75, 75)}));
    // Red is 1 minus the value and blue is the value, each times 255 and cut: 0.75 gives 0xBF and
    // 0.25 gives 0x3F.
    EXPECT_EQ(Calls({"Set2DColor"}).back(), colour(0xBF003FFFu));
    // The hidden gauge: the layer over the frame fades as the player hides; the flash on top.
    hud_.Hidden.Value = 1.0f;
    // At full concealment the layer's alpha is (1 - 1) * 255 = 0. It is still drawn, only
    // invisibly, so the number of calls doesn't depend on the value. The flash shows its own alpha
    // of 100, which is 0x64.
    hud_.Hidden.FlashAlpha = 100;
    Drawn(hud_.Hidden);
    EXPECT_EQ(Calls({"Set2DColor", "Draw2DTextRectReg"}),
              (std::vector<std::string>{colour(0xFFFFFFFFu), centred(kSlot14, 12, 584, 86),
                                        colour(0xFFFFFF00u), centred(kSlot14, 21, 584, 86),
                                        colour(0xFFFFFFFFu), rect(kSlot10, 67, 577, 109, 15, 10),
                                        colour(0xFFFFFF64u), rect(kSlot10, 66, 577, 42, 15, 80)}));
}

TEST_F(HudTest, TheBossGaugeStaysUpWhileFedEveryFrame) {
    ZVBhv_HUDEx_Element_Boss& boss = hud_.Boss;
    const MTH_VECTOR3 at{};
    hud_.DrawLifeBar(at, 0.5f, 0, 0, ZVBHV_GM_BOSSHEADMAP(32));
    EXPECT_TRUE(boss.Flags & HUDEX_ELEMENT_OPEN);
    hud_.OnUpdate(0.5f);
    const MTH_VECTOR2 half{0.0f, 0.5f};
    // This draw uses up the feed given above, so the container's draw further down is the first
    // one without a feed. Alpha is 0.5 after half a second, yet the gauge is expected in opaque
    // white.
    Drawn(boss, boss.Alpha);
    EXPECT_EQ(gfx_.calls(),
              (std::vector<std::string>{colour(0xFFFFFFFFu), centred(kSlot14, 29, 318, 46),
                                        centred(kSlot14, 30, 318, 46, &half),
                                        centred(kSlot14, 32, 258, 56)}));
    // One frame without a feed: it starts fading at the next draw; the next feed reopens it.
    hud_.OnAfterDraw();
    EXPECT_FALSE(boss.Flags & HUDEX_ELEMENT_OPEN);
    hud_.OnUpdate(0.25f);
    // The fade goes from 0.5 to 0.25 in a quarter of a second, and the next feed lets it rise
    // again from there and not from 0.
    EXPECT_FLOAT_EQ(boss.Alpha, 0.25f);
    hud_.DrawLifeBar(at, 0.4f, 0, 0, ZVBHV_GM_BOSSHEADMAP(32));
    EXPECT_TRUE(boss.Flags & HUDEX_ELEMENT_OPEN);
    hud_.OnUpdate(0.25f);
    EXPECT_FLOAT_EQ(boss.Alpha, 0.5f);
    hud_.OnAfterDraw();
    EXPECT_TRUE(boss.Flags & HUDEX_ELEMENT_OPEN);
    // No picture, or the vision gear on: ignored, and the gauge goes.
    for (uint32_t flags : {0u, uint32_t(ZVBHV_GM_FLAG_VISION)}) {
        // The first round has no flag and no head, the second has the vision flag with a head that
        // would otherwise be valid, so each reason to refuse a feed is tried alone.
        GM::Flags = flags;
        hud_.DrawLifeBar(at, 0.9f, 0, 0, flags ? ZVBHV_GM_BOSSHEADMAP(31) : ZVBHV_GM_BOSSHEAD_NONE);
        hud_.OnAfterDraw();
        // The refused 0.9 was not stored, so the last accepted life remains.
        EXPECT_EQ(boss.Life, 0.4f);
        EXPECT_FALSE(boss.Flags & HUDEX_ELEMENT_OPEN);
    }
    GM::Flags = 0;
    // A life past its bar is drawn full; a head of no region draws no face.
    boss.Life = 3.0f;
    // Without a head the expected list has two draws and not three, and the extent ends at 1
    // although Life is 3.
    boss.Head = -1;
    const MTH_VECTOR2 full{0.0f, 1.0f};
    Drawn(boss);
    EXPECT_EQ(Calls({"Draw2DTextRectReg"}),
              (std::vector<std::string>{centred(kSlot14, 29, 318, 46),
                                        centred(kSlot14, 30, 318, 46, &full)}));
}

// --- Indicators ------------------------------------------------------------------------------

TEST_F(HudTest, TheAlertFramesTheMapAndGlowsInTheLevelsColour) {
    ZVBhv_HUDEx_Element_Alert& alert = hud_.Alert;
    const std::vector<std::string> frame = {colour(0xFFFFFFFFu), rect(kSlot14, 4, 445, 30, -3, -3),
                                            rect(kSlot14, 5, 472, 30, 60, -3),
                                            rect(kSlot14, 6, 532, 30, -3, -3)};
    // The shared alert level sets how far the gauge of the current level is filled, here a
    // quarter.
    ZVBhv_SecurityManager::m_GlobalCoefAlertLevel = 0.25f;
    const MTH_VECTOR2 share{0.0f, 0.25f};
    // Phase 0: the glow at half the alpha, the core at 0.9 of that.
    struct Case {
        int level;
        // The extra draws expected after the frame. At level 2 the full orange gauge of level 1
        // lies underneath and red fills over it; levels -1, 0 and 5 have no gauge.
        std::vector<std::string> gauge;
        // Zero means that no glow is expected. At phase 0 the alpha is sin(0) * 127.5 + 127.5, cut
        // to 127 or 0x7F.
        uint32_t glow;
    } cases[] = {
        {0, {}, 0},
        {-1, {}, 0xFFFF007Fu},
        {1, {colour(0xFF8000FFu), centred(kSlot1, 5, 520, 45, &share)}, 0xFF80007Fu},
        {2,
         {colour(0xFF8000FFu), centred(kSlot1, 5, 520, 45), colour(0xFF0000FFu),
          centred(kSlot1, 5, 520, 45, &share)},
         0xFF00007Fu},
        {5, {}, 0},
    };
    GM::TimeElapse = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // The phase is static and would otherwise carry over from the case before. With TimeElapse
        // at 0 it also stays at 0 during the draw.
        ZVBhv_HUDEx_Element_Alert::AlertFlickTimer = 0.0f;
        // A glowing alert sets the map's frame flag and passes its colour on. Clearing the flag
        // first shows whether this very draw set it.
        hud_.Map.MapFlags = 0;
        alert.Set(c.level);
        Drawn(alert);
        std::vector<std::string> want = frame;
        want.insert(want.end(), c.gauge.begin(), c.gauge.end());
        if (c.glow) {
            want.push_back(colour(c.glow));
            // Glow and core share their centre at (459, 46): 399 + 60 and 429 + 30 across, -14 +
            // 60 and 16 + 30 down.
            want.push_back(rect(kSlot0, 11, 399, -14, 120, 120));
            // The core is white at nine tenths of the glow's alpha: 127 * 0.9 is 114, or 0x72.
            want.push_back(colour(0xFFFFFF72u));
            want.push_back(rect(kSlot0, 11, 429, 16, 60, 60));
        }
        EXPECT_EQ(gfx_.calls(), want);
        EXPECT_EQ(hud_.Map.MapFlags, c.glow ? HUDEX_MAP_ALERTFRAME : 0u);
        EXPECT_EQ(hud_.Map.AlertColour, c.glow ? c.glow : hud_.Map.AlertColour);
    }
    // The glow pulses with the game's time, faster at the high alert.
    GM::TimeElapse = 0.1f;
    // The phase runs at 10 radians per second, and at 15 for level 2, so 0.1 s gives 1.0 and 1.5.
    for (const auto& [level, phase] :
         {std::pair{-1, 1.0f}, std::pair{1, 1.0f}, std::pair{2, 1.5f}}) {
        SCOPED_TRACE(level);
        ZVBhv_HUDEx_Element_Alert::AlertFlickTimer = 0.0f;
        alert.Set(level);
        Drawn(alert);
        EXPECT_FLOAT_EQ(ZVBhv_HUDEx_Element_Alert::AlertFlickTimer, phase);
    }
    // Uses the phase of the last case: sin(1.5) is 0.9975, so the alpha comes to 254, close to the
    // top of the pulse.
    EXPECT_EQ(hud_.Map.AlertColour, 0xFF000000u + uint32_t(std::sin(1.5f) * 127.5f + 127.5f));
    alert.Init();
    EXPECT_EQ(alert.Level, 0);
}

TEST_F(HudTest, ACheckpointShowsFullForOneFrameThenFades) {
    ZVBhv_HUDEx_Element_Checkpoint& cp = hud_.Checkpoint;
    // Without a hit there is nothing to show, so the general Open that the container calls has no
    // effect.
    cp.Open();
    EXPECT_FALSE(cp.Flags & HUDEX_ELEMENT_OPEN);
    cp.CPHit();
    hud_.OnUpdate(1.0f / 60);
    EXPECT_EQ(cp.Alpha, 1.0f);
    // The element closes itself in the same update that brings it to full, so it needs no timer
    // and the fade follows by itself.
    EXPECT_FALSE(cp.Flags & HUDEX_ELEMENT_OPEN);
    Drawn(cp, cp.Alpha);
    EXPECT_EQ(gfx_.calls(),
              (std::vector<std::string>{colour(0x00D000FFu), rect(kSlot10, 58, 530, 215, 50, 50)}));
    int frames = 0;
    while (cp.IsOpen()) {
        hud_.OnUpdate(0.1f);
        ++frames;
    }
    // Each update takes 0.03 off, a closing speed of 0.3. After 33 updates about 0.01 is left, and
    // the 34th ends it.
    EXPECT_EQ(frames, 34); // 3 1/3 s
}

TEST_F(HudTest, TheCommandIndicatorListensThenShowsItsResultForTwoSeconds) {
    ZVBhv_HUDEx_Element_VCommander& vc = hud_.VCommander;
    // A result is taken only while listening, so EndVC in the idle state changes nothing.
    vc.EndVC(1);
    EXPECT_EQ(vc.State, 0);
    vc.Open();
    EXPECT_FALSE(vc.Flags & HUDEX_ELEMENT_OPEN);
    vc.StartVC();
    EXPECT_EQ(vc.State, 1);
    hud_.OnUpdate(0.05f);
    // A single short update is enough for full Alpha, since listening has to be visible at once.
    EXPECT_EQ(vc.Alpha, 1.0f);
    float s, c;
    mthTableSinCos(ZVBhv_HUDEx_Element_VCommander::RecTimer, &s, &c);
    EXPECT_EQ(vc.PulseAlpha, int((1.0f - s) * 127.5f));
    // A fixed pulse makes the expected colour independent of the running timer.
    vc.PulseAlpha = 0x30;
    Drawn(vc);
    EXPECT_EQ(gfx_.calls(),
              (std::vector<std::string>{colour(0x00A000FFu), rect(kSlot10, 59, 450, 140, 70, 60),
                                        colour(0xAA000030u), rect(kSlot10, 60, 515, 159, 40, 20)}));
    // A result other than 0 counts as recognised: state 2, green, region 61. Zero gives state 3,
    // red, region 62.
    struct Case {
        unsigned result;
        int state, region;
        uint32_t tint;
    } cases[] = {{5, 2, 61, 0x00A00000u}, {0, 3, 62, 0xAA000000u}};
    for (const Case& k : cases) {
        vc.StartVC();
        vc.EndVC(k.result);
        EXPECT_EQ(vc.State, k.state);
        // The second EndVC comes after listening has ended and must not overwrite the first
        // result.
        vc.EndVC(1);
        EXPECT_EQ(vc.State, k.state);
        // The flash timer is static, so it is set back for each case.
        ZVBhv_HUDEx_Element_VCommander::FlashTimer = 0.0f;
        int frames = 0;
        // The limit of 100 keeps the test from hanging if the indicator never closes.
        while ((vc.Flags & HUDEX_ELEMENT_OPEN) && frames < 100) {
            hud_.OnUpdate(0.25f);
            ++frames;
        }
        // Eight steps of 0.25 s make exactly 2 s, which is not yet past the limit, so the ninth
        // closes it.
        EXPECT_EQ(frames, 9); // closes past 2 s
        vc.PulseAlpha = 0x30;
        Drawn(vc);
        // Closing, the result shows at the fading alpha instead of the pulse.
        EXPECT_EQ(Calls({"Set2DColor"}).back(), colour(k.tint + 0xFF));
        EXPECT_EQ(Calls({"Draw2DTextRectReg"}).back(), rect(kSlot10, k.region, 515, 155, 30, 30));
    }
    // Hiding the HUD ends a listening indicator: shown again, it stays closed.
    vc.StartVC();
    hud_.Hide();
    hud_.Show();
    // Hide puts the state back to idle. Without that, Show would open an indicator that nobody
    // ends any more.
    EXPECT_EQ(vc.State, 0);
    EXPECT_FALSE(vc.Flags & HUDEX_ELEMENT_OPEN);
}

// The countdown, reported to a level script that keeps every report.
class CountdownTest : public HudTest {
protected:
    // The room for reports in the script's data. The script stores without counting against it, so
    // a test has to stay within 16 steps.
    static constexpr int kReports = 16;
    // "CountDownCallBack" (remaining, argument) appends both words to the data and counts them;
    // "Start" calls native 105 with its two words.
    void Load(bool callback) {
        ScriptAssembler a;
        // The data starts with the counter, followed by pairs of words. The first word of the
        // first pair is reserved here and the loop adds the other 31, which makes 16 pairs of 8
        // bytes.
        count_ = a.dataWord(0);
        reports_ = a.dataWord(0);
        for (int i = 1; i < 2 * kReports; ++i) {
            a.dataWord(0);
        }
        // Frame: the last argument at +8, the one before it at +12.
        a.label("report").enter();
        // Stores the remaining time at reports_ + 8 * count: first the address is built on the
        // stack, then the frame word at +12 is loaded and written there.
        a.pushData(reports_).pushData(count_).op(vsm::LDI).pushi(8).op(vsm::MULI).op(vsm::ADDPI);
        a.op16(vsm::PUSHFRAME, 12).op(vsm::LDI).op(vsm::STIV);
        // The same for the argument, four bytes further on and taken from the frame word at +8.
        a.pushData(reports_ + 4).pushData(count_).op(vsm::LDI).pushi(8).op(vsm::MULI);
        a.op(vsm::ADDPI).op16(vsm::PUSHFRAME, 8).op(vsm::LDI).op(vsm::STIV);
        // The counter goes up last, because both stores above use it to find their pair.
        a.pushData(count_).pushData(count_).op(vsm::LDI).op(vsm::INCI).op(vsm::STIV);
        a.leave();
        a.label("start").enter();
        // Hands its own two words on in the order they came, the time from +12 and then the
        // argument from +8.
        a.sym(105).op16(vsm::PUSHFRAME, 12).op(vsm::LDI).op16(vsm::PUSHFRAME, 8).op(vsm::LDI);
        a.xcall(2, 0, 0x1).op16(vsm::RELEASE, 12);
        a.leave();
        // The report code is assembled in either case and only its name is left out, so the data
        // layout is the same for both scripts.
        if (callback) {
            a.exportCode("CountDownCallBack", "report");
        }
        a.exportCode("Start", "start");
        // A test may load twice, so the old rig is destroyed before the new one is built and the
        // two never exist side by side.
        rig_.reset();
        rig_ = std::make_unique<ScriptRig>(a.build());
        qenVSSvc_SetLevel(
            {rig_->engine, rig_->thread, nullptr, nullptr, nullptr, nullptr, nullptr});
        bhvInitializeSymbols();
        start_ = a.codeOffset("start");
        // Restarting the HUD with the new level in place drops any countdown left from the script
        // before.
        hud_.OnStartGame();
    }
    // The script's own call of native 105.
    void Start(float time, uint32_t argument) { vseThreadCall(start_, "fi", 2, time, argument); }
    // Reads back what the script has stored, at most kReports pairs. The first word holds the bits
    // of a float, so it is cast by bits and not converted.
    std::vector<std::pair<float, uint32_t>> Reports() const {
        std::vector<std::pair<float, uint32_t>> out;
        for (uint32_t i = 0; i < Word(count_) && i < kReports; ++i) {
            out.push_back(
                {std::bit_cast<float>(Word(reports_ + 8 * i)), Word(reports_ + 8 * i + 4)});
        }
        return out;
    }
    // Copies the word out of the raw data block, which avoids any assumption about its alignment.
    // Needs a script loaded by Load.
    uint32_t Word(uint32_t offset) const {
        uint32_t v;
        std::memcpy(&v, rig_->thread->dataBase + offset, sizeof v);
        return v;
    }

    // Byte offsets and not addresses: the first two into the script's data, the last into its
    // code.
    uint32_t count_ = 0, reports_ = 0, start_ = 0;
};

TEST_F(CountdownTest, TheScriptHearsEveryStepAndTheEndOnce) {
    Load(true);
    Start(0.25f, 0x1234u);
    EXPECT_TRUE(hud_.Timer.Flags & HUDEX_ELEMENT_OPEN);
    // The argument is kept as a plain word and comes back unchanged in each report.
    EXPECT_EQ(hud_.Timer.Argument.word(), 0x1234u);
    for (int i = 0; i < 6; ++i) {
        hud_.OnUpdate(0.1f);
    }
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 3u);
    const float left[3] = {0.15f, 0.05f, 0.0f};
    // The steps leave 0.15 and 0.05. The third would go to -0.05 but is held at exactly 0, which
    // is the report of the end; the three updates after it report nothing.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(reports[size_t(i)].first, left[i], 1e-6f) << i;
        EXPECT_EQ(reports[size_t(i)].second, 0x1234u) << i;
    }
    EXPECT_EQ(reports[2].first, 0.0f);
    // The three updates after the end come off the hold of 2 s.
    EXPECT_NEAR(hud_.Timer.EndHold, 1.7f, 1e-5f);
    // The end holds 2 s, then the countdown closes.
    for (int i = 0; i < 16; ++i) {
        // Sixteen more steps bring 1.7 s down to about 0.1, so the countdown is still open.
        hud_.OnUpdate(0.1f);
    }
    EXPECT_TRUE(hud_.Timer.Flags & HUDEX_ELEMENT_OPEN);
    hud_.OnUpdate(0.1f);
    // Two updates are given because after the first the rest is about zero, and rounding decides
    // on which side it falls.
    hud_.OnUpdate(0.1f);
    EXPECT_FALSE(hud_.Timer.Flags & HUDEX_ELEMENT_OPEN);
    EXPECT_EQ(Reports().size(), 3u);

    // Nothing to count, or a time that is not a number: nothing opens and nothing is reported.
    for (float none : {0.0f, -3.0f, NAN, INFINITY}) {
        hud_.Timer.Init();
        Start(none, 7u);
        EXPECT_FALSE(hud_.Timer.Flags & HUDEX_ELEMENT_OPEN) << none;
        hud_.OnUpdate(0.1f);
        EXPECT_EQ(Reports().size(), 3u) << none;
    }
    // A level script without the function is not called.
    Load(false);
    Start(1.0f, 1u);
    hud_.OnUpdate(0.1f);
    EXPECT_FLOAT_EQ(hud_.Timer.Remaining, 0.9f);
    // The new script starts with its own zeroed data, so a counter of 0 means that nothing was
    // reported although the time ran.
    EXPECT_EQ(Word(count_), 0u);
}

TEST_F(CountdownTest, TheDisplayShowsMinutesSecondsAndHundredths) {
    Load(true);
    ZVBhv_HUDEx_Element_Timer& t = hud_.Timer;
    // Takes the text between the first pair of quotes of each TextOutG call, so the contents can
    // be compared without positions.
    const auto texts = [&] {
        std::vector<std::string> out;
        for (const std::string& c : Calls({"TextOutG"})) {
            const size_t q = c.find('"');
            out.push_back(c.substr(q + 1, c.find('"', q + 1) - q - 1));
        }
        return out;
    };
    // The time is split into minutes, seconds and hundredths, each with two digits: 75.5 s is 1
    // minute, 15 seconds and 50 hundredths.
    struct Case {
        float remaining;
        std::vector<std::string> shows;
    } cases[] = {
        {75.5f, {"01", ":", "15", ":", "50"}}, {9.5f, {"00", ":", "09", ":", "50"}},
        {0.0f, {"00", ":", "00", ":", "00"}},  {5999.99f, {"99", ":", "59", ":", "99"}},
        {1e30f, {"99", ":", "59", ":", "99"}}, // a huge time stops at the display's end
    };
    for (const Case& c : cases) {
        t.Remaining = c.remaining;
        Drawn(t);
        // Each piece is written twice in a row, first as the shadow and then as the text itself.
        std::vector<std::string> doubled;
        for (const std::string& s : c.shows) {
            doubled.push_back(s);
            doubled.push_back(s);
        }
        EXPECT_EQ(texts(), doubled) << c.remaining;
    }
    // The frame and where the digits go, each over its shadow.
    t.Remaining = 75.5f;
    Drawn(t, 0.5f);
    // The right end uses the same region as the left one, with the flags set to 1.
    const std::vector<std::string> frame = {colour(0xFFFFFF7Fu), rect(kSlot14, 16, 256, 32, -3, -3),
                                            rect(kSlot14, 17, 276, 32, 74, -3),
                                            rect(kSlot14, 16, 350, 32, -3, -3, 1)};
    EXPECT_EQ(std::vector<std::string>(gfx_.calls().begin(), gfx_.calls().begin() + 4), frame);
    // Text call 0 is the shadow of the minutes, and call 9 is the last of the five pieces, the
    // hundredths themselves. The shadow lies lower, at y = 52 against 50.
    EXPECT_EQ(Calls({"TextOutG"})[0],
              fakeCall("TextOutG", "01", 303, 52, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE));
    EXPECT_EQ(Calls({"TextOutG"})[9],
              fakeCall("TextOutG", "50", 351, 50, GFX_JUSTIF_RIGHT, GFX_JUSTIF_CENTRE));
    // Colour 0 belongs to the frame, 1 to the first shadow, which is black, and 2 to the first
    // digits, which are yellow. They share the element's half Alpha.
    EXPECT_EQ(Calls({"Set2DColor"})[1], colour(0x7Fu));
    EXPECT_EQ(Calls({"Set2DColor"})[2], colour(0xFFFF007Fu));
    // Red below ten seconds, pulsing between half and full alpha, faster towards the end.
    GM::TimeElapse = 0.1f;
    // The pulse's phase is static and is set to 0, so that one draw of 0.1 s gives a known value.
    // With 5 s left it moves by -1, that is 10 radians per second.
    ZVBhv_HUDEx_Element_Timer::t = 0.0f;
    t.Remaining = 5.0f;
    Drawn(t);
    EXPECT_FLOAT_EQ(ZVBhv_HUDEx_Element_Timer::t, -1.0f);
    // The sine is brought to 0..1 and adds up to 127 to a base of 127. For -1 rad this is 0.079 *
    // 127.5, about 10, so the alpha is 137.
    const uint32_t pulse = 127 + uint32_t((std::sin(-1.0f) + 1.0f) * 0.5f * 255.0f * 0.5f);
    EXPECT_EQ(Calls({"Set2DColor"})[2], colour(0xFF000000u + pulse));
    t.Remaining = 0.0f;
    Drawn(t);
    // At zero the pulse stops and the digits stay in opaque red.
    EXPECT_EQ(Calls({"Set2DColor"})[2], colour(0xFF0000FFu));
    GM::TimeElapse = 0.0f;
}

} // namespace
