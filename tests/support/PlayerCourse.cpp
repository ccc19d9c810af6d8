/*
 * Describes the course's solids as axis-aligned rectangles and turns them into two forms:
 * four-corner quads, and faces for the world builder. The balcony and stairs, crawl slab, rope
 * wall and hot panel feed both forms from the same lists, so a change to a list moves both
 * together. The lip, crate and ladder are produced here as quads only.
 */
#include "support/PlayerCourse.h"

#include <cstdint>

#include "support/WorldBuilder.h"

// Block 0 is the balcony and the stairs follow towards +x, each touching the one before and one
// rise lower. With kCourseSteps at 4 there would be three stair blocks, topping out 1, 2 and 3
// rises below the balcony. sides() relies on this order to find neighbours.
std::vector<CourseBlock> playerCourseBlocks() {
    std::vector<CourseBlock> blocks;
    blocks.push_back({{kBalconyMin[0], kBalconyMin[1], kBalconyMin[2]},
                      {kBalconyMax[0], kBalconyMax[1], kBalconyMax[2]}});
    // The last riser climbs onto the balcony itself.
    for (int i = 1; i < kCourseSteps; ++i) {
        const float x0 = kBalconyMax[0] + kCourseTread * float(i - 1);
        const float top = kBalconyMax[2] - kCourseRise * float(i);
        blocks.push_back({{x0, kBalconyMin[1], 0}, {x0 + kCourseTread, kBalconyMax[1], top}});
    }
    return blocks;
}

namespace {

// One side of a block: on plane `axis` at `at`, looking towards `outward` (+1 or -1), spanning
// mn..mx on the other two axes.
struct Side {
    int axis;
    float at;
    int outward;
    // The entry for `axis` itself is left at 0, since `at` holds that coordinate.
    float mn[3], mx[3];
};

std::vector<Side> sides() {
    const std::vector<CourseBlock> blocks = playerCourseBlocks();
    std::vector<Side> out;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const CourseBlock& b = blocks[i];
        out.push_back({2, b.mx[2], +1, {b.mn[0], b.mn[1], 0}, {b.mx[0], b.mx[1], 0}});
        out.push_back({1, b.mx[1], +1, {b.mn[0], 0, b.mn[2]}, {b.mx[0], 0, b.mx[2]}});
        // An end shows only above the neighbour on that side.
        const float west = i == 0 ? 0 : blocks[i - 1].mx[2];
        const float east = i + 1 == blocks.size() ? 0 : blocks[i + 1].mx[2];
        // If a block 9 high stands west of one 6 high, the lower has no west end and the higher
        // has an east end from 6 to 9, which is the riser. Beyond the first and last blocks the
        // neighbour counts as floor, height 0.
        if (west < b.mx[2]) {
            out.push_back({0, b.mn[0], -1, {0, b.mn[1], west}, {0, b.mx[1], b.mx[2]}});
        }
        if (east < b.mx[2]) {
            out.push_back({0, b.mx[0], +1, {0, b.mn[1], east}, {0, b.mx[1], b.mx[2]}});
        }
    }
    // Unlike the blocks above, the slab gets an underside, as there is crawl space below it. No
    // side is made on its +y end.
    const float(&mn)[3] = kCrawlSlabMin;
    const float(&mx)[3] = kCrawlSlabMax;
    out.push_back({2, mx[2], +1, {mn[0], mn[1], 0}, {mx[0], mx[1], 0}});
    out.push_back({2, mn[2], -1, {mn[0], mn[1], 0}, {mx[0], mx[1], 0}});
    out.push_back({1, mn[1], -1, {mn[0], 0, mn[2]}, {mx[0], 0, mx[2]}});
    out.push_back({0, mn[0], -1, {0, mn[1], mn[2]}, {0, mx[1], mx[2]}});
    out.push_back({0, mx[0], +1, {0, mn[1], mn[2]}, {0, mx[1], mx[2]}});
    return out;
}

// The sides of a free-standing box, its bottom only when asked.
void boxSides(const float (&mn)[3], const float (&mx)[3], bool bottom, std::vector<Side>& out) {
    out.push_back({2, mx[2], +1, {mn[0], mn[1], 0}, {mx[0], mx[1], 0}});
    if (bottom) {
        out.push_back({2, mn[2], -1, {mn[0], mn[1], 0}, {mx[0], mx[1], 0}});
    }
    for (int axis = 0; axis < 2; ++axis) {
        // Fresh copies for each axis, because the zero written for x must not remain when the y
        // sides are made.
        float lo[3] = {mn[0], mn[1], mn[2]}, hi[3] = {mx[0], mx[1], mx[2]};
        lo[axis] = hi[axis] = 0;
        out.push_back({axis, mn[axis], -1, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}});
        out.push_back({axis, mx[axis], +1, {lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}});
    }
}

std::vector<Side> ropeWallSides() {
    const float(&mn)[3] = kCourseRopeWallMin;
    const float(&mx)[3] = kCourseRopeWallMax;
    // Top, +y face and both ends; neither a bottom nor a -y side is made.
    return {{2, mx[2], +1, {mn[0], mn[1], 0}, {mx[0], mx[1], 0}},
            {1, mx[1], +1, {mn[0], 0, mn[2]}, {mx[0], 0, mx[2]}},
            {0, mn[0], -1, {0, mn[1], mn[2]}, {0, mx[1], mx[2]}},
            {0, mx[0], +1, {0, mn[1], mn[2]}, {0, mx[1], mx[2]}}};
}

// The panel's faces start at the sill's top, so none is buried in the sill. For a sill from x = 0
// to 10 and a panel from 2 to 8, the front strip covers 0 to 10 and the strips beside the panel
// cover 0 to 2 and 8 to 10, without overlap. Nothing is made on the +y side.
std::vector<Side> hotPanelSides() {
    const float(&mn)[3] = kCourseHotPanelMin;
    const float(&mx)[3] = kCourseHotPanelMax;
    const float(&smn)[3] = kCourseHotSillMin;
    const float(&smx)[3] = kCourseHotSillMax;
    const float sill = smx[2];
    return {// The panel above the sill.
            {2, mx[2], +1, {mn[0], mn[1], 0}, {mx[0], mx[1], 0}},
            {1, mn[1], -1, {mn[0], 0, sill}, {mx[0], 0, mx[2]}},
            {0, mn[0], -1, {0, mn[1], sill}, {0, mx[1], mx[2]}},
            {0, mx[0], +1, {0, mn[1], sill}, {0, mx[1], mx[2]}},
            // The sill's top in three strips round the panel, its front and its ends.
            {2, sill, +1, {smn[0], smn[1], 0}, {smx[0], mn[1], 0}},
            {2, sill, +1, {smn[0], mn[1], 0}, {mn[0], smx[1], 0}},
            {2, sill, +1, {mx[0], mn[1], 0}, {smx[0], smx[1], 0}},
            {1, smn[1], -1, {smn[0], 0, 0}, {smx[0], 0, sill}},
            {0, smn[0], -1, {0, smn[1], 0}, {0, smx[1], sill}},
            {0, smx[0], +1, {0, smn[1], 0}, {0, smx[1], sill}}};
}

std::vector<CourseSide> toCourseSides(const std::vector<Side>& in) {
    std::vector<CourseSide> out;
    for (const Side& s : in) {
        // The two axes spanned, in the order that makes the winding look along `outward`.
        int u = (s.axis + 1) % 3, v = (s.axis + 2) % 3;
        // For a top (axis 2, outward +1) u is x and v is y, so the corners run counter-clockwise
        // seen from above. Swapping them for outward -1 reverses the order, and the same corners
        // then face down.
        if (s.outward < 0) {
            const int t = u;
            u = v;
            v = t;
        }
        CourseSide side{};
        const float us[4] = {s.mn[u], s.mx[u], s.mx[u], s.mn[u]};
        const float vs[4] = {s.mn[v], s.mn[v], s.mx[v], s.mx[v]};
        for (int k = 0; k < 4; ++k) {
            side.corner[k][s.axis] = s.at;
            side.corner[k][u] = us[k];
            side.corner[k][v] = vs[k];
        }
        out.push_back(side);
    }
    return out;
}

} // namespace

std::vector<CourseSide> playerCourseSides() {
    return toCourseSides(sides());
}

// These boxes are not part of sides(), so addPlayerCourseFaces adds no faces for them. The lip has
// an underside, the crate does not.
std::vector<CourseSide> playerCourseMarkedSides() {
    std::vector<Side> marked;
    boxSides(kCourseLipMin, kCourseLipMax, true, marked);
    boxSides(kCourseCrateMin, kCourseCrateMax, false, marked);
    return toCourseSides(marked);
}

std::vector<CourseSide> playerCourseLadderSides() {
    // Rails 1 square, 4 apart, standing 1 out from the face; a rung across them at each step.
    constexpr float kOut = 1.0f, kHalfSpan = 2.0f, kThick = 0.5f;
    // The ladder stands on the -x side of its face. With the face at x = 50 the rails fill 48 to
    // 49, leaving a gap of 1.
    const float x0 = kCourseLadderBottom[0] - kOut - 2 * kThick, x1 = kCourseLadderBottom[0] - kOut;
    const float y = kCourseLadderBottom[1];
    std::vector<Side> out;
    for (const float side : {-1.0f, 1.0f}) {
        const float yc = y + side * kHalfSpan;
        const float mn[3] = {x0, yc - kThick, 0}, mx[3] = {x1, yc + kThick, kBalconyMax[2]};
        boxSides(mn, mx, false, out);
    }
    for (int i = 1; i <= kCourseLadderRungs; ++i) {
        const float z = kCourseLadderStep * float(i);
        // The rung's top, not its middle, lies at the step height: with a step of 2, rung 3 fills
        // z = 5.5 to 6. Its ends reach the rails' centre lines, so no gap shows. Counting from 1
        // leaves no rung on the floor.
        const float mn[3] = {x0, y - kHalfSpan, z - kThick}, mx[3] = {x1, y + kHalfSpan, z};
        boxSides(mn, mx, true, out);
    }
    return toCourseSides(out);
}

void addPlayerCourseFaces(WorldBuilder& w, uint8_t mapSlot) {
    for (const Side& s : sides()) {
        // The solid lies inside the block, against the way the side looks.
        w.AxisFace(s.axis, s.at, -s.outward, s.mn, s.mx, mapSlot);
    }
}

std::vector<CourseSide> playerCourseRopeWallSides() {
    return toCourseSides(ropeWallSides());
}

// Separate from addPlayerCourseFaces, so a world gets the rope wall only if this is called too.
// The direction is negated for the same reason as there.
void addPlayerCourseRopeWallFaces(WorldBuilder& w, uint8_t mapSlot) {
    for (const Side& s : ropeWallSides()) {
        w.AxisFace(s.axis, s.at, -s.outward, s.mn, s.mx, mapSlot);
    }
}

std::vector<CourseSide> playerCourseHotPanelSides() {
    return toCourseSides(hotPanelSides());
}

// Panel and sill share the one map slot given.
void addPlayerCourseHotPanelFaces(WorldBuilder& w, uint8_t mapSlot) {
    for (const Side& s : hotPanelSides()) {
        w.AxisFace(s.axis, s.at, -s.outward, s.mn, s.mx, mapSlot);
    }
}
