/*
 * Helpers with which level tests watch the running player and drive it through the pad script. Pad
 * changes are scheduled relative to the current vertical blank count, so they take effect on a
 * coming blank and not at the call. State names come from comparing addresses inside one player
 * object. Sound reporting reads the sound kit's call log as text, and carries what it learned from
 * one call to the next in static tables.
 */
#include "SamplePlayer.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Gdb/Gdb.h"
#include "Host/Kernel/HostHeap.h"
#include "Host/Kernel/Vblank.h"
#include "Host/Libpad/Libpad.h"
#include "Host/SoundKit/SoundKit.h"
#include "MainRun.h"
#include "support/PadScript.h"

// The player count is tested before slot 0 is read. The cast is unchecked, so slot 0 must hold a
// ZVBhv_Player.
ZVBhv_Player* levelPlayer() {
    return ZVBhv_Player::nPlayers ? static_cast<ZVBhv_Player*>(ZVBhv_Player::pZVPlayers[0])
                                  : nullptr;
}

// Reads through p at once, so a null from levelPlayer() must be handled by the caller.
const char* stateName(const ZVBhv_Player* p) {
    return stateName(p, p->GetCurrentState());
}

// A state is recognised by its address as a member of p, so the table is rebuilt for each call,
// and a state belonging to another player gives "none", as null does. The names are string
// literals and stay valid after the return.
const char* stateName(const ZVBhv_Player* p, const ZVBhv_PlayerState* s) {
    const struct {
        const ZVBhv_PlayerState* state;
        const char* name;
    } named[] = {
        {&p->StateInit, "Init"},
        {&p->StateLadder, "Ladder"},
        {&p->StateClamber, "Clamber"},
        {&p->StateInteract, "Interact"},
        {&p->StateFirstPersonGun, "FirstPersonGun"},
        {&p->StateGrabBody, "GrabBody"},
        {&p->StateHide, "Hide"},
        {&p->StateLookAt, "LookAt"},
        {&p->StatePunchKick, "PunchKick"},
        {&p->StatePlayHint, "PlayHint"},
        {&p->StatePipe, "Pipe"},
        {&p->StateReset, "Reset"},
        {&p->StateCustom, "Custom"},
        {&p->StateCustomAnim, "CustomAnim"},
        {&p->StateFusion, "Fusion"},
        {&p->StateCloseUp, "CloseUp"},
        {&p->StateFatality, "Fatality"},
        {&p->StateRepulse, "Repulse"},
        {&p->StateFatalityCombos, "FatalityCombos"},
        {&p->StateRollF, "RollF"},
        {&p->StateRollB, "RollB"},
        {&p->StateRopeAlongG, "RopeAlongG"},
        {&p->StateRopeCeiling, "RopeCeiling"},
        {&p->StateDieShot, "DieShot"},
        {&p->StateDieAlongShot, "DieAlongShot"},
        {&p->StateDieShotC, "DieShotC"},
        {&p->StateShot, "Shot"},
        {&p->StatePushPull, "PushPull"},
        {&p->StateShotC, "ShotC"},
        {&p->StateSearch, "Search"},
        {&p->StatePlayMessage, "PlayMessage"},
        {&p->StateDieFall, "DieFall"},
        {&p->StateMoveClimbF, "MoveClimbF"},
        {&p->StateMoveF, "MoveF"},
        {&p->StateMoveRollF, "MoveRollF"},
        {&p->StateMoveCF, "MoveCF"},
        {&p->StateMoveCB, "MoveCB"},
        {&p->StateMoveCR, "MoveCR"},
        {&p->StateMoveCL, "MoveCL"},
        {&p->StateMoveB, "MoveB"},
        {&p->StateMoveTurn, "MoveTurn"},
        {&p->StateMoveR, "MoveR"},
        {&p->StateMoveL, "MoveL"},
        {&p->StateReceptionF, "ReceptionF"},
        {&p->StateReceptionR, "ReceptionR"},
        {&p->StateReceptionL, "ReceptionL"},
        {&p->StateReceptionB, "ReceptionB"},
        {&p->StateReceptionS, "ReceptionS"},
        {&p->StateFallF, "FallF"},
        {&p->StateFallR, "FallR"},
        {&p->StateFallL, "FallL"},
        {&p->StateFallB, "FallB"},
        {&p->StateFallS, "FallS"},
        {&p->StateStay, "Stay"},
        {&p->StateStayFloor, "StayFloor"},
        {&p->StateAlongS, "AlongS"},
        {&p->StateStopF, "StopF"},
        {&p->StateStopWallF, "StopWallF"},
        {&p->StateStayC, "StayC"},
        {&p->StateClimb, "Climb"},
    };
    for (const auto& [state, name] : named) {
        if (state == s) {
            return name;
        }
    }
    return "none";
}

// The change is made first and installed after, with both under one host heap scope.
void padsNext(PadScript& pads, const std::function<void(PadScript&)>& change) {
    HostHeapScope heap;
    change(pads.at(hostVblankCount() + 1));
    pads.install();
}

void stick(PadScript& pads, uint8_t x, uint8_t y) {
    padsNext(pads, [x, y](PadScript& s) { s.leftStick(0, x, y); });
}

void tapCrouch(PadScript& pads) {
    padsNext(pads, [](PadScript& s) { s.press(0, PAD_L2); });
    HostHeapScope heap;
    // With the count at 100, the press lands on blank 101 and the release on 103.
    pads.at(hostVblankCount() + 3).release(0, PAD_L2).install();
}

namespace {

// The sound-table word whose sample the kit copied from that main-memory address, or -1.
int wordOfSource(ZVBhv_Player* p, long long source) {
    for (int w = 0; w < PLR_SND_COUNT; ++w) {
        const auto* s = hostPtr<const sGDBSND>(p->Settings.Word(PLRSET_SOUNDS + w));
        // The copy starts at the sample's address rounded up to 64 bytes: 0x1010 becomes 0x1040,
        // while 0x1040 stays. The same rounding is needed here for the two to match. If two words
        // share a sample, the lower one is returned.
        if (s && s->rawData && ((hostAddr(s->rawData) + 63) & ~63u) == source) {
            return w;
        }
    }
    return -1;
}

// Index counts from 0: for "F(12, 34, 56)" index 1 skips one comma and reads 34. The call must
// have that many commas before the argument, and the number must be decimal.
long long argument(const std::string& call, int index) {
    size_t at = call.find('(') + 1;
    for (int i = 0; i < index; ++i) {
        at = call.find(',', at) + 1;
    }
    return std::atoll(call.c_str() + at);
}

bool starts(const std::string& s, const char* prefix) {
    // Searching backwards from position 0 can match only at the very start.
    return s.rfind(prefix, 0) == 0;
}

} // namespace

// Follows the kit's calls: a dynamic sample is copied from main memory, then an id is patched
// to where it went; a voice keyed with that id plays it. Each key of a player's sample becomes
// a line with the sample's word and where the player stands.
void reportPlayerSoundKeys(ZVBhv_Player* p) {
    // Static because the log is cleared each time: a sample may be copied and patched in one call
    // and keyed or stopped in a later one.
    static std::map<long long, long long> sourceOfId;
    static std::map<long long, int> wordOnVoice;
    static long long lastSource = -1;
    HostHeapScope heap;
    for (const std::string& call : hostSoundKitLog()) {
        if (starts(call, "SOUND_TransferDataToIOP(")) {
            lastSource = argument(call, 0);
        } else if (starts(call, "SOUND_PatchSFX(")) {
            // Patching an id again replaces its source for later keys, while voices already keyed
            // keep the word stored for them.
            sourceOfId[argument(call, 0)] = lastSource;
        } else if (starts(call, "SOUND_PlaySFXLoop(")) {
            const auto it = sourceOfId.find(argument(call, 0));
            const int word = it == sourceOfId.end() || !p ? -1 : wordOfSource(p, it->second);
            // Stored even when it is -1, so a voice reused for another sound loses its old word
            // and its stop isn't reported as the player's.
            wordOnVoice[argument(call, 1)] = word;
            if (word >= 0) {
                char line[96];
                std::snprintf(line, sizeof line, "KEYED %d volume %lld at %.1f", word,
                              argument(call, 2), double(p->Position.x));
                childLine(line);
            }
        } else if (starts(call, "SOUND_StopSound(")) {
            const auto it = wordOnVoice.find(argument(call, 0));
            if (it != wordOnVoice.end() && it->second >= 0) {
                childLine("STOPPED " + std::to_string(it->second));
            }
            if (it != wordOnVoice.end()) {
                // Forgetting the voice keeps a second stop from being reported again.
                wordOnVoice.erase(it);
            }
        }
    }
    // Cleared only after the loop, which holds references into the log; left uncleared, the same
    // keys would be reported again next time.
    hostSoundKitClearLog();
}
