// The animation header names the model type that the engine header also names as a type code.
#include "CORE/Anm/DelMorAnm.h"

#include "BHVLIB/Player/ZVBhv_PlayerShowObject.h"

#include <cmath>
#include <cstdio>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Hash.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_BasicTypes.h"

// Shared by the windows: DrawHeads adds the frame time on each call, so two head windows drawn in
// one frame advance it twice. It drives only the flicker of the noise layer.
float ZVBhv_PlayerShowObject::sBackgroundClock = 0.0f;

namespace {

using GM = ZVBhv_GameManager;

// These are indices of FX words, not texture slots; fxSlot looks the slot up at each draw.
constexpr int kFxBars = 1;
constexpr int kFxPlain = 3;
constexpr int kFxNoise[2] = {7, 8};
constexpr int kRegionTint = 25;
constexpr int kRegionBarBack = 27;
constexpr int kRegionBar = 28;

// Morph 2 is the mouth; Update drives morphs 0 and 1 together for the blink.
constexpr int kMouthMorph = 2;
constexpr float kPi = 3.14159265f;
constexpr float kViewerFov = 0.4f;
constexpr uint32_t kViewerDraws = 0x1;

// Colours are packed with red in the top byte and alpha in the lowest. Those ending in 00 leave
// room for an alpha of 0..255 to be added without a carry into blue.
constexpr uint32_t kFrame = 0x20508000u;
constexpr uint32_t kLightBlue = 0x4DA9FF00u;
constexpr uint32_t kPeak = 0xA0DDFF00u;
constexpr uint32_t kBoxFill = 0x00000080u;
constexpr uint32_t kBoxOutline = 0x4DA9FFFFu;
constexpr uint32_t kOpaqueBlack = 0x000000FFu;
constexpr uint32_t kAllSides = 0xF;

struct Framing {
    MTH_VECTOR3 position;
    MTH_VECTOR3 target;
};
// Indexed with type - 1, so only a type that framed() accepts may reach it.
const Framing kFraming[2] = {{{9.6f, -2.0f, 16.12f}, {0.0f, -0.3f, 17.12f}},
                             {{7.5f, 2.0f, 16.12f}, {0.0f, -0.6f, 17.0f}}};

// Only the low byte of the FX word is the slot; the higher bits are masked off.
int fxSlot(int word) {
    return int(GM::GetFXWord(word) & 0xFF);
}

// Draws in the current 2D colour, so Set2DColor has to come first; the same holds for region.
void solid(int x, int y, int w, int h) {
    pGfxContext->Draw2DTextRect(fxSlot(kFxPlain), x, y, w, h, 0, 1.0f, 1.0f);
}

void region(int word, int r, int x, int y, int w, int h, signed char flags = 0) {
    pGfxContext->Draw2DTextRectReg(fxSlot(word), r, x, y, w, h, flags, 0.0f);
}

// Checks the type code before the cast, because pTypeData is only a mesh for that type. Null, or
// an object of another type, gives null.
struct QEN_OBJECT_DELMORMESH* modelData(sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData.get())
               : nullptr;
}

bool framed(int32_t type) {
    return type == ZVBHV_PLR_SHOWOBJECT_RIGHT || type == ZVBHV_PLR_SHOWOBJECT_LEFT;
}

// Tests follow a frame's order of window calls through the player's call recorder.
int windowIndex(const ZVBhv_PlayerShowObject* window) {
    const ZVBhv_Player* p = ZVBhv_Player::pZVPlayers[0].get();
    return p && window >= p->ShowObject && window < p->ShowObject + 3 ? int(window - p->ShowObject)
                                                                      : -1;
}

// Leaves before any formatting when nothing is recording, so ordinary frames don't pay for the
// text.
void trace(const ZVBhv_PlayerShowObject* window, const char* op, int arg = -1) {
    if (!plrPendingRecording()) {
        return;
    }
    char name[96];
    std::snprintf(name, sizeof name, "ShowObject%d.%s", windowIndex(window), op);
    plrPendingCall(name, arg);
}

void traceFrame(const char* op) {
    if (plrPendingRecording()) {
        plrPendingCall(op);
    }
}

} // namespace

// The animation systems live in the level's pool, gone with the level: Destroy gives them back
// while it exists.
ZVBhv_PlayerShowObject::~ZVBhv_PlayerShowObject() = default;

// Drops the animation pointers without destroying them, so a window used before must go through
// Destroy first.
void ZVBhv_PlayerShowObject::Create(ZVBhv_Player* player) {
    traceFrame("ShowObject.Create");
    pPlayer = player;
    pPlayerObject = player ? player->GetObject() : nullptr;
    for (sPLRSHOWOBJECTSLOT& s : Slots) {
        s.pScene = nullptr;
        s.pAnim = nullptr;
    }
    Init();
}

// Clears each pointer after giving the system back, so a second call finds nothing to destroy.
// Scenes and viewers are left as they are.
void ZVBhv_PlayerShowObject::Destroy() {
    traceFrame("ShowObject.Destroy");
    for (sPLRSHOWOBJECTSLOT& s : Slots) {
        if (s.pAnim) {
            delmoranmSysDestroy(s.pAnim);
            s.pAnim = nullptr;
        }
    }
}

// Ends a closing as well as starting a window. It leaves pScene, pAnim and CurrentAnim alone,
// which is why the systems outlive the emptied viewers.
void ZVBhv_PlayerShowObject::Init() {
    State = ZVBHV_PLR_SHOWOBJECT_CLOSED;
    Progress = 0.0f;
    for (sPLRSHOWOBJECTSLOT& s : Slots) {
        s.Viewer.Init();
    }
}

// Eases Progress into the 0..1 factor that scales the drawing: fast at first, slow at the end. At
// Progress 0.5 an opening window is at 1.5 / 2 = 0.75 and a closing one at 0.5 / 2 = 0.25; the two
// curves sum to 1 at every point.
float ZVBhv_PlayerShowObject::Openness() const {
    const float p = Progress;
    switch (State) {
        case ZVBHV_PLR_SHOWOBJECT_OPENING:
            return 3.0f * p / (2.0f * p + 1.0f);
        case ZVBHV_PLR_SHOWOBJECT_OPENED:
            return 1.0f;
        case ZVBHV_PLR_SHOWOBJECT_CLOSING:
            return (1.0f - p) / (2.0f * p + 1.0f);
        default:
            return 0.0f;
    }
}

// Does not check slot; callers must pass 0 or 1.
DELMORANM_SYSTEM* ZVBhv_PlayerShowObject::LiveAnim(unsigned slot) const {
    // Closing empties the viewers while the systems stay until the next SetObject: a system
    // whose model is gone must not be run.
    const sPLRSHOWOBJECTSLOT& s = Slots[slot];
    return s.pAnim && s.Viewer.pObject ? s.pAnim : nullptr;
}

// Loads a scene into one of the two slots and leaves the window closed, so Open has to follow
// before Update or OnAfterDraw does anything. Type belongs to the whole window: the last call
// decides it for both slots. A slot above 1 is ignored.
void ZVBhv_PlayerShowObject::SetObject(_GDB_DELMOR_SCENE* scene, int type, unsigned slot) {
    trace(this, type == 1 ? "SetObject.Framing1" : "SetObject.Framing2", int(slot));
    if (slot > 1) {
        return;
    }
    sPLRSHOWOBJECTSLOT& s = Slots[slot];
    State = ZVBHV_PLR_SHOWOBJECT_CLOSED;
    s.pScene = scene;
    Type = type;
    if (scene) {
        s.Viewer.Init();
        s.Viewer.SetObject(scene, 1.0f);
        s.Viewer.Open(0.0f);
    }
    // The old system goes before a new one is made below, and also when the new type needs none.
    if (s.pAnim) {
        delmoranmSysDestroy(s.pAnim);
        s.pAnim = nullptr;
    }
    // Other types are shown in the plain box, without fixed camera, meter or animation system.
    if (!framed(type)) {
        return;
    }
    const Framing& f = kFraming[type - 1];
    s.Viewer.SetRotateSpeed(0.0f);
    s.Viewer.SetCamera(f.position, f.target, kViewerFov);
    // The meter, scan band, mouth and blink are shared by both slots, so loading either one resets
    // them.
    for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
        FastBars[i] = 0.0f;
        SlowBars[i] = 0.0f;
    }
    BarPhase = 0.0f;
    ScanBand = 0.0f;
    if (struct QEN_OBJECT_DELMORMESH* mesh = modelData(s.Viewer.pObject)) {
        sQENENGINE* engine = qenEN_GetCurrent();
        s.pAnim = delmoranmSysCreate(mesh, GM::ANIM[0].get(), engine ? engine->pMemx : nullptr);
    }
    // -1 means no animation yet. With BlinkWait at 0, the first opened update with a positive dt
    // starts a blink.
    s.CurrentAnim = -1;
    Mouth = 0.0f;
    BlinkLength = 0.0f;
    BlinkWait = 0.0f;
    BlinkLeft = 0.0f;
}

void ZVBhv_PlayerShowObject::PlayAnim(int id, float duration, float blend, unsigned flags,
                                      unsigned slot) {
    if (plrPendingRecording()) {
        char op[64];
        std::snprintf(op, sizeof op, "PlayAnim(%d,%.2f,%.2f,0x%x)", id, duration, blend, flags);
        trace(this, op, int(slot));
    }
    if (slot > 1) {
        return;
    }
    sPLRSHOWOBJECTSLOT& s = Slots[slot];
    if (DELMORANM_SYSTEM* anim = LiveAnim(slot)) {
        delmoranmSysPushAnim(anim, uint32_t(id), duration, blend, flags, nullptr);
    }
    // Recorded even when no live system took the animation, so GetCurrentAnimID reports the last
    // request, not what is running.
    s.CurrentAnim = id;
}

int ZVBhv_PlayerShowObject::GetCurrentAnimID(unsigned slot) {
    return slot < 2 ? Slots[slot].CurrentAnim : -1;
}

// Restarts the transition from fully shut, whatever the state was; Close likewise starts from
// fully open.
void ZVBhv_PlayerShowObject::Open() {
    trace(this, "Open");
    State = ZVBHV_PLR_SHOWOBJECT_OPENING;
    Progress = 0.0f;
}

void ZVBhv_PlayerShowObject::Close() {
    trace(this, "Close");
    State = ZVBHV_PLR_SHOWOBJECT_CLOSING;
    Progress = 0.0f;
}

// While the window is opening or closing, both this and IsClosed return 0.
int ZVBhv_PlayerShowObject::IsOpened() {
    return State == ZVBHV_PLR_SHOWOBJECT_OPENED ? 1 : 0;
}

int ZVBhv_PlayerShowObject::IsClosed() {
    return State == ZVBHV_PLR_SHOWOBJECT_CLOSED ? 1 : 0;
}

// Feeds the level meter. Each bar gets a random share of the level, shaped by a sine that runs
// through two full waves over 21 bars and moves with BarPhase. Bars are only pushed up here;
// Update lets them fall.
void ZVBhv_PlayerShowObject::SetSoundSystem(float level) {
    if (plrPendingRecording()) {
        char op[48];
        std::snprintf(op, sizeof op, "SetSoundSystem(%.2f)", level);
        trace(this, op);
    }
    const float l = std::fmin(level, 1.0f);
    for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
        const float v = mthRand() * l * 0.5f *
                        (std::sin(BarPhase + 2.0f * float(i) * 2.0f * kPi / 21.0f) + 1.0f);
        // A value below the fast bar is dropped, so repeated calls keep the highest one until it
        // decays.
        if (FastBars[i] < v) {
            FastBars[i] = v;
            SlowBars[i] = v;
        }
    }
}

// Only stores the weight; Update applies it to the models while the window is opened.
void ZVBhv_PlayerShowObject::SetMouthOpen(float weight) {
    Mouth = weight;
}

void ZVBhv_PlayerShowObject::DrawNoise(float seconds) {
    if (plrPendingRecording()) {
        char op[48];
        std::snprintf(op, sizeof op, "DrawNoise(%.2f)", seconds);
        trace(this, op);
    }
    // Counts down only while a head window is opened. Update clears it when opening ends, so a
    // request made during the opening doesn't last beyond it.
    NoiseTime = seconds;
}

void ZVBhv_PlayerShowObject::SelectDraw(unsigned slot) {
    trace(this, "SelectDraw", int(slot));
    if (slot > 1) {
        return;
    }
    // Exactly one slot keeps the flag afterwards: slot ^ 1 turns 0 into 1 and 1 into 0.
    Slots[slot].Viewer.Flags |= kViewerDraws;
    Slots[slot ^ 1].Viewer.Flags &= ~kViewerDraws;
}

struct QEN_OBJECT_DELMORMESH* ZVBhv_PlayerShowObject::GetObject(unsigned slot) {
    return slot < 2 ? modelData(Slots[slot].Viewer.pObject) : nullptr;
}

void ZVBhv_PlayerShowObject::Update(float dt) {
    traceFrame("ShowObject.Update");
    if (State == ZVBHV_PLR_SHOWOBJECT_CLOSED) {
        return;
    }
    // Only the first slot that has a scene gets its viewer updated.
    for (sPLRSHOWOBJECTSLOT& s : Slots) {
        if (s.pScene) {
            s.Viewer.Update(dt);
            break;
        }
    }
    const bool heads = framed(Type);
    switch (State) {
        case ZVBHV_PLR_SHOWOBJECT_OPENING:
            if (heads) {
                for (unsigned i = 0; i < 2; ++i) {
                    if (DELMORANM_SYSTEM* anim = LiveAnim(i)) {
                        delmoranmSysIntegrateTime(anim, nullptr, dt);
                    }
                }
            }
            // Heads open in about half a second, the box in one second. Closing takes a quarter of
            // a second for heads and again one second for the box.
            Progress += heads ? 2.0f * dt : dt;
            if (Progress > 1.0f) {
                State = ZVBHV_PLR_SHOWOBJECT_OPENED;
                Progress = 0.0f;
                NoiseTime = 0.0f;
            }
            break;
        case ZVBHV_PLR_SHOWOBJECT_OPENED: {
            if (!heads) {
                break;
            }
            NoiseTime -= dt;
            for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
                // A full fast bar empties in 1 second, the slow one in 2.5, so the slow bar
                // lingers as a peak mark.
                FastBars[i] = std::fmax(FastBars[i] - dt, 0.0f);
                SlowBars[i] = std::fmax(SlowBars[i] - 0.4f * dt, 0.0f);
            }
            BarPhase += 3.0f * dt;
            // A sweep takes about 3.3 seconds, or 2.5 for the left window, where the rate adds up
            // to 0.4.
            ScanBand += 0.3f * dt;
            if (Type == ZVBHV_PLR_SHOWOBJECT_LEFT) {
                ScanBand += 0.1f * dt;
            }
            if (ScanBand > 1.0f) {
                ScanBand = 0.0f;
            }
            for (unsigned i = 0; i < 2; ++i) {
                if (DELMORANM_SYSTEM* anim = LiveAnim(i)) {
                    delmoranmSysIntegrateTime(anim, nullptr, dt);
                    qenOB_DELMORMESH_SetMorphCoef(Slots[i].Viewer.pObject, kMouthMorph, Mouth);
                }
            }
            // Opens the eyes on every update before the blink is applied; without this the last
            // blink value would stay on the model.
            for (sPLRSHOWOBJECTSLOT& s : Slots) {
                if (s.pScene && s.Viewer.pObject) {
                    qenOB_DELMORMESH_SetMorphCoef(s.Viewer.pObject, 0, 0.0f);
                    qenOB_DELMORMESH_SetMorphCoef(s.Viewer.pObject, 1, 0.0f);
                }
            }
            BlinkWait -= dt;
            if (BlinkWait < 0.0f) {
                // The wait includes the blink's own length, so the next blink comes after this one
                // has ended. With both random values at 0.5 the blink lasts 0.35 s and the wait is
                // 0.35 + 0.5 * 4.65 = 2.675 s.
                BlinkLength = 0.5f * mthRand() + 0.1f;
                BlinkLeft = BlinkLength;
                BlinkWait = BlinkLeft + mthRand() * (5.0f - BlinkLeft);
            }
            if (BlinkLeft > 0.0f) {
                // Half a sine wave: 0 at the start, 1 halfway, back to 0 at the end. BlinkLeft
                // above zero also means BlinkLength was set, so the division has a nonzero
                // divisor.
                const float eyes = std::sin((1.0f - BlinkLeft / BlinkLength) * kPi);
                for (sPLRSHOWOBJECTSLOT& s : Slots) {
                    if (s.pScene && s.Viewer.pObject) {
                        qenOB_DELMORMESH_SetMorphCoef(s.Viewer.pObject, 0, eyes);
                        qenOB_DELMORMESH_SetMorphCoef(s.Viewer.pObject, 1, eyes);
                    }
                }
                BlinkLeft -= dt;
            }
            break;
        }
        case ZVBHV_PLR_SHOWOBJECT_CLOSING:
            Progress += heads ? 4.0f * dt : dt;
            if (Progress > 1.0f) {
                // Sets the state to closed and empties the viewers; from here LiveAnim returns
                // null although the systems still exist.
                Init();
            }
            break;
        default:
            break;
    }
}

void ZVBhv_PlayerShowObject::OnAfterDraw() {
    traceFrame("ShowObject.OnAfterDraw");
    if (State == ZVBHV_PLR_SHOWOBJECT_CLOSED || !pGfxContext) {
        return;
    }
    const float o = Openness();
    // Everything below draws in 2D mode, so it is switched on around both variants and off again
    // after them.
    pGfxContext->SetMode2D(1);
    if (framed(Type)) {
        DrawHeads(o);
    } else {
        DrawBox(o);
    }
    pGfxContext->SetMode2D(0);
}

void ZVBhv_PlayerShowObject::DrawBox(float o) {
    constexpr int kX = 407, kY = 93, kW = 170;
    // The top edge stays put and the box grows downwards: at o = 0.75 it is 127 high.
    const int h = mthTruncSaturate(170.0f * o);
    pGfxContext->Set2DColor(kBoxFill);
    solid(kX, kY, kW, h);
    DrawOutlineBox(kX, kY, kW, h, kBoxOutline);
    for (sPLRSHOWOBJECTSLOT& s : Slots) {
        if (s.pScene) {
            s.Viewer.SetSizeXYWH(kX, kY, kW, h);
            s.Viewer.Draw(1.0f, 1.0f);
            break;
        }
    }
}

void ZVBhv_PlayerShowObject::DrawHeads(float o) {
    cGFXCONTEXT& gfx = *pGfxContext;
    const int x = Type == ZVBHV_PLR_SHOWOBJECT_RIGHT ? 350 : 90;
    // The picture opens from its middle line: as h grows, y moves up by half as much. At o = 0.5,
    // h is 99 and y is 161; fully open they are 198 and 112.
    const int h = mthTruncSaturate(198.0f * o);
    const int y = mthTruncSaturate(99.0f * (1.0f - o)) + 112;
    const uint32_t a = uint32_t(mthTruncSaturate(255.0f * o));

    gfx.SetImmediateSprite(1);
    // The level meter's panel under the picture.
    const int panelY = y + h + 6;
    const int panelH = mthTruncSaturate(36.0f * o) + 4;
    DrawBorders(x - 2, panelY, 204, panelH, kFrame + a, 2, kAllSides);
    gfx.Set2DColor(a / 2);
    solid(x - 2, panelY, 204, panelH);

    for (int i = 0; i < PLR_SHOWOBJECT_BARS; ++i) {
        const int bx = x + 13 + 8 * i;
        // Bars run from yellow to green: red is 255 for bar 0 and 255 - 242 = 13 for bar 20, while
        // green stays full.
        const uint32_t red = uint32_t(255 - mthTruncSaturate(float(i) * 12.142857f));
        gfx.Set2DColor((red << 24) | 0x00FF0000u | a);
        region(kFxBars, kRegionBarBack, bx, y + h + 15, 6, mthTruncSaturate(27.0f * o));
        // Bars stand on the line y + h + 42 and grow upwards, so the height is also subtracted
        // from the top. A value of 0.5 gives 17 pixels.
        const int b = mthTruncSaturate(35.1f * FastBars[i]);
        region(kFxBars, kRegionBar, bx, y + h + 42 - b, 6, b);
        // The peak marks use unscaled offsets, so they wait until the panel has practically its
        // full height.
        if (o >= 0.99f) {
            gfx.Set2DColor(kPeak + a);
            solid(bx, y + h + 15 + mthTruncSaturate(24.0f * (1.0f - SlowBars[i])) - 3, 5, 2);
        }
    }

    DrawBorders(x - 2, y - 2, 201, h + 1, kFrame + a, 3, kAllSides);
    // The backdrop, scan band and noise tiles reach beyond the picture and depend on this
    // clipping.
    gfx.SetClipRect(x, y, x + 200, y + h);

    sBackgroundClock += GM::TimeElapse;
    const float f = sBackgroundClock;
    // The product of the three waves lies in -1..1, so flicker stays in 0..1.
    const float flicker =
        0.5f * (1.0f + std::cos(0.186f * f) * std::cos(0.42f * f) * std::sin(0.12f * f));
    gfx.Set2DColor(kOpaqueBlack);
    solid(x, y, 200, 198);

    gfx.SetImmediateSprite(0);
    const uint32_t tavrien = uint32_t(hashDWordEncodeUppercase("TAVRIEN"));
    for (sPLRSHOWOBJECTSLOT& s : Slots) {
        if (!s.pScene) {
            continue;
        }
        // Both slots are given the same rectangle, so their pictures share one place.
        s.Viewer.SetSizeXYWH(x, y, 200, h);
        const sGDBENTRIE* entry = s.pScene->pEntry.get();
        // For the scene with this name hash, the model choice is forced again before each draw.
        if (entry && entry->nameHash == tavrien) {
            if (struct QEN_OBJECT_DELMORMESH* mesh = modelData(s.Viewer.pObject)) {
                mesh->ActiveModel = 0;
                mesh->ModelMask = 1;
            }
        }
        s.Viewer.Draw(1.0f, 1.0f);
    }

    gfx.SetImmediateSprite(1);
    gfx.SetRenderModel(GFX_RENDERMODEL(2));
    gfx.SetClipRect(x, y, x + 200, y + h);
    gfx.Set2DColor(kLightBlue + a / 4);
    region(kFxBars, kRegionTint, x, y, 30, h, 8);
    region(kFxBars, kRegionTint, x + 170, y, 30, h, 4);
    // At full opening the band travels from 30 pixels above the picture to 30 below its top edge
    // plus 198, so it is clipped at both ends and its jump back is not seen.
    region(kFxBars, kRegionTint, x, y + mthTruncSaturate(258.0f * ScanBand * o) - 30, 200,
           mthTruncSaturate(20.0f * o));

    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    // Requested noise takes precedence and is drawn at full alpha; a window not yet almost open
    // gets full alpha too, under render model 1.
    if (NoiseTime > 0.0f) {
        gfx.SetRenderModel(GFX_RENDERMODEL(0));
        gfx.Set2DColor(kLightBlue | 0xFF);
    } else if (o < 0.95f) {
        gfx.Set2DColor(kLightBlue | 0xFF);
    } else {
        // The low byte starts at 125 and gains at most 76, so the sum stays within alpha.
        gfx.Set2DColor(0x4DA9FF7Du +
                       uint32_t(mthTruncSaturate(0.3f * float(a) * (1.0f - flicker))));
    }
    const int map = mthRand() > 0.5f ? kFxNoise[0] : kFxNoise[1];
    // The 4 by 4 tiles cover 256 pixels each way; shifted by up to 31 they still reach 225, enough
    // for the 200 by 198 picture.
    const int dx = mthIRand() % 32;
    const int dy = mthIRand() % 32;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            signed char flags = 0;
            // Each flag bit is drawn separately for each tile, so the repeated region doesn't show
            // as a regular pattern.
            for (signed char bit : {1, 2, 8, 4}) {
                if (mthRand() > 0.5f) {
                    flags = static_cast<signed char>(flags | bit);
                }
            }
            region(map, 0, x + 64 * c - dx, y - dy + 64 * r, 64, 64, flags);
        }
    }

    // Puts back render model, clipping and sprite mode, so later 2D drawing isn't cut to this
    // picture.
    gfx.SetRenderModel(GFX_RENDERMODEL(1));
    gfx.ResetClipRect();
    gfx.SetImmediateSprite(0);
}

void DrawOutlineBox(int x, int y, int w, int h, unsigned colour) {
    MTH_VECTOR3 corners[4] = {{float(x), float(y), 0.0f},
                              {float(x + w), float(y), 0.0f},
                              {float(x + w), float(y + h), 0.0f},
                              {float(x), float(y + h), 0.0f}};
    // The corners run round the box, and the modulo joins the last one to the first. The flush
    // follows once all four sides are queued.
    for (int i = 0; i < 4; ++i) {
        zvbuCache2dAALine(&corners[i], colour, &corners[(i + 1) % 4], colour, 1.0f);
    }
    zvbuFlush2dAALine();
}
