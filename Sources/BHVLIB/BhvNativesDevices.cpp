/*
 * Carries level-script calls to the camera and turret behaviours in two ways. The tuning natives
 * write static members of the camera classes, so one call sets a value for the whole class and
 * needs no object. The natives that take an object pass it through Of, which checks the class of
 * its behaviour before the call goes on.
 */
#include "BHVLIB/BhvNativesDevices.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "BHVLIB/BhvNatives.h"
#include "BHVLIB/ZVBhv_CameraDetector.h"
#include "BHVLIB/ZVBhv_CameraType01.h"
#include "BHVLIB/ZVBhv_DoubleGunTurret.h"

namespace {

// Climbs from the behaviour's own class through pParent and compares ids by content, so a class
// derived from T is accepted too. That match is what makes the static_cast valid. A null result
// has already been traced, so callers just skip the call.
template <class T> T* Of(sQENOBJECT* object, int native) {
    ZVBehaviour* bhv = bhvInstance(object);
    for (const sQENZVCLASS* c = bhv ? &bhv->GetUCID() : nullptr; c; c = c->pParent) {
        if (std::equal(std::begin(c->ClassId), std::end(c->ClassId), T::UCID.ClassId)) {
            return static_cast<T*>(bhv);
        }
    }
    bhvNativeTraceOnce(native, bhv ? "object's behaviour is not of the class asked for, ignored"
                                   : "object without behaviour, ignored");
    return nullptr;
}

// Times and sizes below 0 or not finite would stop a camera for good or draw nothing sensible.
bool Usable(float value, int native) {
    // The comparison alone would let infinity through; 0 itself is accepted.
    if (std::isfinite(value) && value >= 0.0f) {
        return true;
    }
    bhvNativeTraceOnce(native, "value below 0 or not finite, ignored");
    return false;
}

} // namespace

void bhvnCameraDetectorSetDetectionTime(float value) {
    if (Usable(value, BHV_N_CAMDETSETDETECTIONTIME)) {
        ZVBhv_CameraDetector::CameraDetectionTime = value;
    }
}

void bhvnCameraDetectorSetGlowColor(int normal, int detection, int alert) {
    // The casts keep the bits, so a colour with its top bit set may arrive negative: -1 is stored
    // as 0xffffffff.
    ZVBhv_CameraDetector::Green = uint32_t(normal);
    ZVBhv_CameraDetector::Orange = uint32_t(detection);
    ZVBhv_CameraDetector::Red = uint32_t(alert);
}

void bhvnCameraDetectorSetGlowSize(float size) {
    if (Usable(size, BHV_N_CAMDETSETGLOWSIZE)) {
        ZVBhv_CameraDetector::GlowSize = size;
    }
}

void bhvnSMSetCameraLife(float duration) {
    // Negative durations are accepted here, which is why Usable is not called.
    if (std::isfinite(duration)) {
        ZVBhv_CameraType01::m_StaticLife = duration;
    } else {
        bhvNativeTraceOnce(BHV_N_SMSETCAMERALIFE, "value not finite, ignored");
    }
}

void bhvnSMSetCameraShootCoef(float fire, float explosion, float shuriken, float bullet) {
    float* c = ZVBhv_CameraType01::m_StaticCoefShootType;
    c[0] = fire;
    c[1] = explosion;
    c[2] = shuriken;
    c[3] = bullet;
}

void bhvnDoubleGunTurretCustomShoot(sQENOBJECT* turret, sQENOBJECT* target, float wait,
                                    float shoot) {
    if (auto* t = Of<ZVBhv_DoubleGunTurret>(turret, BHV_N_DOUBLEGUNTURRETCUSTOMSHOOT)) {
        t->InitCustomShoot(target, wait, shoot);
    }
}

int bhvnCameraIsShot(sQENOBJECT* camera) {
    auto* body = Of<ZVBhv_CameraType01>(camera, BHV_N_CAMERAISSHOT);
    // A refused object also answers 0, so the script cannot tell it from a camera that is not
    // shot.
    return body ? body->IsShot() : 0;
}
