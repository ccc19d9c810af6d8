#pragma once
// The plasma attack: the player rises in slow motion while two plasma balls grow in its hands,
// then a blast in front of it hits everything around.

#include <cstdint>

#include "BHVLIB/Player/ZVBhv_PlayerState.h"
#include "BHVLIB/Player/ZVBhv_PlayerVolume.h"

struct sMTHMATRIX43;
class ZVBhv_ProjectilePlasmaCannon;

class ZVBhv_PlayerState_Fusion : public ZVBhv_PlayerState {
public:
    static constexpr int SettingsEvent = ZVBHV_PLR_NO_SETTINGS;
    static constexpr int VolumeKind = ZVBHV_PLR_VOLUME_STAND;

    int CheckConditions() override;
    int Init() override;
    int Shut() override;
    int Update60() override;
    // Keeps the held balls on the hands; the player runs it every frame whatever its state.
    void PlasmaUpdate();

    // What the attack keeps between ticks; one player at a time.
    enum : int { kStart = 0, kRunning = 1, kFinished = 2 };
    enum : int { kGrowing = 0, kCharging = 1, kLanding = 2 };
    static int32_t State;
    static int32_t SubState;
    static float Timer;
    static float HeightInit;
    static float HeightMax;
    static ZVBhv_ProjectilePlasmaCannon* pPlasma[2];
    static uint32_t lastcol;
    static float lastradius;

private:
    ZVBhv_ProjectilePlasmaCannon* PlasmaInit(const sMTHMATRIX43& m, uint32_t colour, float radius);
    void PlasmaSet(ZVBhv_ProjectilePlasmaCannon* ball, const sMTHMATRIX43& m, uint32_t colour,
                   float radius);
    void SpawnParticle(const MTH_VECTOR3& position, float height);
    // Ends the slow motion, the low pitch and the game manager's flag the charge raised.
    static void EndSlowMotion();
    void DestroyBalls();
};
