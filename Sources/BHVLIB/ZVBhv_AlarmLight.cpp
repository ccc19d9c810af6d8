/*
 * Draws a pair of turning beams and a camera-dependent glow on an object that follows an alert
 * level. OnStartGame settles where that level comes from, spawns the glow and puts a draw entry
 * into an operation table. OnUpdate only advances the angles; drawing goes through that entry to
 * DrawCone, which turns the angle into translucent faces and sets the glow's strength. OnEndGame
 * destroys the glow, so it has to run before the next start.
 */
#include "BHVLIB/ZVBhv_AlarmLight.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_GlowFX.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_SD.h"

using mth::add;
using mth::dot;
using mth::scale;
using mth::sub;

sQENZVCLASS ZVBhv_AlarmLight::UCID =
    bhvMakeClass(BHVCLASS_AlarmLight, &ZVBhv_SecurityComponent::UCID, CreateObjectZVBhv_AlarmLight,
                 SetupLoadZVBhv_AlarmLight, SetupSaveZVBhv_AlarmLight,
                 bhvClassInfo[BHVCLASS_AlarmLight].TypeMask);

namespace {

constexpr const char* kBeamMap = "FX_ALARMLIGHTRED";
// What the light gives its glow.
constexpr uint32_t kGlowFlags = 26;
constexpr float kGlowFade = 0.2f;
constexpr float kGlowSize = 4.0f;
constexpr uint32_t kGlowColour = 0xFFFFE0FF;
// The flare's streak grows with how far the beam points past the flare angle.
constexpr float kStreakWidthGain = 3200.0f;
constexpr float kStreakHeightGain = 53.333332f;
// Alpha of the beam's faces, from the light out to the end.
constexpr float kAlphaNear = 80.0f;
constexpr float kAlphaFar = 20.0f;
constexpr uint8_t kBeamRegion = 11;
constexpr int16_t kBeamDrawFlags = 64;

} // namespace

void* CreateObjectZVBhv_AlarmLight(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_AlarmLight>(object);
}

void SetupLoadZVBhv_AlarmLight(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_AlarmLight*>(bhvInstance(object))) {
        bhv->ZVBhv_AlarmLight::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_AlarmLight(sQENOBJECT*, sUFO*, int) {}

ZVBhv_AlarmLight::ZVBhv_AlarmLight(sQENOBJECT* object)
    : ZVBhv_SecurityComponent(object), BeamAngle(0.0f),
      SecondAngle(0.0f), pEffects{nullptr, nullptr}, OwnTable{}, LightFlags(0),
      OwnLevel(SM_ALERT_NONE), MapSlot(0xFF), pGlow(nullptr), Colour(ALARMLIGHT_COLOUR) {}

ZVBhv_AlarmLight::~ZVBhv_AlarmLight() = default;

// Chunks other than 1 are skipped whole, so the next header is read from the right place. Without
// chunk 1 the constructor's colour stays, and OnStartGame does not reset it.
void ZVBhv_AlarmLight::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            zvbuSetupWords(ufo, h.size, &Colour, 1);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

// A standalone light starts at SM_ALERT_NONE and stays dark until OnActivate, while a managed one
// follows GetAlertLevel from its first draw.
void ZVBhv_AlarmLight::OnStartGame() {
    LightFlags = NamesNoManager() ? (LightFlags | ALARMLIGHT_STANDALONE)
                                  : (LightFlags & ~ALARMLIGHT_STANDALONE);
    OwnLevel = SM_ALERT_NONE;
    ZVBhv_SecurityComponent::OnStartGame();
    if (!pParent) {
        SetMoveable(0);
    }
    SetVTable(&OwnTable);
    OwnTable.Draw = &ZVBhv_AlarmLight::Draw;
    pObject->Flags |= BHV_OBFLAG_DRAWN;
    BeamAngle = 0.0f;
    SecondAngle = 0.0f;
    pEffects[0] = nullptr;
    pEffects[1] = nullptr;
    MapSlot = uint8_t(qenSD_JitLoadMAP(kBeamMap));
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    pGlow = zvbuSpawnGlowFX(pObject, at);
    if (ZVBhv_GlowFX* glow = pGlow) {
        glow->GlowFlags = kGlowFlags;
        glow->FadeIn = kGlowFade;
        glow->FadeOut = kGlowFade;
        glow->Size = kGlowSize;
        glow->Colour = kGlowColour;
        ZVBhv_GameManager::RegisterAfterDraw(glow->GetObject());
    }
}

void ZVBhv_AlarmLight::OnEndGame() {
    SetMoveable(1);
    ZVBhv_SecurityComponent::OnEndGame();
    for (ConsolePtr<ZVBehaviour>& effect : pEffects) {
        if (effect) {
            zvbuDestroyObject(effect->GetObject());
            effect = nullptr;
        }
    }
    if (ZVBhv_GlowFX* glow = pGlow) {
        // Cleared before the destroy call, so nothing running during it can reach the dying glow
        // through this light.
        pGlow = nullptr;
        zvbuDestroyObject(glow->GetObject());
    }
}

SECURITYMANAGER_ALERT_TYPE ZVBhv_AlarmLight::Level() {
    return (LightFlags & ALARMLIGHT_STANDALONE) ? OwnLevel : GetAlertLevel();
}

void ZVBhv_AlarmLight::GlowOff() {
    if (ZVBhv_GlowFX* glow = pGlow) {
        glow->GlowFlags &= ~GLOW_FLAG_ACTIVE;
    }
}

void ZVBhv_AlarmLight::OnUpdate(float dt) {
    ZVBhv_SecurityComponent::OnUpdate(dt);
    const SECURITYMANAGER_ALERT_TYPE level = Level();
    // The test relies on the levels being ordered from none to high. The angle also advances at
    // level none, when no beam is drawn.
    if (level >= SM_ALERT_NONE && level <= SM_ALERT_HIGH) {
        BeamAngle += ALARMLIGHT_SPEED * dt;
        SecondAngle += ALARMLIGHT_SPEED * dt;
    } else {
        hlpERROR("\"Unknown Alert Level!!\"");
    }
}

// OwnLevel changes on a managed light too, but Level reads it only with ALARMLIGHT_STANDALONE set,
// so the event does not light its beams.
int ZVBhv_AlarmLight::OnActivate() {
    OwnLevel = SM_ALERT_HIGH;
    return 1;
}

int ZVBhv_AlarmLight::OnDeactivate() {
    OwnLevel = SM_ALERT_NONE;
    GlowOff();
    return 1;
}

void ZVBhv_AlarmLight::Draw(sQENOBJECT* object) {
    if (auto* light = static_cast<ZVBhv_AlarmLight*>(bhvInstance(object))) {
        light->Draw();
    }
}

void ZVBhv_AlarmLight::Draw() {
    const SECURITYMANAGER_ALERT_TYPE level = Level();
    if (level == SM_ALERT_RAISED || level == SM_ALERT_HIGH) {
        DrawCone(0, BeamAngle);
    } else if (level == SM_ALERT_NONE) {
        // DrawCone, which otherwise updates the glow, is not called at this level, so a glow left
        // active by the last alerted frame is switched off here.
        GlowOff();
    } else {
        hlpERROR("\"Unknown Alert Level!!\"");
    }
    VtGetVTablePtr()->Draw(pObject);
}

void ZVBhv_AlarmLight::DrawCone(unsigned, float angle) {
    cGFXCONTEXT* gfx = pGfxContext;
    if (!gfx) {
        return;
    }
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    // A turn about the local z axis with the axes in rows: at angle 0 the first row is (1, 0, 0),
    // after a quarter turn (0, 1, 0). Combined with the object's matrix, that row gives the beam
    // direction.
    const sMTHMATRIX43 turn = {
        {{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}}};
    sMTHMATRIX43 m;
    mthMat43_MulMatF(&m, &turn, &VtGetXFormPtr()->Ref);
    const MTH_VECTOR3 axis{m.m[0][0], m.m[0][1], m.m[0][2]};
    const MTH_VECTOR3 up{m.m[2][0], m.m[2][1], m.m[2][2]};
    const MTH_VECTOR3 centre = sub({m.m[3][0], m.m[3][1], m.m[3][2]}, up);

    if (ZVBhv_GlowFX* glow = pGlow) {
        MTH_VECTOR3 from, at;
        gfx->GetCameraFrom(&from);
        gfx->GetCameraAt(&at);
        const MTH_VECTOR3 view = sub(at, from);
        const float length = mth::length(view);
        // What counts is the direction the camera looks in, not where it stands relative to the
        // light. The absolute value covers both opposite beams, and a zero-length view gives 0
        // instead of dividing by zero.
        const float k = length > 0.0f ? std::fabs(dot(scale(view, 1.0f / length), axis)) : 0.0f;
        if (k > ALARMLIGHT_FLARE_COS) {
            glow->GlowFlags |= GLOW_FLAG_ACTIVE;
            // Scaling only the excess over the threshold lets the streak grow from nothing without
            // a jump: k = 0.9 gives width 640 and height about 10.7.
            glow->StreakWidth = (k - ALARMLIGHT_FLARE_COS) * kStreakWidthGain;
            glow->StreakHeight = (k - ALARMLIGHT_FLARE_COS) * kStreakHeightGain;
        } else {
            glow->GlowFlags &= ~GLOW_FLAG_ACTIVE;
            glow->StreakWidth = 0.0f;
            glow->StreakHeight = 0.0f;
        }
    }

    const uint8_t slot = ZVBhv_GameManager::GetFXByte(0);
    // Distance grows with t squared but size with t, so the faces crowd together near the light.
    // At i = 5, t is about 0.455: the faces lie 4.1 out, are 9.1 big and have alpha 52. The
    // divisor needs at least 2 steps.
    for (int i = 0; i < ALARMLIGHT_STEPS; ++i) {
        const float t = float(i) / float(ALARMLIGHT_STEPS - 1);
        const MTH_VECTOR3 reach = scale(axis, ALARMLIGHT_REACH * t * t);
        const int alpha = std::clamp(int(kAlphaNear + (kAlphaFar - kAlphaNear) * t), 0, 255);
        // Alpha is the lowest byte, so whatever the setup colour holds there is replaced.
        const uint32_t colour = (Colour & 0xFFFFFF00u) | uint32_t(alpha);
        MTH_VECTOR3 ahead = add(centre, reach);
        MTH_VECTOR3 behind = sub(centre, reach);
        gfx->PushAlphaFace2D(&ahead, ALARMLIGHT_REACH * t, colour, nullptr, slot, kBeamRegion,
                             kBeamDrawFlags);
        gfx->PushAlphaFace2D(&behind, ALARMLIGHT_REACH * t, colour, nullptr, slot, kBeamRegion,
                             kBeamDrawFlags);
    }
}
