// The game's script natives: their numbering, the traced placeholders of natives whose class
// is not built, and the natives that act already.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/BhvNativesPlayer.h"
#include "BHVLIB/ZVBhv_CameraType01.h"
#include "BHVLIB/ZVBhv_Detector.h"
#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "BHVLIB/ZVBhv_IO.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "support/BhvFixture.h"
#include "support/FakeGfxContext.h"
#include "support/HudFakes.h"
#include "support/RecordingAudContext.h"
#include "CORE/ScriptVM/Vse.h"
#include "CORE/ScriptVM/VseEngineServices.h"
#include "Engines/EnginePS2/EnginePS2/EnginePS2.h"
#include "Engines/EnginePS2/EnginePS2/PS2_Levels.h"
#include "support/StateRecorder.h"
#include "support/TraceRecorder.h"

namespace {

// Script-side names by native number, as the level scripts know them.
const char* const kNames[250] = {
    "Bhl::Io:Read_Int",
    "Bhl::Io:Write_Int",
    "Bhl::Io:Read_Float",
    "Bhl::Io:Write_Float",
    "Bhl::Io:Read_Data",
    "Bhl::Io:Write_Data",
    "Bhl::Fx:SpawnSparkEx",
    "Bhl::Fx:SpawnSparkPalEx",
    "Bhl::Fx:SpawnSmokeEx",
    "Bhl::Fx:SpawnDynamicSmokeEx",
    "Bhl::Fx:SpawnSmokeFlagsEx",
    "Bhl::Fx:SpawnSmokeFlagsMapEx",
    "Bhl::Fx:SpawnSmokeMapEx",
    "Bhl::Fx:SpawnSmokePalEx",
    "Bhl::Fx:SpawnDynamicSmokePalEx",
    "Bhl::Fx:SpawnSmokePalFlagsEx",
    "Bhl::Fx:SpawnSmokePalFlagsMapEx",
    "Bhl::Fx:SpawnSmokePalMapEx",
    "Bhl::Fx:SpawnRopette",
    "Bhl::Fx:SpawnLeaf",
    "Bhl::Fx:SpawnExplosion",
    "Bhl::Fx:ShootInRange",
    "Bhl::Fx:SpawnProxMine",
    "Bhl::Fx:DestroyAllProxMines",
    "Bhl::Fx:DestroyProjectileByType",
    "Bhl::RTC:SetLetterBox",
    "Bhl::Linker:SetObject",
    "Bhl::Cam:SetShake",
    "Bhl::Cam:SetShakeCom",
    "Bhl::Screen:SetSmoke",
    "Bhl::SM:SpawnEntity",
    "Bhl::SM:SetVisibilityCoef",
    "Bhl::SM:GetGlobalAlertLevel",
    "Bhl::SM:GlobalReset",
    "Bhl::SM:SetNoAlert",
    "Bhl::SM:GetLocalAlertLevel",
    "Bhl::DrawMap:SetColorCone",
    "Bhl::DrawMap:SetColorIcon",
    "Bhl::DrawMap:SetColorDoor",
    "Bhl::Doors:IsOpened",
    "Bhl::Doors:IsClosed",
    "Bhl::Doors:IsOpening",
    "Bhl::Doors:IsClosing",
    "Bhl::CameraDetector:SetDetectionTime",
    "Bhl::CameraDetector:SetGlowColor",
    "Bhl::CameraDetector:SetGlowSize",
    "Bhl::Detector:SetBlinkFrequency",
    "Bhl::SM:SetCameraLife",
    "Bhl::SM:SetCameraShootCoef",
    "Bhl::SM:SetAlertDuration",
    "Bhl::Pushable:SetHelperZOffset",
    "Bhl::Switch:SetHelperZOffset",
    "Bhl::Switch:DrawGlow",
    "Bhl::LaserWall:SetColor",
    "Bhl::CameraWatcher:SetCamNamePos",
    "Bhl::WeaponGunMG:SetMeshName",
    "Bhl::WeaponGunMG:SetShoot",
    "Bhl::WeaponGunMG:SetSecondaryShoot",
    "Bhl::WeaponGunMG:SetParameters",
    "Bhl::WeaponGunMG:SetParametersEx",
    "Bhl::Weapon:Spawn",
    "Bhl::WeaponGun:Destroy",
    "Bhl::WeaponGun:Update",
    "Bhl::WeaponGun:Fire",
    "Bhl::WeaponGun:StopFire",
    "Bhl::WeaponGun:Reload",
    "Bhl::WeaponGun:UpdateTarget",
    "Bhl::WeaponGun:SetSpread",
    "Bhl::WeaponGun:SetNoReload",
    "Bhl::WeaponGun:IsReloadNeeded",
    "Bhv::ProximityMine:SetRange",
    "Bhv::GrenadeSetRange",
    "Bhv::DoubleGunTurretCustomShoot",
    "Bhl::ProximityMine:SetRange",
    "Bhl::Grenade:SetRange",
    "Bhl:Object:IsVisible",
    "Bhl::Object:BasicUpdate",
    "Bhl::Object:SetTargettable",
    "Bhl::Cupboard:IsFull",
    "Bhl::Cupboard:IsDoorOpened",
    "Bhl::StandardProjectile:SetPower",
    "Bhl::PickObject:SetParam",
    "Bhl::AnimatedMaxMesh:Play",
    "Bhl::Shuriken:SetPower",
    "Bhl::Searchable:SetTime",
    "Qen::Object:SetCastRTShadow",
    "Bhl::NumPad:GetLastCode",
    "Bhl::CameraWatcher:GetCurrentObject",
    "Bhl::NumScreen:SetValue",
    "Bhl::MsgBox:Prepare",
    "Bhl::MsgBox:SwitchOn",
    "Bhl::GM:SetFadeIO",
    "Bhl::GM:GetDifficultyLevel",
    "Bhl::GM:AfterDrawText",
    "Bhl::GM:SendMail",
    "Bhl::GM:ClearObjective",
    "Bhl::GM:RemoveObjective",
    "Bhl::GM:AddObjective",
    "Bhl::GM:SetTElapseCoef",
    "Bhl::GM:GetTElapseCoef",
    "Bhl::GM:PlayMovie",
    "Bhl::GM:PlayEndMovie",
    "Bhl::GM:Reboot",
    "Bhl::GM:PlayMessage",
    "Bhl::GM:PlayMessageCB",
    "Bhl::GM:SetCountDown",
    "Bhl::GM:DisplayFailedEx",
    "Bhl::GM:SetFailMovieNum",
    "Bhl::GM:SetFailMovieName",
    "Bhl::RetinalScanner:IsScanned",
    "Bhl::GM:TriggerAlarm",
    "Bhl::Security:SetFreezeState",
    "Bhl::Security:SetGlobalFreezeState",
    "NpcNg::SetAnim",
    "NpcNg::SetAnimEx",
    "NpcNg::SetSound",
    "NpcNg::SetStandardSound",
    "NpcNg::SendCommand",
    "NpcNg::SetTorche",
    "NpcNg::SetNoFreeze",
    "NpcNg::SetDetector",
    "NpcNg::GetDetectorInfo",
    "NpcNg::SetSearchData",
    "NpcNg::SetAlertRound",
    "NpcNg::SetRound",
    "NpcNg::SetBlockNode",
    "NpcNg::SetDetectorRadius",
    "NpcNg::StopCurrentCommand",
    "NpcNg::SetTOCMode",
    "NpcNg::PlaySound",
    "NpcNg::PlaySoundSphere",
    "NpcNg::PlaySoundCylinder",
    "NpcNg::StopSound",
    "NpcNg::SetLaser",
    "NpcNg::SetDetectorInMap",
    "NpcNg::SetPlayCutScene",
    "NpcNg::NodeAddSyncCount",
    "NpcNg::SetDetectorEntityGrp",
    "NpcNg::SendInformEvent",
    "Npcng::Kill",
    "Npcng::SetPosition",
    "NpcNg::GetCloserNode",
    "NpcNg::SetPlayerDistMin",
    "NpcNg::SetSpycamDistMin",
    "NpcNg::GetCloserCoverList",
    "NpcNg::SetDisplayLife",
    "NpcNg:Reset",
    "NpcNg::SetShadow",
    "SgNg::Alert:SetScriptName",
    "SgNg::Alert:SetScriptActive",
    "SgNg::Alert:IsCmdTerminated",
    "SgNg::Alert:StopCmd",
    "SgNg::Alert:SetAlertMode",
    "SgNg::Alert:GetCupBoardState",
    "SgNg::Config:GetPhysicalStatePtr",
    "SgNg::HeadControl:Start",
    "SgNg::HeadControl:Stop",
    "SgNg::HeadControl:SetAngle",
    "SgNg::HeadControl:SetAngleSpeed",
    "SgNg::HeadControl:SetAngleZ",
    "SgNg::HeadControl:SetAngleSpeedZ",
    "SgNg::HeadControl:LookAt",
    "SgNg::GetAlarmInfo",
    "SgNg::SetPriorityAnim",
    "SgNg::GetNodeDistFromPos",
    "DeadNpcNg::GlobalReset",
    "DeadNpcNg::XgoneReset",
    "NpcNg::Fake0",
    "NpcNg::Fake1",
    "NpcNg::Fake2",
    "Bhl::Camera:IsShot",
    "Bhl::Player:DisableHair",
    "Bhl::Player:Kill",
    "Bhl::Player:Reset",
    "Bhl::PowerUp:AddLife",
    "Bhl::PowerUp:AddBattery",
    "Bhl::PowerUp:AddRel",
    "Bhl::PowerUp:AddDbg",
    "Bhl::PowerUp:Delete",
    "Bhl::PowerUp:GetCount",
    "Bhl::GM:DisableDevices",
    "Bhl::GM:DisableWeapons",
    "Bhl::GM:ResetGear",
    "Bhl::GM:SetGearSettings",
    "Bhl::SpyCam:AddLife",
    "Bhl::Player:SetEntities",
    "Bhl::Player:SetHairTElapseCoef",
    "Bhl::Player:IsHiddenSomewhere",
    "Bhl::Player:IsHiddenInShadow",
    "Bhl::Player:enableFatalities",
    "Bhl::Player:Teleport",
    "Bhl::Player:ExcludeCollide",
    "Bhl::Player:StopPushPull",
    "Bhl::Player:SetCustomState",
    "Bhl::Player:SetCustomPosition",
    "Bhl::Player:SetCustomDirection",
    "Bhl::Player:SetCustomVisibility",
    "Bhl::Player:CustomPlayCutScene",
    "Bhl::Player:CustomPlayCutSceneSegment",
    "Bhl::Player:IsCollectedMesh",
    "Bhl::Player:AddCollectedMesh",
    "Bhl::Player:DeleteCollected",
    "Bhl::Player:SelectSkin",
    "Bhl::Player:SelectDisguiseType",
    "Bhl::Player:IsDisguise",
    "Bhl::Player:IsGearActive",
    "Bhl::Player:GetLife",
    "Bhl::Mesh:SelectSkin",
    "Bhl::GetAmbientColor",
    "Bhl::RestoreAmbientColor",
    "Bhl::SetAmbientColor",
    "Bhl::Drone:GotoHome",
    "Bhl::Drone:GotoNode",
    "Bhl::Drone:Teleport",
    "Bhl::Drone:NodeAddSyncCount",
    "Bhl::SpyCam:SetParameter",
    "Bhl::Input:GetActionTouched",
    "Bhl::Input:GetActionPressed",
    "Bhl::Input:GetActionDeviceTouched",
    "Bhl::Input:GetActionDevicePressed",
    "Bhv::Input:GetAxeCamera",
    "Bhv::Input:GetAxeMove",
    "Bhv::Input:AddButton",
    "Bhv::Input:SetAxe",
    "Bhv::Input:SetActiveConfig",
    "Bhv::Music:SetIndex",
    "Bhv::Music:Start",
    "Bhv::Music:Stop",
    "Bhv::Music:SetVolume",
    "Bhv::VoicePlay",
    "Bhv::VoicePlayPos",
    "Bhv::VoicePlayEvent",
    "Bhv::VoicePlayPosEvent",
    "Qen::Gl:LevelSwitch",
    "Fake0",
    "Fake1",
    "Fake2",
    "Fake3",
    "Fake4",
    "Fake5",
    "Fake6",
    "Fake7",
    "Fake8",
    "Fake9",
    "Fake10",
    "Fake11",
    "Fake12",
    "Fake13",
    "Fake14",
    "Fake15",
};

// The fixture stands in for the level that owns the script machine. It registers the library's
// natives into an engine of its own, and the tests then call them through the registered slots, so
// both the numbering and the argument passing are exercised.
class BhvNativesTest : public BhvTest {
protected:
    // The order matters: the engine must be zeroed and made the current level before
    // InitializeSymbols runs, because that call fills its slots. The engine is static, so without
    // the memset the count and slots of the previous test would still be there.
    void SetUp() override {
        BhvTest::SetUp();
        std::memset(&engine_, 0, sizeof engine_);
        qenVSSvc_SetLevel({&engine_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
        sQENBEHAVIOURLIB lib{};
        bhvLib_Initialize(0, &lib);
        lib.InitializeSymbols();
        // Copied after the symbols are set up, so the copy holds the table as initialisation left
        // it. TearDown writes it back, which keeps a change made by one test out of the next.
        std::memcpy(power_, ZVBhv_std_Projectile_Power, sizeof power_);
    }
    // Undoes SetUp in reverse. The level is cleared before the base class tears down, so the
    // engine services no longer point at this fixture's engine by then.
    void TearDown() override {
        std::memcpy(ZVBhv_std_Projectile_Power, power_, sizeof power_);
        qenVSSvc_SetLevel({});
        BhvTest::TearDown();
    }
    // A slot holds the native's address as a script-side word, so it has to go through hostPtr
    // before it can be used as a pointer. There is no range check: n must be below the registered
    // count.
    static const sVSENATIVE* Native(int n) { return hostPtr<const sVSENATIVE>(engine_.slot[n]); }
    // Calls native n as the script machine does: int-class and float arguments apart.
    static uint32_t Call(int n, std::initializer_list<uint32_t> ints = {},
                         std::initializer_list<float> floats = {}) {
        // Arguments that are not given read as 0, which is how a test calls a native "with no
        // arguments". The copies below are unchecked, so a call may pass at most eight words and
        // eight floats; native 30 uses all eight words.
        uint32_t i[8] = {};
        float f[8] = {};
        std::copy(ints.begin(), ints.end(), i);
        std::copy(floats.begin(), floats.end(), f);
        // The marker shows whether a native wrote a result. A native that has none leaves
        // 0xdeadbeef here, so an answer of 0 in a test means that 0 was really stored.
        uint32_t result = 0xdeadbeef;
        Native(n)->thunk(i, f, &result);
        return result;
    }
    // Scripts pass pointers as 32-bit words, so objects, vectors, strings and blocks all go
    // through here before they are handed to Call.
    static uint32_t Word(const void* p) { return hostAddr(p); }

    // Static because Native and Call are static, and those must be so that a lambda without
    // captures can call natives, as the save and load test does.
    static sVSEENGINE engine_;
    float power_[ZVBHV_STD_PROJECTILE_COUNT] = {};
};
sVSEENGINE BhvNativesTest::engine_;

// Every number holds its native: called with no arguments, each one not built yet names itself
// and answers 0 and the script runs on; the few that need no class say nothing.
TEST_F(BhvNativesTest, EveryNumberHoldsItsNative) {
    // An ASSERT and not an EXPECT: the loop below dereferences all 250 slots, so it must not start
    // on a shorter table. It also stands before the first change to global state, so leaving here
    // skips no clean-up.
    ASSERT_EQ(engine_.count, 250u);
    // Numbers that must leave no trace when called with all arguments 0. When a placeholder gets a
    // body its number may have to move in here, or gain a branch of its own in the loop, depending
    // on what it says about zero arguments.
    const std::set<int> silent = {19,  25,  27,  28,  29,  31,  32,  33,  34,  43,  44,  45,  47,
                                  48,  53,  70,  71,  73,  74,  80,  81,  89,  90,  91,  92,  93,
                                  95,  96,  97,  98,  99,  102, 103, 104, 105, 106, 107, 108, 109,
                                  112, 177, 203, 204, 216, 217, 218, 219, 220, 221, 222, 223, 224,
                                  225, 226, 227, 228, 229, 230, 231, 232, 233};
    // Natives without a result leave the result word alone.
    const std::set<int> noResult = {1,   3,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
                                    16,  17,  20,  21,  26,  31,  33,  34,  36,  37,  38,  43,  44,
                                    45,  46,  47,  48,  49,  53,  72,  76,  77,  85,  93,  95,  96,
                                    97,  105, 106, 107, 108, 110, 111, 112, 183, 203, 209, 210, 211,
                                    212, 213, 214, 222, 223, 224, 225, 226, 227, 228, 233};
    // The loop calls the music natives with zeros, which can overwrite these static limits, so
    // they are kept here and written back after it.
    const float musicVolumes[2] = {ZVBhv_Music::m_MusicMinVolume, ZVBhv_Music::m_MusicMaxVolume};
    // The expectations hold only outside testing mode. There 176 reaches the power-up table and
    // traces, while 177 is refused before it and stays silent; with the testing flag set the two
    // would swap roles.
    bhvGlobalFlags = 0;
    // The level switch finds the level played in the level table.
    char played[sizeof sLevelToLoad];
    // The whole array is copied, not just the string, so the restore at the end puts back every
    // byte whatever the name's length.
    std::memcpy(played, sLevelToLoad, sizeof played);
    std::strcpy(sLevelToLoad, "KORVEL");
    for (int n = 0; n < 250; ++n) {
        SCOPED_TRACE(kNames[n]);
        // A new recorder for each number, so that the line counts below belong to one native
        // alone.
        TraceRecorder trace;
        const uint32_t result = Call(n);
        // The special numbers are tested before the general rules, so the first matching branch
        // decides what a native is held to. This one is checked for its own message only, not for
        // its script name or its result.
        if (n == 94) {
            EXPECT_TRUE(trace.contains("OLD SHIT!!"));
        } else if (n == 100 || n == 101) {
            // No movie name: refused.
            EXPECT_TRUE(trace.contains("\"zvbuPlayMovie\""));
            // The refusal still stores a result: 0 replaces the marker that Call put in the result
            // word.
            EXPECT_EQ(result, 0u);
        } else if (silent.count(n) || n >= 234) {
            // Only silence is checked here. The results of these natives are not compared, since
            // some of them answer with real state.
            EXPECT_TRUE(trace.lines().empty());
        } else if (n == 176 || n == 178 || n == 179) {
            // Power-up type 0 is no row of the power-up table.
            EXPECT_TRUE(trace.contains(n == 176   ? "Unkown Powerup Type!!"
                                       : n == 178 ? "Unknown PowerUp Type!!"
                                                  : "Unknown Device or Weapon Type!!"));
            EXPECT_EQ(trace.lines().size(), 1u);
            EXPECT_EQ(result, 0u);
        } else {
            // The quotes are part of the search, so a name matches only as a whole. Without them
            // "NpcNg::SetAnim" would also be found in a trace of "NpcNg::SetAnimEx", and a slot
            // shifted by one could pass.
            EXPECT_EQ(trace.count(std::string("\"") + kNames[n] + "\""), 1);
            EXPECT_EQ(trace.lines().size(), 1u);
            // Natives without a result are left out because their word still holds 0xdeadbeef,
            // which would fail a comparison with 0.
            if (!noResult.count(n)) {
                EXPECT_EQ(result, 0u);
            }
        }
    }
    // The placeholders hold their numbers with one empty function.
    for (int n = 235; n < 250; ++n) {
        // Slots are compared by address: 235 to 249 must point at the very native that 234 holds.
        EXPECT_EQ(Native(n), Native(234));
    }
    // Fixes where the placeholders begin. If the table slid down by one, 233 would hold the shared
    // empty function too.
    EXPECT_NE(Native(233), Native(234));
    // Natives not built differ from each other, so the numbers cannot slide unseen.
    EXPECT_NE(Native(0), Native(1));
    EXPECT_NE(Native(112), Native(113));
    EXPECT_NE(Native(169), Native(170));
    // The game manager's state is static and outlives the fixture, so whatever the loop's calls
    // left behind has to be undone by hand from here on.
    ZVBhv_GameManager::PauseGame(0);
    // The failure screen's freeze, its state and the music the natives changed.
    zvbuSetPause(0);
    ZVBhv_GameManager::ScreenFail.Start();
    ZVBhv_GameManager::Music = ZVBhv_Music{};
    ZVBhv_Music::m_MusicMinVolume = musicVolumes[0];
    ZVBhv_Music::m_MusicMaxVolume = musicVolumes[1];
    std::memcpy(sLevelToLoad, played, sizeof played);
    // Natives 47 and 48 were called with 0 in the loop. The values written back here are literals
    // and not saved copies, so they have to follow the defaults of the camera class if those
    // change.
    ZVBhv_CameraType01::m_StaticLife = 2.0f;
    std::fill(std::begin(ZVBhv_CameraType01::m_StaticCoefShootType),
              std::end(ZVBhv_CameraType01::m_StaticCoefShootType), 1.0f);
}

// A script calling a missing native every frame is told once per level.
TEST_F(BhvNativesTest, PlaceholdersTraceOncePerLevel) {
    // One recorder spans both levels and is not cleared, so the second count is a total: one line
    // from the first level plus one from the second.
    TraceRecorder trace;
    Call(39);
    Call(39);
    EXPECT_EQ(trace.count("\"Bhl::Doors:IsOpened\""), 1);
    sQENBEHAVIOURLIB lib{};
    bhvLib_Initialize(0, &lib);
    // The engine is the same object as before, so its count goes back to 0 to make it look like a
    // fresh level's before the symbols are registered again.
    engine_.count = 0;
    lib.InitializeSymbols();
    Call(39);
    EXPECT_EQ(trace.count("\"Bhl::Doors:IsOpened\""), 2);
}

TEST_F(BhvNativesTest, ObjectNativesActOnBehavioursOfTheirClass) {
    // The parent carries a plain ZVBhv_Basic on purpose: it serves as the link target first and as
    // the object of the wrong class at the end.
    sQENOBJECT* parent = Object(1, {5, 0, 0});
    Attach(parent, ZVBhv_Basic::UCID);
    Start(parent);
    sQENOBJECT* child = Object(2, {6, 0, 0});
    auto* linker = Attach<ZVBhv_Linker>(child, ZVBhv_Linker::UCID);
    Start(child);

    // The first word is the object that gets linked and the second is its new parent. The -1 is
    // cast because arguments travel as unsigned words.
    Call(26, {Word(child), Word(parent), uint32_t(-1)});
    EXPECT_EQ(linker->GetParent(), parent);
    Call(77, {Word(child), 1});
    // The flag is tested both set and cleared, so a native that only ever sets it would fail on
    // the second call.
    EXPECT_NE(linker->GetFlags() & ZVBHV_FLAG_TARGETTABLE, 0u);
    Call(77, {Word(child), 0});
    EXPECT_EQ(linker->GetFlags() & ZVBHV_FLAG_TARGETTABLE, 0u);

    // A behaviour of another class is left alone, with a trace.
    TraceRecorder trace;
    Call(26, {Word(parent), Word(child), uint32_t(-1)});
    EXPECT_EQ(trace.count("\"Bhl::Linker:SetObject\""), 1);
    // The refused call had the two objects swapped, so this also shows that the child's existing
    // link was not touched.
    EXPECT_EQ(linker->GetParent(), parent);
}

// The input natives read the first pad through the game manager's map and edit the map.
TEST_F(BhvNativesTest, InputNativesUseTheGameManagersMap) {
    ZVBhv_Input& input = ZVBhv_GameManager::Input;
    // Puts the static map back to its starting configuration, which the CROSS and SQUARE
    // expectations rely on. It is called again at the end because natives 222 to 224 edit the map.
    input.OnStartGame();
    std::memset(inpControlers, 0, sizeof inpControlers);
    // The memset left both controllers with pad 0; this makes the second one a different pad, so
    // that its buttons can be told apart from the first pad's.
    inpControlers[1].pad = 1;
    // A native returns a float as its raw bits in the result word. The bits are copied, since a
    // plain conversion would turn the bit pattern into a large number.
    auto asFloat = [](uint32_t word) {
        float value;
        std::memcpy(&value, &word, 4);
        return value;
    };
    // Action is CROSS, device SQUARE, in configuration 0; the second pad is not read.
    inpControlers[0].buttons[INP2_CROSS] = INP_BIT_HELD | INP_BIT_TOUCHED;
    inpControlers[1].buttons[INP2_SQUARE] = INP_BIT_HELD | INP_BIT_TOUCHED;
    EXPECT_EQ(Call(217), 1u);
    // SQUARE is down on the second pad only, so an answer of 0 here and from 218 shows that this
    // pad is ignored.
    EXPECT_EQ(Call(219), 0u);
    EXPECT_EQ(Call(218), 0u);
    // Asking for a touch uses it up: the first call answers 1 and the next one 0, with nothing
    // else run in between. The held bit is separate, so CROSS still counts as pressed after this.
    EXPECT_EQ(Call(216), 1u);
    EXPECT_EQ(Call(216), 0u);
    inpControlers[0].buttons[INP2_SQUARE] = INP_BIT_HELD | INP_BIT_TOUCHED;
    EXPECT_EQ(Call(219), 1u);
    EXPECT_EQ(Call(218), 1u);
    // The camera axis is the right stick, movement the left; both read y.
    inpControlers[0].sticks[INP_AXE_LEFT][INP_STICK_X] = 0.5f;
    // The left stick has 0.5 on x and 0.25 on y, so a native that read the wrong axis would return
    // a different number. The right stick's negative value checks that the sign survives.
    inpControlers[0].sticks[INP_AXE_LEFT][INP_STICK_Y] = 0.25f;
    inpControlers[0].sticks[INP_AXE_RIGHT][INP_STICK_Y] = -0.75f;
    EXPECT_EQ(asFloat(Call(220)), -0.75f);
    EXPECT_EQ(asFloat(Call(221)), 0.25f);

    // 222 adds a button, 223 sets an axis, 224 picks the configuration.
    Call(222, {ZVBHV_INPUT_BUTTON_ACTION, INP2_R1, 3});
    Call(223, {ZVBHV_INPUT_AXE_MOVE, INP_AXE_RIGHT, 3});
    // The last argument of 222 and 223 was configuration 3, so the edits went into a map that was
    // not yet active. This call makes it the active one.
    Call(224, {3});
    EXPECT_EQ(input.GetConfig(), &ZVBhv_Input::Configs[3]);
    // CROSS is still held on the first pad, yet the answer is 0: in configuration 3 the action
    // hangs on R1, which is not down until the next line.
    EXPECT_EQ(Call(217), 0u);
    inpControlers[0].buttons[INP2_R1] = INP_BIT_HELD;
    EXPECT_EQ(Call(217), 1u);
    // Movement was put on the right stick, so 221 now returns the -0.75 that the camera axis gave
    // before. The camera axis was not set in this configuration and answers 0, although both
    // sticks are off centre.
    EXPECT_EQ(asFloat(Call(221)), -0.75f);
    EXPECT_EQ(asFloat(Call(220)), 0.0f);

    input.OnStartGame();
    std::memset(inpControlers, 0, sizeof inpControlers);
}

// The letter box, shakes, smoke and fades of the scripts reach the game manager's overlays.
TEST_F(BhvNativesTest, ScreenNativesDriveTheOverlays) {
    CScreenFilterFX& filter = ZVBhv_GameManager::ScreenFilter;
    filter = {};
    // Shown before the recorder exists, so that the letter box has a visible HUD to hide and this
    // first Show is not in the recorded changes.
    ZVBhv_GameManager::HUDEx.Show();
    RecordingHud hud;
    Call(25, {1});
    EXPECT_EQ(filter.GetMode(), SCREENFILTER_MODE_LETTERBOX);
    EXPECT_EQ(filter.FadeDuration, 1.0f);
    EXPECT_EQ(filter.FadeColour, 0u);
    EXPECT_EQ(hud.Changes(), std::vector<std::string>{"HUDEx.Hide"});
    // Wipes the fade left by the first call. Otherwise the duration of 1.0 checked below could be
    // left over from switching the letter box on.
    filter.SetFadeIO(0, 0.0f, 0);
    Call(25, {0});
    EXPECT_EQ(filter.GetMode(), SCREENFILTER_MODE_NORMAL);
    EXPECT_EQ(filter.FadeDuration, 1.0f);
    // Only the Show is listed and not the earlier Hide, so each call of Changes hands over what
    // happened since the one before.
    EXPECT_EQ(hud.Changes(), std::vector<std::string>{"HUDEx.Show"});

    // 91: a non-zero fade fades from the colour, zero fades to it and holds.
    Call(91, {0x10203040u, 1}, {0.5f});
    // The lowest byte of the colour is dropped: 0x10203040 is stored as 0x10203000.
    EXPECT_EQ(filter.FadeColour, 0x10203000u);
    EXPECT_EQ(filter.FadeDuration, 0.5f);
    EXPECT_EQ(filter.FadeFlags, 0u);
    Call(91, {0x10203040u, 0}, {0.25f});
    EXPECT_EQ(filter.FadeFlags, SCREENFILTER_FADE_HOLD);
    filter = {};

    ZVBhv_GameManager::ScreenShaker.OnStartGame();
    ZVBhv_GameManager::ComScreenShaker.OnStartGame();
    // The first float is the amplitude and the second the time. Natives 27 and 28 get different
    // values, so mixing up the two shakers or the two arguments would show in the checks below.
    Call(27, {}, {0.5f, 2.0f});
    Call(28, {}, {0.25f, 1.0f});
    EXPECT_EQ(ZVBhv_GameManager::ScreenShaker.Amplitude[0], 0.5f);
    EXPECT_EQ(ZVBhv_GameManager::ScreenShaker.TimeLeft[0], 2.0f);
    EXPECT_EQ(ZVBhv_GameManager::ComScreenShaker.Amplitude[0], 0.25f);
    // One call fills one entry: the second entry of the same shaker must still be empty.
    EXPECT_EQ(ZVBhv_GameManager::ScreenShaker.Amplitude[1], 0.0f);
    ZVBhv_GameManager::ScreenShaker.OnStartGame();
    ZVBhv_GameManager::ComScreenShaker.OnStartGame();

    ZVBhv_SmokeFilter& smoke = ZVBhv_GameManager::SmokeFilter;
    smoke.Flags = 0;
    Call(29, {1, 0x11111111u, 0x22222222u});
    EXPECT_EQ(smoke.Flags, SMOKEFILTER_ON | SMOKEFILTER_DRAWN);
    // The colours follow the switch in order, so the third word ends up in Colours[1].
    EXPECT_EQ(smoke.Colours[1], 0x22222222u);
    Call(29, {0, 1, 2});
    // Switching off clears SMOKEFILTER_ON alone; SMOKEFILTER_DRAWN stays set from the call before.
    EXPECT_EQ(smoke.Flags, SMOKEFILTER_DRAWN);
    smoke.Flags = 0;
}

TEST_F(BhvNativesTest, TimeCoefficientAndPowerUpsInTestingMode) {
    Call(98, {}, {0.5f});
    const uint32_t word = Call(99);
    float coef;
    std::memcpy(&coef, &word, 4);
    EXPECT_EQ(coef, 0.5f);
    // The coefficient outlives the test, so it goes back to 1 here.
    Call(98, {}, {1.0f});

    // Release power-ups are refused in testing mode, debug ones outside it.
    bhvGlobalFlags = BHV_GFLAG_TESTINGMODE;
    TraceRecorder trace;
    // Type 0 is no power-up: only a call that reaches the table says so.
    EXPECT_EQ(Call(176, {0, 10}), 0u);
    EXPECT_TRUE(trace.lines().empty());
    // The same arguments now get past the mode check, and type 0 is turned down by the table
    // instead. The trace is thus the proof that the call was let through.
    Call(177, {0, 10});
    EXPECT_EQ(trace.count("Unkown Powerup Type!!"), 1);
    bhvGlobalFlags = 0;
    // Both natives report an unknown type with the same text, so the recorder is emptied before
    // the roles are swapped.
    trace.clear();
    EXPECT_EQ(Call(177, {0, 10}), 0u);
    EXPECT_TRUE(trace.lines().empty());
    Call(176, {0, 10});
    EXPECT_EQ(trace.count("Unkown Powerup Type!!"), 1);
}

// The end movie keeps the sounds paused for what follows; its third argument changes nothing.
TEST_F(BhvNativesTest, MovieNativesPlayFromTheLevelFolderWithTheirFade) {
    // This flag and the level name are globals that the test overrides. They are restored on the
    // last lines, which are reached even after a failed check because the test uses EXPECT only.
    const uint32_t testing = Testing_LoadAllLevels;
    Testing_LoadAllLevels = 1;
    char played[sizeof sLevelToLoad];
    std::memcpy(played, sLevelToLoad, sizeof played);
    std::strcpy(sLevelToLoad, "KORVEL");
    FakeGfxContext gfx;
    RecordingAudContext aud;
    static const char kIntro[] = "intro";
    Call(100, {Word(kIntro), 1});
    // The second argument asks for the fade. With 1 it shows as 240 gamma changes; the end movie
    // below passes 0 and must make none.
    EXPECT_EQ(gfx.callsTo("SetGammaColor").size(), 240u);
    // An ordinary movie pauses the sounds and then resumes them, in that order. The end movie must
    // record the first half only.
    EXPECT_EQ(aud.Only("Pause"), (std::vector<std::string>{"Pause(1)", "Pause(0)"}));
    for (uint32_t end : {0u, 7u}) {
        gfx.clear();
        // The recorder keeps adding to its list, so without this the pauses of the previous movie
        // would be counted again.
        aud.calls.clear();
        Call(101, {Word(kIntro), 0, end});
        EXPECT_TRUE(gfx.callsTo("SetGammaColor").empty());
        EXPECT_EQ(aud.Only("Pause"), (std::vector<std::string>{"Pause(1)"}));
    }
    std::memcpy(sLevelToLoad, played, sizeof played);
    Testing_LoadAllLevels = testing;
}

} // namespace

// The script's state natives move words and blocks through the running save or load, and
// nothing outside one.
TEST_F(BhvNativesTest, StateNativesMoveThroughTheRunningBroadcastOnly) {
    enum { ReadInt = 0, WriteInt = 1, ReadFloat = 2, WriteFloat = 3, ReadData = 4, WriteData = 5 };
    // The block and the results are static because the callback below is a lambda without
    // captures. They are assigned separately from their declarations, since a static initialiser
    // would run only once even if the test is repeated.
    static uint8_t* block;
    block = static_cast<uint8_t*>(memxAllocate(8, "block", __FILE__, __LINE__, &pool_));
    static std::vector<uint32_t> got;
    got.clear();
    auto* r = Attach<StateRecorderBhv>(Object(1), StateRecorderBhv::UCID);
    // Runs in the middle of the save and load broadcasts, the only time at which the state natives
    // have a buffer to work on. Other kinds of broadcast are skipped.
    r->during = [](StateRecorderBhv*, StateRecorderBhv::Kind kind) {
        if (kind != StateRecorderBhv::GROUP) {
            return;
        }
        // Tells saving from loading: on a save nothing has been written yet and the block starts
        // with the 'w' of "write me". Before the load the block is zeroed, so the test fails on
        // its first byte and the other branch runs.
        if (IoExBufferSizeCur() == 0 && *block == 'w') { // saving
            Call(WriteInt, {uint32_t(-3)});
            Call(WriteFloat, {}, {2.5f});
            Call(WriteData, {Word(block), 8});
        } else {
            // The reads must come in the order of the writes: the integer, the float, then the 8
            // bytes. The buffer is read in sequence, so a different order would return another
            // value's bits.
            got.push_back(Call(ReadInt));
            got.push_back(Call(ReadFloat));
            got.push_back(Call(ReadData, {Word(block), 8}));
            // A block the script could not reach moves nothing.
            got.push_back(Call(ReadData, {0x10, 4}));
        }
    };
    std::memcpy(block, "write me", 8);
    IoExSaveGroupState();
    // Does two jobs: it sends the callback into its loading branch, and it makes sure that the
    // text compared at the end came from the saved state.
    std::memset(block, 0, 8);
    IoExLoadGroupState();
    // Four entries mean that the callback loaded exactly once; the lines below index the vector
    // and need them all.
    ASSERT_EQ(got.size(), 4u);
    // -3 travelled as the word 0xFFFFFFFD, so it is cast back to a signed value before the
    // comparison.
    EXPECT_EQ(int32_t(got[0]), -3);
    EXPECT_EQ(Bits(got[1]), 2.5f);
    EXPECT_EQ(got[2], 8u);
    EXPECT_EQ(got[3], 0u);
    EXPECT_EQ(std::memcmp(block, "write me", 8), 0);

    // Outside a broadcast: reads answer 0, and each native says so once a level.
    TraceRecorder trace;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Call(ReadInt), 0u);
        Call(WriteData, {Word(block), 8});
    }
    // Four calls were made but two lines are expected: one from the read and one from the write,
    // each silent the second time.
    EXPECT_EQ(trace.count("no state is being saved or loaded"), 2);

    // The difficulty and the gear table.
    ZVBhv_GameManager::PlayerData.Difficulty = 2;
    EXPECT_EQ(Call(92), 2u);
    std::memset(block, 0x5A, 8);
    // 44 bytes are eleven 4-byte words, a full row of gear settings.
    uint8_t* gear = static_cast<uint8_t*>(memxAllocate(44, "gear", __FILE__, __LINE__, &pool_));
    std::memset(gear, 0x77, 44);
    Call(183, {3, Word(gear)});
    // Words[10] is the last word of the row, so finding 0x77777777 there shows that the copy ran
    // to the end. The first argument, 3, picked the row.
    EXPECT_EQ(ZVBhv_GameManager::GearSettings[3].Words[10], 0x77777777u);
}

// The player natives sit at their numbers (their bodies are tested with the player).
TEST_F(BhvNativesTest, PlayerNativesSitAtTheirNumbers) {
    // Each entry pairs a number with the descriptor that vseNative yields for a function.
    // Comparing addresses is enough to check the position, so no native is called and no player
    // has to exist.
    const std::pair<int, const sVSENATIVE*> table[] = {
        {172, vseNative<&bhvnPlayerKill>()},
        {173, vseNative<&bhvnPlayerReset>()},
        {174, vseNative<&bhvnPowerUpAddLife>()},
        {175, vseNative<&bhvnPowerUpAddBattery>()},
        {185, vseNative<&bhvnPlayerSetEntities>()},
        {186, vseNative<&bhvnPlayerSetHairTElapseCoef>()},
        {187, vseNative<&bhvnPlayerIsHiddenSomewhere>()},
        {188, vseNative<&bhvnPlayerIsHiddenInShadow>()},
        {189, vseNative<&bhvnPlayerEnableFatalities>()},
        {190, vseNative<&bhvnPlayerTeleport>()},
        {191, vseNative<&bhvnPlayerExcludeCollide>()},
        {192, vseNative<&bhvnPlayerStopPushPull>()},
        {193, vseNative<&bhvnPlayerSetCustomState>()},
        {194, vseNative<&bhvnPlayerSetCustomPosition>()},
        {195, vseNative<&bhvnPlayerSetCustomDirection>()},
        {196, vseNative<&bhvnPlayerSetCustomVisibility>()},
        {197, vseNative<&bhvnPlayerCustomPlayCutScene>()},
        {198, vseNative<&bhvnPlayerCustomPlayCutSceneSegment>()},
        {199, vseNative<&bhvnPlayerIsCollectedMesh>()},
        {200, vseNative<&bhvnPlayerAddCollectedMesh>()},
        {201, vseNative<&bhvnPlayerDeleteCollected>()},
        {202, vseNative<&bhvnPlayerSelectSkin>()},
        {206, vseNative<&bhvnPlayerGetLife>()},
    };
    for (const auto& [n, native] : table) {
        EXPECT_EQ(Native(n), native) << kNames[n];
    }
}

// Native 109 answers from the retinal scanner's records.
TEST_F(BhvNativesTest, TheScannedQuestionAnswersFromTheRecords) {
    sQENOBJECT* guard = Object(1);
    sQENOBJECT* other = Object(2);
    // The scanner is a global device, so its records are emptied before the test and again after
    // it, and the second time doubles as a check.
    Device_RetinalScanner.ResetRecords();
    Device_RetinalScanner.AddRecord(guard);
    EXPECT_EQ(Call(109, {Word(guard)}), 1u);
    EXPECT_EQ(Call(109, {Word(other)}), 0u);
    // A null object is a valid question and is answered with 0.
    EXPECT_EQ(Call(109, {0}), 0u);
    Device_RetinalScanner.ResetRecords();
    EXPECT_EQ(Call(109, {Word(guard)}), 0u);
}

// Natives 30, 31 and 46: a script's stimulus, the visibility table and the blink speed.
TEST_F(BhvNativesTest, PerceptionNativesSpawnStoreAndRefuse) {
    SetRunning(true);
    sQENOBJECT* owner = Object(1, {5, 0, 0});
    MTH_VECTOR3 at{1, 2, 3};
    // Some levels are passed wider than a byte to show that only the low byte is kept: 0x1ff
    // becomes a visibility of 0xff and 0x280 a heat of 0x80. The levels are also stored in a
    // different order from the arguments.
    const uint32_t made =
        Call(30, {Word(owner), Word(&at), 0x1ff, 0x102, 0x280, 0x7f, 9, 0x2}, {2.5f});
    // The native answers with the address of the object it made, and the entity is the behaviour
    // attached to that object. The check for null comes first because the lines after it read the
    // entity's fields.
    auto* e = static_cast<ZVBhv_Entity*>(bhvInstance(hostPtr<sQENOBJECT>(made)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Kind, ZVBHV_ENTITY_NOISE);
    EXPECT_EQ(e->Group, 1);
    EXPECT_EQ(e->EntityFlags & ZVBHV_ENTITY_STAYS, ZVBHV_ENTITY_STAYS);
    EXPECT_EQ(e->pOwner.get(), owner);
    EXPECT_EQ(e->LifeTime, 2.5f);
    const uint8_t levels[4] = {0x80, 0x7f, 0xff, 0x02}; // heat, velocity, visibility, sound
    EXPECT_EQ(std::memcmp(e->Levels, levels, 4), 0);

    TraceRecorder trace;
    Call(31, {1}, {0.25f});
    EXPECT_EQ(ZVBhv_Entity::VisibilityTable[1], 0.25f);
    // 2 lies just past the last valid index, and -1 arrives as the largest unsigned word. Both are
    // refused, but only the first refusal is traced, hence the count of 1.
    for (uint32_t bad : {2u, uint32_t(-1)}) {
        Call(31, {bad}, {0.5f});
    }
    EXPECT_EQ(trace.count("\"Bhl::SM:SetVisibilityCoef\""), 1);
    ZVBhv_Entity::VisibilityTable[1] = 1.0f;

    // The blink speed is static, so the value found here is put back on the last line.
    const float speed = ZVBhv_Detector::BlinkSpeed;
    Call(46, {}, {2.0f});
    EXPECT_FLOAT_EQ(ZVBhv_Detector::BlinkSpeed, 3.1415927f);
    Call(46, {}, {0.0f});
    // NaN has to be tested apart from 0, because it compares false with every number and can slip
    // through a simple range check. Both must leave the stored 3.1415927 alone and trace once
    // between them.
    Call(46, {}, {std::nanf("")});
    EXPECT_FLOAT_EQ(ZVBhv_Detector::BlinkSpeed, 3.1415927f);
    EXPECT_EQ(trace.count("\"Bhl::Detector:SetBlinkFrequency\""), 1);
    ZVBhv_Detector::BlinkSpeed = speed;
}

TEST_F(BhvNativesTest, TheLaserWallColoursAreSetInTheScriptsOrder) {
    // Six different numbers, so that any two colours exchanged on the way from the script to the
    // static fields would be noticed.
    Call(53, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ZVBhv_LaserWall::DamageColor, 1u);
    EXPECT_EQ(ZVBhv_LaserWall::SensorColor, 2u);
    EXPECT_EQ(ZVBhv_LaserWall::BlockColor, 3u);
    EXPECT_EQ(ZVBhv_LaserWall::BarDamageColor, 4u);
    EXPECT_EQ(ZVBhv_LaserWall::BarSensorColor, 5u);
    EXPECT_EQ(ZVBhv_LaserWall::BarBlockColor, 6u);
    // Clears the static colours by calling the function directly, so nothing set here reaches a
    // later test.
    vsLaserWallSetColor(0, 0, 0, 0, 0, 0);
}
