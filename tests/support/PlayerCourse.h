#pragma once
// The course the sample's player is put through, built of blocks of the static world standing
// on room 0's floor: the same blocks are drawn into the room's draw cache and become faces of
// the collision world, so what is seen is what the feet stand on.

#include <cstdint>
#include <vector>

class WorldBuilder;

struct CourseBlock {
    float mn[3], mx[3];
};

// The balcony against room 0's south wall, and the stairs up to its east end, one block a tread.
constexpr float kBalconyMin[3] = {100, -200, 0};
constexpr float kBalconyMax[3] = {260, -140, 60};
constexpr int kCourseSteps = 20; // risers from the floor to the balcony's top
constexpr float kCourseRise = 3;
constexpr float kCourseTread = 6;

// West to east: the balcony first, then the treads, each a rise lower than the one before.
std::vector<CourseBlock> playerCourseBlocks();

// A rectangle of a block's outside: its four corners wound so the face looks out of the block.
struct CourseSide {
    float corner[4][3];
};
// The sides of the blocks that can be seen: tops, fronts, and the parts of the west and east
// ends that no neighbour covers. The back stands against the room's wall.
std::vector<CourseSide> playerCourseSides();

// Adds every visible side as a collision face, solid inside its block.
void addPlayerCourseFaces(WorldBuilder& w, uint8_t mapSlot);
