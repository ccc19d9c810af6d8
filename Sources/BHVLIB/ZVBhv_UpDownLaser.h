#pragma once
// Sets a pair of laser emitters travelling together at the start, so that a beam strung
// between them sweeps the space they cross.

#include <cstdint>

#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/BLib/MthTypes.h"

// Setup flag: the reference object stands on emitter 1 and the emitters let rays through.
constexpr uint8_t UPDOWN_PASS_THROUGH = 0x1;

class ZVBhv_UpDownLaser : public ZVBhv_Linker {
public:
    explicit ZVBhv_UpDownLaser(sQENOBJECT* object);
    ~ZVBhv_UpDownLaser() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_UpDownLaser)); }
    int GetObjectRefs(uint32_t* list) override;
    int GetVseSymbolRefs(uint32_t*) override { return 0; }
    void OnStartGame() override;
    void OnEndGame() override { ZVBhv_Linker::OnEndGame(); }
    void OnUpdate(float dt) override { ZVBhv_Linker::OnUpdate(dt); }
    int OnAction() override;
    int OnActivate() override;
    int OnDeactivate() override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}
    void SetInitEmitter2Pos();

    const MTH_VECTOR3& GetTravel() const { return Travel; }
    float GetTravelTime() const { return TravelTime; }
    uint8_t GetFlags() const { return Flags8; }

private:
    ConsolePtr<sQENOBJECT> pEmitter1;
    ConsolePtr<sQENOBJECT> pEmitter2;
    ConsolePtr<sQENOBJECT> pReference;
    MTH_VECTOR3 Travel;
    float TravelTime;
    uint8_t Flags8;
};

void* CreateObjectZVBhv_UpDownLaser(sQENOBJECT* object);
void SetupLoadZVBhv_UpDownLaser(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_UpDownLaser(sQENOBJECT* object, sUFO* ufo, int);
