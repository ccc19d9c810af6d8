#pragma once
// The flash a drone's shield shows where it is hit. Held by value by the drone; only what the
// drone uses is declared here, and its bodies are minimal until the effect itself is built
// (they keep the owner and the time asked for).

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"
#include "CORE/Qen/Qen.h"

class ZVBhv_Drone_Shoot_FX {
public:
    ZVBhv_Drone_Shoot_FX();
    void OnStartGame(sQENOBJECT* owner);
    // Starts the effect for the time (0.5 s when not positive).
    void Spawn(float time);
    void OnUpdate(float dt);
    void OnEndGame();

    ConsolePtr<sQENOBJECT> pOwner = nullptr;
    uint32_t Active = 0; // wants its update
    float Time = 0.0f;
    uint32_t Spawns = 0;
};
