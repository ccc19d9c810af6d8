// What the rest of the game calls on the player: script and cut-scene sequences, shots and
// kills, life and battery, queries, action permissions, static cameras and collected objects.

#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GL.h"

namespace {

// Bits of SetCustomState's flags. The first two are read at both the begin and the end of a
// sequence, so a script that keeps the focus or camera at one must decide again at the other.
constexpr uint32_t kCustomKeepFocus = 0x1;
constexpr uint32_t kCustomKeepCamera = 0x2;
// Read at the begin only; the end pushes visibility on whatever the flags say.
constexpr uint32_t kCustomInvisible = 0x4;
// The last two bits are read at the end only and choose the state that follows the sequence. If
// both are set, the climb wins because it is tested first.
constexpr uint32_t kCustomEndClimb = 0x8;
constexpr uint32_t kCustomEndCloseUp = 0x10;

constexpr uint32_t kShotIgnored = 12;
constexpr uint32_t kShotTaser = 6;
constexpr uint32_t kShotDeadly = 5;
constexpr uint32_t kShotDeadly2 = 17;
// This type and each higher number count as deadly, in addition to the two single types above.
constexpr uint32_t kShotDeadlyFrom = 18;
constexpr uint32_t kCheatHalfDamage = 0x2;
constexpr uint32_t kCheatNoTaser = 0x4;
// Index into the game manager's DifficultySetting, whose entry multiplies the damage of a shot.
constexpr int kDifficultyDamage = 12;

constexpr int kActionTakedown = 4;
constexpr int kActionSearch = 10;
constexpr int kActionGrabBody = 23;
constexpr int kActionTypes = 24;
constexpr unsigned kGroupGuard = 8;

// Lengths up to this are treated as zero, which keeps the divisions in CustomSetDirection and
// PositionIsInCone away from tiny denominators.
constexpr float kNoLength = 0.0001f;
constexpr int kAirVentLow = 3;
constexpr int kHandNode = 4;
// Added to the height of the vent's object: the hand must be below that sum to count as inside.
constexpr float kAirVentReach = 12.0f;

constexpr int kWaistNode = 2;

// While a message plays the whole screen is darkened with the plain texture, nearly opaque.
constexpr int kFxPlain = 3;
constexpr uint32_t kMessageShade = 0xE0;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

constexpr float kSwapSetting1 = 20.0f;
constexpr float kSwapSetting2 = 3.0f;
constexpr uint32_t kSwapShown = 0x1;
constexpr uint32_t kSwapCollected = 0x2;

// Floats and pointers travel in the instructions' 32-bit words.
uint32_t Word(float f) {
    // Copies the bits instead of converting the value: 1.0f travels as 0x3F800000, not as 1, so
    // fractions and signs survive the trip.
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Compares all 16 bytes of the class id, so it is true for that exact class id and does not look
// at base classes.
bool SameClass(const ZVBehaviour* bhv, eBHVCLASS index) {
    uint8_t id[16];
    bhvClassIdBytes(index, id);
    return std::memcmp(bhv->GetUCID().ClassId, id, sizeof id) == 0;
}

} // namespace

// --- Custom control ----------------------------------------------------------------------------

void ZVBhv_Player::SetCustomState(int begin, unsigned flags) {
    // Sequences nest through CustomCount: only the first begin and the last matching end do any
    // work. With begin, begin, end, end the count goes 1, 2, 1, 0, and the two middle calls return
    // early.
    if (begin) {
        if (++CustomCount != 1) {
            return;
        }
        StatusFlags |= PLR_STATUS_CUSTOMREQUEST;
        // The stack is initialised once, before this begin pushes anything; a nested begin has
        // already returned and leaves the running instructions alone.
        StateCustom.InitStack();
        // Focus and camera are switched off at once, while visibility goes through the instruction
        // stack.
        if (!(flags & kCustomKeepFocus)) {
            CustomSetFocus(0);
        }
        if (!(flags & kCustomKeepCamera)) {
            CustomSetCamera(0);
        }
        if (flags & kCustomInvisible) {
            CustomSetVisibility(0);
        }
        return;
    }
    // One unmatched end from a script would leave the count below 0, and every later begin of
    // the level would then fail to open a sequence.
    if (CustomCount <= 0) {
        hlpWARNING("custom sequence end without a begin, ignored");
        return;
    }
    if (--CustomCount != 0) {
        return;
    }
    // Pushed for each closing end, because the flags of the matching begin are not kept and the
    // player may have been hidden.
    CustomSetVisibility(1);
    if (!(flags & kCustomKeepFocus)) {
        CustomSetFocus(1);
    }
    // For a climb or close-up the camera is asked for before the state; the plain end below pushes
    // its end instruction before the camera. Keep the order of each branch when changing them,
    // since both calls feed the same stack.
    if (flags & kCustomEndClimb) {
        CustomSetCamera(1);
        CustomSetState(PLR_STATE_CLIMB);
    } else if (flags & kCustomEndCloseUp) {
        CustomSetCamera(1);
        CustomSetState(PLR_STATE_CLOSEUP);
    } else {
        CustomSetState(PLR_STATE_END);
        CustomSetCamera(1);
    }
}

void ZVBhv_Player::CustomSetFocus(int on) {
    if (!on) {
        qenGL_SetInputFocus(nullptr);
        return;
    }
    qenGL_SetInputFocus(pObject);
    // Cached answers may date from before the focus came back, so they are dropped and the pad is
    // copied at once instead of waiting for the next UpdateInput.
    ResetConditions();
    PINP_COPY(&Controller, PlayerID);
}

// Asymmetric: off clears the active bit immediately, on queues an instruction. Nothing is queued
// if the camera is still active, as when the begin kept it.
void ZVBhv_Player::CustomSetCamera(int on) {
    if (!on) {
        Camera.Flags &= ~ZVBHV_PLR_CAM_ACTIVE;
    } else if (!(Camera.Flags & ZVBHV_PLR_CAM_ACTIVE)) {
        StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_SETCAMERA, 0, 0, 0, 0);
    }
}

// The two floats are packed by Word into the middle operands; whatever runs the instruction has to
// unpack them as bits, in this order.
void ZVBhv_Player::CustomPlayAnim(unsigned id, float a, float b, unsigned flags) {
    StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_PLAYANIM, id, Word(a), Word(b), flags);
}

void ZVBhv_Player::CustomSetPosition(MTH_VECTOR3& p) {
    StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_SETPOSITION, Word(p.x), Word(p.y), Word(p.z), 0);
}

// Returns 1 if the direction was queued and 0 if it was refused. On success the caller's vector is
// changed as well: (3, 4, 7) becomes (0.6, 0.8, 0). On refusal it is left as it was.
int ZVBhv_Player::CustomSetDirection(MTH_VECTOR3& d) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // A script's vertical or zero direction has no facing to take.
    if (!(length > kNoLength) || !std::isfinite(length)) {
        hlpERROR("custom direction without horizontal length refused");
        return 0;
    }
    d.z = 0.0f;
    d.x /= length;
    d.y /= length;
    StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_SETDIRECTION, Word(d.x), Word(d.y), 0, 0);
    return 1;
}

void ZVBhv_Player::CustomSetVolume(ZVBHV_PLR_VOLUME_TYPE volume) {
    StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_SETVOLUME, uint32_t(volume), 0, 0, 0);
}

void ZVBhv_Player::CustomSetVisibility(int on) {
    StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_SETVISIBILITY, uint32_t(on), 0, 0, 0);
}

// Returns 0 for a refused id, otherwise what PushStack returns. PLR_STATE_END is handled first
// because it is an instruction of its own and not a state to look up.
int ZVBhv_Player::CustomSetState(int id) {
    if (id == PLR_STATE_END) {
        return StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_END, 0, 0, 0, 0);
    }
    // Level scripts name the state: an id outside the registered ones would read past the
    // registry or push a state that is not there.
    ZVBhv_PlayerState* state = id < PLR_STATE_COUNT ? GetState(id) : nullptr;
    if (!state) {
        hlpERROR("custom state %d refused: not a state of the player", id);
        return 0;
    }
    // The state travels as a 32-bit address, so it is the registered object itself that is named,
    // not a copy.
    return StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_SETSTATE, hostAddr(state), 0, 0, 0);
}

void ZVBhv_Player::CustomSetCloseUp(uint32_t armAnim, ZVBhv_Helper* helper) {
    StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_SETCLOSEUP, armAnim, hostAddr(helper), 0, 0);
}

void ZVBhv_Player::CustomSetEntity(int on) {
    StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_SETENTITY, uint32_t(on), 0, 0, 0);
}

// Queues the cut-scene and then puts the player at the origin facing +y. The direction has length
// 1, so CustomSetDirection can't refuse it.
void ZVBhv_Player::CustomPlayCutScene(int id, sGDBMBA* package, ZVBhv_SimpleCutsceneCam* camera,
                                      int flag) {
    StateCustom.PushStack(ZVBHV_PLR_ST_CUSTOM_PLAYCUTSCENE, uint32_t(id), hostAddr(package),
                          hostAddr(camera), uint32_t(flag));
    MTH_VECTOR3 origin{0.0f, 0.0f, 0.0f};
    MTH_VECTOR3 ahead{0.0f, 1.0f, 0.0f};
    CustomSetPosition(origin);
    CustomSetDirection(ahead);
}

int ZVBhv_Player::OnDeactivate() {
    // If the custom state is already current, no second begin is counted for the deactivation.
    if (pCurrentState.get() != &StateCustom) {
        SetCustomState(1, 0);
    }
    return 1;
}

int ZVBhv_Player::OnActivate() {
    // Ends with flags 0, so focus and camera are both handed back. With no sequence open,
    // SetCustomState only warns and changes nothing.
    SetCustomState(0, 0);
    return 1;
}

// --- Hits ----------------------------------------------------------------------------------------

int ZVBhv_Player::OnShoot(ZVBHV_SHOOT* shot) {
    const uint32_t cheats = ZVBhv_GameManager::Cheats;
    // These shots leave no trace at all: the base class is not called, the hit bit is not raised
    // and LastShot keeps the previous shot.
    if (shot->ShootType == kShotIgnored || (ControlFlags & PLR_CONTROL_GODMODE) ||
        ((cheats & kCheatNoTaser) && shot->ShootType == kShotTaser)) {
        return 1;
    }
    ZVBhv_Basic::OnShoot(shot);
    ControlFlags |= PLR_CONTROL_HIT;
    // Tested after the base class has handled the shot. A player without life keeps the hit bit
    // but gets no new LastShot, no pending shot and no rumble.
    if (Life.life <= 0.0f) {
        return 1;
    }
    LastShot = *shot;
    // Damage of 1 or more is left unscaled. Below that, 0.4 with a difficulty entry of 0.5 becomes
    // 0.2, and 0.1 with the half-damage cheat.
    if (LastShot.Damage < 1.0f) {
        LastShot.Damage *= ZVBhv_GameManager::DifficultySetting[kDifficultyDamage];
        if (cheats & kCheatHalfDamage) {
            LastShot.Damage *= 0.5f;
        }
    }
    // The parameter makes each question compute afresh. While either shot state is already
    // current, no further one is requested, though LastShot has been replaced.
    if (!CondCurrentState.IsTrue(&StateShot) && !CondCurrentState.IsTrue(&StateShotC)) {
        StatusFlags |= PLR_STATUS_SHOTPENDING;
    }
    const uint32_t type = LastShot.ShootType;
    // Comes after the scaling on purpose of the result: a deadly type ends at exactly 1 whatever
    // the difficulty and the cheat made of it.
    if (type == kShotDeadly || type == kShotDeadly2 || type >= kShotDeadlyFrom) {
        LastShot.Damage = 1.0f;
    }
    const float damage = LastShot.Damage;
    // Light hits use the small motor, briefly: 0.1 gives a strength of 0.15 for 0.15 s. From 0.3
    // up the large motor takes the damage itself as strength for 0.3 s.
    if (damage < 0.3f) {
        ZVBhv_GameManager::ScreenShaker.SetRumble(INP_RUMBLE_SMALL, damage * 1.5f, 0.15f);
    } else {
        ZVBhv_GameManager::ScreenShaker.SetRumble(INP_RUMBLE_LARGE, damage, 0.3f);
    }
    return 1;
}

// Does not pass through OnShoot, so god mode and the cheats are not consulted here and no rumble
// is set. Only the type of LastShot is replaced; its other fields stay from the previous shot.
void ZVBhv_Player::Kill() {
    InputFlags |= PLR_INPUT_KILLED;
    Life.Set(0.0f, 1);
    LastShot.ShootType = kShotDeadly;
}

void ZVBhv_Player::SetDetected() {
    // Set, not added: being detected again restarts the full time instead of lengthening it.
    NoHideTimer = Settings.Float(PLRSET_NOHIDE_TIME);
}

// --- Life and battery ----------------------------------------------------------------------------

int ZVBhv_Player::AddLife(float fraction) {
    // Returning 0 tells the caller that life was full and nothing was given.
    if (Life.life == Life.lifeMax) {
        return 0;
    }
    // The argument is a share of the maximum, not of what is left: 0.25 with a maximum of 100 adds
    // 25.
    Life.Add(fraction * Life.lifeMax);
    return 1;
}

int ZVBhv_Player::AddBattery(float fraction) {
    if (Life.battery == Life.batteryMax) {
        return 0;
    }
    // BatterySet takes the new level, unlike Life.Add, so the present charge is added here: 40
    // plus 0.5 of 100 asks for 90.
    Life.BatterySet(Life.battery + fraction * Life.batteryMax);
    return 1;
}

// --- Queries -------------------------------------------------------------------------------------

int ZVBhv_Player::PositionIsInCone(const MTH_VECTOR3& p, float halfAngle,
                                   const MTH_VECTOR3& dir) const {
    // Works on the ground plane only; heights are ignored. A direction without horizontal length
    // is tested first and gives 0, even for a point on the player.
    const float dirLength = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    if (dirLength <= kNoLength) {
        return 0;
    }
    const float dx = p.x - Position.x;
    const float dy = p.y - Position.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // A point on the player has no direction to compare and would divide by zero; it counts as
    // inside.
    if (distance <= kNoLength) {
        return 1;
    }
    // Dividing by both lengths means dir need not be normalised. For a player at the origin, p (3,
    // 3) and dir (0, 2) give about 0.707, an angle of 0.785: inside a half angle of 1.0, outside
    // one of 0.7. Rounding can push the value just past 1, where acos has no result, hence the
    // clamp below.
    const float dot = (dx * dir.x + dy * dir.y) / (distance * dirLength);
    // Compared as angles so that a half angle of a quarter turn leaves the side line out.
    return std::acos(std::fmin(1.0f, std::fmax(-1.0f, dot))) < halfAngle ? 1 : 0;
}

int ZVBhv_Player::IsInAirvent(ZVBhv_EnterAirVent* vent) {
    // A low ceiling is enough, whatever the vent. With the ceiling at 150 and a setting of 100, a
    // player at height 60 is in (50 <= 60) and one at 40 is not, so the vent is looked at next.
    if (MotionSolver.ceiling.point.z - Settings.Float(PLRSET_AIRVENT_HEIGHT) <= Position.z) {
        return 1;
    }
    if (plrAirVentType(vent) != kAirVentLow) {
        return 0;
    }
    sQENOBJECT* object = plrAirVentObject(vent);
    if (!object) {
        return 0;
    }
    MTH_VECTOR3 hand;
    GetHandPos(kHandNode, &hand, 0);
    MTH_VECTOR3 at;
    object->pVTable->GetPosition(object, &at);
    // For the low vent type the hand decides, not the player's position: with the vent's object at
    // height 30, a hand below 42 is in.
    return hand.z < at.z + kAirVentReach ? 1 : 0;
}

void ZVBhv_Player::GetNodePosition(int node, MTH_VECTOR3* out, int refresh, int relative) {
    // Rereads the node's matrix from the mesh before use; without refresh the stored matrix may be
    // from an earlier pose. The range test guards the array write only, and GetHandPos is called
    // for any node.
    if (refresh && node >= 0 && node < PLR_NODE_COUNT) {
        NodeMatrix[node] =
            qenOB_DELMORMESH_GetElementMatrix(pObject, int(Settings.Word(PLRSET_NODEIDS + node)));
    }
    GetHandPos(node, out, relative);
}

void ZVBhv_Player::GetNodeMatrix(int node, sMTHMATRIX43* out) {
    // On a bad node the output is not written, so the caller must not rely on its contents after
    // the error.
    if (node < 0 || node >= PLR_NODE_COUNT) {
        hlpERROR("\"ZVBhv_Player\": no skeleton node %d", node);
        return;
    }
    // The stored matrix is relative to the player, so it is combined with the player's own
    // transform to give the node's place in the world.
    mthMat43_MulMatF(out, &NodeMatrix[node], &VtGetXFormPtr()->Ref);
}

// The parameter is both input and output: it comes in as an offset from the waist and goes out as
// the transformed position, so it has to be filled before the call.
void ZVBhv_Player::GetWaistPos(MTH_VECTOR3* p) {
    sMTHMATRIX43 waist;
    GetNodeMatrix(kWaistNode, &waist);
    // The offset's axes are rotated into the order the waist node uses: (1, 2, 3) is passed as (2,
    // 3, 1).
    MTH_VECTOR3 offset{p->y, p->z, p->x};
    mthMat43_ApplyV3(&waist, &offset);
    *p = offset;
}

void ZVBhv_Player::GetCameraFromAtRoll(MTH_VECTOR3* from, MTH_VECTOR3* at, float* roll) {
    // In the custom state the view is taken from the custom animation stack, not from the current
    // camera.
    if (pCurrentState.get() == &StateCustom) {
        zvbuAnimGetCameraFromAtRoll(pObject, Anim.Stack(ZVBHV_PLR_ANM_STACK_CUSTOM).pSystem, from,
                                    at, roll);
        return;
    }
    sQENOBJECT* camera = qenGL_GetCurrentCamera();
    const auto* view =
        camera ? static_cast<const sQENOBJ_CAMERA*>(camera->pTypeData.get()) : nullptr;
    // Without a camera, or one without type data, the three outputs keep the caller's values.
    if (!view) {
        return;
    }
    *from = view->From;
    *at = view->At;
    *roll = view->Roll;
}

// --- Actions, hints and hiding -------------------------------------------------------------------

int ZVBhv_Player::CanDo(ZVBhv_Helper* helper, int type) {
    // Only these three types are restricted; any other is allowed in every state.
    if (type >= kActionTypes ||
        (type != kActionTakedown && type != kActionSearch && type != kActionGrabBody)) {
        return 1;
    }
    ZVBhv_PlayerState* s = pCurrentState;
    // Takedown and body grab need one of the states listed here, and the helper is not looked at.
    if (type != kActionSearch) {
        return s == &StateStay || s == &StateMoveB || s == &StateMoveF || s == &StateMoveL ||
                       s == &StateMoveR || s == &StateStopF
                   ? 1
                   : 0;
    }
    sQENOBJECT* object = plrHelperLinkedObject(helper);
    ZVBehaviour* searchable = object ? bhvInstance(object) : nullptr;
    // A search is restricted only when the helper leads to a searchable whose owner is a body.
    // Each link missing on the way, here and below, means there is nothing to restrict, so the
    // answer is yes.
    if (!searchable || !SameClass(searchable, BHVCLASS_Searchable)) {
        return 1;
    }
    sQENOBJECT* owner = plrSearchableOwner(searchable);
    ZVBhv_Basic* body = owner ? zvbuBehaviourOf(owner) : nullptr;
    // Either test makes the owner a body: the dead NPC class or membership of the guard group.
    if (!body || (!SameClass(body, BHVCLASS_DeadNpcNg) && !body->IsInGroup(kGroupGuard))) {
        return 1;
    }
    return s == &StateStayC || s == &StateMoveCB || s == &StateMoveCF || s == &StateMoveCL ||
                   s == &StateMoveCR
               ? 1
               : 0;
}

void ZVBhv_Player::SetContextualAction(unsigned mask, int on) {
    // Touches only the bits in mask: 0x5 with mask 0x4 switched off leaves 0x1.
    ContextAction = on ? (ContextAction | mask) : (ContextAction & ~mask);
}

void ZVBhv_Player::PlayHint(ZVBhv_BoxPassageHint& hint) {
    // Keeps the address, not a copy, so the hint must stay alive for as long as pHint is used.
    pHint = static_cast<void*>(&hint);
}

void ZVBhv_Player::SetHiddingPlace(ZVBhv_HiddingPlace* place) {
    // The place is stored before the request is raised, so whoever acts on the bit finds it set.
    // The state itself is not changed here.
    StateHide.pHiddingPlace = place;
    ControlFlags |= PLR_CONTROL_REQ_HIDE;
}

void ZVBhv_Player::StopPushPull() {
    // Acts on the player in slot 0, not on the object it is called through, and does nothing if
    // that slot is empty.
    if (ZVBhv_Player* player = pZVPlayers[0]) {
        player->StatePushPull.Flags |= ZVBHV_PLR_PUSHPULL_STOP;
    }
}

void ZVBhv_Player::ExcludeCollide(sQENOBJECT* object) {
    sQENKEPTOBJECT* list = MotionSolver.excludeList;
    // The whole list is searched before a slot is taken, since the object may sit behind a free
    // slot; one loop for both jobs could store it twice.
    for (int i = 0; i < ZVBHV_PLR_EXCLUDES; ++i) {
        if (list[i] == object) {
            return;
        }
    }
    for (int i = 0; i < ZVBHV_PLR_EXCLUDES; ++i) {
        if (!list[i]) {
            list[i] = object;
            return;
        }
    }
    // With no slot free the object is not excluded, and the error is the only sign of it.
    hlpERROR("\"Not Enough exclude objects!!\"");
}

void ZVBhv_Player::SetStaticCamera(sQENOBJECT* camera, unsigned stateMask, unsigned flags) {
    ZVBhv_PlayerState* s = pCurrentState;
    // Each bit of stateMask asks for a state to be current; the last one accepts either of two
    // rope states.
    const struct {
        unsigned bit;
        bool current;
    } names[] = {
        {0x1, s == &StateClimb},
        {0x2, s == &StateAlongS},
        {0x4, s == &StateLadder},
        {0x8, s == &StatePipe},
        {0x10, s == &StateRopeAlongG || s == &StateRopeCeiling},
    };
    bool missing = false;
    bool named = false;
    // A bit whose state is current sets named, any other set bit sets missing. Both can be true:
    // mask 0x3 while climbing sets the two, and missing is then looked at first.
    for (const auto& n : names) {
        if (stateMask & n.bit) {
            (n.current ? named : missing) = true;
        }
    }
    auto isStatic = [](int32_t state) {
        return state == ZVBHV_PLR_CAM_STATIC || state == ZVBHV_PLR_CAM_STATIC2;
    };
    if (!camera || missing) {
        // A static camera already requested is not cancelled by a zone that has none to give.
        if (StaticCamRequests != 0 && isStatic(StaticCamState)) {
            return;
        }
        // Leaving a zone matters only while the view is static: the third-person camera is then
        // requested and the old object dropped. Otherwise the call changes nothing.
        if (isStatic(Camera.GetState())) {
            ++StaticCamRequests;
            StaticCamState = ZVBHV_PLR_CAM_THIRD;
            StaticCam.Flags = flags;
            StaticCam.Object = nullptr;
        }
        return;
    }
    // Reached with no bit missing, so this is a mask made only of bits outside the table, such as
    // 0x20: the request is counted but no camera is chosen.
    if (stateMask != 0 && !named) {
        ++StaticCamRequests;
        return;
    }
    // The ceiling rope keeps its own rope camera: no zone camera takes the view from it.
    if ((s == &StateRopeAlongG && !(StateRopeAlongG.Flags & 0x2)) || s == &StateRopeCeiling) {
        return;
    }
    StaticCam.Object = camera;
    StaticCam.Flags = flags;
    // Either of the bits 0x4 and 0x10 picks the second static mode: flags 0x10 gives STATIC2,
    // flags 0x2 gives STATIC. A later accepted call overwrites the choice of an earlier one.
    StaticCamState = (flags & (0x4 | 0x10)) ? ZVBHV_PLR_CAM_STATIC2 : ZVBHV_PLR_CAM_STATIC;
    ++StaticCamRequests;
}

// --- Collected objects ---------------------------------------------------------------------------

int ZVBhv_Player::AddCollected(const sQENOBJECT* object) {
    return Inventory.AddCollected(object);
}

int ZVBhv_Player::AddCollected(_GDB_DELMOR_SCENE* scene, ZVBhv_SwapObject** out) {
    // Makes an object for the scene first, since the inventory's add takes an object: spawn it at
    // the player's transform, hide it, mark it collected, then add it.
    ZVBhv_SwapObject* swap =
        zvbuSpawnSwapObject(scene, VtGetXFormPtr(), nullptr, kSwapSetting1, kSwapSetting2);
    sQENOBJECT* object = swap ? plrSwapObjectHide(swap) : nullptr;
    if (object) {
        // Clears the shown bit and sets the collected one in a single write; the object's other
        // flags are kept.
        object->Flags = (object->Flags & ~kSwapShown) | kSwapCollected;
    }
    // Filled in even when nothing was collected: null if the spawn failed, the swap object if only
    // hiding it gave no object.
    if (out) {
        *out = swap;
    }
    return object ? Inventory.AddCollected(object) : 0;
}

int ZVBhv_Player::DeleteCollected(const sQENOBJECT* object) {
    return Inventory.DeleteCollected(object);
}

int ZVBhv_Player::DeleteCollected(const _GDB_DELMOR_SCENE* scene) {
    return Inventory.DeleteCollected(scene);
}

int ZVBhv_Player::IsCollected(const sQENOBJECT* object) {
    return Inventory.IsCollected(object);
}

int ZVBhv_Player::IsCollected(const _GDB_DELMOR_SCENE* scene) {
    return Inventory.IsCollected(scene);
}

int ZVBhv_Player::GetCollectedNum() {
    return Inventory.GetCollectedNum();
}

// --- Drawing hooks ---------------------------------------------------------------------------

void ZVBhv_Player::DrawInMap(ZVLevelMap* map, float, float) {
    // The colour table is the level script's: one too short leaves the sign undrawn.
    uint32_t colour;
    if (!lmMapColourRow(LEVELMAP_COLOUR_ROW_PLAYER, &colour)) {
        return;
    }
    const sMTHMATRIX43& m = VtGetXFormPtr()->Ref;
    // The second row of the transform is taken as the facing, with its height dropped so that the
    // sign lies flat on the map.
    MTH_VECTOR3 facing{m.m[1][0], m.m[1][1], 0.0f};
    map->DrawIcon(ZVBHV_GM_FXMAP_LEVELMAPSIGN_PLAYER, Position, facing, 1.0f, colour);
}

int ZVBhv_Player::OnAfterDraw() {
    // The order is the layering: object 0 is drawn before the shade and is darkened by it, objects
    // 1 and 2 come after and stay bright.
    ShowObject[0].OnAfterDraw();
    if (ZVBhv_GameManager::ScreenFilter.GetMode() == SCREENFILTER_MODE_LETTERBOXHUD &&
        pGfxContext) {
        pGfxContext->Set2DColor(kMessageShade);
        // Immediate sprites are switched on for this one rectangle and must be switched off again,
        // or later drawing would inherit the mode.
        pGfxContext->SetImmediateSprite(1);
        pGfxContext->Draw2DTextRectReg(int(ZVBhv_GameManager::GetFXWord(kFxPlain) & 0xFF), 0, 0, 0,
                                       kScreenWidth, kScreenHeight, 0, 0.0f);
        pGfxContext->SetImmediateSprite(0);
    }
    ShowObject[1].OnAfterDraw();
    ShowObject[2].OnAfterDraw();
    return 1;
}

void ZVBhv_Player::SetAlpha(float a) {
    // Any value below 1 marks the player as see-through; exactly 1 already clears the mark.
    if (a < 1.0f) {
        StatusFlags |= PLR_STATUS_SEETHROUGH;
    } else {
        StatusFlags &= ~PLR_STATUS_SEETHROUGH;
    }
    if (struct QEN_OBJECT_DELMORMESH* mesh = Anim.pData) {
        mesh->Opacity = 255;
    }
}
