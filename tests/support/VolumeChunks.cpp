/*
 * Turns typed values into the numbered child chunks of an open container. Each call writes
 * straight into the shared ChunkBuilder, so the order of calls is the order in the file and
 * nothing can be changed afterwards. The raw writers return the base class, so in a chain the
 * typed calls have to come before them. No destructor closes the container; end() must be called.
 */
#include "support/VolumeChunks.h"

#include <cmath>

// The position goes last because it builds the transform, which needs the rotation and scale
// already read.
ContainerChunks& ContainerChunks::place(const sMTHQUAT& rotation, const MTH_VECTOR3& scale,
                                        const MTH_VECTOR3& position, uint32_t rotId,
                                        uint32_t scaleId, uint32_t posId) {
    childOf(rotId, rotation);
    childOf(scaleId, scale);
    return childOf(posId, position);
}

// The payload carries no count, just the vertices back to back; four vertices give a payload of
// four times sizeof(sXGVertex).
XGoneChunks& XGoneChunks::outline(const std::vector<sXGVertex>& vertices) {
    child(1, vertices.data(), vertices.size() * sizeof(sXGVertex));
    return *this;
}

XGoneChunks& XGoneChunks::edges(const std::vector<sXGEdge>& edges) {
    child(13, edges.data(), edges.size() * sizeof(sXGEdge));
    return *this;
}

XGoneChunks& XGoneChunks::oldEdges(const std::vector<sOldEdge_SCHK_XGONE_EDGES>& edges) {
    child(2, edges.data(), edges.size() * sizeof(edges[0]));
    return *this;
}

XGoneChunks& XGoneChunks::oldEdges2(const std::vector<sOldEdge_SCHK_XGONE_EDGES2>& edges) {
    child(11, edges.data(), edges.size() * sizeof(edges[0]));
    return *this;
}

XGoneChunks& XGoneChunks::infos(const sXGInfos& infos) {
    childOf(3, infos);
    return *this;
}

XGoneChunks& XGoneChunks::height(float h) {
    childOf(5, h);
    return *this;
}

XGoneChunks& XGoneChunks::place(const sMTHQUAT& rotation, const MTH_VECTOR3& scale,
                                const MTH_VECTOR3& position) {
    ContainerChunks::place(rotation, scale, position, 6, 8, 7);
    return *this;
}

XGoneChunks& XGoneChunks::matrix(const sMTHMATRIX43& m) {
    childOf(12, m);
    return *this;
}

// Shares its child id with matrix(), so only the payload tells the two forms apart.
XGoneChunks& XGoneChunks::matrix44(const sMTHMATRIX44& m) {
    childOf(12, m);
    return *this;
}

XGoneChunks& XGoneChunks::extraShort(int16_t v) {
    childOf(9, v);
    return *this;
}

XGoneChunks& XGoneChunks::noScriptWord(int16_t v) {
    childOf(10, v);
    return *this;
}

XGoneChunks& XGoneChunks::noScriptRaw(const std::vector<uint8_t>& payload) {
    bytes(14, payload);
    return *this;
}

// Stored as four x values and then four y values, not as pairs: x {0, 1, 1, 0} and y {0, 0, 1, 1}
// become 0 1 1 0 0 0 1 1.
SpriteChunks& SpriteChunks::corners(const float (&x)[4], const float (&y)[4]) {
    float xy[8];
    for (int i = 0; i < 4; ++i) {
        xy[i] = x[i];
        xy[4 + i] = y[i];
    }
    childOf(1, xy);
    return *this;
}

SpriteChunks& SpriteChunks::uvs(const float (&u)[4], const float (&v)[4]) {
    float uv[8];
    for (int i = 0; i < 4; ++i) {
        uv[i] = u[i];
        uv[4 + i] = v[i];
    }
    childOf(2, uv);
    return *this;
}

SpriteChunks& SpriteChunks::colours(const uint32_t (&c)[4]) {
    childOf(3, c);
    return *this;
}

// The parameter type sets the payload size, one byte here; widening it would change the chunk.
SpriteChunks& SpriteChunks::map(uint8_t slot) {
    childOf(4, slot);
    return *this;
}

SpriteChunks& SpriteChunks::flags(uint16_t f) {
    childOf(5, f);
    return *this;
}

SpriteChunks& SpriteChunks::place(const sMTHQUAT& rotation, const MTH_VECTOR3& scale,
                                  const MTH_VECTOR3& position) {
    ContainerChunks::place(rotation, scale, position, 6, 8, 7);
    return *this;
}

SpriteChunks& SpriteChunks::matrix(const sMTHMATRIX43& m) {
    childOf(9, m);
    return *this;
}

SpriteChunks& SpriteChunks::matrix44(const sMTHMATRIX44& m) {
    childOf(9, m);
    return *this;
}

SpriteChunks& SpriteChunks::spareByte(uint8_t v) {
    childOf(10, v);
    return *this;
}

SpriteChunks& SpriteChunks::spareShort(int16_t v) {
    childOf(11, v);
    return *this;
}

SbvChunks& SbvChunks::matrix(const sMTHMATRIX43& m) {
    childOf(1, m);
    return *this;
}

// A quaternion holds half the angle: a quarter turn gives z and w of about 0.7071, and angle 0
// gives the identity (0, 0, 0, 1).
sMTHQUAT QuatZ(float angle) {
    return sMTHQUAT{0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)};
}
