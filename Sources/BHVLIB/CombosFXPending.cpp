// Minimal bodies of the combat effects not built yet: each reports its call and makes nothing,
// so a request of their types runs no countdown and ends at once.

#include "BHVLIB/CombosFXPending.h"

#include "BHVLIB/ZVBhv_CombosFX.h"

// A weak definition gives way at link time to an ordinary one of the same function, with no
// duplicate-symbol error. Each body below carries the mark, so the effects can be supplied one at
// a time.
#define DV_PENDING __attribute__((weak))

namespace {

COMBOSFX_PENDING_RECORDER gRecorder = nullptr;
void* gUser = nullptr;

} // namespace

COMBOSFX_PENDING_RECORDER combosFxPendingInstall(COMBOSFX_PENDING_RECORDER recorder, void* user) {
    // Only the recorder is handed back, not its user pointer; whoever restores the previous
    // recorder must supply that pointer again.
    const COMBOSFX_PENDING_RECORDER previous = gRecorder;
    gRecorder = recorder;
    gUser = user;
    return previous;
}

void combosFxPendingCall(const char* call, int type, float value) {
    // With no recorder installed, the initial state, a call has no effect at all.
    if (gRecorder) {
        gRecorder(gUser, call, type, value);
    }
}

DV_PENDING void CombosFX::CreateImpactEffectors(eCOMBOSFX_TYPE type) {
    combosFxPendingCall("CreateImpactEffectors", int(type));
}
// The position is dropped here, so the recorder sees the default value 0.0.
DV_PENDING void CombosFX::CreateImpactParticles(eCOMBOSFX_TYPE type, const MTH_VECTOR3&) {
    combosFxPendingCall("CreateImpactParticles", int(type));
}
DV_PENDING void CombosFX::CreateOCEffectors(eCOMBOSFX_TYPE type) {
    combosFxPendingCall("CreateOCEffectors", int(type));
}
DV_PENDING void CombosFX::UpdateOC_Color() {
    combosFxPendingCall("UpdateOC_Color", -1);
}
DV_PENDING void CombosFX::SpawnOCParticles(int phase) {
    combosFxPendingCall("SpawnOCParticles", phase);
}
DV_PENDING void CombosFX::CreateLegTrailEffectors(eCOMBOSFX_TYPE type, float value) {
    combosFxPendingCall("CreateLegTrailEffectors", int(type), value);
}
DV_PENDING void CombosFX::LegTrailUpdate() {
    combosFxPendingCall("LegTrailUpdate", -1);
}
DV_PENDING void CombosFX::CreatePowerFistEffectors(eCOMBOSFX_TYPE type, float value) {
    combosFxPendingCall("CreatePowerFistEffectors", int(type), value);
}
DV_PENDING void CombosFX::CreatePowerFistParticles(eCOMBOSFX_TYPE type, float value) {
    combosFxPendingCall("CreatePowerFistParticles", int(type), value);
}
DV_PENDING void CombosFX::UpdatePowerFistParticle(Hps::Particle*) {
    combosFxPendingCall("UpdatePowerFistParticle", -1);
}
// The effector's mask travels in the type argument; a null effector is reported as -1.
DV_PENDING void CombosFX::UpdatePowerFistEffector(Hps::Effector* effector) {
    combosFxPendingCall("UpdatePowerFistEffector", effector ? int(effector->dwMask) : -1);
}
DV_PENDING void CombosFX::CreatePFImpactEffectors(eCOMBOSFX_TYPE type) {
    combosFxPendingCall("CreatePFImpactEffectors", int(type));
}
// The recorder takes a single float, so only x of the position is passed on.
DV_PENDING void CombosFX::CreatePFImpactParticles(const MTH_VECTOR3& pos) {
    combosFxPendingCall("CreatePFImpactParticles", -1, pos.x);
}
