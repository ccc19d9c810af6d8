/*
 * Works out how loud a source is for a listener from the two positions, with nothing remembered
 * between calls. CalculateAttenuation rejects listeners outside the optional bounds box, then
 * hands over to the sphere or the cylinder test; both return -1 outside their shape, fade through
 * GetAttenuation between the radii and can finish with a ray cast in occluded. Set stores the
 * geometry and rebuilds the alignment that the cylinder test reads.
 */
#include "CORE/Aud/Aud_Common/Aud_CakeForm.h"

#include <cmath>

#include "CORE/BLib/Mth.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_GC.h"

float CakeForm::CurveConst = 0.0f;
MTH_VECTOR3 CakeForm::Center{0.0f, 0.0f, 0.0f};

namespace {
constexpr uint32_t kOcclusionMask = 0x114;

// The comparison is exact, so AUD_KEEP has to be passed as it is, not computed.
void keep(float& stored, float value) {
    if (value != AUD_KEEP) {
        stored = value;
    }
}
} // namespace

CakeForm::CakeForm() {
    mthMat43_ComputeAlign(&alignment, &direction);
}

CakeForm::~CakeForm() {
    innerRadius = -1.0f;
}

// Null pointers and AUD_KEEP leave the old values, but bounds is overwritten on each call: passing
// null removes the box.
void CakeForm::Set(MTH_VECTOR3* pos, MTH_VECTOR3* dir, float iRadius, float iVolume, float oRadius,
                   float oVolume, sQENOBJECT* boundsObject, AUD_CAKE_PARAM* p) {
    if (pos) {
        position = *pos;
    }
    if (dir) {
        MTH_VECTOR3 d = *dir;
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A zero-length direction is stored unchanged, since dividing by its length would give
        // NaN.
        if (len > 0.0f) {
            d = {d.x / len, d.y / len, d.z / len};
        }
        direction = d;
        mthMat43_ComputeAlign(&alignment, &direction);
    }
    keep(innerRadius, iRadius);
    keep(innerVolume, iVolume);
    keep(outerRadius, oRadius);
    keep(outerVolume, oVolume);
    bounds = boundsObject;
    if (p) {
        keep(param.a, p->a);
        keep(param.b, p->b);
    }
}

void CakeForm::Get(MTH_VECTOR3* pos, MTH_VECTOR3* dir, float* iRadius, float* iVolume,
                   float* oRadius, float* oVolume, sQENOBJECT** boundsObject, AUD_CAKE_PARAM* p) {
    if (pos) {
        *pos = position;
    }
    if (dir) {
        *dir = direction;
    }
    if (iRadius) {
        *iRadius = innerRadius;
    }
    if (iVolume) {
        *iVolume = innerVolume;
    }
    if (oRadius) {
        *oRadius = outerRadius;
    }
    if (oVolume) {
        *oVolume = outerVolume;
    }
    if (boundsObject) {
        *boundsObject = bounds;
    }
    if (p) {
        *p = param;
    }
}

void CakeForm::SetPosition(MTH_VECTOR3* pos, short z) {
    if (pos) {
        position = *pos;
    }
    zone = z;
}

void CakeForm::SetOrientation(MTH_VECTOR3* dir) {
    if (dir) {
        direction = *dir;
    }
}

void CakeForm::SetCurve(AUD_CAKE_CURVE_TYPE kind, float a, float b) {
    curveKind = kind;
    curveA = a;
    curveB = b;
}

// The denominator is 1 at t = 1, so outerVolume is reached whatever CurveConst is. With volumes 1
// and 0.1, t = 0.5 gives 0.55 for CurveConst 0 and 0.7 for CurveConst 1: a positive constant holds
// the sound near the inner volume for longer.
float CakeForm::GetAttenuation(float t) {
    return innerVolume + t / (CurveConst * (1.0f - t) + 1.0f) * (outerVolume - innerVolume);
}

float CakeForm::CalculateAttenuation(MTH_VECTOR3* listener, int occlusion) {
    if (!listener) {
        listener = &Center;
    }
    // The faces of the box still count as inside, and an object that gives no bound volume
    // restricts nothing.
    if (bounds && bounds->pVTable && bounds->pVTable->GetBoundPtr) {
        const sQENBOUNDVOL* b = bounds->pVTable->GetBoundPtr(bounds);
        if (b && (listener->x < b->WMin.x || listener->x > b->WMax.x || listener->y < b->WMin.y ||
                  listener->y > b->WMax.y || listener->z < b->WMin.z || listener->z > b->WMax.z)) {
            return -1.0f;
        }
    }
    return shape == 0 ? CalculateAttenuationSphere(listener, occlusion)
                      : CalculateAttenuationCylinder(listener, occlusion);
}

float CakeForm::CalculateAttenuationSphere(MTH_VECTOR3* listener, int occlusion) {
    const float d[3] = {listener->x - position.x, listener->y - position.y,
                        listener->z - position.z};
    const float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const float ri2 = innerRadius * innerRadius;
    const float ro2 = outerRadius * outerRadius;
    // Leaving here also covers equal radii: what remains then lies within the inner radius, so the
    // division by ro2 - ri2 is not reached.
    if (dist2 >= ro2) {
        return -1.0f;
    }
    // The cut compares the smallest offset-to-direction ratio of the three axes with a share of
    // outerRadius: param.a in front, param.b behind. For direction (0, 0, 1) just z counts, so
    // with param.a 0.2 and radius 20 a listener 5 in front is past the limit of 4.
    if (param.a != 1.0f || param.b != 1.0f) {
        const float dir[3] = {direction.x, direction.y, direction.z};
        bool found = false;
        bool front = true;
        float best = 0.0f;
        for (int axis = 0; axis < 3; ++axis) {
            if (dir[axis] == 0.0f || d[axis] == 0.0f) {
                continue;
            }
            float r = d[axis] / dir[axis];
            const bool isFront = r >= 0.0f;
            if (!isFront) {
                r = -r;
            }
            if (!found || r <= best) {
                found = true;
                best = r;
                front = isFront;
            }
        }
        if (found && best > (front ? param.a : param.b) * outerRadius) {
            return -1.0f;
        }
    }
    // t comes from squared distances, so the fade starts slowly: radii 10 and 20 at distance 15
    // give (225 - 100) / (400 - 100) = 0.417, not 0.5.
    const float result = dist2 <= ri2 ? innerVolume : GetAttenuation((dist2 - ri2) / (ro2 - ri2));
    return occlusion ? occluded(listener, result) : result;
}

float CakeForm::CalculateAttenuationCylinder(MTH_VECTOR3* listener, int occlusion) {
    const float d[3] = {listener->x - position.x, listener->y - position.y,
                        listener->z - position.z};
    float local[3];
    // Dot products with the columns of alignment bring the offset into the cylinder's frame, where
    // index 2 runs along the axis.
    for (int j = 0; j < 3; ++j) {
        local[j] = d[0] * alignment.m[0][j] + d[1] * alignment.m[1][j] + d[2] * alignment.m[2][j];
    }
    const float r2 = local[0] * local[0] + local[1] * local[1];
    const float a = std::fabs(local[2]);
    const float ro2 = outerRadius * outerRadius;
    const float ri2 = innerRadius * innerRadius;
    if (r2 > ro2 || a > param.b) {
        return -1.0f;
    }
    // Here param.a and param.b are lengths from the centre, not shares of outerRadius. With 4 and
    // 8 and volumes 1 and 0.1, a listener 6 along the axis gets 0.55. Equal lengths never reach
    // the division, as a > param.b has already returned.
    const float axial = a <= param.a ? 1.0f
                                     : innerVolume + (outerVolume - innerVolume) * (a - param.a) /
                                                         (param.b - param.a);
    const float radial = r2 <= ri2 ? innerVolume : GetAttenuation((r2 - ri2) / (ro2 - ri2));
    const float result = radial * axial;
    return occlusion ? occluded(listener, result) : result;
}

float CakeForm::occluded(MTH_VECTOR3* listener, float result) {
    // Silent results skip the ray; written this way round, the test lets NaN out here too.
    if (!(result > 0.0f)) {
        return result;
    }
    sQENHITRAY ray;
    qenGC_InitHitRay(&ray, zone, listener, &position, kOcclusionMask, nullptr);
    ray.BestParam = 1.0f;
    qenGC_FindHitRay(&ray);
    return (ray.HitFlags & QEN_HITRAY_HIT) ? -1.0f : result;
}
