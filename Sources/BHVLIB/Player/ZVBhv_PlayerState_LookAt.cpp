#include "BHVLIB/Player/ZVBhv_PlayerState_LookAt.h"

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen.h"

namespace {

bool IsKind(ZVBehaviour* bhv, eBHVCLASS index) {
    const sQENZVCLASS* cls = bhvClassRecord(index);
    return bhv && cls && bhv->IsKindOf(*cls);
}

// The look-at object of the marker whose helper the HUD offers (null: none).
sQENOBJECT* OfferedLookAt() {
    ZVBehaviour* offered = ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper;
    if (!IsKind(offered, BHVCLASS_Helper)) {
        return nullptr;
    }
    sQENOBJECT* owner = plrHelperLinkedObject(reinterpret_cast<ZVBhv_Helper*>(offered));
    ZVBehaviour* marker = owner ? bhvInstance(owner) : nullptr;
    return IsKind(marker, BHVCLASS_ActionHint) ? plrActionHintLookAt(marker) : nullptr;
}

} // namespace

int ZVBhv_PlayerState_LookAt::CheckConditions() {
    return player->CondGotoLookAt.IsTrue() ? 0 : 1;
}

int ZVBhv_PlayerState_LookAt::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_LOOKAT);
    // The request is used up here: while the marker stays offered it would bring the player
    // straight back from standing and act on the point every tick.
    p->StatusFlags &= ~uint32_t(PLR_STATUS_LOOKAT);
    sQENOBJECT* target = OfferedLookAt();
    if (!target) {
        return 0;
    }
    ZVBehaviour* bhv = bhvInstance(target);
    if (IsKind(bhv, BHVCLASS_BoxPassageHint)) {
        p->PlayHint(*reinterpret_cast<ZVBhv_BoxPassageHint*>(bhv));
        p->CondPlayHint.Set(ZVBHV_CONDITION_TRUE);
        p->SetState(&p->StatePlayHint, 0);
        return 0;
    }
    qenEV_Send(target, QEN_EVENT_ACTION, p->GetObject(), 0, 0);
    return 0;
}

int ZVBhv_PlayerState_LookAt::Shut() {
    RestoreSettings();
    return 0;
}

int ZVBhv_PlayerState_LookAt::Update60() {
    ZVBhv_Player* p = player;
    SetCrouchState();
    if (p->CondCrouchPressed.IsTrue()) {
        ClearMovesForStayC();
        p->SetState(&p->StateStayC, 0);
    } else {
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
    }
    return 0;
}
