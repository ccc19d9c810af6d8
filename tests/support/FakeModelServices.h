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
    int loopCount = 0;
    DELMORANM_SYSTEM* animSystem = nullptr;
    void (*onInitialize)(sQENOBJECT*) = nullptr;

    void DelMorInitialize(sQENOBJECT* object) override;
    void DelMorSetDataIndex(sQENOBJECT* object, int index) override;
    void DelMorSetDataScene(sQENOBJECT* object, _GDB_DELMOR_SCENE* scene) override;
    uint32_t DelMorNameToElementID(const char* name) override;
    void DelMorSetMaterialToSlot(sQENOBJECT* object, uint32_t material, int slot) override;
    sMTHMATRIX43 DelMorGetElementMatrix(sQENOBJECT* object, int nodeId) override;
    DELMORANM_SYSTEM* AnmSysCreate(void* model, sGDBMBA* animations, sMEMX* pool) override;
    void AnmSysPushAnim(DELMORANM_SYSTEM* system, uint32_t id, float duration, float blend,
                        uint32_t flags, void* package) override;
    void AnmSysIntegrateTime(DELMORANM_SYSTEM* system, void* xform, float seconds) override;
    int AnmSysGetLoopCnt(DELMORANM_SYSTEM* system) override;
    void AnmSysDestroy(DELMORANM_SYSTEM* system) override;

private:
    template <typename... Args> void record(const char* name, Args... args) {
        calls_.push_back(fakeCall(name, args...));
    }
    std::vector<std::string> calls_;
    cMODELSERVICES* previous_;
};
