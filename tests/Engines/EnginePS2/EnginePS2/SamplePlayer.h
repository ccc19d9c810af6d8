#pragma once
// The sample level's player as the level tests watch it.

struct ZVBhv_Player;

// The level's player, or null before it is created.
ZVBhv_Player* levelPlayer();
// The current state's member name without "State" ("MoveF", "Climb"), "none" without one.
const char* stateName(const ZVBhv_Player* p);
