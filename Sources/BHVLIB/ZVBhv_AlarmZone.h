#pragma once
// An invisible volume that reports the player standing in it to its notified manager; an
// alert-only zone re-arms only while its local manager is alerted.

#include <cstdint>

#include "BHVLIB/ZVBhv_SecurityComponent.h"

enum : uint32_t { ALARMZONE_ALERTONLY = 0x1 };

// The zone watches this far above the player's feet.
constexpr float ALARMZONE_TEST_HEIGHT = 8.0f;

class ZVBhv_AlarmZone : public ZVBhv_SecurityComponent {
public:
    explicit ZVBhv_AlarmZone(sQENOBJECT* object);
    ~ZVBhv_AlarmZone() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_AlarmZone)); }
    int GetObjectRefs(uint32_t* list) override { return ZVBhv_Linker::GetObjectRefs(list); }
    int GetVseSymbolRefs(uint32_t* list) override { return ZVBhv_Linker::GetVseSymbolRefs(list); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnActivate() override;
    int OnDeactivate() override;

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    uint32_t GetAlertOnly() const { return AlertOnly; }
    float GetRepeatTime() const { return RepeatTime; }
    float GetTimer() const { return Timer; }

private:
    uint32_t AlertOnly;
    float RepeatTime; // seconds the zone goes on reporting after it was last armed
    float Timer;      // the zone reports while this is not 0
};

void* CreateObjectZVBhv_AlarmZone(sQENOBJECT* object);
void SetupLoadZVBhv_AlarmZone(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_AlarmZone(sQENOBJECT* object, sUFO* ufo, int);
