#pragma once
// What the HUD's fuzz targets share: the behaviour library registered once a process, the small
// engine an input runs in, and the player object the HUD reads its figures from.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"

#include <cstddef>
#include <cstdlib>

// The host, the behaviour library (and, when asked, the maths tables), once a process.
inline void fuzzHudReady(bool maths = false) {
    static sQENBEHAVIOURLIB library{};
    static bool ready = false;
    if (!ready) {
        fuzzHostReady();
        bhvLib_Initialize(0, &library);
        qenBL_SetBehaviourLibrary(&library);
        qenBL_RegisterBehaviours();
        ready = true;
    }
    static bool mathsReady = false;
    if (maths && !mathsReady) {
        mthInitializeModule();
        mathsReady = true;
    }
}

// A few tags, objects, behaviours and nodes: the HUD needs the player and a handful of targets.
inline sQENENGINECONFIG fuzzHudEngineConfig() {
    sQENENGINECONFIG c{};
    c.TagCount = 8;
    c.ObjectCount = 8;
    c.BehaviourCount = 8;
    c.XNodeCount = 8;
    c.StaticDataSize = 1024;
    return c;
}
constexpr size_t kFuzzHudArena = 4 * 1024 * 1024;

// The player, made in the input's engine and named the level's first: the engine is sized for
// it, so failing to make it is the harness's fault.
inline ZVBhv_Player* fuzzHudPlayer() {
    sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, 1, 0);
    if (!o || qenBH_Attach(o, &ZVBhv_Player::UCID) != 1) {
        std::abort();
    }
    auto* player = static_cast<ZVBhv_Player*>(o->pBehaviour->pInstance);
    ZVBhv_Player::pZVPlayers[0] = player;
    return player;
}
