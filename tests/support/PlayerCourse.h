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

// Objects of the course: a lip marked for lowering over ("Auto Climb") along the middle of the
// balcony's front top edge, 1 proud of its face and flush with its top; and a crate marked for
// clambering ("Auto Clamber") on room 0's floor before the player's start, 30 square and 10 high.
constexpr float kCourseLipMin[3] = {140, -140, 55};
constexpr float kCourseLipMax[3] = {220, -139, 60};
constexpr uint8_t kCourseLipSurface = 2;
constexpr float kCourseCrateMin[3] = {135, -42, 0};
constexpr float kCourseCrateMax[3] = {165, -12, 10};
constexpr uint8_t kCourseCrateSurface = 3;
constexpr uint32_t kCourseLipUid = 45;
constexpr uint32_t kCourseCrateUid = 46;

// A crawl space: a slab against room 0's north wall in its north-east corner whose underside
// is low enough that only the crouched figure passes under it.
constexpr float kCrawlSlabMin[3] = {300, 120, 14};
constexpr float kCrawlSlabMax[3] = {380, 200, 20};

// A ladder on the balcony's west face (x = 100), leaving the front face free: markers at its
// foot and 10 under its top edge, whose second axis (+x) points at the face, and nine rungs
// 6.6666 apart up to the balcony's top. Getting on at the foot puts the feet 4.5 out from the
// face; seven rungs up the wall ends 13 over them and getting off lands 8 further on, on the
// balcony. Getting on at the top turns round on the balcony 4 in from the edge and steps down
// onto the rung under the edge.
constexpr float kCourseLadderBottom[3] = {100, -170, 0};
constexpr float kCourseLadderTop[3] = {100, -170, 50};
constexpr float kCourseLadderAxis[3] = {1, 0, 0};
constexpr uint32_t kCourseLadderBottomUid = 55;
constexpr uint32_t kCourseLadderTopUid = 56;
constexpr int kCourseLadderRungs = 9;
constexpr float kCourseLadderStep = 6.6666f;

// A grapple point in the second room, hanging 10 under its ceiling (200 high) from a short rod:
// the ceiling rope's anchor is its lower end. The grapple point's class (kind 1: the ceiling
// rope) goes onto it once that class is built; until then it is a plain drawn model.
constexpr float kCourseGrappleAt[3] = {500, -100, 190};
constexpr uint32_t kCourseGrappleUid = 47;

// A wall for the wall rope against the second room's south wall, standing in its pool: a block of
// the static world 120 long, 40 deep and 120 high, its face towards +y. A grapple point of kind 0
// (the wall rope) lies on the middle of its front top edge, the rope's anchor. The grapple
// point's class goes onto its hook once that class is built; until then it is a plain drawn
// model.
constexpr float kCourseRopeWallMin[3] = {540, -200, 0};
constexpr float kCourseRopeWallMax[3] = {660, -160, 120};
constexpr float kCourseWallGrappleAt[3] = {600, -160, 120};
constexpr uint32_t kCourseWallGrappleUid = 48;

// The second room's things to act on, clear of the ways the walks take (the middle line, the
// slant towards the security camera's watched place, the pool): a crate on the floor (30 square
// and high, the crate map) north of the middle, a locker (a tall box) against the north wall
// whose door faces south, the hiding place that climbs into it marked on the floor beside it,
// and a container in the north-east corner. Their classes go onto them once those are built;
// until then they are plain drawn boxes, the crate, the locker and the container solid.
struct CourseProp {
    uint32_t uid;
    float mn[3], mx[3];
    bool solid;
};
constexpr CourseProp kCourseActionCrate{120, {725, 95, 0}, {755, 125, 30}, true};
constexpr CourseProp kCourseLocker{121, {492, 184, 0}, {516, 198, 30}, true};
constexpr CourseProp kCourseHidingPlace{122, {520, 180, 0}, {536, 196, 0.5f}, false};
constexpr CourseProp kCourseContainer{123, {768, 172, 0}, {796, 196, 14}, true};
constexpr CourseProp kCourseProps[] = {kCourseActionCrate, kCourseLocker, kCourseHidingPlace,
                                       kCourseContainer};

// A hot panel of the static world standing against the second room's north wall, drawn and met
// with the "HOT" map, whose surface type throws back what walks into it: 60 long, 4 deep and 60
// high, its face towards -y. A hazard square on the second room's floor, drawn with the same
// map, that nothing collides with: the level script hurts the player standing on it every two
// seconds.
constexpr float kCourseHotPanelMin[3] = {420, 196, 0};
constexpr float kCourseHotPanelMax[3] = {480, 200, 60};
// The panel's foot, a hot sill round its front and ends, 1.5 proud of them and lower than the
// figure's step: the figure's box passes over it and stops against the panel above, while the
// player's look for a dangerous surface, a ray 2.5 long half a unit over the feet, meets the
// sill. Without it the figure's box, 3 each way from its centre, would keep that ray short of
// any hot face.
constexpr float kCourseHotSillMin[3] = {418.5f, 194.5f, 0};
constexpr float kCourseHotSillMax[3] = {481.5f, 200, 2};
constexpr float kCourseHazardAt[2] = {740, 40};
constexpr float kCourseHazardHalf = 30;
constexpr float kCourseHazardHeight = 0.5f;
constexpr uint32_t kCourseHazardUid = 59;

// West to east: the balcony first, then the treads, each a rise lower than the one before.
std::vector<CourseBlock> playerCourseBlocks();

// A rectangle of a block's outside: its four corners wound so the face looks out of the block.
struct CourseSide {
    float corner[4][3];
};
// The sides of the blocks that can be seen: tops, fronts, and the parts of the west and east
// ends that no neighbour covers; the crawl space's slab with its underside. The backs stand
// against the room's wall.
std::vector<CourseSide> playerCourseSides();

// The sides of the marked lip and crate that can be seen (all but the crate's bottom): drawn with
// the course, while the player meets the marked objects themselves.
std::vector<CourseSide> playerCourseMarkedSides();

// The ladder's rungs and rails as thin boxes out from the balcony's west face: drawn, never met.
std::vector<CourseSide> playerCourseLadderSides();

// Adds every visible side as a collision face, solid inside its block.
void addPlayerCourseFaces(WorldBuilder& w, uint8_t mapSlot);

// The rope wall's sides that can be seen (its back stands against the room's wall), and the same
// as collision faces.
std::vector<CourseSide> playerCourseRopeWallSides();
void addPlayerCourseRopeWallFaces(WorldBuilder& w, uint8_t mapSlot);

// The hot panel's and its sill's sides that can be seen (their backs stand against the room's
// wall, the panel's face and ends down to the sill's top), and the same as collision faces.
std::vector<CourseSide> playerCourseHotPanelSides();
void addPlayerCourseHotPanelFaces(WorldBuilder& w, uint8_t mapSlot);
