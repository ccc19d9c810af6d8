/*
 * Turns lists of boxes into the chunks of a skinned scene. blocksScene writes the nodes in file
 * units and hangs the models on the first one, each with a mesh from blocksMesh and the bone table
 * from bonesOf. A box's bone is its node's place in the node list and its material is its colour's
 * place in the colour list, so both must be in range and the lists must keep their order.
 */
#include "support/SampleBlocks.h"

#include <algorithm>
#include <cmath>

#include "support/SampleModel.h"
#include "support/SceneBuilder.h"

namespace {

constexpr float kFileUnit = kModelFileUnit;
constexpr float kVertexUnit = kModelVertexUnit;

// The vertex normal's two packed angles (the loader's codec): n = -(cos a cos b, sin a cos b,
// sin b).
uint16_t packedNormal(float x, float y, float z) {
    const float b = std::asin(std::clamp(-z, -1.0f, 1.0f));
    const float a = std::atan2(-y, -x);
    // The low byte counts steps of pi/127 and the high byte steps of pi/254, so a up to pi and b
    // up to pi/2 both fit in +-127. For +x, a is -pi and b is 0, which packs to 0x0081.
    const auto low = uint8_t(int8_t(std::lround(a / 0.024736950f)));
    const auto high = uint8_t(int8_t(std::lround(b / 0.012368475f)));
    return uint16_t(high << 8 | low);
}

// Each box as six faces of their own, lit flat along their normals; the parts' vertices in the
// order the parts name them, one part a material.
SceneMesh blocksMesh(const std::vector<ModelBlock>& blocks, uint32_t bones, int materials) {
    std::vector<SceneMesh::Part> parts;
    std::vector<std::vector<SceneVertex>> partVertices(static_cast<size_t>(materials));
    for (int m = 0; m < materials; ++m) {
        parts.push_back({uint8_t(m), {}});
    }
    for (const ModelBlock& b : blocks) {
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                // u and v follow the axis in cyclic order, which keeps the winding alike on the
                // three axes.
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                std::vector<SceneVertex>& out = partVertices[b.material];
                const auto first = uint16_t(out.size());
                float normal[3] = {0, 0, 0};
                normal[axis] = side ? 1.0f : -1.0f;
                for (int k = 0; k < 4; ++k) {
                    const int ku = side ? k : 3 - k; // wound the other way on the low side
                    float p[3];
                    p[axis] = side ? b.mx[axis] : b.mn[axis];
                    p[u] = uv[ku][0] ? b.mx[u] : b.mn[u];
                    p[v] = uv[ku][1] ? b.mx[v] : b.mn[v];
                    SceneVertex vertex;
                    vertex.x = int16_t(std::lround(p[0] * kVertexUnit));
                    vertex.y = int16_t(std::lround(p[1] * kVertexUnit));
                    vertex.z = int16_t(std::lround(p[2] * kVertexUnit));
                    vertex.normal = packedNormal(normal[0], normal[1], normal[2]);
                    // The bone sits in the high byte, so its index must stay below 256.
                    vertex.influence = uint16_t(b.bone << 8);
                    out.push_back(vertex);
                }
                for (uint16_t k : {0, 1, 2, 0, 2, 3}) {
                    parts[b.material].corners.push_back(uint16_t(first + k));
                }
            }
        }
    }
    SceneMesh mesh;
    // Undoes both vertex steps: 3.2 world units are stored as 32, and 32 / 100 gives 0.32 file
    // units.
    mesh.scale = 1.0f / (kFileUnit * kVertexUnit);
    mesh.bones = bones;
    for (int m = 0; m < materials; ++m) {
        // Corners were counted within their own part and now move up by the vertices of the parts
        // before it: after two boxes of material 0, which make 48 vertices, corner 0 of material 1
        // becomes 48. Corners are 16 bits wide, which limits a mesh to 65536 vertices at 24 a box.
        const auto base = uint16_t(mesh.vertices.size());
        mesh.vertices.insert(mesh.vertices.end(), partVertices[size_t(m)].begin(),
                             partVertices[size_t(m)].end());
        for (uint16_t& c : parts[size_t(m)].corners) {
            c = uint16_t(c + base);
        }
        // A material without boxes gets no part; the remaining parts keep their own material
        // numbers.
        if (!parts[size_t(m)].corners.empty()) {
            mesh.parts.push_back(parts[size_t(m)]);
        }
    }
    return mesh;
}

// One skin bone a node, parented as the nodes are, each without a rest offset: a vertex lies in
// its node's frame.
std::vector<uint8_t> bonesOf(const std::vector<ModelNode>& nodes) {
    // A count byte, then 77 bytes a node: the id, the parent's index in one byte with 255 for
    // none, and 18 floats.
    std::vector<uint8_t> out{uint8_t(nodes.size())};
    for (const ModelNode& n : nodes) {
        const auto* id = reinterpret_cast<const uint8_t*>(&n.id);
        out.insert(out.end(), id, id + 4);
        out.push_back(n.parent < 0 ? uint8_t(255) : uint8_t(n.parent));
        const float f[18] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        const auto* b = reinterpret_cast<const uint8_t*>(f);
        out.insert(out.end(), b, b + sizeof f);
    }
    return out;
}

MTH_VECTOR3 rgb(uint32_t c) {
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
            float(c & 0xFF) / 255.0f};
}

} // namespace

GdbChunks blocksScene(const std::vector<ModelNode>& nodes,
                      const std::vector<std::vector<ModelBlock>>& models, const float (&box)[6],
                      const std::vector<uint32_t>& colours) {
    GdbChunks c;
    c.master(0x80020000).master(0x80020003);
    c.value(0x2001F, uint32_t(models.size())).value(0x20004, uint32_t(nodes.size()));
    float fileBox[6];
    for (int i = 0; i < 6; ++i) {
        fileBox[i] = box[i] / kFileUnit;
    }
    // Half a world unit each way: the nodes after the first carry no mesh, and the first one's box
    // bounds the models.
    const float jointBox[6] = {-0.05f, -0.05f, -0.05f, 0.05f, 0.05f, 0.05f};
    const std::vector<uint8_t> bones = bonesOf(nodes);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const ModelNode& n = nodes[i];
        // Each member is made of four-byte values, so the record has no padding.
        struct {
            uint32_t unused, id;
            float t[3], q[4];
            int32_t parent;
        } node{0,
               n.id,
               {n.at[0] / kFileUnit, n.at[1] / kFileUnit, n.at[2] / kFileUnit},
               {n.rotation.x, n.rotation.y, n.rotation.z, n.rotation.w},
               n.parent};
        c.value(0x20020, node);
        c.slave(0x20021, i == 0 ? fileBox : jointBox, sizeof fileBox);
        if (i != 0) {
            continue;
        }
        for (const std::vector<ModelBlock>& model : models) {
            c.slave(0x20008, fileBox, sizeof fileBox);
            sampleMeshChunks(c, blocksMesh(model, uint32_t(nodes.size()), int(colours.size())),
                             bones);
        }
    }
    c.end();
    std::vector<MTH_VECTOR3> materials;
    for (uint32_t colour : colours) {
        materials.push_back(rgb(colour));
    }
    sampleMaterials(c, materials);
    c.end().end();
    return c;
}
