// World face collision: searches of the world's collision tree and of the dynamic objects.

#include "CORE/Qen/Qen_ISP_BVT.h"

#include "CORE/Qen/Qen_GC.h"

void qenISP_FillHitRay(sQENHITRAY*) {}
void qenISP_FillHitVol(sQENHITVOL*) {}
