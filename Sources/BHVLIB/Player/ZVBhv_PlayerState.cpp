/*
 * Holds what the player's states have in common: condition resets, movement from the stick and
 * heading, fall and hit handling, smoke, the visual turn, and the body search. A state object
 * keeps pointers into its player, so SetPlayer has to come before the other calls. Results go
 * mostly into the player's own fields (Velocity, VelUnit, VisualAngleTarget, Life) rather than
 * into the state. The search is a small state machine that SearchNPCs moves on by at most one step
 * per call. Its step is static, so it carries on when the player changes from one state object to
 * another.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState.h"

#include <cmath>

#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"

int32_t ZVBhv_PlayerState::SearchState = 0;
int32_t ZVBhv_PlayerState::bCanEquipWeapon = 0;

// Constructing any state object also resets the shared search step, so no state should be created
// while a search is running.
ZVBhv_PlayerState::ZVBhv_PlayerState()
    : object(nullptr), player(nullptr), anim(nullptr), sound(nullptr) {
    SearchState = 0;
}

ZVBhv_PlayerState::~ZVBhv_PlayerState() = default;

// anim and sound point at components inside the player, so they live no longer than it does.
// Passing null clears all four pointers.
void ZVBhv_PlayerState::SetPlayer(ZVBhv_Player* p) {
    player = p;
    object = p ? p->GetObject() : nullptr;
    anim = p ? &p->Anim : nullptr;
    sound = p ? &p->Sound : nullptr;
}

// Saves before the event runs, so that RestoreSettings can go back to the settings as they stood
// before it.
void ZVBhv_PlayerState::LoadSettings(ZVBHV_PLR_SETTING_EVENT event) {
    player->SaveSettings();
    player->ThreadCall(event);
}

void ZVBhv_PlayerState::RestoreSettings() {
    player->RestoreSettings();
}

sZVBHVPLRANMANIM_DATA* ZVBhv_PlayerState::PushAnim(uint32_t id, float blendIn, uint32_t flags,
                                                   float duration, float rateMin, float rateMax) {
    return anim->PushAnimStack(id, blendIn, flags, duration, rateMin, rateMax, -1.0f, -1.0f, 0.0f,
                               nullptr);
}

// The newest entry of the body stack, which can be null when nothing has been pushed.
sZVBHVPLRANMANIM_DATA* ZVBhv_PlayerState::HeadAnim() const {
    return anim->Stacks[ZVBHV_PLR_ANM_STACK_BODY].pNewest.get();
}

int ZVBhv_PlayerState::HeadAnimId() const {
    return anim->Stacks[ZVBHV_PLR_ANM_STACK_BODY].PlayingId();
}

int ZVBhv_PlayerState::HeadAnimEnded() const {
    return anim->Stacks[ZVBHV_PLR_ANM_STACK_BODY].HasEnded() ? 1 : 0;
}

// Clears the move and strafe conditions, so that a state entered to stand still doesn't see old
// input. ClearMovesForStayC is the crouched counterpart and clears left and right moves instead of
// strafes.
void ZVBhv_PlayerState::ClearMovesForStay() {
    player->CondMovePressed.Set(ZVBHV_CONDITION_FALSE);
    player->CondMoveForwardPressed.Set(ZVBHV_CONDITION_FALSE);
    player->CondMoveBackwardPressed.Set(ZVBHV_CONDITION_FALSE);
    player->CondStrafeLeftPressed.Set(ZVBHV_CONDITION_FALSE);
    player->CondStrafeRightPressed.Set(ZVBHV_CONDITION_FALSE);
}

// Tries the candidates in list order, so the order is their priority. CheckConditions returning 0
// means the state may be entered. The caller gets ZVBHV_PLR_STATE_SWITCHED after a change and 0 if
// none was accepted.
int ZVBhv_PlayerState::SwitchToFirst(std::initializer_list<ZVBhv_PlayerState*> candidates) {
    for (ZVBhv_PlayerState* next : candidates) {
        if (next->CheckConditions() == 0) {
            player->SetState(next, 0);
            return ZVBHV_PLR_STATE_SWITCHED;
        }
    }
    return 0;
}

void ZVBhv_PlayerState::ClearMovesForStayC() {
    player->CondMovePressed.Set(ZVBHV_CONDITION_FALSE);
    player->CondMoveForwardPressed.Set(ZVBHV_CONDITION_FALSE);
    player->CondMoveBackwardPressed.Set(ZVBHV_CONDITION_FALSE);
    player->CondMoveLeftPressed.Set(ZVBHV_CONDITION_FALSE);
    player->CondMoveRightPressed.Set(ZVBHV_CONDITION_FALSE);
    // Unlike the other conditions here, these two are forced true, so the crouched stay begins as
    // crouching and grounded whatever the input says.
    player->CondCrouchPressed.Set(ZVBHV_CONDITION_TRUE);
    player->CondOnGround.Set(ZVBHV_CONDITION_TRUE);
}

// --- Operations the states share --------------------------------------------------------------

namespace {

// Bit of the camera's flags: the view button is held.
constexpr uint32_t kCameraViewPressed = 0x1000;
constexpr float kFallLow = 70.0f;
constexpr float kFallHigh = 150.0f;
// The inverse of the medium band's width, 1 / (150 - 70), so the damage reaches 1.0 exactly where
// the high band begins.
constexpr float kFallDamageSlope = 0.0125f;
constexpr int kSkeletonPelvis = 1;
// Shots that interrupt at once, whatever the hit-reaction delay.
constexpr uint32_t kShotKill = 5;
constexpr uint32_t kShotInstant1 = 9;
constexpr uint32_t kShotInstant2 = 17;
constexpr float kHitShake = 0.3f;
constexpr float kHitShakeTime = 0.25f;
// The body search.
constexpr uint32_t kSearchEvent = 0x4d0000;
constexpr int kSearchRunning = 1;
constexpr int kSearchFound = 2;
constexpr int kSearchFoundLast = 3;
constexpr int kSearchEmpty = 4;
constexpr int kSearchEmptyModel = 2;
constexpr float kSearchBlendIn = 0.4f;
constexpr uint32_t kSearchPushFlags = 0x11000;
constexpr float kSearchBlendOut = 0.3f;
// Smoke puffs.
constexpr uint32_t kSmokeStartColour = 0xFFFFFF80;
constexpr uint32_t kSmokeEndColour = 0xFFFFFF00;

ZVBhv_Input& Input() {
    return ZVBhv_GameManager::Input;
}

// The searchable's answer to a search step.
struct sSEARCHRESULT {
    float Progress;
    ConsolePtr<_GDB_DELMOR_SCENE> Scene;
    uint32_t Flags; // bit 0: the player collects the model
    ConsolePtr<ZVBhv_SwapObject> Swap;
};
// The searchable writes through a raw address, so both sides must agree on this layout of four
// 4-byte fields.
static_assert(sizeof(sSEARCHRESULT) == 16);

// Handed to the searchable by its address in an event word, so it lives in static memory.
sSEARCHRESULT gSearchResult;

} // namespace

// Inverse of GetXYNormalVelocity: angle 0 is -y and a quarter turn is +x. acos covers only half a
// turn, so a negative x is mirrored: (-1, 0) gives acos(0) = PI/2 and then 3*PI/2. The clamp keeps
// vectors that are slightly too long from producing a NaN.
float ZVBhv_PlayerState::GetAngleInPlayerCoord(const MTH_VECTOR3& dir) const {
    // Directions come from rays, scripts and states, not always of unit length.
    const float a = std::acos(std::fmin(1.0f, std::fmax(-1.0f, -dir.y)));
    return dir.x < 0.0f ? PLR_TWOPI - a : a;
}

// Writes a unit direction in the plane and leaves z as it was.
void ZVBhv_PlayerState::GetXYNormalVelocity(MTH_VECTOR3* out, float a) const {
    out->x = std::sin(a);
    out->y = -std::cos(a);
}

// A left or right press turns the whole heading by a quarter turn instead of mixing with forward
// movement. Left wins if both are set.
void ZVBhv_PlayerState::GetXYVelocity(MTH_VECTOR3* out, float a) const {
    if (player->CondMoveLeftPressed.IsTrue()) {
        a -= PLR_PI / 2.0f;
    } else if (player->CondMoveRightPressed.IsTrue()) {
        a += PLR_PI / 2.0f;
    }
    GetXYNormalVelocity(out, a);
}

// Velocity is stored before UpdatePosition is called, and its z is set to 0, so any vertical speed
// is discarded.
void ZVBhv_PlayerState::UpdatePositionFB(float speed, float factor) {
    MTH_VECTOR3 v{};
    GetXYVelocity(&v, player->GetXYAngle());
    player->Velocity = {v.x * speed * factor, v.y * speed * factor, 0.0f};
    player->UpdatePosition();
}

// Same as above but along a given angle, so the left and right presses play no part.
void ZVBhv_PlayerState::UpdatePositionFB(float speed, float factor, float a) {
    MTH_VECTOR3 v{};
    GetXYNormalVelocity(&v, a);
    player->Velocity = {v.x * speed * factor, v.y * speed * factor, 0.0f};
    player->UpdatePosition();
}

// Moves VelUnit a fraction of the way to the stick's magnitude. With a divisor of 4 and a full
// stick it goes 0, 0.25, 0.4375; a divisor of 1 jumps straight there, and 0 must not be passed.
void ZVBhv_PlayerState::SetVelUnit(float divisor) {
    const float m = Input().GetAxeMagnitude(&player->Controller, ZVBHV_INPUT_AXE_MOVE);
    player->VelUnit += (m - player->VelUnit) / divisor;
}

// As SetVelUnit, but with separate divisors for speeding up and slowing down.
void ZVBhv_PlayerState::SetVelUnitInOut(float in, float out) {
    const float m = Input().GetAxeMagnitude(&player->Controller, ZVBHV_INPUT_AXE_MOVE);
    player->VelUnit += (m - player->VelUnit) / (player->VelUnit < m ? in : out);
}

// Only ever forces crouch on, while the volume check is false; it never releases it.
void ZVBhv_PlayerState::SetCrouchState() {
    if (player->CondCheckVolume.IsFalse()) {
        player->CondCrouchPressed.Set(ZVBHV_CONDITION_TRUE);
    }
}

// Sorts the drop from the recorded FallHeight to the pelvis into a band: under 70 is low, under
// 150 medium, the rest high. The raw drop is also written out when height is given.
int ZVBhv_PlayerState::GetHeightAnimID(float* height) {
    MTH_VECTOR3 pelvis{};
    player->GetNodePosition(kSkeletonPelvis, &pelvis, 0, 0);
    const float h = player->FallHeight - pelvis.z;
    if (height) {
        *height = h;
    }
    if (h < kFallLow) {
        return ZVBHV_PLR_HEIGHT_LOW;
    }
    return h < kFallHigh ? ZVBHV_PLR_HEIGHT_MEDIUM : ZVBHV_PLR_HEIGHT_HIGH;
}

// Damage as a fraction of 1: none in the low band, then a straight ramp. A drop of 110 gives (110
// - 70) * 0.0125 = 0.5, and from 150 on it is 1.
float ZVBhv_PlayerState::GetHeightDamage() {
    float h = 0.0f;
    switch (GetHeightAnimID(&h)) {
        case ZVBHV_PLR_HEIGHT_LOW:
            return 0.0f;
        case ZVBHV_PLR_HEIGHT_MEDIUM:
            return (h - kFallLow) * kFallDamageSlope;
        case ZVBHV_PLR_HEIGHT_HIGH:
            return 1.0f;
        default:
            hlpERROR("\"Unkown Height ID!!\"");
            return 1.0f;
    }
}

// Sorts the shooter's direction against the player's heading: 0 ahead, 1 behind, 2 or 3 to the
// sides. With no shooter recorded it answers 0.
int ZVBhv_PlayerState::GetLastShotAngleType() {
    sQENOBJECT* shooter = player->LastShot.pShooter;
    if (!shooter) {
        return 0;
    }
    const float a = player->GetXYAngle();
    // This is the heading reversed, so a negative dot product below means that the shooter is in
    // front.
    const float bx = -std::sin(a), by = std::cos(a);
    MTH_VECTOR3 at;
    shooter->pVTable->GetPosition(shooter, &at);
    float dx = at.x - player->Position.x, dy = at.y - player->Position.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0.0f) {
        dx /= len;
        dy /= len;
    }
    const float k = dx * bx + dy * by;
    // A cosine of 0.5 is 60 degrees, so front and back each cover 120 degrees and the sides 60
    // each.
    if (k < -0.5f) {
        return 0;
    }
    if (k > 0.5f) {
        return 1;
    }
    // The sign of the cross product picks the side. With heading angle 0 (facing -y), a shooter
    // towards +x gives 2. One at the player's own position has zero length and ends up as 3.
    return dx * by - dy * bx > 0.0f ? 2 : 3;
}

void ZVBhv_PlayerState::SpawnSmoke(ZVBHV_PLR_SMOKE_TYPE type) {
    // Gives 3 or 4 puffs. The two random ranges below are drawn once, so all puffs of one call
    // share them.
    const int n = (int(mthRand() * 1023.0f) % 2) + 3;
    const float angleRange = mthRand() * PLR_PI;
    const float spinRange = (mthRand() - 0.5f) * PLR_PI;
    float speed, spread;
    switch (type) {
        case ZVBHV_PLR_SMOKE_SMALL:
            speed = 7.0f;
            spread = 0.2f;
            break;
        case ZVBHV_PLR_SMOKE_LARGE1:
        case ZVBHV_PLR_SMOKE_LARGE2:
            speed = 10.0f;
            spread = 5.0f;
            break;
        default:
            hlpERROR("\"Unkown smoke type!!\"");
            return;
    }
    const bool small = type == ZVBHV_PLR_SMOKE_SMALL;
    for (int i = 0; i < n; ++i) {
        const float lifetime = small ? 0.4f + mthRand() * 0.3f : 0.5f + mthRand() * 0.5f;
        const float grow = small ? 0.0f : 0.3f + mthRand() * 0.1f;
        const MTH_VECTOR3& p = player->Position;
        MTH_VECTOR3 pos;
        pos.x = p.x + (mthRand() - 0.5f) * 3.0f;
        pos.y = p.y + (mthRand() - 0.5f) * 3.0f;
        pos.z = p.z + 2.0f;
        MTH_VECTOR3 vel;
        vel.x = (mthRand() - 0.5f) * speed;
        vel.y = (mthRand() - 0.5f) * speed;
        // With mthRand between 0 and 1, small puffs rise at 7 to 7.05 and large ones at 10 to
        // 11.25, while the sideways speed stays within half of speed either way.
        vel.z = speed + mthRand() * spread * 0.25f;
        const float startSize = 1.0f + mthRand();
        const float endSize = 4.0f + mthRand();
        ParticleSystem.AddSmoke(&pos, &vel, lifetime, startSize, endSize, ZVBHV_PARTSYS_SIZE_LINEAR,
                                kSmokeStartColour, kSmokeEndColour, nullptr, grow, angleRange,
                                spinRange, 0, -1, -1, -1);
    }
}

void ZVBhv_PlayerState::SetFocus(int focus) {
    player->CustomSetFocus(focus);
}

// Works out how far the body should visibly turn towards the move direction. An active call only
// sets VisualAngleTarget; the returned angle is built from the current VisualAngle, which is not
// changed here. An inactive call leaves the target alone and just returns the angle.
float ZVBhv_PlayerState::UpdateVisualAngle(float base, float turn, float range, float scale,
                                           int active, float stickMin) {
    if (active) {
        const float h = range * 0.5f;
        float s = Input().GetAxe(&player->Controller, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_X);
        // A stick deflection smaller than stickMin is replaced by stickMin with its sign, so the
        // caller can impose a lean to one side.
        if (std::fabs(s) < std::fabs(stickMin)) {
            s = stickMin;
        }
        float o = s * PLR_PI / 2.0f;
        // A negative scale mirrors the stick's offset and is then made positive, so the final
        // multiplication doesn't flip the result again.
        if (scale < 0.0f) {
            o = -o;
            scale = -scale;
        }
        // From here angles are taken as 0 to 2 PI, where the upper half stands for negative turns.
        // The clamp therefore limits to h on one side and to 2 PI - h on the other.
        float target = ZVBhv_Player::WrapAngle(player->MoveAngle + o - base);
        if (target > PLR_PI && target < PLR_TWOPI - h) {
            target = PLR_TWOPI - h;
        } else if (target <= PLR_PI && target > h) {
            target = h;
        }
        float sign = 1.0f, origin = 0.0f, x = target;
        // Folds the upper half onto the lower, so the curve sees just the distance from straight
        // ahead; sign and origin undo the fold afterwards.
        if (target > h) {
            sign = -1.0f;
            origin = PLR_TWOPI;
            x = PLR_TWOPI - target;
        }
        float u = x / h;
        u = u > 1.0f ? 0.0f : 1.0f - u;
        // The curve coefficient is the script's: a pole in the curve gives no turn.
        const float k = player->GetSettings().Float(PLRSET_VISUALTURN_CURVE);
        // With r = x / h this is r / (k * (1 - r) + 1): 0 straight ahead and 1 at the edge of the
        // range. A k of 0 makes it linear, while k = 1 bends r = 0.5 down to 0.33.
        float w = -(u - 1.0f) / (k * u + 1.0f);
        if (!std::isfinite(w)) {
            w = 0.0f;
        }
        player->VisualAngleTarget = origin + w * turn * sign;
    }
    return ZVBhv_Player::WrapAngle(base + player->VisualAngle * scale);
}

// The visual turn relative to a base of 0. rangeWord is the index of a settings word, not the
// range itself.
float ZVBhv_PlayerState::TurnOffset(int rangeWord, float stickMin, int active) {
    const ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    return UpdateVisualAngle(0.0f, s.Float(PLRSET_VISUALTURN_TURN), s.Float(rangeWord),
                             s.Float(PLRSET_VISUALTURN_SCALE), active, stickMin);
}

// Copies the view condition into the camera's flags, so it has to be called again whenever the
// condition may have changed.
void ZVBhv_PlayerState::SetCameraViewFlags() {
    if (player->CondViewPressed.IsTrue()) {
        player->Camera.Flags |= kCameraViewPressed;
    } else {
        player->Camera.Flags &= ~kCameraViewPressed;
    }
}

void ZVBhv_PlayerState::ResetCameraViewFlags() {
    player->Camera.Flags &= ~kCameraViewPressed;
}

// Finds which interval of the lateral bounds holds the speed. With bounds 0, 2 and 5, a speed of 3
// gives 1 and a speed of 2 still gives 0. A speed above the last bound, or fewer than two bounds,
// gives -1. The count is stored right after the space for the bounds.
int ZVBhv_PlayerState::GetRangeLR(float speed) {
    const ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    // The count is the script's: at most the table's bounds are read.
    const int32_t count = int32_t(s.Word(PLRSET_RANGE_LATERAL + PLRSET_RANGE_BOUNDS));
    const int n = count < PLRSET_RANGE_BOUNDS ? count : PLRSET_RANGE_BOUNDS;
    if (n < 2) {
        return -1;
    }
    for (int i = 0; i < n - 1; ++i) {
        if (speed <= s.Float(PLRSET_RANGE_LATERAL + i + 1)) {
            return i;
        }
    }
    return -1;
}

// Also gives the position inside the interval: with bounds 2 and 5, a speed of 3 yields t = 1/3.
// Two equal bounds give 0 instead of a division by zero. A speed below the first bound lands in
// interval 0 with a negative t.
int ZVBhv_PlayerState::GetRangeLR(float speed, float* t) {
    const int i = GetRangeLR(speed);
    if (i < 0) {
        *t = 0.0f;
        return i;
    }
    const ZVBHV_PLR_SETTINGS& s = player->GetSettings();
    const float lo = s.Float(PLRSET_RANGE_LATERAL + i);
    const float hi = s.Float(PLRSET_RANGE_LATERAL + i + 1);
    *t = hi != lo ? (speed - lo) / (hi - lo) : 0.0f;
    return i;
}

// A pending shot counts once HitDelay has fallen below 0, or at once for the three special types.
// The pending bit is left set, so a shot that is held off can still be found by a later call.
int ZVBhv_PlayerState::HasBeenShot() {
    if (!(player->StatusFlags & PLR_STATUS_SHOTPENDING)) {
        return 0;
    }
    const uint32_t type = player->LastShot.ShootType;
    return player->HitDelay < 0.0f || type == kShotInstant1 || type == kShotInstant2 ||
                   type == kShotKill
               ? 1
               : 0;
}

// Consumes the shot: damage is a fraction, so 0.25 takes 25 from Life. Setting the delay again
// holds off reactions to ordinary shots that follow closely, and clearing the bit stops this one
// from being counted twice.
int ZVBhv_PlayerState::ManageGetShot() {
    if (!HasBeenShot()) {
        return 0;
    }
    player->Life.Add(-(player->LastShot.Damage * 100.0f));
    player->HitDelay = player->GetSettings().Float(PLRSET_HIT_DELAY);
    player->StatusFlags &= ~uint32_t(PLR_STATUS_SHOTPENDING);
    player->ScreenShake(kHitShake, kHitShakeTime);
    return 1;
}

// --- The body search ----------------------------------------------------------------------------

void ZVBhv_PlayerState::StopAnimSearchNPCs() {
    if (player->Gear.Flags & ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED) {
        return;
    }
    ZVBhv_AnimStack& overlay = anim->Stack(ZVBHV_PLR_ANM_STACK_OVERLAY);
    // SearchNPCs calls this on each idle pass, so an animation that is already fading is left
    // alone; otherwise its fade would be set again each time.
    if (overlay.PlayingId() == ZVBHV_PLR_ANIM_SEARCH &&
        !(overlay.pNewest->IdFlags & ZVBHV_ANM_FADE)) {
        overlay.SetBlendDestroyDuration(kSearchBlendOut);
    }
}

// Steps: 0 idle, 1 lock the gear, 2 wait for the weapon, 3 question the searchable on each call.
// Clearing PLR_CONTROL_BODYSEARCH from outside cancels it at any step.
void ZVBhv_PlayerState::SearchNPCs() {
    ZVBhv_Player* p = player;
    // Leaves the gear locks and the overlay animation in place; the next call, finding step 0 and
    // no request, removes them.
    const auto reset = [p] {
        SearchState = 0;
        p->ControlFlags &= ~uint32_t(PLR_CONTROL_BODYSEARCH);
    };
    const bool requested = (p->ControlFlags & PLR_CONTROL_BODYSEARCH) != 0;
    if (SearchState != 0 && !requested) {
        reset();
        return;
    }
    ZVBhv_PlayerGear& gear = p->Gear;
    switch (SearchState) {
        case 0:
            if (requested) {
                SearchState = 1;
                return;
            }
            gear.Flags &= ~uint32_t(ZVBHV_PLR_GEAR_SEARCHLOCKS);
            StopAnimSearchNPCs();
            return;
        case 1:
            // Requests already waiting are dropped before the locks go on, so no weapon or device
            // change is left over to interrupt the search.
            gear.Flags &=
                ~uint32_t(ZVBHV_PLR_GEAR_WEAPONREQUEST | ZVBHV_PLR_GEAR_WEAPONREQUEST_SAVED |
                          ZVBHV_PLR_GEAR_DEVICEREQUEST | ZVBHV_PLR_GEAR_DEVICEREQUEST_SAVED);
            gear.Flags |= ZVBHV_PLR_GEAR_SEARCHLOCKS;
            SearchState = 2;
            return;
        case 2:
            // Holds the search here until the gear reports weapon state 0.
            if (gear.WeaponState != 0) {
                return;
            }
            SearchState = 3;
            plrHudSearchClose();
            plrHudSearchOpen(plrHudSearchable(), 1.0f);
            return;
        default:
            break;
    }
    sQENOBJECT* searchable = plrHudSearchable();
    if (!searchable) {
        reset();
        return;
    }
    // Emptied before each question, so a searchable that leaves fields unset doesn't pass on the
    // answer of the call before.
    gSearchResult = {};
    const int result = qenEV_Send(searchable, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), object,
                                  kSearchEvent, hostAddr(&gSearchResult));
    plrHudSearchOpen(searchable, gSearchResult.Progress);
    switch (result) {
        case kSearchRunning:
            if (anim->Stack(ZVBHV_PLR_ANM_STACK_OVERLAY).PlayingId() != ZVBHV_PLR_ANIM_SEARCH) {
                anim->PushAnimStack(ZVBHV_PLR_ANIM_SEARCH, kSearchBlendIn, kSearchPushFlags, -1.0f,
                                    0.0f, 1.0f, -1.0f, -1.0f, 0.0f, nullptr);
            }
            // A second press cancels.
            if (p->CondActionItemTouched.IsTrue()) {
                // The press is used up here, so it isn't taken as another action later in the same
                // update.
                p->CondActionItemTouched.Set(ZVBHV_CONDITION_FALSE);
                reset();
            }
            return;
        case kSearchFound:
        case kSearchFoundLast: {
            if (gSearchResult.Flags & 1) {
                // AddCollected may replace the pointer, and the field is a 4-byte console pointer,
                // so a local carries the value in and back out.
                ZVBhv_SwapObject* swap = gSearchResult.Swap;
                p->AddCollected(gSearchResult.Scene, &swap);
                gSearchResult.Swap = swap;
            }
            plrHudSearchObjectFound(gSearchResult.Scene);
            // On difficulty 0 the search goes on after a find until it is empty or cancelled; on
            // the others the first find ends it.
            if (ZVBhv_GameManager::PlayerData.Difficulty != 0) {
                reset();
            }
            return;
        }
        case kSearchEmpty:
            plrHudSearchObjectFound(ZVBhv_GameManager::OBJECT[kSearchEmptyModel]);
            reset();
            return;
        // An unknown answer ends the search, so the player isn't left with locked gear.
        default:
            reset();
            return;
    }
}
