#include "BHVLIB/Player/ZVBhv_PlayerCondition.h"

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Qen/Qen_GL.h"

uint32_t ZVBhv_Condition::sFlags = 0;

ZVBhv_Condition::ZVBhv_Condition() : state(ZVBHV_CONDITION_UNKNOWN), flags(0) {
    sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_BITS);
}

void ZVBhv_PlayerCondition::SetPlayer(ZVBhv_Player* p) {
    player = p;
    object = p ? p->GetObject() : nullptr;
}

int ZVBhv_PlayerCondition_PreviousState::Evaluate(void* param) {
    Answer(player->GetPreviousState() == static_cast<ZVBhv_PlayerState*>(param));
    return state;
}

int ZVBhv_PlayerCondition_NextState::Evaluate(void* param) {
    Answer(player->GetNextState() == static_cast<ZVBhv_PlayerState*>(param));
    return state;
}

int ZVBhv_PlayerCondition_CurrentState::Evaluate(void* param) {
    Answer(player->GetCurrentState() == static_cast<ZVBhv_PlayerState*>(param));
    return state;
}

int ZVBhv_PlayerCondition_GodModeTouched::Evaluate(void*) {
    // Every touch is consumed, so the pad is asked first.
    const int touched =
        ZVBhv_GameManager::Input.IsButtonTouched(player->GetPlayerID(), ZVBHV_INPUT_BUTTON_GODMODE);
    Answer(touched && (bhvGlobalFlags & BHV_GFLAG_GODMODE) && qenGL_GetInputFocus() == object);
    return state;
}
