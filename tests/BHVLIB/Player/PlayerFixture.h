#pragma once
// A level engine with the player's level script loaded and a recorder in place of the parts
// the player calls that are not built yet.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Input.h"
#include "support/BhvFixture.h"
#include "support/GameManagerFakes.h"
#include "support/HudFakes.h"
#include "support/PlayerFakes.h"
#include "support/ScriptAssembler.h"

// The level script's player exports: "PlayerSetSetting" logs each event, counts its calls in
// settings word kCountWord and writes the package word into word 1188; "PlayerOnEvent" keeps
// its arguments and gives a fixed answer; "PlayerCollisionExclude" counts its calls;
// "PlayerSetInitState" answers the word at initAnswer; "PlayerPlayMessage" logs its arguments.
struct PlayerScript {
    static constexpr int kLog = 16;
    static constexpr int kCountWord = 1501;
    bool setSetting = true, onEvent = false, exclude = false, initState = false;
    uint32_t count = 0, log = 0, answer = 0, excludeCalls = 0, package = 0, lastEvent = 0,
             lastHi = 0, lastLo = 0, initAnswer = 0;
    // "PlayerPlayMessage" keeps each call's two arguments (value, phase) at msgArgs, in order,
    // and counts its calls in msgCount.
    bool playMessage = false;
    uint32_t msgCount = 0, msgArgs = 0;
    // "PlayerGetCombosLevel" answers this level; none is exported while it is negative.
    int64_t combosLevel = -1;
    // "LaserBoxTester" (slot, slot, phase): counts its calls in laserCalls, keeps the phase in
    // laserPhase and, in phase 0, writes the words at laserZone and laserMark into the slots.
    bool laserBox = false;
    uint32_t laserCalls = 0, laserPhase = 0, laserZone = 0, laserMark = 0;
    // Code a test adds after the exports' own (a level script calling natives through their
    // symbols): `more` answers the labels it placed, whose code offsets Build keeps in `offsets`.
    std::function<std::vector<std::string>(ScriptAssembler&)> more;
    std::map<std::string, uint32_t> offsets;
    std::vector<uint8_t> Build();
};

class PlayerTest : public BhvTest {
protected:
    PlayerTest() { staticDataSize_ = 256 * 1024; }
    void SetUp() override;
    void TearDown() override;

    void Load(PlayerScript& script);
    uint32_t Data(uint32_t offset) const;
    void SetData(uint32_t offset, uint32_t value);
    // A player object at the position (identity rotation unless a matrix is given), started.
    ZVBhv_Player* Player(const MTH_VECTOR3& at = {0, 0, 0}, const sMTHMATRIX43* rotation = nullptr,
                         bool start = true);
    // Holds (just touched) or lets go of a logical button on pad 0, and sets a logical stick.
    static void Hold(ZVBHV_INPUT_BUTTON_TYPE button, bool on = true);
    static void Stick(ZVBHV_INPUT_AXE_TYPE axe, float x, float y);
    // The weapon of this type drawn, as the weapon machine leaves it; -1 puts it away.
    static void WeaponInHand(ZVBhv_Player* p, int type) {
        p->Gear.CurrentWeaponType = type;
        if (type < 0) {
            p->Gear.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST);
        } else {
            p->Gear.Flags |= ZVBHV_PLR_GEAR_WEAPONREQUEST;
        }
    }

    // Adds to the log what the player changed of the HUD since the last logged call.
    void HudSeen() { hud_.FlushInto(rec_.log); }
    // Logs each record handed to the HUD as "HUD.SetTargetInfo:<type>", in its place among the
    // player's calls; the overlay replaces the record it shows unless KeepShown says otherwise.
    void LogHandOvers(GameManagerRecorder& gm) {
        KeepShown(gm, false);
        gm.onCall = [this, &gm](const std::string& call) {
            if (call == "HUDTarget.IsInfoCurrentInvalid") {
                HudSeen();
                rec_.log.push_back("HUD.SetTargetInfo:" + std::to_string(gm.args.back()));
            }
        };
    }
    static void KeepShown(GameManagerRecorder& gm, bool keep) {
        gm.answers["HUDTarget.IsInfoCurrentInvalid"] = keep ? 0 : 1;
    }

    PlayerRecorder rec_;
    // The HUD starts hidden, its elements closed; what the player does to it reaches the log.
    RecordingHud hud_;
    std::unique_ptr<ScriptRig> rig_;
};
