#pragma once
// Lip-sync: a speaker's mouth morph weight follows the curve carried by a spoken sound.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

struct sGDBSND;
struct QEN_OBJECT_DELMORMESH;

struct sAnmLipSync {
    ConsolePtr<sGDBSND> pSound;
    ConsolePtr<float> pWeight; // the driven morph weight inside the model object
    float Time;                // seconds since the start
};
static_assert(sizeof(sAnmLipSync) == 12);

bool anmLipSyncStart(sAnmLipSync* record, sGDBSND* sound, struct QEN_OBJECT_DELMORMESH* mesh,
                     int model, int morph);
// The weight written: 0 once the curve has ended.
float anmLipSyncUpdate(sAnmLipSync* record, float dt);
