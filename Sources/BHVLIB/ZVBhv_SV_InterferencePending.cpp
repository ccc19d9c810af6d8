// The interference's minimal bodies until the effect itself is built: its module replaces this
// file.

#include "BHVLIB/ZVBhv_SV_Interference.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING ZVBhv_SV_Interference::ZVBhv_SV_Interference() = default;
DV_PENDING void ZVBhv_SV_Interference::OnStartGame() {}
DV_PENDING void ZVBhv_SV_Interference::OnUpdate(float) {}
DV_PENDING void ZVBhv_SV_Interference::OnEndGame() {}
