/*
 * Runs the player from level start to level end: it claims the single player slot, builds the
 * parts the player owns, drives them each frame and tears them down. OnStartGame loads the
 * settings through a script, registers states and conditions, creates the parts and enters the
 * first state; later steps read what earlier ones filled in, so the order matters. OnUpdate polls
 * input, resets the conditions, advances the current state in fixed ticks taken from
 * TickAccumulator, then lets animation, camera, sound and the rest follow the result. A second
 * player in the level is marked Refused, and the IsPlaying test keeps its update and teardown away
 * from the shared slot. The free camera and the power-up search sit beside this flow, each keeping
 * flags between calls.
 */
#include "BHVLIB/Player/ZVBhv_Player.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/BhvLib.h"
#include "BHVLIB/ZVBhv_DynamicBodySegment.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_RetinalScanner.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_GL.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/Vse.h"

sQENZVCLASS ZVBhv_Player::UCID =
    bhvMakeClass(BHVCLASS_Player, &ZVBhv_Basic::UCID, CreateObjectZVBhv_Player,
                 SetupLoadZVBhv_Player, SetupSaveZVBhv_Player, 0x100);
// Moves together with pZVPlayers[0]: 1 while a player holds the slot, 0 once the level end or the
// destructor has cleared it.
uint32_t ZVBhv_Player::nPlayers = 0;
ConsolePtr<ZVBhv_Player> ZVBhv_Player::pZVPlayers[1];
uint32_t ZVBhv_Player::bFusion = 0;
ConsolePtr<sQENOBJECT> ZVBhv_Player::pLights[2];
sQENVTABLE ZVBhv_Player::VTbl;
// Static, so the free camera's mode, angles and position outlast a single player object.
sZVBHVPLRFCD ZVBhv_Player::FCD;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
// Where the rope's body hangs at level start, above the player's position.
constexpr float kRopeHeight = 30.0f;
constexpr float kRopeLength = 2.0f;
constexpr uint32_t kRopeFlags = 3;
// Power-up ids of the weapon types 0..10, and the first device power-up.
constexpr int kWeaponPowerUp[ZVBHV_PLR_GEAR_WEAPON_SLOTS] = {36, 37, 38, 39, 35, 33,
                                                             31, 57, 34, 32, 30};
constexpr int kLifePowerUp = 8;
// Device types 0 to 4 map to the ids 50 to 54 by plain addition.
constexpr int kDevicePowerUp = 50;
constexpr int kDevicePowerUpTypes = 5;
// Groups the player belongs to.
constexpr unsigned kPlayerGroups = 0x1 | 0x800 | 0x1000;
// Development free camera.
constexpr float kFreeCamHeight = 6.0f;
constexpr float kFreeCamFov = 0.96f;
constexpr float kFreeCamStep = 50.0f;
constexpr float kFreeCamTurn = 2.0f;
constexpr float kFreeCamFovMin = 0.2f;
constexpr float kFreeCamFovMax = 3.0f;

// Gives the code offset of an exported script function, or 0 when the name is not found; callers
// use 0 as "no such function" and skip the call.
uint32_t ExportOffset(const char* name) {
    void* code = qenVS_GetCodeExportPtr(name);
    return code ? qenVS_CodePtr2Offset(code) : 0;
}

// A difficulty entry as an unsigned count; negative or not a number gives 0.
uint32_t AsCount(float v) {
    // Written as a negated test so that a NaN, for which every comparison is false, also ends up
    // here.
    if (!(v > 0.0f)) {
        return 0;
    }
    // 4294967296 is 2^32, one more than the type can hold. Converting a float that large is
    // undefined in C++, so it is capped before the cast.
    if (v >= 4294967296.0f) {
        return std::numeric_limits<uint32_t>::max();
    }
    // The cast drops the fraction: 2.7 gives 2.
    return uint32_t(v);
}

} // namespace

void* CreateObjectZVBhv_Player(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_Player>(object);
}

void SetupLoadZVBhv_Player(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_Player*>(bhvInstance(object))) {
        // The qualified name calls this class's SetupLoad directly, without virtual dispatch.
        bhv->ZVBhv_Player::SetupLoad(ufo);
    }
}

// Empty to match SetupLoad, which keeps nothing from the level file.
void SetupSaveZVBhv_Player(sQENOBJECT*, sUFO*, int) {}

// Only puts the fields into a defined idle state. The work of joining a level is done by
// OnStartGame, and PlayerID stays -1 until InitData sets it to 0.
ZVBhv_Player::ZVBhv_Player(sQENOBJECT* object)
    : ZVBhv_Basic(object), SetSettingFunc(0), OnEventFunc(0), nConditions(0), nStates(0),
      PlayerID(-1), NodeMatrix{}, CustomCount(0), StaticCam{}, StaticCamRequests(0),
      StaticCamState(0), ThrowFields{}, HitDelay(0.0f), RopeSwing(0.0f), pRope(nullptr),
      RopeState(PLR_ROPE_IDLE), RopeTimer(0.0f), RopeLength(0.0f), RopeNodes{}, RopeNodeCount(0),
      RopeRefused(0), Position{}, PrevPosition{}, VisualPosition{}, NoHideTimer(0.0f),
      HideCountdown(0.0f), Temperature(0.0f), pCurrentState(nullptr), pPreviousState(nullptr),
      pNextState(nullptr), TickAccumulator(0.0f), MouthOpen(0.0f), LastShot{}, XYAngle(0.0f),
      TurnStart(0.0f), TurnTarget(0.0f), TurnDuration(0.0f),
      TurnElapsed(0.0f), Controller{}, MoveDir{}, MoveAngle(0.0f), VelUnit(0.0f), Velocity{},
      SpeedBand(-1), Tilt(0.0f), TiltTarget(0.0f), VisualAngle(0.0f), VisualAngleTarget(0.0f),
      FallHeight(0.0f), CloseUpRequest(0), ContextAction(0),
      PlayMessageStep(0), pEntities{}, Settings{}, SettingsBackup{}, pHint(nullptr),
      YawOffset(0.0f), YawOffsetTarget(0.0f), StatusFlags(0),
      // Read by the level-start reset, which keeps some of their bits: start from none.
      ControlFlags(0), InputFlags(0), DodgeRefused(0), DivisorRefused(0), WordsRefused(0),
      Refused(0), ResetPosition{}, ResetDirection{} {}

// A player destroyed without its level end (an engine torn down, a failed start) must not stay
// the level's player: the input map and the other parts reach it through pZVPlayers.
ZVBhv_Player::~ZVBhv_Player() {
    // A refused second player fails this test, so destroying it leaves the real player registered.
    if (pZVPlayers[0] == this) {
        pZVPlayers[0] = nullptr;
        nPlayers = 0;
    }
}

void ZVBhv_Player::SetupLoad(sUFO* ufo) {
    // The player has no setup data: whatever the level file holds is skipped.
    sUFO_ChunkHeader h;
    // Stops at the last chunk or at the first header that cannot be read, so a damaged block does
    // not keep the loop going.
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        ufoSkipChunk(ufo);
    }
    ufoEndMaster(ufo);
}

int ZVBhv_Player::IsInGroup(unsigned group) {
    // One shared bit is enough, and the result is reduced to 0 or 1: asking for 0x802 gives 1
    // because of the 0x800 bit, asking for 0x2 gives 0.
    return (group & kPlayerGroups) ? 1 : 0;
}

// Brings an angle in radians into 0 to 2pi. Whole turns are cut from large values (7.0 becomes
// about 0.717), while a negative one gets a single turn added (-1.0 becomes about 5.283), so
// callers should pass nothing below -2pi. Exactly 2pi is returned unchanged.
float ZVBhv_Player::WrapAngle(float a) {
    if (a > kTwoPi) {
        a -= std::trunc(a / kTwoPi) * kTwoPi;
    }
    if (a < 0.0f) {
        a += kTwoPi;
    }
    return a;
}

// --- Registries ---------------------------------------------------------------------------

void ZVBhv_Player::RegisterState(ZVBhv_PlayerState* state, unsigned char*) {
    // Tested before the write, so a full table is never overrun; the refused state is neither
    // stored nor given its player.
    if (nStates >= PLR_MAX_STATES) {
        hlpERROR("\"ZVBhv_Player\": state registry full (%d), state refused", PLR_MAX_STATES);
        return;
    }
    States[nStates++] = state;
    state->SetPlayer(this);
}

// The order here fixes each state's index in States, StateInit being 0 and StateClimb 1. The
// states are members of the player, so the stored pointers live exactly as long as it does.
void ZVBhv_Player::RegisterStates() {
    RegisterState(&StateInit, nullptr);
    RegisterState(&StateClimb, nullptr);
    RegisterState(&StateCloseUp, nullptr);
    RegisterState(&StateLadder, nullptr);
    RegisterState(&StateClamber, nullptr);
    RegisterState(&StateLookAt, nullptr);
    RegisterState(&StatePlayHint, nullptr);
    RegisterState(&StatePipe, nullptr);
    RegisterState(&StateReset, nullptr);
    RegisterState(&StateCustom, nullptr);
    RegisterState(&StateCustomAnim, nullptr);
    RegisterState(&StateFatality, nullptr);
    RegisterState(&StateRepulse, nullptr);
    RegisterState(&StateFatalityCombos, nullptr);
    RegisterState(&StateStay, nullptr);
    RegisterState(&StateStayFloor, nullptr);
    RegisterState(&StateAlongS, nullptr);
    RegisterState(&StateStopF, nullptr);
    RegisterState(&StateStopWallF, nullptr);
    RegisterState(&StateStayC, nullptr);
    RegisterState(&StateRollF, nullptr);
    RegisterState(&StateRollB, nullptr);
    RegisterState(&StateRopeAlongG, nullptr);
    RegisterState(&StateRopeCeiling, nullptr);
    RegisterState(&StateDieFall, nullptr);
    RegisterState(&StateDieShot, nullptr);
    RegisterState(&StateDieAlongShot, nullptr);
    RegisterState(&StateDieShotC, nullptr);
    RegisterState(&StateShot, nullptr);
    RegisterState(&StateShotC, nullptr);
    RegisterState(&StateSearch, nullptr);
    RegisterState(&StatePlayMessage, nullptr);
    RegisterState(&StateMoveClimbF, nullptr);
    RegisterState(&StateMoveF, nullptr);
    RegisterState(&StateMoveRollF, nullptr);
    RegisterState(&StateMoveCF, nullptr);
    RegisterState(&StateMoveCB, nullptr);
    RegisterState(&StateMoveCR, nullptr);
    RegisterState(&StateMoveCL, nullptr);
    RegisterState(&StateMoveB, nullptr);
    RegisterState(&StateMoveR, nullptr);
    RegisterState(&StateMoveL, nullptr);
    RegisterState(&StateReceptionF, nullptr);
    RegisterState(&StateReceptionR, nullptr);
    RegisterState(&StateReceptionL, nullptr);
    RegisterState(&StateReceptionB, nullptr);
    RegisterState(&StateReceptionS, nullptr);
    RegisterState(&StateFallF, nullptr);
    RegisterState(&StatePushPull, nullptr);
    RegisterState(&StateFallR, nullptr);
    RegisterState(&StateFallL, nullptr);
    RegisterState(&StateFallB, nullptr);
    RegisterState(&StateFallS, nullptr);
    RegisterState(&StatePunchKick, nullptr);
    RegisterState(&StateMoveTurn, nullptr);
    RegisterState(&StateInteract, nullptr);
    RegisterState(&StateFirstPersonGun, nullptr);
    RegisterState(&StateGrabBody, nullptr);
    RegisterState(&StateHide, nullptr);
    RegisterState(&StateFusion, nullptr);
}

void ZVBhv_Player::RegisterConditions() {
    // The position in this list becomes the index in Conditions. The array has a fixed size: an
    // extra entry fails to compile, but a missing one leaves a null pointer at the end that the
    // loop below would call through, so change PLR_CONDITION_COUNT along with the list.
    ZVBhv_PlayerCondition* const order[PLR_CONDITION_COUNT] = {&CondIsCollidingWithDangerousSurface,
                                                               &CondPlayHint,
                                                               &CondOnGround,
                                                               &CondRopePossible,
                                                               &CondRopeAlongPossible,
                                                               &CondPreviousState,
                                                               &CondNextState,
                                                               &CondCurrentState,
                                                               &CondCeilingEnablesJump,
                                                               &CondVolumeEnabled,
                                                               &CondArmTouched,
                                                               &CondShootTouched,
                                                               &CondShootPressed,
                                                               &CondEquipWeaponTouched,
                                                               &CondActionDeviceTouched,
                                                               &CondMessageTouched,
                                                               &CondMessagePressed,
                                                               &CondActionItemTouched,
                                                               &CondActionItemPressed,
                                                               &CondCrouchPressed,
                                                               &CondViewPressed,
                                                               &CondIsDead,
                                                               &CondIsInFirstPerson,
                                                               &CondGotoLadderUp,
                                                               &CondGotoLookAt,
                                                               &CondPushPullPossible,
                                                               &CondGotoLadderDown,
                                                               &CondGotoPipeUp,
                                                               &CondGotoPipeDown,
                                                               &CondFatalityPossible,
                                                               &CondInventoryPressed,
                                                               &CondResetPressed,
                                                               &CondGodModeTouched,
                                                               &CondContinuePressed,
                                                               &CondCheckVolume,
                                                               &CondCheckVolumeHeight,
                                                               &CondMovePressed,
                                                               &CondMoveForwardPressed,
                                                               &CondMoveBackwardPressed,
                                                               &CondMoveLeftPressed,
                                                               &CondMoveRightPressed,
                                                               &CondStrafeLeftPressed,
                                                               &CondStrafeRightPressed,
                                                               &CondClimbMoveForwardPressed,
                                                               &CondClimbMoveBackwardPressed,
                                                               &CondClimbMoveLeftPressed,
                                                               &CondClimbMoveRightPressed};
    for (ZVBhv_PlayerCondition* c : order) {
        if (nConditions >= PLR_MAX_CONDITIONS) {
            hlpERROR("\"ZVBhv_Player\": condition registry full (%d)", PLR_MAX_CONDITIONS);
            return;
        }
        Conditions[nConditions++] = c;
        c->SetPlayer(this);
    }
}

// Called once per frame by OnUpdate, after the input is polled and before a condition is asked.
void ZVBhv_Player::ResetConditions() {
    for (int i = 0; i < nConditions; ++i) {
        Conditions[i]->Reset();
    }
}

// Leaves the current state and enters another, which may be null. Asking for the state already
// running does nothing unless force is set; then it is shut and initialised again, and the
// previous and current state are the same.
void ZVBhv_Player::SetState(ZVBhv_PlayerState* state, int force) {
    if (!force && state == pCurrentState) {
        return;
    }
    // Set before Shut, so that the outgoing state can see which state follows it.
    pNextState = state;
    if (pCurrentState) {
        pCurrentState->Shut();
    }
    pPreviousState = pCurrentState;
    // Previous and current are both updated before Init runs, so the new state finds itself
    // current and can look up where it came from.
    pCurrentState = state;
    // Withdrawn between Shut and Init: a permission from the old state does not carry over, and
    // the new state's Init can still grant its own.
    ZVBhv_PlayerState::bCanEquipWeapon = 0;
    if (state) {
        state->Init();
    }
}

// --- Settings block and script hooks -------------------------------------------------------

void ZVBhv_Player::InitSettings() {
    for (uint32_t& w : Settings.Words) {
        w = ZVBHV_PLR_SETTING_UNSET;
    }
    for (int i = PLRSET_SOUNDS; i < PLRSET_SOUNDS + PLRSET_SOUND_COUNT; ++i) {
        Settings.SetWord(i, 0);
    }
    for (int i = PLRSET_UNSETFLOATS; i <= PLRSET_UNSETFLOATS_END; ++i) {
        Settings.SetFloat(i, -1.0f);
    }
    for (int k = 0; k < PLRSET_TAKEDOWN_COUNT; ++k) {
        // Takedown entries lie one after another, so entry 2 starts 2 * PLRSET_TAKEDOWN_SIZE words
        // after the first. Its box corners and sounds are three words each, filled together by the
        // inner loop.
        const int entry = PLRSET_TAKEDOWNS + k * PLRSET_TAKEDOWN_SIZE;
        for (int i = 0; i < 3; ++i) {
            Settings.SetFloat(entry + PLRSET_TAKEDOWN_BOXMIN + i, -1.0f);
            Settings.SetFloat(entry + PLRSET_TAKEDOWN_BOXMAX + i, -1.0f);
            Settings.SetWord(entry + PLRSET_TAKEDOWN_SOUNDS + i, 0xffffffffu);
        }
    }
    for (int i = PLRSET_PAIRS; i < PLRSET_PAIRS + 2 * PLRSET_PAIR_COUNT; ++i) {
        Settings.SetFloat(i, 0.0f);
    }
    // Zero means no package: AnimPackage returns null for it silently, whereas a nonzero word that
    // names no package is reported as an error.
    Settings.SetWord(PLRSET_ANIMPACKAGE0, 0);
    Settings.SetWord(PLRSET_ANIMPACKAGE1, 0);
    for (int i = PLRSET_RANGES; i < PLRSET_RANGES + PLRSET_RANGE_COUNT * PLRSET_RANGE_SIZE; ++i) {
        Settings.SetWord(i, 0);
    }
    // Three separate events, sent in this order, so what a later one writes wins over an earlier
    // one.
    ThreadCall(ZVBHV_PLR_SETTING_START0);
    ThreadCall(ZVBHV_PLR_SETTING_START1);
    ThreadCall(ZVBHV_PLR_SETTING_START2);
}

// Lets the script handle one settings event. It receives the address of Settings and so writes
// straight into the block. The result is the script's answer, or 0 when there is no function or
// the call did not run.
int ZVBhv_Player::ThreadCall(ZVBHV_PLR_SETTING_EVENT event) {
    if (!SetSettingFunc) {
        return 0;
    }
    // The format string has one letter per argument, and the count must agree with it.
    const uint32_t* r = vseThreadCall(SetSettingFunc, "pii", 3, pObject.word(), uint32_t(event),
                                      hostAddr(&Settings));
    return r ? int(*r) : 0;
}

void ZVBhv_Player::SaveSettings() {
    // Copies the whole block by value. There is one backup, so a second save replaces the first.
    SettingsBackup = Settings;
}

void ZVBhv_Player::RestoreSettings() {
    // The backup itself stays, so the same settings can be restored again.
    Settings = SettingsBackup;
}

// Turns a settings word into a package pointer, or null. The index serves only to name the word in
// the error message.
sGDBMBA* ZVBhv_Player::AnimPackage(uint32_t word, int index) {
    if (!word) {
        return nullptr;
    }
    // The script wrote the word: only a package the level really holds is handed on.
    if (!qenSD_HoldsData(word, GDB_TYPE_MBA)) {
        hlpERROR("\"ZVBhv_Player\": settings word %d (0x%08x) names no animation package", index,
                 word);
        return nullptr;
    }
    return hostPtr<sGDBMBA>(word);
}

// --- Engine events -------------------------------------------------------------------------

void ZVBhv_Player::OnStartGame() {
    ZVBhv_Basic::OnStartGame();
    // Cleared on each start, so a player refused in one level can still become the player of the
    // next.
    Refused = 0;
    // The test against this lets the registered player start again without an end in between; only
    // a different object is refused.
    if (nPlayers >= 1 && pZVPlayers[0] && pZVPlayers[0] != this) {
        Refused = 1;
        hlpERROR("\"ZVBhv_Player\": object %u is a second player, refused (object %u plays)",
                 pObject->UID, pZVPlayers[0]->GetObject()->UID);
        return;
    }
    RegisterDrawInMap();
    ZVBhv_GameManager::RegisterAfterDraw(pObject);
    SetManagedBound(1);
    // From here on IsPlaying is true, which OnUpdate, OnPostStartGame and OnEndGame need before
    // they do their work.
    pZVPlayers[0] = this;
    nPlayers = 1;

    OnEventFunc = ExportOffset("PlayerOnEvent");
    // Looked up before InitSettings, which reaches the script through it. If it is missing, the
    // start goes on with the built-in defaults.
    SetSettingFunc = ExportOffset("PlayerSetSetting");
    if (!SetSettingFunc) {
        hlpERROR("\"You forgot to add Player.vse to the script list!!\"");
    }
    SetVTable(&VTbl);
    VTbl.Draw = &ZVBhv_Player::Draw;

    // Has to come before the animation and the rope are created, since both take their values from
    // Settings.
    InitSettings();
    // A level started again registers afresh.
    nStates = 0;
    nConditions = 0;
    RegisterStates();
    RegisterConditions();

    Anim.Create(this, AnimPackage(Settings.Word(PLRSET_ANIMPACKAGE0), PLRSET_ANIMPACKAGE0),
                AnimPackage(Settings.Word(PLRSET_ANIMPACKAGE1), PLRSET_ANIMPACKAGE1));
    Gear.Create(this);
    LightsCreate();
    InitFatalityBoxes();
    Volume.Create(this);
    // The motion solver and the camera are both handed this volume, so it is created and given its
    // standing shape first.
    Volume.Set(ZVBHV_PLR_VOLUME_STAND);
    MotionSolver.Create(this, &Volume);
    qenGL_SetInputFocus(pObject);
    // Sets the position, facing and flags that the first state and the continue data below rely
    // on.
    InitData();

    Sound.Create(this);
    Camera.Create(this, &Volume);
    Camera.Flags |= ZVBHV_PLR_CAM_INPUT | ZVBHV_PLR_CAM_ANGLEUPDATE;
    Target.Create(this);
    Inventory.Create(this);
    Alert.Create(this);
    Life.Create(this);
    ZVBhv_HUDEx& hud = ZVBhv_GameManager::HUDEx;
    hud.Alert.Open();
    hud.Map.Open();
    hud.Weapons.Open();
    hud.Devices.Open();
    for (ZVBhv_PlayerShowObject& w : ShowObject) {
        w.Create(this);
    }
    // Entered after the parts above exist, because the state's Init runs inside this call.
    SetState(&StateInit, 0);

    RopeState = PLR_ROPE_IDLE;
    RopeRefused = 0;
    ResetWaterLimbs();
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    at.z += kRopeHeight;
    // The player keeps this object until OnEndGame destroys it; the number of segments comes from
    // the settings.
    pRope = zvbuSpawnDynamicBodySegment(&at, Settings.Word(PLRSET_ROPE_SEGMENTS), kRopeLength,
                                        kRopeFlags, nullptr, nullptr);
    EntityInit();
    // An offset of 0 means the scripts have no such function, and the call is skipped.
    if (const uint32_t exclude = ExportOffset("PlayerCollisionExclude")) {
        vseThreadCall(exclude, "p", 0);
    }
    Device_RetinalScanner.ResetRecords();

    const float a = (StatusFlags & PLR_STATUS_FREEMODE) ? XYAngle : XYAngle + Camera.XYAngle;
    // Unit vector in the ground plane for the facing angle: angle 0 gives (0, -1, 0) and a quarter
    // turn gives (1, 0, 0). Outside free mode the camera's angle has been added to the player's
    // own.
    MTH_VECTOR3 dir{std::sin(a), -std::cos(a), 0.0f};
    SetContinueData(&VisualPosition, &dir);
}

// False for a refused player, before the level start and after the level end.
bool ZVBhv_Player::IsPlaying() const {
    return pZVPlayers[0] == this;
}

void ZVBhv_Player::InitData() {
    ZVBhv_Condition::sFlags &= ~uint32_t(ZVBHV_COND_DEVICE_BITS);
    VtGetPosition(&Position);
    // The drawn position starts on the real one; OnStartGame later stores it as the continue
    // point.
    VisualPosition = Position;
    StatusFlags = PLR_STATUS_START;
    CloseUpRequest = 0;
    HitDelay = 0.0f;
    CustomCount = 0;
    pHint = nullptr;
    ThrowFields[0] = ThrowFields[1] = 0;
    TickAccumulator = 0.0f;
    StaticCamRequests = 0;
    VelUnit = 0.0f;
    Velocity = {};
    Tilt = TiltTarget = 0.0f;
    VisualAngle = VisualAngleTarget = 0.0f;
    YawOffset = YawOffsetTarget = 0.0f;
    ContextAction = 0;
    LastShot = {};
    PlayMessageStep = 0;
    PlayerID = 0;
    DodgeRefused = 0;
    DivisorRefused = 0;
    WordsRefused = 0;
    // Reads the settings, so InitSettings must have run before.
    HideCountdown = Settings.Float(PLRSET_HIDE_DELAY);
    Temperature = 1.0f;

    // The facing from the object's matrix. A scaled or sheared matrix from the level file has
    // |m00| > 1, whose arc cosine is not a number.
    const sMTHMATRIX43& m = VtGetXFormPtr()->Ref;
    float a = std::acos(std::fmin(1.0f, std::fmax(-1.0f, m.m[0][0])));
    // The arc cosine covers only 0 to pi, so the sign of m01 picks the other half of the circle.
    // With m00 = 0 and m01 = -1 it gives pi/2, which becomes 3pi/2 here.
    if (m.m[0][1] < 0.0f) {
        a = kTwoPi - a;
    }
    // The facing is half a turn away from the matrix angle: 3pi/2 plus pi is 5pi/2, which wraps to
    // pi/2.
    XYAngle = WrapAngle(a + kPi);

    // The bits in PLR_CONTROL_STARTKEEP survive a restart; the others are replaced by the start
    // set.
    ControlFlags = (ControlFlags & PLR_CONTROL_STARTKEEP) | PLR_CONTROL_START;
    InputFlags &= ~PLR_INPUT_STARTCLEARED;
    // Needs PlayerID, which was set to 0 above.
    PINP_RESET(&Controller, PlayerID);
}

void ZVBhv_Player::OnPostStartGame() {
    ZVBhv_Basic::OnPostStartGame();
    if (!IsPlaying()) {
        return;
    }
    const uint32_t cap =
        AsCount(ZVBhv_GameManager::DifficultySetting[ZVBHV_GM_DIFFICULTY_COMBOSLEVEL]);
    // The level is only ever lowered: with a setting of 2.7 the cap is 2, so 3 becomes 2 and 1
    // stays 1. A negative setting gives a cap of 0.
    if (Target.CombosLevel > cap) {
        Target.CombosLevel = cap;
    }
}

int ZVBhv_Player::OnAfterLoad() {
    ZVBhv_Basic::OnAfterLoad();
    SetMoveable(1);
    pObject->Flags &= ~BHV_OBFLAG_ALWAYSDRAWN;
    return 1;
}

// Undoes OnStartGame. A refused player runs just the base part, since the rope, the HUD panels and
// the slot belong to the player that is playing.
void ZVBhv_Player::OnEndGame() {
    ZVBhv_Basic::OnEndGame();
    if (!IsPlaying()) {
        return;
    }
    // Cleared after the destruction, so no pointer to a dead object stays behind.
    if (pRope) {
        zvbuDestroyObject(pRope->GetObject());
        pRope = nullptr;
    }
    ZVBhv_GameManager::UnregisterAfterDraw(pObject);
    UnregisterDrawInMap();
    EntityDestroy();
    Anim.Destroy();
    Gear.Destroy();
    Inventory.Destroy();
    for (ZVBhv_PlayerShowObject& w : ShowObject) {
        w.Destroy();
    }
    LightsDestroy();
    Alert.Destroy();
    Life.Destroy();
    ZVBhv_HUDEx& hud = ZVBhv_GameManager::HUDEx;
    hud.Alert.Close();
    hud.Map.Close();
    hud.Weapons.Close();
    hud.Devices.Close();
    Target.Destroy();
    Camera.Destroy();
    Sound.Destroy();
    // Released last, so the parts being destroyed above can still find the player. Afterwards
    // IsPlaying is false, and a second end does no more than the base part.
    pZVPlayers[0] = nullptr;
    nPlayers = 0;
}

int ZVBhv_Player::OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) {
    // A refused player was never bound to the level: a script's event would give it the input
    // focus, a save would take its records and a load make its empty reset state current. Only
    // the level's start (which decides again) and end (which undoes the base start) reach it.
    if (Refused) {
        if (event == QEN_EVENT_STARTGAME) {
            ZVBehaviour::OnEvent(event, sender, hi, lo);
        } else if (event == QEN_EVENT_ENDGAME) {
            ZVBhv_Basic::OnEndGame();
        }
        return 0;
    }
    int r = 1;
    // OnEventFunc is filled in by OnStartGame, so the very first start event finds it 0 and goes
    // straight to the class.
    if (OnEventFunc) {
        const uint32_t* answer =
            vseThreadCall(OnEventFunc, "ppiii", 5, pObject.word(), hostAddr(sender),
                          uint32_t(event), uint32_t(hi), uint32_t(lo));
        // A call that did not run consumes nothing.
        r = answer ? int(*answer) : 1;
        // An answer of 0 means that the script consumed the event, and the class does not see it.
        // Another value lets it through and is passed back to the caller.
        if (r == 0) {
            return 0;
        }
    }
    ZVBehaviour::OnEvent(event, sender, hi, lo);
    return r;
}

// --- Power-up need -------------------------------------------------------------------------

int ZVBhv_Player::GetNeededPowerUp() {
    // Life counts as needed at a tenth of its maximum or below: 10 of 100 qualifies, 11 does not.
    if (!(Life.flags & ZVBHV_PLR_LIFE_NEEDREPORTED) && Life.life <= 0.1f * Life.lifeMax) {
        Life.flags |= ZVBHV_PLR_LIFE_NEEDREPORTED;
        return kLifePowerUp;
    }
    // The count is limited to the array's size, so the loop cannot index past the last slot.
    const int weapons = Gear.WeaponCount < ZVBHV_PLR_GEAR_WEAPON_SLOTS
                            ? Gear.WeaponCount
                            : ZVBHV_PLR_GEAR_WEAPON_SLOTS;
    for (int i = 0; i < weapons; ++i) {
        ZVBhv_PlayerGear_Weapon& w = Gear.Weapons[i];
        if ((w.Flags & ZVBHV_PLR_GEAR_NEEDREPORTED) || w.Ammo > 0) {
            continue;
        }
        w.Flags |= ZVBHV_PLR_GEAR_NEEDREPORTED;
        // A type outside the table has no power-up. Its slot is marked already, so the search goes
        // on and does not stop there again this round.
        if (w.Type >= 0 && w.Type < ZVBHV_PLR_GEAR_WEAPON_SLOTS) {
            return kWeaponPowerUp[w.Type];
        }
    }
    const int devices = Gear.DeviceCount < ZVBHV_PLR_GEAR_DEVICE_SLOTS
                            ? Gear.DeviceCount
                            : ZVBHV_PLR_GEAR_DEVICE_SLOTS;
    for (int i = 0; i < devices; ++i) {
        ZVBhv_PlayerGear_Device& d = Gear.Devices[i];
        if ((d.Flags & ZVBHV_PLR_GEAR_NEEDREPORTED) || d.Refills > 0) {
            continue;
        }
        d.Flags |= ZVBHV_PLR_GEAR_NEEDREPORTED;
        if (d.Type >= 0 && d.Type < kDevicePowerUpTypes) {
            return kDevicePowerUp + d.Type;
        }
    }
    // End of a round: clearing the marks lets needs that still exist be reported again from the
    // next call on.
    Life.flags &= ~ZVBHV_PLR_LIFE_NEEDREPORTED;
    for (ZVBhv_PlayerGear_Weapon& w : Gear.Weapons) {
        w.Flags &= ~ZVBHV_PLR_GEAR_NEEDREPORTED;
    }
    for (ZVBhv_PlayerGear_Device& d : Gear.Devices) {
        d.Flags &= ~ZVBHV_PLR_GEAR_NEEDREPORTED;
    }
    return -1;
}

// --- Per-frame update ----------------------------------------------------------------------

void ZVBhv_Player::InitFreeCamera() {
    FCD.Position = Position;
    FCD.Position.z += kFreeCamHeight;
    FCD.Fov = kFreeCamFov;
}

// Handles the free camera and returns true when it took the frame, in which case OnUpdate stops
// and the player stands still. In normal play it only watches for the button combination and
// returns false.
bool ZVBhv_Player::FreeCamera(float dt) {
    ZVBhv_Input& input = ZVBhv_GameManager::Input;
    if (!(FCD.Mode & PLR_FCD_INITIALISED)) {
        InitFreeCamera();
        FCD.Yaw = FCD.Pitch = 0.0f;
        // Begins in normal play with the combination armed, so buttons already held on the first
        // call switch the camera on at once.
        FCD.Mode = PLR_FCD_INITIALISED | PLR_FCD_NORMALPLAY | PLR_FCD_RELEASED;
    }
    bool all = true;
    for (int b = ZVBHV_INPUT_BUTTON_ACTION; b <= ZVBHV_INPUT_BUTTON_CROUCH; ++b) {
        // The button is asked first and the result combined after, so each one is polled even when
        // an earlier one was not pressed.
        all = input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_TYPE(b)) && all;
    }
    if (!all) {
        // Letting go of at least one button arms the switch again.
        FCD.Mode |= PLR_FCD_RELEASED;
    } else if (FCD.Mode & PLR_FCD_RELEASED) {
        // Disarmed on use, so holding the buttons down flips the mode once and not on each frame.
        FCD.Mode &= ~PLR_FCD_RELEASED;
        FCD.Mode ^= PLR_FCD_NORMALPLAY;
        if (FCD.Mode & PLR_FCD_NORMALPLAY) {
            ZVBhv_GameManager::HUDEx.Show();
        } else {
            InitFreeCamera();
            ZVBhv_GameManager::HUDEx.Hide();
        }
    }
    if (FCD.Mode & PLR_FCD_NORMALPLAY) {
        return false;
    }

    // Full deflection turns by 2 radians per unit of dt, so the turning speed does not depend on
    // the frame rate.
    FCD.Yaw += kFreeCamTurn * input.GetAxe(0, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_X) * dt;
    FCD.Pitch += kFreeCamTurn * input.GetAxe(0, ZVBHV_INPUT_AXE_CAMERA, INP_STICK_Y) * dt;
    const float cy = std::cos(FCD.Yaw), sy = std::sin(FCD.Yaw);
    const float cp = std::cos(FCD.Pitch), sp = std::sin(FCD.Pitch);
    // The unit x axis turned by the yaw about z, then by the pitch about the turned side axis.
    const MTH_VECTOR3 forward{cp * cy, cp * sy, sp};
    const MTH_VECTOR3 side{-sy, cy, 0.0f};
    // The input map gives a stick pushed up a positive y deflection: forward.
    const float mx = input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_X) * kFreeCamStep;
    const float my = input.GetAxe(0, ZVBHV_INPUT_AXE_MOVE, INP_STICK_Y) * kFreeCamStep;
    MTH_VECTOR3 delta{};
    if (input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_MENU1)) {
        // With this button held the stick's y moves the camera straight up and down, and its x is
        // ignored.
        delta.z = my;
    } else {
        // The side axis lies a quarter turn ahead of the yaw: at yaw 0 forward is (1, 0, 0) and
        // side is (0, 1, 0). A positive x deflection is subtracted and so moves towards -y there.
        delta = {forward.x * my - side.x * mx, forward.y * my - side.y * mx, forward.z * my};
    }
    if (delta.x != 0.0f || delta.y != 0.0f || delta.z != 0.0f) {
        const MTH_VECTOR3 to{FCD.Position.x + delta.x, FCD.Position.y + delta.y,
                             FCD.Position.z + delta.z};
        // The box encloses the whole path and not just its end, so a thin wall cannot be jumped
        // over. A move of 10 along x gives a half size of 6, which reaches 1 past both ends.
        const MTH_VECTOR3 centre{(FCD.Position.x + to.x) * 0.5f, (FCD.Position.y + to.y) * 0.5f,
                                 (FCD.Position.z + to.z) * 0.5f};
        const MTH_VECTOR3 half{std::fabs(delta.x) * 0.5f + 1.0f, std::fabs(delta.y) * 0.5f + 1.0f,
                               std::fabs(delta.z) * 0.5f + 1.0f};
        sQENHITVOL vol{};
        qenGC_InitHitVol(&vol, 0, &centre, &half, 0xffffffffu, pObject);
        qenGC_FindHitVol(&vol);
        // One impact refuses the whole move; the camera does not slide along what it hits.
        if (vol.ImpactCount == 0) {
            FCD.Position = to;
        }
    }
    if (input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_SLOT1)) {
        // Both zoom directions change by dt and stop at their limit, 3.0 here and 0.2 below.
        FCD.Fov = std::fmin(kFreeCamFovMax, FCD.Fov + dt);
    }
    if (input.IsButtonPressed(0, ZVBHV_INPUT_BUTTON_SLOT0)) {
        FCD.Fov = std::fmax(kFreeCamFovMin, FCD.Fov - dt);
    }
    if (sQENOBJ_CAMERA* view = Camera.CameraData) {
        // The target point lies one unit ahead along the viewing direction.
        view->From = FCD.Position;
        view->At = {FCD.Position.x + forward.x, FCD.Position.y + forward.y,
                    FCD.Position.z + forward.z};
        view->Fov = FCD.Fov;
    }
    return true;
}

void ZVBhv_Player::OnUpdate(float dt) {
    if (!IsPlaying()) {
        return;
    }
    // FreeCamera is called only while the flag is set, so its button combination has no effect
    // otherwise.
    if ((bhvGlobalFlags & BHV_GFLAG_FLYCAM) && FreeCamera(dt)) {
        return;
    }
    // A frozen camera halts the player as well: the camera alone gets an update, counted as one
    // tick.
    if (Camera.GetState() == ZVBHV_PLR_CAM_FROZEN) {
        Camera.Update(dt, 1);
        return;
    }
    SetHeadsSizeCheat((ZVBhv_GameManager::Cheats & ZVBHV_GM_CHEAT_BIGHEADS) ? 2.0f : 1.0f);
    // Polled before the conditions are reset and asked, so that they answer from this frame's
    // input.
    UpdateInput();
    ResetConditions();

    ZVBhv_Input& input = ZVBhv_GameManager::Input;
    // Each touch flips the bit, which makes crouching a toggle and not something to hold.
    if (input.IsButtonTouched(&Controller, ZVBHV_INPUT_BUTTON_CROUCH)) {
        InputFlags ^= PLR_INPUT_CROUCHTOGGLE;
    }
    // Sets or clears the bit from the test, so a touch from the last frame does not linger.
    const auto setBit = [this](uint32_t bit, bool on) {
        InputFlags = on ? (InputFlags | bit) : (InputFlags & ~bit);
    };
    setBit(PLR_INPUT_EQUIPTOUCHED,
           input.IsButtonTouched(&Controller, ZVBHV_INPUT_BUTTON_EQUIP) != 0);
    setBit(PLR_INPUT_DEVICETOUCHED,
           input.IsButtonTouched(&Controller, ZVBHV_INPUT_BUTTON_DEVICE) != 0);
    // Asked now, so that this frame's button edges hold for every later test.
    CondMessageTouched.IsTrue();
    CondShootTouched.IsTrue();
    CondActionItemTouched.IsTrue();
    CondGodModeTouched.IsTrue();

    MouthOpen = 0.0f;
    // A message that takes the frame ends it here: no state, animation or camera update follows.
    if (ManagePlayMessage(dt)) {
        return;
    }
    // Gets dt by address, so the time used from here on may differ from the frame's real time.
    ManageDodgeMode(&dt);
    HitDelay -= dt;
    // Limits the step outside a fatality and custom animations. The upper bound keeps a long hitch
    // from being made up in one burst of ticks; the lower one gives even a very short frame a full
    // tick.
    if (!CondCurrentState.IsTrue(&StateFatality) && !Anim.HasCustomAnimSystem()) {
        if (dt > PLR_MAX_FRAME) {
            dt = PLR_MAX_FRAME;
        } else if (dt < PLR_TICK) {
            dt = PLR_TICK;
        }
    }
    // Drops the fraction of a tick left from earlier frames, so the count starts from this frame
    // alone.
    if (StatusFlags & PLR_STATUS_RESETTICKS) {
        TickAccumulator = 0.0f;
    }
    TickAccumulator += dt;

    if (CondGodModeTouched.IsTrue()) {
        ControlFlags ^= PLR_CONTROL_GODMODE;
        if (ControlFlags & PLR_CONTROL_GODMODE) {
            // The object flag follows the mode in both directions, so leaving the mode restores
            // collision.
            pObject->Flags |= BHV_OBFLAG_NOCOLLIDE;
        } else {
            pObject->Flags &= ~uint32_t(BHV_OBFLAG_NOCOLLIDE);
        }
    }
    Anim.UpdateFlag = 1;
    const bool solving = !(ControlFlags & (PLR_CONTROL_SOLVERFROZEN | PLR_CONTROL_CUSTOMCAMERA));
    if (solving) {
        MotionSolver.SolveMovingObjects();
        MotionSolver.SolveMovingLinks();
    }
    ManageCustomState();
    ManageCloseUpState();
    ManageStaticCam();
    ManageReset();
    Target.CheckStillActive();

    int ticks = 0;
    // Uses up the gathered time in fixed steps and leaves the remainder for the next frame: 2.5
    // ticks' worth runs two ticks and carries half a tick over.
    while (TickAccumulator >= PLR_TICK) {
        ++ticks;
        TickAccumulator -= PLR_TICK;
        int r = 0;
        do {
            if (!pCurrentState) {
                break;
            }
            // A switch repeats the loop within the same tick, so the new state gets its update
            // without waiting. The gear is updated again with each repeat. States must settle: two
            // that keep answering SWITCHED to each other would never let the loop end.
            r = pCurrentState->Update60();
            Gear.Update60();
            ManageCloseUpState();
        } while (r == ZVBHV_PLR_STATE_SWITCHED);
        // Asked again on each tick and not taken from solving above, because a state may have
        // changed these flags during its update.
        if (!(ControlFlags & (PLR_CONTROL_SOLVERFROZEN | PLR_CONTROL_CUSTOMCAMERA))) {
            MotionSolver.SolveMove(PLR_TICK);
        }
    }
    // Read anew, since the ticks may have switched to another state or to none.
    if (pCurrentState) {
        pCurrentState->SearchNPCs();
        pCurrentState->Update(dt);
    }
    // Cleared once the state has run: a request of this kind lasts one frame and has to be made
    // again, and the updates below no longer see it.
    StatusFlags &= ~uint32_t(PLR_STATUS_PERFRAME);
    ControlFlags &= ~uint32_t(PLR_CONTROL_PERFRAME);
    pHint = nullptr;

    Anim.Update(dt);
    ManageWater(dt);
    // Comes after the animation update, so the stored matrices belong to this frame's pose.
    StoreNodeMatrix();
    UpdateVisualPosition(ticks);
    if (!(ControlFlags & PLR_CONTROL_CUSTOMCAMERA)) {
        Camera.Update(dt, ticks);
    }
    ManageFirstPersonGun();
    ShowObject[0].Update(dt);
    Target.Update(dt, ticks);
    // The fatality target is dropped unless the flag asks to keep it for this frame.
    if (!(Target.FrameFlags & ZVBHV_PLR_TARGET_KEEPFATALITY)) {
        Target.ResetFatality();
    }
    UpdateGeometry();
    if (pCurrentState == &StateFusion) {
        StateFusion.PlasmaUpdate();
    }
    Sound.Update(dt);
    RopeUpdate(dt);
    ThrowUpdate(dt);
    Life.Update(dt, ticks);
    Inventory.Update(dt, ticks);
    Alert.Update(dt, ticks);
    ZVBhv_Basic::OnUpdate(dt);
    ManageThrowingCurve();
    Gear.DynObjUpdate(dt);
    EntityUpdate(dt);
    // Cleared at the very end, later than the other per-frame bits, so the updates above still see
    // it. A frame that returned early leaves it set.
    ControlFlags &= ~uint32_t(PLR_CONTROL_IMMOBILE);
}
