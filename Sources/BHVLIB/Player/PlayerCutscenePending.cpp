/*
 * Reports the cut-scene camera calls by name without touching the camera passed in, and hands out
 * the swipe card that was last stored.
 */
#include "BHVLIB/Player/PlayerCutscenePending.h"

#include "BHVLIB/Player/PlayerPending.h"

#define DV_PENDING __attribute__((weak))

namespace {

// Borrowed: the pointer is stored and returned here, not freed.
ZVBhv_Linker* gSwipeCard = nullptr;

} // namespace

DV_PENDING void plrCutsceneCamSendDone(ZVBhv_SimpleCutsceneCam*) {
    plrPendingCall("CutsceneCam.SendDone");
}

DV_PENDING void plrCutsceneCamMarkFinished(ZVBhv_SimpleCutsceneCam*) {
    plrPendingCall("CutsceneCam.MarkFinished");
}

DV_PENDING void plrCutsceneCamSetAlreadyIn(int on) {
    plrPendingCall("CutsceneCam.AlreadyIn", on);
}

void plrPendingSetSwipeCard(ZVBhv_Linker* card) {
    gSwipeCard = card;
}

DV_PENDING ZVBhv_Linker* plrSwitchSwipeCard() {
    return gSwipeCard;
}
