#pragma once
// Model scene files with meshes and maps for tests, on ChunkBuilder, and the records the disc
// image holds after their vertex chunks and maps. The image records of a mesh are produced by
// the renderer's own building (DML_Load_IB_VB) and saving (SaveToImage's writer) code.
//
//   SceneMesh mesh = ...;                      // vertices, parts, bones, morph targets
//   SceneBuilder s(&pool);
//   s.mesh(0xA, mesh).map(1, 64, 32);
//   std::vector<uint8_t> file = s.bytes(), image = s.image();

#include <cstdint>
#include <vector>

#include "support/ChunkBuilder.h"

class CVertexBuffer;
struct GDB_DELMOR_RENDERDATA;
struct sMEMX;

// One vertex of a vertex chunk, in file units.
struct SceneVertex {
    int16_t x = 0, y = 0, z = 0;
    int16_t u = 0, v = 0;
    uint16_t normal = 0;
    uint16_t influence = 0;      // bone << 8 | kind; written when the mesh has bones
    uint32_t morphMask = 0;      // bit j: morph target j moves the vertex
    std::vector<int16_t> deltas; // five values per set bit, lowest bit first
};

struct SceneMesh {
    struct Part {
        uint8_t material;
        std::vector<uint16_t> corners; // vertex indices, three per triangle, new ones in order
    };
    float scale = 1.0f;
    uint32_t format = 0x10; // 0x10 or 0x20
    uint32_t morphTargets = 0;
    uint32_t bones = 0; // bone i has id 0x100 + i and an identity inverse bind
    std::vector<SceneVertex> vertices;
    std::vector<Part> parts;

    uint32_t triangles() const;
    uint32_t deltaCount() const;
    std::vector<uint8_t> vertexChunk() const; // payload of the vertex chunk
    std::vector<uint8_t> boneChunk() const;   // payload of the skin bone chunk
};

// A mesh whose triangles are (i, i+1, i+2) over fresh vertices; vertex k uses bone bone(k).
SceneMesh stripMesh(uint32_t triangles, uint32_t bones, uint32_t (*bone)(uint32_t k));

// Bytes written by a vertex buffer's image form.
std::vector<uint8_t> vbImageBytes(const CVertexBuffer& vb);

// Sets up a render data as the scene loader hands it over (counts, bones, skin and morph
// arrays) and builds it from the mesh's vertex chunk with the real building operation.
void buildRenderData(const SceneMesh& mesh, GDB_DELMOR_RENDERDATA* data, sMEMX* pool);

// The image records of a built render data, in the order the run-time reader takes them.
std::vector<uint8_t> renderDataImageBytes(const GDB_DELMOR_RENDERDATA& data);

class SceneBuilder {
public:
    // Meshes are built in the pool to make their image records; the pool keeps nothing.
    explicit SceneBuilder(sMEMX* pool) : pool_(pool) {}
    // A node, and a model on it with its mesh; the image gets the mesh's records.
    SceneBuilder& mesh(uint32_t id, const SceneMesh& mesh);
    // Map chunks (0x20017 with an extra value, else 0x20011); the image gets the native map
    // of a format with pixels.
    SceneBuilder& map(uint32_t format, uint32_t width, uint32_t height, bool extra = false);
    // A native map chunk (0x2001A) with a payload of the given size.
    SceneBuilder& nativeMap(uint32_t width, uint32_t height, uint32_t payload);
    // A model count chunk after the meshes: a new model list, which drops theirs.
    SceneBuilder& laterModelList(uint32_t count) {
        laterModels_ = count;
        return *this;
    }
    // Image bytes appended to the mesh records, to test refusals.
    std::vector<uint8_t>& image() { return image_; }
    std::vector<uint8_t> bytes() const;

private:
    sMEMX* pool_;
    std::vector<std::pair<uint32_t, SceneMesh>> meshes_;
    struct Map {
        uint32_t chunk, format, width, height, payload;
    };
    std::vector<Map> maps_;
    std::vector<uint8_t> image_;
    uint32_t laterModels_ = 0;
};

// Image bytes of one native map as the native map loader reads them: one level.
std::vector<uint8_t> nativeMapImage(uint32_t width, uint32_t height);
