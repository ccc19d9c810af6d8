#pragma once
// The back against a wall: pressed to it out of standing still, shuffling along it slowly or
// fast, standing or crouched, looking round its ends with the view moved aside and held, and
// stepping off it.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState_Along.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

// Whole-body animations of hugging a wall.
enum : uint32_t {
    ZVBHV_PLR_ANIM_ALONG_RIGHT = 20,
    ZVBHV_PLR_ANIM_ALONG_LEFT = 21,
    ZVBHV_PLR_ANIM_ALONG_RIGHT_CROUCHED = 23,
    ZVBHV_PLR_ANIM_ALONG_LEFT_CROUCHED = 24,
    ZVBHV_PLR_ANIM_ALONG_IDLE_CROUCHED = 25,
    ZVBHV_PLR_ANIM_ALONG_RIGHT_FAST = 81,
    ZVBHV_PLR_ANIM_ALONG_LEFT_FAST = 82,
    ZVBHV_PLR_ANIM_ALONG_RIGHT_CROUCHED_FAST = 83,
    ZVBHV_PLR_ANIM_ALONG_LEFT_CROUCHED_FAST = 84,
    ZVBHV_PLR_ANIM_ALONG_ENTER = 85,
    ZVBHV_PLR_ANIM_ALONG_LEAVE = 86,
    ZVBHV_PLR_ANIM_ALONG_ENTER_CROUCHED = 91,
    ZVBHV_PLR_ANIM_ALONG_LEAVE_CROUCHED = 92,
    ZVBHV_PLR_ANIM_ALONG_CROUCHDOWN = 93,
    ZVBHV_PLR_ANIM_ALONG_STANDUP = 94,
    ZVBHV_PLR_ANIM_ALONG_IDLE = 359,
};

// The steps against the wall.
enum : int32_t {
    ZVBHV_PLR_ALONG_IDLE = 0,
    ZVBHV_PLR_ALONG_STANDUP = 1,
    ZVBHV_PLR_ALONG_CROUCHDOWN = 2,
    ZVBHV_PLR_ALONG_MOVELEFT = 3,
    ZVBHV_PLR_ALONG_MOVERIGHT = 4,
    ZVBHV_PLR_ALONG_LEFTEND = 5,
    ZVBHV_PLR_ALONG_RIGHTEND = 6,
    ZVBHV_PLR_ALONG_LEAVE = 7,
};

// Bit of the posture flags.
constexpr int32_t ZVBHV_PLR_ALONG_CROUCHED = 0x1;

class ZVBhv_PlayerState_AlongS : public ZVBhv_PlayerState_Along {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_ALONGS;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_CHOSEN;

    ZVBhv_PlayerState_AlongS();
    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;
    // 1 when there is room to stand up where the player is.
    int CheckVolumeStraight();

    float EntryTimer = 0.0f;
    int32_t PostureFlags = 0;
    int32_t SubState = ZVBHV_PLR_ALONG_IDLE;

protected:
    // The sideways range table, play speeds and distances the shuffle reads back.
    void WriteTable();
    // Whether the hug goes on; else steps off when there is room.
    void CheckLeave();
    void LockView();
    int AgainstWall();
    int ChangePosture(uint32_t animId, ZVBHV_PLR_VOLUME_TYPE volume, bool crouched);
    int Shuffle(int side);
    int AtEnd(int side);
    int Leave();
    // A takedown from the wall; answers the switch, or 0.
    int TryTakedown();
    // The posture changed at once at a wall's end.
    void SetPosture(bool crouched);
    bool Crouched() const { return (PostureFlags & ZVBHV_PLR_ALONG_CROUCHED) != 0; }
    bool EntryPlaying() const;
};
