#pragma once
// Searching a container or a body while the action is held: the player crouches at it, the
// HUD's search gauge runs, and what is found is shown and collected. At the easiest difficulty
// the search goes on after each find until the searchable is empty.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/Qen/Qen.h"

class ZVBehaviour;

// Whole-body animations of the search.
enum : uint32_t {
    ZVBHV_PLR_ANIM_SEARCH_BODY = 288,
    ZVBHV_PLR_ANIM_SEARCH_LOW = 244,
    ZVBHV_PLR_ANIM_SEARCH_DRAWER = 241,
    ZVBHV_PLR_ANIM_SEARCH_HIGH = 247,
};

// Bit of the search's flag word: the search is over, the next tick leaves.
constexpr uint32_t ZVBHV_PLR_SEARCH_OVER = 0x1;

class ZVBhv_PlayerState_Search : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_SEARCH;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CROUCH;

    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;
    void Update(float dt) override;

    uint32_t Flags = 0;
    // The helper offered and its searchable, forgotten when their objects go.
    sQENKEPTOBJECT Helper;
    sQENKEPTOBJECT Searchable;
    int32_t Over = 0;
    int32_t Kind = 0;

private:
    // The searchable's behaviour while its object lives and it is one; else null.
    ZVBehaviour* SearchableBhv() const;
    void End();
    int LeaveByKind();
    // The searchable offered was of no use: nothing is asked of it and the first tick leaves.
    bool Refused = false;
};
