/*
 * Declares a landing that differs from its siblings by the Kind table its overrides hand to the
 * base.
 */
#pragma once
// Landing from a fall backward.

#include "BHVLIB/Player/ZVBhv_PlayerState_Reception.h"

class ZVBhv_PlayerState_ReceptionB : public ZVBhv_PlayerState_Reception {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_RECEPTIONB;
    static const sZVBHVPLRRECEPTIONKIND Kind;

    int Init() override;
    int Shut() override;
    int Update60() override;
};
