#pragma once
// Shake requests (explosions, hits, guns, cut-scenes) turned into the graphics context's camera
// shake and the first controller's two rumble motors, which rest after a long rumble.

#include <cstdint>

#include "CORE/Input/Inp.h"

constexpr int SHAKER_REQUESTS = 5;
constexpr int SHAKER_MOTORS = 2;

enum : uint32_t {
    // The failure screen stops every shake and rumble.
    SHAKER_STOPPED = 0x1,
};

class ZVBhv_Shaker {
public:
    // An amplitude of 0 resets the shaker; a request weaker than every running one is ignored.
    void Set(float amplitude, float time);
    void SetRumble(INP_RUMBLE_MOTOR motor, float level, float time);
    void OnStartGame();
    void OnUpdate(float dt);
    void OnEndGame();
    void Stop() { Flags |= SHAKER_STOPPED; }

    float Amplitude[SHAKER_REQUESTS] = {};
    float TimeLeft[SHAKER_REQUESTS] = {};
    float Decay[SHAKER_REQUESTS] = {};
    struct sMOTOR {
        float TimeLeft;
        float Level;
    } Motors[SHAKER_MOTORS] = {};
    uint32_t Flags = 0;
    float ContinuousTime = 0.0f;
    float QuietTime = 0.0f;
};

// Script natives: a shake of the game's view and of the menus' model viewer.
void gmnSetShake(float amplitude, float time);
void gmnSetShakeCom(float amplitude, float time);
