#pragma once
// The close-up on a keypad or a card reader: the game frozen, the HUD hidden and the view taken
// from the arm animation's camera nodes, the player plays the arm animation in front of the
// object whose action helper was used, then stands back and lets the object act.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/Qen/Qen.h"

// Arm animations a switch or a script asks for, and the player animations they play.
enum : uint32_t {
    ZVBHV_PLR_ARM_KEYPAD = 2,
    ZVBHV_PLR_ARM_13 = 13,
    ZVBHV_PLR_ARM_14 = 14,
    ZVBHV_PLR_ARM_SWIPECARD = 16,
    ZVBHV_PLR_ARM_17 = 17,
    // Settings words 78.. hold the value each arm id sends its object.
    ZVBHV_PLR_ARM_VALUES = 18,
};

// The skeleton node that holds the swipe card.
constexpr uint32_t ZVBHV_PLR_NODE_CARDHAND = 0xEF4AFFD3u;

class ZVBhv_PlayerState_CloseUp : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_CLOSEUP;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int Init() override;
    int Shut() override;
    // Entered only through the player's close-up request.
    int CheckConditions() override { return 0; }
    int Update60() override;

    // The player animation of an arm id.
    static uint32_t ArmAnimation(uint32_t arm);

    int32_t Phase = 0; // 1: the arm animation is done
    // The helper's own object: it acts once the arm animation is over.
    sQENKEPTOBJECT Target;
    MTH_VECTOR3 StandPoint{};
    int32_t Placed = 0; // the stand point was found

private:
    void ShowSwipeCard();
    void Place(sQENOBJECT* parent);
};
