/*
 * Installs itself as the current model services on construction and puts the earlier ones back on
 * destruction, so nested instances must go in reverse order of creation. Each override logs its
 * call as text first; the ones that return something then answer from a public field or the base
 * class, and the initialise call runs its hook if one is set.
 */
#include "support/FakeModelServices.h"

FakeModelServices::FakeModelServices() : previous_(modelServicesInstall(this)) {}
FakeModelServices::~FakeModelServices() {
    modelServicesInstall(previous_);
}

std::vector<std::string> FakeModelServices::callsTo(const std::string& name) const {
    std::vector<std::string> found;
    for (const std::string& call : calls_) {
        // The opening bracket is part of the match, so a name that merely begins a longer call
        // name is not found.
        if (call.compare(0, name.size() + 1, name + "(") == 0) {
            found.push_back(call);
        }
    }
    return found;
}

void FakeModelServices::DelMorInitialize(sQENOBJECT* object) {
    record("qenOB_DELMORMESH_Initialize", object);
    if (onInitialize) {
        onInitialize(object);
    }
}
void FakeModelServices::DelMorSetDataIndex(sQENOBJECT* object, int index) {
    record("qenOB_DELMORMESH_SetData", object, index);
}
void FakeModelServices::DelMorSetDataScene(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene) {
    record("qenOB_DELMORMESH_SetData", object, scene);
}
uint32_t FakeModelServices::DelMorNameToElementID(const char* name) {
    record("qenOB_DELMORMESH_NameToElementID", name);
    return elementId;
}
void FakeModelServices::DelMorSetMaterialToSlot(sQENOBJECT* object, uint32_t material, int slot) {
    record("qenOB_DELMORMESH_SetMaterialToSlot", object, material, slot);
}
sMTHMATRIX43 FakeModelServices::DelMorGetElementMatrix(sQENOBJECT* object, int nodeId) {
    record("qenOB_DELMORMESH_GetElementMatrix", object, nodeId);
    return cMODELSERVICES::DelMorGetElementMatrix(object, nodeId);
}
