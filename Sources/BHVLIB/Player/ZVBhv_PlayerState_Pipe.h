#pragma once
// Climbing a vertical pipe hand over hand: the ladder's twin without rungs (no snapping, no
// ceiling test), getting off at the top into a crouch.

#include "BHVLIB/Player/ZVBhv_PlayerState_Ladder.h"

class ZVBhv_PlayerState_Pipe : public ZVBhv_PlayerState_Attached {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_SETTING_PIPE;

    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;

    // The pipe's wall has ended: the top is reached.
    int MustGetOff();

    // One player climbs: the loop count lives in the class.
    static int32_t LoopCount;

protected:
    int StoredLoops() const override { return LoopCount; }
    void StoreLoops(int32_t n) override { LoopCount = n; }

private:
    int ClimbingUp();
    int ClimbingDown();
    int GettingOff();
};
