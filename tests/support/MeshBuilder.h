#pragma once
// Builds database meshes (sGDBMSH) in memory for mesh object tests, and the mesh container of
// a level file's object master.
//
//   MeshBuilder mb;
//   mb.element(1, {0, 0, 1}).box({-1, -1, -1}, {1, 1, 1})   // root with one child
//     .element(0, {2, 0, 0}).box({0, 0, 0}, {1, 1, 1});      // its child
//   sGDBMSH* mesh = mb.build();                              // valid while mb lives
//
//   lf.object(QEN_OBJECT_MESH);
//   MeshContainerBuilder(lf.chunks()).mesh(0).collideMode({2}).end();
//   lf.end();

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gdb/GdbMesh.h"
#include "support/ChunkBuilder.h"

class MeshBuilder {
public:
    // Appends the next element in depth-first order; children = how many of the following
    // subtrees belong to it.
    MeshBuilder& element(uint16_t children, const MTH_VECTOR3& translation,
                         const sMTHQUAT& rotation = {0, 0, 0, 1});
    // The last element's box; corners also adds its eight corners as vertices.
    MeshBuilder& box(const MTH_VECTOR3& min, const MTH_VECTOR3& max, bool corners = true);
    MeshBuilder& vertex(const MTH_VECTOR3& position);
    // A chain of elements, each the only child of the one before, levels deep.
    static MeshBuilder chain(int levels);

    sGDBMSH* build();

private:
    struct Element {
        uint16_t children;
        MTH_VECTOR3 translation;
        sMTHQUAT rotation;
        MTH_VECTOR3 boxMin{}, boxMax{};
        std::vector<MTH_VECTOR3> vertices;
    };
    std::vector<Element> elements_;
    sGDBMSH mesh_{};
    std::vector<sGDBMSHNODE> nodes_;
    std::vector<sGDBMSHELEMENT> records_;
    std::vector<std::vector<sGDBMSHVERTEX>> vertices_;
};

// Mesh container (0x80000005) inside an open object master; children in call order.
class MeshContainerBuilder {
public:
    explicit MeshContainerBuilder(ChunkBuilder& b);
    MeshContainerBuilder& mesh(int32_t sharedIndex);                         // 1
    MeshContainerBuilder& rotation(const sMTHQUAT& q);                       // 2
    MeshContainerBuilder& position(const MTH_VECTOR3& p);                    // 3
    MeshContainerBuilder& scale(const MTH_VECTOR3& s);                       // 4
    MeshContainerBuilder& mapSlots(std::initializer_list<uint8_t> bytes);    // 5
    MeshContainerBuilder& extraByte(std::initializer_list<uint8_t> bytes);   // 6
    MeshContainerBuilder& matrix(const sMTHMATRIX43& m);                     // 7, 48 bytes
    MeshContainerBuilder& matrix(const sMTHMATRIX44& m);                     // 7, 64 bytes
    MeshContainerBuilder& collideMode(std::initializer_list<uint8_t> bytes); // 8
    MeshContainerBuilder& raw(uint32_t id, const std::vector<uint8_t>& bytes);
    ChunkBuilder& end();

private:
    ChunkBuilder& b_;
};
