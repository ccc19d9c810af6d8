// The retinal scanner over a world of boxes seen through a recording context whose projection is
// the identity (a world point's x and y are its screen position): locking onto a guard's or a
// body's head, the four stages, the lost target, the mirror, the records and the overlay.

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerDevicesPending.h"
#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "CORE/Qen/Qen_XGone.h"
#include "PlayerFixture.h"
#include "support/FakeGfxContext.h"
#include "support/LevelMapGfx.h"
#include "support/MltTable.h"
#include "support/RandomState.h"
#include "support/RecordingAudContext.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

using GM = ZVBhv_GameManager;

sGDBSND gSounds[PLR_SND_COUNT];
constexpr float kTick = 1.0f / 60.0f;
constexpr uint32_t kHead = 0xA463236Bu;
constexpr uint32_t kDummyHead = 0x9366F7BAu;

// A behaviour in the groups of its mask.
template <unsigned Groups> class GroupBhv : public ZVBhv_Basic {
public:
    explicit GroupBhv(sQENOBJECT* object) : ZVBhv_Basic(object) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(GroupBhv)); }
    int IsInGroup(unsigned mask) override { return (mask & Groups) ? 1 : 0; }
};
template <unsigned Groups> sQENZVCLASS MakeGroupClass() {
    sQENZVCLASS c{};
    c.pParent = &ZVBhv_Basic::UCID;
    c.CreateObject = [](sQENOBJECT* o) -> void* { return bhvCreate<GroupBhv<Groups>>(o); };
    std::memset(c.ClassId, 0x40 + int(Groups % 64), sizeof c.ClassId);
    c.pName = "TestGroupBhv";
    c.TypeMask = 0xffffffff;
    return c;
}
template <unsigned Groups> sQENZVCLASS GroupBhv<Groups>::UCID = MakeGroupClass<Groups>();
using Guard = GroupBhv<8>;
using Body = GroupBhv<512>;
using Prop = GroupBhv<4>;

// The guards' and bodies' answers: one head frame for all, a body's dummy head and its guard.
class Heads : public cPLRPENDINGSCANTARGETS {
public:
    int GuardMemberMatrix(ZVBhv_Basic*, int member, sMTHMATRIX43* out) override {
        members.push_back(member);
        *out = head;
        return 1;
    }
    void GuardRetinaScanned(ZVBhv_Basic* guard) override { scanned.push_back(guard); }
    void BodyClearFlags(ZVBhv_Basic*, uint32_t bits) override { cleared |= bits; }
    sQENOBJECT* BodySpawnedFor(ZVBhv_Basic*) override { return spawnedFor; }
    int BodyAnimId(ZVBhv_Basic*) override { return 77; }
    int BodyNodeMatrix(ZVBhv_Basic*, uint32_t node, sMTHMATRIX43* out) override {
        if (node == kHead && hasHead) {
            *out = head;
            return 1;
        }
        if (node == kDummyHead) {
            *out = head;
            out->m[3][0] += dummyOffset;
            return 1;
        }
        return 0;
    }
    // At (x, y, z), its z axis along dz (the camera looks along +z).
    void Place(float x, float y, float z, float dz = -1.0f) {
        head = {};
        head.m[0][0] = 1.0f;
        head.m[1][1] = -dz;
        head.m[2][2] = dz;
        head.m[3][0] = x;
        head.m[3][1] = y;
        head.m[3][2] = z;
    }

    sMTHMATRIX43 head{};
    bool hasHead = true;
    float dummyOffset = 0.0f;
    sQENOBJECT* spawnedFor = nullptr;
    std::vector<int> members;
    std::vector<ZVBhv_Basic*> scanned;
    uint32_t cleared = 0;
};

class ScannerTest : public PlayerTest {
protected:
    ScannerTest() { xgoneCount_ = 8; }
    void SetUp() override {
        PlayerTest::SetUp();
        random_ = RandomState::Now();
        WorldBuilder w;
        const float zmn[3] = {-3000, -3000, -3000}, zmx[3] = {3000, 3000, 3000};
        w.Zone(zmn, zmx, ISP_ZONE_PORTAL, 0);
        w.CellPerZone();
        const float fmn[3] = {-2000, -2000, -2000}, fmx[3] = {2000, 2000, -2000};
        w.AxisFace(2, -2000, -1, fmn, fmx);
        w.Install(&pool_);
        qenISP_StartLevel();
        SetRunning(true);
        Load(script_);
        p_ = Player({0, 0, -1500});
        for (int t = 0; t < PLR_SND_COUNT; ++t) {
            p_->Settings.SetWord(PLRSET_SOUNDS + t, hostAddr(&gSounds[t]));
        }
        gfx_.cameraFrom = {320, 240, -100};
        gfx_.cameraAt = {320, 240, 0};
        previous_ = plrPendingScanTargetsInstall(&heads_);
        heads_.Place(320, 240, 55);
        std::memcpy(savedSurfaces_, Surfaces, sizeof savedSurfaces_);
        s_.ResetRecords();
        s_.ScanTime = 0.0f;
        s_.Start();
    }
    void TearDown() override {
        s_.End();
        s_.ResetRecords();
        std::memcpy(Surfaces, savedSurfaces_, sizeof savedSurfaces_);
        plrPendingScanTargetsInstall(previous_);
        qenISP_BVT_EndGame();
        random_.Restore();
        PlayerTest::TearDown();
    }

    // A box x0..x1 by y0..y1 by z0..z1 the line of sight meets.
    sQENOBJECT* Box(float x0, float x1, float y0, float y1, float z0, float z1) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 22, 0);
        EXPECT_NE(o, nullptr);
        const MTH_VECTOR3 outline[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        qenOB_XGONE_SetVectors(o, outline, 4);
        sQENOBJ_XGONE* r = qenOB_XGONE_Record(o);
        r->Height = z1 - z0;
        const MTH_VECTOR3 base{0, 0, z0};
        mthX_SetTranslation(&r->XForm, &base, 1);
        o->pVTable->UpdateXForm(o);
        o->pVTable->UpdateOWBound(o);
        o->Flags |= 0x1;
        qenISP_ObjectSetCollide(o, true);
        qenISP_RegisterDynamic(o, ISP_DLOC_GROUP_TREE);
        return o;
    }
    // A wide target across the whole view, 50 to 60 ahead of the screen plane.
    template <class T> T* Target(float z0 = 50.0f, float z1 = 60.0f) {
        sQENOBJECT* o = Box(-2000, 2000, -2000, 2000, z0, z1);
        T* bhv = Attach<T>(o, T::UCID);
        Start(o);
        return bhv;
    }
    // Updates until the state changes; the ticks it took.
    int UntilStateChanges(int limit = 400) {
        const int state = s_.State;
        int n = 0;
        while (s_.State == state && n < limit) {
            s_.Update(kTick);
            ++n;
        }
        return n;
    }
    int Cues(int type) const {
        return int(
            std::count_if(aud_.cakePlays.begin(), aud_.cakePlays.end(),
                          [&](const AUD_CAKE_SOUND& b) { return b.sound == &gSounds[type]; }));
    }

    PlayerScript script_;
    RecordingAudContext aud_;
    MapGfx gfx_;
    Heads heads_;
    cPLRPENDINGSCANTARGETS* previous_ = nullptr;
    ZVBhv_Player* p_ = nullptr;
    PlayerDevice_RetinalScanner& s_ = Device_RetinalScanner;
    uint32_t savedSurfaces_[BHV_NUM_SURFACES];
    RandomState random_{};
};

TEST_F(ScannerTest, AWholeScanTakesTwoOneOneTwoSecondsWithTheStageZoomsAndIsRecorded) {
    EXPECT_EQ(Cues(PLR_SND_RS_HUM), 1);
    Guard* guard = Target<Guard>();
    EXPECT_EQ(s_.Update(kTick), 1);
    EXPECT_EQ(s_.State, RSCAN_STAGE1);
    EXPECT_EQ(s_.Locked.get(), guard->GetObject());
    EXPECT_EQ(heads_.members.back(), 1);
    EXPECT_EQ(ZVBhv_PlayerGear::WeaponHit.pHitObject.get(), guard->GetObject());
    EXPECT_FLOAT_EQ(p_->Gear.FPZoomTarget, 0.2f);
    // Only the first info line runs in the first stage.
    EXPECT_GT(s_.InfoLines[0].TimeLeft, 0.0f);
    EXPECT_EQ(s_.InfoLines[1].TimeLeft, 0.0f);
    const struct {
        int ticks, state, lines;
        float zoom;
    } stages[] = {{120, 2, 2, 0.4f}, {60, 3, 3, 0.6f}, {60, 4, 4, 0.8f}, {120, 5, 4, 1.4f}};
    for (const auto& st : stages) {
        SCOPED_TRACE(st.state);
        EXPECT_NEAR(UntilStateChanges(), st.ticks, 1);
        EXPECT_EQ(s_.State, st.state);
        EXPECT_FLOAT_EQ(p_->Gear.FPZoomTarget, st.zoom);
        for (int i = 0; i < st.lines && st.state < RSCAN_SCANNED; ++i) {
            EXPECT_FLOAT_EQ(s_.InfoLines[i].TimeLeft, s_.TimeOutTotal);
        }
    }
    EXPECT_EQ(Cues(PLR_SND_RS_BOX), 4);
    EXPECT_EQ(Cues(PLR_SND_RS_FINISH), 1);
    EXPECT_EQ(s_.CheckRecord(guard->GetObject()), 1);
    EXPECT_EQ(heads_.scanned, std::vector<ZVBhv_Basic*>{guard});
    // Shown for two seconds, then the device is put away.
    int ticks = 0;
    int result = 1;
    while (result && ticks < 200) {
        result = s_.Update(kTick);
        ++ticks;
    }
    EXPECT_NEAR(ticks, 120, 1);
    EXPECT_EQ(s_.State, RSCAN_SEARCHING);
    EXPECT_FALSE(s_.Locked.held());
    EXPECT_FLOAT_EQ(p_->Gear.FPZoomTarget, 0.1f);
}

// The last stage ends in the tick the target leaves the window: recorded, then lost, the
// success cue first.
TEST_F(ScannerTest, ALastStageEndingAsTheTargetIsLostIsRecordedThenShowsLost) {
    Guard* guard = Target<Guard>();
    s_.Update(kTick);
    s_.State = RSCAN_STAGE4;
    s_.SetTimeOut(kTick / 2);
    heads_.Place(450, 240, 55);
    s_.Update(kTick);
    EXPECT_EQ(s_.State, RSCAN_LOST);
    EXPECT_EQ(s_.CheckRecord(guard->GetObject()), 1);
    ASSERT_EQ(Cues(PLR_SND_RS_FINISH), 2);
    std::vector<float> pitches;
    for (const AUD_CAKE_SOUND& b : aud_.cakePlays) {
        if (b.sound == &gSounds[PLR_SND_RS_FINISH]) {
            pitches.push_back(b.pitch);
        }
    }
    EXPECT_GT(pitches[0], pitches[1]); // the failure cue is the low one
    // Lost for two seconds; searching again, the device stays in use.
    EXPECT_NEAR(UntilStateChanges(), 120, 1);
    EXPECT_EQ(s_.State, RSCAN_SEARCHING);
}

// A target outside the window or turned away is let go at once: no box cue, no lock left.
TEST_F(ScannerTest, ATargetOutsideTheWindowOrTurnedAwayIsNotLocked) {
    const struct {
        float x, dz;
        bool body;
    } cases[] = {{450, -1, false}, {320, 1, false}, {450, -1, true}, {320, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x + c.dz + c.body);
        ZVBhv_Basic* bhv = c.body ? static_cast<ZVBhv_Basic*>(Target<Body>())
                                  : static_cast<ZVBhv_Basic*>(Target<Guard>());
        heads_.Place(c.x, 240, 55, c.dz);
        s_.Update(kTick);
        EXPECT_EQ(s_.State, RSCAN_SEARCHING);
        EXPECT_FALSE(s_.Locked.held());
        EXPECT_EQ(Cues(PLR_SND_RS_BOX), 0);
        EXPECT_EQ(bhv->GetLockCount(), 0);
        EXPECT_FLOAT_EQ(p_->Gear.FPZoomTarget, 0.1f);
        // Searching lines restart at the line of sight's end.
        for (const sRSCANINFOLINE& line : s_.InfoLines) {
            EXPECT_GT(line.TimeLeft, 0.0f);
            EXPECT_EQ(line.Anchor.z, Si.End.z);
        }
        qenOB_Destroy(bhv->GetObject());
        qenOB_FlushDestroyQueue();
        s_.Start();
    }
}

// Hit objects outside the two groups, or without object flag 0x1, are not locked.
TEST_F(ScannerTest, OnlyActiveGuardsAndBodiesAreLocked) {
    Prop* prop = Target<Prop>(40.0f, 45.0f);
    s_.Update(kTick);
    EXPECT_EQ(Si.Ray.pHitObject.get(), prop->GetObject());
    EXPECT_FALSE(s_.Locked.held());
    prop->GetObject()->Flags &= ~0x1u;
    Guard* guard = Target<Guard>();
    guard->GetObject()->Flags &= ~0x1u;
    s_.Update(kTick);
    EXPECT_FALSE(s_.Locked.held());
}

TEST_F(ScannerTest, ABodysScanRecordsTheGuardItWasSpawnedForAndUnlocksIt) {
    sQENOBJECT* guard = Object(3);
    heads_.spawnedFor = guard;
    Body* body = Target<Body>();
    s_.Update(kTick);
    ASSERT_EQ(s_.State, RSCAN_STAGE1);
    EXPECT_EQ(body->GetLockCount(), 1);
    while (s_.State != RSCAN_SCANNED) {
        s_.Update(kTick);
    }
    s_.Update(kTick);
    EXPECT_EQ(body->GetLockCount(), 0);
    EXPECT_EQ(s_.CheckRecord(guard), 1);
    EXPECT_EQ(s_.CheckRecord(body->GetObject()), 0);
    EXPECT_EQ(zvbhlIsScanned(guard), 1);
    EXPECT_EQ(heads_.cleared, 0x20u);
    // Without a guard to refer to, the body itself is recorded.
    heads_.spawnedFor = nullptr;
    s_.AddRecord(body->GetObject());
    EXPECT_EQ(s_.CheckRecord(body->GetObject()), 1);
}

// A body whose model lacks the head node has nothing to lock onto.
TEST_F(ScannerTest, ABodyWithoutItsHeadNodeIsNeverLocked) {
    heads_.hasHead = false;
    Body* body = Target<Body>();
    for (int i = 0; i < 5; ++i) {
        s_.Update(kTick);
        EXPECT_EQ(s_.State, RSCAN_SEARCHING);
        EXPECT_EQ(body->GetLockCount(), 0);
    }
    EXPECT_EQ(Cues(PLR_SND_RS_BOX), 0);
}

// Put away mid-scan, a body is let go: it could never be destroyed otherwise.
TEST_F(ScannerTest, PuttingTheScannerAwayMidScanUnlocksTheBody) {
    Body* body = Target<Body>();
    const int before = body->GetLockCount();
    s_.Update(kTick);
    ASSERT_EQ(body->GetLockCount(), before + 1);
    s_.End();
    EXPECT_EQ(body->GetLockCount(), before);
    EXPECT_FALSE(s_.Locked.held());
    EXPECT_EQ(s_.State, RSCAN_STAGE1); // left as it was
}

TEST_F(ScannerTest, TheDummyHeadTooFarIsTracedAndTheScanGoesOn) {
    heads_.dummyOffset = 2.5f;
    Target<Body>();
    TraceRecorder traces;
    s_.Update(kTick);
    EXPECT_TRUE(traces.contains("the dummyhead is too far from the head animid(77)"));
    EXPECT_EQ(s_.State, RSCAN_STAGE1);
    heads_.dummyOffset = 1.9f;
    TraceRecorder quiet;
    s_.Update(kTick);
    EXPECT_FALSE(quiet.contains("dummyhead"));
}

// A mirror across the line of sight: the reflected leg finds the guard behind the camera, and
// the lost test reads the mirrored head, which must face the camera through the mirror.
TEST_F(ScannerTest, ThroughAMirrorTheReflectedLegDecidesAndTheHeadIsMirrored) {
    sQENOBJECT* mirror = Box(-2000, 2000, -2000, 2000, 20, 21);
    mirror->LevelFileWord = 4;
    Surfaces[4] |= 0x800;
    Guard* guard = Target<Guard>(-300.0f, -200.0f);
    const struct {
        float dz;
        int state;
    } cases[] = {{-1.0f, RSCAN_SEARCHING}, {1.0f, RSCAN_STAGE1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dz);
        s_.Start();
        heads_.Place(330, 240, -250, c.dz);
        s_.Update(kTick);
        EXPECT_EQ(Si.MirrorNormal.z, 1.0f);
        EXPECT_FLOAT_EQ(Si.MirrorPoint.z, 20.0f);
        EXPECT_EQ(Si.Ray.pHitObject.get(), guard->GetObject());
        EXPECT_EQ(s_.State, c.state);
    }
    // The mirrored head is where the lock square is drawn.
    const MTH_VECTOR3 at = s_.EvalFocusPosition(s_.ScanTime);
    EXPECT_FLOAT_EQ(at.z, 40.0f + 250.0f);
    // An object's surface byte past the table names no surface: no mirror.
    mirror->LevelFileWord = 200;
    s_.Start();
    s_.Update(kTick);
    EXPECT_EQ(Si.MirrorNormal.z, 0.0f);
    EXPECT_EQ(Si.Ray.pHitObject.get(), mirror);
}

TEST_F(ScannerTest, WaterAndSeeThroughSpritesPassTheLineOfSight) {
    sQENOBJ_SPRITE sprite{};
    sprite.MapSlot = 9;
    sQENOBJECT o{};
    o.Type = QEN_OBJECT_SPRITE;
    o.pTypeData = &sprite;
    for (int type : {7, 8, 34, 35, 0, 6, 33, 36}) {
        gfx_.slotSurfaceTypes[9] = type;
        EXPECT_EQ(PlayerDevice_RetinalScanner::CollideExcludeCB_HR(&o, nullptr),
                  type == 7 || type == 8 || type == 34 || type == 35 ? 0 : 1)
            << type;
    }
    o.Type = QEN_OBJECT_XGONE;
    gfx_.slotSurfaceTypes[9] = 34;
    EXPECT_EQ(PlayerDevice_RetinalScanner::CollideExcludeCB_HR(&o, nullptr), 1);
}

// --- Records ---------------------------------------------------------------------------------

TEST_F(ScannerTest, TheRecordsFormARingThatCountsOn) {
    sQENOBJECT* a = Object(3);
    sQENOBJECT* b = Object(4);
    s_.AddRecord(a);
    s_.AddRecord(a);
    EXPECT_EQ(s_.RecordCount(), 2u);
    EXPECT_EQ(s_.Record(0), a);
    EXPECT_EQ(s_.Record(1), a);
    for (int i = 2; i < 64; ++i) {
        s_.AddRecord(b);
    }
    EXPECT_EQ(s_.CheckRecord(a), 1); // slot 1 still holds it
    s_.AddRecord(b);
    EXPECT_EQ(s_.RecordCount(), 65u);
    EXPECT_EQ(s_.Record(0), b);
    EXPECT_EQ(s_.CheckRecord(a), 1);
    s_.AddRecord(b);
    EXPECT_EQ(s_.CheckRecord(a), 0);
    EXPECT_EQ(plrScannerRecordCount(), 66u);
    EXPECT_EQ(plrScannerRecord(64), nullptr);
    EXPECT_EQ(plrScannerRecord(-1), nullptr);
    // A destroyed object is neither answered nor saved.
    s_.ResetRecords();
    s_.AddRecord(a);
    qenOB_Destroy(a);
    qenOB_FlushDestroyQueue();
    EXPECT_EQ(s_.Record(0), nullptr);
    s_.AddRecord(nullptr);
    EXPECT_EQ(s_.RecordCount(), 1u);
    s_.ResetRecords();
    EXPECT_EQ(s_.RecordCount(), 0u);
}

// --- Overlay ---------------------------------------------------------------------------------

class ScannerDrawTest : public ScannerTest {
protected:
    void SetUp() override {
        ScannerTest::SetUp();
        std::memcpy(savedFX_, GM::FX, sizeof savedFX_);
        GM::FX[0] = 10;
        GM::FX[1] = 11;
        GM::FX[3] = 13;
        GM::FX[15] = 15;
        savedMlt_ = GM::pSysGeneralMlt;
        std::vector<std::string> texts(126);
        for (int i = 119; i <= 125; ++i) {
            texts[size_t(i)] = "T" + std::to_string(i);
        }
        mlt_ = std::make_unique<MltTable>(texts);
        GM::pSysGeneralMlt = *mlt_;
        GM::HUDEx.Map.MapFlags = 0;
        gfx_.clear();
    }
    void TearDown() override {
        std::memcpy(GM::FX, savedFX_, sizeof savedFX_);
        GM::pSysGeneralMlt = savedMlt_;
        ScannerTest::TearDown();
    }
    std::vector<std::string> Drawn(const std::string& op) {
        gfx_.clear();
        s_.Draw();
        return gfx_.callsTo(op);
    }

    uint32_t savedFX_[ZVBHV_GM_FX_COUNT];
    sGDBMLT* savedMlt_ = nullptr;
    std::unique_ptr<MltTable> mlt_;
};

TEST_F(ScannerDrawTest, TheVignetteAndTheFramePiecesFollowTheirTables) {
    const std::vector<std::string> rects = Drawn("Draw2DTextRectReg");
    std::vector<std::string> want = {
        fakeCall("Draw2DTextRectReg", 11, 26, 0, 0, 320, 240, 0, 0.0f),
        fakeCall("Draw2DTextRectReg", 11, 26, 320, 0, 320, 240, 1, 0.0f),
        fakeCall("Draw2DTextRectReg", 11, 26, 0, 240, 320, 240, 2, 0.0f),
        fakeCall("Draw2DTextRectReg", 11, 26, 320, 240, 320, 240, 3, 0.0f),
    };
    const int frame[20][6] = {
        {1, 207, 46, 113, 32, 0},  {1, 319, 46, 112, 32, 1},  {4, 161, 78, 158, 64, 0},
        {4, 319, 78, 158, 64, 1},  {0, 130, 124, 32, 114, 0}, {0, 477, 124, 32, 114, 1},
        {2, 162, 142, 64, 96, 0},  {2, 413, 142, 64, 96, 1},  {3, 226, 142, 187, 96, 0},
        {1, 207, 398, 113, 32, 2}, {1, 319, 398, 112, 32, 3}, {4, 161, 334, 158, 64, 2},
        {4, 319, 334, 158, 64, 3}, {0, 130, 238, 32, 114, 2}, {0, 477, 238, 32, 114, 3},
        {2, 162, 238, 64, 96, 2},  {2, 413, 238, 64, 96, 3},  {3, 226, 238, 187, 96, 2},
        {7, 193, 164, 28, 75, 0},  {7, 193, 239, 28, 75, 2},
    };
    for (const auto& f : frame) {
        want.push_back(fakeCall("Draw2DTextRectReg", 15, f[0], f[1], f[2], f[3], f[4],
                                static_cast<signed char>(f[5]), 0.0f));
    }
    // No info line runs before the first update.
    EXPECT_EQ(rects, want);
    EXPECT_NE(GM::HUDEx.Map.MapFlags & HUDEX_MAP_SMALLFORCED, 0u);
    const std::vector<std::string> calls = gfx_.calls();
    EXPECT_EQ(calls.front(), "SetMode2D(1)");
    EXPECT_EQ(calls.back(), "SetMode2D(0)");
}

// The newest of the ten diamonds is the most opaque; they shrink toward the window's edge.
TEST_F(ScannerDrawTest, TheFocusTrailIsTenDiamondsOfRisingAlpha) {
    s_.ScanTime = 3.0f;
    const std::vector<std::string> lines = Drawn("MapCacheAdd");
    ASSERT_EQ(lines.size(), 40u);
    for (int k = 0; k < 10; ++k) {
        const MTH_VECTOR3 p = s_.EvalFocusPosition(3.0f - 0.25f * (1.0f - float(k) / 9.0f));
        const float hy = 11.0f * (1.0f - std::fabs(p.y - 240.0f) / 80.0f);
        const unsigned colour = 0xFFFFFF00u | unsigned(int(128.0f * float(k) / 9.0f));
        const MTH_VECTOR3 top{p.x, p.y - hy, p.z};
        EXPECT_NE(lines[size_t(4 * k)].find(fakeArg(top) + ", " + std::to_string(colour)),
                  std::string::npos)
            << lines[size_t(4 * k)];
    }
}

// Lock square, bars, texts and blink by state.
TEST_F(ScannerDrawTest, TheStatusShowsItsTextColoursBarsAndLockSquareByState) {
    Target<Guard>();
    s_.Update(kTick);
    ASSERT_EQ(s_.State, RSCAN_STAGE1);
    const struct {
        int state;
        float left; // of a two-second time-out
        const char* text;
        unsigned textColour, barColour;
        int square, bar; // -1: none
        float scanTime;
        bool shown;
    } cases[] = {
        {1, 2.0f, "T119", 0x8080FFFFu, 0x0000FF80u, 160, -3, 0.0f, true},
        {2, 1.0f, "T120", 0xFF80FFFFu, 0xFF00FF80u, 80, 96, 0.0f, true},
        {3, 0.5f, "T121", 0xFFFF80FFu, 0xFFFF0080u, 40, 145, 0.0f, true},
        {4, 0.0f, "T122", 0x00FF80FFu, 0x00FF0080u, 0, 195, 0.0f, true},
        {5, 1.0f, "T123", 0x00FF00FFu, 0, -1, -1, 0.1f, true},
        {5, 1.0f, "T123", 0x00FF00FFu, 0, -1, -1, 0.2f, false},
        {6, 1.0f, "T124", 0xFF0000FFu, 0, -1, -1, 0.34f, true},
        {0, 1.0f, "T125", 0xFFFFFF80u, 0, -1, -1, 0.2f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        s_.State = c.state;
        s_.SetTimeOut(2.0f);
        s_.TimeOutLeft = c.left;
        s_.ScanTime = c.scanTime;
        gfx_.clear();
        s_.Draw();
        const std::vector<std::string> text = gfx_.callsTo("TextOutG");
        EXPECT_EQ(text,
                  c.shown ? std::vector<std::string>{fakeCall("TextOutG", c.text, 320, 327,
                                                              GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE)}
                          : std::vector<std::string>{});
        const std::vector<std::string> rects = gfx_.callsTo("Draw2DTextRect");
        std::vector<std::string> want;
        if (c.square >= 0) {
            const MTH_VECTOR3 p = s_.EvalFocusPosition(c.scanTime);
            const int x = int(p.x) - c.square / 2, y = int(p.y) - c.square / 2;
            for (const auto& r : {std::vector<int>{x, y, c.square, 2},
                                  std::vector<int>{x, y + c.square, c.square, 2},
                                  std::vector<int>{x, y, 2, c.square + 1},
                                  std::vector<int>{x + c.square, y, 2, c.square + 1}}) {
                want.push_back(fakeCall("Draw2DTextRect", 13, r[0], r[1], r[2], r[3],
                                        static_cast<signed char>(0), 1.0f, 1.0f));
            }
        }
        if (c.bar != -1) {
            for (int y : {321, 143}) {
                want.push_back(fakeCall("Draw2DTextRect", 255, 222, y, c.bar, 12,
                                        static_cast<signed char>(0), 1.0f, 1.0f));
            }
        }
        EXPECT_EQ(rects, want);
        EXPECT_EQ(gfx_.callsTo("SetFont"), std::vector<std::string>{fakeCall("SetFont", 0)});
        const std::vector<std::string> colours = gfx_.callsTo("Set2DColor");
        EXPECT_EQ(colours.back(), fakeCall("Set2DColor", c.textColour));
        if (c.bar != -1) {
            EXPECT_NE(
                std::find(colours.begin(), colours.end(), fakeCall("Set2DColor", c.barColour)),
                colours.end());
        }
    }
}

// Info lines whose anchor lies 80 or more from the centre are not drawn and end; halfway through
// its time a line fades to its floor.
TEST_F(ScannerDrawTest, InfoLinesFarFromTheCentreEnd) {
    const struct {
        float x, y;
        bool drawn;
    } cases[] = {{399.0f, 240.0f, true},
                 {400.0f, 240.0f, false},
                 {240.5f, 240.0f, true},
                 {370.0f, 290.0f, true},   // 70.7 off, on the slant
                 {380.0f, 300.0f, false}}; // each axis inside, 84.9 together
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        s_.Start();
        s_.InfoLines[0] = {0.5f, 0.5f, 1.0f, {c.x, c.y, 0.0f}};
        gfx_.Clear();
        s_.Draw();
        EXPECT_EQ(gfx_.callsTo("Draw2DTriangle").size(), c.drawn ? 1u : 0u);
        EXPECT_EQ(s_.InfoLines[0].TimeLeft, c.drawn ? 0.5f : 0.0f);
        if (c.drawn) {
            ASSERT_EQ(gfx_.triangles.size(), 1u);
            for (const sGFXVECTORex& v : gfx_.triangles[0]) {
                EXPECT_EQ(std::vector<int>({v.R, v.G, v.B, v.A}),
                          std::vector<int>({0xFF, 0xFF, 0xFF, 51}));
            }
            // From the label's column, level for a fifth of the way, slanting to the anchor's
            // height by four fifths, then level to the anchor.
            std::vector<MTH_VECTOR3> bends;
            for (const MapGfx::Line& l : gfx_.lines) {
                if (l.ca == 0xFFFFFF33u) {
                    bends.push_back(l.a);
                    bends.push_back(l.b);
                }
            }
            ASSERT_EQ(bends.size(), 6u);
            const float d = c.x - 223.0f, ly = bends[0].y;
            const float xs[4] = {223.0f, 223.0f + 0.2f * d, 223.0f + 0.8f * d, c.x};
            const float ys[4] = {ly, ly, c.y, c.y};
            for (int k = 0; k < 6; ++k) {
                const int at = (k + 1) / 2; // the ends of one segment start the next
                EXPECT_FLOAT_EQ(bends[size_t(k)].x, xs[at]) << k;
                EXPECT_FLOAT_EQ(bends[size_t(k)].y, ys[at]) << k;
            }
            // Its marker on the anchor, and three segments before the trail's forty.
            std::vector<std::string> marker;
            for (const std::string& r : gfx_.callsTo("Draw2DTextRectReg")) {
                if (r.rfind("Draw2DTextRectReg(10,", 0) == 0) {
                    marker.push_back(r);
                }
            }
            EXPECT_EQ(marker, std::vector<std::string>{fakeCall(
                                  "Draw2DTextRectReg", 10, 11, int(c.x - 7.0f), int(c.y - 7.0f), 15,
                                  15, static_cast<signed char>(0), 0.0f)});
            EXPECT_EQ(gfx_.callsTo("MapCacheAdd").size(), 43u);
        }
    }
}

} // namespace
