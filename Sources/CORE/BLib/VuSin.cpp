// Vector-unit sine, evaluated on the host in single precision from the coefficients that
// vusetupsinmultipliers loads.

#include "CORE/BLib/VuSin.h"
#include "CORE/BLib/MthOps.h"

namespace {
// The constant register: x5, x3, x9 and x7 coefficients in lanes x, y, z, w. Zero until loaded,
// as the unit's register would be.
float vf28[4];
} // namespace

void vusetupsinmultipliers() {
    vf28[0] = 0.0083330255f;
    vf28[1] = -0.16666657f;
    vf28[2] = 0.0000026018870f;
    vf28[3] = -0.00019807414f;
}

float vu0RunSin(float x) {
    float x2 = x * x;
    float x3 = x2 * x;
    float x5 = x3 * x2;
    float x7 = x5 * x2;
    float x9 = x7 * x2;
    return x + vf28[1] * x3 + vf28[0] * x5 + vf28[3] * x7 + vf28[2] * x9;
}

float vusinf(float x) {
    return vu0RunSin(mth::wrapByTurns(x, -mth::kPi, mth::kPi));
}

float vucosf(float x) {
    return vusinf(x + mth::kHalfPi);
}
