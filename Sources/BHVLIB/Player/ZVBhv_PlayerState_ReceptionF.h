#pragma once
// Landing from a fall forward: the walk carries on through the landing while forward is held,
// and letting go ends it at once.

#include "BHVLIB/Player/ZVBhv_PlayerState_Reception.h"

class ZVBhv_PlayerState_ReceptionF : public ZVBhv_PlayerState_Reception {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_RECEPTIONF;
    static const sZVBHVPLRRECEPTIONKIND Kind;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;
};
