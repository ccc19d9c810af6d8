#pragma once
// The interference a security device shows while the player's vision device looks at it. Held
// by value by its owner; only what owners use is declared here, and its bodies are minimal
// until the effect itself is built.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"
#include "CORE/Qen/Qen.h"

class ZVBhv_SV_Interference {
public:
    ZVBhv_SV_Interference();
    void OnStartGame();
    void OnUpdate(float dt);
    void OnEndGame();

    // Written by the owner at its start.
    float Strength = 0.0f;
    ConsolePtr<sQENOBJECT> pOwner = nullptr;
    uint32_t Glow = 0;
};
