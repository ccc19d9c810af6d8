// Minimal bodies of the model services, reached through the installed services table.

#include "CORE/Gdb/ModelServices.h"

namespace {
cMODELSERVICES gMinimal;
// Each forwarding function below reads this pointer anew, so an installed table takes effect from
// the next call.
cMODELSERVICES* gServices = &gMinimal;
} // namespace

sMTHMATRIX43 cMODELSERVICES::DelMorGetElementMatrix(sQENOBJECT*, int) {
    // The braces zero every element, the translation row included, so the ones on the diagonal
    // complete an identity matrix.
    sMTHMATRIX43 m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

cMODELSERVICES* modelServices() {
    return gServices;
}

cMODELSERVICES* modelServicesInstall(cMODELSERVICES* services) {
    // The pointer is borrowed: nothing here deletes a table, so an installed one must live until
    // another replaces it. Returning the old one lets a caller put it back afterwards.
    cMODELSERVICES* previous = gServices;
    gServices = services ? services : &gMinimal;
    return previous;
}

void qenOB_DELMORMESH_Initialize(sQENOBJECT* object) {
    gServices->DelMorInitialize(object);
}
void qenOB_DELMORMESH_SetData(sQENOBJECT* object, int sharedDataIndex) {
    gServices->DelMorSetDataIndex(object, sharedDataIndex);
}
void qenOB_DELMORMESH_SetData(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene) {
    gServices->DelMorSetDataScene(object, scene);
}
uint32_t qenOB_DELMORMESH_NameToElementID(const char* name) {
    return gServices->DelMorNameToElementID(name);
}
void qenOB_DELMORMESH_SetMaterialToSlot(sQENOBJECT* object, uint32_t materialId, int mapSlot) {
    gServices->DelMorSetMaterialToSlot(object, materialId, mapSlot);
}
int QEN_OBJECT_DELMORMESH::GetNodeWorldMatrix(uint32_t nodeId, sMTHMATRIX43* out) {
    return gServices->DelMorGetNodeWorldMatrix(this, nodeId, out);
}
sMTHMATRIX43 qenOB_DELMORMESH_GetElementMatrix(sQENOBJECT* object, int nodeId) {
    return gServices->DelMorGetElementMatrix(object, nodeId);
}
