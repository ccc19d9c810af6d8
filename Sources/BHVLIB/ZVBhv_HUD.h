#pragma once
// The play screen's heads-up display: one container, a static of the game manager, that hands
// the level start and end, the update and both draw passes to its three parts (the target
// overlay, the combo prompt and the wrist menu) and lets one behaviour, the spy camera, draw
// its view inside its after-draw pass. The HUD keeps real time while the world is slowed.
//
// The gauges, panels and indicators are a container of their own (ZVBhv_HUDEx.h).

#include <cstdint>

#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_HUDCombos.h"
#include "BHVLIB/ZVBhv_Menu.h"
#include "CORE/BLib/MthTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "Host/Memory/ConsolePtr.h"
#include "BHVLIB/ZVBhv_HUDTarget.h"

struct sQENOBJECT;

// The arc a held throwable would fly along, as the player last computed it: the curve (its
// word after the control points is the shown value, 1.0 shown and -1.0 hidden) and the ray
// record of where it ends. A thrown item takes its copy of it.
struct sZVBHVHUDTHROWCURVE {
    sMTHBEZIER3 Curve;
    sQENHITRAY Hit;
};
static_assert(sizeof(sZVBHVHUDTHROWCURVE) == 156);

// Holds the wrist menu and adds no data.
class ZVBhv_HUDArm {
public:
    // Creates the wrist menu.
    void OnStartGame();
    // Destroys it.
    void OnEndGame();
    void OnUpdate(float dt);
    void OnDraw();
    void OnAfterDraw();

    ZVBhv_MenuArm Menu;
};

class ZVBhv_HUD {
public:
    ZVBhv_HUD() = default;
    virtual ~ZVBhv_HUD() = default;
    ZVBhv_HUD(const ZVBhv_HUD&) = delete;
    ZVBhv_HUD& operator=(const ZVBhv_HUD&) = delete;

    void OnStartGame();
    void OnEndGame();
    // dt is the behaviours' step; the parts get it back in real time.
    void OnUpdate(float dt);
    void OnDraw();
    void OnAfterDraw();

    // The record found this frame; the one shown changes only when the overlay lets it.
    void SetTargetInfo(sBHLACTIONINFO* info);
    sBHLACTIONINFO* GetTargetInfoPtr() { return &Target.Current; }

    // One behaviour at most draws inside the after-draw pass; a second replaces the first.
    void RegisterSpyCamAfterDraw(ZVBehaviour* bhv) { pAfterDrawBhv = bhv; }
    void UnregisterSpyCamAfterDraw() { pAfterDrawBhv = nullptr; }
    // Forgets a behaviour going away: as the one registered and as the action target offered.
    void ForgetAfterDraw(const ZVBehaviour* bhv);
    ZVBehaviour* GetAfterDrawBhv() const { return pAfterDrawBhv; }

    // The hidden and temperature gauges show for the frame each is called in.
    void DisplayHidden(float fill);
    void DisplayTemperature(float temperature);

    void OpenArm(int button);
    void CloseArm();
    int IsArmClosed();
    void AddObjective(unsigned id);
    void ClearObjective(unsigned id);

    ZVBehaviour* pAfterDrawBhv = nullptr;
    ZVBhv_HUDCombos Combos;
    ZVBhv_HUDArm Arm;
    ZVBhv_HUDTarget Target;
    // Where the player's throw preview and the gear read it.
    sZVBHVHUDTHROWCURVE ThrowingCurve{};
};

// Who decides whether a record handed in replaces the one shown: the overlay, unless a test of
// the player's targeting stands in for it. Answers the decider it replaces (null: the overlay).
using HUD_HANDOVER_DECIDER = int (*)(sBHLACTIONINFO* next);
HUD_HANDOVER_DECIDER hudHandOverInstall(HUD_HANDOVER_DECIDER decider);

// The behaviours' time step turned back into real time for the HUD (the scripts' slow motion
// undone), never more than the longest frame the loop lets pass.
float hudRealStep(float dt);
