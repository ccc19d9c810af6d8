/*
 * Finds the object behind the helper that the HUD offers, and answers small class and geometry
 * questions about objects. The three lookups build on each other: the helper is read from the HUD
 * and checked by class, then its object or linked object is taken from it, so a null helper gives
 * null in the later ones too.
 */
#include "BHVLIB/Player/ZVBhv_PlayerActionLinks.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen.h"

ZVBehaviour* plrOfferedHelper() {
    ZVBehaviour* offered = ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper;
    return plrIsKindOf(offered, BHVCLASS_Helper) ? offered : nullptr;
}

sQENOBJECT* plrOfferedHelperObject() {
    ZVBehaviour* helper = plrOfferedHelper();
    return helper ? helper->GetObject() : nullptr;
}

sQENOBJECT* plrOfferedParent() {
    ZVBehaviour* helper = plrOfferedHelper();
    return helper ? plrHelperLinkedObject(reinterpret_cast<ZVBhv_Helper*>(helper)) : nullptr;
}

bool plrIsKindOf(ZVBehaviour* bhv, eBHVCLASS index) {
    if (!bhv) {
        return false;
    }
    uint8_t id[16];
    bhvClassIdBytes(index, id);
    // A level's classes chain to their bases; a guard against a looped chain all the same.
    int depth = 0;
    for (const sQENZVCLASS* c = &bhv->GetUCID(); c && depth < 32; c = c->pParent, ++depth) {
        if (std::memcmp(c->ClassId, id, sizeof id) == 0) {
            return true;
        }
    }
    return false;
}

MTH_VECTOR3 plrObjectRow(sQENOBJECT* object, int r) {
    const float* row = object->pVTable->GetXFormPtr(object)->Ref.m[r];
    return {row[0], row[1], row[2]};
}

MTH_VECTOR3 plrObjectPosition(sQENOBJECT* object) {
    MTH_VECTOR3 at{};
    object->pVTable->GetPosition(object, &at);
    return at;
}

float plrHorizontalTurn(const MTH_VECTOR3& from, const MTH_VECTOR3& to) {
    const float lf = std::sqrt(from.x * from.x + from.y * from.y);
    const float lt = std::sqrt(to.x * to.x + to.y * to.y);
    // The negated comparisons also catch NaN, so a zero, NaN or infinite direction leaves here
    // before the division.
    if (!(lf > 1e-6f) || !(lt > 1e-6f) || !std::isfinite(lf * lt)) {
        return 0.0f;
    }
    const float c = (from.x * to.x + from.y * to.y) / (lf * lt);
    // Rounding can carry the cosine just past 1, where acos would give NaN.
    const float a = std::acos(std::fmin(1.0f, std::fmax(-1.0f, c)));
    // The cross product gives the sign: from (1, 0) to (0, 1) it is 1, so the turn is plus a
    // quarter.
    return from.x * to.y - from.y * to.x > 0.0f ? a : -a;
}
