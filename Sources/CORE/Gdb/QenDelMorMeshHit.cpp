// Hit rays and hit volumes of model objects. Minimal bodies: no model object is hit yet.

#include "CORE/Gdb/QenDelMorMesh.h"

void qenOB_DELMORMESH_FillHitRay(sQENOBJECT*, sQENHITRAY*) {}
void qenOB_DELMORMESH_FillHitVol(sQENOBJECT*, sQENHITVOL*) {}
