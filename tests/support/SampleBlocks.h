#pragma once
// Models of boxes for the sample level's devices: each box lies on one node of the scene (a skin
// bone a node, parented as the nodes are), so moving a node moves its boxes.

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"
#include "support/GdbBuilder.h"

// The scene file keeps lengths in tenths of world units; the vertices are kept in tenths of
// those, so a model's parts may sit a tenth of a unit apart.
constexpr float kModelFileUnit = 10.0f;
constexpr float kModelVertexUnit = 10.0f;

// A box of a model on one of its nodes, in world units in the node's frame.
struct ModelBlock {
    int bone;
    float mn[3], mx[3];
    uint8_t material;
};

struct ModelNode {
    uint32_t id;
    float at[3]; // world units in the parent's frame
    sMTHQUAT rotation;
    int32_t parent;
};

// A scene of the nodes with the models, all on the first node and skinned to every node; `box`
// (world units: min x, y, z, then max) bounds them; a material of each colour (0xRRGGBB).
GdbChunks blocksScene(const std::vector<ModelNode>& nodes,
                      const std::vector<std::vector<ModelBlock>>& models, const float (&box)[6],
                      const std::vector<uint32_t>& colours);
