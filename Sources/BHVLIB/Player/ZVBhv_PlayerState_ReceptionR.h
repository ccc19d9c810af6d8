#pragma once
// Landing from a fall to the right.

#include "BHVLIB/Player/ZVBhv_PlayerState_Reception.h"

class ZVBhv_PlayerState_ReceptionR : public ZVBhv_PlayerState_Reception {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_RECEPTIONLR;
    static const sZVBHVPLRRECEPTIONKIND Kind;

    int Init() override;
    int Shut() override;
    int Update60() override;
};
