#pragma once
// Base of everything that takes part in security: ties a behaviour to the manager whose level it
// reads and the manager it reports to, keeps every component in one global list, turns what
// was perceived into a level-2 report, and carries the jamming and freezing state.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "BHVLIB/ZVBhv_SecurityManager.h"
#include "CORE/BLib/MthTypes.h"

// What a detector perceived.
struct sZVBHVDETECTORINFO {
    MTH_VECTOR3 Position;
    ConsolePtr<sQENOBJECT> pTarget; // the stimulus' owner, or the stimulus itself without one
    ZVBHV_ALARM_TYPE AlarmType;     // ZVBHV_ALARM_NONE: nothing perceived
    int32_t EntityType;             // a ZVBHV_ENTITY_TYPE
    float Distance;
};
static_assert(sizeof(sZVBHVDETECTORINFO) == 28);

enum : uint32_t {
    SC_FLAG_LISTED = 0x1,     // member of the global list
    SC_FLAG_FREEZES = 0x2,    // stops while the game is frozen
    SC_FLAG_REGISTERED = 0x4, // in the local manager's chain
};

// Group bits of a security component.
constexpr unsigned SC_GROUPS = 0x4 | 0x400;
constexpr float SC_MAP_BAND = 50.0f;

class ZVBhv_SecurityComponent : public ZVBhv_Linker {
public:
    explicit ZVBhv_SecurityComponent(sQENOBJECT* object);
    ~ZVBhv_SecurityComponent() override;

    static sQENZVCLASS UCID;
    static ConsolePtr<ZVBhv_SecurityComponent> pFirstComponent;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_SecurityComponent)); }
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int IsInGroup(unsigned mask) override { return (mask & SC_GROUPS) ? 1 : 0; }

    virtual int GetSCType() { return 0; }
    virtual bool IsSCActive() { return false; }
    virtual bool HasOneSCActive();
    virtual void NotifyDetection(sZVBHVDETECTORINFO* info);
    virtual void Jamm(float seconds) { JamTime += seconds; }
    virtual int OnAutocheck(unsigned char*) { return 1; }

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    int IsJammed() const { return JamTime != 0.0f ? 1 : 0; }
    SECURITYMANAGER_ALERT_TYPE GetAlertLevel();
    void GetLastTarget(MTH_VECTOR3& out);
    int IsFreezed() const;
    void SetFreezeState(int on);
    static void SetFreezeAll(int on);
    // The script's alarm: a level-2 report with entity type 1 to the manager the object
    // carries. Answers 0 (nothing reported) when the object carries no manager or the
    // position is missing.
    static int TriggerAlarm(MTH_VECTOR3* position, sQENOBJECT* target, ZVBHV_ALARM_TYPE type,
                            sQENOBJECT* manager);

    ZVBhv_SecurityManager* GetLocalManager() const { return pLocalManager; }
    ZVBhv_SecurityManager* GetNotifiedManager() const { return pNotifiedManager; }
    ZVBhv_SecurityComponent* GetNextComponent() const { return pNextComponent; }
    ZVBhv_SecurityComponent* GetPrevComponent() const { return pPrevComponent; }
    ZVBhv_SecurityComponent* GetNextRegistered() const { return pNextRegistered; }
    ZVBhv_SecurityComponent* GetPrevRegistered() const { return pPrevRegistered; }
    uint32_t GetSCFlags() const { return SCFlags; }
    float GetJamTime() const { return JamTime; }
    float GetMapBandAbove() const { return MapBandAbove; }
    float GetMapBandBelow() const { return MapBandBelow; }

    // A manager leaving in the middle of a level: references to it are dropped.
    void ForgetManager(ZVBhv_SecurityManager* manager);

protected:
    // Before the start the manager fields hold the UIDs from the setup data.
    bool NamesNoManager() const { return !pLocalManager.word() && !pNotifiedManager.word(); }

private:
    friend class ZVBhv_SecurityManager; // heads the registered chain

    void UnlinkRegistered();

    ConsolePtr<ZVBhv_SecurityManager> pLocalManager;
    ConsolePtr<ZVBhv_SecurityManager> pNotifiedManager;
    ConsolePtr<ZVBhv_SecurityComponent> pPrevComponent;
    ConsolePtr<ZVBhv_SecurityComponent> pNextComponent;
    ConsolePtr<ZVBhv_SecurityComponent> pPrevRegistered;
    ConsolePtr<ZVBhv_SecurityComponent> pNextRegistered;
    uint32_t SCFlags;
    float JamTime;
    float MapBandAbove;
    float MapBandBelow;
};

void* CreateObjectZVBhv_SecurityComponent(sQENOBJECT* object);
void SetupLoadZVBhv_SecurityComponent(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_SecurityComponent(sQENOBJECT* object, sUFO* ufo, int);
