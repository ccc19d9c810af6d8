#pragma once
// States whose behaviour comes with later parts. Each already knows the settings event and the
// collision volume its entry will ask for. Until its behaviour lands it refuses to be entered,
// and when a script, a load or a landing enters it anyway it loads nothing and hands the player
// to standing on its first tick, so that the player is never stuck.

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

// 1 when the recorder of the pending parts lets the state be entered (never outside tests).
int plrStatePendingAccepts(const ZVBhv_PlayerState* state);
// Forces the stick conditions false and switches to standing; answers the switch.
int plrStatePendingHandOver(ZVBhv_PlayerState* state);

template <class Base, int Event, int Volume> class ZVBhv_PlayerState_Pending : public Base {
public:
    static constexpr int SettingsEvent = Event;
    static constexpr int VolumeKind = Volume;
    int CheckConditions() override { return plrStatePendingAccepts(this) ? 0 : 1; }
    int Update60() override { return plrStatePendingHandOver(this); }
};
