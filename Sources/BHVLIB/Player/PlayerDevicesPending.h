#pragma once
// What the device machine and the retinal scanner reach of parts not built yet: the guards'
// infra-red look, the spy camera's battery, and what the scanner reads of guards and of their
// bodies. The minimal bodies (PlayerDevicesPending.cpp) are weak; until their owners land a test
// installs its own answers.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;
class ZVBhv_Basic;

// The guards' infra-red look on (1) or off (0).
void plrNpcIrSet(int on);
// The spy camera's battery, 0..1.
float plrSpyCamLife();
// A guard's member matrix (member 1: its head); 0 when it cannot be had.
int plrGuardMemberMatrix(ZVBhv_Basic* guard, int member, sMTHMATRIX43* out);
// Tells the guard its retina was scanned.
void plrGuardRetinaScanned(ZVBhv_Basic* guard);
// A body's flag word loses the bits.
void plrBodyClearFlags(ZVBhv_Basic* body, uint32_t bits);
// The object of the behaviour the body was spawned for; null when it refers to none.
sQENOBJECT* plrBodySpawnedFor(ZVBhv_Basic* body);
int plrBodyAnimId(ZVBhv_Basic* body);
// The world matrix of a node of the body's model; 0 when the model has no such node.
int plrBodyNodeMatrix(ZVBhv_Basic* body, uint32_t node, sMTHMATRIX43* out);

// What the guard and body calls answer until their owners land.
class cPLRPENDINGSCANTARGETS {
public:
    virtual ~cPLRPENDINGSCANTARGETS() = default;
    virtual int GuardMemberMatrix(ZVBhv_Basic* guard, int member, sMTHMATRIX43* out) = 0;
    virtual void GuardRetinaScanned(ZVBhv_Basic* guard) = 0;
    virtual void BodyClearFlags(ZVBhv_Basic* body, uint32_t bits) = 0;
    virtual sQENOBJECT* BodySpawnedFor(ZVBhv_Basic* body) = 0;
    virtual int BodyAnimId(ZVBhv_Basic* body) = 0;
    virtual int BodyNodeMatrix(ZVBhv_Basic* body, uint32_t node, sMTHMATRIX43* out) = 0;
};
// Installs the answers (null: none); returns the previous ones.
cPLRPENDINGSCANTARGETS* plrPendingScanTargetsInstall(cPLRPENDINGSCANTARGETS* targets);
