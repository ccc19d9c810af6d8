// The player's action targeting in a small room: helpers and what stands before them, guards
// offering takedowns, the availability and execution of the shown action, the aiming
// crosshair and where a takedown fits between the walls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "PlayerFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GameManagerFakes.h"
#include "support/TargetFakes.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

// Drives the player's targeting one pass at a time and checks what it leaves behind: the record
// handed to the HUD, the HUD's hold timer and replace flag, the request bits on the player and the
// spot chosen for a takedown. A fixture rebuilds the same room, player and camera for each test,
// and tests add boxes that carry fake behaviours to it. Rays through those boxes are cached, so a
// test that moves or adds a box between passes has to reset the cache first. The HUD can be told
// to keep a record, which separates what the targeting hands over from what it does with the
// record already on show. The last tests leave the pass aside and call the takedown placement
// directly, down to the box fitting.
extern int32_t __isp_cache_call__;

namespace {

// The device in use and the weapon in hand (-1: none), as the gear's machines leave them.
void SetActiveGear(ZVBhv_Player* p, int device, int weapon) {
    // Zero is a real device and a real weapon, so the test is for zero or more and only a negative
    // number empties the slot. State and type are written together; a type without its use or aim
    // state would describe gear that is not in hand.
    p->Gear.DeviceState = device >= 0 ? ZVBHV_PLR_GEAR_DS_USE : ZVBHV_PLR_GEAR_DS_NONE;
    p->Gear.CurrentDeviceType = device;
    p->Gear.WeaponState = weapon >= 0 ? ZVBHV_PLR_GEAR_WS_AIM : ZVBHV_PLR_GEAR_WS_NONE;
    p->Gear.CurrentWeaponType = weapon;
}

// One frame at 60 a second. The charge test counts in these frames, so its expected values divide
// by 60 as well.
constexpr float kTick = 1.0f / 60;
constexpr float kPi = 3.14159265f;
// Half the width of the room: its walls stand at plus and minus 60, which is why a guard at x = 54
// has 6 left to the wall in the placement tests.
constexpr float kRoom = 60.0f;
// Stamped into a ray by the box that stops it. The crosshair test finds it again as
// "SendTargeted:77", which proves that the element of the hit reached the guard.
constexpr int kCellWord = 77;

// Depth along the player camera's line of sight: a point is in front when its depth is
// positive. The light level is the test's.
class ViewGfx : public FakeGfxContext {
public:
    // Projects the point on the line from the eye to the look-at point and writes only z, leaving
    // x and y as they were. With the eye at (-20, 0, 5) looking along +x, a point at x = -25 gets
    // -5 and one at x = 30 gets 50. The two view points must differ, or the division is by zero.
    void TrsVector(MTH_VECTOR3* p) override {
        const MTH_VECTOR3 d{at.x - from.x, at.y - from.y, at.z - from.z};
        const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        p->z = ((p->x - from.x) * d.x + (p->y - from.y) * d.y + (p->z - from.z) * d.z) / l;
    }
    float GetDelMorLightLevel(sQENOBJECT*) override {
        // Counts the requests, so a test can tell that a suspended pass still fed the light
        // although it handed nothing to the HUD.
        ++lightAsked;
        return light;
    }
    MTH_VECTOR3 from{}, at{1, 0, 0};
    float light = 0.25f;
    int lightAsked = 0;
};

// The world: a room 120 wide (x and y in -60..60, walls 50 high) with its floor at z = 0; in
// it a corridor 4 wide along x (y = +-2 for x in 10..40) and a wall 1.5 high across y = -40
// (x in -5..5).
class TargetTest : public PlayerTest {
protected:
    // Builds the whole scene in dependency order: base fixture and maths first, then the world,
    // then the player who stands in it. Anything static that an earlier test could have changed is
    // put back to a known value before the call log is emptied.
    void SetUp() override {
        PlayerTest::SetUp();
        LogHandOvers(gm_);
        mthInitializeModule();
        Load(script_);
        WorldBuilder w;
        const float mn[3] = {-kRoom, -kRoom, 0}, mx[3] = {kRoom, kRoom, 50};
        w.Zone(mn, mx, ISP_ZONE_PORTAL, WorldBuilder::kAllSides & ~WorldBuilder::kCeiling);
        w.CellPerZone();
        Face(w, 1, 2, +1, {10, 2, 0}, {40, 2, 50});
        Face(w, 1, -2, -1, {10, -2, 0}, {40, -2, 50});
        Face(w, 1, -40, -1, {-5, -40, 0}, {5, -40, 1.5f});
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
        // Each table is a copy of the common operation table with only the ray entry replaced, so
        // the objects keep the other operations unchanged.
        boxTable_ = table;
        boxTable_.FillHitRay = &BoxRay;
        helperTable_ = table;
        helperTable_.FillHitRay = [](sQENOBJECT* o, sQENHITRAY* ray) {
            // Helper boxes answer one kind of query only. Rays of another kind pass through them,
            // so a helper does not block the line of sight or the measuring of walls as a crate
            // does.
            if (ray->QueryKind == 1) {
                BoxRay(o, ray);
            }
        };
        counterTable_ = table;
        counterTable_.FillHitRay = [](sQENOBJECT*, sQENHITRAY*) {};

        p_ = Player({0, 0, 0});
        t_ = &p_->Target;
        ZVBHV_PLR_SETTINGS& s = p_->GetSettings();
        // The three values differ from each other and from the defaults of the offers, so an
        // expected 50, 12 or 0.7 shows which setting a record took its limit from.
        s.SetFloat(PLRSET_FATALITY_DISTANCE, 50.0f);
        s.SetFloat(PLRSET_ROPE_ACTION_DISTANCE, 12.0f);
        s.SetFloat(PLRSET_ROPE_ACTION_ANGLE, 0.7f);
        // Every takedown gets the same box, 6 by 6 and 5 high, so that fitting does not depend on
        // which takedown the charge picks. Tests that care about the room overwrite all of them
        // again.
        for (int k = 0; k < PLRSET_TAKEDOWN_COUNT; ++k) {
            SetPlayerBox(k, {-3, -3, 0}, {3, 3, 5});
        }
        p_->pCurrentState = &p_->StateStay;
        Look({0, 0, 0}, {1, 0, 0});
        // The middle difficulty, which charges a takedown at 0.8 divided by the combos level per
        // second.
        ZVBhv_GameManager::PlayerData.Difficulty = 1;
        // The HUD record, the security list, the alert level and the pending links are shared by
        // all tests in the process. A guard left in the list by an earlier test would otherwise
        // become a candidate here.
        ZVBhv_GameManager::HUD.Target = {};
        ZVBhv_SecurityComponent::pFirstComponent = nullptr;
        ZVBhv_SecurityManager::m_GlobalAlertLevelEx = 0;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        plrPendingSetHelperTarget(nullptr);
        // These questions are asked along the way and are kept out of the log, so that tests can
        // compare the complete log with the one hand-over they expect.
        rec_.quiet = {"Helper.Flags", "Helper.Type",
                      "Gear.GetActiveDevice", "Gear.GetActiveWeapon"};
        // Cleared last, because building the scene may itself log calls.
        rec_.log.clear();
    }
    // Empties the shared records and links before the base fixture is torn down, so that nothing
    // static goes on naming objects of this test. The collision world ends before the base
    // teardown, the reverse of the order in which they were set up.
    void TearDown() override {
        ZVBhv_GameManager::HUD.Target = {};
        ZVBhv_SecurityComponent::pFirstComponent = nullptr;
        plrPendingSetLinks(nullptr, nullptr, nullptr);
        plrPendingSetHelperTarget(nullptr);
        qenISP_BVT_EndGame();
        PlayerTest::TearDown();
    }
    // Turns the two corners into the plain arrays the world builder takes. The axis is 0 for x and
    // 1 for y, so axis 1 at 2 is a wall lying in the plane y = 2.
    static void Face(WorldBuilder& w, int axis, float at, int side, MTH_VECTOR3 mn,
                     MTH_VECTOR3 mx) {
        const float a[3] = {mn.x, mn.y, mn.z}, b[3] = {mx.x, mx.y, mx.z};
        w.AxisFace(axis, at, side, a, b);
    }
    // The player stands at `at` and faces `dir` (horizontal), the eye 20 behind it and 5
    // up, looking the same way.
    void Look(const MTH_VECTOR3& at, const MTH_VECTOR3& dir) {
        // The direction must have length 1: the eye is placed by multiplying it by 20, so a longer
        // one would move the eye away and shift every distance the tests work out by hand.
        p_->Position = at;
        p_->StatusFlags |= PLR_STATUS_FREEMODE;
        p_->VisualAngle = 0.0f;
        // Facing a looks along (sin a, -cos a).
        p_->XYAngle = ZVBhv_Player::WrapAngle(std::atan2(dir.x, -dir.y));
        // The look-at point is 5 above the player's feet, as high as the eye, so the view line is
        // level. From the origin along +x it runs from (-20, 0, 5) through (0, 0, 5).
        sQENOBJ_CAMERA* view = p_->Camera.CameraData;
        view->From = {at.x - 20 * dir.x, at.y - 20 * dir.y, at.z + 5};
        view->At = {at.x, at.y, at.z + 5};
        p_->Camera.TargetHeadPos = {at.x, at.y, at.z + 5};
        // The fake graphics context keeps its own copy of the view. If it were not updated
        // together with the camera, the depth test would judge points against the previous view.
        gfx_.from = view->From;
        gfx_.at = view->At;
    }
    void SetPlayerBox(int id, const MTH_VECTOR3& mn, const MTH_VECTOR3& mx) {
        // Each takedown owns a block of settings of equal size, found by its number. The lower
        // corner fills three consecutive words and the upper corner three more, so index i of v is
        // a lower and 3 + i an upper coordinate.
        const int entry = PLRSET_TAKEDOWNS + id * PLRSET_TAKEDOWN_SIZE;
        const float v[6] = {mn.x, mn.y, mn.z, mx.x, mx.y, mx.z};
        for (int i = 0; i < 3; ++i) {
            p_->GetSettings().SetFloat(entry + PLRSET_TAKEDOWN_BOXMIN + i, v[i]);
            p_->GetSettings().SetFloat(entry + PLRSET_TAKEDOWN_BOXMAX + i, v[3 + i]);
        }
    }
    static void BoxRay(sQENOBJECT* o, sQENHITRAY* ray) {
        sMTHXFORM unit;
        mthX_BuildUnit(&unit);
        // The hit object from before the test is remembered so that the element is stamped only
        // when this box has just become the nearest hit. A box the ray misses, or meets behind a
        // nearer one, must leave the other object's element alone.
        const sQENOBJECT* before = ray->pHitObject;
        // The unit transform makes the box test work directly on world bounds, so these boxes stay
        // aligned with the axes whatever the object's own matrix says.
        qenGC_FillHitRayFromOBOX(o, ray, &unit, &Bound(o).WMin, &Bound(o).WMax);
        if (ray->pHitObject.get() == o && before != o) {
            ray->HitElement = kCellWord;
        }
    }
    // A box mn..mx with the operation table given (solid boxes by default); the object
    // stands at its centre unless placed.
    sQENOBJECT* Box(MTH_VECTOR3 mn, MTH_VECTOR3 mx, sQENVTABLE* vtable = nullptr,
                    const MTH_VECTOR3* at = nullptr) {
        // The bounds are derived from the corners: the centre is their middle and the radius half
        // the diagonal. A guard of 2 by 2 by 10 gets the square root of 1 + 1 + 25, about 5.2.
        const MTH_VECTOR3 c{(mn.x + mx.x) / 2, (mn.y + mx.y) / 2, (mn.z + mx.z) / 2};
        sQENOBJECT* o = Object(2, at ? *at : c);
        o->pVTable = vtable ? vtable : &boxTable_;
        sQENBOUNDVOL& b = Bound(o);
        b.WMin = mn;
        b.WMax = mx;
        b.WCenter = c;
        b.WRadius = std::sqrt((mx.x - c.x) * (mx.x - c.x) + (mx.y - c.y) * (mx.y - c.y) +
                              (mx.z - c.z) * (mx.z - c.z));
        // Drawn by default, since a guard that is not drawn is passed over as a candidate. Tests
        // of hidden objects clear the bit afterwards.
        o->Flags |= BHV_OBFLAG_DRAWN;
        qenISP_ObjectSetCollide(o, true);
        // Registered only once the bounds are filled in. The handle is kept per object because
        // taking the box out again needs the handle, not the object.
        handles_[o] = qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }
    // Takes a box out of the world (and every ray's cached answer with it).
    void Remove(sQENOBJECT* o) {
        // Expects an object made by Box that has not been removed yet; for another one the map
        // lookup would create an empty handle. The object itself and its place in the security
        // list are not touched here, so tests that loop over guards also empty the list.
        qenISP_ReleaseDynamic(handles_[o]);
        handles_.erase(o);
        qenISP_ResetHitRayCache();
    }
    FakeProp* Prop(sQENOBJECT* o, sQENZVCLASS& cls) {
        FakeProp* bhv = Attach<FakeProp>(o, cls);
        bhv->cls = &cls;
        return bhv;
    }
    // A helper box of half size `half` around `at`, belonging to a new object of the owner's
    // class that offers `offer` (type 25: nothing).
    FakeProp* Helper(const MTH_VECTOR3& at, const MTH_VECTOR3& half, sQENZVCLASS& ownerClass,
                     int32_t type, FakeProp** owner = nullptr) {
        // The box is what the action ray meets, while the action belongs to a second object placed
        // 10 further along +x. That offset gives the grapple test its expected direction from
        // helper to point.
        sQENOBJECT* h = Box({at.x - half.x, at.y - half.y, at.z - half.z},
                            {at.x + half.x, at.y + half.y, at.z + half.z}, &helperTable_);
        h->Flags &= ~BHV_OBFLAG_DRAWN;
        FakeProp* helper = Prop(h, helperClass_);
        FakeProp* o = Prop(Object(3, {at.x + 10, at.y, at.z}), ownerClass);
        // The type for no action doubles as a switch: the owner is then asked but answers that it
        // offers nothing. Otherwise it offers the type with a reach of 40 at any angle, enough for
        // a helper 30 ahead.
        o->offers = type != BHL_ACTION_TYPE_NONE;
        o->offer = {16, 40.0f, kPi, type, 0};
        // Links the helper to its owner. There is one pending set of links rather than one per
        // helper, so a test that makes several helpers works with the owner linked last.
        plrPendingSetLinks(o->GetObject(), nullptr, nullptr);
        if (owner) {
            *owner = o;
        }
        return helper;
    }
    // A guard at `at` facing `facing`, put at the head of the security list.
    FakeGuard* Guard(const MTH_VECTOR3& at, const MTH_VECTOR3& facing = {1, 0, 0}) {
        // Combines the standing body, its facing and its place in the list. Facing defaults to +x,
        // the way the player looks after set-up, so a guard ahead shows its back and can be taken
        // down.
        FakeGuard* g = Npc(at);
        g->Facing = facing;
        Enlist(g);
        return g;
    }
    // Puts a component at the head of the security list, as its start does.
    static void Enlist(ZVBhv_SecurityComponent* c) { c->ZVBhv_SecurityComponent::OnStartGame(); }
    // A guard standing at `at`, 2 wide and 10 high, outside the security list.
    FakeGuard* Npc(const MTH_VECTOR3& at) {
        // The object stands at its feet while the box reaches from there 10 up, so the position is
        // passed separately instead of being taken from the centre of the box.
        sQENOBJECT* o =
            Box({at.x - 1, at.y - 1, at.z}, {at.x + 1, at.y + 1, at.z + 10}, nullptr, &at);
        return Attach<FakeGuard>(o, FakeGuard::UCID);
    }
    static void Place(sQENOBJECT* o, const MTH_VECTOR3& at) {
        // The move works by an offset, so the current position is subtracted first. Boxes already
        // cached on a ray are not refreshed here; callers reset the ray cache when the move has to
        // be seen by rays.
        const MTH_VECTOR3 now = Position(o);
        Move(o, {at.x - now.x, at.y - now.y, at.z - now.z});
    }
    // The HUD keeps showing `record` whatever is handed in.
    void Show(const sBHLACTIONINFO& record) {
        // With the HUD kept on its record, a pass hands over a new one without replacing this one.
        // The pass then tests and executes the given record, which can describe cases that a
        // search through the scene would not produce.
        KeepShown(gm_, true);
        Overlay().Current = record;
    }
    // One pass of the targeting, with the action button touched or not.
    sBHLACTIONINFO& Pass(bool touched = false, float dt = kTick) {
        // The button condition is written before the update because the pass reads it while
        // running. It is set on each call, so a touch does not carry over to the next pass.
        p_->CondActionItemTouched.Set(touched ? ZVBHV_CONDITION_TRUE : ZVBHV_CONDITION_FALSE);
        t_->Update(dt, 1);
        // Gives the record the HUD shows, which differs from the one just handed over while the
        // HUD is told to keep its own. It is a reference, so read it before running another pass.
        return *ZVBhv_GameManager::HUD.GetTargetInfoPtr();
    }
    // The record handed to the HUD last.
    static const sBHLACTIONINFO& Handed() { return ZVBhv_GameManager::HUD.Target.Pending; }
    static ZVBhv_HUDTarget& Overlay() { return ZVBhv_GameManager::HUD.Target; }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    ZVBhv_PlayerTarget* t_ = nullptr;
    ViewGfx gfx_;
    GameManagerRecorder gm_;
    sQENVTABLE boxTable_{}, helperTable_{}, counterTable_{};
    std::map<sQENOBJECT*, void*> handles_;
    // The classes share one fake behaviour and differ only in their class number, so any
    // difference in how the targeting treats two props comes from that number.
    sQENZVCLASS helperClass_ = fakeClassOf<FakeProp>(BHVCLASS_Helper);
    sQENZVCLASS plainClass_ = fakeClassOf<FakeProp>(BHVCLASS_Basic);
    sQENZVCLASS airVentClass_ = fakeClassOf<FakeProp>(BHVCLASS_EnterAirVent);
    sQENZVCLASS grappleClass_ = fakeClassOf<FakeProp>(BHVCLASS_GrapplePoint);
    sQENZVCLASS searchableClass_ = fakeClassOf<FakeProp>(BHVCLASS_Searchable);
    sQENZVCLASS cupboardClass_ = fakeClassOf<FakeProp>(BHVCLASS_Cupboard);
};

// The argument is written out three times, so an expression such as a pass is run three times,
// once for each coordinate. Use it that way only where repeated passes change nothing.
#define EXPECT_AT(v, ex, ey, ez)                                                                   \
    do {                                                                                           \
        EXPECT_NEAR((v).x, ex, 1e-3f);                                                             \
        EXPECT_NEAR((v).y, ey, 1e-3f);                                                             \
        EXPECT_NEAR((v).z, ez, 1e-3f);                                                             \
    } while (0)

// --- Creation --------------------------------------------------------------------------------

TEST_F(TargetTest, CreateTakesTheCombosLevelFromTheScriptAndTheSettingsWords) {
    struct Case {
        int64_t exported;
        uint32_t want;
    } cases[] = {{-1, 3}, {5, 5}, {0, 0}};
    // A negative export stands for none and gives 3, while 0 is a valid level and must be kept.
    // Zero is the case that tells "not given" from "given as nothing".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exported);
        PlayerScript s;
        s.combosLevel = c.exported;
        rig_.reset(); // the rigs share their memory: one at a time
        // The player and target pointers are not fetched again after the reload; the test relies
        // on the new rig occupying the same memory as the one just released.
        Load(s);
        for (int i = 0; i < 4; ++i) {
            p_->GetSettings().SetWord(PLRSET_TARGETWORDS + i, 100 + uint32_t(i));
        }
        // Leftover values are planted first, so the checks show that creation clears the flags,
        // the charge and the suspension itself, yet leaves the bit that keeps a takedown's charge.
        t_->Flags = ZVBHV_PLR_TARGET_DISABLED;
        t_->FrameFlags = ZVBHV_PLR_TARGET_SUSPENDED | ZVBHV_PLR_TARGET_KEEPFATALITY;
        t_->Charge = 0.5f;
        t_->Create(p_);
        EXPECT_EQ(t_->CombosLevel, c.want);
        EXPECT_EQ(t_->CombosLevelCopy[0], c.want);
        EXPECT_EQ(t_->CombosLevelCopy[1], c.want);
        EXPECT_EQ(t_->Charge, 0.0f);
        EXPECT_EQ(t_->Flags, 0u);
        EXPECT_EQ(t_->FrameFlags, ZVBHV_PLR_TARGET_KEEPFATALITY);
        // In the record's order: words 1263, 1266, 1264, 1265.
        EXPECT_EQ(std::vector<uint32_t>(t_->Info.SettingWords, t_->Info.SettingWords + 4),
                  (std::vector<uint32_t>{100, 103, 101, 102}));
        EXPECT_EQ(t_->pObject.get(), p_->GetObject());
        EXPECT_EQ(t_->pCamera.get(), &p_->Camera);
    }
    // Run once, after the last case, to check that all three back references are let go.
    t_->Destroy();
    EXPECT_EQ(t_->pPlayer.get(), nullptr);
    EXPECT_EQ(t_->pObject.get(), nullptr);
    EXPECT_EQ(t_->pCamera.get(), nullptr);
}

// --- The frame pass --------------------------------------------------------------------------

TEST_F(TargetTest, EveryPassFeedsTheLightLevelAndEndsByClearingTheContextualBit) {
    // Both low bits are set so that the expected 2 shows that just the lowest one is cleared. The
    // body search bit also has to go, because no search is shown and the button is not held.
    p_->ContextAction = 0x3;
    p_->ControlFlags |= PLR_CONTROL_BODYSEARCH;
    const sBHLACTIONINFO& shown = Pass();
    EXPECT_EQ(rec_.log, (std::vector<std::string>{"HUD.SetTargetInfo:25"}));
    EXPECT_EQ(gfx_.lightAsked, 1);
    EXPECT_EQ(p_->ContextAction, 0x2u);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_BODYSEARCH, 0u);
    // The reset record: nothing offered within 50, any angle, not measured.
    EXPECT_EQ(shown.ActionType, BHL_ACTION_TYPE_NONE);
    EXPECT_EQ(shown.MaxDistance, 50.0f);
    EXPECT_FLOAT_EQ(shown.MaxAngle, kPi);
    EXPECT_EQ(shown.SquaredDistance, -1.0f);
    EXPECT_EQ(shown.FrameTime, kTick);
    EXPECT_EQ(shown.pPlayer.get(), p_);

    // Suspended by the gear: the light is still fed, nothing else runs.
    rec_.log.clear();
    p_->ContextAction = 0x3;
    // A suspended pass still uses up the bit that keeps the charge, while the suspension itself
    // stays until something else lifts it. The context bits remain 3, as the end of the pass is
    // not reached.
    t_->FrameFlags = ZVBHV_PLR_TARGET_SUSPENDED | ZVBHV_PLR_TARGET_KEEPFATALITY;
    Pass();
    EXPECT_TRUE(rec_.log.empty());
    EXPECT_EQ(gfx_.lightAsked, 2);
    EXPECT_EQ(p_->ContextAction, 0x3u);
    EXPECT_EQ(t_->FrameFlags, ZVBHV_PLR_TARGET_SUSPENDED);
}

TEST_F(TargetTest, DisabledTargetingShowsNothingAndOffersNoTakedown) {
    // This guard would be offered in each case, so an empty record can only come from the switch
    // under test.
    Guard({20, 0, 0});
    struct Case {
        const char* why;
        std::function<void()> set, reset;
    } cases[] = {
        {"disabled by a state", [&] { t_->Flags = ZVBHV_PLR_TARGET_DISABLED; },
         [&] { t_->Flags = 0; }},
        {"an automatic message waits", [&] { p_->MsgAvailable = 2; },
         [&] { p_->MsgAvailable = 0; }},
        {"the spy camera is in use", [&] { SetActiveGear(p_, 2, -1); },
         [&] { SetActiveGear(p_, -1, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        c.set();
        // Kept, so that the hold timer is the targeting's (a replacement restarts it).
        KeepShown(gm_, true);
        // Set to a value the targeting has to bring down to 0, which lets the shown record go
        // without waiting.
        Overlay().HoldTimer = 0.5f;
        Pass();
        EXPECT_EQ(Handed().DisplayFlags, BHL_DISPLAY_DISABLED);
        EXPECT_EQ(Handed().ActionType, BHL_ACTION_TYPE_NONE);
        EXPECT_EQ(Overlay().HoldTimer, 0.0f);
        // Once the HUD follows the hand-overs again and the reason is withdrawn, the very next
        // pass must offer the takedown. Disabling therefore leaves nothing behind.
        KeepShown(gm_, false);
        c.reset();
        EXPECT_EQ(Pass().ActionType, BHL_ACTION_TYPE_TAKEDOWN);
    }
    // Another device does not disable it.
    SetActiveGear(p_, 1, -1);
    EXPECT_EQ(Pass().ActionType, BHL_ACTION_TYPE_TAKEDOWN);
}

// --- Helpers ---------------------------------------------------------------------------------

TEST_F(TargetTest, AHelperOffersItsObjectsActionWhereThePlayerMustStand) {
    FakeProp* owner = nullptr;
    FakeProp* helper = Helper({30, 0, 0}, {2, 2, 6}, cupboardClass_, 0, &owner);
    // The helper object turned a quarter: its x axis along +y.
    sMTHMATRIX43& m = helper->GetObject()->pVTable->GetXFormPtr(helper->GetObject())->Ref;
    // A quarter turn makes the expected direction distinguishable: the x axis points along +y, so
    // its negation is (0, -1, 0). Without the turn the answer would lie along the player's own
    // line of sight.
    m.m[0][0] = 0;
    m.m[0][1] = 1;
    m.m[1][0] = -1;
    m.m[1][1] = 0;
    rec_.Answer("Helper.Type", 0.0f);
    const sBHLACTIONINFO& shown = Pass();
    EXPECT_EQ(owner->asked, 1);
    EXPECT_EQ(shown.ActionType, 0);
    EXPECT_EQ(shown.pHelper.get(), helper);
    EXPECT_EQ(shown.DisplayFlags, BHL_DISPLAY_SHOWN);
    // A point helper: the target is the helper's position; the direction its negated x axis.
    EXPECT_AT(shown.ActionRay.HitPoint, 30, 0, 0);
    EXPECT_AT(shown.ActionRay.HitNormal, 0, -1, 0);
    // The distance runs from the point at eye height above the player, (0, 0, 5), to the helper at
    // (30, 0, 0): 900 + 25 = 925, or about 30.41.
    EXPECT_EQ(shown.SquaredDistance, 30.0f * 30.0f + 25.0f);
    // A helper of another type keeps the point the ray met.
    rec_.Answer("Helper.Type", 1.0f);
    // The helper's box begins at x = 28 and the action ray travels at height 5, so that is where
    // it meets the box.
    EXPECT_AT(Pass().ActionRay.HitPoint, 28, 0, 5);
    rec_.Answer("Helper.Type", 0.0f);

    // Locked: shown red, and dimmed.
    owner->offer.ObjectFlags = BHL_ACTION_LOCKED;
    // The lock dims the action although the player is within its reach of 40 and any angle is
    // accepted.
    EXPECT_EQ(Pass().DisplayFlags, BHL_DISPLAY_SHOWN | BHL_DISPLAY_LOCKED | BHL_DISPLAY_DIMMED);
    // The next frame starts from no flags.
    owner->offers = false;
    EXPECT_EQ(Pass().ObjectFlags, 0u);
    owner->offers = true;
    owner->offer.ObjectFlags = 0;

    // Shown within 20 beyond its reach (the player is 30.41 from it), dimmed until in reach;
    // farther, or standing behind the camera, the object's values stay without being shown.
    owner->offer.MaxDistance = 10.5f;
    // A reach of 10.5 plus the margin of 20 is 30.5, just more than 30.41, so the action is shown.
    // With 10.3 the sum is 30.3 and it is not, though its type and reach still stand in the
    // record.
    EXPECT_EQ(Pass().DisplayFlags, BHL_DISPLAY_SHOWN | BHL_DISPLAY_DIMMED);
    owner->offer.MaxDistance = 10.3f;
    const sBHLACTIONINFO& far = Pass();
    EXPECT_EQ(far.DisplayFlags, BHL_DISPLAY_DIMMED);
    EXPECT_EQ(far.ActionType, 0);
    EXPECT_EQ(far.MaxDistance, 10.3f);
    owner->offer.MaxDistance = 40.0f;
    const MTH_VECTOR3 behind{-30, 0, 0};
    // The eye stands at x = -20, so a target at x = -30 has a depth of -10 and counts as behind
    // the camera.
    plrPendingSetHelperTarget(&behind);
    EXPECT_EQ(Pass().DisplayFlags & BHL_DISPLAY_SHOWN, 0u);
    plrPendingSetHelperTarget(nullptr);

    // An object that offers nothing: nothing, and the HUD lets the shown record go when it
    // names this helper.
    owner->offers = false;
    Overlay().HoldTimer = 0.5f;
    KeepShown(gm_, true);
    // The hold timer is cut only when the record on show names the helper that has nothing to
    // offer. The second half names the owner instead, and the timer keeps its 0.5.
    Overlay().Current.pHelper = helper;
    EXPECT_EQ(Pass().pHelper.get(), helper);
    EXPECT_EQ(Handed().ActionType, BHL_ACTION_TYPE_NONE);
    EXPECT_EQ(Overlay().HoldTimer, 0.0f);
    Overlay().HoldTimer = 0.5f;
    Overlay().Current.pHelper = owner;
    Pass();
    EXPECT_EQ(Overlay().HoldTimer, 0.5f);

    // Without a linked object the helper gives nothing and nobody is asked.
    plrPendingSetLinks(nullptr, nullptr, nullptr);
    owner->offers = true;
    const int asked = owner->asked;
    Pass();
    EXPECT_EQ(Handed().ActionType, BHL_ACTION_TYPE_NONE);
    // The helper that was met is still named in the record, so the HUD can tell which one gave
    // nothing.
    EXPECT_EQ(Handed().pHelper.get(), helper);
    EXPECT_EQ(owner->asked, asked);
}

// The line of sight from the eye to the helper's position, passing under the action ray.
TEST_F(TargetTest, AHelperBehindAnotherObjectIsHiddenUnlessItIsAnAirVent) {
    // Eye (-20, 0, 5), helper at (30, 0, 0): the sight line is at z = 1 at x = 20.
    struct Case {
        const char* name;
        float crateFrom, crateTo; // along x, z below 1.5 (or 0.2 near the helper)
        bool airVent;
        bool shown;
    } cases[] = {
        {"nothing between", 0, 0, false, true},
        {"a crate at 80 % of the way", 20, 22, false, false},
        {"an air vent is never hidden", 20, 22, true, true},
        {"a crate at 98 % of the way", 28.8f, 29.2f, false, false},
        {"a crate at 99.2 % of the way", 29.6f, 29.8f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProp* owner = nullptr;
        FakeProp* helper =
            Helper({30, 0, 0}, {2, 2, 6}, c.airVent ? airVentClass_ : plainClass_, 2, &owner);
        // The crate's height keeps it under the action ray at height 5 while it still cuts the
        // falling line of sight. That line drops 1 for every 10 along x: at x = 20 it is at 1,
        // below the crate's 1.5, and at 28.8 it is at 0.12, below 0.2.
        sQENOBJECT* crate =
            c.crateTo > c.crateFrom
                ? Box({c.crateFrom, -2, -5}, {c.crateTo, 2, c.crateFrom > 25 ? 0.2f : 1.5f})
                : nullptr;
        // The crate is new to the world, and rays cached by the previous case would not know about
        // it.
        qenISP_ResetHitRayCache();
        const sBHLACTIONINFO& shown = Pass();
        // The crate at 28.8 is met at 48.8 of 50, or 97.6 % of the way, and hides the helper; the
        // one at 29.6 is met at 99.2 % and does not. The limit lies between, so that something
        // touching the helper does not hide it.
        EXPECT_EQ(shown.DisplayFlags, c.shown ? BHL_DISPLAY_SHOWN : 0u);
        // A hidden helper's owner is not even asked, which shows that the line of sight is tested
        // before the offer.
        EXPECT_EQ(owner->asked, c.shown ? 1 : 0);
        EXPECT_EQ(shown.ActionType, c.shown ? 2 : BHL_ACTION_TYPE_NONE);
        if (crate) {
            Remove(crate);
        }
        Remove(helper->GetObject());
    }
}

TEST_F(TargetTest, AnAirVentBehindALowWallIsShownAndOtherHelpersAreNot) {
    // Looking along -y at a helper beyond the wall at y = -40 (1.5 high).
    Look({0, -5, 0}, {0, -1, 0});
    FakeProp* owner = nullptr;
    FakeProp* vent = Helper({0, -50, 0}, {2, 2, 6}, airVentClass_, 7, &owner);
    // The eye is at (0, 15, 5), so the sight line to (0, -50, 0) crosses y = -40 at a height of
    // about 0.77, below the wall's 1.5. The level action ray at height 5 passes over it and meets
    // the vent's box.
    EXPECT_EQ(Pass().DisplayFlags & BHL_DISPLAY_SHOWN, BHL_DISPLAY_SHOWN);
    Remove(vent->GetObject());
    Helper({0, -50, 0}, {2, 2, 6}, plainClass_, 7, &owner);
    EXPECT_EQ(Pass().DisplayFlags, 0u);
    EXPECT_EQ(owner->asked, 0);
}

TEST_F(TargetTest, AGrapplePointOffersItsRopeByKind) {
    FakeProp* point = nullptr;
    // The owner itself has nothing to offer: the rope comes from the point's kind and the player's
    // settings, and the count of questions to the owner stays 0 at the end.
    Helper({30, 0, 0}, {2, 2, 6}, grappleClass_, BHL_ACTION_TYPE_NONE, &point);
    rec_.Answer("GrapplePoint.PlayerCanActionate", 1.0f);
    struct Case {
        int kind;
        int32_t type;
        float angle;
    } cases[] = {{0, 3, 0.7f}, {1, 12, kPi}, {2, 17, 0.7f}, {3, BHL_ACTION_TYPE_NONE, kPi}};
    // Kinds 0 and 2 take their angle from the settings while kind 1 accepts any. Kind 3 is unknown
    // and keeps the defaults of an empty record, 50 and any angle, yet the record is still marked
    // as shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        rec_.Answer("GrapplePoint.Kind", float(c.kind));
        const sBHLACTIONINFO& shown = Pass();
        EXPECT_EQ(shown.ActionType, c.type);
        EXPECT_EQ(shown.DisplayFlags, BHL_DISPLAY_SHOWN);
        EXPECT_FLOAT_EQ(shown.MaxAngle, c.angle);
        // The helper is 30 away, beyond the rope's 12, and is still not dimmed: a rope is not
        // tested against its reach.
        EXPECT_EQ(shown.MaxDistance, c.type == BHL_ACTION_TYPE_NONE ? 50.0f : 12.0f);
        // Standing at the helper, facing the point (10 beyond it).
        EXPECT_AT(shown.ActionRay.HitPoint, 30, 0, 0);
        EXPECT_AT(shown.ActionRay.HitNormal, 1, 0, 0);
        // The record names the grapple point and not the helper the ray met, unlike the other
        // actions.
        EXPECT_EQ(shown.pHelper.get(), point);
    }
    EXPECT_EQ(point->asked, 0);
    for (ZVBhv_PlayerState* s : {static_cast<ZVBhv_PlayerState*>(&p_->StateClimb),
                                 static_cast<ZVBhv_PlayerState*>(&p_->StateRopeAlongG),
                                 static_cast<ZVBhv_PlayerState*>(&p_->StateRopeCeiling)}) {
        p_->pCurrentState = s;
        // While climbing or hanging on a rope the player is offered no further rope, so the record
        // carries no flags at all.
        EXPECT_EQ(Pass().DisplayFlags, 0u);
    }
}

// --- Takedowns -------------------------------------------------------------------------------

TEST_F(TargetTest, TheNearestGuardInTheListIsTheCandidateTheFirstOfEqualOnes) {
    // A height difference of 5 is accepted and 5.5 is not, in both directions. The reach is
    // exclusive: 49.9 counts and 50 does not.
    struct Guy {
        MTH_VECTOR3 at;
        bool hidden = false;
        int scType = 2;
    };
    struct Case {
        const char* name;
        std::vector<Guy> list;
        int candidate; // index in the list, -1 none
    } cases[] = {
        {"equal distances, first wins", {{{20, 10, 0}}, {{20, -10, 0}}}, 0},
        {"equal distances, first wins (other order)", {{{20, -10, 0}}, {{20, 10, 0}}}, 0},
        {"a later strictly nearer one wins", {{{20, 10, 0}}, {{19.9f, -10, 0}}}, 1},
        {"5 above still counts", {{{20, 0, 5}}}, 0},
        {"5.5 above does not", {{{20, 0, 5.5f}}}, -1},
        {"5.5 below does not", {{{20, 0, -5.5f}}}, -1},
        {"hidden", {{{20, 0, 0}, true}}, -1},
        {"a drone", {{{20, 0, 0}, false, 3}}, -1},
        {"just within reach", {{{49.9f, 0, 0}}}, 0},
        {"at the reach", {{{50, 0, 0}}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FakeGuard*> guards;
        // Guards of the previous case are only taken out of the collision world, so the list is
        // emptied here before the new ones are put in.
        ZVBhv_SecurityComponent::pFirstComponent = nullptr;
        for (const Guy& g : c.list) {
            FakeGuard* npc = Npc(g.at);
            npc->scType = g.scType;
            if (g.hidden) {
                npc->GetObject()->Flags &= ~BHV_OBFLAG_DRAWN;
            }
            guards.push_back(npc);
        }
        // Each start puts its component first: the last one started leads the list.
        for (auto g = guards.rbegin(); g != guards.rend(); ++g) {
            Enlist(*g);
        }
        // A device first in the list is passed over.
        FakeDevice* device = Attach<FakeDevice>(Box({5, 5, 0}, {6, 6, 1}), FakeDevice::UCID);
        Enlist(device);
        // At (20, 10) and (20, -10) the distances are equal, about 22.36, and the first is kept;
        // (19.9, -10) is about 22.27 and replaces it. The comparison is therefore strict.
        const sBHLACTIONINFO& shown = Pass();
        if (c.candidate < 0) {
            EXPECT_EQ(shown.pHelper.get(), nullptr);
            EXPECT_EQ(shown.ActionType, BHL_ACTION_TYPE_NONE);
        } else {
            EXPECT_EQ(shown.pHelper.get(), guards[size_t(c.candidate)]);
            EXPECT_EQ(shown.ActionType, BHL_ACTION_TYPE_TAKEDOWN);
        }
        for (FakeGuard* g : guards) {
            Remove(g->GetObject());
        }
        Remove(device->GetObject());
    }
}

TEST_F(TargetTest, ATakedownIsOfferedBehindAnUnawareGuardOnly) {
    FakeGuard* guard = Guard({20, 0, 0});
    const sBHLACTIONINFO& offered = Pass();
    EXPECT_EQ(offered.ActionType, BHL_ACTION_TYPE_TAKEDOWN);
    EXPECT_EQ(offered.pHelper.get(), guard);
    EXPECT_EQ(offered.DisplayFlags, BHL_DISPLAY_SHOWN);
    EXPECT_FLOAT_EQ(offered.MaxAngle, kPi);
    EXPECT_EQ(offered.MaxDistance, 50.0f);
    // The target is the guard's head; the direction horizontal, from the player to it.
    EXPECT_AT(offered.ActionRay.HitPoint, 20, 0, 5);
    EXPECT_AT(offered.ActionRay.HitNormal, 1, 0, 0);

    // Three effects are told apart for each refusal: whether the takedown is handed over, whether
    // the HUD is asked to replace its record, and what becomes of the hold timer. A head out of
    // view asks for no replacement, and a wrong stance also sets the timer to -1.
    struct Case {
        const char* why;
        std::function<void()> set, reset;
        bool offered, replace;
        float hold;
    } cases[] = {
        {"offered", [] {}, [] {}, true, false, 0.5f},
        {"an alert runs", [&] { ZVBhv_SecurityManager::m_GlobalAlertLevelEx = 1; },
         [&] { ZVBhv_SecurityManager::m_GlobalAlertLevelEx = 0; }, false, true, 0.5f},
        {"warnings without an alarm", [&] { ZVBhv_SecurityManager::m_GlobalAlertLevelEx = -1; },
         [&] { ZVBhv_SecurityManager::m_GlobalAlertLevelEx = 0; }, true, false, 0.5f},
        {"takedowns switched off", [&] { p_->ControlFlags &= ~PLR_CONTROL_FATALITIES; },
         [&] { p_->ControlFlags |= PLR_CONTROL_FATALITIES; }, false, true, 0.5f},
        {"its task forbids it", [&] { guard->fatalityAble = 0; }, [&] { guard->fatalityAble = 1; },
         false, true, 0.5f},
        {"on stairs", [&] { guard->onStairs = 1; }, [&] { guard->onStairs = 0; }, false, true,
         0.5f},
        {"it has detected something", [&] { guard->DetectionLevel = 1; },
         [&] { guard->DetectionLevel = 0; }, false, true, 0.5f},
        {"its head is behind the camera",
         [&] {
             // The head is given relative to the guard at x = 20, so this puts it at x = -25,
             // which is 5 behind the eye.
             guard->head = {-45, 0, 5};
         },
         [&] {
             guard->head = {0, 0, 5};
         },
         false, false, 0.5f},
        {"crouching", [&] { p_->pCurrentState = &p_->StateStayC; },
         [&] { p_->pCurrentState = &p_->StateStay; }, false, true, -1.0f},
        {"hanging along a wall", [&] { p_->pCurrentState = &p_->StateAlongS; },
         [&] { p_->pCurrentState = &p_->StateStay; }, false, true, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        c.set();
        // The replace flag stays set once raised, so it is cleared before every case to belong to
        // that case alone.
        Overlay().Flags = 0;
        // Kept, so that the hold timer is the targeting's (a replacement restarts it).
        KeepShown(gm_, true);
        Overlay().HoldTimer = 0.5f;
        Pass();
        EXPECT_EQ(Handed().ActionType, c.offered ? BHL_ACTION_TYPE_TAKEDOWN : BHL_ACTION_TYPE_NONE);
        EXPECT_EQ(Overlay().Flags, c.replace ? HUDTARGET_REPLACE : 0u);
        EXPECT_EQ(Overlay().HoldTimer, c.hold);
        c.reset();
    }
    KeepShown(gm_, false);
    // Standing, walking in four directions and stopping all allow the takedown; crouching and
    // hanging along a wall were refused above.
    for (ZVBhv_PlayerState* s :
         std::vector<ZVBhv_PlayerState*>{&p_->StateStay, &p_->StateMoveB, &p_->StateMoveF,
                                         &p_->StateMoveL, &p_->StateMoveR, &p_->StateStopF}) {
        p_->pCurrentState = s;
        EXPECT_EQ(Pass().ActionType, BHL_ACTION_TYPE_TAKEDOWN);
    }
}

// The pass itself also lets a shown record go once its helper is switched off.
TEST_F(TargetTest, ASwitchedOffHelperGivesWayInThePass) {
    Guard({20, 0, 0});
    // An empty action is shown on purpose, so that nothing but the state of the helper can cause
    // the replacement.
    sBHLACTIONINFO record{};
    record.ActionType = BHL_ACTION_TYPE_NONE;
    record.pHelper = Prop(Object(3, {10, 0, 0}), helperClass_);
    // The fake answers 2 for a helper that is switched on and 1 for one that is switched off. The
    // guard is handed over in both rounds, since letting the old record go does not stop the
    // search.
    for (float flags : {2.0f, 1.0f}) {
        rec_.Answer("Helper.Flags", flags);
        Show(record);
        Overlay().Flags = 0;
        EXPECT_EQ(Pass().ActionType, BHL_ACTION_TYPE_NONE);
        EXPECT_EQ(Handed().ActionType, BHL_ACTION_TYPE_TAKEDOWN);
        EXPECT_EQ(Overlay().Flags, flags == 2.0f ? 0u : HUDTARGET_REPLACE);
    }
}

TEST_F(TargetTest, AWallBetweenHidesTheGuardWithoutTouchingTheHud) {
    // In the corridor, looking across its wall at y = 2 towards a guard beyond it.
    Look({25, 0, 0}, {0, 1, 0});
    // Facing away and only 10 off, the guard would be offered if the wall at y = 2 did not stand
    // between. Unlike an alert or a forbidden task, a blocked view leaves the flag and the timer
    // of the shown record alone.
    Guard({25, 10, 0}, {0, 1, 0});
    KeepShown(gm_, true);
    Overlay().HoldTimer = 0.5f;
    Pass();
    EXPECT_EQ(Handed().ActionType, BHL_ACTION_TYPE_NONE);
    EXPECT_EQ(Overlay().Flags, 0u);
    EXPECT_EQ(Overlay().HoldTimer, 0.5f);
    // Without a takedown none is placed.
    EXPECT_EQ(t_->FatalityA, -1);
}

TEST_F(TargetTest, TheShownTakedownNeedsTheGuardFacingAwayAheadAndNoStairsUnderfoot) {
    FakeGuard* guard = Guard({20, 0, 0});
    sQENOBJECT* stairs = qenOB_Create(QEN_OBJECT_SPRITE, 2, 0);
    ASSERT_NE(stairs, nullptr);
    sQENOBJ_SPRITE* sprite = qenOB_SPRITE_Record(stairs);
    // A flat square 10 wide, placed half a unit above the floor under the player's feet. Only the
    // surface value changes between cases, so it decides alone what the player is standing on.
    const float x[4] = {-5, 5, 5, -5}, y[4] = {-5, -5, 5, 5};
    std::memcpy(sprite->x, x, sizeof x);
    std::memcpy(sprite->y, y, sizeof y);
    MTH_VECTOR3 under{0, 0, 0.5f};
    // The position comes first, so that the bounds and the transform worked out next describe
    // where the sprite lies when it is registered.
    stairs->pVTable->SetPosition(stairs, &under);
    stairs->pVTable->UpdateOBound(stairs);
    stairs->pVTable->UpdateXForm(stairs);
    qenISP_ObjectSetCollide(stairs, true);
    qenISP_RegisterDynamic(stairs, ISP_DLOC_GROUP_TREE);
    // The facing must have a positive share along the direction to the guard: sideways gives 0 and
    // is refused, 0.01 is enough. The player's own angle is limited too: a guard at (20, 28.6) is
    // 55 degrees aside and accepted, one at (20, 37.6) is 62 degrees and refused.
    struct Case {
        const char* why;
        MTH_VECTOR3 facing;
        MTH_VECTOR3 at;
        uint32_t surface;
        bool possible;
    } cases[] = {
        {"facing away", {1, 0, 0}, {20, 0, 0}, 0, true},
        {"facing the player", {-1, 0, 0}, {20, 0, 0}, 0, false},
        {"facing sideways", {0, 1, 0}, {20, 0, 0}, 0, false},
        {"just facing away", {0.01f, 0.99995f, 0}, {20, 0, 0}, 0, true},
        {"55 degrees off the facing", {0.57f, 0.82f, 0}, {20, 28.6f, 0}, 0, true},
        {"62 degrees off the facing", {0.47f, 0.88f, 0}, {20, 37.6f, 0}, 0, false},
        {"over stairs", {1, 0, 0}, {20, 0, 0}, 10, false},
        // A surface byte the table does not name is not stairs, and nothing past the table
        // is read.
        {"over surface 200", {1, 0, 0}, {20, 0, 0}, 200, true},
        {"over a plain sprite", {1, 0, 0}, {20, 0, 0}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        guard->Facing = c.facing;
        Place(guard->GetObject(), c.at);
        stairs->LevelFileWord = c.surface;
        qenISP_ResetHitRayCache();
        t_->Charge = 0.0f;
        const sBHLACTIONINFO& shown = Pass(true);
        // The takedown is still on offer in the refused cases as well; being impossible only dims
        // it. Hence the hard check before the flags are compared.
        ASSERT_EQ(shown.ActionType, BHL_ACTION_TYPE_TAKEDOWN);
        EXPECT_EQ(shown.DisplayFlags & BHL_DISPLAY_DIMMED, c.possible ? 0u : BHL_DISPLAY_DIMMED);
        EXPECT_EQ(t_->FrameFlags, c.possible ? ZVBHV_PLR_TARGET_KEEPFATALITY : 0u);
        EXPECT_EQ(t_->Charge > 0.0f, c.possible);
        // The button takes the guard down only when it is possible, placing it first.
        EXPECT_EQ(p_->StatusFlags & PLR_STATUS_CAN_FATALITY,
                  c.possible ? PLR_STATUS_CAN_FATALITY : 0u);
        EXPECT_EQ(t_->FatalityA != -1, c.possible);
        // Both the permission and the chosen takedown would survive into the next case and make a
        // refused one look accepted.
        p_->StatusFlags &= ~PLR_STATUS_CAN_FATALITY;
        t_->FatalityA = -1;
    }
}

TEST_F(TargetTest, AShownTakedownThatIsLockedOrOnThePlayerIsDimmed) {
    FakeGuard* guard = Npc({20, 0, 0});
    sBHLACTIONINFO record{};
    // The record is built by hand and its guard is not in the security list, so these checks
    // concern the shown record alone.
    record.ActionType = BHL_ACTION_TYPE_TAKEDOWN;
    record.pHelper = guard;
    record.ObjectFlags = BHL_ACTION_LOCKED;
    Show(record);
    EXPECT_NE(Pass(true).DisplayFlags & BHL_DISPLAY_DIMMED, 0u);
    record.ObjectFlags = 0;
    // So close to the player there is no usable direction to the guard, so the takedown is dimmed.
    // At 0.0002 the direction counts again and the takedown is allowed.
    Place(guard->GetObject(), {0, 0.00005f, 0});
    Show(record);
    EXPECT_NE(Pass(true).DisplayFlags & BHL_DISPLAY_DIMMED, 0u);
    Place(guard->GetObject(), {0.0002f, 0, 0});
    guard->Facing = {1, 0, 0};
    Show(record);
    EXPECT_EQ(Pass(true).DisplayFlags & BHL_DISPLAY_DIMMED, 0u);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_CAN_FATALITY, 0u);
    // A record naming something that is not a guard offers no takedown.
    record.pHelper = Prop(Object(3, {20, 0, 0}), plainClass_);
    Show(record);
    EXPECT_NE(Pass().DisplayFlags & BHL_DISPLAY_DIMMED, 0u);
}

// The charge grows by k / combos level a second (k = 0.4, 0.8, 1.1 by difficulty) while the
// takedown stays possible, up to 1.0.
TEST_F(TargetTest, TheTakedownChargeGrowsWithTheDifficultyAndStopsAtOne) {
    Guard({20, 0, 0});
    // One frame at the middle difficulty with 3 combos adds 0.8 / 3 / 60, about 0.00444. After 224
    // frames that is 0.9956, and 226 would be 1.0044 and is cut to 1. The 225th frame lands on 1
    // itself, where rounding could go either way, so it is not used.
    struct Case {
        uint32_t difficulty, combos;
        int frames;
        float charge;
    } cases[] = {
        {1, 3, 224, 224 * 0.8f / 3 / 60},
        {1, 3, 226, 1.0f},
        {0, 3, 60, 0.4f / 3},
        {2, 3, 60, 1.1f / 3},
        {1, 1, 60, 0.8f},
        // A damaged profile's difficulty charges as the hardest.
        {7, 3, 60, 1.1f / 3},
        // A combos level of 0 fills it at once.
        {1, 0, 1, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.difficulty << " " << c.combos << " " << c.frames);
        ZVBhv_GameManager::PlayerData.Difficulty = c.difficulty;
        t_->CombosLevel = c.combos;
        // The loop starts from zero each time, because the charge builds up over passes and is not
        // reset by a change of difficulty.
        t_->Charge = 0.0f;
        for (int i = 0; i < c.frames; ++i) {
            Pass();
        }
        EXPECT_NEAR(t_->Charge, c.charge, 2e-4f);
        EXPECT_LE(t_->Charge, 1.0f);
    }
    EXPECT_EQ(t_->Charge, 1.0f);
    EXPECT_EQ(t_->FrameFlags, ZVBHV_PLR_TARGET_KEEPFATALITY);
    // The first frame without a possible takedown leaves the charge to be reset.
    static_cast<FakeGuard*>(ZVBhv_SecurityComponent::pFirstComponent)->Facing = {-1, 0, 0};
    Pass();
    EXPECT_EQ(t_->FrameFlags, 0u);
    t_->ResetFatality();
    EXPECT_EQ(t_->Charge, 0.0f);
}

// --- Availability and execution of the shown action ------------------------------------------

// The request each type raises, and the one it withdraws when its helper is switched off:
// written from the execution table.
TEST_F(TargetTest, EachTypeRaisesAndWithdrawsItsRequest) {
    // Each row holds the bits an action raises in the two flag words, or the message it traces
    // when it is not one that can be carried out.
    struct Row {
        int32_t type;
        uint32_t status, control;
        const char* trace;
    } rows[] = {
        {0, 0, 0x20000, nullptr},
        {1, 0, 0x40000, nullptr},
        {3, 0x800000, 0, nullptr},
        {4, 0x400, 0, nullptr},
        {5, 0, 0, "Unknown"},
        {6, 0, 0, "Unknown"},
        {8, 0x40000, 0, nullptr},
        {9, 0, 0, "Unknown"},
        {10, 0x200, 0, nullptr},
        {11, 0, 0, "OLD"},
        {12, 0x80000, 0, nullptr},
        {13, 0x1000, 0, nullptr},
        {14, 0x2000, 0, nullptr},
        {15, 0x4000, 0, nullptr},
        {16, 0x8000, 0, nullptr},
        {17, 0x2000000, 0, nullptr},
        {18, 0x10000000, 0, nullptr},
        {20, 0x80000000u, 0, nullptr},
        {21, 0, 0, "Unknown"},
        {23, 0, 0x80000, nullptr},
        {24, 0, 0x2000, nullptr},
        {25, 0, 0, "Unknown"},
        {26, 0, 0, "Unknown"},
        {-1, 0, 0, "Unknown"},
        // Activations and hiding places raise nothing here (below).
        {2, 0, 0, nullptr},
        {7, 0, 0, nullptr},
        {19, 0, 0, nullptr},
        {22, 0, 0, nullptr},
    };
    FakeProp* helper = Prop(Object(3, {10, 0, 0}), helperClass_);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        sBHLACTIONINFO record{};
        record.ActionType = r.type;
        record.ArmAnimId = 16; // activations wait for their close-up
        record.pHelper = helper;
        // Starting from no bits, an exact comparison shows both that the request was raised and
        // that nothing else was.
        p_->StatusFlags = 0;
        p_->ControlFlags = 0;
        // Made anew for every row, so the counted messages belong to this type only.
        TraceRecorder traces;
        t_->ManageAction(record);
        EXPECT_EQ(p_->StatusFlags, r.status);
        EXPECT_EQ(p_->ControlFlags, r.control);
        if (r.trace && std::string(r.trace) == "OLD") {
            EXPECT_EQ(traces.count("\"OLD SHIT!!\""), 1);
        } else if (r.trace) {
            EXPECT_EQ(traces.count("\"Unknown action type!!\""), 1);
        } else {
            EXPECT_TRUE(traces.lines().empty());
        }

        // Shown with its helper switched off: the HUD lets it go and the request is taken
        // back; switched on, nothing changes.
        Overlay().Current = record;
        Overlay().Flags = 0;
        // With every bit set beforehand, the complement of the row's bits is the only accepted
        // result: the request is taken back and no other bit is lost.
        p_->StatusFlags = 0xffffffffu;
        p_->ControlFlags = 0xffffffffu;
        rec_.Answer("Helper.Flags", 2.0f);
        t_->CheckStillActive();
        EXPECT_EQ(Overlay().Flags, 0u);
        EXPECT_EQ(p_->StatusFlags, 0xffffffffu);
        rec_.Answer("Helper.Flags", 1.0f);
        t_->CheckStillActive();
        EXPECT_EQ(Overlay().Flags, HUDTARGET_REPLACE);
        EXPECT_EQ(p_->StatusFlags, ~r.status);
        EXPECT_EQ(p_->ControlFlags, ~r.control);
    }
    // A shown record that names no helper (a takedown's guard) is left alone.
    sBHLACTIONINFO takedown{};
    takedown.ActionType = BHL_ACTION_TYPE_TAKEDOWN;
    // The helper answer is still "switched off" from the last row, so only the guard not being a
    // helper protects this record. The status is still all ones because that row had no request to
    // withdraw.
    takedown.pHelper = Npc({20, 0, 0});
    Overlay().Current = takedown;
    Overlay().Flags = 0;
    t_->CheckStillActive();
    EXPECT_EQ(Overlay().Flags, 0u);
    EXPECT_EQ(p_->StatusFlags, 0xffffffffu);
}

TEST_F(TargetTest, ActivationsCloseUpPlayACustomAnimationOrActAtOnce) {
    FakeProp* helper = Prop(Object(3, {10, 0, 0}), helperClass_);
    sQENOBJECT* object = helper->GetObject();
    // A reference to the record on show, so the test sees the changes the execution makes to it in
    // place.
    sBHLACTIONINFO& record = Overlay().Current;

    // A custom animation: the object hears the action from itself, the player plays it.
    record = {};
    record.ActionType = 2;
    record.ArmAnimId = 16;
    // The animation number is set as well, yet no close-up is requested: the custom animation is
    // decided first.
    record.ObjectFlags = BHL_ACTION_CUSTOMANIM;
    record.pHelper = helper;
    t_->ManageAction(record);
    EXPECT_EQ(helper->actions, std::vector<sQENOBJECT*>{object});
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_REQ_CUSTOMANIM, PLR_CONTROL_REQ_CUSTOMANIM);
    EXPECT_EQ(p_->CloseUpRequest, 0u);

    // A close-up: the close-up state acts later.
    helper->actions.clear();
    p_->ControlFlags = 0;
    record.ObjectFlags = 0;
    // The object stays silent and the record keeps its type, since the close-up still needs both
    // later on.
    t_->ManageAction(record);
    EXPECT_TRUE(helper->actions.empty());
    EXPECT_EQ(p_->CloseUpRequest, 16u);
    EXPECT_EQ(p_->ControlFlags, 0u);
    EXPECT_EQ(record.ActionType, 2);

    // Neither: the object acts at once, and the record, reset, is handed over again.
    p_->CloseUpRequest = 5;
    record.ActionType = 19;
    record.ArmAnimId = 0;
    // These values all differ from those of an empty record, so each check after the call proves
    // that its field was reset.
    record.DisplayFlags = BHL_DISPLAY_SHOWN;
    record.MaxDistance = 7.0f;
    record.MaxAngle = 0.5f;
    record.SquaredDistance = 4.0f;
    rec_.log.clear();
    t_->ManageAction(record);
    EXPECT_EQ(helper->actions, std::vector<sQENOBJECT*>{object});
    EXPECT_EQ(p_->CloseUpRequest, 0u);
    EXPECT_EQ(rec_.log, std::vector<std::string>{"HUD.SetTargetInfo:25"});
    // The record that was passed in and the copy the HUD received have to be equally empty, or the
    // finished action could be offered again.
    for (const sBHLACTIONINFO* r : std::vector<const sBHLACTIONINFO*>{&record, &Handed()}) {
        EXPECT_EQ(r->ActionType, BHL_ACTION_TYPE_NONE);
        EXPECT_EQ(r->pHelper.get(), nullptr);
        EXPECT_EQ(r->DisplayFlags, 0u);
        EXPECT_EQ(r->MaxDistance, 50.0f);
        EXPECT_FLOAT_EQ(r->MaxAngle, kPi);
        EXPECT_EQ(r->SquaredDistance, -1.0f);
    }

    // A hiding place hears the action from the player.
    helper->actions.clear();
    record.ActionType = 22;
    record.pHelper = helper;
    t_->ManageAction(record);
    EXPECT_EQ(helper->actions, std::vector<sQENOBJECT*>{p_->GetObject()});
}

// The shown record is tested by its type; a refusal dims it, the button then does nothing.
TEST_F(TargetTest, EachTypeHasItsOwnAvailability) {
    FakeProp* thing = Prop(Object(3, {10, 0, 0}), plainClass_);
    FakeProp* helper = Prop(Object(3, {10, 0, 0}), helperClass_);
    FakeProp* searchable = Prop(Object(3, {10, 0, 0}), searchableClass_);
    // Placed far aside at (40, 40) and left out of the security list, so it takes part only
    // through the links, as the one whose body is searched.
    FakeGuard* owner = Npc({40, 40, 0});
    struct Case {
        const char* name;
        int32_t type;
        std::function<void(sBHLACTIONINFO&)> set;
        bool touched, dimmed;
        uint32_t status, control;
    } cases[] = {
        {"generic", 0, [](sBHLACTIONINFO&) {}, true, false, 0, 0x20000},
        {"generic, button untouched", 0, [](sBHLACTIONINFO&) {}, false, false, 0, 0},
        {"generic out of reach", 0, [](sBHLACTIONINFO& r) { r.MaxDistance = 9.9f; }, true, true, 0,
         0},
        {"generic just in reach", 0, [](sBHLACTIONINFO& r) { r.MaxDistance = 10.1f; }, true, false,
         0, 0x20000},
        {"generic turned away", 1,
         [](sBHLACTIONINFO& r) {
             r.ActionRay.HitNormal = {std::cos(0.6f), std::sin(0.6f), 0};
         },
         true, true, 0, 0},
        {"generic within its angle", 1,
         [](sBHLACTIONINFO& r) {
             r.ActionRay.HitNormal = {std::cos(0.4f), std::sin(0.4f), 0};
         },
         true, false, 0, 0x40000},
        {"generic locked", 24, [](sBHLACTIONINFO& r) { r.ObjectFlags = BHL_ACTION_LOCKED; }, true,
         true, 0, 0},
        {"mounted gun", 24, [](sBHLACTIONINFO&) {}, true, false, 0, 0x2000},
        {"ladder ahead", 13, [](sBHLACTIONINFO&) {}, true, false, 0x1000, 0},
        {"ladder at 50 degrees", 14,
         [&](sBHLACTIONINFO&) {
             // 11.9 aside at 10 ahead is 50 degrees. The refused cases use 15.4, which is 57
             // degrees, so the angle limit lies between the two.
             Place(thing->GetObject(), {10, 11.9f, 0});
         },
         true, false, 0x2000, 0},
        {"pipe at 57 degrees", 15,
         [&](sBHLACTIONINFO&) {
             Place(thing->GetObject(), {10, 15.4f, 0});
         },
         true, true, 0, 0},
        {"pipe out of reach", 16, [](sBHLACTIONINFO& r) { r.MaxDistance = 9.0f; }, true, true, 0,
         0},
        {"body at 17.5 above", 23,
         [&](sBHLACTIONINFO&) {
             Place(thing->GetObject(), {10, 0, 17.5f});
         },
         true, false, 0, 0x80000},
        {"body at 17.6 above", 23,
         [&](sBHLACTIONINFO&) {
             Place(thing->GetObject(), {10, 0, 17.6f});
         },
         true, true, 0, 0},
        {"jump up to the target", 19, [](sBHLACTIONINFO&) {}, true, false, 0, 0},
        {"jump down to the target", 19, [](sBHLACTIONINFO& r) { r.ActionRay.HitPoint.z = -1.0f; },
         true, true, 0, 0},
        // The head, not the feet, must be below the target.
        {"jump to a target below the head", 19,
         [&](sBHLACTIONINFO& r) {
             Place(p_->GetObject(), {0, 0, 3});
             r.ActionRay.HitPoint.z = 2.0f;
         },
         true, true, 0, 0},
        {"rope while standing", 3, [](sBHLACTIONINFO& r) { r.MaxDistance = 0.0f; }, true, false,
         0x800000, 0},
        {"rope while crouched", 12, [&](sBHLACTIONINFO&) { p_->pCurrentState = &p_->StateStayC; },
         true, false, 0x80000, 0},
        {"rope while walking crouched", 17,
         [&](sBHLACTIONINFO&) { p_->pCurrentState = &p_->StateMoveCR; }, true, false, 0x2000000, 0},
        {"rope while climbing", 3, [&](sBHLACTIONINFO&) { p_->pCurrentState = &p_->StateClimb; },
         true, true, 0, 0},
        {"rope locked", 3, [](sBHLACTIONINFO& r) { r.ObjectFlags = BHL_ACTION_LOCKED; }, true, true,
         0, 0},
        {"rope out of its zone", 3,
         [&](sBHLACTIONINFO&) { rec_.Answer("GrapplePoint.PlayerCanActionate", 0.0f); }, true, true,
         0, 0},
        {"search a guard", 10, [&](sBHLACTIONINFO&) { owner->state = 0; }, true, false, 0,
         0x20000000},
        {"search a guard, held since", 10,
         [&](sBHLACTIONINFO&) { p_->ControlFlags = PLR_CONTROL_BODYSEARCH; }, false, false, 0,
         0x20000000},
        {"search a guard, untouched", 10, [](sBHLACTIONINFO&) {}, false, false, 0, 0},
        {"search a guard out of reach", 10, [](sBHLACTIONINFO& r) { r.MaxDistance = 9.0f; }, true,
         true, 0, 0},
        {"search a body", 10, [&](sBHLACTIONINFO&) { owner->state = -1; }, true, false, 0x200, 0},
        {"search a container ahead", 10,
         [&](sBHLACTIONINFO&) {
             // Leaving out the second link turns the search from one of a guard into one of the
             // container itself, which then has to lie ahead of the player.
             plrPendingSetLinks(searchable->GetObject(), nullptr, nullptr);
             Place(searchable->GetObject(), {10, 11.9f, 0});
         },
         true, false, 0x200, 0},
        {"search a container aside", 10,
         [&](sBHLACTIONINFO&) {
             plrPendingSetLinks(searchable->GetObject(), nullptr, nullptr);
             Place(searchable->GetObject(), {10, 15.4f, 0});
         },
         true, true, 0, 0},
        {"search another searchable aside", 10,
         [&](sBHLACTIONINFO&) {
             plrPendingSetLinks(searchable->GetObject(), nullptr, nullptr);
             Place(searchable->GetObject(), {10, 15.4f, 0});
             // With this kind the direction is not tested: the same place at 57 degrees that was
             // refused before is now accepted.
             rec_.Answer("Searchable.Kind", 1.0f);
         },
         true, false, 0x200, 0},
        {"no action", 5, [](sBHLACTIONINFO&) {}, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases move the props and the player, change the state and the links and alter the
        // fake answers. All of it is put back here, so the order of the table does not matter.
        Place(thing->GetObject(), {10, 0, 0});
        Place(p_->GetObject(), {0, 0, 0});
        p_->pCurrentState = &p_->StateStay;
        p_->StatusFlags = PLR_STATUS_FREEMODE;
        p_->ControlFlags = PLR_CONTROL_FATALITIES;
        p_->CloseUpRequest = 0;
        owner->state = 0;
        rec_.Answer("GrapplePoint.PlayerCanActionate", 1.0f);
        rec_.Answer("Searchable.Kind", 0.0f);
        plrPendingSetLinks(searchable->GetObject(), owner->GetObject(), nullptr);
        // 10 ahead at eye height, facing back at the player, within 20 and 0.5 rad.
        sBHLACTIONINFO record{};
        record.ActionType = c.type;
        // Searches are reached through a helper and its links, while the other actions name their
        // object directly.
        record.pHelper = c.type == 10 ? static_cast<ZVBehaviour*>(helper) : thing;
        record.ArmAnimId = 16;
        record.MaxDistance = 20.0f;
        record.MaxAngle = 0.5f;
        record.ActionRay.HitPoint = {10, 0, 5};
        record.ActionRay.HitNormal = {1, 0, 0};
        // Runs after the defaults are filled in, so that a case needs to state only what it
        // changes. The record is shown afterwards because showing copies it.
        c.set(record);
        Show(record);
        const sBHLACTIONINFO& shown = Pass(c.touched);
        EXPECT_EQ(shown.DisplayFlags & BHL_DISPLAY_DIMMED, c.dimmed ? BHL_DISPLAY_DIMMED : 0u);
        // The bits the loop itself has set are masked out, leaving just the request under test.
        EXPECT_EQ(p_->StatusFlags & ~PLR_STATUS_FREEMODE, c.status);
        EXPECT_EQ(p_->ControlFlags & ~PLR_CONTROL_FATALITIES, c.control);
        // Activations (19) reach their close-up only when available and touched.
        EXPECT_EQ(p_->CloseUpRequest, c.type == 19 && !c.dimmed ? 16u : 0u);
    }
}

// A rope is fired standing, walking or crouching, never from another state.
TEST_F(TargetTest, ARopeIsAvailableFromTheStandingWalkingAndCrouchingStatesOnly) {
    FakeProp* point = Prop(Object(3, {10, 0, 0}), grappleClass_);
    rec_.Answer("GrapplePoint.PlayerCanActionate", 1.0f);
    // Reach and angle stay zero here; a rope that is accepted anyway shows that neither is tested,
    // only the state, the lock and the zone.
    sBHLACTIONINFO record{};
    record.ActionType = 3;
    record.pHelper = point;
    const std::vector<ZVBhv_PlayerState*> standing = {
        &p_->StateStay,   &p_->StateStayC,  &p_->StateMoveB,  &p_->StateMoveF,
        &p_->StateMoveL,  &p_->StateMoveR,  &p_->StateMoveCB, &p_->StateMoveCF,
        &p_->StateMoveCL, &p_->StateMoveCR, &p_->StateStopF};
    const std::vector<ZVBhv_PlayerState*> others = {&p_->StateClimb, &p_->StateAlongS,
                                                    &p_->StateFallF, &p_->StateMoveRollF};
    for (const auto* list : {&standing, &others}) {
        for (size_t i = 0; i < list->size(); ++i) {
            SCOPED_TRACE(testing::Message() << (list == &standing ? "standing " : "other ") << i);
            p_->pCurrentState = (*list)[i];
            Show(record);
            // The button is not touched, so only the dimming is judged and no request is raised
            // that could affect the next state.
            EXPECT_EQ(Pass().DisplayFlags & BHL_DISPLAY_DIMMED,
                      list == &standing ? 0u : BHL_DISPLAY_DIMMED);
        }
    }
}

TEST_F(TargetTest, AShownSearchLosesItsHoldWhenTheActionRayMeetsNothing) {
    FakeProp* helper = Prop(Object(3, {10, 0, 0}), helperClass_);
    sBHLACTIONINFO record{};
    record.ActionType = BHL_ACTION_TYPE_SEARCH;
    record.pHelper = helper;
    Show(record);
    Overlay().HoldTimer = 0.5f;
    p_->StatusFlags |= PLR_STATUS_SEARCHREQUEST;
    // Nothing stands in the room in front of the camera, so the action ray meets no object and the
    // hold is dropped at once.
    Pass();
    EXPECT_EQ(Overlay().HoldTimer, 0.0f);
    // The search request stays while a search is shown; another type takes it back.
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SEARCHREQUEST, PLR_STATUS_SEARCHREQUEST);
    // A box across the view at x = 5 gives the ray something to meet; the hold timer then survives
    // the pass unchanged.
    Box({5, -5, 0}, {6, 5, 20});
    qenISP_ResetHitRayCache();
    Overlay().HoldTimer = 0.5f;
    Pass();
    EXPECT_EQ(Overlay().HoldTimer, 0.5f);
    record.ActionType = 0;
    Show(record);
    Pass();
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_SEARCHREQUEST, 0u);
    // A dimmed record is lit again before its tests; one without an action stays as shown.
    record.DisplayFlags = BHL_DISPLAY_DIMMED;
    // A type that cannot be carried out but is not the empty one: it is lit again and no test dims
    // it, so the flags end at 0.
    record.ActionType = 5;
    Show(record);
    EXPECT_EQ(Pass().DisplayFlags, 0u);
    record.ActionType = BHL_ACTION_TYPE_NONE;
    Show(record);
    EXPECT_EQ(Pass().DisplayFlags, BHL_DISPLAY_DIMMED);
}

// --- The aiming crosshair --------------------------------------------------------------------

TEST_F(TargetTest, TheCrosshairFollowsTheAimingViewTheWeaponAndWhatItRestsOn) {
    // Left out of the security list, so no takedown flags mix with the crosshair's and the flags
    // can be compared exactly.
    FakeGuard* guard = Npc({20, 0, 0});
    FakeProp* prop = nullptr;
    // With the scope, weapons 0 and 5 give no crosshair, 6 and 10 give one that also marks a
    // target, and 11 gives one without marking. Holding the view button with nothing in hand gives
    // a plain crosshair, which one of the devices suppresses.
    struct Case {
        const char* name;
        std::function<void()> set;
        int device, weapon;
        uint32_t flags;
        bool targeted;
    } cases[] = {
        {"no aiming view", [] {}, -1, 7, 0, false},
        {"the view button, nothing in hand", [&] { p_->Camera.Flags = ZVBHV_PLR_CAM_VIEWPRESSED; },
         -1, -1, BHL_DISPLAY_CROSSHAIR, false},
        {"the view button, infra-red vision", [&] { p_->Camera.Flags = ZVBHV_PLR_CAM_VIEWPRESSED; },
         0, -1, 0, false},
        {"the view button, another device", [&] { p_->Camera.Flags = ZVBHV_PLR_CAM_VIEWPRESSED; },
         1, -1, BHL_DISPLAY_CROSSHAIR, false},
        {"scope, weapon 0", [&] { p_->Camera.State = ZVBHV_PLR_CAM_SNIPE; }, -1, 0, 0, false},
        {"scope, weapon 5", [&] { p_->Camera.State = ZVBHV_PLR_CAM_SNIPE; }, 1, 5, 0, false},
        {"scope, weapon 6", [&] { p_->Camera.State = ZVBHV_PLR_CAM_SNIPE; }, -1, 6,
         BHL_DISPLAY_CROSSHAIR | BHL_DISPLAY_ONTARGET, true},
        {"scope, weapon 10", [&] { p_->Camera.State = ZVBHV_PLR_CAM_SNIPE; }, -1, 10,
         BHL_DISPLAY_CROSSHAIR | BHL_DISPLAY_ONTARGET, true},
        {"scope, weapon 11", [&] { p_->Camera.State = ZVBHV_PLR_CAM_SNIPE; }, -1, 11,
         BHL_DISPLAY_CROSSHAIR, false},
        {"the mounted gun",
         [&] {
             p_->pCurrentState = &p_->StateFirstPersonGun;
             p_->StateFirstPersonGun.Phase = 1;
         },
         -1, -1, BHL_DISPLAY_CROSSHAIR | BHL_DISPLAY_ONTARGET, true},
        {"the mounted gun, not manned", [&] { p_->pCurrentState = &p_->StateFirstPersonGun; }, -1,
         7, 0, false},
        {"a guard that cannot be aimed at",
         [&] {
             p_->Camera.State = ZVBHV_PLR_CAM_SNIPE;
             guard->targettable = 0;
         },
         -1, 7, BHL_DISPLAY_CROSSHAIR, false},
        {"an object that can be aimed at",
         [&] {
             p_->Camera.State = ZVBHV_PLR_CAM_SNIPE;
             // Stands at x = 10 to 12, in front of the guard at 20, so the aim rests on the prop.
             // The mark appears, while the guard must not be told that it is targeted.
             prop = Prop(Box({10, -1, 0}, {12, 1, 10}), plainClass_);
             prop->targettable = 1;
         },
         -1, 7, BHL_DISPLAY_CROSSHAIR | BHL_DISPLAY_ONTARGET, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p_->Camera.Flags = 0;
        p_->Camera.State = ZVBHV_PLR_CAM_THIRD;
        p_->pCurrentState = &p_->StateStay;
        p_->StateFirstPersonGun.Phase = 0;
        guard->targettable = 1;
        guard->log.clear();
        SetActiveGear(p_, c.device, c.weapon);
        c.set();
        // The prop may have just been added or removed, and the aim must not rest on a cached hit.
        qenISP_ResetHitRayCache();
        const sBHLACTIONINFO& shown = Pass();
        EXPECT_EQ(shown.DisplayFlags, c.flags);
        // The number is the element stamped by the box, so the message tells the guard which part
        // was hit as well as that it was hit.
        EXPECT_EQ(guard->log, c.targeted ? std::vector<std::string>{"SendTargeted:77"}
                                         : std::vector<std::string>{});
        EXPECT_EQ(guard->targetedBy, c.targeted ? p_->GetObject() : nullptr);
        guard->targetedBy = nullptr;
        if (prop) {
            Remove(prop->GetObject());
            prop = nullptr;
        }
    }
}

// --- Takedown placement ----------------------------------------------------------------------

class PlacementTest : public TargetTest {
protected:
    // The takedown of `guard` shown on the HUD, and placed.
    void Place(FakeGuard* guard) {
        // This overload hides the inherited one that moves an object, which is therefore brought
        // back by the using declaration. Placement is called without a pass, so the charge set by
        // the test is used as it is.
        sBHLACTIONINFO record{};
        record.ActionType = BHL_ACTION_TYPE_TAKEDOWN;
        record.pHelper = guard;
        Show(record);
        t_->UpdateFatality();
    }
    using TargetTest::Place;
};

TEST_F(PlacementTest, TheChargePicksTheComboTakedown) {
    // Player and guard stand in an open part of the room. With 30 free on each side of the guard,
    // the choice of takedown depends on the charge and the combos level alone.
    p_->Position = {-40, 25, 0};
    FakeGuard* guard = Npc({-20, 25, 0});
    struct Case {
        float charge;
        uint32_t combos;
        int32_t fatality;
    } cases[] = {
        {1.0f, 3, 7},           {0.0f, 3, 0}, {0.5f, 3, 10},  {0.34f, 3, 10},
        {0.3f, 3, 6},           {0.0f, 8, 2}, {0.0f, 9, 4},   {0.0f, 10, 4},
        {0.0f, 0xffffffffu, 4}, {0.0f, 0, 7}, {0.75f, 10, 6}, {0.45f, 10, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.charge << " " << c.combos);
        t_->Charge = c.charge;
        t_->CombosLevel = c.combos;
        // Planted values that placement has to overwrite with 0.
        t_->FatalityDirection = 5;
        t_->FatalityExtra = 5;
        Place(guard);
        EXPECT_EQ(t_->FatalityA, c.fatality);
        EXPECT_EQ(t_->FatalityDirection, 0u);
        EXPECT_EQ(t_->FatalityExtra, 0u);
    }
    // The direct takedown by the guard's gun; both boxes asked in direction 0.
    for (int gun : {0, 1}) {
        guard->hasGun = gun;
        guard->log.clear();
        t_->Charge = 1.0f;
        Place(guard);
        EXPECT_EQ(t_->FatalityB, gun ? 13 : 14);
        // The log is the same with and without a gun: the box of takedown 13 is measured first and
        // the gun is asked about last, so it only decides between 13 and 14 as the final number.
        EXPECT_EQ(guard->log, (std::vector<std::string>{"FatalityGetMinMax:7,0",
                                                        "FatalityGetMinMax:13,0", "HasGun"}));
    }
    // In the open both stand where they are.
    EXPECT_AT(t_->FatalityPosA, -20, 25, 0);
    EXPECT_AT(t_->FatalityPosB, -20, 25, 0);
}

TEST_F(PlacementTest, TheAxisTowardsTheGuardTurnsItsRoom) {
    // The takedown's room reaches 10 ahead of the guard: 6 from a wall of the room, the
    // player stands back 4 once the room is turned towards the guard.
    for (int k = 0; k < PLRSET_TAKEDOWN_COUNT; ++k) {
        // The box reaches only forwards, so its turn shows in the result. For a guard at x = 54 it
        // needs 10 but has 6 to the wall, and the standing point moves back by 4 to x = 50.
        SetPlayerBox(k, {-1, 0, 0}, {1, 10, 5});
    }
    struct Case {
        MTH_VECTOR3 player, guard, axis, standA;
    } cases[] = {
        {{34, 0, 0}, {54, 0, 0}, {1, 0, 0}, {50, 0, 0}},
        {{-34, 0, 0}, {-54, 0, 0}, {-1, 0, 0}, {-50, 0, 0}},
        {{0, 34, 0}, {0, 54, 0}, {0, 1, 0}, {0, 50, 0}},
        {{0, -34, 0}, {0, -54, 0}, {0, -1, 0}, {0, -50, 0}},
        // Diagonal ties go along y; a guard on the player counts as lying along +x.
        {{-30, 15, 0}, {-20, 25, 0}, {0, 1, 0}, {-20, 25, 0}},
        {{-20, 25, 0}, {-20, 25, 0}, {1, 0, 0}, {-20, 25, 0}},
        {{-20.5f, 24, 0}, {-20, 25, 0}, {0, 1, 0}, {-20, 25, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.guard.x << " " << c.guard.y);
        p_->Position = c.player;
        FakeGuard* guard = Npc(c.guard);
        t_->Charge = 1.0f;
        Place(guard);
        EXPECT_AT(t_->FatalityAxis, c.axis.x, c.axis.y, c.axis.z);
        EXPECT_EQ(t_->FatalityA, 7);
        EXPECT_AT(t_->FatalityPosA, c.standA.x, c.standA.y, c.standA.z);
        EXPECT_AT(t_->FatalityPosB, c.standA.x, c.standA.y, c.standA.z);
        Remove(guard->GetObject());
    }
}

TEST_F(PlacementTest, AGuardBetweenWallsCloserThanItsRoomCannotBePlaced) {
    p_->Position = {5, 0, 0};
    // The corridor leaves 2 on each side, 4 in all, which is less than the 6 the default box
    // needs. No shift can help, so both numbers report no room and the position stays the guard's.
    FakeGuard* guard = Npc({25, 0, 0});
    t_->Charge = 1.0f;
    Place(guard);
    EXPECT_EQ(t_->FatalityA, ZVBHV_PLR_FATALITY_NOROOM_A);
    EXPECT_EQ(t_->FatalityB, ZVBHV_PLR_FATALITY_NOROOM_B);
    EXPECT_AT(t_->FatalityPosA, 25, 0, 0);
    // Short of the corridor, its walls count only when it lies along the axis towards the
    // guard, which the room is sampled along.
    FakeGuard* before = Npc({-16, 0, 0});
    p_->Position = {-36, 0, 0};
    Place(before);
    EXPECT_EQ(t_->FatalityA, ZVBHV_PLR_FATALITY_NOROOM_A);
    // Seen from here the guard lies along y. The sideways rays now run along x, parallel to the
    // corridor's walls, and do not meet them, so the same spot has room.
    p_->Position = {-16, -20, 0};
    Place(before);
    EXPECT_EQ(t_->FatalityA, 7);
    // Narrow enough, it fits.
    for (int k = 0; k < PLRSET_TAKEDOWN_COUNT; ++k) {
        // Exactly as wide as the corridor: a box that fills the free space still fits.
        SetPlayerBox(k, {-2, -2, 0}, {2, 2, 5});
    }
    Place(guard);
    EXPECT_EQ(t_->FatalityA, 7);
    EXPECT_EQ(t_->FatalityB, 14);
}

TEST_F(PlacementTest, TheFreeRectangleIsMeasuredWith42RaysOnThePressOnly) {
    // The rectangle holds distances from the guard, upper then lower, and is limited to 30 in each
    // direction, so 30 means that nothing was met.
    struct Case {
        const char* name;
        MTH_VECTOR3 guard;
        int axis;
        float rect[4];
    } cases[] = {
        {"nothing around", {-20, 25, 0}, 0, {30, -30, 30, -30}},
        {"nothing around, along y", {-20, 25, 0}, 1, {30, -30, 30, -30}},
        {"in the corridor", {25, 0, 0}, 0, {30, -30, 2, -2}},
        {"6 from the room's wall, the corridor behind", {54, 0, 0}, 0, {6, -30, 2, -2}},
        {"6 from the room's wall, across", {0, 54, 0}, 0, {30, -30, 6, -30}},
        // The samples run over 95 % of the main range from its low end.
        {"the corridor within the samples", {-16, 0, 0}, 0, {30, -30, 2, -2}},
        {"the corridor past the samples", {-18.5f, 0, 0}, 0, {30, -30, 30, -30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float rect[4];
        t_->Rectangle(c.guard, c.axis, rect);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(rect[i], c.rect[i], 1e-3f) << i;
        }
    }
    // Any solid object bounds it, drawn or not; guards do not.
    sQENOBJECT* crate = Box({-12, 15, 0}, {-10, 35, 5});
    crate->Flags &= ~BHV_OBFLAG_DRAWN;
    Npc({-20, 30, 0});
    float rect[4];
    t_->Rectangle({-20, 25, 0}, 0, rect);
    EXPECT_NEAR(rect[0], 8.0f, 1e-3f);
    EXPECT_NEAR(rect[2], 30.0f, 1e-3f);
    Remove(crate);

    // A pass with the button rays 42 more times than one without.
    Guard({20, 0, 0});
    // A first pass brings up the takedown and settles what is cached, so the two passes compared
    // below differ only by the button.
    Pass();
    int32_t before = __isp_cache_call__;
    Pass();
    const int32_t plain = __isp_cache_call__ - before;
    before = __isp_cache_call__;
    Pass(true);
    // The difference is the price of one placement. It is paid only when the button is touched,
    // because the measuring is too many rays for every frame.
    EXPECT_EQ(__isp_cache_call__ - before, plain + 42);
    EXPECT_NE(t_->FatalityA, -1);
}

// The box is fitted into {x upper, x lower, y upper, y lower} around the centre, shifting the
// standing point by less than 15.
TEST(TargetCheckBox, FitsShiftsAndRefuses) {
    // This test runs without the fixture, so it has to start the maths module itself before the
    // rotations are computed.
    mthInitializeModule();
    // The box is turned by the angle first and then moved as little as needed. A box from 4 to 14
    // in a space up to 10 moves by -4; after a quarter turn the same box lies along y and the
    // shift moves to y. A shift of 14.9 passes and one of 15 does not.
    struct Case {
        const char* name;
        float rect[4];
        float angle;
        MTH_VECTOR3 mn, mx;
        int fits;
        float dx, dy;
    } cases[] = {
        {"fits as it is", {10, -10, 10, -10}, 0, {-5, -5, 0}, {5, 5, 1}, 1, 0, 0},
        {"exactly as wide", {10, -10, 10, -10}, 0, {-10, -1, 0}, {10, 1, 1}, 1, 0, 0},
        {"too wide", {10, -10, 10, -10}, 0, {-10.5f, -1, 0}, {10.5f, 1, 1}, 0, 0, 0},
        {"too deep", {10, -10, 10, -10}, 0, {-1, -10.5f, 0}, {1, 10.5f, 1}, 0, 0, 0},
        {"shifted back in x", {10, -10, 10, -10}, 0, {4, -1, 0}, {14, 1, 1}, 1, -4, 0},
        {"shifted forward in x", {10, -10, 10, -10}, 0, {-14, -1, 0}, {-4, 1, 1}, 1, 4, 0},
        {"shifted in y", {10, -10, 10, -10}, 0, {-1, 4, 0}, {1, 14, 1}, 1, 0, -4},
        {"shifted by 14.9", {20, -20, 20, -20}, 0, {5, -1, 0}, {34.9f, 1, 1}, 1, -14.9f, 0},
        {"a shift of 15 is refused", {20, -20, 20, -20}, 0, {5, -1, 0}, {35, 1, 1}, 0, 0, 0},
        {"the nearer side wins", {10, -10, 10, -10}, 0, {-12, -1, 0}, {5, 1, 1}, 1, 2, 0},
        {"turned a quarter", {10, -10, 10, -10}, kPi / 2, {4, -1, 0}, {14, 1, 1}, 1, 0, -4},
        {"turned a half", {10, -10, 10, -10}, kPi, {4, -1, 0}, {14, 1, 1}, 1, 4, 0},
        {"turned three quarters",
         {10, -10, 10, -10},
         3 * kPi / 2,
         {-1, 4, 0},
         {1, 14, 1},
         1,
         -4,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A centre away from the origin shows that the result is a world position and not just the
        // shift.
        const MTH_VECTOR3 centre{100, 50, 3};
        MTH_VECTOR3 out{};
        EXPECT_EQ(ZVBhv_PlayerTarget::CheckBox(centre, &out, c.angle, c.rect, c.mn, c.mx), c.fits);
        // Refused cases expect the centre itself, not the zeros the result started with, so the
        // position is written even when the box does not fit.
        EXPECT_NEAR(out.x, 100 + c.dx, 1e-3f);
        EXPECT_NEAR(out.y, 50 + c.dy, 1e-3f);
        // Only the horizontal place is adjusted; the height is passed through.
        EXPECT_EQ(out.z, 3.0f);
    }
}

} // namespace
