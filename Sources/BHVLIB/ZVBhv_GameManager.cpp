#include "BHVLIB/ZVBhv_GameManager.h"

uint32_t ZVBhv_GameManager::GlobalPauseCount = 0;
ZVBHV_GM_PLAYERDATA ZVBhv_GameManager::PlayerData{};
ZVBhv_Input ZVBhv_GameManager::Input;

namespace {
cGAMEMANAGERSERVICES gMinimal;
cGAMEMANAGERSERVICES* gServices = &gMinimal;
} // namespace

cGAMEMANAGERSERVICES* gameManagerServicesInstall(cGAMEMANAGERSERVICES* services) {
    cGAMEMANAGERSERVICES* previous = gServices;
    gServices = services ? services : &gMinimal;
    return previous;
}

void GM_RegisterSpawnedObject(ZVBhv_Basic* bhv) {
    gServices->RegisterSpawnedObject(bhv);
}

void GM_UnregisterSpawnedObject(ZVBhv_Basic* bhv) {
    gServices->UnregisterSpawnedObject(bhv);
}
