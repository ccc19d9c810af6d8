/*
 * Runs scripted instructions on the player, such as animations, placement, state switches and
 * cut-scenes. PushStack queues them, and despite the name they run in the order they were pushed,
 * from Update60 or at once from InitStack when this state is already current. A running cut-scene
 * holds the queue back until its animation ends. Behaviours named by an entry can die while it
 * waits, so their objects are kept beside the entry and checked before use. Shut ends a cut-scene
 * still playing and gives back free mode, targeting and the gear.
 */
#include "BHVLIB/Player/ZVBhv_PlayerState_Custom.h"

#include <cmath>
#include <cstring>

#include "BHVLIB/Player/PlayerCutscenePending.h"
#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"

namespace {

// The scripted ledge jump ends in a hang this far back along the facing and this far down.
constexpr float kJumpBack = 3.0f;
constexpr float kJumpDown = 17.0f;
constexpr float kNoLength = 0.0001f;

// Instruction arguments are raw 32-bit words, so a float is read back from its bits: 0x3F800000
// gives 1.0.
float Float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// The behaviour an entry's word names: its object while the entry waits.
sQENKEPTOBJECT ObjectOf(uint32_t behaviour) {
    ZVBehaviour* bhv = hostPtr<ZVBehaviour>(behaviour);
    return bhv ? bhv->GetObject() : nullptr;
}

// The word, or 0 when the object of the behaviour it names has been destroyed since the push.
uint32_t Alive(uint32_t word, const sQENKEPTOBJECT& kept) {
    return kept.held() && !kept.get() ? 0u : word;
}

} // namespace

// --- The stack ---------------------------------------------------------------------------------

int ZVBhv_PlayerState_Custom::PushStack(uint32_t type, uint32_t a0, uint32_t a1, uint32_t a2,
                                        uint32_t a3) {
    if (Count < 0 || Count >= ZVBHV_PLR_ST_CUSTOM_STACK) {
        hlpERROR("custom instruction %u refused: the stack holds %d", type,
                 ZVBHV_PLR_ST_CUSTOM_STACK);
        return 0;
    }
    // Kept runs parallel to Stack, so it is filled at the same index before Count moves on. A
    // close-up names its behaviour in word 1 and a cut-scene its camera in word 2; other types
    // store null, which also clears what an earlier entry left in the slot.
    Kept[Count] = type == ZVBHV_PLR_ST_CUSTOM_SETCLOSEUP     ? ObjectOf(a1)
                  : type == ZVBHV_PLR_ST_CUSTOM_PLAYCUTSCENE ? ObjectOf(a2)
                                                             : sQENKEPTOBJECT(nullptr);
    Stack[Count++] = {type, {a0, a1, a2, a3}};
    return 1;
}

// In the current state the waiting entries run before the queue is emptied; in another state they
// are dropped without running.
void ZVBhv_PlayerState_Custom::InitStack() {
    ZVBhv_Player* p = player;
    if (p && p->CondCurrentState.IsTrue(this)) {
        ExecuteStack();
    }
    Count = 0;
}

// Count is read again on each turn of the loop, so entries pushed by a running instruction run in
// the same pass, and a nested call that empties the queue also ends this loop. When the second of
// three entries reports a switch, the third is dropped.
int ZVBhv_PlayerState_Custom::ExecuteStack() {
    // An instruction's own switch may come back here (a state's entry ending a sequence): each
    // entry is taken off before it runs.
    for (int i = 0; i < Count && i < ZVBHV_PLR_ST_CUSTOM_STACK; ++i) {
        const sZVBHVPLRCUSTOMINST inst = Stack[i];
        const sQENKEPTOBJECT kept = Kept[i];
        if (Execute(inst, kept) == ZVBHV_PLR_STATE_SWITCHED) {
            Count = 0;
            return ZVBHV_PLR_STATE_SWITCHED;
        }
    }
    Count = 0;
    return 0;
}

// The instruction is taken by value because a word naming a destroyed behaviour is set to 0 here,
// before it is turned into a pointer.
int ZVBhv_PlayerState_Custom::Execute(sZVBHVPLRCUSTOMINST inst, const sQENKEPTOBJECT& kept) {
    ZVBhv_Player* p = player;
    if (inst.Type == ZVBHV_PLR_ST_CUSTOM_SETCLOSEUP) {
        inst.Args[1] = Alive(inst.Args[1], kept);
    } else if (inst.Type == ZVBHV_PLR_ST_CUSTOM_PLAYCUTSCENE) {
        inst.Args[2] = Alive(inst.Args[2], kept);
    }
    const uint32_t* a = inst.Args;
    switch (inst.Type) {
        case ZVBHV_PLR_ST_CUSTOM_PLAYANIM: {
            float blendIn = Float(a[2]);
            // The negated test catches NaN as well as negative values; the animation still plays,
            // just without a blend.
            if (!(blendIn >= 0.0f) || !std::isfinite(blendIn)) {
                hlpERROR("custom animation %u: blend-in %g refused, none", a[0], double(blendIn));
                blendIn = 0.0f;
            }
            PushAnim(a[0], blendIn, (a[3] & 1) ? uint32_t(ZVBHV_ANM_PUSH_LOOP) : 0u);
            return 0;
        }
        case ZVBHV_PLR_ST_CUSTOM_SETPOSITION: {
            const MTH_VECTOR3 at{Float(a[0]), Float(a[1]), Float(a[2])};
            if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) {
                hlpERROR("custom position (%g, %g, %g) refused", double(at.x), double(at.y),
                         double(at.z));
                return 0;
            }
            p->Position = p->PrevPosition = at;
            p->Volume.Build(at, at, nullptr, nullptr, ZVBHV_PLR_VOLUME_CURRENT, 1);
            return 0;
        }
        case ZVBHV_PLR_ST_CUSTOM_SETDIRECTION: {
            const float x = Float(a[0]), y = Float(a[1]);
            // The vector need not have unit length: (3, 4) has length 5 and gives the heading
            // (0.6, 0.8).
            const float h = std::sqrt(x * x + y * y);
            if (!(h > kNoLength) || !std::isfinite(h)) {
                hlpERROR("custom direction (%g, %g) without a heading, facing kept", double(x),
                         double(y));
                return 0;
            }
            p->SetXYAngle(GetAngleInPlayerCoord({x / h, y / h, 0.0f}));
            return 0;
        }
        case ZVBHV_PLR_ST_CUSTOM_SETVOLUME: {
            if (a[0] >= uint32_t(ZVBHV_PLR_VOLUME_COUNT)) {
                hlpERROR("custom volume %u refused", a[0]);
                return 0;
            }
            p->Volume.Set(ZVBHV_PLR_VOLUME_TYPE(a[0]));
            if (a[0] == 1) {
                p->CondCrouchPressed.Set(ZVBHV_CONDITION_TRUE);
            }
            return 0;
        }
        case ZVBHV_PLR_ST_CUSTOM_SETVISIBILITY:
            // Both words must change together: Update60 rebuilds the see-through status from Flags
            // on each tick, so a change to StatusFlags alone would be lost.
            if (a[0]) {
                p->StatusFlags &= ~uint32_t(PLR_STATUS_SEETHROUGH);
                Flags &= ~ZVBHV_PLR_CUSTOM_INVISIBLE;
            } else {
                p->StatusFlags |= PLR_STATUS_SEETHROUGH;
                Flags |= ZVBHV_PLR_CUSTOM_INVISIBLE;
            }
            return 0;
        case ZVBHV_PLR_ST_CUSTOM_SETSTATE:
            return SetStateInstruction(hostPtr<ZVBhv_PlayerState>(a[0]));
        case ZVBHV_PLR_ST_CUSTOM_SETCAMERA: {
            // The camera takes its yaw from the facing as free mode holds it (the world's) and
            // leaves the player facing along it: the figure keeps the way it faces either way.
            const float world = p->GetXYAngle();
            // The earlier mode is remembered because free mode is forced on around SetBehind. If
            // it was off, just the flag is dropped, leaving the angle that SetBehind wrote.
            const bool free = (p->StatusFlags & PLR_STATUS_FREEMODE) != 0;
            p->StatusFlags |= PLR_STATUS_FREEMODE;
            p->SetXYAngle(world);
            p->Camera.SetBehind();
            if (free) {
                p->SetXYAngle(world);
            } else {
                p->StatusFlags &= ~uint32_t(PLR_STATUS_FREEMODE);
            }
            p->Camera.Flags |= ZVBHV_PLR_CAM_ACTIVE;
            return 0;
        }
        case ZVBHV_PLR_ST_CUSTOM_SETCLOSEUP:
            p->SetCloseUp(a[0]);
            // The close-up state's Init reads its helper from this field. If the helper died while
            // the entry waited, null is stored and the close-up plays without an object.
            ZVBhv_GameManager::HUD.GetTargetInfoPtr()->pHelper = hostPtr<ZVBehaviour>(a[1]);
            return 0;
        case ZVBHV_PLR_ST_CUSTOM_SETENTITY:
            p->ControlFlags = a[0] ? (p->ControlFlags & ~uint32_t(PLR_CONTROL_HIDDEN))
                                   : (p->ControlFlags | PLR_CONTROL_HIDDEN);
            return 0;
        case ZVBHV_PLR_ST_CUSTOM_PLAYCUTSCENE:
            PlayCutScene(inst);
            return 0;
        case ZVBHV_PLR_ST_CUSTOM_END:
            End();
            return 0;
        default:
            hlpERROR("\"Unknown Instruction Type!!\"");
            return 0;
    }
}

int ZVBhv_PlayerState_Custom::SetStateInstruction(ZVBhv_PlayerState* target) {
    ZVBhv_Player* p = player;
    if (!target) {
        hlpERROR("custom state switch without a state, skipped");
        return 0;
    }
    if (target == &p->StateClimb) {
        // The hang is tested from a falling position, so the player is first shifted and taken off
        // the ground. Facing (0, 1, 0) from (10, 20, 50), it moves to (10, 17, 33).
        // CheckConditions returns 0 when the state may be entered.
        const sMTHMATRIX43& m = p->VtGetXFormPtr()->Ref;
        p->Position.x -= kJumpBack * m.m[1][0];
        p->Position.y -= kJumpBack * m.m[1][1];
        p->Position.z -= kJumpBack * m.m[1][2] + kJumpDown;
        p->MotionSolver.groundFlags &= ~uint32_t(ZVBHV_PLR_GROUND_ON);
        // Out of free mode the world facing is kept: the hang's test looks where the figure
        // looks.
        p->SetFreeMode(0);
        if (p->StateClimb.CheckConditions() == 0) {
            p->SetState(&p->StateClimb, 0);
            return ZVBHV_PLR_STATE_SWITCHED;
        }
        hlpWARNING("\"End of jump Climb is corrupted!! Can't go to Climb!!\"");
    } else if (target != &p->StateCloseUp) {
        // This switch returns 0 to ExecuteStack, unlike the climb, so entries still queued go on
        // running. StateCloseUp is passed over because it is entered through the player's close-up
        // request.
        p->SetState(target, 0);
    }
    p->Camera.Flags |= ZVBHV_PLR_CAM_ACTIVE;
    return 0;
}

void ZVBhv_PlayerState_Custom::PlayCutScene(const sZVBHVPLRCUSTOMINST& inst) {
    ZVBhv_Player* p = player;
    sGDBMBA* package = hostPtr<sGDBMBA>(inst.Args[1]);
    if (!package) {
        hlpERROR("cut-scene animation %u without a package, skipped", inst.Args[0]);
        return;
    }
    // The pointer is what gets called later; the object kept beside it tells whether the camera
    // still exists by then.
    CutsceneCam = hostPtr<ZVBhv_SimpleCutsceneCam>(inst.Args[2]);
    CutsceneCamObject = ObjectOf(inst.Args[2]);
    ZVBhv_AnimStack& custom = p->Anim.Stack(ZVBHV_PLR_ANM_STACK_CUSTOM);
    if (!custom.pSystem) {
        sQENENGINE* engine = qenEN_GetCurrent();
        custom.Create(p->Anim.pData, package,
                      engine ? static_cast<sMEMX*>(engine->pMemx) : nullptr);
    }
    // The system made for an earlier cut-scene may hold another package: the entry names its
    // own.
    custom.PushAnimStack(inst.Args[0], 0.0f, 0, -1.0f, 0.0f, 1.0f, -1.0f, -1.0f, 0.0f, package);
    // This flag makes Shut destroy the custom animation stack if the state is left early.
    p->ControlFlags |= PLR_CONTROL_CUSTOMCAMERA;
    // Holds the queue from the next tick on; entries behind this one in the current pass still
    // run.
    CutsceneRunning = 1;
    Flags =
        (Flags & ~ZVBHV_PLR_CUSTOM_MARKFINISHED) | (inst.Args[3] & ZVBHV_PLR_CUSTOM_MARKFINISHED);
}

void ZVBhv_PlayerState_Custom::End() {
    ZVBhv_Player* p = player;
    p->CondMovePressed.Set(ZVBHV_CONDITION_FALSE);
    p->CondMoveForwardPressed.Set(ZVBHV_CONDITION_FALSE);
    p->CondMoveBackwardPressed.Set(ZVBHV_CONDITION_FALSE);
    p->CondMoveLeftPressed.Set(ZVBHV_CONDITION_FALSE);
    p->CondMoveRightPressed.Set(ZVBHV_CONDITION_FALSE);
    // A nonzero result means crouching is not possible now, so the player stands. Otherwise the
    // crouch and ground conditions are forced true before StateStayC is entered.
    if (p->StateStayC.CheckConditions() != 0) {
        p->CondStrafeLeftPressed.Set(ZVBHV_CONDITION_FALSE);
        p->CondStrafeRightPressed.Set(ZVBHV_CONDITION_FALSE);
        p->SetState(&p->StateStay, 0);
    } else {
        p->CondCrouchPressed.Set(ZVBHV_CONDITION_TRUE);
        p->CondOnGround.Set(ZVBHV_CONDITION_TRUE);
        p->SetState(&p->StateStayC, 0);
    }
}

void ZVBhv_PlayerState_Custom::StopCutScene() {
    ZVBhv_AnimStack& custom = player->Anim.Stack(ZVBHV_PLR_ANM_STACK_CUSTOM);
    custom.Destroy();
    // The entries belong to the system just destroyed.
    custom.Reset(nullptr);
}

// --- Entry, tick and exit ------------------------------------------------------------------------

int ZVBhv_PlayerState_Custom::Init() {
    ZVBhv_Player* p = player;
    // The queue itself is left alone, so instructions pushed before the state was entered run on
    // its first tick.
    CutsceneRunning = 0;
    p->SetFreeMode(1);
    p->VisualAngle = p->VisualAngleTarget = p->YawOffset = 0.0f;
    p->Target.Flags |= ZVBHV_PLR_TARGET_DISABLED;
    p->Gear.Flags |= ZVBHV_PLR_GEAR_CLOSEUP;
    p->StatusFlags &= ~uint32_t(PLR_STATUS_SEETHROUGH);
    Flags &= ~ZVBHV_PLR_CUSTOM_INVISIBLE;
    if (p->ControlFlags & PLR_CONTROL_CUSTOMJUMP) {
        p->Gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
    }
    return 0;
}

int ZVBhv_PlayerState_Custom::Update60() {
    ZVBhv_Player* p = player;
    ManageGetShot();
    p->StatusFlags = (Flags & ZVBHV_PLR_CUSTOM_INVISIBLE)
                         ? (p->StatusFlags | PLR_STATUS_SEETHROUGH)
                         : (p->StatusFlags & ~uint32_t(PLR_STATUS_SEETHROUGH));
    if (CutsceneRunning) {
        if (p->Anim.Stack(ZVBHV_PLR_ANM_STACK_CUSTOM).HasEnded()) {
            CutsceneRunning = 0;
            // A camera destroyed while the animation played is not called.
            ZVBhv_SimpleCutsceneCam* camera = CutsceneCamObject.get() ? CutsceneCam.get() : nullptr;
            // Both fields are emptied before the camera is told, so anything that call sets in
            // them is not wiped afterwards.
            CutsceneCam = nullptr;
            CutsceneCamObject = nullptr;
            if (Flags & ZVBHV_PLR_CUSTOM_MARKFINISHED) {
                if (camera) {
                    plrCutsceneCamMarkFinished(camera);
                }
                StopCutScene();
            } else if (camera) {
                plrCutsceneCamSendDone(camera);
            }
            // The queue resumes on the next tick, after the camera has been told.
            return 0;
        }
    } else if (p->StateReset.CheckConditions() == 0) {
        p->SetState(&p->StateReset, 0);
        return ZVBHV_PLR_STATE_SWITCHED;
    }
    return ExecuteStack();
}

int ZVBhv_PlayerState_Custom::Shut() {
    ZVBhv_Player* p = player;
    if (p->ControlFlags & PLR_CONTROL_CUSTOMCAMERA) {
        StopCutScene();
        p->ControlFlags &= ~uint32_t(PLR_CONTROL_CUSTOMCAMERA);
    }
    CutsceneRunning = 0;
    CutsceneCam = nullptr;
    CutsceneCamObject = nullptr;
    p->SetFreeMode(0);
    p->Target.Flags &= ~ZVBHV_PLR_TARGET_DISABLED;
    ZVBhv_PlayerGear& gear = p->Gear;
    // The count is also capped by the array's size, and empty slots are skipped; held objects are
    // pointed back at the gear's own object.
    for (uint32_t i = 0; i < gear.DynObjCount && i < ZVBHV_PLR_GEAR_DYNOBJ_MAX; ++i) {
        if (PlayerDynamicObject_Common* held = gear.DynObjList[i]) {
            held->Object = gear.Object;
        }
    }
    if (p->ControlFlags & PLR_CONTROL_CUSTOMJUMP) {
        gear.SetCurrentModeDevice(ZVBHV_PLR_GEAR_MODE_DEFAULT);
        // Cleared last, since Init and the test above both rely on it to choose the gear mode.
        p->ControlFlags &= ~uint32_t(PLR_CONTROL_CUSTOMJUMP);
    }
    return 0;
}
