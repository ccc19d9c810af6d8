#pragma once
// What the player's fuzz targets share: the behaviour library registered once, a level engine
// for one input whose world the target builds, the player behaviour on a new object, and the
// level's end, which leaves no player, no dynamic tree and no world behind for the next input.
#include "FuzzEngine.h"
#include "FuzzHost.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"

class FuzzPlayerLevel {
public:
    // Engine tables the targets use unless they ask for more.
    static sQENENGINECONFIG Config() {
        sQENENGINECONFIG config{};
        config.TagCount = 16;
        config.ObjectCount = 64;
        config.BehaviourCount = 64;
        config.SharedDataCount = 4;
        config.XNodeCount = 48;
        config.StaticDataSize = 64 * 1024;
        return config;
    }

    // The world is built into the level's pool by the target, then started and run.
    template <class BuildWorld>
    FuzzPlayerLevel(const sQENENGINECONFIG& config, BuildWorld build)
        : level(16 * 1024 * 1024, (RegisterLibrary(), config)) {
        if (!level.engine) {
            return;
        }
        qenISP_SetDynamicBVTSize(64);
        build(&level.pool);
        qenISP_StartLevel();
        level.engine->Flags |= QEN_ENFLAG_RUNNING;
    }
    ~FuzzPlayerLevel() {
        if (!level.engine) {
            return;
        }
        ZVBhv_Player::nPlayers = 0;
        ZVBhv_Player::pZVPlayers[0] = nullptr;
        qenISP_BVT_EndGame();
        qenISP_EndLevel();
        qenISP_Reset(1);
    }
    FuzzPlayerLevel(const FuzzPlayerLevel&) = delete;
    FuzzPlayerLevel& operator=(const FuzzPlayerLevel&) = delete;

    bool Ready() const { return level.engine != nullptr; }

    // A new object of the tag carrying the player, loaded and started; null when the engine
    // has no room for it.
    static sQENOBJECT* StartPlayer(int tag) {
        sQENOBJECT* o = qenOB_Create(QEN_OBJECT_XNODE, tag, 0);
        if (!o || qenBH_Attach(o, &ZVBhv_Player::UCID) != 1) {
            return nullptr;
        }
        for (QEN_EVENT e : {QEN_EVENT_AFTERLOAD, QEN_EVENT_STARTGAME, QEN_EVENT_POSTSTARTGAME}) {
            qenEV_Send(o, e, nullptr, 0, 0);
        }
        return o;
    }

    FuzzEngine level;

private:
    static void RegisterLibrary() {
        static sQENBEHAVIOURLIB library{};
        static const bool registered = [] {
            fuzzHostReady();
            bhvLib_Initialize(0, &library);
            qenBL_SetBehaviourLibrary(&library);
            qenBL_RegisterBehaviours();
            return true;
        }();
        (void)registered;
    }
};
