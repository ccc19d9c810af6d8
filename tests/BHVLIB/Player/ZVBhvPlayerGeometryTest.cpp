// What the player shows of itself: node queries, the smoothed visual position and the figure's
// matrix, the draw entry, the radio lights, the perception entities, the takedown boxes and
// the water query.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "PlayerFixture.h"
#include "support/AnimPackageBuilder.h"
#include "support/DelMorRig.h"
#include "support/FakeGfxContext.h"
#include "support/PlayerRigFigure.h"
#include "support/TraceRecorder.h"
#include "support/WorldBuilder.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kCastsShadow = 0x200000;

// A perception entity that counts its switches; its object records where it is put.
class FakeEntity : public ZVBhv_Entity {
public:
    explicit FakeEntity(sQENOBJECT* o) : ZVBhv_Entity(o) {}
    int OnActivate() override {
        ++activations;
        return ZVBhv_Entity::OnActivate();
    }
    int OnDeactivate() override {
        ++deactivations;
        return ZVBhv_Entity::OnDeactivate();
    }
    int activations = 0, deactivations = 0;
};

// Instances live in static data, below 4 GB, as the player keeps them in console words.
alignas(16) unsigned char gEntityMemory[3][sizeof(FakeEntity)];

struct SpawnCall {
    sQENOBJECT* owner;
    int type;
    MTH_VECTOR3 at;
    float life;
    uint8_t levels[4];
    uint8_t group;
    unsigned flags;
};

// Hands out the prepared entities in order and keeps what each spawn asked for.
class EntitySpawns : public cZVBUPENDINGSPAWNS {
public:
    EntitySpawns() : previous_(zvbuPendingSpawnsInstall(this)) {}
    ~EntitySpawns() override { zvbuPendingSpawnsInstall(previous_); }
    EntitySpawns(const EntitySpawns&) = delete;
    EntitySpawns& operator=(const EntitySpawns&) = delete;
    void Entity(sQENOBJECT* owner, int type, const MTH_VECTOR3& at, float life,
                const uint8_t (&levels)[4], uint8_t group, unsigned flags) override {
        calls.push_back(
            {owner, type, at, life, {levels[0], levels[1], levels[2], levels[3]}, group, flags});
    }
    ZVBhv_Entity* EntityMade() override { return next < made.size() ? made[next++] : nullptr; }
    std::vector<SpawnCall> calls;
    std::vector<ZVBhv_Entity*> made;
    size_t next = 0;

private:
    cZVBUPENDINGSPAWNS* previous_;
};

// The carried body: keeps the custom events it gets and the matrix they point to.
class CarriedBody : public ZVBhv_Basic {
public:
    explicit CarriedBody(sQENOBJECT* o) : ZVBhv_Basic(o) {}
    static sQENZVCLASS UCID;
    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(CarriedBody)); }
    int OnCustomEvent(int hi, int lo) override {
        events.push_back(uint32_t(hi));
        if (lo) {
            std::memcpy(&matrix, hostPtr<void>(uint32_t(lo)), sizeof matrix);
        }
        sender = GetSender();
        return 0;
    }
    std::vector<uint32_t> events;
    sMTHMATRIX43 matrix{};
    sQENOBJECT* sender = nullptr;
};

sQENZVCLASS CarriedBody::UCID = {&ZVBhv_Basic::UCID,
                                 bhvCreate<CarriedBody>,
                                 {0xab, 6, 3, 1},
                                 SetupLoadZVBhv_Basic,
                                 nullptr,
                                 "TestCarriedBody",
                                 nullptr,
                                 0xffffffff,
                                 0};

std::vector<sQENOBJECT*> gTypeDraws;

void ExpectRows(const sMTHMATRIX43& m, const float (&want)[3][3], const char* what) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(m.m[r][c], want[r][c], 1e-5f) << what << " row " << r << " col " << c;
        }
    }
}

class PlayerGeometryTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        Load(script_);
        gTypeDraws.clear();
        table.Draw = [](sQENOBJECT* o) { gTypeDraws.push_back(o); };
        nTOCObject = 0;
    }
    void TearDown() override {
        nTOCObject = 0;
        PlayerTest::TearDown();
    }
    // A started player at a place, turned a quarter about z.
    ZVBhv_Player* Turned(const MTH_VECTOR3& at) {
        const sMTHMATRIX43 quarter{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};
        return Player(at, &quarter);
    }
    // Three fake entities on objects whose table records their placements.
    void MakeEntities() {
        entityTable_ = table;
        entityTable_.SetPosition = [](sQENOBJECT* o, MTH_VECTOR3* at) {
            float* t = o->pVTable->GetXFormPtr(o)->Ref.m[3];
            t[0] = at->x, t[1] = at->y, t[2] = at->z;
        };
        for (int i = 0; i < 3; ++i) {
            sQENOBJECT* o = Object(1010);
            o->pVTable = &entityTable_;
            entities_[i] = new (gEntityMemory[i]) FakeEntity(o);
            spawns_.made.push_back(entities_[i]);
        }
    }
    MTH_VECTOR3 At(int entity) {
        sQENOBJECT* o = entities_[entity]->GetObject();
        const float* t = o->pVTable->GetXFormPtr(o)->Ref.m[3];
        return {t[0], t[1], t[2]};
    }
    void Place(ZVBhv_Player* p, int node, const MTH_VECTOR3& t) {
        p->NodeMatrix[node] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {t.x, t.y, t.z}}};
    }

    PlayerScript script_;
    DelMorRig figure_;
    EntitySpawns spawns_;
    sQENVTABLE entityTable_{};
    FakeEntity* entities_[3] = {};
};

// --- Node and position queries ---------------------------------------------------------------

TEST_F(PlayerGeometryTest, NodePositionsTurnThenMoveWithTheObject) {
    ZVBhv_Player* p = Turned({10, 20, 30});
    // Unknown element ids give identity matrices: head and hands fall on the origin.
    p->StoreNodeMatrix();
    MTH_VECTOR3 head{}, hand{};
    p->GetHeadPos(&head);
    p->GetHandPos(3, &hand, 1);
    EXPECT_EQ(head.x, 10.0f);
    EXPECT_EQ(head.y, 20.0f);
    EXPECT_EQ(head.z, 30.0f);
    EXPECT_EQ(hand.x, 0.0f);
    EXPECT_EQ(hand.y, 0.0f);
    EXPECT_EQ(hand.z, 0.0f);

    Place(p, 5, {1, 2, 16});
    Place(p, 4, {3, 0, 9});
    p->GetHeadPos(&head);
    EXPECT_NEAR(head.x, 10.0f - 2.0f, 1e-5f); // (1, 2) turned a quarter is (-2, 1)
    EXPECT_NEAR(head.y, 20.0f + 1.0f, 1e-5f);
    EXPECT_NEAR(head.z, 46.0f, 1e-5f);
    p->GetHandPos(4, &hand, 0);
    EXPECT_NEAR(hand.x, 10.0f, 1e-5f);
    EXPECT_NEAR(hand.y, 23.0f, 1e-5f);
    EXPECT_NEAR(hand.z, 39.0f, 1e-5f);
    p->GetHandPos(4, &hand, 1);
    EXPECT_NEAR(hand.x, 0.0f, 1e-5f);
    EXPECT_NEAR(hand.y, 3.0f, 1e-5f);
    EXPECT_NEAR(hand.z, 9.0f, 1e-5f);
    // The first node (a foot) is a node like any other.
    Place(p, 0, {0, -4, 1});
    p->GetHandPos(0, &hand, 1);
    EXPECT_NEAR(hand.x, 4.0f, 1e-5f);
    EXPECT_NEAR(hand.y, 0.0f, 1e-5f);
    EXPECT_NEAR(hand.z, 1.0f, 1e-5f);

    // A node outside the skeleton is refused and leaves the output.
    TraceRecorder trace;
    MTH_VECTOR3 kept{7, 7, 7};
    p->GetHandPos(PLR_NODE_COUNT, &kept, 0);
    p->GetHandPos(-1, &kept, 0);
    EXPECT_EQ(trace.count("no skeleton node"), 2);
    EXPECT_EQ(kept.x, 7.0f);
    MTH_VECTOR3 pos{};
    p->GetPos(&pos);
    EXPECT_EQ(pos.x, p->Position.x);
}

TEST_F(PlayerGeometryTest, TheNodeMatricesComeFromTheModelByTheSettingsIds) {
    buildPlayerFigure(figure_);
    figure_.finish();
    sQENOBJECT* o = Object(1, {0, 0, 0}, QEN_OBJECT_DELMORMESH);
    figure_.bindTo(static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData));
    auto* p = Attach<ZVBhv_Player>(o, ZVBhv_Player::UCID);
    for (int i = 0; i < PLR_NODE_COUNT; ++i) {
        p->Settings.SetWord(PLRSET_NODEIDS + i, 0x1234567u); // no such node
    }
    p->Settings.SetWord(PLRSET_NODEIDS + 5, kRigFigureNodeIds[5]);
    p->Settings.SetWord(PLRSET_NODEIDS + 3, kRigFigureNodeIds[4]); // words name any node
    p->StoreNodeMatrix();
    const sMTHMATRIX43 head = qenOB_DELMORMESH_GetElementMatrix(o, int(kRigFigureNodeIds[5]));
    const sMTHMATRIX43 hand = qenOB_DELMORMESH_GetElementMatrix(o, int(kRigFigureNodeIds[4]));
    EXPECT_GT(head.m[3][2], 10.0f); // the head stands high on the figure
    EXPECT_EQ(std::memcmp(&p->NodeMatrix[5], &head, sizeof head), 0);
    EXPECT_EQ(std::memcmp(&p->NodeMatrix[3], &hand, sizeof hand), 0);
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ExpectRows(p->NodeMatrix[0], identity, "unknown id");
    EXPECT_EQ(p->NodeMatrix[0].m[3][2], 0.0f);
}

TEST_F(PlayerGeometryTest, TeleportPlacesAtOnceAndTurnsOnlyForAHorizontalDirection) {
    ZVBhv_Player* p = Player({0, 0, 0});
    p->VisualPosition = {1, 1, 1};
    const MTH_VECTOR3 to{40, -20, 5};
    p->Teleport(&to, nullptr);
    EXPECT_EQ(p->Position.x, 40.0f);
    EXPECT_EQ(p->VisualPosition.y, -20.0f);
    EXPECT_EQ(p->VisualPosition.z, 5.0f);

    // Direction only: the facing in the world turns at once (the camera goes behind it),
    // neither position moves. (1, 0) is a quarter turn, (-3, 0, 9) three quarters whatever its
    // length and height.
    const struct {
        MTH_VECTOR3 dir;
        float facing;
    } cases[] = {{{1, 0, 0}, kPi / 2}, {{-3, 0, 9}, 1.5f * kPi}, {{0, 2, 0}, kPi}};
    for (const auto& c : cases) {
        p->Teleport(nullptr, &c.dir);
        EXPECT_NEAR(ZVBhv_Player::WrapAngle(p->GetXYAngle()), c.facing, 1e-5f)
            << c.dir.x << " " << c.dir.y;
        EXPECT_NEAR(ZVBhv_Player::WrapAngle(p->Camera.XYAngle), c.facing, 1e-5f);
        EXPECT_EQ(p->StatusFlags & PLR_STATUS_TURNING, 0u);
        EXPECT_EQ(p->Position.x, 40.0f);
        EXPECT_EQ(p->VisualPosition.x, 40.0f);
    }
    // A direction without a horizontal part (a script's zero vector, or straight up) or not a
    // number keeps the facing, and says so.
    TraceRecorder trace;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const MTH_VECTOR3& d : {MTH_VECTOR3{0, 0, 0}, MTH_VECTOR3{0.00005f, 0.00005f, 1},
                                 MTH_VECTOR3{0.0001f, 0, 0}, MTH_VECTOR3{nan, 1, 0}}) {
        p->Teleport(nullptr, &d);
        EXPECT_NEAR(ZVBhv_Player::WrapAngle(p->GetXYAngle()), kPi, 1e-5f);
        EXPECT_NEAR(ZVBhv_Player::WrapAngle(p->Camera.XYAngle), kPi, 1e-5f);
    }
    EXPECT_EQ(trace.count("has no heading"), 4);
}

TEST_F(PlayerGeometryTest, UpdatePositionStepsTheVelocityScaledInDodgeMode) {
    ZVBhv_Player* p = Player({0, 0, 0});
    p->Settings.SetFloat(PLRSET_DODGE_SPEED, 2.5f);
    p->Position = {1, 2, 3};
    p->Velocity = {1, -1, 0.5f};
    p->UpdatePosition();
    EXPECT_EQ(p->Position.x, 2.0f);
    EXPECT_EQ(p->Position.y, 1.0f);
    EXPECT_EQ(p->Position.z, 3.5f);
    p->ControlFlags |= PLR_CONTROL_DODGE;
    p->UpdatePosition();
    EXPECT_EQ(p->Position.x, 4.5f);
    EXPECT_EQ(p->Position.y, -1.5f);
    EXPECT_EQ(p->Position.z, 4.75f);
}

TEST_F(PlayerGeometryTest, ANonFiniteDodgeSpeedLeavesTheStepUnscaled) {
    ZVBhv_Player* p = Player({0, 0, 0});
    p->ControlFlags |= PLR_CONTROL_DODGE;
    p->Position = {1, 2, 3};
    p->Velocity = {1, -1, 0.5f};
    for (float k : {std::nanf(""), INFINITY, 2.0f}) {
        p->Settings.SetFloat(PLRSET_DODGE_SPEED, k);
        p->UpdatePosition();
    }
    EXPECT_EQ(p->Position.x, 5.0f);
    EXPECT_EQ(p->Position.y, -2.0f);
    EXPECT_EQ(p->Position.z, 5.0f);
}

TEST_F(PlayerGeometryTest, AimPointsSetAndClearTheirFlags) {
    ZVBhv_Player* p = Player();
    MTH_VECTOR3 t{1, 2, 3};
    p->AimHead(&t);
    p->AimRightArm(&t);
    EXPECT_EQ(p->Anim.AimFlags, ZVBHV_PLR_ANM_AIMHEAD | ZVBHV_PLR_ANM_AIMRIGHTARM);
    EXPECT_EQ(p->Anim.HeadAimPoint.z, 3.0f);
    EXPECT_EQ(p->Anim.RightArmAimPoint.y, 2.0f);
    p->AimHead(nullptr);
    EXPECT_EQ(p->Anim.AimFlags, ZVBHV_PLR_ANM_AIMRIGHTARM);
    p->AimRightArm(nullptr);
    EXPECT_EQ(p->Anim.AimFlags, 0u);
}

// --- Visual position --------------------------------------------------------------------------

TEST_F(PlayerGeometryTest, TheVisualPositionCoversTheRemainingDistanceByEachAxisDivisor) {
    ZVBhv_Player* p = Player();
    ZVBHV_PLR_SETTINGS& s = p->Settings;
    const float normal[3] = {1.0f, 4.0f, 2.0f}, dodge[3] = {4.0f, 1.0f, 8.0f};
    for (int i = 0; i < 3; ++i) {
        s.SetFloat(PLRSET_SMOOTHING + i, normal[i]);
        s.SetFloat(PLRSET_SMOOTHING_DODGE + i, dodge[i]);
    }
    p->Position = {16, 16, 16};
    p->VisualPosition = {0, 0, 0};
    p->UpdateVisualPosition(1);
    EXPECT_EQ(p->VisualPosition.x, 16.0f); // 1.0: there after one tick
    EXPECT_EQ(p->VisualPosition.y, 4.0f);  // 4.0: a quarter of the way
    EXPECT_EQ(p->VisualPosition.z, 8.0f);
    p->UpdateVisualPosition(1);
    EXPECT_EQ(p->VisualPosition.y, 7.0f); // a quarter of what remains
    p->ControlFlags |= PLR_CONTROL_DODGE;
    p->VisualPosition = {0, 0, 0};
    p->UpdateVisualPosition(2);
    EXPECT_EQ(p->VisualPosition.x, 7.0f);
    EXPECT_EQ(p->VisualPosition.y, 16.0f);
    EXPECT_EQ(p->VisualPosition.z, 3.75f);
}

TEST_F(PlayerGeometryTest, TiltAnglesAndYawOffsetSmoothPerTickAndAFrameWithoutTicksOnlyResets) {
    ZVBhv_Player* p = Player();
    ZVBHV_PLR_SETTINGS& s = p->Settings;
    s.SetFloat(PLRSET_TILT_GROW, 2.0f);
    s.SetFloat(PLRSET_TILT_SHRINK, 4.0f);
    p->VisualPosition = {5, 5, 5};
    p->Position = {9, 9, 9};
    p->Tilt = 0.0f;
    p->TiltTarget = -0.8f; // growing in magnitude: word 1349
    p->VisualAngle = 6.0f;
    p->VisualAngleTarget = 0.2f; // the short way round, across 2 pi
    p->YawOffset = 0.0f;
    p->YawOffsetTarget = 1.0f; // rising: 0.15 of the way
    p->UpdateVisualPosition(1);
    EXPECT_FLOAT_EQ(p->Tilt, -0.4f);
    EXPECT_NEAR(p->VisualAngle, 6.0f + 0.1f * (0.2f + 2 * kPi - 6.0f), 1e-5f);
    EXPECT_FLOAT_EQ(p->YawOffset, 0.15f);
    EXPECT_EQ(p->YawOffsetTarget, 0.0f);
    p->YawOffsetTarget = -1.0f; // falling: 0.8 of the way
    p->TiltTarget = 0.0f;       // shrinking: word 1350
    p->UpdateVisualPosition(1);
    EXPECT_FLOAT_EQ(p->YawOffset, 0.15f - 0.8f * 1.15f);
    EXPECT_FLOAT_EQ(p->Tilt, -0.3f);

    // No tick: nothing moves, the yaw target still goes.
    const MTH_VECTOR3 before = p->VisualPosition;
    const float tilt = p->Tilt, angle = p->VisualAngle, yaw = p->YawOffset;
    p->YawOffsetTarget = 0.5f;
    p->UpdateVisualPosition(0);
    EXPECT_EQ(p->VisualPosition.x, before.x);
    EXPECT_EQ(p->VisualPosition.z, before.z);
    EXPECT_EQ(p->Tilt, tilt);
    EXPECT_EQ(p->VisualAngle, angle);
    EXPECT_EQ(p->YawOffset, yaw);
    EXPECT_EQ(p->YawOffsetTarget, 0.0f);
}

TEST_F(PlayerGeometryTest, ADivisorThatCannotDivideLetsTheValueTakeItsTargetWithOneTrace) {
    ZVBhv_Player* p = Player();
    // Tiny ones too: a denormal divisor sends the figure to infinity in one step; and any of
    // half or less (negatives included) overshoots by more each tick until it does.
    const float bad[] = {0.0f,
                         -0.0f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::denorm_min(),
                         -5e-7f,
                         0.25f,
                         0.5f,
                         -4.0f};
    TraceRecorder trace;
    for (float d : bad) {
        for (int w = PLRSET_SMOOTHING; w <= PLRSET_TILT_SHRINK; ++w) {
            p->Settings.SetFloat(w, d);
        }
        for (bool dodge : {false, true}) {
            p->ControlFlags = dodge ? uint32_t(PLR_CONTROL_DODGE) : 0u;
            p->Position = {3, -4, 5};
            p->VisualPosition = {0, 0, 0};
            p->Tilt = 0.0f;
            p->TiltTarget = 0.25f;
            p->UpdateVisualPosition(1);
            EXPECT_EQ(p->VisualPosition.x, 3.0f) << d;
            EXPECT_EQ(p->VisualPosition.y, -4.0f) << d;
            EXPECT_EQ(p->VisualPosition.z, 5.0f) << d;
            EXPECT_EQ(p->Tilt, 0.25f) << d;
            p->TiltTarget = 0.0f; // shrinking takes the other word
            p->UpdateVisualPosition(1);
            EXPECT_EQ(p->Tilt, 0.0f) << d;
        }
    }
    EXPECT_EQ(trace.count("smoothing divisor"), 1);
    // A new level traces again.
    p->InitData();
    p->UpdateVisualPosition(1);
    EXPECT_EQ(trace.count("smoothing divisor"), 2);
}

// --- The figure's matrix ----------------------------------------------------------------------

TEST_F(PlayerGeometryTest, TheFigureTurnsByFacingCameraAndOffsetsAndStandsAtTheVisualPosition) {
    ZVBhv_Player* p = Player();
    sMTHXFORM* x = p->VtGetXFormPtr();
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    const struct {
        float facing, camera, visual, yaw, tilt;
        bool free;
        float rows[3][3];
    } cases[] = {
        // y = pi: turned half round.
        {0, 0, 0, 0, 0, false, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
        // y = pi/2 + pi/4 + pi + pi/4 (the camera's yaw, both offsets) = 2 pi: unturned.
        {kPi / 4, kPi / 2, kPi / 4, 0, 0, false, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        // Free mode leaves the camera out: y = pi/2 + pi = 3 pi/2.
        {0, 1.0f, 0, kPi / 2, 0, true, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        // Tilted by 0.5 about y before the half turn.
        {0, 0, 0, 0, 0.5f, false, {{-c, 0, s}, {0, -1, 0}, {s, 0, c}}},
        // A tilt of exactly 0.0001 is not applied.
        {0, 0, 0, 0, 0.0001f, false, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    };
    for (const auto& k : cases) {
        p->StatusFlags = k.free ? uint32_t(PLR_STATUS_FREEMODE) : 0u;
        p->XYAngle = k.facing;
        p->Camera.XYAngle = k.camera;
        p->VisualAngle = k.visual;
        p->YawOffset = k.yaw;
        p->Tilt = k.tilt;
        p->VisualPosition = {4, 5, 6};
        p->UpdateGeometry();
        ExpectRows(x->Ref, k.rows, "case");
        EXPECT_EQ(x->Ref.m[3][0], 4.0f);
        EXPECT_EQ(x->Ref.m[3][2], 6.0f);
        // The inverse is brought along: it takes the visual position back to the origin.
        MTH_VECTOR3 back = p->VisualPosition;
        mthMat43_ApplyV3(&x->IRef, &back);
        EXPECT_NEAR(back.x, 0.0f, 1e-5f);
        EXPECT_NEAR(back.y, 0.0f, 1e-5f);
        EXPECT_NEAR(back.z, 0.0f, 1e-5f);
    }
}

TEST_F(PlayerGeometryTest, ACarriedBodyGetsTheMatrixAndAPlatformLinksAfterThePlacing) {
    ZVBhv_Player* p = Player();
    sQENOBJECT* bodyObject = Object(2);
    auto* body = Attach<CarriedBody>(bodyObject, CarriedBody::UCID);
    p->VisualPosition = {7, 8, 9};
    // The state is entered with no body offered: the test hands it the body afterwards, and
    // forgets what leaving the state sent the body.
    auto carry = [&](uint32_t flags) {
        p->StateGrabBody.pBody = body;
        p->StateGrabBody.GrabFlags = flags;
        body->events.clear();
    };

    // Not carrying, or another state: nothing is sent.
    p->SetState(&p->StateGrabBody, 0);
    carry(0);
    p->ResetConditions();
    p->UpdateGeometry();
    p->SetState(&p->StateStay, 0);
    carry(ZVBHV_PLR_GRABBODY_CARRY);
    p->ResetConditions();
    p->UpdateGeometry();
    EXPECT_TRUE(body->events.empty());

    p->SetState(&p->StateGrabBody, 0);
    carry(ZVBHV_PLR_GRABBODY_CARRY);
    p->ResetConditions();
    p->UpdateGeometry();
    ASSERT_EQ(body->events, std::vector<uint32_t>{0x6e000e});
    EXPECT_EQ(body->sender, p->GetObject());
    EXPECT_EQ(std::memcmp(&body->matrix, &p->VtGetXFormPtr()->Ref, sizeof body->matrix), 0);
    EXPECT_EQ(body->matrix.m[3][1], 8.0f);

    // Riding a platform: the link is taken from the new matrix.
    sQENOBJECT* platform = Object(2, {100, 0, 0});
    p->MotionSolver.linkedObject = platform;
    p->MotionSolver.groundFlags = ZVBHV_PLR_GROUND_ON | ZVBHV_PLR_GROUND_LINKED;
    p->VisualPosition = {110, 1, 2};
    p->UpdateGeometry();
    EXPECT_NEAR(p->MotionSolver.linkMatrix.m[3][0], 10.0f, 1e-5f);
    EXPECT_NEAR(p->MotionSolver.linkMatrix.m[3][2], 2.0f, 1e-5f);
    // Standing on nothing that moves: no link.
    p->MotionSolver.groundFlags = ZVBHV_PLR_GROUND_ON;
    p->VisualPosition = {120, 1, 2};
    p->UpdateGeometry();
    EXPECT_NEAR(p->MotionSolver.linkMatrix.m[3][0], 10.0f, 1e-5f);
    EXPECT_EQ(p->MotionSolver.groundFlags & ZVBHV_PLR_GROUND_LINKED, 0u);
}

// --- Drawing ----------------------------------------------------------------------------------

// A held mesh that logs each draw pass it is given.
class DrawLogMesh : public PlayerDynamicObject_Common {
public:
    explicit DrawLogMesh(std::vector<std::string>* log) : log_(log) {}
    void Destroy() override {}
    void Update(float, float, unsigned) override {}
    void Draw(int visible, int refracted, int noShadow) override {
        char name[48];
        std::snprintf(name, sizeof name, "Gear.DynObjDraw(%d,%d,%d)", visible, refracted, noShadow);
        log_->push_back(name);
    }
    void SetAlpha(float) override {}
    void SetAlternate(int) override {}

private:
    std::vector<std::string>* log_;
};

TEST_F(PlayerGeometryTest, TheDrawEntryChoosesBetweenFigureScreenCopyAndNothing) {
    ZVBhv_Player* p = Player();
    sQENOBJECT* o = p->GetObject();
    DrawLogMesh mesh(&rec_.log);
    p->Gear.DynObjList[0] = &mesh;
    p->Gear.DynObjCount = 1;
    ASSERT_EQ(o->pVTable->Draw.get(), &ZVBhv_Player::Draw);
    // The foot shadows between the two passes draw through the graphics context: with no
    // light near the figure here they add nothing to the calls.
    const std::string pass0 = "Gear.DynObjDraw(0,0,1)";
    const struct {
        uint32_t control, status;
        bool figure, toc;
        std::vector<std::string> calls;
        bool castsShadow;
        uint32_t controlAfter;
    } cases[] = {
        {0, 0, true, false, {pass0, "Gear.DynObjDraw(1,0,0)"}, true, 0},
        // No shadows this frame: none under the feet either, and the bit goes.
        {PLR_CONTROL_NOSHADOW, 0, true, false, {pass0, "Gear.DynObjDraw(1,0,1)"}, false, 0},
        // The script's no-shadow request holds the flag clear; the feet keep theirs.
        {PLR_CONTROL_SCRIPTNOSHADOW,
         0,
         true,
         false,
         {pass0, "Gear.DynObjDraw(1,0,0)"},
         false,
         PLR_CONTROL_SCRIPTNOSHADOW},
        {PLR_CONTROL_CAMOUFLAGE,
         0,
         false,
         true,
         {pass0, "Gear.DynObjDraw(1,1,0)"},
         true,
         PLR_CONTROL_CAMOUFLAGE},
        {PLR_CONTROL_GODMODE | PLR_CONTROL_NOSHADOW,
         0,
         false,
         true,
         {pass0, "Gear.DynObjDraw(1,1,1)"},
         false,
         PLR_CONTROL_GODMODE},
        // A hit ends the camouflage before it is drawn.
        {PLR_CONTROL_CAMOUFLAGE | PLR_CONTROL_HIT,
         0,
         true,
         false,
         {pass0, "Gear.DynObjDraw(1,0,0)"},
         true,
         PLR_CONTROL_HIT},
        // See-through: nothing drawn, no shadow.
        {PLR_CONTROL_CAMOUFLAGE,
         PLR_STATUS_SEETHROUGH,
         false,
         false,
         {pass0},
         false,
         PLR_CONTROL_CAMOUFLAGE},
    };
    for (const auto& k : cases) {
        p->ControlFlags = k.control;
        p->StatusFlags = k.status;
        o->Flags ^= kCastsShadow; // whatever it held
        rec_.log.clear();
        gTypeDraws.clear();
        nTOCObject = 0;
        o->pVTable->Draw(o);
        EXPECT_EQ(rec_.log, k.calls) << k.control;
        EXPECT_EQ(gTypeDraws.size(), k.figure ? 1u : 0u) << k.control;
        EXPECT_EQ(nTOCObject, k.toc ? 1 : 0) << k.control;
        if (k.toc) {
            EXPECT_EQ(TOCObject[0], o);
        }
        EXPECT_EQ((o->Flags & kCastsShadow) != 0, k.castsShadow) << k.control;
        EXPECT_EQ(p->ControlFlags, k.controlAfter) << k.control;
    }
    p->Gear.DynObjCount = 0;
}

// The real foot shadows draw through the graphics context: a light near the raised figure
// casts one under each foot, and the no-shadow bit keeps them away for that frame.
TEST_F(PlayerGeometryTest, TheNoShadowBitKeepsTheFootShadowsAwayForAFrame) {
    WorldBuilder w;
    const float roomMin[3] = {-200, -200, -200}, roomMax[3] = {200, 200, 200};
    w.Zone(roomMin, roomMax, ISP_ZONE_PORTAL, 0);
    w.CellPerZone();
    const float floorMin[3] = {-100, -100, 0}, floorMax[3] = {100, 100, 0};
    w.AxisFace(2, 0, -1, floorMin, floorMax);
    w.Install(&pool_);
    qenISP_StartLevel();
    buildPlayerFigure(figure_);
    figure_.finish();
    sQENOBJECT* o = Object(1, {0, 0, 10}, QEN_OBJECT_DELMORMESH);
    auto* mesh = static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData);
    figure_.bindTo(mesh);
    mesh->ActiveModel = 0;
    auto* p = Attach<ZVBhv_Player>(o, ZVBhv_Player::UCID);
    Start(o);
    sQENOBJ_LIGHT light{};
    light.Position = {0, 20, 30};
    light.Range = 100.0f;
    mesh->LightCache.Lights[0].pLight = &light;
    mesh->LightCache.Lights[0].Weight = 1.0f;
    FakeGfxContext gfx;
    for (bool noShadow : {false, true, false}) {
        SCOPED_TRACE(noShadow);
        p->ControlFlags = noShadow ? uint32_t(PLR_CONTROL_NOSHADOW) : 0u;
        gfx.alphaFaces.clear();
        o->pVTable->Draw(o);
        EXPECT_EQ(gfx.alphaFaces.size(), noShadow ? 0u : 2u);
        EXPECT_EQ(p->ControlFlags, 0u);
    }
    mesh->LightCache.Lights[0] = {};
    qenISP_BVT_EndGame();
}

// --- Lights -----------------------------------------------------------------------------------

TEST_F(PlayerGeometryTest, RadioLightsSitOnTheFigureAndGoIntoItsLightCache) {
    FakeGfxContext gfx;
    ZVBhv_Player* p = Turned({100, 0, 10});
    sQENOBJECT* lights[2] = {ZVBhv_Player::pLights[0], ZVBhv_Player::pLights[1]};
    for (sQENOBJECT* l : lights) {
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->Type, QEN_OBJECT_LIGHT);
        EXPECT_EQ(l->Tag, 1012);
    }
    sQENOBJECT* o = p->GetObject();
    gfx.clear();
    ZVBhv_Player::LightsActivate(1);
    EXPECT_EQ(gfx.calls(),
              (std::vector<std::string>{fakeCall("DelMorLightCache_Lock", o),
                                        fakeCall("DelMorLightCache_AddLight", o, lights[0], 0u),
                                        fakeCall("DelMorLightCache_AddLight", o, lights[1], 1u),
                                        fakeCall("DelMorLightCache_SetAmbient", o, (unsigned char)0,
                                                 (unsigned char)0, (unsigned char)0)}));
    // Turned a quarter: (20, 20, 0) goes to (-20, 20, 0), (-40, 40, -11) to (-40, -40, -11).
    const struct {
        MTH_VECTOR3 at;
        uint8_t colour[3];
    } want[2] = {{{80, 20, 10}, {53, 48, 48}}, {{60, -40, -1}, {192, 192, 192}}};
    for (int i = 0; i < 2; ++i) {
        const auto* l = static_cast<const sQENOBJ_LIGHT*>(lights[i]->pTypeData.get());
        EXPECT_NEAR(l->Position.x, want[i].at.x, 1e-4f) << i;
        EXPECT_NEAR(l->Position.y, want[i].at.y, 1e-4f) << i;
        EXPECT_NEAR(l->Position.z, want[i].at.z, 1e-4f) << i;
        EXPECT_EQ(l->Range, 500.0f);
        EXPECT_EQ(l->Exposition, 1.0f);
        EXPECT_EQ(l->ShadowFactor, 0.0f);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(l->Color[c], want[i].colour[c]) << i << " " << c;
        }
    }
    gfx.clear();
    ZVBhv_Player::LightsActivate(0);
    EXPECT_EQ(gfx.calls(),
              (std::vector<std::string>{fakeCall("DelMorLightCache_RemoveLight", o, 0u),
                                        fakeCall("DelMorLightCache_RemoveLight", o, 1u),
                                        fakeCall("DelMorLightCache_UnLock", o)}));

    // A missing light is left out; without a player nothing happens.
    ZVBhv_Player::pLights[0] = nullptr;
    gfx.clear();
    ZVBhv_Player::LightsActivate(1);
    EXPECT_EQ(gfx.callsTo("DelMorLightCache_AddLight"),
              std::vector<std::string>{fakeCall("DelMorLightCache_AddLight", o, lights[1], 1u)});
    ZVBhv_Player::pLights[0] = lights[0];
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    gfx.clear();
    ZVBhv_Player::LightsActivate(1);
    ZVBhv_Player::LightsActivate(0);
    EXPECT_TRUE(gfx.calls().empty());
    ZVBhv_Player::pZVPlayers[0] = p;

    // The level's end destroys both.
    qenEV_Send(o, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    EXPECT_EQ(ZVBhv_Player::pLights[0].get(), nullptr);
    EXPECT_EQ(ZVBhv_Player::pLights[1].get(), nullptr);
    // The show-object windows' viewers share two lights of their own, gone with the HUD's end.
    CMenu_DelMorMesh().EndGame();
    EXPECT_EQ(qenOB_FindFirstByType(QEN_OBJECT_LIGHT), nullptr);
}

// --- Perception entities ----------------------------------------------------------------------

TEST_F(PlayerGeometryTest, ThreeEntitiesAreSpawnedAtTheStartAndDestroyedAtTheEnd) {
    MakeEntities();
    ZVBhv_Player* p = Player({5, 6, 7});
    ASSERT_EQ(spawns_.calls.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const SpawnCall& c = spawns_.calls[size_t(i)];
        EXPECT_EQ(c.owner, p->GetObject());
        EXPECT_EQ(c.type, 0);
        EXPECT_EQ(c.at.x, 5.0f);
        EXPECT_EQ(c.at.z, 7.0f);
        EXPECT_EQ(c.life, 0.0f);
        EXPECT_EQ(std::vector<int>(c.levels, c.levels + 4), (std::vector<int>{255, 0, 255, 0}));
        EXPECT_EQ(c.group, 1);
        EXPECT_EQ(c.flags, 2u);
        EXPECT_EQ(p->pEntities[i].get(), entities_[i]);
    }
    p->EntitySetVelocity(77);
    p->EntitySetVisibility(0.25f);
    for (FakeEntity* e : entities_) {
        EXPECT_EQ(e->Levels[ZVBHV_ENTITY_VELOCITY], 77);
        EXPECT_EQ(e->VisibilityCoef, 1.0f);
    }
    p->EntityDeactivate();
    p->EntityActivate();
    for (FakeEntity* e : entities_) {
        EXPECT_EQ(e->deactivations, 1);
        EXPECT_EQ(e->activations, 1);
    }
    qenEV_Send(p->GetObject(), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    for (const auto& e : p->pEntities) {
        EXPECT_EQ(e.get(), nullptr);
    }
    EXPECT_EQ(qenOB_GetFirstByTag(1010), nullptr);
}

TEST_F(PlayerGeometryTest, EntitiesFollowTheirNodesAndTheFlagsSwitchThemAndTheirLevels) {
    MakeEntities();
    ZVBhv_Player* p = Turned({10, 0, 0});
    Place(p, 6, {0, 0, 12}); // chest
    Place(p, 5, {1, 0, 16}); // head
    Place(p, 2, {0, 0, 9});  // pelvis
    p->ControlFlags = PLR_CONTROL_HOTTEST | PLR_CONTROL_ENTITYINVISIBLE;
    p->InputFlags = 0;
    p->EntityUpdate(1.0f / 60);
    // Each sits on its node, one unit along the figure's y axis (here -x).
    const MTH_VECTOR3 want[3] = {{9, 0, 12}, {9, 1, 16}, {9, 0, 9}};
    for (int i = 0; i < 3; ++i) {
        const MTH_VECTOR3 at = At(i);
        EXPECT_NEAR(at.x, want[i].x, 1e-5f) << i;
        EXPECT_NEAR(at.y, want[i].y, 1e-5f) << i;
        EXPECT_NEAR(at.z, want[i].z, 1e-5f) << i;
        EXPECT_TRUE(entities_[i]->IsActive()) << i;
        EXPECT_EQ(entities_[i]->Levels[ZVBHV_ENTITY_HEAT], 255) << i;
        EXPECT_EQ(entities_[i]->Levels[ZVBHV_ENTITY_VISIBILITY], 0) << i;
        EXPECT_EQ(BhvTest::counts[entities_[i]->GetObject()].updateCellID, 1) << i;
    }
    EXPECT_EQ(p->ControlFlags, PLR_CONTROL_HOTTEST);
    p->EntityUpdate(1.0f / 60);
    EXPECT_EQ(entities_[1]->Levels[ZVBHV_ENTITY_VISIBILITY], 255);
    p->ControlFlags = 0;
    p->EntityUpdate(1.0f / 60);
    EXPECT_EQ(entities_[2]->Levels[ZVBHV_ENTITY_HEAT], 0);

    // Crouched switches the head's off, the input bit the chest's; the others follow.
    const struct {
        uint32_t control, input;
        bool active[3];
    } cases[] = {
        {PLR_CONTROL_CROUCHED, 0, {true, false, true}},
        {0, PLR_INPUT_CROUCHED, {false, true, true}},
        {PLR_CONTROL_CAMOUFLAGE, 0, {false, false, false}},
        {PLR_CONTROL_HIDDEN, 0, {false, false, false}},
        {PLR_CONTROL_NOPERCEPTION, 0, {false, false, false}},
        {PLR_CONTROL_INSHADOW, 0, {false, false, false}},
        {PLR_CONTROL_GODMODE, 0, {false, false, false}},
        {0, 0, {true, true, true}},
    };
    for (const auto& k : cases) {
        const MTH_VECTOR3 head = At(1);
        Move(p->GetObject(), {0, 5, 0});
        p->ControlFlags = k.control | PLR_CONTROL_ENTITYINVISIBLE | PLR_CONTROL_HOTTEST;
        p->InputFlags = k.input;
        p->EntityUpdate(1.0f / 60);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(entities_[i]->IsActive() != 0, k.active[i]) << k.control << " " << i;
        }
        // A switched-off entity stays where it was.
        EXPECT_EQ(At(1).y == head.y, !k.active[1]) << k.control;
        // Hidden from everything, the levels are not touched; the one-frame bit goes anyway.
        const bool hidden = !k.active[0] && !k.active[1];
        EXPECT_EQ(entities_[0]->Levels[ZVBHV_ENTITY_VISIBILITY], hidden ? 255 : 0) << k.control;
        EXPECT_EQ(p->ControlFlags & PLR_CONTROL_ENTITYINVISIBLE, 0u);
        entities_[0]->Levels[ZVBHV_ENTITY_VISIBILITY] = 255;
    }

    // Missing entities are skipped.
    p->pEntities[1] = nullptr;
    p->EntityUpdate(1.0f / 60);
    p->EntityActivate();
    p->EntitySetVelocity(3);
    p->EntityDestroy();
    EXPECT_EQ(entities_[0]->Levels[ZVBHV_ENTITY_VELOCITY], 3);
}

// --- Takedown boxes and the water query -------------------------------------------------------

TEST_F(PlayerGeometryTest, TakedownBoxesComeFromTheAnimationsOrTheDefaultWithATrace) {
    ZVBhv_Player* p = Player();
    TraceRecorder trace;
    p->InitFatalityBoxes(); // no package: every animation is missing
    EXPECT_EQ(trace.count("\"BBox Is Corrupted!!\""), PLRSET_TAKEDOWN_COUNT);
    const float box[6] = {-100, -100, 0, 100, 100, 20};
    for (int k = 0; k < PLRSET_TAKEDOWN_COUNT; ++k) {
        const int e = PLRSET_TAKEDOWNS + PLRSET_TAKEDOWN_SIZE * k;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p->Settings.Float(e + PLRSET_TAKEDOWN_BOXMIN + i), box[i]) << k;
            EXPECT_EQ(p->Settings.Float(e + PLRSET_TAKEDOWN_BOXMAX + i), box[3 + i]) << k;
        }
    }
}

TEST_F(PlayerGeometryTest, ATakedownBoxWithOneCornerAtTheOriginIsKept) {
    ZVBhv_Player* p = Player();
    anmbuild::Clip low, high;
    low.id = 901;
    low.box = {0, 0, 0, 30, 40, 50};
    high.id = 902;
    high.box = {-30, -40, -50, 0, 0, 0};
    LoadedAnimPackage package(anmbuild::clipPackage({low, high}), &pool_);
    ASSERT_NE(package.get(), nullptr);
    p->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pPackage = package.get();
    p->Settings.SetWord(PLRSET_TAKEDOWNS + PLRSET_TAKEDOWN_ANIM, low.id);
    p->Settings.SetWord(PLRSET_TAKEDOWNS + PLRSET_TAKEDOWN_SIZE + PLRSET_TAKEDOWN_ANIM, high.id);
    TraceRecorder trace;
    p->InitFatalityBoxes();
    p->Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pPackage = nullptr;
    EXPECT_EQ(trace.count("\"BBox Is Corrupted!!\""), PLRSET_TAKEDOWN_COUNT - 2);
    for (int k = 0; k < 2; ++k) {
        const std::array<float, 6>& box = k == 0 ? low.box : high.box;
        const int e = PLRSET_TAKEDOWNS + PLRSET_TAKEDOWN_SIZE * k;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(p->Settings.Float(e + PLRSET_TAKEDOWN_BOXMIN + i), box[size_t(i)]) << k;
            EXPECT_EQ(p->Settings.Float(e + PLRSET_TAKEDOWN_BOXMAX + i), box[size_t(3 + i)]) << k;
        }
    }
}

TEST_F(PlayerGeometryTest, OnlyASpriteOnWaterSetsTheAnswer) {
    FakeGfxContext gfx;
    sQENOBJECT* sprite = qenOB_Create(QEN_OBJECT_SPRITE, 1, 0);
    ASSERT_NE(sprite, nullptr);
    qenOB_SPRITE_Record(sprite)->MapSlot = 17;
    sQENOBJECT* node = Object(1);
    static int32_t answer;
    gfx.clear();
    for (int surface : {33, 34, 35, 36, 38}) {
        gfx.mapSlotSurfaceType = surface;
        for (sQENOBJECT* o : {sprite, node}) {
            answer = 0;
            QueryDynCB(nullptr, o, hostAddr(&answer));
            const bool water = o == sprite && (surface == 34 || surface == 35);
            EXPECT_EQ(answer, water ? 1 : 0) << surface;
        }
    }
    // The sprite's slot is asked once per surface; the node is never asked.
    EXPECT_EQ(gfx.callsTo("GetMapSlotSurfaceType"),
              std::vector<std::string>(5, fakeCall("GetMapSlotSurfaceType", 17)));
    QueryDynCB(nullptr, sprite, 0); // nowhere to answer
}

} // namespace
