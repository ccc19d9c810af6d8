// The aiming ray along the camera's line of sight past what lies behind the player, auto-aim's
// choice among targets near that line, and the aim blend following the camera's pitch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Input/Inp.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_XGone.h"
#include "CORE/BLib/Mth.h"
#include "PlayerFixture.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

// A target the gear may lock onto.
class AimTarget : public ZVBhv_Basic {
public:
    explicit AimTarget(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(AimTarget)); }
};

void* CreateAimTarget(sQENOBJECT* object) {
    return bhvCreate<AimTarget>(object);
}

sQENZVCLASS AimTargetClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = &CreateAimTarget;
    std::memset(c.ClassId, 0x63, sizeof c.ClassId);
    c.pName = "TestAimTarget";
    c.TypeMask = 0xffffffff;
    return c;
}
sQENZVCLASS AimTarget::UCID = AimTargetClass();

// The camera looks along -y at eye height, from behind the player standing at the origin.
constexpr MTH_VECTOR3 kEye{0, 20, 10};
constexpr MTH_VECTOR3 kLookAt{0, -30, 10};

class GearAimTest : public PlayerTest {
protected:
    GearAimTest() { xgoneCount_ = 12; }
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        savedReach_ = ZVBhv_GameManager::DifficultySetting[10];
        savedDifficulty_ = ZVBhv_GameManager::PlayerData.Difficulty;
        // A search box of half-size 21 centred 21 ahead of the eye.
        ZVBhv_GameManager::DifficultySetting[10] = 0.1f;
        ZVBhv_GameManager::PlayerData.Difficulty = 1;
        ZVBhv_GameManager::HUD.Target.Flags = 0;
        std::memset(inpControlers, 0, sizeof inpControlers);
        ZVBhv_GameManager::Input.OnStartGame();
        ZVBhv_GameManager::Input.SetConfig(ZVBHV_INPUT_CONFIG_0);
        ZVBhv_PlayerGear::WeaponHit = {};

        WorldBuilder w;
        const float zmn[3] = {-200, -200, -200}, zmx[3] = {200, 200, 200};
        w.Zone(zmn, zmx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        const float fmn[3] = {-100, -100, 0}, fmx[3] = {100, 100, 0};
        w.AxisFace(2, 0, -1, fmn, fmx);
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
        p_ = Player({0, 0, 0});
        p_->StatusFlags |= PLR_STATUS_FREEMODE;
        p_->XYAngle = 0.0f;
        view_.From = kEye;
        view_.At = kLookAt;
        p_->Camera.CameraData = &view_;
        g_ = &p_->Gear;
    }
    void TearDown() override {
        p_->Camera.CameraData = nullptr;
        qenISP_BVT_EndGame();
        ZVBhv_GameManager::DifficultySetting[10] = savedReach_;
        ZVBhv_GameManager::PlayerData.Difficulty = savedDifficulty_;
        ZVBhv_GameManager::HUD.Target.Flags = 0;
        ZVBhv_PlayerGear::WeaponHit = {};
        std::memset(inpControlers, 0, sizeof inpControlers);
        PlayerTest::TearDown();
    }
    // A box mn..mx that rays meet; an auto-aim target when aimable.
    sQENOBJECT* Box(MTH_VECTOR3 mn, MTH_VECTOR3 mx, bool aimable = false) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 22, 0);
        EXPECT_NE(o, nullptr);
        const MTH_VECTOR3 outline[4] = {
            {mn.x, mn.y, 0}, {mx.x, mn.y, 0}, {mx.x, mx.y, 0}, {mn.x, mx.y, 0}};
        qenOB_XGONE_SetVectors(o, outline, 4);
        sQENOBJ_XGONE* r = qenOB_XGONE_Record(o);
        r->Height = mx.z - mn.z;
        const MTH_VECTOR3 base{0, 0, mn.z};
        mthX_SetTranslation(&r->XForm, &base, 1);
        o->pVTable->UpdateXForm(o);
        o->pVTable->UpdateOWBound(o);
        o->Flags |= 0x1; // the aiming ray only meets objects with it
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        if (aimable) {
            Attach<AimTarget>(o, AimTarget::UCID)->SetAutoAimable(1);
        }
        return o;
    }
    // A box straddling the line of sight at y0..y1.
    sQENOBJECT* Across(float y0, float y1) { return Box({-2, y0, 8}, {2, y1, 12}); }
    bool ListEmpty() const {
        for (const sQENKEPTOBJECT& e : p_->MotionSolver.excludeList) {
            if (e.held()) {
                return false;
            }
        }
        return true;
    }
    void View(bool held) {
        Hold(ZVBHV_INPUT_BUTTON_VIEW, held);
        PINP_COPY(&p_->Controller, 0);
    }
    static uint32_t Hud() { return ZVBhv_GameManager::HUD.Target.Flags; }

    PlayerScript script_;
    ZVBhv_Player* p_ = nullptr;
    ZVBhv_PlayerGear* g_ = nullptr;
    sQENOBJ_CAMERA view_{};
    float savedReach_ = 0.0f;
    uint32_t savedDifficulty_ = 0;
};

TEST_F(GearAimTest, WhatLiesBehindThePlayerIsPassedAndTheRayStopsInFront) {
    sQENOBJECT* between = Across(5, 6);
    sQENOBJECT* ahead = Across(-20, -19);
    // The script's own exclusion survives the search.
    sQENOBJECT* scripted = Box({50, 50, 0}, {51, 51, 1});
    p_->ExcludeCollide(scripted);
    g_->FillWeaponHit();
    const sQENHITRAY& ray = ZVBhv_PlayerGear::WeaponHit;
    EXPECT_EQ(ray.pHitObject.get(), ahead);
    EXPECT_NEAR(ray.HitPoint.y, -19.0f, 1e-3f);
    // The ray starts one unit ahead of the eye.
    EXPECT_NEAR(ray.Start.y, 19.0f, 1e-4f);
    EXPECT_EQ(p_->MotionSolver.excludeList[0].get(), scripted);
    for (int i = 1; i < ZVBHV_PLR_EXCLUDES; ++i) {
        EXPECT_FALSE(p_->MotionSolver.excludeList[i].held()) << i;
    }
    // In front of the player the first object stops it.
    qenISP_ObjectSetCollide(between, false);
    sQENOBJECT* near = Across(-5, -4);
    g_->FillWeaponHit();
    EXPECT_EQ(ray.pHitObject.get(), near);
}

TEST_F(GearAimTest, SixObjectsBehindFillTheListAndTheSixthEndsTheSearchWithATrace) {
    std::vector<sQENOBJECT*> behind;
    for (int i = 0; i < 6; ++i) {
        const float y = 16.0f - 2.5f * float(i);
        behind.push_back(Across(y, y + 1));
    }
    Across(-20, -19);
    TraceRecorder trace;
    g_->FillWeaponHit();
    EXPECT_EQ(ZVBhv_PlayerGear::WeaponHit.pHitObject.get(), behind[5]);
    EXPECT_EQ(trace.count("Not Enough exclude objects!!"), 1);
    EXPECT_TRUE(ListEmpty());

    // Five behind: all passed, no trace.
    qenISP_ObjectSetCollide(behind[5], false);
    trace.clear();
    g_->FillWeaponHit();
    EXPECT_NE(ZVBhv_PlayerGear::WeaponHit.pHitObject.get(), behind[4]);
    EXPECT_NEAR(ZVBhv_PlayerGear::WeaponHit.HitPoint.y, -19.0f, 1e-3f);
    EXPECT_EQ(trace.count("Not Enough exclude objects!!"), 0);
}

TEST_F(GearAimTest, AutoAimPicksTheNearerConfirmedTargetAndNeverOneBehindACrate) {
    // Off the line either side, within their own radius of it (0.8 x 2 = 1.6).
    sQENOBJECT* nearer = Box({0.5f, -11, 8}, {1.5f, -7, 12}, true);
    sQENOBJECT* farther = Box({-1.5f, -21, 8}, {-0.5f, -17, 12}, true);
    Box({-4, -10, 8}, {-3, -9, 12}, false); // close to the line but no target
    EXPECT_EQ(g_->AutoAim(), 1);
    EXPECT_EQ(ZVBhv_PlayerGear::AAHit.pHitObject.get(), nearer);
    // The confirming ray runs from the eye towards the point on the target's axis.
    EXPECT_NEAR(ZVBhv_PlayerGear::AAHit.HitPoint.y, -7.0f, 1e-3f);
    EXPECT_EQ(ZVBhv_PlayerGear::AAHit.Start.y, kEye.y);

    g_->FillWeaponHitFromAutoAim(nullptr);
    EXPECT_EQ(g_->Flags & ZVBHV_PLR_GEAR_NOAUTOAIM, 0u);
    EXPECT_EQ(Hud() & (HUDTARGET_AUTOAIM | HUDTARGET_HITPOINT),
              uint32_t(HUDTARGET_AUTOAIM | HUDTARGET_HITPOINT));
    EXPECT_EQ(ZVBhv_PlayerGear::WeaponHit.pHitObject.get(), nearer);

    // A crate between the eye and the nearer one: its confirming ray meets the crate.
    Box({0.3f, -5, 8}, {1.7f, -4, 12});
    sQENHITRAY out{};
    g_->FillWeaponHitFromAutoAim(&out);
    EXPECT_EQ(ZVBhv_PlayerGear::AAHit.pHitObject.get(), farther);
    EXPECT_EQ(out.pHitObject.get(), farther);
}

TEST_F(GearAimTest, DifficultyTwoTheViewButtonOrNoTargetLeaveThePlainRay) {
    sQENOBJECT* target = Box({-1, -11, 8}, {1, -7, 12}, true);
    struct Case {
        const char* name;
        uint32_t difficulty;
        bool view;
        uint32_t hud;
    } cases[] = {
        {"difficulty 2", 2, false, HUDTARGET_AUTOAIM},
        {"view held", 1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZVBhv_GameManager::PlayerData.Difficulty = c.difficulty;
        ZVBhv_GameManager::HUD.Target.Flags = HUDTARGET_HITPOINT;
        View(c.view);
        g_->Flags &= ~uint32_t(ZVBHV_PLR_GEAR_NOAUTOAIM);
        sQENHITRAY out{};
        g_->FillWeaponHitFromAutoAim(&out);
        EXPECT_NE(g_->Flags & ZVBHV_PLR_GEAR_NOAUTOAIM, 0u);
        EXPECT_EQ(Hud(), c.hud);
        // The plain ray, from one unit ahead of the eye, meets the target in its way.
        EXPECT_NEAR(out.Start.y, 19.0f, 1e-4f);
        EXPECT_EQ(out.pHitObject.get(), target);
    }
    View(false);
    ZVBhv_GameManager::PlayerData.Difficulty = 2;
    EXPECT_EQ(g_->AutoAim(), 0);
    // A reach the script left unusable searches nothing.
    ZVBhv_GameManager::PlayerData.Difficulty = 1;
    for (float bad : {std::nanf(""), -1.0f, INFINITY}) {
        ZVBhv_GameManager::DifficultySetting[10] = bad;
        EXPECT_EQ(g_->AutoAim(), 0) << bad;
    }
}

TEST_F(GearAimTest, TheAimValueClosesAFifthOfThePitchChangeEachTick) {
    p_->Settings.SetFloat(PLRSET_AIMPITCH_BELOW, 0.5f);
    p_->Settings.SetFloat(PLRSET_AIMPITCH_ABOVE, 0.8f);
    struct Case {
        float pitch, target;
    } cases[] = {{0.4f, 0.75f}, {-0.25f, 0.25f}, {0.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        g_->AimBlend[0] = 0.5f;
        p_->Camera.ZAngle = c.pitch;
        for (int n = 1; n <= 3; ++n) {
            g_->SetAimAngle();
            EXPECT_NEAR(g_->AimBlend[1], c.target, 1e-6f);
            EXPECT_NEAR(g_->AimBlend[0], c.target + (0.5f - c.target) * std::pow(0.8f, n), 1e-5f);
        }
    }
    // A zero range from the script leaves the pose where it is.
    p_->Settings.SetFloat(PLRSET_AIMPITCH_BELOW, 0.0f);
    p_->Camera.ZAngle = 0.0f;
    const float before = g_->AimBlend[0];
    g_->SetAimAngle();
    EXPECT_EQ(g_->AimBlend[0], before);
    EXPECT_TRUE(std::isfinite(g_->AimBlend[1]));
}

} // namespace
