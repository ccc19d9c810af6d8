#include "BHVLIB/ZVBhv_HUD.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBehaviour.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/Gfx/GfxContext.h"

namespace {

ZVBhv_Player* player() {
    return ZVBhv_Player::pZVPlayers[0].get();
}

HUD_HANDOVER_DECIDER gDecider = nullptr;

float finiteOr0(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

void ZVBhv_HUD::OnStartGame() {
    Arm.OnStartGame();
    Target.OnStartGame();
    pAfterDrawBhv = nullptr;
    Combos.OnStartGame();
}

void ZVBhv_HUD::OnEndGame() {
    Arm.OnEndGame();
    // A takedown still prompting when the level ends would leave its timer looping.
    Combos.OnEndGame();
}

void ZVBhv_HUD::OnUpdate(float dt) {
    if (!player()) {
        return;
    }
    const float real = hudRealStep(dt);
    Arm.OnUpdate(real);
    Target.OnUpdate(real);
    // The wrist menu's update may have ended the level's player.
    if (ZVBhv_Player* p = player()) {
        p->MsgTimer -= real;
    }
}

void ZVBhv_HUD::OnDraw() {
    if (!player()) {
        return;
    }
    Arm.OnDraw();
    Target.OnDraw();
}

void ZVBhv_HUD::OnAfterDraw() {
    if (pGfxContext) {
        pGfxContext->SetMode2D(1);
    }
    Target.OnAfterDraw();
    if (pAfterDrawBhv) {
        pAfterDrawBhv->OnAfterDraw();
    }
    if (pGfxContext) {
        pGfxContext->SetMode2D(0);
    }
    Combos.OnAfterDraw();
}

void ZVBhv_HUD::SetTargetInfo(sBHLACTIONINFO* info) {
    if (!info) {
        return;
    }
    Target.Pending = *info;
    if (gDecider ? gDecider(info) : Target.IsInfoCurrentInvalid(info)) {
        Target.Current = *info;
        Target.HoldTimer = 0.1f;
    }
}

void ZVBhv_HUD::ForgetAfterDraw(const ZVBehaviour* bhv) {
    if (bhv && pAfterDrawBhv == bhv) {
        pAfterDrawBhv = nullptr;
    }
    Target.Forget(bhv);
}

void ZVBhv_HUD::DisplayHidden(float fill) {
    Target.HiddenValue = finiteOr0(fill);
    Target.Flags |= HUDTARGET_HIDDEN;
}

void ZVBhv_HUD::DisplayTemperature(float temperature) {
    Target.Temperature = finiteOr0(temperature);
    Target.Flags |= HUDTARGET_TEMPERATURE;
}

void ZVBhv_HUD::OpenArm(int button) {
    Arm.Menu.Open();
    Arm.Menu.SetActiveButton(button);
}

void ZVBhv_HUD::CloseArm() {
    Arm.Menu.Close();
}

int ZVBhv_HUD::IsArmClosed() {
    return Arm.Menu.IsClosed();
}

void ZVBhv_HUD::AddObjective(unsigned id) {
    Arm.Menu.Objectives.AddObjective(id);
}

void ZVBhv_HUD::ClearObjective(unsigned id) {
    Arm.Menu.Objectives.ClearObjective(id);
}

HUD_HANDOVER_DECIDER hudHandOverInstall(HUD_HANDOVER_DECIDER decider) {
    HUD_HANDOVER_DECIDER previous = gDecider;
    gDecider = decider;
    return previous;
}

float hudRealStep(float dt) {
    // The loop lets at most this much real time pass in a frame; a script's slow motion of
    // almost nothing must not make the HUD's phases leap (and its shared ones with them).
    constexpr float kLongestFrame = 0.16666f;
    const float limit = std::fmax(dt, kLongestFrame);
    const float real = ZVBhv_GameManager::RealTime(dt);
    if (!(real >= 0.0f)) {
        return 0.0f;
    }
    return real > limit ? limit : real;
}
