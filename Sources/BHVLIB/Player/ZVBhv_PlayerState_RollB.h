#pragma once
// A dodge roll backward, entered by scripts.

#include "BHVLIB/Player/ZVBhv_PlayerState_Roll.h"

class ZVBhv_PlayerState_RollB : public ZVBhv_PlayerState_Roll {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_ROLLB;
    static const sZVBHVPLRROLLKIND Kind;

    int Init() override;
    int Shut() override;
    int Update60() override;
};
