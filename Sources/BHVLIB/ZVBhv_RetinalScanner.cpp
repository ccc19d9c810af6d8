/*
 * Runs the player's retinal scanner: it finds a guard or body along the line of sight, follows its
 * head through four timed stages and records it. Start arms the device, Update advances it by a
 * frame and returns 0 once a finished scan has been shown, and End stops the sound and lets a body
 * go. Update first has FillScanInfo trace the view into the shared Si, then CheckLost judges the
 * locked target, then the state machine acts on both. Draw paints the overlay from the same state,
 * and the record functions answer which objects were scanned.
 */
#include "BHVLIB/ZVBhv_RetinalScanner.h"

#include <algorithm>
#include <cmath>

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/GUI_Manager.h"
#include "BHVLIB/HudDraw.h"
#include "BHVLIB/Player/PlayerDevicesPending.h"
#include "BHVLIB/Player/PlayerManagersPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_HUDEx.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_Sprite.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"

// Written by FillScanInfo. Mirrored reads its mirror plane, so a focus position worked out before
// the next trace still uses the plane of the last one.
sRSCANINFO Si;
PlayerDevice_RetinalScanner Device_RetinalScanner;

// Record slots are handed out through plrScannerRecord, so the ring here and the size declared for
// the player side have to agree; changing one alone stops the build.
static_assert(RSCAN_RECORDS == PLR_SCANNER_RING);

namespace {

using namespace huddraw;

constexpr float kCentreX = 320.0f;
constexpr float kCentreY = 240.0f;

// Group values are bit masks: Update joins guard and body into one mask to accept either.
constexpr unsigned kGroupGuard = 8;
constexpr unsigned kGroupBody = 512;
constexpr uint32_t kObjectActive = 0x1;
constexpr uint32_t kBodyScannable = 0x20;
constexpr uint32_t kSurfaceMirror = 0x800;
constexpr int kGuardHead = 1;
constexpr uint32_t kBodyHead = 0xA463236Bu;
constexpr uint32_t kBodyDummyHead = 0x9366F7BAu;
// Squared, so it can be compared with a dot product without a root: the limit is 2 units.
constexpr float kDummyHeadMaxSq = 4.0f;

// Timings and first-person zoom of the stages, by the state they enter.
constexpr float kStageTime[7] = {0.0f, 2.0f, 1.0f, 1.0f, 2.0f, 2.0f, 2.0f};
// One entry fewer than the times, as entering RSCAN_LOST sets no zoom; the search state restores
// its own afterwards. Never index this with RSCAN_LOST.
constexpr float kStageZoom[6] = {0.1f, 0.2f, 0.4f, 0.6f, 0.8f, 1.4f};
constexpr float kSearchLineTime = 1.2f;

constexpr int kFxMarker = 0;
constexpr int kFxVignette = 1;
constexpr int kFxFrame = 15;
constexpr int kVignetteRegion = 26;
constexpr int kMarkerRegion = 11;
constexpr int kJapaneseEdition = 2;

// One region serves several places: in kFrame the pieces on the right have bit 0 of flags set and
// those in the lower half bit 1. Region 1, for example, appears with 0, 1, 2 and 3 in the four
// corners.
struct FramePiece {
    int region, x, y, w, h;
    signed char flags;
};
constexpr FramePiece kFrame[20] = {
    {1, 207, 46, 113, 32, 0},  {1, 319, 46, 112, 32, 1},  {4, 161, 78, 158, 64, 0},
    {4, 319, 78, 158, 64, 1},  {0, 130, 124, 32, 114, 0}, {0, 477, 124, 32, 114, 1},
    {2, 162, 142, 64, 96, 0},  {2, 413, 142, 64, 96, 1},  {3, 226, 142, 187, 96, 0},
    {1, 207, 398, 113, 32, 2}, {1, 319, 398, 112, 32, 3}, {4, 161, 334, 158, 64, 2},
    {4, 319, 334, 158, 64, 3}, {0, 130, 238, 32, 114, 2}, {0, 477, 238, 32, 114, 3},
    {2, 162, 238, 64, 96, 2},  {2, 413, 238, 64, 96, 3},  {3, 226, 238, 187, 96, 2},
    {7, 193, 164, 28, 75, 0},  {7, 193, 239, 28, 75, 2},
};

// Text, bar and colours for one state. blink is the number of half cycles a second: 6 shows the
// text for a sixth of a second and hides it for the next, and 0 keeps it on.
struct Status {
    unsigned text;
    bool bars;
    uint32_t barColour, textColour;
    float blink;
};
// Indexed by State, so the rows must keep the order of the states.
constexpr Status kStatus[7] = {
    {125, false, 0, 0xFFFFFF80u, 0.0f},          {119, true, 0x0000FF80u, 0x8080FFFFu, 0.0f},
    {120, true, 0xFF00FF80u, 0xFF80FFFFu, 0.0f}, {121, true, 0xFFFF0080u, 0xFFFF80FFu, 0.0f},
    {122, true, 0x00FF0080u, 0x00FF80FFu, 0.0f}, {123, false, 0, 0x00FF00FFu, 6.0f},
    {124, false, 0, 0xFF0000FFu, 6.0f},
};

ZVBhv_Player* Player() {
    return ZVBhv_Player::pZVPlayers[0].get();
}

void SetZoomTarget(float zoom) {
    if (ZVBhv_Player* p = Player()) {
        p->Gear.FPZoomTarget = zoom;
    }
}

// Accepts null, so the result of a behaviour lookup can be passed straight in.
bool IsBody(ZVBhv_Basic* bhv) {
    return bhv && bhv->IsInGroup(kGroupBody);
}

float Dot(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

MTH_VECTOR3 Sub(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// A zero vector comes back as zero instead of dividing by zero. CheckLost then gets a dot product
// of 0, which counts as lost.
MTH_VECTOR3 Unit(const MTH_VECTOR3& v) {
    const float l = std::sqrt(Dot(v, v));
    return l > 0.0f ? MTH_VECTOR3{v.x / l, v.y / l, v.z / l} : MTH_VECTOR3{};
}

// Through the plane of the mirror the line of sight last met; no change without one.
MTH_VECTOR3 Mirrored(const MTH_VECTOR3& p) {
    // n must be of unit length. With n = (0,0,1), the mirror at z = 5 and p at z = 3, d is 2 * (3
    // - 5) = -4 and the image lies at z = 7. A zero normal makes d zero.
    const MTH_VECTOR3& n = Si.MirrorNormal;
    const float d = 2.0f * (Dot(p, n) - Dot(Si.MirrorPoint, n));
    return {p.x - d * n.x, p.y - d * n.y, p.z - d * n.z};
}

// p is taken by value because mthX_ApplyV3 changes the vector in place.
MTH_VECTOR3 Applied(const sMTHXFORM& x, MTH_VECTOR3 p) {
    mthX_ApplyV3(&x, &p);
    return p;
}

// Adds to the line cache; callers end their batch with zvbuFlush2dAALine.
void Line(MTH_VECTOR3 a, MTH_VECTOR3 b, uint32_t colour) {
    zvbuCache2dAALine(&a, colour, &b, colour, 1.0f);
}

void Cue(void (ZVBhv_PlayerSound::*cue)()) {
    if (ZVBhv_Player* p = Player()) {
        (p->Sound.*cue)();
    }
}

void Finish(int ok) {
    if (ZVBhv_Player* p = Player()) {
        p->Sound.utlPushRSFinish(ok);
    }
}

} // namespace

// Start leaves the records alone, so earlier scans stay known each time the device is taken out
// again.
PlayerDevice_RetinalScanner::PlayerDevice_RetinalScanner() {
    ResetRecords();
}

void PlayerDevice_RetinalScanner::Start() {
    SetTimeOut(0.0001f);
    State = RSCAN_SEARCHING;
    // Dropped without a BhvUnlock, so a body from an earlier scan must already have been let go
    // through End or Release.
    Locked = nullptr;
    for (sRSCANINFOLINE& line : InfoLines) {
        line = {};
    }
    Cue(&ZVBhv_PlayerSound::utlPushRSHum);
}

void PlayerDevice_RetinalScanner::End() {
    ZVBhv_Player* p = Player();
    if (!p) {
        return;
    }
    p->Sound.utlStopRS();
    // A body stays undestroyable while it is locked: put away mid-scan, it must be let go.
    if (IsBody(zvbuBehaviourOf(Locked.get()))) {
        Release();
    }
}

// Update calls this on each frame of RSCAN_SCANNED and RSCAN_LOST, so it has to cope with nothing
// being locked any more. Only bodies are unlocked, as only they were locked.
void PlayerDevice_RetinalScanner::Release() {
    if (ZVBhv_Basic* bhv = zvbuBehaviourOf(Locked.get()); IsBody(bhv)) {
        bhv->BhvUnlock(nullptr);
    }
    Locked = nullptr;
}

// Starts line i with a life of t seconds and an anchor near Focus. A draw of 0.9 shifts an axis by
// (0.9 - 0.5) * 0.5 = 0.2. R later sets the height of the label.
void PlayerDevice_RetinalScanner::SetupInfoLine(int i, float t) {
    sRSCANINFOLINE& line = InfoLines[i];
    line.R = mthRand();
    line.TimeLeft = line.Duration = t;
    // One draw per axis, in this order: the shared table's sequence depends on it.
    const float qx = mthRand();
    const float qy = mthRand();
    const float qz = mthRand();
    line.Anchor = {Focus.x + (qx - 0.5f) * 0.5f, Focus.y + (qy - 0.5f) * 0.5f,
                   Focus.z + (qz - 0.5f) * 0.5f};
}

// Gives the screen position of the reticle. Unlocked, it is a pure function of t that wanders at
// most 120 pixels from the centre, so Draw can ask for past moments; t = 0 gives about (246, 240).
// Locked, t is ignored and the result follows the head.
MTH_VECTOR3 PlayerDevice_RetinalScanner::EvalFocusPosition(float t) {
    if (!Locked.held()) {
        const float a =
            std::sin(2.0f * t + 45.0f) * std::sin(t + 1.0f) * std::cos(78.0f - 3.0f * t) * 120.0f;
        return {kCentreX + std::cos(t) * a, kCentreY + std::sin(t) * a, 0.0f};
    }
    // LockXForm is whatever GetLockXForm last stored, so call that first for a current pose. The
    // mirror step puts the point where the target's reflection is seen.
    MTH_VECTOR3 p = Mirrored(Applied(LockXForm, Focus));
    if (pGfxContext) {
        pGfxContext->TrsVector(&p);
    }
    return p;
}

// Refreshes LockXForm from the target's head and returns its address, or null when there is no
// behaviour or no head. The next call overwrites the same member.
sMTHXFORM* PlayerDevice_RetinalScanner::GetLockXForm() {
    ZVBhv_Basic* bhv = zvbuBehaviourOf(Locked.get());
    if (!bhv) {
        return nullptr;
    }
    if (!IsBody(bhv)) {
        if (!plrGuardMemberMatrix(bhv, kGuardHead, &LockXForm.Ref)) {
            return nullptr;
        }
        mthX_UpdateIRef(&LockXForm);
        return &LockXForm;
    }
    // A model without the head node leaves nothing to lock onto: the old frame would be stale.
    if (!plrBodyNodeMatrix(bhv, kBodyHead, &LockXForm.Ref)) {
        return nullptr;
    }
    // Only a diagnostic: a dummy head 3 units off gives 9 > 4 and a trace, but the lock still
    // holds.
    sMTHMATRIX43 dummy;
    if (plrBodyNodeMatrix(bhv, kBodyDummyHead, &dummy)) {
        const MTH_VECTOR3 d{dummy.m[3][0] - LockXForm.Ref.m[3][0],
                            dummy.m[3][1] - LockXForm.Ref.m[3][1],
                            dummy.m[3][2] - LockXForm.Ref.m[3][2]};
        if (Dot(d, d) > kDummyHeadMaxSq) {
            hlpTRACE(1, __FILE__, __LINE__, "the dummyhead is too far from the head animid(%d)",
                     plrBodyAnimId(bhv));
        }
    }
    return &LockXForm;
}

// Returns 1 when the locked target can no longer be scanned: no head, focus outside the square
// window around the screen centre, or face turned away. With nothing locked the answer is 0. As a
// side effect it refreshes LockXForm, which the focus position below depends on.
int PlayerDevice_RetinalScanner::CheckLost() {
    if (!Locked.held()) {
        return 0;
    }
    // Gone, or without a head to follow: the target is lost.
    const sMTHXFORM* x = GetLockXForm();
    if (!x) {
        return 1;
    }
    const MTH_VECTOR3 s = EvalFocusPosition(ScanTime);
    if (std::fabs(s.x - kCentreX) > LockRange() || std::fabs(s.y - kCentreY) > LockRange()) {
        return 1;
    }
    // The head's z axis, taken from two points so that its position cancels out. Both go through
    // the mirror, so a reflected face is judged by the way its image looks.
    const MTH_VECTOR3 p0 = Mirrored(Applied(*x, {0.0f, 0.0f, 0.0f}));
    const MTH_VECTOR3 p1 = Mirrored(Applied(*x, {0.0f, 0.0f, 1.0f}));
    const MTH_VECTOR3 facing = Unit(Sub(p1, p0));
    MTH_VECTOR3 from{}, at{};
    if (pGfxContext) {
        pGfxContext->GetCameraAt(&at);
        pGfxContext->GetCameraFrom(&from);
    }
    const MTH_VECTOR3 view = Unit(Sub(at, from));
    // A face looking straight into the camera gives 1 and passes, a profile gives 0 and fails. The
    // limit of 0.1 lies at about 84 degrees from head-on.
    return -Dot(view, facing) < 0.1f ? 1 : 0;
}

int PlayerDevice_RetinalScanner::Update(float dt) {
    // Must come first: the search below reads this frame's hit, and CheckLost uses the mirror
    // plane set here. The trace itself still aims with the head pose of the last refresh.
    FillScanInfo();
    ZVBhv_PlayerGear::WeaponHit = Si.Ray;
    TimeOutLeft = std::max(TimeOutLeft - dt, 0.0f);
    ScanTime += dt;
    for (sRSCANINFOLINE& line : InfoLines) {
        line.TimeLeft -= dt;
    }
    const int lost = CheckLost();
    switch (State) {
        case RSCAN_SEARCHING: {
            sQENOBJECT* hit = Si.Ray.pHitObject;
            ZVBhv_Basic* bhv = zvbuBehaviourOf(hit);
            if (bhv && (hit->Flags & kObjectActive) && bhv->IsInGroup(kGroupGuard | kGroupBody)) {
                // Set before CheckLost, which looks at Locked and would report nothing lost
                // without it. Focus must be set by then too, as its screen position is tested.
                Locked = hit;
                if (IsBody(bhv)) {
                    bhv->BhvLock(nullptr);
                }
                Focus = {0.0f, 0.0f, 0.0f};
                FocusLocked = 1;
                // A trial of the new lock: a target that was hit but looks away or has no head is
                // let go in the same frame, and the search goes on below.
                if (CheckLost()) {
                    Release();
                } else {
                    State = RSCAN_STAGE1;
                    SetTimeOut(kStageTime[RSCAN_STAGE1]);
                    Cue(&ZVBhv_PlayerSound::utlPushRSBox);
                    SetZoomTarget(kStageZoom[RSCAN_STAGE1]);
                    // Search lines are anchored at world points, while Draw reads anchors in the
                    // head's frame once something is locked. They must end here or they would
                    // jump.
                    for (sRSCANINFOLINE& line : InfoLines) {
                        line.TimeLeft = 0.0f;
                    }
                    SetupInfoLine(0, kStageTime[RSCAN_STAGE1]);
                }
            }
            if (!Locked.held()) {
                for (int i = 0; i < RSCAN_INFOLINES; ++i) {
                    if (InfoLines[i].TimeLeft <= 0.0f) {
                        const float t = kSearchLineTime * mthRand();
                        SetupInfoLine(i, t);
                        // Replaces the anchor from SetupInfoLine, which is relative to Focus, with
                        // the world point the line of sight has just met.
                        InfoLines[i].Anchor = Si.End;
                    }
                }
                SetZoomTarget(kStageZoom[RSCAN_SEARCHING]);
            }
            return 1;
        }
        case RSCAN_STAGE1:
        case RSCAN_STAGE2:
        case RSCAN_STAGE3:
        case RSCAN_STAGE4:
            // The stages last 2, 1, 1 and 2 seconds, so a full scan takes 6 seconds of unbroken
            // lock.
            if (TimeOutLeft <= 0.0f) {
                if (State == RSCAN_STAGE4) {
                    // Done while Locked still holds the target; the Release in RSCAN_SCANNED
                    // clears it on the next update.
                    AddRecord(Locked.get());
                    State = RSCAN_SCANNED;
                    SetTimeOut(kStageTime[RSCAN_SCANNED]);
                    SetZoomTarget(kStageZoom[RSCAN_SCANNED]);
                    Finish(1);
                } else {
                    // Taken before State moves on: leaving stage 1 starts two lines and leaving
                    // stage 3 starts four, so each stage shows as many lines as its number.
                    const int lines = State + 1;
                    ++State;
                    SetTimeOut(kStageTime[State]);
                    Cue(&ZVBhv_PlayerSound::utlPushRSBox);
                    SetZoomTarget(kStageZoom[State]);
                    for (int i = 0; i < lines; ++i) {
                        SetupInfoLine(i, TimeOutTotal);
                    }
                }
            }
            if (lost) {
                State = RSCAN_LOST;
                SetTimeOut(kStageTime[RSCAN_LOST]);
                Finish(0);
            }
            return 1;
        case RSCAN_SCANNED:
            Release();
            if (TimeOutLeft <= 0.0f) {
                State = RSCAN_SEARCHING;
                SetZoomTarget(kStageZoom[RSCAN_SEARCHING]);
                // The one place that returns 0, which tells the caller the scan is over. State is
                // already back to searching.
                return 0;
            }
            return 1;
        case RSCAN_LOST:
            Release();
            if (TimeOutLeft <= 0.0f) {
                // A lost target leads back to the search, not to the end of the device's use, so
                // the result stays 1.
                State = RSCAN_SEARCHING;
            }
            return 1;
        default:
            return 1;
    }
}

// --- Records ---------------------------------------------------------------------------------

void PlayerDevice_RetinalScanner::AddRecord(sQENOBJECT* object) {
    if (!object) {
        hlpTRACE(2, __FILE__, __LINE__, "no object to record");
        return;
    }
    if (ZVBhv_Basic* bhv = zvbuBehaviourOf(object)) {
        if (IsBody(bhv)) {
            plrBodyClearFlags(bhv, kBodyScannable);
            // A body that stands for a guard is recorded as that guard, so a later CheckRecord has
            // to be asked about the guard, not the body.
            if (sQENOBJECT* guard = plrBodySpawnedFor(bhv)) {
                object = guard;
            }
        } else if (bhv->IsInGroup(kGroupGuard)) {
            plrGuardRetinaScanned(bhv);
        }
    }
    // Count goes on growing and its remainder picks the slot, so once the ring is full the oldest
    // record is overwritten. The same object may hold more than one slot.
    Records[Count % RSCAN_RECORDS] = object;
    ++Count;
}

int PlayerDevice_RetinalScanner::CheckRecord(sQENOBJECT* object) const {
    // Unused slots hold null, so without this test a null object would match one and count as
    // scanned.
    if (!object) {
        return 0;
    }
    for (const sQENKEPTOBJECT& r : Records) {
        if (r.get() == object) {
            return 1;
        }
    }
    return 0;
}

void PlayerDevice_RetinalScanner::ResetRecords() {
    Count = 0;
    for (sQENKEPTOBJECT& r : Records) {
        r = nullptr;
    }
}

sQENOBJECT* PlayerDevice_RetinalScanner::Record(int slot) const {
    // A slot outside the ring and an unused slot both give null.
    return slot >= 0 && slot < RSCAN_RECORDS ? Records[slot].get() : nullptr;
}

uint32_t plrScannerRecordCount() {
    return Device_RetinalScanner.RecordCount();
}

sQENOBJECT* plrScannerRecord(int slot) {
    return Device_RetinalScanner.Record(slot);
}

int zvbhlIsScanned(sQENOBJECT* object) {
    return Device_RetinalScanner.CheckRecord(object);
}

// --- Line of sight ---------------------------------------------------------------------------

int PlayerDevice_RetinalScanner::CollideExcludeCB_HR(sQENOBJECT* object, sQENHITRAY*) {
    // Answers 0 for sprites whose map slot has one of the four surface types listed, and 1 for
    // everything else. Without a type record or graphics context the surface can't be looked up,
    // so the sprite gets 1.
    if (object->Type == QEN_OBJECT_SPRITE && object->pTypeData && pGfxContext) {
        switch (pGfxContext->GetMapSlotSurfaceType(qenOB_SPRITE_Record(object)->MapSlot)) {
            case 7:
            case 8:
            case 34:
            case 35:
                return 0;
            default:
                break;
        }
    }
    return 1;
}

// Traces from the camera through the reticle and, if that meets a mirror, traces once more along
// the reflection. Si.Ray then holds the second hit, which is how a target seen in a mirror can be
// locked. A mirror met by the second trace isn't followed.
void FillScanInfo() {
    MTH_VECTOR3 from{};
    MTH_VECTOR3 to = Device_RetinalScanner.EvalFocusPosition(Device_RetinalScanner.ScanTime);
    if (pGfxContext) {
        pGfxContext->GetCameraFrom(&from);
        pGfxContext->ITrsVector(&to);
    }
    ZVBhv_Player* p = Player();
    sQENOBJECT* self = p ? p->GetObject() : nullptr;
    sQENHITRAY& ray = Si.Ray;
    qenGC_InitHitRay(&ray, 0, &from, &to, 0xFFFFFFFFu, self);
    ray.pFilter = &PlayerDevice_RetinalScanner::CollideExcludeCB_HR;
    qenGC_FindHitRay(&ray);
    Si.Start = ray.Start;
    Si.End = ray.HitPoint;
    // The index is an object's level-file byte: one past the table names no surface.
    const uint32_t* surface = bhvSurfaceKind(ray.SurfaceByte);
    if ((ray.HitFlags & QEN_HITRAY_HIT) && surface && (*surface & kSurfaceMirror)) {
        Si.MirrorNormal = ray.HitNormal;
        Si.MirrorPoint = ray.HitPoint;
        const MTH_VECTOR3 in = Sub(ray.HitPoint, ray.Start);
        const MTH_VECTOR3 n{-ray.HitNormal.x, -ray.HitNormal.y, -ray.HitNormal.z};
        MTH_VECTOR3 out{};
        mthV3_Reflect(&out, &in, &n);
        // The hit point and the mirror object are copied out first, because the same ray struct is
        // initialised again for the second trace.
        const MTH_VECTOR3 start = ray.HitPoint;
        const MTH_VECTOR3 end{start.x + out.x, start.y + out.y, start.z + out.z};
        sQENOBJECT* mirror = ray.pHitObject;
        qenGC_InitHitRay(&ray, 0, &start, &end, 0xFFFFFFFFu, mirror);
        ray.pFilter = &PlayerDevice_RetinalScanner::CollideExcludeCB_HR;
        qenGC_FindHitRay(&ray);
        Si.Start = ray.Start;
        Si.End = ray.HitPoint;
    } else {
        // A zero plane turns Mirrored into a no-op. Left in place, the old one would keep
        // reflecting the focus after the view has moved off the mirror.
        Si.MirrorNormal = {};
        Si.MirrorPoint = {};
    }
}

// --- Overlay ---------------------------------------------------------------------------------

void DrawInfoLine(const MTH_VECTOR3& label, const MTH_VECTOR3& anchor, unsigned colour, const char*,
                  unsigned) {
    // The line runs level for a fifth of the width, slants across the middle, then runs level
    // again. From label (223, 200) to anchor (323, 260) the bends are at (243, 200) and (303,
    // 260).
    const MTH_VECTOR3 b{label.x + 0.2f * (anchor.x - label.x), label.y, 0.0f};
    const MTH_VECTOR3 c{label.x + 0.8f * (anchor.x - label.x), anchor.y, 0.0f};
    Line(label, b, colour);
    Line(b, c, colour);
    Line(c, anchor, colour);
    zvbuFlush2dAALine();
    pGfxContext->Set2DColor(colour);
    // Colours are packed with red in the top byte and alpha in the lowest; the triangle's vertices
    // want them as single bytes.
    const uint8_t r = uint8_t(colour >> 24), g = uint8_t(colour >> 16), bl = uint8_t(colour >> 8),
                  a = uint8_t(colour);
    sGFXVECTORex head[3] = {
        {label.x - 8.0f, label.y, 0.0f, 0.0f, 0.0f, r, g, bl, a},
        {label.x, label.y - 3.0f, 0.0f, 0.0f, 0.0f, r, g, bl, a},
        {label.x, label.y + 3.0f, 0.0f, 0.0f, 0.0f, r, g, bl, a},
    };
    pGfxContext->Draw2DTriangle(255, head);
    rect(kFxMarker, kMarkerRegion, trunc(anchor.x - 7.0f), trunc(anchor.y - 7.0f), 15, 15, 0);
}

// Paints in layers, so the order of the blocks decides what covers what: scan box, vignette,
// frame, reticle trail, info lines, status text.
void PlayerDevice_RetinalScanner::Draw() {
    if (!pGfxContext) {
        return;
    }
    cGFXCONTEXT& gfx = *pGfxContext;
    gfx.SetMode2D(1);
    ZVBhv_GameManager::HUDEx.Map.MapFlags |= HUDEX_MAP_SMALLFORCED;
    // Also refreshes LockXForm, so it has to run before the EvalFocusPosition calls below.
    const sMTHXFORM* lock = Locked.held() ? GetLockXForm() : nullptr;
    const bool scanning = State >= RSCAN_STAGE1 && State <= RSCAN_STAGE4;
    const float left =
        TimeOutTotal > 0.0f ? std::clamp(TimeOutLeft / TimeOutTotal, 0.0f, 1.0f) : 0.0f;

    if (scanning) {
        // The box closes in on the focus during each stage: its side starts at twice LockRange,
        // equals LockRange at half time and ends at 0.
        const int s = trunc(2.0f * LockRange() * left);
        const MTH_VECTOR3 p = EvalFocusPosition(ScanTime);
        DrawBorders(trunc(p.x) - s / 2, trunc(p.y) - s / 2, s, s, 0xFFFFFFFFu, 2);
    }

    colour(0x000000FFu);
    rect(kFxVignette, kVignetteRegion, 0, 0, 320, 240, 0);
    rect(kFxVignette, kVignetteRegion, 320, 0, 320, 240, 1);
    rect(kFxVignette, kVignetteRegion, 0, 240, 320, 240, 2);
    rect(kFxVignette, kVignetteRegion, 320, 240, 320, 240, 3);

    colour(0xFFFFFFFFu);
    for (const FramePiece& f : kFrame) {
        rect(kFxFrame, f.region, f.x, f.y, f.w, f.h, f.flags);
    }

    // Ten diamonds from a quarter second ago up to now, fading in: k = 0 has alpha 0, k = 3 has 42
    // and k = 9 has 128. With a target locked they all fall on one spot.
    for (int k = 0; k < 10; ++k) {
        const float age = 1.0f - float(k) / 9.0f;
        const MTH_VECTOR3 p = EvalFocusPosition(ScanTime - 0.25f * age);
        // Half the diamond's width, shrinking with the distance from the centre: 11 in the middle,
        // 5.5 at 40 pixels off and 0 at 80.
        const float hx = 11.0f * (1.0f - std::fabs(p.x - kCentreX) / 80.0f);
        const float hy = 11.0f * (1.0f - std::fabs(p.y - kCentreY) / 80.0f);
        const uint32_t c = 0xFFFFFF00u | uint32_t(trunc(128.0f * float(k) / 9.0f));
        const MTH_VECTOR3 top{p.x, p.y - hy, p.z}, bottom{p.x, p.y + hy, p.z};
        const MTH_VECTOR3 leftPt{p.x - hx, p.y, p.z}, rightPt{p.x + hx, p.y, p.z};
        Line(top, leftPt, c);
        Line(top, rightPt, c);
        Line(bottom, rightPt, c);
        Line(bottom, leftPt, c);
        zvbuFlush2dAALine();
    }

    for (int i = 0; i < RSCAN_INFOLINES; ++i) {
        sRSCANINFOLINE& line = InfoLines[i];
        if (!(line.TimeLeft > 0.0f)) {
            continue;
        }
        const float f = line.Duration > 0.0f ? line.TimeLeft / line.Duration : 0.0f;
        // The label sways around its random height, with 3 * i keeping the lines out of step. The
        // clamp holds its y between 172.6 and 305.4.
        const float v =
            std::clamp(line.R + 0.1f * std::sin(3.0f * float(i) + 16.0f * f), 0.1f, 0.9f);
        const MTH_VECTOR3 l{223.0f, 156.0f + 166.0f * v, 0.0f};
        MTH_VECTOR3 a = lock ? Applied(*lock, line.Anchor) : line.Anchor;
        gfx.TrsVector(&a);
        const float dx = a.x - kCentreX, dy = a.y - kCentreY;
        if (dx * dx + dy * dy < LockRange() * LockRange()) {
            // Fades with the cube of the remaining life, but not below a fifth: f = 0.8 gives 130,
            // while f = 0.5 would give 0.125 and is raised to 51.
            const uint32_t alpha = uint32_t(trunc(255.0f * std::max(f * f * f, 0.2f)));
            DrawInfoLine(l, a, 0xFFFFFF00u | alpha, "", 0xFFFF00FFu | (alpha << 8));
        } else {
            // An anchor outside the circle ends its line early; while searching, the next Update
            // starts a new one in its place.
            line.TimeLeft = 0.0f;
        }
    }

    const Status& st = kStatus[std::clamp<int>(State, RSCAN_SEARCHING, RSCAN_LOST)];
    char text[GUI_TEXT_SIZE] = {};
    GUI_Manager::GetText(ZVBhv_GameManager::pSysGeneralMlt, st.text, text, sizeof text);
    if (st.bars) {
        // Both bars grow as the stage runs out: at half time the width is 99 - 3 = 96.
        const int w = trunc(198.0f * std::clamp(1.0f - left, 0.0f, 1.0f)) - 3;
        colour(st.barColour);
        gfx.Draw2DTextRect(255, 222, 321, w, 12, 0, 1.0f, 1.0f);
        gfx.Draw2DTextRect(255, 222, 143, w, 12, 0, 1.0f, 1.0f);
    }
    gfx.SetFont(0);
    colour(st.textColour);
    if (trunc(ScanTime * st.blink) % 2 == 0) {
        if (DV_Version_Type == kJapaneseEdition) {
            gfx.TextOutJ(text, 320, 314, GFX_JUSTIF_CENTRE, 400);
        } else {
            gfx.TextOutG(text, 320, 327, GFX_JUSTIF_CENTRE, GFX_JUSTIF_CENTRE);
        }
    }
    // Undoes the SetMode2D at the top. The only early return comes before that call, so 2D mode is
    // never left on.
    gfx.SetMode2D(0);
}
