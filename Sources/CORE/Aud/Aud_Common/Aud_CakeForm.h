#pragma once
// An attenuation volume around a point: the listener's position gives a volume factor
// between the inner and the outer volume while it is inside, -1 (inaudible) outside. A sphere
// (optionally cut along its direction) or a cylinder along its direction.

#include "CORE/Aud/AudContext.h"

// Passed for a value, leaves the stored one unchanged.
constexpr float AUD_KEEP = -3.4e37f;

class CakeForm {
public:
    CakeForm();
    ~CakeForm();

    void Set(MTH_VECTOR3* position, MTH_VECTOR3* direction, float innerRadius, float innerVolume,
             float outerRadius, float outerVolume, sQENOBJECT* bounds, AUD_CAKE_PARAM* param);
    void Get(MTH_VECTOR3* position, MTH_VECTOR3* direction, float* innerRadius, float* innerVolume,
             float* outerRadius, float* outerVolume, sQENOBJECT** bounds, AUD_CAKE_PARAM* param);
    void SetPosition(MTH_VECTOR3* position, short zone);
    void SetOrientation(MTH_VECTOR3* direction);
    void SetCurve(AUD_CAKE_CURVE_TYPE kind, float a, float b);
    // -1 when inaudible from the listener (null: the origin); occlusion non-zero casts a ray.
    float CalculateAttenuation(MTH_VECTOR3* listener, int occlusion);
    float CalculateAttenuationSphere(MTH_VECTOR3* listener, int occlusion);
    float CalculateAttenuationCylinder(MTH_VECTOR3* listener, int occlusion);
    // The falloff for t from 0 (inner radius) to 1 (outer radius).
    float GetAttenuation(float t);

    // Bends every falloff curve; the level scripts set it.
    static float CurveConst;
    static MTH_VECTOR3 Center;

    uint32_t shape = 0; // 0 sphere, else cylinder
    AUD_CAKE_CURVE_TYPE curveKind = 0;
    float curveA = 0.0f;
    float curveB = 0.0f;
    MTH_VECTOR3 position{};
    MTH_VECTOR3 direction{0.0f, 0.0f, 1.0f};
    sQENOBJECT* bounds = nullptr;
    float innerRadius = 10.0f;
    float innerVolume = 1.0f;
    float outerRadius = 20.0f;
    float outerVolume = 0.1f;
    sMTHMATRIX43 alignment{};
    AUD_CAKE_PARAM param{1.0f, 1.0f};
    short zone = -1;

private:
    float occluded(MTH_VECTOR3* listener, float result);
};
