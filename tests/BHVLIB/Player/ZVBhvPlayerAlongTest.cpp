// The back to a wall: pressing it from standing still, the walls that can be hugged, shuffling
// along one at the stick's pace, the hand and feet tests, the ends with the view moved aside and
// held, the view button, crouching, and stepping off.

#include <gtest/gtest.h>

#include "PlayerStatesFixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_AlongS.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "CORE/Qen/Qen_XGone.h"
#include "support/TraceRecorder.h"

namespace {

// The wall: a face of the static world at y = 40 over x -100..100, 30 high, hugged facing +y.
// Hugging, the body stands the standing half width (3) and 0.3 out from it. Facing +y the
// player's right is -x, so its right end is the west end and its left end the east one.
constexpr float kFaceY = 40, kHugY = kFaceY - 3.3f;
constexpr float kWestEnd = -100, kEastEnd = 100;
constexpr float kTowardsWall = PLR_PI;
// Beside the wall: a post at x -72..-70, a gap in the floor at x 60..70, a second wall 3.4 behind
// the hug over x 20..40 and a ceiling 14 high over x -40..-20.
constexpr float kPostX = -70, kGapX = 60, kBackWallX = 30, kLowX = -30;
// Walls that are objects stand 10 thick with their faces at y = -50, hugged facing -y.
constexpr float kObjectFaceY = -50, kObjectHugY = kObjectFaceY + 3.3f;
constexpr float kTowardsObjects = 0;

// A prop of the air-vent entrance's class.
class AirVent : public ZVBhv_Basic {
public:
    explicit AirVent(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(AirVent)); }
};
sQENZVCLASS AirVent::UCID = bhvMakeClass(BHVCLASS_EnterAirVent, &ZVBhv_Basic::UCID,
                                         bhvCreate<AirVent>, SetupLoadZVBhv_Basic, nullptr, 0x100);

class PlayerAlongTest : public PlayerStatesTest {
protected:
    PlayerAlongTest() { xgoneCount_ = 16; }
    void BuildWorld(WorldBuilder& w) override {
        // The floor, but for the gap beside the wall.
        const float aMin[3] = {-150, -150, 0}, aMax[3] = {150, 30, 0};
        const float bMin[3] = {-150, 30, 0}, bMax[3] = {kGapX, 150, 0};
        const float cMin[3] = {kGapX + 10, 30, 0}, cMax[3] = {150, 150, 0};
        for (auto [mn, mx] : {std::pair{aMin, aMax}, {bMin, bMax}, {cMin, cMax}}) {
            w.AxisFace(2, 0, -1, mn, mx);
        }
        const float wallMin[3] = {kWestEnd, kFaceY, 0}, wallMax[3] = {kEastEnd, kFaceY, 30};
        w.AxisFace(1, kFaceY, +1, wallMin, wallMax);
        const float postMin[3] = {0, 30, 0}, postMax[3] = {0, kFaceY, 30};
        w.AxisFace(0, kPostX, -1, postMin, postMax);
        w.AxisFace(0, kPostX - 2, +1, postMin, postMax);
        const float backMin[3] = {kBackWallX - 10, 0, 0}, backMax[3] = {kBackWallX + 10, 0, 30};
        const float backY = kHugY - 3.4f;
        const float bwMin[3] = {backMin[0], backY, 0}, bwMax[3] = {backMax[0], backY, 30};
        w.AxisFace(1, backY, -1, bwMin, bwMax);
        const float lowMin[3] = {kLowX - 10, 20, 14}, lowMax[3] = {kLowX + 10, kFaceY, 14};
        w.AxisFace(2, 14, +1, lowMin, lowMax);
    }
    void SetUp() override {
        PlayerStatesTest::SetUp();
        MakeIn();
    }
    // An extruded prism over a counter-clockwise outline, from the floor up 30, of a surface
    // byte.
    sQENOBJECT* Prism(std::vector<MTH_VECTOR3> outline, uint8_t surface) {
        float area = 0.0f;
        for (size_t i = 0; i < outline.size(); ++i) {
            const MTH_VECTOR3& a = outline[i];
            const MTH_VECTOR3& b = outline[(i + 1) % outline.size()];
            area += a.x * b.y - b.x * a.y;
        }
        if (area < 0.0f) {
            std::reverse(outline.begin(), outline.end());
        }
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 30, 0);
        EXPECT_NE(o, nullptr);
        qenOB_XGONE_SetVectors(o, outline.data(), int(outline.size()));
        sQENOBJ_XGONE* r = qenOB_XGONE_Record(o);
        r->Height = 30.0f;
        const MTH_VECTOR3 base{0, 0, 0};
        mthX_SetTranslation(&r->XForm, &base, 1);
        o->pVTable->UpdateXForm(o);
        o->pVTable->UpdateOWBound(o);
        o->LevelFileWord = surface;
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        objects_.push_back(o);
        return o;
    }
    // A block 20 wide at x, its face at y = -50.
    sQENOBJECT* Block(float x, uint8_t surface) {
        return Prism({{x - 10, kObjectFaceY - 10, 0},
                      {x + 10, kObjectFaceY - 10, 0},
                      {x + 10, kObjectFaceY, 0},
                      {x - 10, kObjectFaceY, 0}},
                     surface);
    }
    void DestroyObjects() {
        for (sQENOBJECT* o : objects_) {
            qenOB_Destroy(o);
        }
        qenOB_FlushDestroyQueue();
        objects_.clear();
    }
    void Place(const MTH_VECTOR3& at) { p_->Position = p_->PrevPosition = p_->VisualPosition = at; }
    void Face(float a) {
        const bool free = p_->StatusFlags & PLR_STATUS_FREEMODE;
        p_->SetXYAngle(free ? a : a - p_->Camera.XYAngle);
        p_->UpdateGeometry();
    }
    // One tick as the player runs it; answers the first answer.
    int Tick() {
        Refresh();
        const int first = p_->GetCurrentState()->Update60();
        for (int r = first, i = 0; r == ZVBHV_PLR_STATE_SWITCHED && i < 8; ++i) {
            r = p_->GetCurrentState()->Update60();
        }
        return first;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            Tick();
        }
    }
    void Crouch(bool on) {
        if (on) {
            p_->InputFlags |= PLR_INPUT_CROUCHTOGGLE;
        } else {
            p_->InputFlags &= ~uint32_t(PLR_INPUT_CROUCHTOGGLE);
        }
    }
    ZVBhv_PlayerState_AlongS& Along() { return p_->StateAlongS; }
    // Standing (or crouched) at x before the wall, facing it, forward held: the entry's test.
    int Approach(float x, bool crouched = false) {
        p_->SetState(crouched ? static_cast<ZVBhv_PlayerState*>(&p_->StateStayC) : &p_->StateStay,
                     1);
        Crouch(crouched);
        p_->StatusFlags &= ~uint32_t(PLR_STATUS_CROUCHLOCK);
        p_->Volume.Set(crouched ? ZVBHV_PLR_VOLUME_CROUCH : ZVBHV_PLR_VOLUME_STAND);
        Place({x, kHugY - 0.2f, 0});
        Face(kTowardsWall);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
        Refresh();
        return Along().CheckConditions();
    }
    // Against the wall at x, the entry over, the stick let go.
    void Hug(float x, bool crouched = false) {
        ASSERT_EQ(Approach(x, crouched), 0);
        p_->SetState(&Along(), 0);
        Frame(70);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        Tick();
        ASSERT_EQ(p_->GetCurrentState(), &Along());
        ASSERT_EQ(Along().SubState, ZVBHV_PLR_ALONG_IDLE);
    }
    // Holds the stick sideways (negative: left) until the sub-state leaves the moves or n ticks.
    int ShuffleUntilStopped(float x, int n = 2000) {
        Stick(ZVBHV_INPUT_AXE_MOVE, x, 0);
        int i = 0;
        for (; i < n; ++i) {
            Tick();
            const int32_t s = Along().SubState;
            if (i > 0 && s != ZVBHV_PLR_ALONG_MOVELEFT && s != ZVBHV_PLR_ALONG_MOVERIGHT) {
                break;
            }
        }
        return i;
    }
    bool ViewLocked() const { return (p_->Camera.Flags & ZVBHV_PLR_CAM_VIEWLOCK) != 0; }
    float Word(int w) const { return p_->Settings.Float(w); }

    std::vector<sQENOBJECT*> objects_;
};

// --- Entering -----------------------------------------------------------------------------

TEST_F(PlayerAlongTest, StandingStillPushingTowardsAWallPressesTheBackToIt) {
    // The state object sets the flag that lets weapons be drawn against a wall.
    ZVBhv_PlayerState::bCanEquipWeapon = 0;
    {
        ZVBhv_PlayerState_AlongS fresh;
        EXPECT_EQ(fresh.WallAngle, -1.0f);
        EXPECT_EQ(ZVBhv_PlayerState::bCanEquipWeapon, 1);
    }
    p_->SetState(&p_->StateStay, 1);
    Place({0, kHugY - 1, 0});
    Face(kTowardsWall);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
    Frame();
    ASSERT_EQ(p_->GetCurrentState(), &Along());
    // Pressed to the wall 3.3 out, square to it, the entry playing.
    EXPECT_NEAR(p_->Position.y, kHugY, 1e-3f);
    EXPECT_NEAR(p_->Position.x, 0.0f, 1e-3f);
    EXPECT_EQ(Along().WallAngle, 0.0f);
    EXPECT_EQ(Along().SideFlags, ZVBHV_PLR_ALONG_ALL);
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_ENTER));
    EXPECT_EQ(Along().SubState, ZVBHV_PLR_ALONG_IDLE);
    EXPECT_EQ(Along().PostureFlags, 0);
    EXPECT_NE(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_EQ(Word(PLRSET_SMOOTHING), 10.0f);
    EXPECT_EQ(Word(PLRSET_SMOOTHING + 1), 10.0f);
    EXPECT_NE(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_NE(p_->Gear.Flags & ZVBHV_PLR_GEAR_AIMALONG, 0u);
    EXPECT_EQ(p_->Gear.AimAlongState, 0);
    EXPECT_EQ(p_->Gear.WeaponMode, 0);
    EXPECT_EQ(p_->Gear.DeviceMode, 0);
    EXPECT_NE(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
    EXPECT_EQ(p_->SpeedBand, -1);

    // Held there: the body narrowed, the sideways table of the wall in force, then the idle.
    Frame(70);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Tick();
    ASSERT_EQ(p_->GetCurrentState(), &Along());
    EXPECT_NEAR(p_->Position.y, kHugY, 1e-3f);
    EXPECT_EQ(p_->Volume.halfWidth, 1.5f);
    EXPECT_EQ(p_->Settings.Word(PLRSET_RANGE_LATERAL + PLRSET_RANGE_BOUNDS), 3u);
    EXPECT_EQ(Word(PLRSET_RANGE_LATERAL + 1), 0.95f);
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_IDLE));

    // Leaving undoes it all.
    p_->Camera.SideOffsetDist = 8.0f;
    const float centre = 0.0f;
    p_->Camera.SetViewXYAngleLock(1, 0.1f, 0.1f, &centre);
    Along().Shut();
    EXPECT_EQ(p_->Volume.halfWidth, 3.0f);
    EXPECT_EQ(Word(PLRSET_SMOOTHING), 1.0f);
    EXPECT_EQ(Word(PLRSET_SMOOTHING + 1), 1.0f);
    EXPECT_EQ(Word(PLRSET_RANGE_LATERAL + 1), 5.0f);
    EXPECT_EQ(Along().WallAngle, -1.0f);
    EXPECT_EQ(p_->StatusFlags & PLR_STATUS_FREEMODE, 0u);
    EXPECT_EQ(p_->Camera.SideOffsetDist, 0.0f);
    EXPECT_FALSE(ViewLocked());
    EXPECT_EQ(p_->Target.Flags & ZVBHV_PLR_TARGET_DISABLED, 0u);
    EXPECT_EQ(p_->Gear.Flags & ZVBHV_PLR_GEAR_AIMALONG, 0u);
    EXPECT_EQ(p_->Gear.WeaponMode, -1);
    EXPECT_EQ(p_->Gear.DeviceMode, -1);
    EXPECT_EQ(p_->ControlFlags & PLR_CONTROL_AUTORADIO, 0u);
}

TEST_F(PlayerAlongTest, TheEntryNeedsForwardHeldAndRoomBeforeTheWall) {
    EXPECT_EQ(Approach(0), 0);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Refresh();
    EXPECT_EQ(Along().CheckConditions(), 1);
    // Under the low ceiling standing there is no room; crouched there is, and the press keeps
    // the crouch.
    EXPECT_EQ(Approach(kLowX), 1);
    ASSERT_EQ(Approach(kLowX, true), 0);
    p_->SetState(&Along(), 0);
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_ENTER_CROUCHED));
    EXPECT_EQ(Along().PostureFlags, ZVBHV_PLR_ALONG_CROUCHED);
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_CROUCH);
}

TEST_F(PlayerAlongTest, OnlyPlainWallsAndWallObjectsCanBeHugged) {
    struct Case {
        const char* what;
        int surface; // -1: the static world's wall
        bool airVent;
        int want;
        int32_t flags;
    } cases[] = {
        {"the static world", -1, false, 0, ZVBHV_PLR_ALONG_ALL},
        {"a wall object", 1, false, 0, ZVBHV_PLR_ALONG_ALL},
        {"a standard object", 0, false, 1, ZVBHV_PLR_ALONG_ALL & ~0x3},
        {"a surface past the table", 40, false, 1, ZVBHV_PLR_ALONG_ALL & ~0x3},
        {"an air-vent entrance", 1, true, 1, ZVBHV_PLR_ALONG_ALL & ~0x3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float y = kHugY - 1, a = kTowardsWall;
        if (c.surface >= 0) {
            sQENOBJECT* o = Block(0, uint8_t(c.surface));
            if (c.airVent) {
                Attach<AirVent>(o, AirVent::UCID);
            }
            y = kObjectHugY + 1;
            a = kTowardsObjects;
        }
        p_->SetState(&p_->StateStay, 1);
        Place({0, y, 0});
        Face(a);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
        Refresh();
        EXPECT_EQ(Along().CheckConditions(), c.want);
        EXPECT_EQ(Along().SideFlags, c.flags);
        DestroyObjects();
    }
}

TEST_F(PlayerAlongTest, AWallBentBy20DegreesOrMoreCannotBeHugged) {
    for (const float bend : {19.0f, 21.0f}) {
        SCOPED_TRACE(bend);
        // Two wall objects meeting at x = 0, each turned half the bend away from the player.
        const float h = bend * PLR_PI / 360.0f;
        const MTH_VECTOR3 corner{0, kObjectFaceY, 0};
        for (const float s : {1.0f, -1.0f}) {
            const MTH_VECTOR3 along{s * std::cos(h), -std::sin(h), 0};
            const MTH_VECTOR3 in{s * std::sin(h), -std::cos(h), 0};
            // The left piece starts 1 short of the corner, so the centre ray meets its face.
            const MTH_VECTOR3 a =
                s > 0 ? corner : MTH_VECTOR3{corner.x + std::cos(h), corner.y + std::sin(h), 0};
            const MTH_VECTOR3 b{a.x + along.x * 20, a.y + along.y * 20, 0};
            Prism({a, b, {b.x + in.x * 5, b.y + in.y * 5, 0}, {a.x + in.x * 5, a.y + in.y * 5, 0}},
                  1);
        }
        p_->SetState(&p_->StateStay, 1);
        Place({0, kObjectHugY + 1, 0});
        Face(kTowardsObjects);
        Refresh();
        float angle = -1.0f;
        const MTH_VECTOR3 probe{0, kObjectHugY + 1, 10};
        EXPECT_EQ(Along().CheckAlignment(probe, &angle), bend < 20.0f ? 1 : 0);
        EXPECT_EQ(Along().SideFlags & ZVBHV_PLR_ALONG_STRAIGHT,
                  bend < 20.0f ? ZVBHV_PLR_ALONG_STRAIGHT : 0);
        DestroyObjects();
    }
}

TEST_F(PlayerAlongTest, AWallAskewUpToTheLargestAngleIsHuggedAndTurnedTo) {
    // Word 1450 is 0.5 rad. The angle turns the facing back square to the wall.
    struct Case {
        float askew;
        int ok;
    } cases[] = {{0.48f, 1}, {-0.48f, 1}, {0.52f, 0}, {-0.52f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.askew);
        p_->SetState(&p_->StateStay, 1);
        Place({0, kHugY - 1, 0});
        Face(kTowardsWall + c.askew);
        Refresh();
        float angle = 0.0f;
        EXPECT_EQ(Along().CheckAlignment({0, kHugY - 1, 10}, &angle), c.ok);
        EXPECT_NEAR(angle, -c.askew, 1e-3f);
        EXPECT_EQ(Along().SideFlags & ZVBHV_PLR_ALONG_STRAIGHT,
                  c.ok ? ZVBHV_PLR_ALONG_STRAIGHT : 0);
        if (c.ok) {
            Stick(ZVBHV_INPUT_AXE_MOVE, 0, 1);
            Refresh();
            ASSERT_EQ(Along().CheckConditions(), 0);
            p_->SetState(&Along(), 0);
            Ticks(90);
            EXPECT_NEAR(std::remainder(p_->GetXYAngle() - kTowardsWall, 2 * PLR_PI), 0.0f, 1e-3f);
            EXPECT_NEAR(p_->Position.y, kHugY, 0.01f);
        }
    }
}

// --- Shuffling ----------------------------------------------------------------------------

TEST_F(PlayerAlongTest, TheRangeOfAStickMagnitudeSplitsAt095) {
    Hug(0);
    struct Case {
        float speed;
        int range;
        float t;
    } cases[] = {
        {0.0f, 0, 0.0f}, {0.95f, 0, 1.0f}, {0.951f, 1, 0.02f}, {1.0f, 1, 1.0f}, {1.01f, -1, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        float t = -1.0f;
        EXPECT_EQ(Along().GetRange(c.speed, &t), c.range);
        EXPECT_NEAR(t, c.t, 1e-3f);
        EXPECT_EQ(Along().GetRange(c.speed), c.range);
    }
    // The count is the script's: whatever it holds, no bound past the table's five is read.
    p_->Settings.SetWord(PLRSET_RANGE_LATERAL + PLRSET_RANGE_BOUNDS, ZVBHV_PLR_SETTING_UNSET);
    for (int i = 0; i < 5; ++i) {
        p_->Settings.SetFloat(PLRSET_RANGE_LATERAL + i, float(i));
    }
    p_->Settings.SetFloat(PLRSET_RANGE_LATERAL + 5, 100.0f);
    EXPECT_EQ(Along().GetRange(3.5f), 3);
    EXPECT_EQ(Along().GetRange(50.0f), -1);
}

TEST_F(PlayerAlongTest, TheStickShufflesAlongTheWallSlowOrFastStandingOrCrouched) {
    struct Case {
        float stick;
        bool crouched;
        uint32_t anim;
        int range;
    } cases[] = {
        {-0.5f, false, ZVBHV_PLR_ANIM_ALONG_LEFT, 0},
        {-0.95f, false, ZVBHV_PLR_ANIM_ALONG_LEFT, 0},
        {-0.96f, false, ZVBHV_PLR_ANIM_ALONG_LEFT_FAST, 1},
        {-1.0f, false, ZVBHV_PLR_ANIM_ALONG_LEFT_FAST, 1},
        {0.5f, false, ZVBHV_PLR_ANIM_ALONG_RIGHT, 0},
        {1.0f, false, ZVBHV_PLR_ANIM_ALONG_RIGHT_FAST, 1},
        {-0.5f, true, ZVBHV_PLR_ANIM_ALONG_LEFT_CROUCHED, 0},
        {1.0f, true, ZVBHV_PLR_ANIM_ALONG_RIGHT_CROUCHED_FAST, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stick << " " << c.crouched);
        Hug(0, c.crouched);
        Stick(ZVBHV_INPUT_AXE_MOVE, c.stick, 0);
        Ticks(40);
        EXPECT_EQ(Along().SubState,
                  c.stick < 0 ? ZVBHV_PLR_ALONG_MOVELEFT : ZVBHV_PLR_ALONG_MOVERIGHT);
        EXPECT_EQ(Head(), int(c.anim));
        EXPECT_EQ(p_->SpeedBand, c.range);
        // Facing the wall (+y), the player's left is +x. The step follows the stick within the
        // range's distance bounds, the animation's pace within 0.9..1.1.
        const float x = p_->Position.x;
        Tick();
        const float step = (p_->Position.x - x) * (c.stick < 0 ? 1.0f : -1.0f);
        const float lo = c.crouched ? (c.range ? 0.06f : 0.023f) : (c.range ? 0.05f : 0.01f);
        const float hi = c.crouched ? lo : (c.range ? 0.12f : 0.035f);
        EXPECT_GE(step, lo - 1e-4f);
        EXPECT_LE(step, hi + 1e-4f);
        EXPECT_GT(step, c.crouched ? 0.0f : lo);
        EXPECT_NEAR(p_->Position.y, kHugY, 1e-2f);
        EXPECT_GE(HeadEntry()->Speed, 0.9f);
        EXPECT_LE(HeadEntry()->Speed, 1.1f);
        // Letting go stops it against the wall.
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        Tick();
        EXPECT_EQ(Along().SubState, ZVBHV_PLR_ALONG_IDLE);
    }
}

TEST_F(PlayerAlongTest, APostOrAGapInTheFloorBesideTheWallStopsTheShuffle) {
    struct Case {
        const char* what;
        float from, stick, stopBefore;
    } cases[] = {
        // Moving right (-x) the hand rays reach 3.5 ahead of the body.
        {"the post", kPostX + 10, 1.0f, kPostX + 3.5f},
        // Moving left (+x) the feet probe reaches 3 ahead.
        {"the gap", kGapX - 10, -1.0f, kGapX - 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hug(c.from);
        ShuffleUntilStopped(c.stick);
        EXPECT_EQ(Along().SubState, ZVBHV_PLR_ALONG_IDLE);
        EXPECT_NEAR(p_->Position.x, c.stopBefore, 0.15f);
        // It stays stopped while the stick is held.
        const float x = p_->Position.x;
        Ticks(30);
        EXPECT_NEAR(p_->Position.x, x, 1e-3f);
        EXPECT_EQ(p_->GetCurrentState(), &Along());
    }
}

// --- The ends and the view ----------------------------------------------------------------

TEST_F(PlayerAlongTest, AtTheWallsEndTheViewMovesAsideAndIsHeldUntilTheShuffleLeaves) {
    struct Case {
        float from, stick;
        int32_t end, aim;
        float offset, plus, minus;
    } cases[] = {
        {kEastEnd - 10, -1.0f, ZVBHV_PLR_ALONG_LEFTEND, 3, -8.0f, 0.2617994f, 0.7853982f},
        {kWestEnd + 10, 1.0f, ZVBHV_PLR_ALONG_RIGHTEND, 2, 8.0f, 0.7853982f, 0.2617994f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Hug(c.from);
        ASSERT_FALSE(ViewLocked());
        ShuffleUntilStopped(c.stick);
        ASSERT_EQ(Along().SubState, c.end);
        EXPECT_EQ(p_->Camera.SideOffsetDist, c.offset);
        // The side ray past the end met no wall.
        EXPECT_EQ(Along().SideFlags & (c.stick < 0 ? ZVBHV_PLR_ALONG_LEFT : ZVBHV_PLR_ALONG_RIGHT),
                  0);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        Tick();
        EXPECT_EQ(Along().SubState, c.end);
        EXPECT_EQ(p_->Gear.AimAlongState, c.aim);
        EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_IDLE));
        ASSERT_TRUE(ViewLocked());
        EXPECT_NEAR(p_->Camera.ViewLockCenter, kTowardsWall, 1e-3f);
        EXPECT_FLOAT_EQ(p_->Camera.ViewLockPlus, c.plus);
        EXPECT_FLOAT_EQ(p_->Camera.ViewLockMinus, c.minus);
        // Back along the wall: the view comes back and the lock goes.
        Stick(ZVBHV_INPUT_AXE_MOVE, -c.stick, 0);
        Ticks(2);
        EXPECT_EQ(Along().SubState,
                  c.stick < 0 ? ZVBHV_PLR_ALONG_MOVERIGHT : ZVBHV_PLR_ALONG_MOVELEFT);
        EXPECT_EQ(p_->Camera.SideOffsetDist, 0.0f);
        EXPECT_FALSE(ViewLocked());
    }
}

TEST_F(PlayerAlongTest, TheViewButtonTurnsTheViewAlongTheWallWhileItIsHeld) {
    Hug(0);
    Hold(ZVBHV_INPUT_BUTTON_VIEW);
    Tick();
    const uint32_t bits = ZVBHV_PLR_CAM2_LOOKBACK | ZVBHV_PLR_CAM2_NARROWPITCH;
    EXPECT_EQ(p_->Camera.Flags2 & bits, bits);
    ASSERT_TRUE(ViewLocked());
    EXPECT_FLOAT_EQ(p_->Camera.ViewLockPlus, 1.2217305f);
    EXPECT_FLOAT_EQ(p_->Camera.ViewLockMinus, 1.2217305f);
    EXPECT_NEAR(p_->Camera.ViewLockCenter, kTowardsWall, 1e-3f);
    Hold(ZVBHV_INPUT_BUTTON_VIEW, false);
    Tick();
    EXPECT_EQ(p_->Camera.Flags2 & bits, 0u);
    EXPECT_FALSE(ViewLocked());
    // The gear handling the view counts as the button.
    p_->Camera.Flags |= ZVBHV_PLR_CAM_GEARMANUAL;
    Tick();
    EXPECT_EQ(p_->Camera.Flags2 & bits, bits);
    p_->Camera.Flags &= ~uint32_t(ZVBHV_PLR_CAM_GEARMANUAL);
}

// --- Posture --------------------------------------------------------------------------------

TEST_F(PlayerAlongTest, CrouchingAndStandingAgainstTheWallPlayTheirAnimations) {
    Hug(0);
    Crouch(true);
    Tick();
    ASSERT_EQ(Along().SubState, ZVBHV_PLR_ALONG_CROUCHDOWN);
    Tick();
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_CROUCHDOWN));
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_CROUCH);
    EXPECT_EQ(Along().PostureFlags, 0);
    Frame(70);
    Tick();
    EXPECT_EQ(Along().PostureFlags, ZVBHV_PLR_ALONG_CROUCHED);
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_IDLE_CROUCHED));
    Crouch(false);
    Ticks(2);
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_STANDUP));
    EXPECT_EQ(p_->Volume.type, ZVBHV_PLR_VOLUME_STAND);
    Frame(70);
    Tick();
    EXPECT_EQ(Along().PostureFlags, 0);
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_IDLE));
}

TEST_F(PlayerAlongTest, UnderALowCeilingTheCrouchedHugCannotStandUp) {
    Hug(kLowX, true);
    Crouch(false);
    Ticks(30);
    EXPECT_EQ(Along().SubState, ZVBHV_PLR_ALONG_IDLE);
    EXPECT_EQ(Along().PostureFlags, ZVBHV_PLR_ALONG_CROUCHED);
    EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_IDLE_CROUCHED));
}

TEST_F(PlayerAlongTest, AimingRoundTheCornerHoldsThePostureAtTheEnd) {
    struct Case {
        float from, stick;
        int32_t aim;
        bool changes;
    } cases[] = {
        {kEastEnd - 10, -1.0f, 3, true},  {kEastEnd - 10, -1.0f, 5, false},
        {kEastEnd - 10, -1.0f, 7, false}, {kEastEnd - 10, -1.0f, 4, true},
        {kWestEnd + 10, 1.0f, 2, true},   {kWestEnd + 10, 1.0f, 4, false},
        {kWestEnd + 10, 1.0f, 6, false},  {kWestEnd + 10, 1.0f, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stick << " aim " << c.aim);
        Hug(c.from);
        ShuffleUntilStopped(c.stick);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        Tick();
        p_->Gear.AimAlongState = c.aim;
        Crouch(true);
        Tick();
        // At the end the posture changes at once, with the end's idle.
        EXPECT_EQ(Along().PostureFlags, c.changes ? ZVBHV_PLR_ALONG_CROUCHED : 0);
        EXPECT_EQ(p_->Volume.type, c.changes ? ZVBHV_PLR_VOLUME_CROUCH : ZVBHV_PLR_VOLUME_STAND);
        if (c.changes) {
            EXPECT_EQ(Head(), int(ZVBHV_PLR_ANIM_ALONG_IDLE_CROUCHED));
        }
        Crouch(false);
    }
}

// --- Stepping off -----------------------------------------------------------------------------

TEST_F(PlayerAlongTest, SteppingOffNeedsRoomBehind) {
    struct Case {
        const char* what;
        float x;
        bool crouched;
        bool back; // else forward is let go during the entry
        ZVBhv_PlayerState* (*next)(ZVBhv_Player*);
    } cases[] = {
        {"forward let go during the entry", 0, false, false,
         [](ZVBhv_Player* p) -> ZVBhv_PlayerState* { return &p->StateStay; }},
        {"back held", 0, false, true,
         [](ZVBhv_Player* p) -> ZVBhv_PlayerState* { return &p->StateStay; }},
        {"back held crouched", 0, true, true,
         [](ZVBhv_Player* p) -> ZVBhv_PlayerState* { return &p->StateStayC; }},
        {"a wall behind, forward let go", kBackWallX, false, false, nullptr},
        {"a wall behind, back held", kBackWallX, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Approach(c.x, c.crouched), 0);
        p_->SetState(&Along(), 0);
        if (c.back) {
            Frame(70);
            Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
        } else {
            Ticks(5);
            Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        }
        Tick();
        if (!c.next) {
            EXPECT_EQ(Along().SubState, ZVBHV_PLR_ALONG_IDLE);
            Ticks(100);
            EXPECT_EQ(p_->GetCurrentState(), &Along());
            continue;
        }
        EXPECT_EQ(Along().SubState, ZVBHV_PLR_ALONG_LEAVE);
        Tick();
        EXPECT_EQ(Head(), int(c.crouched ? ZVBHV_PLR_ANIM_ALONG_LEAVE_CROUCHED
                                         : ZVBHV_PLR_ANIM_ALONG_LEAVE));
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        for (int i = 0; i < 100 && p_->GetCurrentState() == &Along(); ++i) {
            Frame();
        }
        EXPECT_EQ(p_->GetCurrentState(), c.next(p_));
        if (c.crouched) {
            EXPECT_TRUE(p_->CondCrouchPressed.IsTrue());
            EXPECT_TRUE(p_->CondOnGround.IsTrue());
        }
        EXPECT_FALSE(p_->CondMoveBackwardPressed.IsTrue());
    }
}

TEST_F(PlayerAlongTest, AWallLostWhileShufflingLeadsToTheEndNotOffTheWall) {
    // The stepping-off test, read as: keep hugging while (forward held, or the entry no longer
    // at the head, or its time out) and the wall holds and back is not held; otherwise step off
    // (room allowing) unless in sub-states 1 to 6 with back not held.
    Hug(kEastEnd - 10);
    ShuffleUntilStopped(-1.0f);
    ASSERT_EQ(Along().SubState, ZVBHV_PLR_ALONG_LEFTEND);
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
    Ticks(30);
    EXPECT_EQ(Along().SubState, ZVBHV_PLR_ALONG_LEFTEND);
    EXPECT_EQ(p_->GetCurrentState(), &Along());
    Stick(ZVBHV_INPUT_AXE_MOVE, 0, -1);
    Tick();
    EXPECT_EQ(Along().SubState, ZVBHV_PLR_ALONG_LEAVE);
}

// --- What comes before the steps ------------------------------------------------------------

TEST_F(PlayerAlongTest, AResetADeathAgainstTheWallAndATakedownComeFirst) {
    // State ids: 8 the reset, 26 the death against the wall, 13 the takedown.
    struct Case {
        int accepting;
        int32_t from;
    } cases[] = {{8, ZVBHV_PLR_ALONG_IDLE},
                 {26, ZVBHV_PLR_ALONG_IDLE},
                 {13, ZVBHV_PLR_ALONG_IDLE},
                 {13, ZVBHV_PLR_ALONG_MOVELEFT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.accepting << " from " << c.from);
        Hug(0);
        if (c.from == ZVBHV_PLR_ALONG_MOVELEFT) {
            Stick(ZVBHV_INPUT_AXE_MOVE, -1, 0);
            Ticks(3);
            ASSERT_EQ(Along().SubState, ZVBHV_PLR_ALONG_MOVELEFT);
        } else {
            // A sideways move asked for in the same tick gives way to the takedown.
            Stick(ZVBHV_INPUT_AXE_MOVE, -1, 0);
        }
        const float x = p_->Position.x;
        Refresh();
        Entice(c.accepting, true);
        EXPECT_EQ(Along().Update60(), ZVBHV_PLR_STATE_SWITCHED);
        EXPECT_EQ(CurrentId(), c.accepting);
        EXPECT_EQ(p_->Position.x, x);
        Entice(c.accepting, false);
        Stick(ZVBHV_INPUT_AXE_MOVE, 0, 0);
        p_->SetState(&p_->StateStay, 0);
    }
}

// --- Refused input ---------------------------------------------------------------------------

TEST_F(PlayerAlongTest, WordsAndStepsThatAreNotNumbersAreRefusedWithATrace) {
    Hug(0);
    TraceRecorder traces;
    Along().SubState = 9;
    EXPECT_EQ(Tick(), 0);
    EXPECT_TRUE(traces.contains("\"Wrong state!!\""));
    Along().SubState = ZVBHV_PLR_ALONG_IDLE;

    // A wall ray length that is no number finds no wall.
    traces.clear();
    p_->Settings.SetFloat(PLRSET_ALONG_REACH, NAN);
    EXPECT_EQ(Along().CheckAlignment(p_->Position, nullptr), 0);
    EXPECT_EQ(traces.lines().size(), 1u);
    p_->Settings.SetFloat(PLRSET_ALONG_REACH, 4.0f);

    // A standing half width that is no number is not put on the body when leaving.
    traces.clear();
    p_->GetSettingsBackup().SetFloat(PLRSET_ALONG_HALF_WIDTH, NAN);
    p_->SetState(&p_->StateStay, 0);
    EXPECT_TRUE(std::isfinite(p_->Volume.halfWidth));
    EXPECT_EQ(traces.count("half width nan refused"), 1);
}

} // namespace
