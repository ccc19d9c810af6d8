#pragma once
// The combat effects whose creators are not built yet (impact flashes, body-part particles, leg
// trails, power fists) are reached through their declared interfaces; the minimal bodies
// (CombosFXPending.cpp) are weak, build and spawn nothing, and report each call here so tests
// can follow requests, re-arms and removals. The effects' own definitions replace them.

// Receives each call with its type (the phase for SpawnOCParticles, -1 when none).
using COMBOSFX_PENDING_RECORDER = void (*)(void* user, const char* call, int type, float value);

// Installs a recorder (null: none); returns the previous one.
COMBOSFX_PENDING_RECORDER combosFxPendingInstall(COMBOSFX_PENDING_RECORDER recorder, void* user);
void combosFxPendingCall(const char* call, int type, float value = 0.0f);
