/*
 * Animates the player's model by running a body stack and an overlay stack over one skeleton, or a
 * custom stack alone while that one has a system. Create sets up the stacks and the node mask
 * shared by all instances; Update then marks the nodes a stack may write before advancing it.
 * Blinking, the mouth and the aim twist are laid over the result, so they have to come after the
 * stacks. Event queries look at the newest animation of a stack.
 */
#include "BHVLIB/Player/ZVBhv_PlayerAnim.h"

// Before the object engine, whose type codes take the model record's name.
#include "CORE/Anm/DelMorAnm.h"

#include <cmath>

#include "BHVLIB/Player/ZVBhv_Player.h"
#include "CORE/Anm/DelMorAnimSet.h"
#include "CORE/Anm/DelMorManager.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Mth.h"
#include "CORE/Gdb/DelMorScene.h"
#include "CORE/Gdb/QenDelMorMesh.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kUpperCount = 44;
constexpr int kLowerCount = 14;

const uint32_t kUpperBody[kUpperCount] = {
    0xCC3EFBC0, 0x70305AF9, 0xA38048F2, 0x314D0E78, 0xB6088941, 0x1F515078, 0xC2CE03EE, 0xD8BAF23E,
    0xD9D74E10, 0xAB579FBC, 0x49560DD4, 0x7A64F436, 0xF11CBD93, 0x9366F7BA, 0x2346351C, 0x7C8122C8,
    0xFA102802, 0xD4024F8F, 0x0660AAFF, 0x22A9DC27, 0x542D0732, 0x85ECF00C, 0x79DE738D, 0xD07839CA,
    0xC11FA7FD, 0x331F0313, 0x2C65F168, 0x8E421BAB, 0xA5E83C81, 0xE56B7F28, 0x9CD71BCA, 0xF3B19405,
    0xE9D183C9, 0xA48C02C2, 0x28B81763, 0xEF4AFFD3, 0xBA6D3553, 0x5EB6B094, 0x93475A58, 0x0FC90D7E,
    0xC62BDCDF, 0xBD182F92, 0x1E15F7FE, 0x501D8F5B};
const uint32_t kLowerBody[kLowerCount] = {
    0xF769CCFE, 0x46D8BE1C, 0x68CCE5F4, 0x187CFB08, 0x13393AB9, 0x977D38EC, 0x38617D05,
    0x4B284677, 0x0228F44F, 0xB144B5E0, 0xA213DD1E, 0x8CFB24FD, 0x16AC1081, 0xB1F25C89};

// The twist's fixed turn about the vertical, between the facing and the aiming node's axes.
constexpr float kDecalAngle = 0.541052f;
// Shares of the remaining gap closed per second: with a dt of 0.05 the aim weight closes 0.4 of
// its gap while aiming and 0.15 while letting go.
constexpr float kAimRiseRate = 8.0f;
constexpr float kAimFallRate = 3.0f;
constexpr float kAimThreshold = 0.0001f;
constexpr float kBlinkShortest = 0.1f;
constexpr float kBlinkLongestGap = 8.0f;

struct QEN_OBJECT_DELMORMESH* ModelData(sQENOBJECT* object) {
    return object && object->Type == QEN_OBJECT_DELMORMESH
               ? static_cast<struct QEN_OBJECT_DELMORMESH*>(object->pTypeData)
               : nullptr;
}

MTH_VECTOR3 Cross(const MTH_VECTOR3& a, const MTH_VECTOR3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

MTH_VECTOR3 Normalised(const MTH_VECTOR3& v) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return n > 0.0f ? MTH_VECTOR3{v.x / n, v.y / n, v.z / n} : v;
}

// A direction (row vector) through the matrix's basis.
MTH_VECTOR3 Turn(const MTH_VECTOR3& v, const sMTHMATRIX43& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

void SetRow(sMTHMATRIX43& m, int row, const MTH_VECTOR3& v) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
}

} // namespace

uint8_t ZVBhv_PlayerAnim::NodeMask[ZVBHV_PLR_ANM_MASK_NODES];

ZVBhv_PlayerAnim::ZVBhv_PlayerAnim()
    : pObject(nullptr), pPlayer(nullptr), pData(nullptr), BlinkLeft(0.0f), BlinkNext(0.0f),
      BlinkLength(0.0f), UpdateFlag(0), pSecondPackage(nullptr), AimWeight(0.0f),
      AimWeightTarget(0.0f), AimFlags(0), HeadAimPoint{}, RightArmAimPoint{} {}

// The model data has to be fetched first, because both the stacks and the node mask are built from
// it. An object that is no such mesh gives a null pData, and Update then returns at once.
void ZVBhv_PlayerAnim::Create(ZVBhv_Player* player, sGDBMBA* package, sGDBMBA* secondPackage) {
    pObject = player->GetObject();
    pPlayer = player;
    pData = ModelData(pObject);
    pSecondPackage = secondPackage;
    sQENENGINE* engine = qenEN_GetCurrent();
    sMEMX* pool = engine ? engine->pMemx : nullptr;
    Stacks[ZVBHV_PLR_ANM_STACK_BODY].Create(pData, package, pool);
    Stacks[ZVBHV_PLR_ANM_STACK_OVERLAY].Create(pData, package, pool);
    Stacks[ZVBHV_PLR_ANM_STACK_CUSTOM].Create(nullptr, nullptr, nullptr);
    // Without systems the player keeps its rest pose; its states' pushes come back null.
    if (pData && package &&
        (!Stacks[ZVBHV_PLR_ANM_STACK_BODY].pSystem ||
         !Stacks[ZVBHV_PLR_ANM_STACK_OVERLAY].pSystem)) {
        hlpERROR("\"ZVBhv_PlayerAnim\": no animation system for the player's model (pool full)");
    }
    BlinkLeft = 0.0f;
    BlinkNext = 0.0f;
    BlinkLength = 0.0f;
    UpdateFlag = 1;
    AimWeight = 0.0f;
    AimWeightTarget = 0.0f;
    if (DELMORANM_SYSTEM* body = Stacks[ZVBHV_PLR_ANM_STACK_BODY].pSystem) {
        delmoranmSysPushAnim(body, 3, -1.0f, 0.0f, 0x10002, nullptr);
    }
    // The mask is static, so the model of the latest Create decides it for every instance.
    InitNodeMask();
    if (pData && pData->pScene && pData->pScene->NodeCount > ZVBHV_PLR_ANM_MASK_NODES) {
        hlpERROR("\"ZVBhv_PlayerAnim\": the player's model has %d nodes; those past %d are not "
                 "animated",
                 int(pData->pScene->NodeCount), ZVBHV_PLR_ANM_MASK_NODES);
    }
}

void ZVBhv_PlayerAnim::Destroy() {
    // With pData null, Update and SetActiveNodes return early, so neither touches a destroyed
    // stack's nodes afterwards.
    pData = nullptr;
    for (ZVBhv_AnimStack& s : Stacks) {
        s.Destroy();
    }
}

int ZVBhv_PlayerAnim::HasCustomAnimSystem() {
    return Stacks[ZVBHV_PLR_ANM_STACK_CUSTOM].pSystem ? 1 : 0;
}

sZVBHVPLRANMANIM_DATA* ZVBhv_PlayerAnim::PushAnimStack(uint32_t id, float blendIn, uint32_t flags,
                                                       float duration, float p1, float p2, float p3,
                                                       float p4, float fadeTime, sGDBMBA* package) {
    // Flag 0x10000 selects the stack; the flags are still passed on whole.
    ZVBhv_AnimStack& s =
        Stacks[(flags & 0x10000) ? ZVBHV_PLR_ANM_STACK_OVERLAY : ZVBHV_PLR_ANM_STACK_BODY];
    return s.PushAnimStack(id, blendIn, flags, duration, p1, p2, p3, p4, fadeTime, package);
}

int ZVBhv_PlayerAnim::EventState(uint32_t eventId, ZVBHV_PLR_ANM_ANIM_STACK_TYPE stack) {
    if (stack < 0 || stack >= ZVBHV_PLR_ANM_STACK_COUNT) {
        hlpERROR("\"ZVBhv_PlayerAnim\": no animation stack %d", int(stack));
        return 0;
    }
    ZVBhv_AnimStack& s = Stacks[stack];
    const sZVBHVPLRANMANIM_DATA* newest = s.pNewest;
    if (!newest || !s.pSystem) {
        return 0;
    }
    // The system is shared by the animations of the stack, so it is pointed at the newest one
    // before the event is asked for.
    s.PointSystemAt(newest);
    // The time goes in as a share of the length: 0.5 seconds into a 2 second animation asks at
    // 0.25.
    return delmoranmGetEventState(s.pSystem, eventId, newest->Time / newest->Duration) ? 1 : 0;
}

int ZVBhv_PlayerAnim::EventChanged(uint32_t eventId, uint8_t* state,
                                   ZVBHV_PLR_ANM_ANIM_STACK_TYPE stack) {
    if (stack < 0 || stack >= ZVBHV_PLR_ANM_STACK_COUNT || !Stacks[stack].pNewest) {
        return 0;
    }
    ZVBhv_AnimStack& s = Stacks[stack];
    const uint8_t now = uint8_t(EventState(eventId, stack));
    // The state is handed out even when the result is 0, so a caller can read the current value
    // without a change having happened.
    if (state) {
        *state = now;
    }
    const sZVBHVPLRANMANIM_DATA* newest = s.pNewest;
    const float t = newest->Time / newest->Duration;
    uint8_t* last = s.EventStateOf(eventId);
    // At the very start or end of the animation a change is neither reported nor remembered, so it
    // is still reported by the first call that falls strictly between them.
    if (!last || !(t > 0.0f && t < 1.0f) || *last == now) {
        return 0;
    }
    *last = now;
    return 1;
}

void ZVBhv_PlayerAnim::GetMinMax(int id, MTH_VECTOR3* min, MTH_VECTOR3* max, sGDBMBA* package,
                                 ZVBHV_PLR_ANM_ANIM_STACK_TYPE) {
    const CMbr_DelMorAnim* anim = package ? package->AnimSet.GetAnim(uint32_t(id)) : nullptr;
    // A missing animation gives an empty box, so the caller's vectors are set on both paths. Both
    // pointers are written without a check and must be valid.
    if (!anim) {
        hlpERROR("\"Missing box data!!\"");
        *min = {0.0f, 0.0f, 0.0f};
        *max = {0.0f, 0.0f, 0.0f};
        return;
    }
    *min = {anim->BBox[0], anim->BBox[1], anim->BBox[2]};
    *max = {anim->BBox[3], anim->BBox[4], anim->BBox[5]};
}

void ZVBhv_PlayerAnim::SetActiveNodes(uint32_t mask, int reset) {
    if (!pData || !pData->pScene || !pData->pNodeXForms) {
        return;
    }
    auto* x = static_cast<sDELMORNODEXFORM*>(pData->pNodeXForms.get());
    for (int i = 0; i < pData->pScene->NodeCount; ++i) {
        // The mask covers the first nodes only; the others are driven by no stack.
        const uint8_t m = i < ZVBHV_PLR_ANM_MASK_NODES ? NodeMask[i] : 0;
        // Both bits are taken off before either is set, so nothing carries over from the previous
        // stack's pass; the other flag bits stay as they were.
        uint32_t flags = x[i].Flags & ~(DELMOR_XFORM_RESETTABLE | DELMOR_XFORM_ANIMATED);
        if (m & mask) {
            flags |= DELMOR_XFORM_ANIMATED;
        }
        // Bit 0 of reset alone decides.
        if (reset & 1) {
            flags |= DELMOR_XFORM_RESETTABLE;
        }
        x[i].Flags = flags;
    }
}

void ZVBhv_PlayerAnim::InitNodeMask() {
    if (!pData || !pData->pScene) {
        return;
    }
    const _GDB_DELMOR_SCENE* scene = pData->pScene;
    // Cleared before marking, so a node in neither list keeps 0. Such a node matches no mask, not
    // even the one for all nodes, and is left unanimated.
    for (int i = 0; i < scene->NodeCount && i < ZVBHV_PLR_ANM_MASK_NODES; ++i) {
        NodeMask[i] = 0;
    }
    auto mark = [scene](const uint32_t* ids, int count, uint8_t part) {
        for (int k = 0; k < count; ++k) {
            // An id the scene lacks gives a negative index and is skipped, as is a node past the
            // end of the mask.
            const int n = delmorScene_GetNodeFromId(scene, ids[k]);
            if (n >= 0 && n < ZVBHV_PLR_ANM_MASK_NODES) {
                NodeMask[n] = part;
            }
        }
    };
    // The lower body is marked second, so it would win for a node named in both lists.
    mark(kUpperBody, kUpperCount, ZVBHV_PLR_ANM_UPPERBODY);
    mark(kLowerBody, kLowerCount, ZVBHV_PLR_ANM_LOWERBODY);
}

void ZVBhv_PlayerAnim::MouthOpen() {
    qenOB_DELMORMESH_SetMorphCoef(pObject, ZVBHV_PLR_ANM_MORPH_MOUTH, pPlayer->GetMouthOpen());
}

void ZVBhv_PlayerAnim::EyeBlinking(float dt) {
    // The lids open first on every call, so no half-closed value is left over once a blink has run
    // out.
    qenOB_DELMORMESH_SetMorphCoef(pObject, ZVBHV_PLR_ANM_MORPH_LEFTLID, 0.0f);
    qenOB_DELMORMESH_SetMorphCoef(pObject, ZVBHV_PLR_ANM_MORPH_RIGHTLID, 0.0f);
    BlinkNext -= dt;
    if (BlinkNext < 0.0f) {
        const float r1 = mthRand();
        const float r2 = mthRand();
        BlinkLength = kBlinkShortest + kBlinkShortest * r1;
        BlinkLeft = BlinkLength;
        // The pause counts from the start of the blink and is at least as long as it, so blinks do
        // not overlap. With both random numbers at 0.5 the blink lasts 0.15 seconds and the next
        // one starts after 0.15 + 0.5 * 7.85 = 4.075.
        BlinkNext = BlinkLength + r2 * (kBlinkLongestGap - BlinkLength);
    }
    if (BlinkLeft > 0.0f) {
        // Half a sine wave: the lids are open at the start, shut halfway through and open again at
        // the end.
        const float c = std::sin((1.0f - BlinkLeft / BlinkLength) * kPi);
        qenOB_DELMORMESH_SetMorphCoef(pObject, ZVBHV_PLR_ANM_MORPH_LEFTLID, c);
        qenOB_DELMORMESH_SetMorphCoef(pObject, ZVBHV_PLR_ANM_MORPH_RIGHTLID, c);
        BlinkLeft -= dt;
    }
}

// Turns the aiming node toward the facing by blending its animated rotation with a computed one.
// It needs pData, its scene and its node transforms, which Update has checked before calling.
void ZVBhv_PlayerAnim::AimTwist() {
    const _GDB_DELMOR_SCENE* scene = pData->pScene;
    const int node = delmorScene_GetNodeFromId(scene, ZVBHV_PLR_ANM_AIMNODE);
    if (node < 0) {
        return;
    }
    sDELMORNODEXFORM& x = static_cast<sDELMORNODEXFORM*>(pData->pNodeXForms.get())[node];
    // The animated rotation is kept for the blend and the node set to no rotation, so the matrix
    // read next holds only what its parents contribute. The dirty mark makes that matrix be worked
    // out anew.
    const sMTHQUAT q0 = x.Rotation;
    x.Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    pData->MatricesDirty = 1;
    const sMTHMATRIX43 model =
        qenOB_DELMORMESH_GetElementMatrix(pObject, int(ZVBHV_PLR_ANM_AIMNODE));
    const sMTHXFORM* world = pObject->pVTable->GetXFormPtr(pObject);
    sMTHMATRIX43 e, inverse;
    mthMat43_MulMatF(&e, &model, &world->Ref);
    mthMat43_ComputeInversePOSROT(&e, &inverse);

    const ZVBhv_Player* p = pPlayer;
    float a = p->XYAngle;
    // Outside free mode the player's angle is counted from the camera's yaw, so the two are added
    // to get a world angle.
    if (!(p->StatusFlags & PLR_STATUS_FREEMODE)) {
        a += p->Camera.XYAngle;
    }
    a += kPi / 2 + kPi + kDecalAngle;
    const MTH_VECTOR3 d = {std::cos(a), std::sin(a), 0.0f};
    const MTH_VECTOR3 up = {0.0f, 0.0f, 1.0f};
    const MTH_VECTOR3 v = Normalised(Cross(up, d));
    const MTH_VECTOR3 w = Normalised(Cross(d, v));
    // The wanted axes are built in world space and brought into the unrotated node's space, since
    // the node's rotation is relative to it.
    const MTH_VECTOR3 rd = Turn(d, inverse), rv = Turn(v, inverse);
    sMTHMATRIX43 wanted{};
    SetRow(wanted, 0, Turn(w, inverse));
    SetRow(wanted, 1, {-rd.x, -rd.y, -rd.z});
    SetRow(wanted, 2, {-rv.x, -rv.y, -rv.z});
    sMTHQUAT q1;
    mthQ_ComputeFromMatrix43(&q1, &wanted);
    // Weight 0 leaves the animated rotation and weight 1 gives the full twist.
    mthQ_Slerp(&x.Rotation, AimWeight, 0, &q0, &q1);
}

void ZVBhv_PlayerAnim::Update(float dt) {
    if (!UpdateFlag || !pData || !pData->pScene || !pData->pNodeXForms) {
        return;
    }
    ZVBhv_Player* p = pPlayer;
    // The scaled step is used for everything below, so the stacks, the blinking and the aim weight
    // slow down together.
    dt *= p->DodgeSpeed();
    ZVBhv_AnimStack& body = Stacks[ZVBHV_PLR_ANM_STACK_BODY];
    ZVBhv_AnimStack& overlay = Stacks[ZVBHV_PLR_ANM_STACK_OVERLAY];
    ZVBhv_AnimStack& custom = Stacks[ZVBHV_PLR_ANM_STACK_CUSTOM];
    // A custom animation owns all mapped nodes. Blinking, the mouth and the aim are skipped, and
    // the aim weight stays where it was until the custom system is gone.
    if (custom.pSystem) {
        SetActiveNodes(ZVBHV_PLR_ANM_ALLNODES, 1);
        custom.UpdateAnimStack(dt, 0, 1);
    } else {
        const sZVBHVPLRANMANIM_DATA* oldest = overlay.pOldest;
        const sZVBHVPLRANMANIM_DATA* newest = overlay.pNewest;
        if (!oldest) {
            SetActiveNodes(ZVBHV_PLR_ANM_ALLNODES, 1);
            body.UpdateAnimStack(dt, 0, 0);
        } else {
            // The overlay counts as covering the upper body once its oldest entry has blended in
            // and neither its oldest nor its newest entry is fading. Until then the body stack
            // drives the upper nodes too, so that the overlay has a pose to blend with.
            const bool covers = oldest->BlendIn <= oldest->BlendInElapsed &&
                                !(oldest->FadeTime > 0.0f) && !(newest->FadeTime > 0.0f);
            SetActiveNodes(covers ? ZVBHV_PLR_ANM_LOWERBODY : ZVBHV_PLR_ANM_ALLNODES, 1);
            body.UpdateAnimStack(dt, 0, 0);
            // Passing 0 leaves the nodes without the resettable mark, so the pose the body stack
            // has just written stays underneath the overlay.
            SetActiveNodes(ZVBHV_PLR_ANM_UPPERBODY, 0);
            overlay.UpdateAnimStack(dt, 1, 0);
        }
        EyeBlinking(dt);
        MouthOpen();
        // The cap keeps a long frame from overshooting: a dt of 0.2 would give 1.6 on the rise and
        // is cut to 1.
        const float rate =
            std::fmin(dt * (AimWeightTarget != 0.0f ? kAimRiseRate : kAimFallRate), 1.0f);
        AimWeight += (AimWeightTarget - AimWeight) * rate;
        AimWeight = std::fmin(std::fmax(AimWeight, 0.0f), 1.0f);
        if (AimWeight > kAimThreshold) {
            AimTwist();
        }
    }
    // The node transforms have changed, so matrices worked out from them earlier are out of date.
    pData->MatricesDirty = 1;
    pData->MatricesDirtyCopy = 1;
}
