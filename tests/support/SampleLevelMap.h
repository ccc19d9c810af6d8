#pragma once
// The sample level's map: the level script's exports of the three rooms' plan (their walls with
// the doorways left open, the first room's crate, stairs, crawl slab and balcony, the second's
// pool and sloping panel), the balcony's top as a second floor; a "ManageLEVELMAPSIGNS" marking
// the animated model with an icon and a pillar with its box outline; the game manager's map
// colour rows; and a check point over each room, with the object a player reaching it would be
// sent back to.

#include <cstdint>

class LevelFileBuilder;
class ScriptAssembler;

constexpr int kSampleCheckPoints = 3;
// Room by room: the check point's unique id, its respawn object's, and the map zoom it eases
// the small map to (the second room is shown closer).
constexpr uint32_t kSampleCheckPointUids[kSampleCheckPoints] = {150, 151, 152};
constexpr uint32_t kSampleRespawnUids[kSampleCheckPoints] = {155, 156, 157};
constexpr float kSampleCheckPointZoom[kSampleCheckPoints] = {0.5f, 0.8f, 0.5f};
// The check points' volumes reach from a little below the floors to a little below the
// ceilings, so the balcony's plan is uncovered with the first room.
constexpr float kSampleCheckPointBottom = -10.0f;
constexpr float kSampleCheckPointHeight = 200.0f;

// The floors' heights: the rooms' floor and the balcony's top.
constexpr float kSampleMapFloors[2] = {0.0f, 60.0f};
// Map colour rows the game manager's script gives (row 12 is the player's marker), and the
// colours (RGBA) of the player's marker, the model's icon and the pillar's outline.
constexpr int kSampleMapColourRows = 13;
constexpr uint32_t kSampleMapPlayerColour = 0x40FF60FF;
constexpr uint32_t kSampleMapModelColour = 0xFFB030FF;
constexpr float kSampleMapModelSize = 14.0f;
constexpr uint32_t kSampleMapPillarColour = 0xFF4040FF;

// The exports and the signs function; the model and the pillar as the script's object symbols.
void sampleLevelMapExports(ScriptAssembler& a, int modelSymbol, int pillarSymbol);
// The game manager's events 9 (the colour count) and 10 (the rows, through the map colour
// natives) at the labels below; `objects` is the script's count of object symbols.
constexpr const char* kSampleMapCountLabel = "GameManager.mapColourCount";
constexpr const char* kSampleMapRowsLabel = "GameManager.mapColourRows";
void sampleMapColourEvents(ScriptAssembler& a, int objects);
// The check-point class of room i's volume, given inside its open object.
void sampleCheckPointClass(LevelFileBuilder& lf, int room);
// The respawn objects: a node in the middle of each room.
void sampleRespawnObjects(LevelFileBuilder& lf);
