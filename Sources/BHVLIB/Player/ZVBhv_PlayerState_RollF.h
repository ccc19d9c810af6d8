#pragma once
// A dodge roll forward, entered by scripts.

#include "BHVLIB/Player/ZVBhv_PlayerState_Roll.h"

class ZVBhv_PlayerState_RollF : public ZVBhv_PlayerState_Roll {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_ROLLF;
    static const sZVBHVPLRROLLKIND Kind;

    int Init() override;
    int Shut() override;
    int Update60() override;
};
