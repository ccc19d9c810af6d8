#pragma once
// The sample level's player as the level tests watch it, and the pads they play it with.

#include <cstdint>
#include <functional>

struct ZVBhv_Player;
class ZVBhv_PlayerState;
class PadScript;

// The level's player, or null before it is created.
ZVBhv_Player* levelPlayer();
// The current state's member name without "State" ("MoveF", "Climb"), "none" without one.
const char* stateName(const ZVBhv_Player* p);
// The same for one of the player's states (its previous one, say).
const char* stateName(const ZVBhv_Player* p, const ZVBhv_PlayerState* s);

// Changes the first pad of `pads` from the next blank on.
void padsNext(PadScript& pads, const std::function<void(PadScript&)>& change);
// The first pad's left stick at (x, y) from the next blank on.
void stick(PadScript& pads, uint8_t x, uint8_t y);
// The crouch button pressed at the next blank and let go two blanks later.
void tapCrouch(PadScript& pads);
// Follows the sound kit's log since the last call (and clears it): each key of one of the
// player's samples becomes a line "KEYED word volume V at X" with the sample's sound-table word
// and where the player stands, and a stop of the voice playing it a line "STOPPED word". Null:
// the log is only followed.
void reportPlayerSoundKeys(ZVBhv_Player* p);
