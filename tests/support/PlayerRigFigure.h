#pragma once
// The player's figure for the animation tests: a skeleton about 18 units tall whose node ids are
// those the player's animation splits into a lower and an upper body, two nodes in neither group,
// one model on the root with three morph targets (the eyelids 0 and 1, the mouth 2) and a
// bone per node.
//
//   DelMorRig rig;
//   buildPlayerFigure(rig);         // or buildPlayerFigure(rig, 100): nodes past the mask
//   rig.finish();

#include <cstdint>
#include <vector>

#include "CORE/BLib/MthTypes.h"

class DelMorRig;

enum FigurePart : uint8_t { kFigureNone = 0, kFigureLower = 1, kFigureUpper = 2 };

struct FigureNode {
    uint32_t id;
    int parent; // scene index, -1 for the root
    MTH_VECTOR3 at;
    FigurePart part;
};

constexpr int kFigureNodes = 23;
constexpr uint32_t kFigureModelId = 0x00F1C0DE;
constexpr uint32_t kFigureRootId = 0x00F1C000;
constexpr uint32_t kFigureSpineId = 0x49560DD4; // the aim twist's node
constexpr int kRigFigureNodeCount = 21;

// The figure's nodes in scene order (parents first).
const std::vector<FigureNode>& playerFigureNodes();
// Element ids of the player's skeleton nodes 0..20 (settings words 1190 + i): feet 0 and 1,
// pelvis 2, hands 3 and 4, head 5, chest 6, upper arms 7 and 8, thighs 11 and 12, forearms
// 13 and 14, ...
extern const uint32_t kRigFigureNodeIds[kRigFigureNodeCount];
// Scene index of a figure node id, -1 when the figure has none.
int figureIndex(uint32_t id);

// Builds the figure into the rig and returns its model's index. With more nodes than the
// figure's own, fillers in neither group follow, and the last eight take upper-body ids the
// figure does not use.
int buildPlayerFigure(DelMorRig& rig, int nodes = kFigureNodes);
// Upper-body ids the figure does not use (the last nodes of a large figure carry them).
extern const uint32_t kSpareUpperIds[8];
