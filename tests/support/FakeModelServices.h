#pragma once
// Recording model services: installed while alive, records every models-and-animation call
// with its arguments in call order (same text form as FakeGfxContext). Answers come from the
// public fields.

#include <string>
#include <vector>

#include "CORE/Gdb/ModelServices.h"
#include "support/FakeGfxContext.h"

class FakeModelServices : public cMODELSERVICES {
public:
    FakeModelServices();
    ~FakeModelServices() override;
    FakeModelServices(const FakeModelServices&) = delete;
    FakeModelServices& operator=(const FakeModelServices&) = delete;

    const std::vector<std::string>& calls() const { return calls_; }
    std::vector<std::string> callsTo(const std::string& name) const;
    void clear() { calls_.clear(); }

    // Answers. A type initialise may also be given to install an operation table.
    uint32_t elementId = 0;
    void (*onInitialize)(sQENOBJECT*) = nullptr;

    void DelMorInitialize(sQENOBJECT* object) override;
    void DelMorSetDataIndex(sQENOBJECT* object, int index) override;
    void DelMorSetDataScene(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene) override;
    uint32_t DelMorNameToElementID(const char* name) override;
    void DelMorSetMaterialToSlot(sQENOBJECT* object, uint32_t material, int slot) override;
    sMTHMATRIX43 DelMorGetElementMatrix(sQENOBJECT* object, int nodeId) override;

private:
    template <typename... Args> void record(const char* name, Args... args) {
        calls_.push_back(fakeCall(name, args...));
    }
    std::vector<std::string> calls_;
    cMODELSERVICES* previous_;
};
