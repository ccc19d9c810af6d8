/*
 * Turns steering requests into a smoothly moving, banking body. ThinkAboutLookAt and
 * ThinkAboutGoAt add to the request fields, judging the target from the Matrix and Position left
 * by the last Update. Update then moves the rates and speeds towards the requests, integrates
 * them, rebuilds Matrix and clears the requests for the next tick. EndCollide belongs after
 * Update: it takes back the step just made and leaves new requests for the following one.
 */
#include "BHVLIB/OrbitRef.h"

#include <cmath>

#include "CORE/BLib/Mth.h"
#include "CORE/BLib/MthOps.h"

namespace {

// Zero and NaN both give 0, so neither pushes in any direction.
float Sign(float v) {
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

} // namespace

MTH_VECTOR3& OrbitRef::ResetState() {
    PitchRateRequest = PitchRate = YawRateRequest = YawRate = 0.0f;
    ForwardRequest = Forward_ = LateralRequest = Lateral = VerticalRequest = Vertical = 0.0f;
    Pitch = Yaw = 0.0f;
    PreviousPosition = Position = LastStep = Velocity = MTH_VECTOR3{};
    return Position;
}

// Position is not in the list, but Update copies it into the matrix's last row, which is tested
// below.
bool OrbitRef::IsFinite() const {
    const float values[] = {PitchRateRequest, PitchRate,  YawRateRequest, YawRate,
                            ForwardRequest,   Forward_,   LateralRequest, Lateral,
                            VerticalRequest,  Vertical,   Pitch,          Yaw,
                            Velocity.x,       Velocity.y, Velocity.z};
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    for (const auto& row : Matrix.m) {
        for (float v : row) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

// With all angles zero the rows are the x, y and z axes. Positive yaw turns forward from x towards
// y, and positive pitch lowers the nose, since forward's z is -sin(pitch).
void OrbitRef::BuildMatrix(sMTHMATRIX43* m, float yaw, float pitch, float roll,
                           const MTH_VECTOR3& position) {
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cr = std::cos(roll), sr = std::sin(roll);
    mth::setRow(m->m[0], {cy * cp, sy * cp, -sp});
    mth::setRow(m->m[1], {cy * sp * sr - cr * sy, cr * cy + sy * sp * sr, cp * sr});
    mth::setRow(m->m[2], {cr * cy * sp + sr * sy, -cy * sr + cr * sy * sp, cr * cp});
    mth::setRow(m->m[3], position);
}

void OrbitRef::Update() {
    const float* s = Settings.v;
    // Each tick closes a fixed share of the gap: with a smoothing of 0.1, a rate of 0 and a
    // request of 1 give 0.1, then 0.19 if the request is made again.
    PitchRate += (PitchRateRequest - PitchRate) * s[ORBIT_PITCH_SMOOTH];
    YawRate += (YawRateRequest - YawRate) * s[ORBIT_YAW_SMOOTH];
    Forward_ += (ForwardRequest - Forward_) * s[ORBIT_FORWARD_SMOOTH];
    Lateral += (LateralRequest - Lateral) * s[ORBIT_LATERAL_SMOOTH];
    Vertical += (VerticalRequest - Vertical) * s[ORBIT_VERTICAL_SMOOTH];
    Pitch += PitchRate;
    Yaw += YawRate;

    // Velocity is a drift in world axes that loses 1% per tick; a length above 1 is cut to 0.9, so
    // 3 becomes 0.9 at once.
    Velocity = mth::scale(Velocity, 0.99f);
    const float speed = mth::length(Velocity);
    if (speed > 1.0f) {
        Velocity = mth::scale(Velocity, 0.9f / speed);
    }
    PreviousPosition = Position;
    // The axes still come from the previous tick's matrix, because BuildMatrix runs only after the
    // move.
    LastStep = mth::add(mth::add(mth::scale(Forward(), Forward_), mth::scale(Left(), Lateral)),
                        mth::add(mth::scale(Up(), Vertical), Velocity));
    Position = mth::add(Position, LastStep);
    BuildMatrix(&Matrix, Yaw, Pitch, -(YawRate * s[ORBIT_BANK]), Position);

    // Requests last one tick: a caller that stops asking lets the rates and speeds decay towards
    // zero.
    PitchRateRequest = YawRateRequest = 0.0f;
    ForwardRequest = LateralRequest = VerticalRequest = 0.0f;
    // A faint jitter keeps a drone from hanging still in a perfectly balanced pose.
    ForwardRequest += (mthRand() - 0.5f) * 0.0001f;
    LateralRequest += (mthRand() - 0.5f) * 0.0001f;
    VerticalRequest += (mthRand() - 0.5f) * 0.0001f;
    YawRateRequest += (mthRand() - 0.5f) * 0.001f;
    PitchRateRequest += (mthRand() - 0.5f) * 0.001f;
}

void OrbitRef::ThinkAboutLookAt(const MTH_VECTOR3& point, float a, float b) {
    const MTH_VECTOR3 d = mth::sub(point, Position);
    const float len = mth::length(d);
    // Written as a negation so that a NaN length is turned away too; a zero length has no
    // direction to divide out.
    if (!(len > 0.0f) || !std::isfinite(len)) {
        return;
    }
    const MTH_VECTOR3 n = mth::scale(d, 1.0f / len);
    const float x = mth::dot(n, Forward()), y = mth::dot(n, Left()), z = mth::dot(n, Up());
    const float sx = Sign(x), sy = Sign(y), sz = Sign(z);
    const float* s = Settings.v;
    // A target behind asks for a full-strength turn to its side; one ahead asks in proportion to
    // how far it lies off the nose.
    if (sx < 0.0f) {
        YawRateRequest += sy * a * s[ORBIT_YAW_GAIN];
    } else if (sx > 0.0f) {
        YawRateRequest += sy * std::fabs(y) * a * s[ORBIT_YAW_GAIN];
    }
    // Closer than one unit only the yaw is steered.
    if (len < 1.0f) {
        return;
    }
    // Subtracted because positive pitch points the nose down, so a target above needs a negative
    // rate.
    if (sx < 0.0f) {
        PitchRateRequest -= sz * b * 0.1f * s[ORBIT_PITCH_GAIN];
    } else if (sx > 0.0f) {
        PitchRateRequest -= sz * std::fabs(z) * b * s[ORBIT_PITCH_GAIN];
    }
}

void OrbitRef::ThinkAboutGoAt(const MTH_VECTOR3& point, float f, float l, float v) {
    const MTH_VECTOR3 d = mth::sub(point, Position);
    const float x = mth::dot(Forward(), d), y = mth::dot(Left(), d), z = mth::dot(Up(), d);
    // Pull grows linearly up to 5 units and is then constant: -2.5 gives -0.5 and 12 gives 1.
    auto part = [](float c) { return Sign(c) * (std::fmin(std::fabs(c), 5.0f) / 5.0f); };
    const float* s = Settings.v;
    ForwardRequest += part(x) * f * s[ORBIT_FORWARD_GAIN];
    LateralRequest += part(y) * l * s[ORBIT_LATERAL_GAIN];
    VerticalRequest += part(z) * v * s[ORBIT_VERTICAL_GAIN];
}

// Returns to the position before the last step, reverses the speeds at a tenth of their size and
// adds random requests, so that the next Update tries another way. The angles stay as they are.
void OrbitRef::EndCollide() {
    Position = PreviousPosition;
    mth::setRow(Matrix.m[3], Position);
    Forward_ *= -0.1f;
    Lateral *= -0.1f;
    Vertical *= -0.1f;
    ForwardRequest += (mthRand() - 0.5f) * 6.0f;
    LateralRequest += (mthRand() - 0.5f) * 6.0f;
    VerticalRequest += (mthRand() - 0.5f) * 6.0f;
    YawRateRequest += (mthRand() - 0.5f) * 0.5f;
    PitchRateRequest += (mthRand() - 0.5f) * 0.5f;
}
