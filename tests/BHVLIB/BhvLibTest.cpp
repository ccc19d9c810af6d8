// Behaviour library record: entries, global flags, surfaces, the class registry and the
// resident data of each level.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/Gdb/Gdb.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/GdbBuilder.h"
#include "support/GdbFixture.h"
#include "support/TraceRecorder.h"

namespace {

using BhvLibTest = BhvTest;

// Checks the behaviour library both through the record it fills for the engine and through direct
// calls to its functions. The first tests cover the record, the global flag word and the surface
// table; the next walk the class registry by index, by name and along parent pointers. The last
// ones load resident data from small databases built in memory and compare what reached the
// graphics context with the reference counts left on the entries. The flag word and the time
// coefficient are global state, so tests that read them first give them a known value.
TEST_F(BhvLibTest, InitializeFillsTheRecordAndTheGlobalFlags) {
    sQENBEHAVIOURLIB lib{};
    // Starting from all ones shows what the call clears: 0xffffffff becomes 0xffffff02, so of the
    // eight bits that have setters only 0x2, the one of SetGodMode, is left, and the upper 24 bits
    // stay set.
    bhvGlobalFlags = 0xffffffff;
    bhvLib_Initialize(0x300, &lib);
    EXPECT_EQ(bhvGlobalFlags, 0xffffff02u);
    EXPECT_EQ(lib.Version, 1000);
    // Every entry is filled: the record holds its functions as console words.
    uint32_t entries[22];
    // Copies the first 22 words (88 bytes) of the record, so that each entry can be tested as a
    // plain number whatever its function type.
    std::memcpy(entries, &lib, sizeof entries);
    for (uint32_t entry : entries) {
        EXPECT_NE(entry, 0u);
    }
    // The loop above would also accept entries in the wrong places, so two of them are compared
    // with the functions they must hold.
    EXPECT_EQ(lib.CountZVClass, CountZVClass);
    EXPECT_EQ(lib.SetDemoDisc, SetDemoDisc);
    EXPECT_EQ(Surfaces[0], 0u);
    EXPECT_EQ(Surfaces[10], 0x20000u);
}

// Each setter must touch its own bit and leave the rest of the word alone. The values 1, 2 and 3
// tell a test of the lowest bit from a test for nonzero: 2 is binary 10 and must clear, 3 is
// binary 11 and must set. For SetGodMode the word goes 0x5500, 0x5502, 0x5500, 0x5502.
TEST_F(BhvLibTest, FlagSettersUseOnlyTheLowestBit) {
    struct Case {
        void (*set)(int);
        uint32_t bit;
    } cases[] = {{SetTestingMode, 0x1},        {SetGodMode, 0x2},
                 {SetAutoSkip, 0x4},           {SetNoBlood, 0x8},
                 {SetFakeFrontEnd, 0x10},      {SetFlyCam, 0x20},
                 {SetAccessAllMissions, 0x40}, {SetDemoDisc, 0x80}};
    for (const Case& c : cases) {
        // The bits of 0x5500 lie above all eight setter bits, so a setter that overwrites the
        // whole word is noticed.
        bhvGlobalFlags = 0x5500;
        c.set(1);
        EXPECT_EQ(bhvGlobalFlags, 0x5500u | c.bit);
        c.set(2);
        EXPECT_EQ(bhvGlobalFlags, 0x5500u);
        c.set(3);
        EXPECT_EQ(bhvGlobalFlags, 0x5500u | c.bit);
    }
}

TEST_F(BhvLibTest, SurfaceNames) {
    // The call is given no buffer size, so the buffer has to hold the longest name: "ShootPipe(Gas
    // ViewLaser)" takes 24 characters and the terminator.
    char name[32];
    EXPECT_EQ(qenBL_CountSurfaces(), 11);
    qenBL_GetSurfaceName(4, name);
    EXPECT_STREQ(name, "Mirror");
    qenBL_GetSurfaceName(7, name);
    EXPECT_STREQ(name, "ShootPipe(Gas ViewLaser)");
    // With 11 surfaces the last index is 10. One past it and a negative index both write the error
    // text instead of leaving the buffer as it was.
    qenBL_GetSurfaceName(11, name);
    EXPECT_STREQ(name, "##ERROR##");
    qenBL_GetSurfaceName(-1, name);
    EXPECT_STREQ(name, "##ERROR##");
}

// Surface indices are bytes of level objects, and model-mesh impacts report 255: only 0 to 10
// name a kind.
TEST_F(BhvLibTest, ASurfaceKindIsFoundOnlyForAnIndexOfTheTable) {
    // The result is a pointer into the table, not the flags themselves, because the flags of
    // surface 0 are 0 and could not be told from "not found".
    EXPECT_EQ(bhvSurfaceKind(0), &Surfaces[0]);
    EXPECT_EQ(bhvSurfaceKind(10), &Surfaces[10]);
    // 11 is the first index past the table, and 0xFFFFFFFF is what -1 becomes as an unsigned
    // value.
    for (unsigned index : {11u, 200u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(bhvSurfaceKind(index), nullptr) << index;
    }
}

TEST_F(BhvLibTest, RegistryHoldsEveryClassInItsFixedOrder) {
    EXPECT_EQ(qenBL_CountZVClass(), 131);
    // Valid indices run from 0 to 130, so the count itself is already refused.
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(131), nullptr);
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(255), nullptr);
    std::set<std::string> ids;
    for (int i = 0; i < 131; ++i) {
        const sQENZVCLASS* c = qenBL_GetZVClassInfoPtr(i);
        // The loop dereferences the record next, so a missing one has to end the test here instead
        // of only being reported.
        ASSERT_NE(c, nullptr) << i;
        EXPECT_STREQ(c->pName, bhvClassInfo[i].Name) << i;
        // Identifiers are raw bytes and can contain zeros (the third word of ZVBhv_Linker has
        // one), so the length 16 is given instead of stopping at a terminator.
        ids.insert(std::string(reinterpret_cast<const char*>(c->ClassId), 16));
    }
    // A set keeps equal identifiers once, so 131 entries prove that no two classes share one. A
    // level file could not tell such classes apart.
    EXPECT_EQ(ids.size(), 131u);
    // Fixed positions in the middle and at the end show a class added or removed before them, even
    // where the registry and bhvClassInfo change together.
    EXPECT_STREQ(qenBL_GetZVClassInfoPtr(58)->pName, "ZVBhv_GameManager");
    EXPECT_STREQ(qenBL_GetZVClassInfoPtr(130)->pName, "ZVBhv_MapStairs");

    // The built classes, with their records.
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(0), &ZVBehaviour::UCID);
    // Addresses are compared, not contents: the registry has to hand out the class's own static
    // record, because parent links and kind tests refer to that same object.
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(2), &ZVBhv_Basic::UCID);
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(3), &ZVBhv_Linker::UCID);
    EXPECT_EQ(ZVBehaviour::UCID.CreateObject, nullptr);
    EXPECT_STREQ(ZVBehaviour::UCID.pDescription, "~Base behaviour class");
    EXPECT_EQ(ZVBhv_Linker::UCID.pParent, &ZVBhv_Basic::UCID);
    EXPECT_EQ(ZVBhv_Linker::UCID.TypeMask, 0x1dfu);
    // Classes not built yet carry no create function.
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(BHVCLASS_Door)->CreateObject, nullptr);
}

// The identifier, parent and object-type mask of every class whose description gives them
// (mask 0: not given). Level files made by the editor name classes by these identifiers.
TEST_F(BhvLibTest, RecordsCarryTheDescribedIdentifiersParentsAndMasks) {
    // One expected record. The identifier is written as four 32-bit words, a null parent means
    // that the class must have none, and a mask of 0 turns the mask check off for that row.
    struct Row {
        const char* name;
        uint32_t id[4];
        const char* parent;
        uint32_t mask;
    };
    static const Row rows[] = {
        {"ZVBehaviour", {0x9c5db2e0, 0x11d3b2fe, 0x9000d29f, 0xfb801d27}, nullptr, 0xffffffff},
        {"ZVBhv_Player", {0xfa19a8f8, 0x4aadac8e, 0xf8bc8ba1, 0x5507e506}, "ZVBhv_Basic", 0x100},
        {"ZVBhv_Basic",
         {0xc7982720, 0x11d3c36f, 0x9000d29f, 0xfb801d27},
         "ZVBehaviour",
         0xffffffff},
        {"ZVBhv_Linker", {0xeff6ee40, 0x11d3c36f, 0x9000d29f, 0xfb801d27}, "ZVBhv_Basic", 0x1df},
        {"ZVBhv_UVTranslator",
         {0x58ba2b05, 0x4d5cb2dc, 0x1336ff8b, 0xd76c0565},
         "ZVBhv_Linker",
         0x8},
        {"ZVBhv_Searchable",
         {0x810129a5, 0x48ea41b1, 0xceb0a9b6, 0x6b227de6},
         "ZVBhv_Basic",
         0x101},
        {"ZVBhv_Ladder", {0xde8ba0f3, 0x477a6d16, 0x3e598280, 0x8d8b88ed}, "ZVBhv_Basic", 0x104},
        {"ZVBhv_Cupboard", {0x0ff48440, 0x4e599e2a, 0xc0bc47b1, 0x98ae5d71}, "ZVBhv_Linker", 0x100},
        {"ZVBhv_HiddingPlace",
         {0x70c79a92, 0x4a9e192a, 0x4e53d487, 0x43f47d75},
         "ZVBhv_Linker",
         0x1},
        {"ZVBhv_GrapplePoint",
         {0x2ee5a8a1, 0x4595bc24, 0x4ce5abb0, 0xe1c4953d},
         "ZVBhv_Linker",
         0x100},
        {"ZVBhv_RotatePlatform",
         {0xd0b39b40, 0x11d3e9f4, 0x9000d29f, 0xfb801d27},
         "ZVBhv_Linker",
         0x0},
        {"ZVBhv_MagicLines",
         {0xddbb2b85, 0x11d513e4, 0x9000e7a3, 0xf827fd27},
         "ZVBhv_SecurityComponent",
         0x10d},
        {"ZVBhv_Swing", {0xbce06490, 0x4028d0ef, 0x28a36699, 0x89b4698d}, "ZVBhv_Linker", 0x0},
        {"ZVBhv_Event_MultiIn",
         {0x417737da, 0x4a794793, 0xd44bedbb, 0x8168cc8e},
         "ZVBhv_Basic",
         0x0},
        {"ZVBhv_Event_MultiOut",
         {0x045f86db, 0x475fa4ef, 0x9a6f289c, 0x22a6aad6},
         "ZVBhv_Basic",
         0x0},
        {"ZVBhv_FallingPlatform",
         {0xe0381a88, 0x11d4bf02, 0x9000dba3, 0xf827fd27},
         "ZVBhv_Linker",
         0x0},
        {"ZVBhv_Hologram", {0x6b55d3c7, 0x467165c2, 0x827a2a8f, 0xe6a7ccbf}, "ZVBhv_Linker", 0x8},
        {"ZVBhv_Bubbles", {0x13d00084, 0x11d4af20, 0x9000dba3, 0xf827fd27}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_WaterDrips", {0xa74d10c1, 0x11d4d025, 0x10007983, 0x2e087ab5}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_ActionJump", {0x333f4fbb, 0x47e505cb, 0x93028dac, 0x2b3b5c97}, "ZVBhv_Basic", 0x1},
        {"ZVBhv_ActionHint",
         {0x0e69cc67, 0x4c47f199, 0xd50d54a4, 0xf7c3d0fe},
         "ZVBhv_Linker",
         0x10f},
        {"ZVBhv_SwapObject",
         {0xb3e3f9f5, 0x493dfe45, 0x0c5e81bd, 0x7dbceebd},
         "ZVBhv_Linker",
         0x100},
        {"ZVBhv_SearchableObject",
         {0x8d49cb9d, 0x4fef41a2, 0x00cca885, 0x8777eb89},
         "ZVBhv_Searchable",
         0x101},
        {"ZVBhv_Motion", {0xd66224e1, 0x11d45d75, 0x90009fa3, 0xde31fe27}, "ZVBhv_Linker", 0x0},
        {"ZVBhv_MotionTranslation",
         {0xb9dbbaa1, 0x11d45d7c, 0x90009fa3, 0xde31fe27},
         "ZVBhv_Motion",
         0x0},
        {"ZVBhv_Script", {0xe1386a21, 0x11d43181, 0x90009ea3, 0xdfafe927}, "ZVBhv_Linker", 0x0},
        {"ZVBhv_AnimatedMaxMesh",
         {0xe66b4b23, 0x4d660253, 0x96dabd99, 0xfd0dbbfc},
         "ZVBhv_Linker",
         0x100},
        {"ZVBhv_Helper", {0xe6726abb, 0x44a97020, 0x2fc9eca2, 0xaa4e82fa}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_BreakableWindow",
         {0x34eb229f, 0x45bdea81, 0x316d41ac, 0x7a6bdeb7},
         "ZVBhv_Basic",
         0x8},
        {"ZVBhv_Sound", {0xea17c861, 0x41a75679, 0x7eb5388e, 0x477bebeb}, "ZVBhv_Linker", 0x0},
        {"ZVBhv_GameManager", {0xe6964bc0, 0x11d415f4, 0x90009ea3, 0xdfafe927}, "ZVBhv_Basic", 0x1},
        {"ZVBhv_FlareFX", {0xe639566a, 0x415e32b2, 0x3a0bab87, 0x861344f8}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_GlowFX", {0x80f67482, 0x11d41b61, 0x90009ea3, 0xdfafe927}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_SimpleWaterFX",
         {0xd2749aea, 0x46a74222, 0xa80a4ea8, 0x5b3143e1},
         "ZVBhv_Basic",
         0x8},
        {"ZVBhv_Window", {0xfad21ae1, 0x11d46713, 0x90009ea3, 0xde31fe27}, "ZVBhv_Linker", 0x8},
        {"ZVBhv_LensFlareFX",
         {0x4bc511a1, 0x11d42263, 0x9000e1a3, 0xda172f27},
         "ZVBhv_Linker",
         0x1},
        {"ZVBhv_LensFlare2FX",
         {0xe41f5141, 0x11d48000, 0x900039ba, 0xfb801d27},
         "ZVBhv_Linker",
         0x1},
        {"ZVBhv_FliesFX", {0x43c3e960, 0x11d488c3, 0x900039ba, 0xfb801d27}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_SmokeFX", {0x41625080, 0x11d48b25, 0x900039ba, 0xfb801d27}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_StarsFX", {0xcbb2e4c0, 0x11d48fad, 0x900039ba, 0xfb801d27}, "ZVBhv_Basic", 0x1},
        {"ZVBhv_CloudsFX", {0xd56fa1e0, 0x11d48fe6, 0x900039ba, 0xfb801d27}, "ZVBhv_Basic", 0x1},
        {"ZVBhv_Support", {0x7b265f01, 0x11d43e13, 0x900098a3, 0x5132fe27}, "ZVBhv_Linker", 0x0},
        {"ZVBhv_SupportRotation",
         {0xa0796561, 0x11d43e16, 0x900098a3, 0x5132fe27},
         "ZVBhv_Support",
         0x0},
        {"ZVBhv_DoorDoubleSliding",
         {0x37683561, 0x11d469f4, 0x90009fa3, 0xde31fe27},
         "ZVBhv_Door",
         0x0},
        {"ZVBhv_DoorSliding", {0x108af923, 0x11d46178, 0x90009aa3, 0xf827fd27}, "ZVBhv_Door", 0x0},
        {"ZVBhv_Door", {0x54a4a501, 0x11d469f4, 0x90009fa3, 0xde31fe27}, "ZVBhv_Linker", 0x0},
        {"ZVBhv_Remanence", {0xd70872e7, 0x11d430c6, 0x900098a3, 0xf827fd27}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_Fish", {0x7ba32394, 0x4c7313c9, 0xe3eb1b93, 0x34933918}, "ZVBhv_Basic", 0x100},
        {"ZVBhv_TraficLight",
         {0x973ea9c1, 0x11d46930, 0x90009fa3, 0xde31fe27},
         "ZVBhv_Linker",
         0x100},
        {"ZVBhv_TorcheFX", {0x5a234940, 0x11c72d3f, 0x10009fa3, 0xa6ac86b5}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_WeatherFX", {0xded5a901, 0x11d4b188, 0x9000a0a3, 0xde31fe27}, "ZVBhv_Basic", 0x1},
        {"ZVBhv_WeatherBox", {0x5601ef49, 0x4cb5cd60, 0x502a3fa0, 0xce449ccf}, "ZVBhv_Basic", 0x4},
        {"ZVBhv_Keyframe", {0x2fb5aa06, 0x401baa8a, 0x64e1558c, 0x261058ed}, "ZVBhv_Linker", 0x0},
        {"ZVBhv_SimpleTranslator",
         {0x920cf57b, 0x40143fc3, 0xd08c968c, 0x0ebe2f72},
         "ZVBhv_Linker",
         0x0},
        {"ZVBhv_DynamicISPLight",
         {0xd4a17dd5, 0x4d2c8e41, 0xf0d49ab8, 0xa842a6fe},
         "ZVBhv_Linker",
         0x0},
        {"ZVBhv_Neon", {0x3b97f875, 0x4fdf0e1d, 0x6705268f, 0xfb65fbcf}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_ClueFX", {0xc07b5d6c, 0x4cceb755, 0xd765a1b2, 0xaff70412}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_CircularBeam",
         {0x48b90c7c, 0x49c33037, 0x939916ac, 0x2708b674},
         "ZVBhv_Linker",
         0x1},
        {"ZVBhv_SparkFX", {0x04e6e88f, 0x4015dce2, 0x1f47b796, 0x1fab57f1}, "ZVBhv_Linker", 0x1},
        {"ZVBhv_BushFX", {0x039b468a, 0x44a075ea, 0x2ce5a7af, 0x036bc59d}, "ZVBhv_Linker", 0x104},
        {"ZVBhv_SoundCake", {0x88cfd6ea, 0x4897feaf, 0x1ecc5f87, 0xe71ef102}, "ZVBhv_Sound", 0x0},
        {"ZVBhv_SoundRoom", {0x504914fe, 0x498611ee, 0x25dc6588, 0x5013ad22}, "ZVBhv_Sound", 0x0},
        {"ZVBhv_SoundJunction",
         {0x755cc21a, 0x4a932883, 0x9323598c, 0x051b09a8},
         "ZVBhv_Linker",
         0x0},
        {"ZVBhv_SecurityGuardNg",
         {0xfc4a6840, 0x47b79618, 0x261fe294, 0xb96fb9d2},
         "ZVBhv_NpcNg",
         0x0},
        {"ZVBhv_NpcNgPlayAnim",
         {0x727ccfc7, 0x4704af19, 0xd45034a1, 0x7b67a4e4},
         "ZVBhv_Basic",
         0x1},
        {"ZVBhv_GustyMotion",
         {0xa91e6089, 0x45cb5df7, 0x65caa3b5, 0x950e314d},
         "ZVBhv_Basic",
         0x108},
        {"ZVBhv_GustyTrigger",
         {0xdb82dfc5, 0x4446c88d, 0x0d61b2ab, 0x9941d5d3},
         "ZVBhv_Linker",
         0x1},
        {"ZVBhv_Timers", {0xc710bb38, 0x42b91847, 0x9b51c086, 0xccdc69a3}, "ZVBhv_Linker", 0x0},
        {"ZVBhv_CheckPoint", {0x3de3979a, 0x429f54f6, 0xf45fca91, 0xcde558d8}, "ZVBhv_Linker", 0x4},
        {"ZVBhv_PowerUp",
         {0x487040c8, 0x4cbf500b, 0xd5aa7395, 0x7bc2f65d},
         "ZVBhv_Linker",
         0xffffffff},
        {"ZVBhv_ProjectileBasic",
         {0xba44a54f, 0x42a26936, 0xf0e1e08e, 0x798f0dd1},
         "ZVBhv_Linker",
         0x101},
        {"ZVBhv_ProjectileMissile",
         {0x5af2f5b8, 0x4104fb59, 0x80e5db8d, 0x2994df3b},
         "ZVBhv_ProjectileBasic",
         0x100},
        {"ZVBhv_ProjectileMissileNormal",
         {0x93713577, 0x447b9cf0, 0xcc1772ae, 0xec57b39e},
         "ZVBhv_ProjectileMissile",
         0x100},
        {"ZVBhv_ProjectileMissileHeat",
         {0x72283f7d, 0x49da6829, 0x8320f0ac, 0xcb9ea0f7},
         "ZVBhv_ProjectileMissile",
         0x100},
        {"ZVBhv_ProjectilePlasmaCannon",
         {0xdb722129, 0x4abe125a, 0x5595a28f, 0x6eb6eb43},
         "ZVBhv_ProjectileBasic",
         0x1},
        {"ZVBhv_MapStairs", {0xdceb0cfc, 0x4f60836c, 0x8a8b3aa1, 0x52fbc783}, "ZVBhv_Basic", 0x8},
    };
    // Rows are looked up by name, so their order here need not follow the registry.
    std::map<std::string, const sQENZVCLASS*> byName;
    for (int i = 0; i < qenBL_CountZVClass(); ++i) {
        byName[qenBL_GetZVClassInfoPtr(i)->pName.get()] = qenBL_GetZVClassInfoPtr(i);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This check has to come before the subscript below, which would insert a null record for
        // an unknown name and crash on the first use.
        ASSERT_EQ(byName.count(row.name), 1u);
        const sQENZVCLASS* c = byName[row.name];
        // Compares the words' bytes in memory with the stored identifier, which works on a
        // little-endian host: 0xc7982720 lies there as 20 27 98 c7.
        EXPECT_EQ(std::memcmp(c->ClassId, row.id, 16), 0);
        if (row.parent) {
            // The parent's name is read next, so a class that lacks its parent ends the test here.
            ASSERT_NE(c->pParent, nullptr);
            EXPECT_STREQ(c->pParent->pName, row.parent);
        } else {
            EXPECT_EQ(c->pParent, nullptr);
        }
        // Rows such as ZVBhv_Door skip the comparison, so a change to their masks shows only in
        // the totals of the next test.
        if (row.mask) {
            EXPECT_EQ(c->TypeMask, row.mask);
        }
    }
}

// The object-type masks over the registry, as the level editor is given them.
TEST_F(BhvLibTest, RegistryMasksCountAsTheEditorWasGivenThem) {
    std::map<uint32_t, int> counts;
    for (int i = 0; i < qenBL_CountZVClass(); ++i) {
        // The subscript creates a missing count as 0, so the first class with a mask makes it 1.
        ++counts[qenBL_GetZVClassInfoPtr(i)->TypeMask];
    }
    // The counts add up to 131, one for each registered class, and there is no entry for mask 0,
    // so every class must have a mask. Changing one class's mask alters two counts; two classes
    // that trade masks leave the totals equal and go unnoticed here.
    const std::map<uint32_t, int> expected = {
        {0x1, 53},   {0x100, 26}, {0xffffffff, 15}, {0x8, 9},   {0x4, 7},   {0x104, 5}, {0x101, 3},
        {0x15c, 2},  {0x1df, 1},  {0x10d, 1},       {0x10c, 1}, {0x5, 1},   {0x10f, 1}, {0x40, 1},
        {0xffff, 1}, {0x140, 1},  {0x4c, 1},        {0x15d, 1}, {0x108, 1},
    };
    EXPECT_EQ(counts, expected);
}

// Classes that only exist when spawned have records, reached by index, outside the registry.
TEST_F(BhvLibTest, RunTimeClassesHaveRecordsOutsideTheRegistry) {
    // Like the rows of the registry test, but with the class index, since these records cannot be
    // reached by walking the registry. Every row here gives a parent and a mask, so nothing is
    // skipped.
    struct Row {
        eBHVCLASS index;
        const char* name;
        uint32_t id[4];
        const char* parent;
        uint32_t mask;
    } rows[] = {
        {BHVCLASS_Projectile,
         "ZVBhv_Projectile",
         {0xdcf5d2dd, 0x4994780a, 0x6aca8ca0, 0x31a70f82},
         "ZVBhv_ProjectileBasic",
         0x1},
        {BHVCLASS_ProjectileBullet,
         "ZVBhv_ProjectileBullet",
         {0x11e2873a, 0x476c50e0, 0x25038ab1, 0x8fdd7516},
         "ZVBhv_Projectile",
         0x1},
        {BHVCLASS_ProjectileLaser,
         "ZVBhv_ProjectileLaser",
         {0x64b35600, 0x4674c0d3, 0xab3428af, 0xee837557},
         "ZVBhv_Projectile",
         0x1},
        {BHVCLASS_SimplePickObject,
         "ZVBhv_SimplePickObject",
         {0xbda78576, 0x44d3cf9d, 0xebab29a8, 0x58866278},
         "ZVBhv_Linker",
         0x100},
    };
    // Collects the registered names first, so that each row can be shown to be absent from the
    // registry as well as present among the records.
    std::set<std::string> registered;
    for (int i = 0; i < qenBL_CountZVClass(); ++i) {
        registered.insert(qenBL_GetZVClassInfoPtr(i)->pName.get());
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const sQENZVCLASS* c = bhvClassRecord(row.index);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->pName, row.name);
        EXPECT_EQ(std::memcmp(c->ClassId, row.id, 16), 0);
        ASSERT_NE(c->pParent, nullptr);
        EXPECT_STREQ(c->pParent->pName, row.parent);
        EXPECT_EQ(c->TypeMask, row.mask);
        // Being absent matters as much as the record's contents: a registered run-time class would
        // raise the fixed count of 131 and the mask totals.
        EXPECT_EQ(registered.count(row.name), 0u);
    }
    // Registry classes answer with their registered records; no index past the records does.
    EXPECT_EQ(bhvClassRecord(BHVCLASS_Linker), &ZVBhv_Linker::UCID);
    // An index inside the registry must give the same record by either route, so that pointers
    // from the two can be compared.
    EXPECT_EQ(bhvClassRecord(BHVCLASS_Door), qenBL_GetZVClassInfoPtr(BHVCLASS_Door));
    EXPECT_EQ(bhvClassRecord(BHVCLASS_RECORDS), nullptr);
    EXPECT_EQ(bhvClassRecord(BHVCLASS_NONE), nullptr);
    // Three steps up from the bullet: ZVBhv_Projectile, ZVBhv_ProjectileBasic, ZVBhv_Linker. The
    // walk starts at an unregistered record and has to end at the registered one, not at a copy of
    // it.
    EXPECT_EQ(bhvClassRecord(BHVCLASS_ProjectileBullet)->pParent->pParent->pParent,
              qenBL_GetZVClassInfoPtr(BHVCLASS_Linker));
}

// Records of classes not built yet already answer parent walks, through the built records.
TEST_F(BhvLibTest, UnbuiltClassesReachTheBuiltBasesByTheirParents) {
    // The link is the address of the built class's own record, which is what lets a walk that
    // starts at an unbuilt class go on into the built ones.
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(BHVCLASS_Door)->pParent, &ZVBhv_Linker::UCID);
    std::vector<std::string> chain;
    // Walks from the class itself up to the record with a null parent, so the result starts with
    // ZVBhv_RedBoss and ends with ZVBehaviour. The loop relies on the parent links having no
    // cycle.
    for (const sQENZVCLASS* c = qenBL_GetZVClassInfoPtr(BHVCLASS_RedBoss); c; c = c->pParent) {
        chain.push_back(c->pName.get());
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"ZVBhv_RedBoss", "ZVBhv_SecurityGuardNg",
                                               "ZVBhv_NpcNg", "ZVBhv_SecurityComponent",
                                               "ZVBhv_Linker", "ZVBhv_Basic", "ZVBehaviour"}));
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(BHVCLASS_SecurityComponent)->pParent, &ZVBhv_Linker::UCID);
    EXPECT_EQ(qenBL_GetZVClassInfoPtr(BHVCLASS_CameraType01)->pParent, &ZVBhv_Basic::UCID);
}

TEST_F(BhvLibTest, AutoCheckPasses) {
    sQENBEHAVIOURLIB lib{};
    // The check is called through the record, so the record has to be filled first.
    bhvLib_Initialize(0, &lib);
    char message[32] = "";
    EXPECT_EQ(lib.AutoCheck(message), 1);
}

TEST_F(BhvLibTest, IdentifiersAreStoredAsFourLittleEndianWords) {
    // Written out byte by byte so that the expected order does not depend on the host: the first
    // word 0xc7982720 becomes 20 27 98 c7, and the second, 0x11d3c36f, becomes 6f c3 d3 11.
    const uint8_t basic[16] = {0x20, 0x27, 0x98, 0xc7, 0x6f, 0xc3, 0xd3, 0x11,
                               0x9f, 0xd2, 0x00, 0x90, 0x27, 0x1d, 0x80, 0xfb};
    EXPECT_EQ(std::memcmp(ZVBhv_Basic::UCID.ClassId, basic, 16), 0);
    const uint32_t mapStairs[4] = {0xdceb0cfc, 0x4f60836c, 0x8a8b3aa1, 0x52fbc783};
    EXPECT_EQ(std::memcmp(qenBL_GetZVClassInfoPtr(130)->ClassId, mapStairs, 16), 0);
    uint8_t bytes[16];
    // The function that writes identifiers for level files must give the same bytes as the record,
    // or a level built with it would not find its classes.
    bhvClassIdBytes(BHVCLASS_Linker, bytes);
    EXPECT_EQ(std::memcmp(bytes, ZVBhv_Linker::UCID.ClassId, 16), 0);
}

TEST_F(BhvLibTest, IndicesOutsideTheRegistryAreRefused) {
    // The recorder has to exist before the calls, since it counts the message each of the two
    // refusals leaves.
    TraceRecorder trace;
    EXPECT_EQ(GetZVClassInfoPtr(256), nullptr);
    EXPECT_EQ(GetZVClassInfoPtr(-1), nullptr);
    EXPECT_EQ(trace.count("class index"), 2);
}

TEST_F(BhvLibTest, LevelStartAndEndResetTheTimeCoefficient) {
    ZVBehaviour::SetTElapseCoef(0.25f);
    qenBL_StartLevel();
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    // Set to 0.25 again because the start of the level has just made it 1; without this the check
    // after qenBL_EndLevel would pass even if that call did nothing.
    ZVBehaviour::SetTElapseCoef(0.25f);
    qenBL_EndLevel();
    EXPECT_EQ(ZVBehaviour::GetTElapseCoef(), 1.0f);
    // The value is also kept in the global record, which must agree with what the getter returns.
    EXPECT_EQ(global_->ElapsedCoef, 1.0f);
}

TEST_F(BhvLibTest, PriorityDataHoldsOneLoadOfTheBlankMapEach) {
    FakeGfxContext gfx;
    GdbBuilder db;
    // The map's data is supplied for a single read. The second priority load must therefore find
    // the entry already loaded and only add a reference.
    db.index({{"FX_BLANK", GDB_TYPE_MAP}}).load("FX_BLANK", gdbMapEntry({}));
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());
    sGDBENTRIE* blank = gdbGetEntrie("FX_BLANK");
    // Each call installs the map in slot -1 and keeps one reference, so two calls give two
    // identical installs and a count of 2.
    qenBL_DoPriorityLoad(&pool_);
    qenBL_DoPriorityLoad(&pool_);
    EXPECT_EQ(gfx.callsTo("SetMapSlot"),
              (std::vector<std::string>{fakeCall("SetMapSlot", blank->data, -1),
                                        fakeCall("SetMapSlot", blank->data, -1)}));
    EXPECT_EQ(blank->refCount, 2u);
    qenBL_FreePriorityData(&pool_);
    EXPECT_EQ(blank->refCount, 1u);
    // This release takes the count from 1 to 0. The recorder is made only afterwards, so it hears
    // just the third call, which has nothing left to release and must neither lower the count nor
    // report anything.
    qenBL_FreePriorityData(&pool_);
    TraceRecorder trace;
    qenBL_FreePriorityData(&pool_);
    EXPECT_EQ(blank->refCount, 0u);
    EXPECT_TRUE(trace.lines().empty());

    // A pool without room loads nothing.
    sMEMX tiny{};
    alignas(16) static uint8_t block[256];
    memxInitialize(&tiny, block, sizeof block, 16);
    // Takes 16-byte blocks until the pool refuses one, so the load below starts with a pool that
    // has no room for such a block.
    while (memxAllocate(16, "fill", __FILE__, __LINE__, &tiny)) {
    }
    // Drops the two installs recorded above, so that an empty list afterwards speaks for the full
    // pool alone.
    gfx.clear();
    qenBL_DoPriorityLoad(&tiny);
    EXPECT_TRUE(gfx.calls().empty());
    EXPECT_EQ(blank->refCount, 0u);
    qenBL_FreePriorityData(&tiny);
}

// Without its blank map a level still loads: the context is not handed a null map.
TEST_F(BhvLibTest, MissingBlankMapIsNotInstalled) {
    FakeGfxContext gfx;
    GdbBuilder db;
    // The database opens normally and holds a map, just not the blank one, so it is the lookup by
    // name that fails and not the database.
    db.index({{"OTHER", GDB_TYPE_MAP}}).load("OTHER", gdbMapEntry({}));
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());
    TraceRecorder trace;
    qenBL_DoPriorityLoad(&pool_);
    EXPECT_TRUE(gfx.callsTo("SetMapSlot").empty());
    // Asks for at least one message, since the number of places that report the missing name is
    // not what is tested.
    EXPECT_GE(trace.count("FX_BLANK"), 1);
    // Releasing after a load that found nothing must be accepted too, because the two calls are
    // made in pairs.
    qenBL_FreePriorityData(&pool_);
}

} // namespace

namespace {

// What each slot was given, while the map is loaded.
class LauncherGfx : public FakeGfxContext {
public:
    // The entry and flags are copied out of the map when it is handed over, because the loader
    // releases the maps before the test looks at them. The defaulted comparison covers all four
    // members, so one expectation checks kind, slot, entry and flags together.
    struct Given {
        std::string op;
        int slot;
        sGDBENTRIE* entry;
        uint16_t flags;
        bool operator==(const Given&) const = default;
    };
    std::vector<Given> given;
    // Both overrides record here and do not pass the call on to the base class, so these installs
    // never show in calls() and clear() does not remove them.
    void SetMapSlot(sGDBMAP* map, int slot) override { given.push_back(Of("map", map, slot)); }
    int SetFontSlot(sGDBMAP* map, int slot) override {
        given.push_back(Of("font", map, slot));
        return 1;
    }

private:
    static Given Of(const char* op, sGDBMAP* map, int slot) {
        // A null map is recorded with a null entry and no flags, so that a wrong install shows as
        // a failed comparison instead of a crash.
        return {op, slot, map ? map->entry : nullptr, map ? map->flags : uint16_t(0)};
    }
};

TEST_F(BhvLibTest, LauncherDataInstallsMapsFontsAndMusic) {
    // The order matters: a map's position is its slot, from fx_blank in 0 to press_start32 in 13.
    // The fonts count their slots from 0 again.
    const std::vector<std::string> maps = {"fx_blank",   "ld_main_0",    "ld_main_1",  "ld_main_2",
                                           "ld_main_3",  "ld_main_4",    "ld_main_5",  "ld_start_0",
                                           "ld_start_1", "ld_start_2",   "ld_start_3", "ld_start_4",
                                           "ld_start_5", "press_start32"};
    const std::vector<std::string> fonts = {"FONTMENU_M", "FONTCOMBO", "FONT_JAP1", "FONT_JAP2",
                                            "FONT_JAP3"};
    std::vector<GdbIndexEntry> index;
    for (const std::string& m : maps) {
        index.push_back({m, GDB_TYPE_MAP});
    }
    for (const std::string& f : fonts) {
        index.push_back({f, GDB_TYPE_MAP});
    }
    index.push_back({"MENUMUSIC", GDB_TYPE_SND});
    GdbBuilder db;
    db.index(index);
    // Installed, then touched: everything but the music, which stays loaded, is read twice.
    for (int pass = 0; pass < 2; ++pass) {
        // Reads are queued in the order the loader asks for them: maps, fonts, then the music,
        // which is left out of the second pass.
        for (const std::string& m : maps) {
            db.load(m, gdbMapEntry({.flags = 2}));
        }
        for (const std::string& f : fonts) {
            db.load(f, gdbMapEntry({.flags = GDB_MAP_FLAG_FONT, .native = gdbNativeFont(1, 8, 8)}));
        }
        if (pass == 0) {
            db.load("MENUMUSIC", gdbSoundEntry(16));
        }
    }
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());

    LauncherGfx gfx;
    sLauncherData data{};
    bhvlib_LoadLauncherData(0, &data, &gfx);
    // 14 maps and 5 fonts make 19 installs; the music goes into the data record instead of a slot.
    ASSERT_EQ(gfx.given.size(), 19u);
    // The maps were stored with flags 2 and arrive with 0x402, so 0x400 has been added by the time
    // they are installed. The fonts below show the same bit on top of their font flag.
    EXPECT_EQ(gfx.given[13], (LauncherGfx::Given{"map", 13, gdbGetEntrie("press_start32"), 0x402}));
    EXPECT_EQ(gfx.given[14], (LauncherGfx::Given{"font", 0, gdbGetEntrie("FONTMENU_M"), 0x408}));
    EXPECT_EQ(gfx.given[18], (LauncherGfx::Given{"font", 4, gdbGetEntrie("FONT_JAP3"), 0x408}));
    // The loader gives its own reference back after installing, so the count is 0 even though the
    // map has been handed to a slot.
    EXPECT_EQ(gdbGetEntrie("fx_blank")->refCount, 0u);
    ASSERT_NE(data.pMenuMusic, nullptr);
    EXPECT_EQ(data.pMenuMusic->entry, gdbGetEntrie("MENUMUSIC"));

    // Touching reads and releases everything and installs nothing.
    gfx.clear();
    // Needed besides clear(), which empties only the base class's list of calls.
    gfx.given.clear();
    sLauncherData touched{};
    bhvlib_LoadLauncherData(1, &touched, &gfx);
    EXPECT_TRUE(gfx.given.empty());
    EXPECT_TRUE(gfx.calls().empty());
    EXPECT_EQ(gdbGetEntrie("ld_main_2")->refCount, 0u);
    // The one reference is the one held by the first call's data. A touch that kept a reference of
    // its own would leave 2.
    EXPECT_EQ(gdbGetEntrie("MENUMUSIC")->refCount, 1u);
    EXPECT_EQ(touched.pMenuMusic, nullptr);
}

// A missing map falls back to the last map found; before any, nothing is installed.
TEST_F(BhvLibTest, MissingLauncherMaps) {
    GdbBuilder db;
    // Only ld_main_0 is in the index. Its entry is given no flags, which is why the installs below
    // show a bare 0x400, even in the font slots.
    db.index({{"ld_main_0", GDB_TYPE_MAP}}).load("ld_main_0", gdbMapEntry({}));
    // These 17 names are not in the index, so each request falls back to ld_main_0. That entry has
    // been released after the request before, so its data must be supplied again every time.
    for (const char* name :
         {"ld_main_1", "ld_main_2", "ld_main_3", "ld_main_4", "ld_main_5", "ld_start_0",
          "ld_start_1", "ld_start_2", "ld_start_3", "ld_start_4", "ld_start_5", "press_start32",
          "FONTMENU_M", "FONTCOMBO", "FONT_JAP1", "FONT_JAP2", "FONT_JAP3"}) {
        db.load(name, gdbMapEntry({})); // read again under the name asked for
    }
    TestDatabase open(db, &pool_);
    ASSERT_TRUE(open.opened());
    LauncherGfx gfx;
    TraceRecorder trace;
    sLauncherData data{};
    bhvlib_LoadLauncherData(0, &data, &gfx);
    EXPECT_TRUE(trace.contains("\"fx_blank\": launcher map not found"));
    // One fewer than the full 19: fx_blank comes first, when there is no earlier map to fall back
    // on, so its slot gets nothing.
    ASSERT_EQ(gfx.given.size(), 18u);
    // The first install goes to slot 1, not 0: a skipped map leaves its slot empty and does not
    // shift the later ones.
    EXPECT_EQ(gfx.given[0], (LauncherGfx::Given{"map", 1, gdbGetEntrie("ld_main_0"), 0x400}));
    // The fallback carries over from the maps to the fonts, so even the last font slot receives
    // ld_main_0.
    EXPECT_EQ(gfx.given[17], (LauncherGfx::Given{"font", 4, gdbGetEntrie("ld_main_0"), 0x400}));
    // The music has no fallback, so its pointer stays null and whoever plays it has to check for
    // that.
    EXPECT_EQ(data.pMenuMusic, nullptr);
}

} // namespace
