// The global engine: game clock, speed, pause and elapsed-time coefficient across levels.

#include "CORE/Qen/Qen.h"

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Qen/Qen_ISP.h"

// Holds the clock switch and game speed in a record reached through one current pointer.
// qenGE_Create does not install its record; qenGE_SetCurrent must follow. A requested speed waits
// in PendingSpeed until qenGE_ApplyPendingSpeed, which qenGL_Update calls before it scales the
// frame time, so one update does not mix two speeds. With no record current, the setters change
// nothing and the getters answer 0 for the clock and 1.0 for the speed.
sGLOBAL_ENGINE* qenGlobalEngine = nullptr;

sGLOBAL_ENGINE* qenGE_Create(sMEMX* memx) {
    auto* g = static_cast<sGLOBAL_ENGINE*>(
        memxAllocate(int(sizeof(sGLOBAL_ENGINE)), "QEN_GLOBAL_ENGINE", __FILE__, __LINE__, memx));
    hlpTRACE2("Mem: QEN_GLOBAL_ENGINE is %ld", long(sizeof(sGLOBAL_ENGINE)));
    if (!g) {
        return nullptr;
    }
    *g = sGLOBAL_ENGINE{memx, 0, 1.0f, 1.0f, 1.0f, 1, 0};
    return g;
}

sGLOBAL_ENGINE* qenGE_SetCurrent(sGLOBAL_ENGINE* engine) {
    sGLOBAL_ENGINE* previous = qenGlobalEngine;
    qenGlobalEngine = engine;
    return previous;
}

sGLOBAL_ENGINE* qenGE_GetCurrent() {
    return qenGlobalEngine;
}

int qenGE_Initialize() {
    if (qenGlobalEngine) {
        qenISP_ResetHitRayCache();
    }
    return 1;
}

void qenGE_Start() {}
void qenGE_Update(float) {}
void qenGE_End() {}
void qenGE_Release() {}

void qenGE_Destroy(sGLOBAL_ENGINE* engine) {
    if (!engine) {
        return;
    }
    // The current pointer is dropped before the memory goes, so the getters fall back to their
    // defaults instead of reading a freed record.
    if (qenGlobalEngine == engine) {
        qenGlobalEngine = nullptr;
    }
    void* record = engine;
    memxFree(record, engine->pMemx);
}

void qenGE_SetGameClock(int on) {
    if (qenGlobalEngine) {
        qenGlobalEngine->GameClock = on;
    }
}

int qenGE_GetGameClock() {
    return qenGlobalEngine ? qenGlobalEngine->GameClock : 0;
}

// qenGE_GetGameSpeed keeps returning the old speed until the next apply; of two requests before
// it, the later wins.
int qenGE_SetGameSpeed(float speed) {
    if (qenGlobalEngine) {
        qenGlobalEngine->PendingSpeed = speed;
        qenGlobalEngine->SpeedChangePending = 1;
    }
    return 1;
}

float qenGE_GetGameSpeed() {
    return qenGlobalEngine ? qenGlobalEngine->GameSpeed : 1.0f;
}

void qenGE_ApplyPendingSpeed() {
    if (qenGlobalEngine && qenGlobalEngine->SpeedChangePending) {
        qenGlobalEngine->GameSpeed = qenGlobalEngine->PendingSpeed;
        qenGlobalEngine->SpeedChangePending = 0;
    }
}
