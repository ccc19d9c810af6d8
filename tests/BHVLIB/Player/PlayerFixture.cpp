/*
 * Builds a small script program in memory and runs the player against it, so tests can see what
 * the player asks of its level script. Build assembles the data words, handlers and chosen
 * exports, and Load puts the result in a rig and makes it the current level. Tests then read or
 * change the script's words with Data and SetData, using the byte offsets Build left in the
 * PlayerScript. SetUp and TearDown reset the global player, game manager and HUD state that tests
 * share.
 */
#include "PlayerFixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/GameManagerPending.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/ScriptVM/VseEngineServices.h"

using namespace vsm;

// Switches and hooks must be set before this runs, since they decide what is exported; the offset
// members are valid only afterwards.
std::vector<uint8_t> PlayerScript::Build() {
    ScriptAssembler a;
    count = a.dataWord(0);
    log = a.dataWord(0);
    // The log is kLog consecutive words and `log` is the offset of the first.
    for (int i = 1; i < kLog; ++i) {
        a.dataWord(0);
    }
    answer = a.dataWord(1);
    excludeCalls = a.dataWord(0);
    package = a.dataWord(0);
    lastEvent = a.dataWord(0);
    lastHi = a.dataWord(0);
    lastLo = a.dataWord(0);
    initAnswer = a.dataWord(0);
    msgCount = a.dataWord(0);
    msgArgs = a.dataWord(0);
    for (int i = 1; i < 2 * kLog; ++i) {
        a.dataWord(0);
    }
    laserCalls = a.dataWord(0);
    laserPhase = a.dataWord(0);
    laserZone = a.dataWord(0);
    laserMark = a.dataWord(0);
    // Arguments from the frame: the last at +8.
    a.label("set").enter();
    // Stores the event at log + 4 * count, so the third call, with count still 2, writes at log +
    // 8.
    a.pushData(log).pushData(count).op(LDI).pushi(4).op(MULI).op(ADDPI);
    a.op16(PUSHFRAME, 12).op(LDI).op(STIV);
    a.pushData(count).pushData(count).op(LDI).op(INCI).op(STIV);
    // The last argument is a pointer to the settings, so word 1501 is at byte 6004. STI wants the
    // address on top, unlike STIV, hence the SWAP.
    a.op16(PUSHFRAME, 8).op(LDP).pushi(kCountWord * 4).op(ADDPI);
    a.op(DUP).op(LDI).op(INCI).op(SWAP).op(STI);
    a.op16(PUSHFRAME, 8).op(LDP).pushi(PLRSET_ANIMPACKAGE0 * 4).op(ADDPI);
    a.pushData(package).op(LDI).op(STIV);
    a.pushi(0).op(SETRET).leave();
    a.label("event").enter();
    a.pushData(lastEvent).op16(PUSHFRAME, 16).op(LDI).op(STIV);
    a.pushData(lastHi).op16(PUSHFRAME, 12).op(LDI).op(STIV);
    a.pushData(lastLo).op16(PUSHFRAME, 8).op(LDI).op(STIV);
    a.pushData(answer).op(LDI).op(SETRET).leave();
    a.label("exclude").enter();
    a.pushData(excludeCalls).pushData(excludeCalls).op(LDI).op(INCI).op(STIV);
    a.pushi(0).op(SETRET).leave();
    a.label("init").enter();
    a.pushData(initAnswer).op(LDI).op(SETRET).leave();
    a.label("message").enter();
    // Each call takes eight bytes: the second one puts its value at msgArgs + 8 and its phase at
    // msgArgs + 12.
    a.pushData(msgArgs).pushData(msgCount).op(LDI).pushi(8).op(MULI).op(ADDPI);
    a.op16(PUSHFRAME, 12).op(LDI).op(STIV);
    a.pushData(msgArgs).pushData(msgCount).op(LDI).pushi(8).op(MULI).op(ADDPI).pushi(4).op(ADDPI);
    a.op16(PUSHFRAME, 8).op(LDI).op(STIV);
    // Counted last, because both stores above index by the old count.
    a.pushData(msgCount).pushData(msgCount).op(LDI).op(INCI).op(STIV);
    a.pushi(0).op(SETRET).leave();
    a.label("laser").enter();
    a.pushData(laserCalls).pushData(laserCalls).op(LDI).op(INCI).op(STIV);
    a.pushData(laserPhase).op16(PUSHFRAME, 8).op(LDI).op(STIV);
    // A phase other than 0 skips the slot writes, but the call and its phase are already recorded.
    a.op16(PUSHFRAME, 8).op(LDI).jump(JNZ, "laser_done");
    a.op16(PUSHFRAME, 16).op(LDP).pushData(laserZone).op(LDI).op(STIV);
    a.op16(PUSHFRAME, 12).op(LDP).pushData(laserMark).op(LDI).op(STIV);
    a.label("laser_done");
    a.pushi(0).op(SETRET).leave();
    if (laserBox) {
        a.exportCode("LaserBoxTester", "laser");
    }
    if (combosLevel >= 0) {
        a.label("combos").enter();
        // The 64-bit field leaves room for every 32-bit answer beside the negative "none":
        // 4294967295 is returned as -1.
        a.pushi(int32_t(uint32_t(combosLevel))).op(SETRET).leave();
        a.exportCode("PlayerGetCombosLevel", "combos");
    }
    if (playMessage) {
        a.exportCode("PlayerPlayMessage", "message");
    }
    if (initState) {
        a.exportCode("PlayerSetInitState", "init");
    }
    if (setSetting) {
        a.exportCode("PlayerSetSetting", "set");
    }
    if (onEvent) {
        a.exportCode("PlayerOnEvent", "event");
    }
    if (exclude) {
        a.exportCode("PlayerCollisionExclude", "exclude");
    }
    // The hook must add its code before build(), while code offsets are asked for only after it.
    const std::vector<std::string> labels = more ? more(a) : std::vector<std::string>{};
    std::vector<uint8_t> built = a.build();
    for (const std::string& label : labels) {
        offsets[label] = a.codeOffset(label);
    }
    return built;
}

namespace {

// The targeting's tests say through the game manager's recorder whether the HUD keeps the
// record it shows ("HUDTarget.IsInfoCurrentInvalid", replaced unless answered 0).
int RecordedHandOver(sBHLACTIONINFO* next) {
    // LogHandOvers reads the type back as the last argument; a null record counts as type 0.
    return gmPendingCall("HUDTarget.IsInfoCurrentInvalid", next ? next->ActionType : 0, nullptr, 1);
}

} // namespace

void PlayerTest::SetUp() {
    BhvTest::SetUp();
    hudHandOverInstall(RecordedHandOver);
    ZVBhv_Player::FCD = {};
    ZVBhv_Player::nPlayers = 0;
    ZVBhv_Player::pZVPlayers[0] = nullptr;
    ZVBhv_GameManager::Cheats = 0;
    for (float& f : ZVBhv_GameManager::DifficultySetting) {
        f = 0.0f;
    }
    bhvGlobalFlags = 0;
    ZVBhv_PlayerCamera::ResetVisibility();
    ZVBhv_GameManager::ScreenFilter.Mode = SCREENFILTER_MODE_NORMAL;
    ZVBhv_GameManager::HUDEx.Hide();
    hud_.Reset();
    // Flushing HUD changes before each recorded call keeps the log in the order things happened.
    rec_.before = [this] { HudSeen(); };
}

void PlayerTest::TearDown() {
    hudHandOverInstall(nullptr);
    BhvTest::TearDown();
    // The level holds the rig's engine and thread pointers, so it is cleared before the rig is
    // freed.
    qenVSSvc_SetLevel({});
    rig_.reset();
    bhvGlobalFlags = 0;
}

void PlayerTest::Load(PlayerScript& script) {
    rig_ = std::make_unique<ScriptRig>(script.Build());
    qenVSSvc_SetLevel({rig_->engine, rig_->thread, nullptr, nullptr, nullptr, nullptr, nullptr});
}

uint32_t PlayerTest::Data(uint32_t offset) const {
    uint32_t v;
    std::memcpy(&v, rig_->thread->dataBase + offset, sizeof v);
    return v;
}

void PlayerTest::SetData(uint32_t offset, uint32_t value) {
    std::memcpy(rig_->thread->dataBase + offset, &value, sizeof value);
}

ZVBhv_Player* PlayerTest::Player(const MTH_VECTOR3& at, const sMTHMATRIX43* rotation, bool start) {
    sQENOBJECT* o = Object(1, at);
    if (rotation) {
        // Set before Attach and Start, so the behaviour starts with this rotation; only the 3x3
        // part is written.
        sMTHXFORM* x = o->pVTable->GetXFormPtr(o);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                x->Ref.m[r][c] = rotation->m[r][c];
            }
        }
    }
    auto* p = Attach<ZVBhv_Player>(o, ZVBhv_Player::UCID);
    if (start) {
        Start(o);
    }
    return p;
}

void PlayerTest::Hold(ZVBHV_INPUT_BUTTON_TYPE button, bool on) {
    const ZVBHV_INPUT_BUTTONMAP& map = ZVBhv_GameManager::Input.GetConfig()->Button[button];
    // A failed assertion leaves only this function, and the calling test goes on.
    ASSERT_GT(map.Count, 0);
    inpControlers[0].buttons[map.Buttons[0]] = on ? INP_BIT_HELD | INP_BIT_TOUCHED : 0;
}

void PlayerTest::Stick(ZVBHV_INPUT_AXE_TYPE axe, float x, float y) {
    const int s = ZVBhv_GameManager::Input.GetConfig()->Axe[axe];
    inpControlers[0].sticks[s][INP_STICK_X] = x;
    inpControlers[0].sticks[s][INP_STICK_Y] = y;
    // The third element is the stick's length, not clamped: (1, 1) gives about 1.414.
    inpControlers[0].sticks[s][2] = std::sqrt(x * x + y * y);
}
