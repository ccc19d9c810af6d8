#pragma once
// The infra-red trail a drone leaves for the player's vision device. Held by value by the
// drone; only what the drone uses is declared here, and its bodies are minimal until the
// effect itself is built (they keep the owner and count the draws, which is what the drone's
// own behaviour decides).

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"
#include "CORE/Qen/Qen.h"

class ZVBhv_SV_Drone_IR {
public:
    ZVBhv_SV_Drone_IR();
    void OnStartGame();
    // Stores the owner.
    void GetMaster(sQENOBJECT* owner);
    void OnUpdate(float dt);
    void Draw();
    void OnEndGame();

    ConsolePtr<sQENOBJECT> pOwner = nullptr;
    uint32_t Draws = 0;
};
