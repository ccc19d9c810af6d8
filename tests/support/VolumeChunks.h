#pragma once
// Container chunks of the XGONE, SPRITE and SBV object types, written into an open object
// master of a LevelFileBuilder (or any ChunkBuilder):
//
//   lf.object(QEN_OBJECT_XGONE);
//   XGoneChunks(lf.chunks()).outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}).height(5).end();
//   lf.end();
//
// Every child can also be written raw (child()) for faulty files.

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen_XGone.h"
#include "support/ChunkBuilder.h"

class ContainerChunks {
public:
    ContainerChunks(ChunkBuilder& b, uint32_t id) : b_(b) { b_.master(id); }
    // Closes the container.
    void end() { b_.end(); }
    ContainerChunks& child(uint32_t id, const void* data, size_t size) {
        b_.slave(id, data, size);
        return *this;
    }
    template <class T> ContainerChunks& childOf(uint32_t id, const T& value) {
        return child(id, &value, sizeof(value));
    }
    ContainerChunks& bytes(uint32_t id, const std::vector<uint8_t>& payload) {
        return child(id, payload.data(), payload.size());
    }
    // Rotation, scale and position: the position builds the transform.
    ContainerChunks& place(const sMTHQUAT& rotation, const MTH_VECTOR3& scale,
                           const MTH_VECTOR3& position, uint32_t rotId, uint32_t scaleId,
                           uint32_t posId);

protected:
    ChunkBuilder& b_;
};

class XGoneChunks : public ContainerChunks {
public:
    explicit XGoneChunks(ChunkBuilder& b) : ContainerChunks(b, 0x80000003) {}
    XGoneChunks& outline(const std::vector<sXGVertex>& vertices);
    XGoneChunks& edges(const std::vector<sXGEdge>& edges);
    XGoneChunks& oldEdges(const std::vector<sOldEdge_SCHK_XGONE_EDGES>& edges);
    XGoneChunks& oldEdges2(const std::vector<sOldEdge_SCHK_XGONE_EDGES2>& edges);
    XGoneChunks& infos(const sXGInfos& infos);
    XGoneChunks& height(float h);
    XGoneChunks& place(const sMTHQUAT& rotation, const MTH_VECTOR3& scale,
                       const MTH_VECTOR3& position);
    XGoneChunks& matrix(const sMTHMATRIX43& m);
    XGoneChunks& matrix44(const sMTHMATRIX44& m);
    XGoneChunks& extraShort(int16_t v);
    XGoneChunks& noScriptWord(int16_t v);
    XGoneChunks& noScriptRaw(const std::vector<uint8_t>& bytes);
};

class SpriteChunks : public ContainerChunks {
public:
    explicit SpriteChunks(ChunkBuilder& b) : ContainerChunks(b, 0x80000004) {}
    SpriteChunks& corners(const float (&x)[4], const float (&y)[4]);
    SpriteChunks& uvs(const float (&u)[4], const float (&v)[4]);
    SpriteChunks& colours(const uint32_t (&c)[4]);
    SpriteChunks& map(uint8_t slot);
    SpriteChunks& flags(uint16_t f);
    SpriteChunks& place(const sMTHQUAT& rotation, const MTH_VECTOR3& scale,
                        const MTH_VECTOR3& position);
    SpriteChunks& matrix(const sMTHMATRIX43& m);
    SpriteChunks& matrix44(const sMTHMATRIX44& m);
    SpriteChunks& spareByte(uint8_t v);
    SpriteChunks& spareShort(int16_t v);
};

class SbvChunks : public ContainerChunks {
public:
    explicit SbvChunks(ChunkBuilder& b) : ContainerChunks(b, 0x80000008) {}
    SbvChunks& matrix(const sMTHMATRIX43& m);
};

// A rotation about z by the angle (radians), as level files store it.
sMTHQUAT QuatZ(float angle);
