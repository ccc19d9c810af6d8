// The infra-red trail's minimal bodies until the effect itself is built: its module replaces
// this file.

#include "BHVLIB/ZVBhv_SV_Drone_IR.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING ZVBhv_SV_Drone_IR::ZVBhv_SV_Drone_IR() = default;
DV_PENDING void ZVBhv_SV_Drone_IR::OnStartGame() {
    Draws = 0;
}
DV_PENDING void ZVBhv_SV_Drone_IR::GetMaster(sQENOBJECT* owner) {
    pOwner = owner;
}
DV_PENDING void ZVBhv_SV_Drone_IR::OnUpdate(float) {}
DV_PENDING void ZVBhv_SV_Drone_IR::Draw() {
    ++Draws;
}
DV_PENDING void ZVBhv_SV_Drone_IR::OnEndGame() {
    pOwner = nullptr;
}
