// The default engine services reach the object engine's real records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_IO.h"
#include "CORE/Qen/Qen_Mesh.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "CORE/Qen/Qen_XGone.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Host/Memory/HostMemory.h"
#include "support/FakeGfxContext.h"
#include "support/LevelFileBuilder.h"
#include "support/LevelPoolTest.h"
#include "support/ScriptAssembler.h"
#include "support/TraceRecorder.h"

using namespace vsm;

namespace {

// Engine native numbers (no object symbols: they are the symbol numbers).
enum Native : uint16_t {
    // call() puts these values unchanged into the sym instruction, so if the engine's natives are
    // added in another order, a test reaches a different native until the number here follows.
    kGetCamera = 111,
    kSetCamera = 112,
    kSetFocus = 114,
    kSetNoCollide = 117,
    kClrNoCollide = 118,
    kBandColor = 127,
    kSideColor = 128,
    kBandMap = 129,
    kIsVectorIn = 131,
    kSpriteColor = 134,
    kSpriteMap = 135,
    kSpriteFlag2D = 136,
    kSpriteSetUV = 138,
    kMeshMap = 139,
    kLightState = 140,
    kCamSetFrom = 146,
    kCamSetFov = 149,
};

// Default services, without the level's objects in the symbol table.
struct NoSymbols : cVSESERVICES {
    // Leaving out the walk over the objects keeps the numbers above valid: an object entered ahead
    // of the natives would shift them.
    void ForEachSymbolObject(void (*)(void*, void*), void*) override {}
    bool LibraryInitializeSymbols() override { return false; }
};

// Scripts hold pointers as 32-bit words, so objects and even vectors local to a test are passed by
// address. What is pointed at must live until call() returns.
uint32_t word(const void* p) {
    return hostAddr(p);
}
// Copies the bits instead of converting the value: 1.0f becomes 0x3F800000, not 1. The argument's
// bit must also be set in the mask given to call().
uint32_t fw(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Loads a small level so that natives can work on real objects from its pools. Each test creates
// objects, runs one native at a time through call() and then reads the object's type record
// directly. The objects outlive the single calls, while the script machine is built anew for each.
class VseServicesTest : public LevelPoolTest {
protected:
    VseServicesTest() : LevelPoolTest(8 * 1024 * 1024) {}
    void SetUp() override {
        LevelPoolTest::SetUp();
        LevelConfig c;
        c.xgones = 2;
        c.sprites = 2;
        c.meshes = 2;
        c.staticSize = 16 * 1024;
        lf_.config(c);
        ASSERT_NE(Load(lf_, 0), nullptr);
        // Kept so that TearDown can put it back: services_ is a member and is gone once the
        // fixture is destroyed.
        previous_ = vseServicesInstall(&services_);
    }
    void TearDown() override {
        // The globals let go of services_, the thread record and the handler arrays before the
        // base class takes the level down and the members are destroyed.
        vseServicesInstall(previous_);
        vseThreadSwitch(nullptr);
        qenVSSvc_SetLevel({});
        LevelPoolTest::TearDown();
    }

    // Calls native k with the given words (float mask, result kind); returns the result word.
    uint32_t call(uint16_t k, std::vector<uint32_t> args, uint32_t mask = 0, uint32_t kind = 0) {
        ScriptAssembler a;
        // The result is zeroed first, so a native that returns nothing leaves 0 and not a value
        // from an earlier call.
        a.label("call").pushi(0).op(SETRET).sym(k);
        for (uint32_t w : args) {
            a.pushi(int32_t(w));
        }
        // The release drops the arguments and the symbol word under them: 2 arguments take 4 * (2
        // + 1) = 12 bytes.
        a.xcall(uint32_t(args.size()), kind, mask).op16(RELEASE, uint16_t(4 * (args.size() + 1)));
        a.op(RET);
        std::vector<uint8_t> bytes = a.build();
        uint8_t* base = scriptTestMemory(0);
        // Clears the whole 2 MB used here, so no engine or thread state carries over from the
        // previous call. The module lies at the start and must stay under 1 MB, where the engine
        // record begins; the thread record follows it after a gap of 64 bytes.
        std::memset(base, 0, 2u << 20);
        std::memcpy(base, bytes.data(), bytes.size());
        auto* engine = reinterpret_cast<sVSEENGINE*>(base + (1u << 20));
        auto* thread = reinterpret_cast<sVSETHREAD*>(base + (1u << 20) + sizeof(sVSEENGINE) + 64);
        thread->module = base;
        thread->moduleSize = uint32_t(bytes.size());
        // The level comes first because the calls after it take no arguments and learn of the
        // engine and thread through it. All of this is repeated on each call, as both records have
        // just been cleared.
        qenVSSvc_SetLevel({engine, thread, draw_, &drawCount_, update_, &updateCount_, nullptr});
        qenVS_InitializeSymbols();
        qenVS_Start();
        qenVS_ClearHandlers();
        uint32_t* r = vseThreadCall(a.codeOffset("call"), "", 0);
        // A script that gave no result is told apart from one that answered 0 or 1.
        return r ? *r : 0xDEADBEEF;
    }

    FakeGfxContext gfx_;
    NoSymbols services_;
    cVSESERVICES* previous_ = nullptr;
    LevelFileBuilder lf_;
    sQENVSHANDLER draw_[QENVS_MAX_HANDLERS];
    sQENVSHANDLER update_[QENVS_MAX_HANDLERS];
    int drawCount_ = 0, updateCount_ = 0;
};

TEST_F(VseServicesTest, ObjectNativesWriteTheTypeRecords) {
    sQENOBJECT* sprite = qenOB_Create(QEN_OBJECT_SPRITE, 0, 0);
    sQENOBJECT* mesh = qenOB_Create(QEN_OBJECT_MESH, 0, 0);
    sQENOBJECT* light = qenOB_Create(QEN_OBJECT_LIGHT, 0, 0);
    sQENOBJECT* camera = qenOB_Create(QEN_OBJECT_CAMERA, 0, 0);
    ASSERT_TRUE(sprite && mesh && light && camera);

    auto* s = static_cast<sQENOBJ_SPRITE*>(sprite->pTypeData);
    // Index 5 comes out at element 1: it is reduced, not refused.
    call(kSpriteColor, {word(sprite), 5, 0x11223344u});
    EXPECT_EQ(s->Color[1], 0x11223344u);
    // 165 is stored as 5, which is 160 less. The mesh map below and the XGone band map (161 gives
    // 1) agree with this.
    call(kSpriteMap, {word(sprite), 165});
    EXPECT_EQ(s->MapSlot, 5);
    call(kSpriteFlag2D, {word(sprite), 1});
    EXPECT_EQ(s->Flags & QEN_SPRITE_2D, QEN_SPRITE_2D);
    call(kSpriteFlag2D, {word(sprite), 0});
    EXPECT_EQ(s->Flags & QEN_SPRITE_2D, 0);
    // Mask bits count the arguments from 0, so 0b1100 marks the third and fourth, u and v, as
    // floats.
    call(kSpriteSetUV, {word(sprite), 2, fw(0.25f), fw(0.75f)}, 0b1100);
    EXPECT_EQ(s->u[2], 0.25f);
    EXPECT_EQ(s->v[2], 0.75f);

    call(kMeshMap, {word(mesh), 17, 165});
    EXPECT_EQ(static_cast<sQENOBJ_MESH*>(mesh->pTypeData)->MapSlots[1], 5);

    // The colour word is split from its top byte down: 0x10203040 gives 0x10 in Color[0] and 0x30
    // in Color[2].
    call(kLightState, {word(light), fw(12.0f), fw(0.5f), 0x10203040u}, 0b110);
    auto* l = static_cast<sQENOBJ_LIGHT*>(light->pTypeData);
    EXPECT_EQ(l->Range, 12.0f);
    EXPECT_EQ(l->Exposition, 0.5f);
    EXPECT_EQ(l->Color[0], 0x10);
    EXPECT_EQ(l->Color[2], 0x30);

    MTH_VECTOR3 from{1, 2, 3};
    call(kCamSetFrom, {word(camera), word(&from)});
    call(kCamSetFov, {word(camera), fw(0.8f)}, 0b10);
    auto* c = static_cast<sQENOBJ_CAMERA*>(camera->pTypeData);
    EXPECT_EQ(c->From.z, 3.0f);
    EXPECT_EQ(c->Fov, 0.8f);

    // Game loop and world.
    call(kSetCamera, {word(camera)});
    EXPECT_EQ(engine_->pCurrentCamera, camera);
    EXPECT_EQ(call(kGetCamera, {}, 0, 1), word(camera));
    call(kSetFocus, {word(sprite)});
    EXPECT_EQ(engine_->pInputFocus, sprite);
    // Only a change of the flags is checked, not which bit carries it.
    const uint32_t before = sprite->Flags;
    call(kSetNoCollide, {word(sprite)});
    const uint32_t off = sprite->Flags;
    EXPECT_NE(off, before);
    call(kClrNoCollide, {word(sprite)});
    EXPECT_NE(sprite->Flags, off); // the no-collide bit is cleared again
}

TEST_F(VseServicesTest, XGoneNativesUseTheVolume) {
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XGONE, 0, 0);
    ASSERT_NE(o, nullptr);
    auto* x = static_cast<sQENOBJ_XGONE*>(o->pTypeData);
    x->Height = 3;
    const MTH_VECTOR3 pts[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    qenOB_XGONE_SetVectors(o, pts, 4);
    ASSERT_EQ(x->VertexCount, 4);

    call(kBandColor, {word(o), 6, 0xF8F80800u}); // band 6 of 4 is band 2
    const uint16_t c16 = qenOB_XGONE_Color16(0xF8F80800u);
    EXPECT_EQ(x->Edges[2].BandColor[0], c16);
    EXPECT_EQ(x->Edges[0].BandColor[0], 0);
    call(kSideColor, {word(o), 3, 0x08000000u});
    EXPECT_EQ(x->Edges[3].SideColor[1], qenOB_XGONE_Color16(0x08000000u));
    call(kBandMap, {word(o), 161});
    EXPECT_EQ(x->Infos.BandMap, 1);

    // Both points have the same y and z, with z = 1 under the height of 3, so only x = 50 against
    // the 10-wide outline decides the second answer.
    MTH_VECTOR3 inside{5, 5, 1}, outside{50, 5, 1};
    EXPECT_EQ(call(kIsVectorIn, {word(o), word(&inside)}, 0, 1), 1u);
    EXPECT_EQ(call(kIsVectorIn, {word(o), word(&outside)}, 0, 1), 0u);
}

TEST_F(VseServicesTest, WrongTypeIsRefusedWithATrace) {
    sQENOBJECT* sprite = qenOB_Create(QEN_OBJECT_SPRITE, 0, 0);
    sQENOBJECT* mesh = qenOB_Create(QEN_OBJECT_MESH, 0, 0);
    ASSERT_TRUE(sprite && mesh);
    // The whole record is compared, since a write meant for another type's layout could land on
    // any field of the sprite.
    std::vector<uint8_t> spriteBytes(sizeof(sQENOBJ_SPRITE));
    std::memcpy(spriteBytes.data(), sprite->pTypeData, spriteBytes.size());

    TraceRecorder trace;
    call(kCamSetFov, {word(sprite), fw(9.0f)}, 0b10);
    call(kLightState, {word(sprite), fw(1.0f), fw(1.0f), 0xFFFFFFFFu}, 0b110);
    call(kBandMap, {word(sprite), 3});
    EXPECT_EQ(std::memcmp(spriteBytes.data(), sprite->pTypeData, spriteBytes.size()), 0);
    EXPECT_GE(trace.count("refused"), 3);

    trace.clear();
    const uint8_t slots = static_cast<sQENOBJ_MESH*>(mesh->pTypeData)->MapSlots[0];
    call(kSpriteMap, {word(mesh), 7});
    EXPECT_EQ(static_cast<sQENOBJ_MESH*>(mesh->pTypeData)->MapSlots[0], slots);
    EXPECT_TRUE(trace.contains("Sprite:SetMap"));
    // A vertex outside the quadrilateral is refused, not written past the arrays.
    trace.clear();
    call(kSpriteSetUV, {word(sprite), 9, fw(1.0f), fw(1.0f)}, 0b1100);
    EXPECT_TRUE(trace.contains("vertex 9 refused"));
}

// Recolouring a light group makes the model objects in the lights' box recompute their
// lighting; other object types are left alone.
TEST_F(VseServicesTest, RelightMarksModelObjectsOnly) {
    sQENOBJECT* model = qenOB_Create(QEN_OBJECT_DELMORMESH, 0, 0);
    sQENOBJECT* sprite = qenOB_Create(QEN_OBJECT_SPRITE, 0, 0);
    ASSERT_TRUE(model && sprite);
    // The struct keyword is needed: the same name is also the object type constant passed to
    // qenOB_Create, and that would hide the type.
    auto* r = static_cast<struct QEN_OBJECT_DELMORMESH*>(model->pTypeData);
    // Called on the service directly, without a script, so call() and its setup are not involved.
    services_.MeshInvalidateLighting(model);
    EXPECT_EQ(r->ReservedFloat, -1e8f);
    std::vector<uint8_t> spriteBytes(sizeof(sQENOBJ_SPRITE));
    std::memcpy(spriteBytes.data(), sprite->pTypeData, spriteBytes.size());
    TraceRecorder trace;
    services_.MeshInvalidateLighting(sprite);
    EXPECT_EQ(std::memcmp(spriteBytes.data(), sprite->pTypeData, spriteBytes.size()), 0);
    EXPECT_TRUE(trace.contains("refused"));
}

TEST_F(VseServicesTest, ObjectNativesGivenNoObjectAnswerTheirNeutralValue) {
    // A script that passes on a failed search's null: each native traces and the call goes on.
    MTH_VECTOR3 v{1, 2, 3};
    // The first argument is the null object; pointers passed after it are valid, so the missing
    // object alone is to blame for the trace.
    const struct {
        uint16_t native;
        std::vector<uint32_t> args;
        uint32_t mask;
    } cases[] = {
        {99, {0}, 0},               // Object:GetXFormPtr
        {100, {0, word(&v)}, 0},    // Object:GetPosition
        {101, {0, word(&v)}, 0},    // Object:SetPosition
        {102, {0, fw(1.0f)}, 0b10}, // Object:SetRotationX
        {105, {0}, 0},              // Object:UpdateXForm
        {106, {0}, 0},              // Object:GetBoundPtr
        {107, {0}, 0},              // Object:UpdateWBound
        {108, {0}, 0},              // Object:UpdateOBound
        {109, {0}, 0},              // Object:UpdateOWBound
        {110, {0}, 0},              // Object:UpdateCellID
        {119, {0}, 0},              // SetFlgDraw
        {120, {0}, 0},              // ClrFlgDraw
        {121, {0, 1}, 0},           // SetFlgSVDraw
        {122, {0}, 0},              // Object:GetTag
        {132, {0, 5, 1}, 0},        // DelMor:SetMaterialToSlot
        {133, {0, 9}, 0},           // DelMor:SetAlpha
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.native);
        // A new recorder for each case, so the count of one error belongs to this native alone.
        TraceRecorder trace;
        // 0 also shows that the script ran on to its end, as call() gives 0xDEADBEEF otherwise.
        EXPECT_EQ(call(c.native, c.args, c.mask, 1), 0u);
        EXPECT_EQ(trace.count("ERROR"), 1);
    }
    // The native that reads a position was given v to fill and must leave it untouched when there
    // is no object.
    EXPECT_EQ(v.x, 1.0f);
}

} // namespace
