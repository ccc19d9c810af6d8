// Debris meshes: a model mesh object thrown into the world that tumbles, falls, bounces off what
// it meets and finally lies still. The frame loop fades it out and destroys it with its
// particle.

#include <cmath>

#include "BHVLIB/ZVBhv_ParticleSystem.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"
#include "CORE/Qen/Qen_ISP.h"

namespace {

// Velocities and spins are given per thirtieth of a second.
constexpr float kStepsPerSecond = 30.0f;
// Below this squared speed a mesh lies still.
constexpr float kStillSpeed2 = 0.00001f;
// Ray options: 0x8 takes only objects that collide.
constexpr uint16_t kRayOptions = 0x9;
// A mesh with less horizontal speed than this, close above what it hits, lands on it.
constexpr float kLandingSpeed2 = 0.1f;
constexpr float kLandingHeight2 = 0.5f;
constexpr float kRestHeight = 0.25f;
constexpr float kBounceKept = 0.4f;

MTH_VECTOR3 row(const sMTHMATRIX43& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// v taken through the three rotation rows of m.
MTH_VECTOR3 turned(const sMTHMATRIX43& m, const MTH_VECTOR3& v) {
    return mth::add(mth::add(mth::scale(row(m, 0), v.x), mth::scale(row(m, 1), v.y)),
                    mth::scale(row(m, 2), v.z));
}

sMTHXFORM* xformOf(sQENOBJECT* o) {
    return o->pVTable->GetXFormPtr(o);
}

} // namespace

void ZVBhv_ParticleSystem::AddObject(_GDB_DELMOR_SCENE* scene, sQENOBJECT* parent,
                                     MTH_VECTOR3* position, MTH_VECTOR3* velocity, float lifetime,
                                     float fall, sGDBSND* sound) {
    // The scenes come from the level script's object table, which may leave an entry empty.
    if (!scene) {
        return;
    }
    sQENOBJECT* mesh = qenOB_Create(QEN_OBJECT_DELMORMESH, ZVBU_TAG_PROJECTILE, 0);
    if (!mesh) {
        return;
    }
    sZVBHVPARTSYSPARTICLE* p = Spawn(PART_OBJECT, 0);
    if (!p) {
        zvbuDestroyObject(mesh);
        return;
    }
    sZVBHVPARTSYSOBJECT& o = p->Object;
    p->Lifetime = lifetime;
    o.Mesh = mesh;
    o.Handle = nullptr;
    // No velocity: a mesh that lies where it is put.
    p->Velocity = velocity ? *velocity : MTH_VECTOR3{0.0f, 0.0f, 0.0f};
    o.Fall = fall;
    o.AngleY = 0.0f;
    o.SpinY = 0.0f;
    o.AngleZ = mth::kTwoPi * mthRand();
    o.SpinZ = (mthRand() - 0.5f) * mth::kPi / 2.0f;
    o.Sound = sound;

    if (parent) {
        const sMTHMATRIX43 frame = xformOf(parent)->Ref;
        sMTHMATRIX43 m = frame;
        mth::setRow(m.m[3], mth::add(turned(frame, *position), row(frame, 3)));
        mthX_SetRef(xformOf(mesh), &m, 0);
        p->Velocity = turned(frame, p->Velocity);
    } else {
        mesh->pVTable->SetPosition(mesh, position);
    }
    qenOB_DELMORMESH_SetData(mesh, scene);
    o.Handle = qenISP_RegisterDynamic(mesh, ISP_DLOC_GROUP_ALWAYS);
}

sZVBHVPARTSYSPARTICLE* ZVBhv_ParticleSystem::UpdateObject(sZVBHVPARTSYSPARTICLE* p, float dt) {
    sZVBHVPARTSYSOBJECT& o = p->Object;
    sQENOBJECT* mesh = o.Mesh;
    if (!mesh) {
        return p;
    }
    sMTHXFORM* x = xformOf(mesh);
    MTH_VECTOR3& v = p->Velocity;
    if (mth::dot(v, v) > kStillSpeed2) {
        const float k = kStepsPerSecond * dt;
        o.AngleY += o.SpinY * k;
        o.AngleZ += o.SpinZ * k;
        sMTHMATRIX43 ry;
        sMTHMATRIX43 rz;
        sMTHMATRIX43 m;
        mthMat43_ComputeRotateY(&ry, o.AngleY);
        mthMat43_ComputeRotateZ(&rz, o.AngleZ);
        mthMat43_MulMatF(&m, &ry, &rz);
        const MTH_VECTOR3 start = row(x->Ref, 3);
        mth::setRow(m.m[3], start);

        v.z -= o.Fall * k / 15.0f;
        const MTH_VECTOR3 end = mth::add(start, mth::scale(v, k));
        sQENHITRAY ray;
        qenGC_InitHitRay(&ray, 0, &start, &end, 0xFFFFFFFFu, mesh);
        ray.pFilter = ExludeHitRayCB;
        ray.HitFlags |= kRayOptions;
        ray.BestParam = 1.0f;
        qenGC_FindHitRay(&ray);
        if (!(ray.HitFlags & QEN_HITRAY_HIT)) {
            mth::setRow(m.m[3], end);
        } else {
            // Each impact moves the tumbling to the other axis.
            const float spin = o.SpinY;
            o.SpinY = o.SpinZ;
            o.SpinZ = spin;
            const MTH_VECTOR3 n = ray.HitNormal;
            const MTH_VECTOR3 h = ray.HitPoint;
            const float s = mth::length(v);
            const MTH_VECTOR3 u = mth::scale(v, 1.0f / s);
            const MTH_VECTOR3 w = mth::sub(u, mth::scale(n, 2.0f * mth::dot(u, n)));
            const float above = (start.z - h.z) / k;
            if (v.x * v.x + v.y * v.y < kLandingSpeed2 && above * above <= kLandingHeight2) {
                mth::setRow(m.m[3], mth::add(h, MTH_VECTOR3{0.0f, 0.0f, kRestHeight}));
                v = {0.0f, 0.0f, 0.0f};
            } else {
                v = mth::scale(w, s * kBounceKept);
            }
        }
        mthX_SetRef(x, &m, 0);
    }
    mesh->pVTable->UpdateWBound(mesh);
    qenISP_UpdateDynamic(o.Handle, mesh->pVTable->GetBoundPtr(mesh), 0);
    return p;
}
