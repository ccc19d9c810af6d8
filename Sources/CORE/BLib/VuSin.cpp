// Vector-unit sine: VU0's sine routine in macro mode, from the coefficients that
// vusetupsinmultipliers loads into vf28.

#include "CORE/BLib/VuSin.h"
#include "CORE/BLib/MthOps.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "Host/Vu/Vu.h"

void vusetupsinmultipliers() {
    float* c = hostVu(0).vf[28];
    c[0] = 0.0083330255f;
    c[1] = -0.16666657f;
    c[2] = 0.0000026018870f;
    c[3] = -0.00019807414f;
}

float vu0RunSin(float x) {
    HostVu& vu = hostVu(0);
    vu.vf[30][0] = x;
    hostVu0CallMs(VU0_SIN);
    return vu.vf[29][0];
}

float vusinf(float x) {
    return vu0RunSin(mth::wrapByTurns(x, -mth::kPi, mth::kPi));
}

float vucosf(float x) {
    return vusinf(x + mth::kHalfPi);
}
