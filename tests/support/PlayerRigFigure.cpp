/*
 * Lays out a small humanoid skeleton as a static table and plays it into a rig. Each table row's
 * position is its scene index, which the enum names and the parent links, the id lookup and the
 * bones rely on. Building adds the table's nodes, then any fillers, and last the model with one
 * bone per node.
 */
#include "support/PlayerRigFigure.h"

#include "support/DelMorRig.h"

namespace {

// Scene indices of the figure's nodes.
enum : int {
    kRoot,
    kPelvis,
    kThighL,
    kThighR,
    kShinL,
    kShinR,
    kFootL,
    kFootR,
    kSpine,
    kChest,
    kNeck,
    kHead,
    kUpperArmL,
    kUpperArmR,
    kForearmL,
    kForearmR,
    kHandL,
    kHandR,
    kToeL,
    kToeR,
    kWeapon,
    kEyes,
    kHip,
};

// Rows must stay in the enum's order with parents before children. Offsets add up along the parent
// chain: a foot ends at 9 - 4.5 - 4.5 = 0, the head at 9 + 2 + 3 + 2 + 1.5 = 17.5.
const std::vector<FigureNode> kNodes = {
    {kFigureRootId, -1, {0, 0, 0}, kFigureNone},
    {0xF769CCFE, kRoot, {0, 0, 9}, kFigureLower},
    {0x46D8BE1C, kPelvis, {-1.5f, 0, 0}, kFigureLower},
    {0x68CCE5F4, kPelvis, {1.5f, 0, 0}, kFigureLower},
    {0x187CFB08, kThighL, {0, 0, -4.5f}, kFigureLower},
    {0x13393AB9, kThighR, {0, 0, -4.5f}, kFigureLower},
    {0x977D38EC, kShinL, {0, 0, -4.5f}, kFigureLower},
    {0x38617D05, kShinR, {0, 0, -4.5f}, kFigureLower},
    {0x49560DD4, kPelvis, {0, 0, 2}, kFigureUpper},
    {0xCC3EFBC0, kSpine, {0, 0, 3}, kFigureUpper},
    {0x70305AF9, kChest, {0, 0, 2}, kFigureUpper},
    {0xA38048F2, kNeck, {0, 0, 1.5f}, kFigureUpper},
    {0x314D0E78, kChest, {-2, 0, 1}, kFigureUpper},
    {0xB6088941, kChest, {2, 0, 1}, kFigureUpper},
    {0x1F515078, kUpperArmL, {0, 0, -3}, kFigureUpper},
    {0xC2CE03EE, kUpperArmR, {0, 0, -3}, kFigureUpper},
    {0xD8BAF23E, kForearmL, {0, 0, -3}, kFigureUpper},
    {0xD9D74E10, kForearmR, {0, 0, -3}, kFigureUpper},
    {0x4B284677, kFootL, {0, -1, 0}, kFigureLower},
    {0x0228F44F, kFootR, {0, -1, 0}, kFigureLower},
    {0xAB579FBC, kHandR, {0, -1, 0}, kFigureUpper},
    {0x00F1C001, kHead, {0, -0.5f, 0.5f}, kFigureNone},
    {0xB144B5E0, kPelvis, {0, 0.5f, 0}, kFigureLower},
};

} // namespace

// Literal ids (constant-initialised, so other files' static tables may read them): feet,
// pelvis, hands, head, chest, upper arms, neck, spine, thighs, forearms, shins, toes, weapon,
// hip.
const uint32_t kRigFigureNodeIds[kRigFigureNodeCount] = {
    0x977D38EC, 0x38617D05, 0xF769CCFE, 0xD8BAF23E, 0xD9D74E10, 0xA38048F2, 0xCC3EFBC0,
    0x314D0E78, 0xB6088941, 0x70305AF9, 0x49560DD4, 0x46D8BE1C, 0x68CCE5F4, 0x1F515078,
    0xC2CE03EE, 0x187CFB08, 0x13393AB9, 0x4B284677, 0x0228F44F, 0xAB579FBC, 0xB144B5E0};

const uint32_t kSpareUpperIds[8] = {0x7A64F436, 0xF11CBD93, 0x9366F7BA, 0x2346351C,
                                    0x7C8122C8, 0xFA102802, 0xD4024F8F, 0x0660AAFF};

const std::vector<FigureNode>& playerFigureNodes() {
    return kNodes;
}

int figureIndex(uint32_t id) {
    for (size_t i = 0; i < kNodes.size(); ++i) {
        if (kNodes[i].id == id) {
            return int(i);
        }
    }
    return -1;
}

// The rig must be empty, since parent and bone indices count from 0.
int buildPlayerFigure(DelMorRig& rig, int nodes) {
    for (const FigureNode& n : kNodes) {
        rig.node(n.id, n.parent, n.at);
    }
    for (int i = kFigureNodes; i < nodes; ++i) {
        // Reaches 0 at the eighth node from the end: with 100 nodes, 23 to 91 get made-up ids and
        // 92 to 99 take spares 0 to 7.
        const int spare = i - (nodes - 8);
        const uint32_t id = spare >= 0 ? kSpareUpperIds[spare] : 0x00F1D000u + uint32_t(i);
        rig.node(id, kRoot, {0, 0, float(i % 7)});
    }
    rig.nodeAt(kRoot).MorphTargetCount = 3;
    const int model = rig.model(kFigureModelId, kRoot);
    for (int i = 0; i < nodes; ++i) {
        // The root has no parent, so its bone gets 255 instead.
        rig.bone(model, i, i ? uint32_t(rig.nodeAt(i).Parent) : 255u, 0x1);
    }
    return model;
}
