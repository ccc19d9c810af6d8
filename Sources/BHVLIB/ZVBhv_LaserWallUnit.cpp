/*
 * Shows, sounds and blocks for one panel of a laser wall, on a sprite object whose master is the
 * wall. OnStartGame loads the shared map and sound and sorts the sprite's corners; OnPostStartGame
 * then takes over the wall's state, so the wall must have started by then. The wall announces a
 * fade through UpdatePower, while OnUpdate reads its state to scroll the texture, drift the corner
 * colours and steer the hum. Draw pushes two faces, the panel and its bars, and marks the unit as
 * drawn, which OnUpdate uses to skip animation nobody saw.
 */
#include "BHVLIB/ZVBhv_LaserWallUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_LaserWall.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/Qen/Qen_Sprite.h"

sQENZVCLASS ZVBhv_LaserWallUnit::UCID =
    bhvMakeClass(BHVCLASS_LaserWallUnit, &ZVBhv_Linker::UCID, CreateObjectZVBhv_LaserWallUnit,
                 SetupLoadZVBhv_LaserWallUnit, SetupSaveZVBhv_LaserWallUnit,
                 bhvClassInfo[BHVCLASS_LaserWallUnit].TypeMask);
// The value -1 means not loaded. Map and sound are shared: the first unit to start loads them for
// the others.
int ZVBhv_LaserWallUnit::m_MapId = -1;
ConsolePtr<sGDBSND> ZVBhv_LaserWallUnit::pSnd{nullptr};
sQENVTABLE ZVBhv_LaserWallUnit::Vtable{};

namespace {

constexpr const char* kMapName = "fx_laserwall";
constexpr const char* kSoundName = "SEC_WALL_LAZER_1";
constexpr float kRange = 32767.0f;
// While the wall is on, the v coordinate bounces between these two limits; kVSpan is their
// difference, 0.9375 - 0.0625.
constexpr float kVLow = 0.0625f;
constexpr float kVHigh = 0.9375f;
constexpr float kVSpan = 0.875f;
// Angular rates for sines over TimeElapsed: the wobble repeats every 5 time units, the flicker 10
// times in each.
constexpr float kWobbleRate = 1.2566371f;
constexpr float kFlickerRate = 62.831856f;
constexpr uint8_t kNoRegion = 255;
constexpr uint8_t kBarRegion = 23;
constexpr int16_t kAdditive = 64;
constexpr uint32_t kCakeFlag = 0x100000;

// Texture scroll per time unit: a draw of 0.5 gives 0.1025.
float NewVSpeed() {
    return mthRand() * 0.095f + 0.055f;
}

} // namespace

void* CreateObjectZVBhv_LaserWallUnit(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_LaserWallUnit>(object);
}

void SetupLoadZVBhv_LaserWallUnit(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_LaserWallUnit*>(bhvInstance(object))) {
        bhv->ZVBhv_LaserWallUnit::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_LaserWallUnit(sQENOBJECT*, sUFO*, int) {}

ZVBhv_LaserWallUnit::ZVBhv_LaserWallUnit(sQENOBJECT* object)
    : ZVBhv_Linker(object), Wanderers{}, HumHandle(0), HalfExtent1(0.0f), HalfExtent2(0.0f),
      UnitFlags(0), Drawn(0), VSpeed(0.0f), ScrollSign(1.0f), NoWallTraced(false) {
    // A new level may hold other data: the next start loads both again.
    m_MapId = -1;
    pSnd = nullptr;
}

ZVBhv_LaserWallUnit::~ZVBhv_LaserWallUnit() {
    StopSound();
}

void ZVBhv_LaserWallUnit::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            zvbuSetupWords(ufo, h.size, &UnitFlags, 1);
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

// Null when the object is no sprite. Callers test for it, so a unit placed on another object type
// still runs, only without a picture.
sQENOBJ_SPRITE* ZVBhv_LaserWallUnit::Sprite() {
    return pObject->Type == QEN_OBJECT_SPRITE ? qenOB_SPRITE_Record(pObject) : nullptr;
}

ZVBhv_LaserWall* ZVBhv_LaserWallUnit::GetWall() {
    sQENOBJECT* master = GetMaster();
    if (!master) {
        return nullptr;
    }
    auto* wall = dynamic_cast<ZVBhv_LaserWall*>(GetMasterBhv());
    // The flag limits the message to one per unit, since this runs in every update and every draw.
    if (!wall && !NoWallTraced) {
        NoWallTraced = true;
        hlpERROR("\"ZVBhv_LaserWallUnit\": master %u of unit %u is no laser wall", master->UID,
                 pObject->UID);
    }
    return wall;
}

void ZVBhv_LaserWallUnit::SetCollide(bool on) {
    qenISP_ObjectSetCollide(pObject, on);
}

// --- Colour wandering --------------------------------------------------------------------------

void ZVBhv_LaserWallUnit::InitDeltaColor(tLWUColor* w, int reset) {
    // Picks a new random offset for each channel and the rate that reaches it when TimeLeft runs
    // out. From offset 0, a draw of 0.75 and a time of 2 give 0.25 * 32767 / 2, a rate of 4095.
    // Without reset the drift goes on from the present offsets, so the colour does not jump.
    if (reset) {
        std::fill(std::begin(w->Offsets), std::end(w->Offsets), int16_t(0));
    }
    // The minimum of 1 keeps the rate within int16_t: for draws between 0 and 1, a move across the
    // full range of -0.5 to 0.5 needs 32767 at most.
    w->TimeLeft = mthRand() * 5.0f + 1.0f;
    for (int k = 0; k < 4; ++k) {
        const float target = mthRand() - 0.5f - float(w->Offsets[k]) / kRange;
        w->Rates[k] = int16_t(int(target * kRange / w->TimeLeft));
    }
}

void ZVBhv_LaserWallUnit::UpdateColor(float dt, tLWUColor* w) {
    for (int k = 0; k < 4; ++k) {
        // Each step is cut to a whole number, so the target is only approached. The next
        // InitDeltaColor starts from the offset actually reached, and the error does not build up.
        w->Offsets[k] = int16_t(w->Offsets[k] + int16_t(int(float(w->Rates[k]) * dt)));
    }
    w->TimeLeft -= dt;
    if (w->TimeLeft <= 0.0f) {
        InitDeltaColor(w, 0);
    }
}

uint32_t ZVBhv_LaserWallUnit::MakeColor(int red, int green, int blue, int opacity,
                                        const tLWUColor* w, uint8_t* r, uint8_t* g, uint8_t* b,
                                        uint8_t* a) {
    const int base[4] = {red, green, blue, opacity};
    uint8_t* out[4] = {r, g, b, a};
    uint32_t colour = 0;
    for (int k = 0; k < 4; ++k) {
        // An offset of 16383 adds 49, so a base of 200 becomes 249 and one of 230 stops at 255.
        // The clamp also catches opacity minus flicker falling below zero, which would otherwise
        // spill into the other channels when packed.
        const int c = std::clamp(base[k] + int(w->Offsets[k]) * 100 / 32767, 0, 255);
        if (out[k]) {
            *out[k] = uint8_t(c);
        }
        colour = (colour << 8) | uint32_t(c);
    }
    return colour;
}

// --- Texture coordinates -----------------------------------------------------------------------

void ZVBhv_LaserWallUnit::SetUCoord(float u) {
    if (sQENOBJ_SPRITE* s = Sprite()) {
        // Corners 0 and 1 share one u and corners 2 and 3 lie a full texture further on.
        // ReorganizeSprite orders the corners to suit this.
        s->u[0] = s->u[1] = u;
        s->u[2] = s->u[3] = u + 1.0f;
    }
}

void ZVBhv_LaserWallUnit::SetVCoord(float v) {
    if (sQENOBJ_SPRITE* s = Sprite()) {
        // With one v for all corners the panel samples a single row of the texture, and scrolling
        // moves that row.
        std::fill(std::begin(s->v), std::end(s->v), v);
    }
}

float ZVBhv_LaserWallUnit::GetUCoord(int corner) const {
    const sQENOBJECT* o = pObject;
    return o->Type == QEN_OBJECT_SPRITE && corner >= 0 && corner < 4
               ? static_cast<const sQENOBJ_SPRITE*>(o->pTypeData)->u[corner]
               : 0.0f;
}

float ZVBhv_LaserWallUnit::GetVCoord(int corner) const {
    const sQENOBJECT* o = pObject;
    return o->Type == QEN_OBJECT_SPRITE && corner >= 0 && corner < 4
               ? static_cast<const sQENOBJ_SPRITE*>(o->pTypeData)->v[corner]
               : 0.0f;
}

// --- Layout ------------------------------------------------------------------------------------

void ZVBhv_LaserWallUnit::ReorganizeSprite() {
    // Puts the corners into a fixed order whatever order the level file has, because the texture
    // coordinates are given by corner index. It also derives the extents for the hum and the
    // direction in which the bars scroll.
    sQENOBJ_SPRITE* s = Sprite();
    if (!s) {
        return;
    }
    // Highest y first; each pass takes the smallest y left and puts it last, the highest index
    // winning a tie.
    int order[4];
    bool taken[4] = {};
    for (int slot = 3; slot >= 0; --slot) {
        int pick = -1;
        for (int i = 3; i >= 0; --i) {
            // The test for a negative pick guarantees an index even if a y is NaN and every
            // comparison fails.
            if (!taken[i] && (pick < 0 || s->y[i] < s->y[pick])) {
                pick = i;
            }
        }
        taken[pick] = true;
        order[slot] = pick;
    }
    for (int k = 0; k < 3; ++k) {
        const int a = order[k], b = order[k + 1];
        // Corners of equal height are put with the larger x first. A rectangle of 4 by 2 around
        // the origin ends up as (2,1), (-2,1), (2,-1), (-2,-1).
        if (std::fabs(s->y[a] - s->y[b]) <= 0.0001f && s->x[b] > s->x[a]) {
            std::swap(order[k], order[k + 1]);
        }
    }
    MTH_VECTOR3 normal{0.0f, 0.0f, 1.0f};
    mthX_IApplyN3(VtGetXFormPtr(), &normal);
    const sQENBOUNDVOL* bound = VtGetBoundPtr();
    float halfX = bound ? (bound->OMax.x - bound->OMin.x) * 0.5f : 0.0f;
    float halfY = bound ? (bound->OMax.y - bound->OMin.y) * 0.5f : 0.0f;
    // The extents shape the hum's reach: corners the level file gives as NaN or infinite must
    // not reach the audio context.
    if (!std::isfinite(halfX) || !std::isfinite(halfY)) {
        hlpERROR("\"ZVBhv_LaserWallUnit\": corners of unit %u refused for its hum", pObject->UID);
        halfX = halfY = 0.0f;
    }
    int layout[4];
    // The larger component of the turned z axis decides which local axis u runs along. In the
    // first case corners 0 and 1 of that rectangle become (2,1) and (2,-1), so u follows x; in the
    // second they are (2,1) and (-2,1), so u follows y. HalfExtent1 is the half size along that
    // same axis.
    if (std::fabs(normal.y) >= std::fabs(normal.x)) {
        HalfExtent1 = halfX;
        HalfExtent2 = halfY;
        ScrollSign = normal.y < 0.0f ? 1.0f : -1.0f;
        layout[0] = order[0], layout[1] = order[2], layout[2] = order[3], layout[3] = order[1];
    } else {
        HalfExtent1 = halfY;
        HalfExtent2 = halfX;
        ScrollSign = normal.x < 0.0f ? 1.0f : -1.0f;
        layout[0] = order[0], layout[1] = order[1], layout[2] = order[3], layout[3] = order[2];
    }
    // The new order is gathered in copies first, as writing straight into the sprite would
    // overwrite corners still to be read.
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = s->x[layout[i]];
        y[i] = s->y[layout[i]];
    }
    std::copy(std::begin(x), std::end(x), s->x);
    std::copy(std::begin(y), std::end(y), s->y);
}

// --- Hum ---------------------------------------------------------------------------------------

void ZVBhv_LaserWallUnit::PlaySound() {
    ZVBhv_LaserWall* wall = GetWall();
    // A held handle means the hum is already playing, so repeated calls do not stack sounds.
    if (HumHandle || !pSnd || !pAudContext || !wall) {
        return;
    }
    AUD_CAKE_SOUND rec;
    pAudContext->InitSoundStruct(&rec);
    rec.sound = pSnd;
    rec.volume = 1.0f;
    rec.pitch = wall->GetPitchLevel();
    // Needs the extents from ReorganizeSprite. With HalfExtent1 at 60 the inner radius is 65 and
    // the outer one 100.
    rec.outerRadius = HalfExtent1 + 40.0f;
    rec.innerRadius = HalfExtent1 + 5.0f;
    rec.outerVolume = 0.0f;
    rec.innerVolume = 1.0f;
    rec.param = {HalfExtent2 + 10.0f, HalfExtent2 + 20.0f};
    rec.flags |= kCakeFlag;
    VtGetPosition(&rec.position);
    HumHandle = pAudContext->QuickPlaySound(&rec, -1);
    if (HumHandle) {
        pAudContext->SetSoundVolume(HumHandle, wall->GetVolumeLevel());
    }
}

void ZVBhv_LaserWallUnit::UpdateSound() {
    ZVBhv_LaserWall* wall = GetWall();
    if (!HumHandle || !pAudContext || !wall) {
        return;
    }
    // Lets the pitch swing by 5 percent either way around the wall's level.
    const float wobble = 1.0f + 0.05f * std::sin(ZVBhv_GameManager::TimeElapsed * kWobbleRate);
    pAudContext->SetSoundPitch(HumHandle, wall->GetPitchLevel() * wobble);
}

void ZVBhv_LaserWallUnit::StopSound() {
    if (HumHandle && pAudContext) {
        pAudContext->DestroySound(HumHandle);
    }
    // Cleared even without an audio context, so that a later PlaySound is not held back by a dead
    // handle.
    HumHandle = 0;
}

// --- Life --------------------------------------------------------------------------------------

void ZVBhv_LaserWallUnit::OnStartGame() {
    HumHandle = 0;
    if (!pSnd) {
        pSnd = qenSD_JitLoadSND(kSoundName);
    }
    if (m_MapId == -1) {
        m_MapId = qenSD_JitLoadMAP(kMapName);
    }
    // The class's table is a sprite's, shared by every unit: an object of another type keeps
    // its own.
    if (Sprite()) {
        SetVTable(&Vtable);
        Vtable.Draw = static_cast<void (*)(sQENOBJECT*)>(&ZVBhv_LaserWallUnit::Draw);
    } else {
        hlpERROR("\"ZVBhv_LaserWallUnit\": object %u is no sprite", pObject->UID);
    }
    ZVBhv_Linker::OnStartGame();
    ReorganizeSprite();
}

void ZVBhv_LaserWallUnit::OnPostStartGame() {
    ZVBhv_LaserWall* wall = GetWall();
    // Also called by the wall after it loads an "on" state, so this has to be able to bring back a
    // unit that had stopped updating.
    const bool on = wall && wall->GetStatus() == 1;
    if (on) {
        pObject->Flags |= 0x1;
        SetCollide(true);
        PlaySound();
        SlotFlags() |= BHV_SLOT_UPDATE;
    } else {
        pObject->Flags &= ~0x1u;
        SetCollide(false);
        // A unit with a parent keeps its updates, because the linker's own OnUpdate still has work
        // to do for it.
        if (!GetParent()) {
            SlotFlags() &= ~BHV_SLOT_UPDATE;
        }
    }
    VSpeed = NewVSpeed();
    SetUCoord(on ? mthRand() : 0.0f);
    // Starts inside the scroll band: a draw of 0.5 gives 0.5, and 0 gives the lower limit 0.0625.
    SetVCoord(on ? mthRand() * kVSpan + kVLow : 0.0f);
    if (sQENOBJ_SPRITE* s = Sprite()) {
        const uint32_t colour =
            wall ? wall->GetColour() | (uint32_t(wall->GetOpacity()) & 0xFF) : 0;
        std::fill(std::begin(s->Color), std::end(s->Color), colour);
        s->MapSlot = uint8_t(m_MapId);
    }
    for (tLWUColor& w : Wanderers) {
        InitDeltaColor(&w, 1);
    }
}

void ZVBhv_LaserWallUnit::UpdatePower(char state) {
    ZVBhv_LaserWall* wall = GetWall();
    // The wall calls this before it changes its own state, so GetState still gives the old one
    // here.
    if (!wall || wall->GetState() == state) {
        return;
    }
    if (state == LASERWALL_POWERING_DOWN) {
        // Over a fade of 2, a v of 0.75 gives a speed of -0.375 and ends at 0, while 0.25 gives
        // 0.375 and ends at 1.
        const float v = GetVCoord(0);
        const float time = wall->GetTransitionTime();
        // The texture slides to its nearer end over the fade.
        VSpeed = time > 0.0f ? (v > 0.5f ? -v : 1.0f - v) / time : 0.0f;
    } else if (state == LASERWALL_POWERING_UP) {
        pObject->Flags |= 0x1;
        VSpeed = NewVSpeed();
        // When a fade down is reversed, the texture goes on from where it is; only a wall that was
        // fully off starts over at v 0 with a new u.
        if (wall->GetState() != LASERWALL_POWERING_DOWN) {
            SetVCoord(0.0f);
            SetUCoord(mthRand());
        }
        SetCollide(true);
        SlotFlags() |= BHV_SLOT_UPDATE;
        PlaySound();
    }
}

void ZVBhv_LaserWallUnit::OnUpdate(float dt) {
    ZVBhv_LaserWall* wall = GetWall();
    // A unit without a wall behaves as if its wall were off, which also silences it once the wall
    // has released it.
    const int8_t state = wall ? wall->GetState() : int8_t(LASERWALL_OFF);
    if (state == LASERWALL_OFF) {
        SetCollide(false);
        StopSound();
        if (GetParent()) {
            ZVBhv_Linker::OnUpdate(dt);
        } else {
            SlotFlags() &= ~BHV_SLOT_UPDATE;
        }
        return;
    }
    const bool on = state == LASERWALL_ON;
    // A steady panel that was not drawn since the last update only needs its hum. Fades always
    // take the other branch, because the scroll and the volume must keep pace with the wall.
    if (on && !(Drawn & 0x1)) {
        UpdateSound();
    } else {
        float dv = VSpeed * dt;
        if (on) {
            // After a very long frame the step could be wider than the band and leave it in either
            // direction, so a small step is used instead.
            if (std::fabs(dv) > kVSpan) {
                dv = dv < 0.0f ? -kVLow : kVLow;
            }
            const float v = GetVCoord(0);
            // Turns around before a limit is crossed: at v 0.93 a step of 0.01 would reach 0.94,
            // so v goes back to 0.92 and the speed changes sign. Fades skip this, as their slide
            // has to reach 0 or 1.
            if (v + dv >= kVHigh || v + dv <= kVLow) {
                dv = -dv;
                VSpeed = -VSpeed;
            }
        }
        for (tLWUColor& w : Wanderers) {
            UpdateColor(dt, &w);
        }
        if (sQENOBJ_SPRITE* s = Sprite()) {
            for (float& v : s->v) {
                v += dv;
            }
        }
        if (!on) {
            UpdateSound();
        }
        if (HumHandle && pAudContext) {
            pAudContext->SetSoundVolume(HumHandle, wall->GetVolumeLevel());
        }
    }
    Drawn &= ~0x1u;
    ZVBhv_Linker::OnUpdate(dt);
}

void ZVBhv_LaserWallUnit::OnEndGame() {
    ZVBhv_Linker::OnEndGame();
    // Needs no wall, so the order in which the wall and its units end does not matter to the hum.
    StopSound();
}

// --- Drawing -----------------------------------------------------------------------------------

void ZVBhv_LaserWallUnit::Draw(sQENOBJECT* object) {
    if (auto* unit = static_cast<ZVBhv_LaserWallUnit*>(bhvInstance(object))) {
        unit->Draw();
    }
}

void ZVBhv_LaserWallUnit::Draw() {
    ZVBhv_LaserWall* wall = GetWall();
    sQENOBJ_SPRITE* s = Sprite();
    if (!wall || wall->GetStatus() != 1 || !s) {
        // Once the wall is inactive the unit withdraws this flag itself; UpdatePower sets it again
        // at the next power-up.
        pObject->Flags &= ~0x1u;
        return;
    }
    Drawn |= 0x1;
    const float t = ZVBhv_GameManager::TimeElapsed;
    // Ranges from 0 to 10 and is taken off the opacity of both faces, so they flicker in step.
    const int flicker = int((std::sin(t * kFlickerRate) + 1.0f) * 5.0f);
    sGFXVECTORex quad[4];
    const sMTHXFORM* xform = VtGetXFormPtr();
    static constexpr int kMirrored[4] = {2, 0, 0, 2};
    const uint32_t colour = wall->GetColour();
    const int red = int(colour >> 24), green = int((colour >> 16) & 0xFF),
              blue = int((colour >> 8) & 0xFF);
    for (int i = 3; i >= 0; --i) {
        MTH_VECTOR3 at{s->x[i], s->y[i], 0.0f};
        mthX_ApplyV3(xform, &at);
        sGFXVECTORex& q = quad[i];
        q.x = at.x;
        q.y = at.y;
        q.z = at.z;
        // Mirrored panels swap which corners share a u: corners 0 and 3 take the far value,
        // corners 1 and 2 the near one.
        q.u = s->u[(UnitFlags & LASERWALLUNIT_MIRRORED) ? kMirrored[i] : i];
        q.v = s->v[0];
        s->Color[i] = MakeColor(red, green, blue, wall->GetOpacity() - flicker, &Wanderers[i], &q.R,
                                &q.G, &q.B, &q.A);
    }
    if (pGfxContext) {
        pGfxContext->PushAlphaFace(quad, 4, uint8_t(m_MapId), kNoRegion, kAdditive);
    }
    // Whole texture lengths drop out before the cast, so a long level cannot overflow it.
    const double scrolled = std::trunc(double(t) * double(ScrollSign) * 128.0);
    // The bars move half a texture per time unit: at t 3 with sign 1, 384 leaves 128 and f is 0.5.
    // A negative sign gives -0.5, since fmod keeps the sign.
    const float f = float(int(std::fmod(scrolled, 256.0))) / 256.0f;
    static constexpr float kAcross[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const uint32_t bar = wall->GetBarColour();
    const int barRed = int(bar >> 24), barGreen = int((bar >> 16) & 0xFF),
              barBlue = int((bar >> 8) & 0xFF);
    // The bars reuse the corner positions worked out above; only texture coordinates and colours
    // are replaced.
    for (int i = 3; i >= 0; --i) {
        sGFXVECTORex& q = quad[i];
        if (UnitFlags & LASERWALLUNIT_MIRRORED) {
            q.u = f + kAcross[i];
            q.v = kAcross[i];
        } else {
            q.u = kAcross[i];
            q.v = f + kAcross[i];
        }
        // The packed result is not stored, so the sprite's own colours remain those of the panel.
        // Sharing the wanderers makes panel and bars drift together at each corner.
        MakeColor(barRed, barGreen, barBlue, wall->GetBarOpacity() - flicker, &Wanderers[i], &q.R,
                  &q.G, &q.B, &q.A);
    }
    if (pGfxContext) {
        pGfxContext->PushAlphaFace(quad, 4, ZVBhv_GameManager::GetFXByte(0), kBarRegion, 0);
    }
}
