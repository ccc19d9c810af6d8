#pragma once
// The first half of a takedown from behind: the world freezes around the player and the guard
// while the HUD's prompt asks for a sequence of stick moves, and its verdict picks the
// takedown, the place and the facing the takedown state then plays.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

class ZVBhv_NpcNg;
struct sBHLACTIONINFO;

class ZVBhv_PlayerState_FatalityCombos : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_FATALITYCOMBOS;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    int CheckConditions() override;
    int Update60() override;
    void Update(float dt) override;

    // The guard the HUD's record offers for a takedown, or null: the HUD may still show an
    // older record, whose helper need not be a guard at all.
    static ZVBhv_NpcNg* GuardOf(const sBHLACTIONINFO& record);

    ZVBhv_NpcNg* pGuard = nullptr;
    // 1 once the combo has handed the frozen world over to the takedown.
    static int bNormalShut;
};
