#pragma once
// Level-map data written into a script module as the level script exports it: the header, the
// floors, the segments, the vertices and the segment lists, and a "ManageLEVELMAPSIGNS" that
// hands out the records of a sign table (or never stops handing them out).

#include <cstdint>
#include <string>
#include <vector>

#include "BHVLIB/ZVLevelMap.h"
#include "support/ScriptAssembler.h"

struct LevelMapData {
    std::vector<LEVELMAP_LEVEL> floors;
    std::vector<LEVELMAP_SEGMENT> segments;
    std::vector<LEVELMAP_VERTEX> vertices;
    std::vector<int32_t> index;
    // The header's counts; unset, those of the lists.
    int32_t levelCount = -1, vertexCount = -1;
    // An export left out ("LEVELMAP_VERTEX", ...), none when empty.
    std::string leftOut;
    // Without signs function when -1; else the table's size.
    int signCount = -1;
    bool endlessSigns = false;

    // A floor at a height listing the given segments (appended to the segment lists).
    LevelMapData& floor(float height, const std::vector<int32_t>& segmentList);
    // A vertex; its index.
    int32_t vertex(float x, float y, float z, bool revealed = false);
    // A segment; its index.
    int32_t segment(int32_t v0, int32_t v1);
};

// Data offsets of what was written.
struct LevelMapOffsets {
    uint32_t header = 0, floors = 0, segments = 0, vertices = 0, index = 0, signs = 0;
};

// Writes the exports (and the signs function with its table, zeroed) into the module.
LevelMapOffsets writeLevelMap(ScriptAssembler& a, const LevelMapData& map);
