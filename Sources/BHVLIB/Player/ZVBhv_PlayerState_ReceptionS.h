#pragma once
// Landing from a fall straight down, or off a ladder or a pipe.

#include "BHVLIB/Player/ZVBhv_PlayerState_Reception.h"

class ZVBhv_PlayerState_ReceptionS : public ZVBhv_PlayerState_Reception {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_RECEPTIONS;
    static const sZVBHVPLRRECEPTIONKIND Kind;

    int Init() override;
    int Shut() override;
    int Update60() override;
};
