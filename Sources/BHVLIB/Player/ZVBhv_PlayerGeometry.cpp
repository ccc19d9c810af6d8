// What the player shows of itself: the node matrices cached each frame, the smoothed visual
// position and the figure's world matrix, its draw entry, the lights it carries during radio
// messages, the perception entities guards see and hear, and the takedown boxes.

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsFx.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen_BasicTypes.h"
#include "CORE/Qen/Qen_Sprite.h"

namespace {

constexpr int kHeadNode = 5;
// Nodes the perception entities sit on: entity 0 the chest, 1 the head, 2 the pelvis.
constexpr int kEntityNode[3] = {6, kHeadNode, 2};
constexpr uint8_t kEntityFull = 255;
constexpr uint8_t kEntityGroup = 1;
constexpr unsigned kEntityFollowsOwner = 2;
// Bits that keep the player out of every guard's perception.
constexpr uint32_t kUnperceived = PLR_CONTROL_CAMOUFLAGE | PLR_CONTROL_HIDDEN |
                                  PLR_CONTROL_NOPERCEPTION | PLR_CONTROL_INSHADOW |
                                  PLR_CONTROL_GODMODE;

// Object flag: the object casts a real-time shadow.
constexpr uint32_t kCastsShadow = 0x200000;

// Below this the tilt is not applied.
constexpr float kTiltEpsilon = 0.0001f;
constexpr float kVisualAngleRate = 0.1f;
constexpr float kYawOffsetFall = 0.8f;
constexpr float kYawOffsetRise = 0.15f;

// The carried body follows the player's matrix through this custom event.
constexpr uint32_t kBodyFollowEvent = 0x6e000e;

// The radio lights: where they sit on the figure, and their colours.
constexpr int16_t kLightTag = 1012;
constexpr uint32_t kLightPriority = 1;
constexpr float kLightRange = 500.0f;
constexpr float kLightExposition = 1.0f;
constexpr MTH_VECTOR3 kLightAt[2] = {{20.0f, 20.0f, 0.0f}, {-40.0f, 40.0f, -11.0f}};
constexpr uint8_t kLightColour[2][3] = {{53, 48, 48}, {192, 192, 192}};

// Foot shadows.
constexpr float kShadowSize = 2.0f;
constexpr float kShadowAlpha = 1.0f;

// A takedown entry whose animation has no box gets this one.
constexpr MTH_VECTOR3 kDefaultBoxMin = {-100.0f, -100.0f, 0.0f};
constexpr MTH_VECTOR3 kDefaultBoxMax = {100.0f, 100.0f, 20.0f};

// Map surfaces of water.
constexpr int kWaterSurfaceA = 34;
constexpr int kWaterSurfaceB = 35;

MTH_VECTOR3 Translation(const sMTHMATRIX43& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2]};
}

} // namespace

// --- Node and position queries ---------------------------------------------------------------

void ZVBhv_Player::StoreNodeMatrix() {
    for (int i = 0; i < PLR_NODE_COUNT; ++i) {
        NodeMatrix[i] =
            qenOB_DELMORMESH_GetElementMatrix(pObject, int(Settings.Word(PLRSET_NODEIDS + i)));
    }
}

void ZVBhv_Player::GetHeadPos(MTH_VECTOR3* out) {
    GetHandPos(kHeadNode, out, 0);
}

void ZVBhv_Player::GetHandPos(int node, MTH_VECTOR3* out, int relative) {
    if (node < 0 || node >= PLR_NODE_COUNT) {
        hlpERROR("\"ZVBhv_Player\": no skeleton node %d", node);
        return;
    }
    const sMTHMATRIX43& world = VtGetXFormPtr()->Ref;
    MTH_VECTOR3 p = Translation(NodeMatrix[node]);
    mthMat43_ApplyV3(&world, &p);
    if (relative) {
        p.x -= world.m[3][0];
        p.y -= world.m[3][1];
        p.z -= world.m[3][2];
    }
    *out = p;
}

void ZVBhv_Player::Teleport(const MTH_VECTOR3* position, const MTH_VECTOR3* direction) {
    if (position) {
        Position = *position;
        VisualPosition = *position;
    }
    if (!direction) {
        return;
    }
    // The level script's direction need not be horizontal or of unit length; one without a
    // horizontal part names no facing.
    const float h = std::sqrt(direction->x * direction->x + direction->y * direction->y);
    if (!(h > 0.0001f) || !std::isfinite(h)) {
        hlpWARNING("\"ZVBhv_Player\": teleport direction (%g, %g) has no heading, facing kept",
                   double(direction->x), double(direction->y));
        return;
    }
    float a = std::acos(std::fmin(1.0f, std::fmax(-1.0f, -direction->y / h)));
    if (direction->x < 0.0f) {
        a = PLR_TWOPI - a;
    }
    LerpXYAngle(a, 0.0f, 0);
    Camera.SetBehind(a);
}

float ZVBhv_Player::DodgeSpeed() {
    if (!GetDodgeMode()) {
        return 1.0f;
    }
    // The script's word scales every step and every animation's time: one that is not a number
    // would leave them so for the rest of the level, so it scales nothing.
    const float k = Settings.Float(PLRSET_DODGE_SPEED);
    if (std::isfinite(k)) {
        return k;
    }
    if (!(WordsRefused & PLR_REFUSED_DODGESPEED)) {
        WordsRefused |= PLR_REFUSED_DODGESPEED;
        hlpERROR("\"ZVBhv_Player\": dodge speed %g refused", double(k));
    }
    return 1.0f;
}

void ZVBhv_Player::UpdatePosition() {
    const float k = DodgeSpeed();
    Position.x += Velocity.x * k;
    Position.y += Velocity.y * k;
    Position.z += Velocity.z * k;
}

void ZVBhv_Player::AimHead(MTH_VECTOR3* target) {
    if (target) {
        Anim.HeadAimPoint = *target;
        Anim.AimFlags |= ZVBHV_PLR_ANM_AIMHEAD;
    } else {
        Anim.AimFlags &= ~uint32_t(ZVBHV_PLR_ANM_AIMHEAD);
    }
}

void ZVBhv_Player::AimRightArm(MTH_VECTOR3* target) {
    if (target) {
        Anim.RightArmAimPoint = *target;
        Anim.AimFlags |= ZVBHV_PLR_ANM_AIMRIGHTARM;
    } else {
        Anim.AimFlags &= ~uint32_t(ZVBHV_PLR_ANM_AIMRIGHTARM);
    }
}

// --- Visual position and the figure's matrix --------------------------------------------------

// Below this a smoothing step would overshoot its target by a million times.
// Each tick moves the value by the remaining gap over the divisor: at half or less (negatives
// included) every step overshoots by at least the gap it closes, so the value swings out
// without end.
constexpr float kSmallestDivisor = 0.5f;

float ZVBhv_Player::SmoothingDivisor(int word) {
    // The script and some states rewrite these words: dividing by 0, by a value that is not a
    // number or by one that makes the steps swing out would draw the figure nowhere, so such a
    // divisor lets the value take its target.
    const float d = Settings.Float(word);
    if (d > kSmallestDivisor && std::isfinite(d)) {
        return d;
    }
    if (!DivisorRefused) {
        hlpERROR("\"ZVBhv_Player\": smoothing divisor %g (settings word %d) refused, 1.0 used",
                 double(d), word);
        DivisorRefused = 1;
    }
    return 1.0f;
}

void ZVBhv_Player::UpdateVisualPosition(int ticks) {
    for (int t = 0; t < ticks; ++t) {
        const int tiltWord =
            Tilt * Tilt < TiltTarget * TiltTarget ? PLRSET_TILT_GROW : PLRSET_TILT_SHRINK;
        Tilt += (TiltTarget - Tilt) / SmoothingDivisor(tiltWord);

        const int k = GetDodgeMode() ? PLRSET_SMOOTHING_DODGE : PLRSET_SMOOTHING;
        VisualPosition.x += (Position.x - VisualPosition.x) / SmoothingDivisor(k);
        VisualPosition.y += (Position.y - VisualPosition.y) / SmoothingDivisor(k + 1);
        VisualPosition.z += (Position.z - VisualPosition.z) / SmoothingDivisor(k + 2);

        VisualAngle =
            ZVBhv_Player_Util_InterpolateAngle(VisualAngle, VisualAngleTarget, kVisualAngleRate);
        YawOffset += (YawOffsetTarget - YawOffset) *
                     (YawOffsetTarget < YawOffset ? kYawOffsetFall : kYawOffsetRise);
    }
    // States that want the extra yaw ask for it again every frame.
    YawOffsetTarget = 0.0f;
}

void ZVBhv_Player::UpdateGeometry() {
    sMTHXFORM* x = VtGetXFormPtr();
    sMTHMATRIX43& m = x->Ref;
    const float y = GetXYAngle() + PLR_PI + VisualAngle + YawOffset;
    sMTHMATRIX43 rotation;
    mthCpuMat43_ComputeRotateZ(&rotation, y);
    if (std::fabs(Tilt) > kTiltEpsilon) {
        sMTHMATRIX43 tilt;
        sMTHMATRIX43 turn = rotation;
        mthCpuMat43_ComputeRotateY(&tilt, -Tilt);
        mthMat43_MulMatF(&rotation, &tilt, &turn);
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m.m[r][c] = rotation.m[r][c];
        }
    }
    m.m[3][0] = VisualPosition.x;
    m.m[3][1] = VisualPosition.y;
    m.m[3][2] = VisualPosition.z;

    if (CondCurrentState.IsTrue(&StateGrabBody) &&
        (StateGrabBody.GrabFlags & ZVBHV_PLR_GRABBODY_CARRY) && StateGrabBody.pBody) {
        sMTHMATRIX43 copy = m;
        qenEV_Send(StateGrabBody.pBody->GetObject(), QEN_EVENT(QEN_ZVBHVEVENT_CUSTOMEVENT), pObject,
                   kBodyFollowEvent, hostAddr(&copy));
    }
    mthMat43_ComputeInversePOSROT(&m, &x->IRef);
    VtUpdateOWBound();
    if ((MotionSolver.groundFlags & ZVBHV_PLR_GROUND_LINKED) && MotionSolver.linkedObject) {
        MotionSolver.LinkToObject(MotionSolver.linkedObject);
    }
}

// --- Drawing ----------------------------------------------------------------------------------

void ZVBhv_Player::Draw(sQENOBJECT* object) {
    sQENVTABLE* typeTable = object->pVTable->GetVTablePtr(object);
    auto* p = static_cast<ZVBhv_Player*>(bhvInstance(object));
    if (!p) {
        typeTable->Draw(object);
        return;
    }
    uint32_t& control = p->ControlFlags;
    p->Gear.DynObjDraw(0, 0, 1);
    const bool noShadow = (control & PLR_CONTROL_NOSHADOW) != 0;
    // The script's request that the player cast no shadow holds over every frame's choice.
    if (noShadow || (control & PLR_CONTROL_SCRIPTNOSHADOW)) {
        object->Flags &= ~kCastsShadow;
    } else {
        object->Flags |= kCastsShadow;
    }
    if (control & PLR_CONTROL_HIT) {
        control &= ~uint32_t(PLR_CONTROL_CAMOUFLAGE);
    }
    if (p->StatusFlags & PLR_STATUS_SEETHROUGH) {
        object->Flags &= ~kCastsShadow;
    } else {
        const bool screenCopy = (control & (PLR_CONTROL_CAMOUFLAGE | PLR_CONTROL_GODMODE)) != 0;
        if (screenCopy) {
            gfxPushTOC(object);
        } else {
            typeTable->Draw(object);
            if (!noShadow) {
                int feet[2] = {int(p->Settings.Word(PLRSET_NODEIDS)),
                               int(p->Settings.Word(PLRSET_NODEIDS + 1))};
                zvbuFxDrawFootShadows(object, 2, feet, 0, kShadowSize, kShadowAlpha);
            }
        }
        p->Gear.DynObjDraw(1, screenCopy ? 1 : 0, noShadow ? 1 : 0);
    }
    control &= ~uint32_t(PLR_CONTROL_NOSHADOW);
}

// --- Lights -----------------------------------------------------------------------------------

void ZVBhv_Player::LightsCreate() {
    for (ConsolePtr<sQENOBJECT>& light : pLights) {
        light = qenOB_Create(QEN_OBJECT_LIGHT, kLightTag, kLightPriority);
    }
}

void ZVBhv_Player::LightsDestroy() {
    for (ConsolePtr<sQENOBJECT>& light : pLights) {
        if (light) {
            qenOB_Destroy(light);
            light = nullptr;
        }
    }
}

void ZVBhv_Player::LightsTransform(sMTHMATRIX43& m) {
    for (int i = 0; i < 2; ++i) {
        if (!pLights[i] || !pLights[i]->pTypeData) {
            continue;
        }
        auto* light = static_cast<sQENOBJ_LIGHT*>(pLights[i]->pTypeData.get());
        MTH_VECTOR3 at = kLightAt[i];
        mthMat43_ApplyV3(&m, &at);
        light->Position = at;
        light->Range = kLightRange;
        light->Exposition = kLightExposition;
        light->ShadowFactor = 0.0f;
        for (int c = 0; c < 3; ++c) {
            light->Color[c] = kLightColour[i][c];
        }
    }
}

void ZVBhv_Player::LightsActivate(int on) {
    ZVBhv_Player* p = pZVPlayers[0];
    if (!p || !pGfxContext) {
        return;
    }
    sQENOBJECT* object = p->GetObject();
    if (on) {
        pGfxContext->DelMorLightCache_Lock(object);
        LightsTransform(p->VtGetXFormPtr()->Ref);
        for (unsigned i = 0; i < 2; ++i) {
            if (pLights[i]) {
                pGfxContext->DelMorLightCache_AddLight(object, pLights[i], i);
            }
        }
        pGfxContext->DelMorLightCache_SetAmbient(object, 0, 0, 0);
    } else {
        for (unsigned i = 0; i < 2; ++i) {
            if (pLights[i]) {
                pGfxContext->DelMorLightCache_RemoveLight(object, i);
            }
        }
        pGfxContext->DelMorLightCache_UnLock(object);
    }
}

// --- Perception entities ----------------------------------------------------------------------

void ZVBhv_Player::EntityInit() {
    MTH_VECTOR3 at;
    VtGetPosition(&at);
    for (ConsolePtr<ZVBhv_Entity>& e : pEntities) {
        e = zvbuSpawnEntity(pObject, ZVBHV_ENTITY_PLAYER, &at, 0.0f, kEntityFull, 0, kEntityFull, 0,
                            kEntityGroup, kEntityFollowsOwner);
    }
}

void ZVBhv_Player::EntityActivate() {
    for (ZVBhv_Entity* e : pEntities) {
        if (e) {
            e->OnActivate();
        }
    }
}

void ZVBhv_Player::EntityDeactivate() {
    for (ZVBhv_Entity* e : pEntities) {
        if (e) {
            e->OnDeactivate();
        }
    }
}

void ZVBhv_Player::EntitySetVisibility(float v) {
    for (ZVBhv_Entity* e : pEntities) {
        if (e) {
            e->SetVisibilityCoef(v);
        }
    }
}

void ZVBhv_Player::EntitySetVelocity(unsigned char v) {
    for (ZVBhv_Entity* e : pEntities) {
        if (e) {
            e->Levels[ZVBHV_ENTITY_VELOCITY] = v;
        }
    }
}

void ZVBhv_Player::EntityDestroy() {
    for (ConsolePtr<ZVBhv_Entity>& e : pEntities) {
        if (e) {
            zvbuDestroyObject(e->GetObject());
            e = nullptr;
        }
    }
}

void ZVBhv_Player::EntityUpdate(float) {
    if (ControlFlags & kUnperceived) {
        EntityDeactivate();
    } else {
        EntityActivate();
        const bool off[3] = {(InputFlags & PLR_INPUT_CROUCHED) != 0,
                             (ControlFlags & PLR_CONTROL_CROUCHED) != 0, false};
        // One unit along the figure's y axis, which the figure's matrix turns along the facing.
        const float* ahead = VtGetXFormPtr()->Ref.m[1];
        for (int i = 0; i < 3; ++i) {
            ZVBhv_Entity* e = pEntities[i];
            if (!e) {
                continue;
            }
            if (off[i]) {
                e->OnDeactivate();
                continue;
            }
            MTH_VECTOR3 at;
            GetHandPos(kEntityNode[i], &at, 0);
            at.x += ahead[0];
            at.y += ahead[1];
            at.z += ahead[2];
            sQENOBJECT* o = e->GetObject();
            o->pVTable->SetPosition(o, &at);
            o->pVTable->UpdateCellID(o);
        }
        const uint8_t heat = (ControlFlags & PLR_CONTROL_HOTTEST) ? kEntityFull : 0;
        const uint8_t seen = (ControlFlags & PLR_CONTROL_ENTITYINVISIBLE) ? 0 : kEntityFull;
        for (ZVBhv_Entity* e : pEntities) {
            if (e) {
                e->Levels[ZVBHV_ENTITY_HEAT] = heat;
                e->Levels[ZVBHV_ENTITY_VISIBILITY] = seen;
            }
        }
    }
    ControlFlags &= ~uint32_t(PLR_CONTROL_ENTITYINVISIBLE);
}

// --- Takedown boxes and the water query -------------------------------------------------------

void ZVBhv_Player::InitFatalityBoxes() {
    sGDBMBA* package = Anim.Stacks[ZVBHV_PLR_ANM_STACK_BODY].pPackage;
    for (int k = 0; k < PLRSET_TAKEDOWN_COUNT; ++k) {
        const int entry = PLRSET_TAKEDOWNS + k * PLRSET_TAKEDOWN_SIZE;
        MTH_VECTOR3 lo{};
        MTH_VECTOR3 hi{};
        Anim.GetMinMax(int(Settings.Word(entry + PLRSET_TAKEDOWN_ANIM)), &lo, &hi, package,
                       ZVBHV_PLR_ANM_STACK_BODY);
        if (lo.x == 0.0f && lo.y == 0.0f && lo.z == 0.0f && hi.x == 0.0f && hi.y == 0.0f &&
            hi.z == 0.0f) {
            hlpERROR("\"BBox Is Corrupted!!\"");
            lo = kDefaultBoxMin;
            hi = kDefaultBoxMax;
        }
        const float v[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
        for (int i = 0; i < 3; ++i) {
            Settings.SetFloat(entry + PLRSET_TAKEDOWN_BOXMIN + i, v[i]);
            Settings.SetFloat(entry + PLRSET_TAKEDOWN_BOXMAX + i, v[3 + i]);
        }
    }
}

void QueryDynCB(sQENBOUNDVOL*, sQENOBJECT* object, uint32_t user) {
    if (!object || object->Type != QEN_OBJECT_SPRITE || !object->pTypeData || !user ||
        !pGfxContext) {
        return;
    }
    const auto* sprite = static_cast<const sQENOBJ_SPRITE*>(object->pTypeData.get());
    const int surface = pGfxContext->GetMapSlotSurfaceType(sprite->MapSlot);
    if (surface == kWaterSurfaceA || surface == kWaterSurfaceB) {
        *hostPtr<int32_t>(user) = 1;
    }
}
