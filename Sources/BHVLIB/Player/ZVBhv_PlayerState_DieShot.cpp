/*
 * Maps the last shot and the surroundings to a death animation when the base's Init asks for one.
 * A blow or a repulse settles it and leaves the facing alone; otherwise stairs are tried before
 * the search for free room, and the body turns to the direction found. Update60 advances that turn
 * before the base's wait.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_DieShot.h"

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Shot.h"
#include "CORE/BLib/Mth.h"

namespace {

// The body turns to its fall in the same time whatever the angle.
constexpr float kTurnTime = 0.4f;

} // namespace

uint32_t ZVBhv_PlayerState_DieShot::ChooseAnimation() {
    ZVBhv_Player* p = player;
    switch (p->LastShot.ShootType) {
        case ZVBHV_SHOOT_BLOW:
            return ZVBHV_PLR_ANIM_DIE_BLOW;
        case ZVBHV_SHOOT_REPULSE:
            return ZVBHV_PLR_ANIM_DIE_BACK;
        default:
            break;
    }
    MTH_VECTOR3 dir{};
    unsigned flag = 0;
    uint32_t death;
    if (IsOnStairs(&dir, &flag)) {
        death = flag == 1 ? ZVBHV_PLR_ANIM_DIE_STAIRS2 : ZVBHV_PLR_ANIM_DIE_STAIRS1;
    } else if (GetDirection(&dir) == 1) {
        death = ZVBHV_PLR_ANIM_DIE_FORWARD;
    } else {
        death = mthRand() > 0.5f ? ZVBHV_PLR_ANIM_DIE_BACK : ZVBHV_PLR_ANIM_DIE_SIDE;
    }
    p->LerpXYAngle(GetAngleInPlayerCoord(dir), kTurnTime, 0);
    return death;
}

int ZVBhv_PlayerState_DieShot::Update60() {
    player->Update60XYAngle(1.0f);
    return ZVBhv_PlayerState_Die::Update60();
}
