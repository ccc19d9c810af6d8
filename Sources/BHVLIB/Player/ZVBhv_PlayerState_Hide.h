#pragma once
// Hiding: the player climbs into the hiding place it used (opening the door of its locker, if
// any), stays there under the place's fixed camera looking out, and climbs out again when the
// action is touched, when a hit arrives or when the locker turns busy.

#include <cstdint>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_PlayerCamera.h"
#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"
#include "CORE/Qen/Qen.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_HiddingPlace;

// Sub-states: entering asked (waiting for the hands), entering, hidden, leaving.
enum : int32_t {
    ZVBHV_PLR_HIDE_REQUESTED = 0,
    ZVBHV_PLR_HIDE_ENTERING = 1,
    ZVBHV_PLR_HIDE_HIDDEN = 2,
    ZVBHV_PLR_HIDE_LEAVING = 3,
};

// Bits of the hiding place's flag word.
enum : uint32_t {
    ZVBHV_HIDE_CONCEALS = 0x2,
    ZVBHV_HIDE_LETTERBOX_ENTER = 0x4,
    ZVBHV_HIDE_LETTERBOX_LEAVE = 0x8,
    ZVBHV_HIDE_LETTERBOX_HIDDEN = 0x10,
    ZVBHV_HIDE_CUT_ENTER = 0x20,
    ZVBHV_HIDE_CUT_LEAVE = 0x40,
    ZVBHV_HIDE_CUT_HIDDEN = 0x80,
};

// Bits of the state's flag word.
enum : uint32_t {
    ZVBHV_PLR_HIDE_HUDSHOWN = 0x2,
    ZVBHV_PLR_HIDE_CONCEALED = 0x100, // this state raised the concealed bits
};

class ZVBhv_PlayerState_Hide : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_HIDE;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_KEPT;

    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;

    uint32_t Flags = 0;
    ConsolePtr<ZVBhv_HiddingPlace> pHiddingPlace; // given by the player's hide request
    int32_t SubState = ZVBHV_PLR_HIDE_REQUESTED;
    // The record of the camera's hiding view last asked for.
    sZVBHVPLRCAMHIDDEN CameraRecord{};

private:
    // The place's setup; false (the place forgotten) once its object is gone.
    bool Setup(sPLRHIDINGPLACE* out);
    // Asks for the hiding view of a phase; a phase without its camera object asks nothing.
    void AskCamera(sQENOBJECT* camera, float yawLimit, float pitchLimit, float blend);
    // Both concealed bits.
    void Conceal(bool on);
    void ShowHud();
    // Hides the HUD when this state shows it.
    void HideHud();
    // The letterbox with the HUD hidden, or the normal overlay with the HUD shown.
    void Letterbox(bool on);
    int Leave();
    int Requested();
    int Entering();
    int Hidden();
    int Leaving();

    sQENKEPTOBJECT PlaceObject;
    // The phase ends with the animation it played; one that could not be played ends it at once.
    bool WaitsForAnim = false;
};
