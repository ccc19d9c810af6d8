#include "BHVLIB/Player/ZVBhv_PlayerState.h"

#include "BHVLIB/Player/ZVBhv_Player.h"

int32_t ZVBhv_PlayerState::SearchState = 0;
int32_t ZVBhv_PlayerState::bCanEquipWeapon = 0;

ZVBhv_PlayerState::ZVBhv_PlayerState()
    : object(nullptr), player(nullptr), anim(nullptr), sound(nullptr) {
    SearchState = 0;
}

ZVBhv_PlayerState::~ZVBhv_PlayerState() = default;

void ZVBhv_PlayerState::SetPlayer(ZVBhv_Player* p) {
    player = p;
    object = p ? p->GetObject() : nullptr;
    anim = p ? &p->Anim : nullptr;
    sound = p ? &p->Sound : nullptr;
}

void ZVBhv_PlayerState::LoadSettings(ZVBHV_PLR_SETTING_EVENT event) {
    player->SaveSettings();
    player->ThreadCall(event);
}

void ZVBhv_PlayerState::RestoreSettings() {
    player->RestoreSettings();
}
