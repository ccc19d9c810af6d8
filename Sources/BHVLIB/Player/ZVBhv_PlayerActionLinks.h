#pragma once
// What the action states (hiding, searching, interacting, pushing) share: the object the HUD's
// offered helper belongs to, a class test that accepts derived classes, and an object's axes.

#include "BHVLIB/BhvClassIds.h"
#include "CORE/BLib/MthTypes.h"

class ZVBehaviour;
struct sQENOBJECT;

// The helper the HUD offers (null unless it is a helper), its object and the object it belongs
// to (null when any link is missing).
ZVBehaviour* plrOfferedHelper();
sQENOBJECT* plrOfferedHelperObject();
sQENOBJECT* plrOfferedParent();
// Whether a behaviour is of the class or of one derived from it, by class identifier.
bool plrIsKindOf(ZVBehaviour* bhv, eBHVCLASS index);
// Row r of an object's world matrix, and its position.
MTH_VECTOR3 plrObjectRow(sQENOBJECT* object, int r);
MTH_VECTOR3 plrObjectPosition(sQENOBJECT* object);
// The facing turn (the way the facing angle grows is positive) that brings a direction onto
// another; horizontal parts only; a zero direction asks for no turn.
float plrHorizontalTurn(const MTH_VECTOR3& from, const MTH_VECTOR3& to);
