#pragma once
// The player's action targeting: once a frame it finds the action that what the player faces
// offers (an object behind an action helper, a grapple point, or a takedown from behind an
// unaware guard), hands it to the HUD and turns the action button into the request bits the
// states consume. It also places a takedown's animations between the walls around the guard.

#include <cstdint>

#include "BHVLIB/ZVBehaviour.h"
#include "CORE/BLib/MthTypes.h"
#include "Host/Memory/ConsolePtr.h"

class ZVBhv_Player;
class ZVBhv_PlayerCamera;
class ZVBhv_NpcNg;
struct sQENOBJECT;

// Disable flags: no target is chosen (a state holds it for its time).
constexpr uint32_t ZVBHV_PLR_TARGET_DISABLED = 0x1;
// Frame flags: the whole pass is suspended (the gear holds it); a takedown is possible this
// frame, so its charge is kept.
constexpr uint32_t ZVBHV_PLR_TARGET_SUSPENDED = 0x1;
constexpr uint32_t ZVBHV_PLR_TARGET_KEEPFATALITY = 0x2;

// Takedown ids of the placement that say the animation does not fit.
constexpr int32_t ZVBHV_PLR_FATALITY_NOROOM_A = 11;
constexpr int32_t ZVBHV_PLR_FATALITY_NOROOM_B = 12;

class ZVBhv_PlayerTarget {
public:
    ZVBhv_PlayerTarget();
    virtual ~ZVBhv_PlayerTarget();

    void Create(ZVBhv_Player* player);
    void Destroy();
    // Before the ticks: a shown action whose helper was switched off gives way, and its
    // request is withdrawn.
    void CheckStillActive();
    void Update(float dt, int ticks);
    void ResetFatality();

    // The camera's eye and look-at points.
    void GetFrom(MTH_VECTOR3* out) const;
    void GetAt(MTH_VECTOR3* out) const;
    // Raises the request of the record's action (or sends its object the action event).
    void ManageAction(sBHLACTIONINFO& record);

    // Tests on a record; the distance tests store the squared distance in it.
    int IsMaxDistanceOK(sBHLACTIONINFO& record);
    int IsDistanceOK(sBHLACTIONINFO& record);
    int IsHeadHeightOK(const sBHLACTIONINFO& record);
    static int IsLocked(const sBHLACTIONINFO& record);
    int IsAngleOK(const sBHLACTIONINFO& record) const;

    void SetRopeAlongActionInfo();
    void SetRopeCornerActionInfo();
    void SetRopeCeilingActionInfo();
    void SetFatalityActionInfo(ZVBhv_NpcNg* npc);

    // Places both takedowns for the guard of the HUD's current record.
    void UpdateFatality();
    // Fits the box min..max, turned by angle about z, into the rectangle {x upper, x lower,
    // y upper, y lower} around centre, shifting out from centre where that makes it fit; 0
    // when it does not fit.
    static int CheckBox(const MTH_VECTOR3& centre, MTH_VECTOR3* out, float angle,
                        const float* rectangle, MTH_VECTOR3 min, MTH_VECTOR3 max);
    // The free rectangle around a guard standing at `guard`, found with rays along the world
    // axis (0 x, 1 y) and across it: {x upper, x lower, y upper, y lower}, relative to it.
    void Rectangle(const MTH_VECTOR3& guard, int axis, float* rectangle);

    // The fatality ids of the combo takedown, by how little the charge has grown.
    static const int32_t FatalityLUT[10];

    ConsolePtr<sQENOBJECT> pObject;
    ConsolePtr<ZVBhv_Player> pPlayer;
    ConsolePtr<ZVBhv_PlayerCamera> pCamera;
    sBHLACTIONINFO Info{};
    uint32_t Flags = 0;
    // The takedown placement: where the player stands for the combo takedown, the world axis
    // towards the guard, where it stands for the direct one, both ids (-1: none placed), the
    // direction handed to the guard and one word nothing reads.
    MTH_VECTOR3 FatalityPosA{};
    MTH_VECTOR3 FatalityAxis{};
    MTH_VECTOR3 FatalityPosB{};
    int32_t FatalityA = -1;
    int32_t FatalityB = 0;
    uint32_t FatalityDirection = 0;
    uint32_t FatalityExtra = 0;
    uint32_t FrameFlags = 0;
    float Charge = 0.0f;
    uint32_t CombosLevelCopy[2] = {};
    uint32_t CombosLevel = 0;

private:
    // The steps of the pass between the hand-over's preparation and the HUD.
    bool FindHelperAction(const MTH_VECTOR3& from, const MTH_VECTOR3& at);
    bool FindTakedown(ZVBhv_NpcNg* guard);
    ZVBhv_NpcNg* NearestGuard() const;
    // Availability and execution of the HUD's record; dt grows the takedown's charge.
    void ManageCurrent(sBHLACTIONINFO& current, float dt, bool searchLatch);
    bool TakedownPossible(sBHLACTIONINFO& current);
    void Aim(sBHLACTIONINFO& current, MTH_VECTOR3 from, MTH_VECTOR3 at);
    void ResetRecord(sBHLACTIONINFO& record) const;
    void Activate(sBHLACTIONINFO& record);
};
