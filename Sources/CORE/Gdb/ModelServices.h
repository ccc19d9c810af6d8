#pragma once
// Until the model object type is built, its free functions
// forward to this table of services, so tests can record the calls. Its own bodies are the
// minimal answers.

#include <cstdint>

#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"

class cMODELSERVICES {
public:
    virtual ~cMODELSERVICES() = default;

    virtual void DelMorInitialize(sQENOBJECT*) {}
    virtual void DelMorSetDataIndex(sQENOBJECT*, int) {}
    virtual void DelMorSetDataScene(sQENOBJECT*, _GDB_DELMOR_SCENE*) {}
    virtual uint32_t DelMorNameToElementID(const char*) { return 0; }
    virtual void DelMorSetMaterialToSlot(sQENOBJECT*, uint32_t, int) {}
    virtual sMTHMATRIX43 DelMorGetElementMatrix(sQENOBJECT*, int);
    virtual int DelMorGetNodeWorldMatrix(struct QEN_OBJECT_DELMORMESH*, uint32_t, sMTHMATRIX43*) {
        return 0;
    }
};

// The services in use; never null (the minimal ones by default).
cMODELSERVICES* modelServices();
// Installs services (null restores the minimal ones); returns the previous ones.
cMODELSERVICES* modelServicesInstall(cMODELSERVICES* services);
