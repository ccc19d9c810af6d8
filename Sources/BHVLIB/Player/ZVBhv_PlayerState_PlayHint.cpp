/*
 * Plays a hint zone's camera passage as a player state. Init copies the passage into Passage,
 * bounds its step count and times, starts the turn towards the first shot and hides the HUD.
 * Update60 then takes Phase through START, TRAVEL and HOLD for each shot until Step reaches Count,
 * when LEAVE puts the player back into the stay state. ShotView and GetTurnAngle read Passage and
 * Step, so both must be set before either is called. gPlaying ties the forget hook to the running
 * passage, and Shut clears it.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_PlayHint.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"

namespace {

constexpr float kFullTurnTime = 10.0f;
constexpr float kAnimBlend = 0.4f;
constexpr float kFilterFade = 1.0f;
constexpr char kFilterNormal = 0;
constexpr char kFilterLetterbox = 3;

// The hint playing, so that the objects of its passage are forgotten when they go.
ZVBhv_PlayerState_PlayHint* gPlaying = nullptr;

// The copied passage holds bare pointers into the level. Clearing a step's LookAt makes ShotView
// return null for it, so the camera keeps its view and the step still runs out its times.
void ForgetPassageObject(sQENOBJECT* object) {
    if (!gPlaying) {
        return;
    }
    sPLRHINTPASSAGE& passage = gPlaying->Passage;
    if (passage.Object == object) {
        passage.Object = nullptr;
    }
    for (sPLRHINTSTEP& step : passage.Steps) {
        if (step.LookAt == object) {
            step.LookAt = nullptr;
        }
    }
}

// A time of the level's data: one that is not a number would hold a shot for ever.
float Seconds(float t, const char* what) {
    if (!std::isfinite(t)) {
        hlpERROR("\"PlayHint\": %s %g refused, taken as 0", what, double(t));
        return 0.0f;
    }
    return t;
}

} // namespace

int ZVBhv_PlayerState_PlayHint::CheckConditions() {
    return player->CondPlayHint.IsTrue() ? 0 : 1;
}

// Only a camera object has a view for the shot.
static sQENOBJ_CAMERA* ShotView(const sPLRHINTPASSAGE& passage, int step) {
    if (step < 0 || step >= passage.Count) {
        return nullptr;
    }
    sQENOBJECT* o = passage.Steps[step].LookAt;
    return o && o->Type == QEN_OBJECT_CAMERA ? static_cast<sQENOBJ_CAMERA*>(o->pTypeData.get())
                                             : nullptr;
}

float ZVBhv_PlayerState_PlayHint::GetTurnAngle(int* side) {
    if (side) {
        *side = 0;
    }
    const sQENOBJ_CAMERA* view = ShotView(Passage, Step);
    if (!view) {
        return 0.0f;
    }
    const sMTHMATRIX43& m = player->VtGetXFormPtr()->Ref;
    float fx = m.m[1][0], fy = m.m[1][1];
    float dx = view->At.x - m.m[3][0], dy = view->At.y - m.m[3][1];
    const float fl = std::sqrt(fx * fx + fy * fy), dl = std::sqrt(dx * dx + dy * dy);
    // A target straight above or below gives no direction to turn to.
    if (!(fl > 1e-6f) || !(dl > 1e-6f)) {
        return 0.0f;
    }
    fx /= fl;
    fy /= fl;
    dx /= dl;
    dy /= dl;
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
    // hence the clamp.
    const float a = std::acos(std::clamp(fx * dx + fy * dy, -1.0f, 1.0f));
    // Callers subtract the result, so a counterclockwise target needs a minus. Facing (0, 1) with
    // the target towards (-1, 0), the cross product is 1 and the result -PI/2, which raises
    // XYAngle by a quarter turn.
    if (fx * dy - fy * dx > 0.0f) {
        if (side) {
            *side = 1;
        }
        return -a;
    }
    return a;
}

int ZVBhv_PlayerState_PlayHint::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_PLAYHINT);
    Passage = {};
    auto* zone = static_cast<ZVBhv_BoxPassageHint*>(p->pHint.get());
    // With no zone or no passage Count stays 0, and the first Update60 goes straight to LEAVE.
    if (!zone || !plrHintPassage(zone, &Passage)) {
        Passage = {};
    }
    // Count bounds the loop below and the indexing of Steps in Update60, so it is brought into
    // range before either uses it.
    if (Passage.Count < 0 || Passage.Count > PLR_HINT_STEPS) {
        hlpERROR("\"PlayHint\": %d steps refused, %d played", int(Passage.Count),
                 Passage.Count < 0 ? 0 : PLR_HINT_STEPS);
        Passage.Count = std::clamp<int32_t>(Passage.Count, 0, PLR_HINT_STEPS);
    }
    for (int i = 0; i < Passage.Count; ++i) {
        sPLRHINTSTEP& s = Passage.Steps[i];
        s.Travel = Seconds(s.Travel, "travel time");
        s.VoiceAt = Seconds(s.VoiceAt, "voice time");
        s.Hold = Seconds(s.Hold, "hold time");
    }
    gPlaying = this;
    qenOB_AddForgetHook(&ForgetPassageObject);
    if (Passage.Object) {
        qenEV_Send(Passage.Object, QEN_EVENT_DEACTIVATE, p->GetObject(), 0, 0);
    }
    // Step has to be 0 before GetTurnAngle below, which looks up the shot through it.
    Step = 0;
    Counter = 0.0f;
    VoicePlayed = 0;
    p->LerpXYAngle(p->XYAngle - GetTurnAngle(nullptr), kFullTurnTime, 1);
    if (Passage.Anim >= 0) {
        PushAnim(uint32_t(Passage.Anim), kAnimBlend, 0);
    }
    p->SetFreeMode(1);
    p->Camera.SetXYAngleAlignLock(1.0f, 1.0f, 0.001f);
    Phase = ZVBHV_PLR_HINT_START;
    SetFocus(0);
    ZVBhv_GameManager::HUDEx.Hide();
    ZVBhv_GameManager::ScreenFilter.SetMode(kFilterLetterbox, 0.0f);
    return 0;
}

int ZVBhv_PlayerState_PlayHint::Shut() {
    ZVBhv_Player* p = player;
    // From here the forget hook finds no passage and returns at once.
    gPlaying = nullptr;
    RestoreSettings();
    SetFocus(1);
    p->Camera.SetState(ZVBHV_PLR_CAM_THIRD, nullptr);
    ZVBhv_GameManager::HUDEx.Show();
    ZVBhv_GameManager::ScreenFilter.SetMode(kFilterNormal, kFilterFade);
    p->SetFreeMode(0);
    return 0;
}

int ZVBhv_PlayerState_PlayHint::Update60() {
    ZVBhv_Player* p = player;
    p->Update60XYAngle(1.0f);
    // A shot that is not a camera keeps the current view for its travel and its hold.
    const auto shot = [&](float t) {
        if (sQENOBJ_CAMERA* view = ShotView(Passage, Step)) {
            sZVBHVPLRCAMHINT hint{view, t};
            p->Camera.SetState(ZVBHV_PLR_CAM_PLAYHINT, &hint);
        }
    };
    // This check also guards the Steps[Step] reads below: an empty passage, or one past its last
    // shot, leaves in this same tick.
    if (Phase == ZVBHV_PLR_HINT_START && Step >= Passage.Count) {
        Phase = ZVBHV_PLR_HINT_LEAVE;
    }
    switch (Phase) {
        case ZVBHV_PLR_HINT_START:
            // Init already started the turn to the first shot as a gradual one; later shots set
            // the angle directly.
            if (Step > 0) {
                p->SetXYAngle(p->XYAngle - GetTurnAngle(nullptr));
            }
            shot(0.0f);
            VoicePlayed = Passage.Steps[Step].Voice ? 0 : 1;
            Counter = 0.0f;
            Phase = ZVBHV_PLR_HINT_TRAVEL;
            break;
        case ZVBHV_PLR_HINT_TRAVEL: {
            const sPLRHINTSTEP& s = Passage.Steps[Step];
            Counter += PLR_TICK;
            if (Counter <= s.Travel) {
                if (!VoicePlayed && Counter >= s.VoiceAt) {
                    sound->PushVoice(s.Voice, 1.0f);
                    VoicePlayed = 1;
                }
                // Travel cannot be 0 here: Counter has already grown by a tick and is still no
                // larger. A travel time of 0 goes to HOLD on its first tick, with only the shot(0)
                // from START shown.
                shot(Counter / s.Travel);
            } else {
                Counter = 0.0f;
                Phase = ZVBHV_PLR_HINT_HOLD;
            }
            break;
        }
        case ZVBHV_PLR_HINT_HOLD:
            Counter += PLR_TICK;
            if (Counter > Passage.Steps[Step].Hold) {
                ++Step;
                Phase = ZVBHV_PLR_HINT_START;
            }
            break;
        case ZVBHV_PLR_HINT_LEAVE:
            ClearMovesForStay();
            p->SetState(&p->StateStay, 0);
            break;
        default:
            break;
    }
    return 0;
}
