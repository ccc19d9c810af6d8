/*
 * Runs a search in two loops that meet in Flags and Over. Update sends the searchable one step
 * event at a time, reads the answer from gStep and passes finds and progress to the HUD. Update60
 * turns the player, chains the animations and decides when to leave. Init looks up the searchable
 * and poses the player by its kind; Shut closes the searchable and reverses the locks. A
 * searchable that cannot be used still goes through Init, and the first Update60 then returns the
 * player to standing.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Search.h"

#include "BHVLIB/BhvLib.h"
#include "BHVLIB/Player/PlayerPending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/Player/ZVBhv_PlayerActionLinks.h"
#include "BHVLIB/Player/ZVBhv_PlayerState_Climb.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"

class ZVBhv_Helper;
class ZVBhv_SwapObject;

namespace {

constexpr float kBlendIn = 0.4f;
constexpr float kTurnTime = 1.2f;
constexpr float kGlide = 10.0f;
constexpr float kNoGlide = 1.0f;
// The searchable's events and answers.
constexpr int kSearchStep = 0x4d0000;
enum : int {
    kNotSearchable = 0,
    kSearching = 1,
    kFound = 2,
    kFoundLast = 3,
    kNothing = 4,
};
// Kinds: a body on the floor, a low container, three others.
enum : int32_t { kBody = 0, kLow = 1, kLastKind = 4 };
// The searchable's closing.
constexpr int kCloseA = -2, kCloseB = -513;
// The common object shown when nothing is found.
constexpr int kEmptyModel = 2;
// Bits of the gear's flag word: weapon use refused while searching; the saved weapon request.
constexpr uint32_t kGearSearching = 0x200000;
constexpr uint32_t kGearSavedRequest = 0x400;
constexpr uint32_t kHelperActive = 0x2;

// The searchable's answer to a search step (by address: static memory).
struct sSEARCHSTEP {
    float Progress;
    ConsolePtr<_GDB_DELMOR_SCENE> Scene;
    uint32_t Flags; // bit 0: the player collects the model
    ConsolePtr<ZVBhv_SwapObject> Swap;
};
// The float and the flag word take eight bytes, so the sum holds only while ConsolePtr is four
// bytes wide. Pointers of eight bytes would move Flags and Swap from the offsets shared with the
// receiver of the address.
static_assert(sizeof(sSEARCHSTEP) == 16);
sSEARCHSTEP gStep;

// Writes the same divisor to two neighbouring settings. Init raises them for the container kinds,
// and Shut sets them back to 1 for any kind.
void Glide(ZVBhv_Player* p, float divisor) {
    p->Settings.SetFloat(PLRSET_SMOOTHING, divisor);
    p->Settings.SetFloat(PLRSET_SMOOTHING + 1, divisor);
}

} // namespace

// Needs the request bit, which Shut clears, so a finished search does not start again without a
// new request.
int ZVBhv_PlayerState_Search::CheckConditions() {
    return (player->StatusFlags & PLR_STATUS_SEARCHREQUEST) ? 0 : 1;
}

// Looked up afresh on each call instead of being stored, because the object can disappear between
// two ticks.
ZVBehaviour* ZVBhv_PlayerState_Search::SearchableBhv() const {
    sQENOBJECT* o = Searchable.get();
    ZVBehaviour* bhv = o ? bhvInstance(o) : nullptr;
    return plrIsKindOf(bhv, BHVCLASS_Searchable) ? bhv : nullptr;
}

// Takes the offered objects, then chooses pose and animation by kind. A refusal does not return
// early: camera, gear and flags are still set, so Shut has the same things to undo in both cases.
int ZVBhv_PlayerState_Search::Init() {
    ZVBhv_Player* p = player;
    LoadSettings(ZVBHV_PLR_SETTING_EVENT(SettingsEvent));
    p->Volume.Set(ZVBHV_PLR_VOLUME_CROUCH);
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    Helper = plrOfferedHelperObject();
    Searchable = plrOfferedParent();
    ZVBehaviour* bhv = SearchableBhv();
    Refused = bhv == nullptr;
    Kind = bhv ? plrSearchableKind(bhv) : kBody;
    p->ControlFlags |= PLR_CONTROL_SOLVERFROZEN;
    if (Refused) {
        hlpERROR("\"ZVBhv_PlayerState_Search\": no searchable behind the helper offered");
        // Clearing both here means that Shut finds no searchable to close.
        Helper = Searchable = nullptr;
    } else if (Kind > kBody && Kind <= kLastKind) {
        // The smoothing is raised before the position jumps to the stand point, and stays raised
        // until Shut.
        Glide(p, kGlide);
        plrSearchableStandPosition(bhv, &p->Position);
        const MTH_VECTOR3 r = plrObjectRow(Searchable, 1);
        // plrHorizontalTurn gives a relative turn, so it is added to the present angle. The player
        // ends up facing against the searchable's row 1 axis.
        p->LerpXYAngle(p->XYAngle + plrHorizontalTurn(plrForwardAxis(p), {-r.x, -r.y, -r.z}),
                       kTurnTime, 1);
        // Indexed by Kind. Entry 0 only fills the place of the body, which has its own branch, and
        // the range test above keeps the index between 1 and 4.
        static constexpr uint32_t kAnims[] = {
            0, ZVBHV_PLR_ANIM_SEARCH_LOW, ZVBHV_PLR_ANIM_SEARCH_LOW, ZVBHV_PLR_ANIM_SEARCH_DRAWER,
            ZVBHV_PLR_ANIM_SEARCH_HIGH};
        PushAnim(kAnims[Kind], kBlendIn, ZVBHV_ANM_PUSH_LOOP);
    } else if (Kind == kBody) {
        // Coming from standing, the player first crouches down, and Update60 starts the search
        // animation once that has ended. From other states the search animation starts directly.
        if (p->CondPreviousState.IsTrue(&p->StateStay)) {
            PushAnim(ZVBHV_PLR_ANIM_CROUCHDOWN, 0.0f, 0);
        } else {
            PushAnim(ZVBHV_PLR_ANIM_SEARCH_BODY, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
        }
    } else {
        // A kind from level data that no animation fits: searched where the player stands.
        hlpERROR("\"ZVBhv_PlayerState_Search\": unknown searchable kind %d, searched as a "
                 "container",
                 int(Kind));
    }
    // Flags and Over survive from the previous search, so both are reset before the first tick;
    // otherwise this search would end at once.
    Flags = 0;
    p->SetFreeMode(1);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED_ACTION), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    SetCameraViewFlags();
    p->Gear.Flags = (p->Gear.Flags | kGearSearching) & ~kGearSavedRequest;
    Over = 0;
    if (!Refused) {
        plrHudSearchClose();
        plrHudSearchOpen(Searchable, 1.0f);
    }
    p->ControlFlags |= PLR_CONTROL_AUTORADIO;
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    return 0;
}

// Reverses Init. The camera's align values are read after RestoreSettings, so they come from the
// restored settings and not from those of the search.
int ZVBhv_PlayerState_Search::Shut() {
    ZVBhv_Player* p = player;
    RestoreSettings();
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_SOLVERFROZEN);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    p->StatusFlags &= ~uint32_t(PLR_STATUS_SEARCHREQUEST);
    p->SetFreeMode(0);
    const ZVBHV_PLR_SETTINGS& s = p->GetSettings();
    p->Camera.SetXYAngleAlignLock(s.Float(PLRSET_ALIGN_SPEED), s.Float(PLRSET_ALIGN_STEP),
                                  s.Float(PLRSET_ALIGN_RANGE));
    ResetCameraViewFlags();
    Glide(p, kNoGlide);
    // Must come before the handles are cleared below. If the object has gone in the meantime, or
    // was refused, there is nothing to close.
    if (ZVBehaviour* bhv = SearchableBhv()) {
        plrSearchableClose(bhv, kCloseA, kCloseB);
    }
    Helper = Searchable = nullptr;
    p->Gear.Flags &= ~kGearSearching;
    p->ControlFlags &= ~uint32_t(PLR_CONTROL_AUTORADIO);
    p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_RELEASE);
    return 0;
}

// Over stops Update from asking for further steps, and the flag makes Update60 leave.
void ZVBhv_PlayerState_Search::End() {
    Over = 1;
    Flags |= ZVBHV_PLR_SEARCH_OVER;
}

// Performs one search step per call. Answers that have no case of their own, such as kSearching,
// only move the gauge.
void ZVBhv_PlayerState_Search::Update(float) {
    ZVBhv_Player* p = player;
    ManageGetShot();
    if (Refused || Over) {
        return;
    }
    sQENOBJECT* helper = Helper.get();
    ZVBehaviour* helperBhv = helper ? bhvInstance(helper) : nullptr;
    ZVBehaviour* bhv = SearchableBhv();
    // The search ends without another step if either object has gone or the helper is no longer
    // active.
    if (!helperBhv || !bhv ||
        !(plrHelperFlags(reinterpret_cast<ZVBhv_Helper*>(helperBhv)) & kHelperActive)) {
        End();
        return;
    }
    // The answer block is shared by all steps, so it is emptied first. A receiver that fills in
    // nothing then leaves no model, flag or progress from the step before.
    gStep = {};
    const int result = qenEV_Send(Searchable, QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), nullptr,
                                  kSearchStep, hostAddr(&gStep));
    switch (result) {
        case kNotSearchable:
            End();
            break;
        case kFound:
        case kFoundLast:
            if (gStep.Flags & 1) {
                ZVBhv_SwapObject* swap = gStep.Swap;
                p->AddCollected(gStep.Scene, &swap);
            }
            plrHudSearchObjectFound(gStep.Scene);
            // Above difficulty 0 a single find ends the search. At 0 neither kFound nor kFoundLast
            // does, and the next step is asked as usual.
            if (ZVBhv_GameManager::PlayerData.Difficulty != 0) {
                End();
            }
            break;
        case kNothing:
            plrHudSearchObjectFound(ZVBhv_GameManager::OBJECT[kEmptyModel]);
            End();
            break;
        default:
            break;
    }
    // Reached after End() as well, so the gauge also shows the progress of the final step.
    plrHudSearchOpen(Searchable, gStep.Progress);
}

// A low container leaves the player crouched and the taller kinds leave him standing. After a body
// the crouch condition decides, read once SetCrouchState has run.
int ZVBhv_PlayerState_Search::LeaveByKind() {
    ZVBhv_Player* p = player;
    bool crouched = Kind == kLow;
    if (Kind == kBody) {
        SetCrouchState();
        crouched = p->CondCrouchPressed.IsTrue();
        if (!crouched) {
            p->StateStay.Flags |= ZVBHV_PLR_STAY_FROMCROUCH;
        }
    }
    if (crouched) {
        ClearMovesForStayC();
        p->SetState(&p->StateStayC, 0);
    } else {
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
    }
    return 0;
}

// Handles refusal first, then death, and only then the search itself, so a dead player goes to
// StateShotC even while the action is held.
int ZVBhv_PlayerState_Search::Update60() {
    ZVBhv_Player* p = player;
    p->Update60XYAngle(1.0f);
    SetCameraViewFlags();
    if (Refused) {
        ClearMovesForStay();
        p->SetState(&p->StateStay, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (p->CondIsDead.IsTrue()) {
        p->SetState(&p->StateShotC, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    if (Kind == kBody && HeadAnimId() == int(ZVBHV_PLR_ANIM_CROUCHDOWN) && HeadAnimEnded()) {
        PushAnim(ZVBHV_PLR_ANIM_SEARCH_BODY, kBlendIn, ZVBHV_ANM_PUSH_LOOP);
    }
    // Releasing the action only raises the flag; the player leaves on the next tick.
    if (!Over && !(Flags & ZVBHV_PLR_SEARCH_OVER) && !p->CondActionItemPressed.IsTrue()) {
        Flags |= ZVBHV_PLR_SEARCH_OVER;
        return 0;
    }
    if (!(Flags & ZVBHV_PLR_SEARCH_OVER)) {
        return 0;
    }
    // Cleared before the change of state, so that the touch which served this search is not left
    // set for the state that follows.
    p->CondActionItemTouched.Set(ZVBHV_CONDITION_FALSE);
    return LeaveByKind();
}
