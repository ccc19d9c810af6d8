// The shield flash's minimal bodies until the effect itself is built: its module replaces this
// file.

#include "BHVLIB/ZVBhv_Drone_Shoot_FX.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING ZVBhv_Drone_Shoot_FX::ZVBhv_Drone_Shoot_FX() = default;
DV_PENDING void ZVBhv_Drone_Shoot_FX::OnStartGame(sQENOBJECT* owner) {
    pOwner = owner;
    Active = 0;
    Spawns = 0;
}
DV_PENDING void ZVBhv_Drone_Shoot_FX::Spawn(float time) {
    Time = time > 0.0f ? time : 0.5f;
    Active = 1;
    ++Spawns;
}
DV_PENDING void ZVBhv_Drone_Shoot_FX::OnUpdate(float dt) {
    Time -= dt;
    if (Time <= 0.0f) {
        Active = 0;
    }
}
DV_PENDING void ZVBhv_Drone_Shoot_FX::OnEndGame() {
    pOwner = nullptr;
    Active = 0;
}
