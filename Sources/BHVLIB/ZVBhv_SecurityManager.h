#pragma once
// The alarm coordinator of a level: keeps the most important detection report it was given,
// raises its alert level at once and lets it fall one level per alert period, tells a linked
// object and a level-script function of every change and hands its state on to up to three
// further managers. The class statics hold the level's global alert values.

#include <cstdint>

#include "Host/Memory/ConsolePtr.h"
#include "BHVLIB/ZVBhv_Entity.h"
#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/BLib/MthTypes.h"

class ZVBhv_SecurityComponent;

enum SECURITYMANAGER_ALERT_TYPE : int32_t {
    SM_ALERT_WARNING = -1, // only as the global extended level: warnings without an alert
    SM_ALERT_NONE = 0,
    SM_ALERT_RAISED = 1,
    SM_ALERT_HIGH = 2,
};

// The perception channel or cause of a report.
enum ZVBHV_ALARM_TYPE : int32_t {
    ZVBHV_ALARM_NONE = 0,
    ZVBHV_ALARM_VISIBILITY = 1,
    ZVBHV_ALARM_VELOCITY = 2,
    ZVBHV_ALARM_HEAT = 3,
    ZVBHV_ALARM_SOUND = 4,
};

// Kind of stimulus that marks a report holding nothing; lower kinds are more important.
constexpr int32_t SM_ENTITY_EMPTY = 16;
// The age of a report holding nothing, and the coefficient below every real one.
constexpr float SM_AGE_EMPTY = 3.4e37f;
constexpr float SM_COEF_NONE = -3.4e37f;

// A detection report, copied whole by value.
struct tSecurityManagerNg_Info {
    SECURITYMANAGER_ALERT_TYPE Level;
    ConsolePtr<ZVBehaviour> pSource; // the reporting behaviour (the manager for script alarms)
    float Age;                       // seconds since the report was made
    ZVBHV_ALARM_TYPE AlarmType;
    MTH_VECTOR3 Position;
    int32_t EntityType; // a ZVBHV_ENTITY_TYPE, or SM_ENTITY_EMPTY
    ConsolePtr<sQENOBJECT> pTarget;
};
static_assert(sizeof(tSecurityManagerNg_Info) == 36);

// A pending warning: a behaviour that suspects something, and the manager it warned.
struct sSMWARNING {
    ConsolePtr<ZVBehaviour> pBehaviour;
    ConsolePtr<class ZVBhv_SecurityManager> pManager;
};

enum : uint32_t {
    SM_SFLAG_SCALEDURATION = 0x1, // the alert period still has to be scaled by the difficulty
    SM_SFLAG_NOALERT = 0x2,
    SM_FLAG_HOLD = 0x1, // level 1 held while a registered component is active
};

constexpr int SM_MAX_MANAGERS = 64;
constexpr int SM_MAX_NOTIFY = 32;
constexpr int SM_MAX_WARNINGS = 32;
constexpr int SM_LINKS = 3;

class ZVBhv_SecurityManager : public ZVBhv_Linker {
public:
    explicit ZVBhv_SecurityManager(sQENOBJECT* object);
    ~ZVBhv_SecurityManager() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_SecurityManager)); }
    int GetObjectRefs(uint32_t* list) override;
    int GetVseSymbolRefs(uint32_t* list) override;
    void OnStartGame() override;
    void OnEndGame() override;
    void OnUpdate(float dt) override;
    int OnAfterLoad() override;
    int OnActivate() override { return 1; }
    int OnDeactivate() override { return 1; }

    virtual bool IsMoreImportant(tSecurityManagerNg_Info* a, tSecurityManagerNg_Info* b);
    virtual int OnAutocheck(unsigned char* message);
    virtual SECURITYMANAGER_ALERT_TYPE NotifyDetection(tSecurityManagerNg_Info* report);
    virtual SECURITYMANAGER_ALERT_TYPE SMNotifyDetection(tSecurityManagerNg_Info* report);
    virtual SECURITYMANAGER_ALERT_TYPE GetAlertLevel() { return AlertLevel; }
    virtual float GetAlertLevelCoef() { return AlertCoef; }
    virtual void GetAlertInfo(tSecurityManagerNg_Info* out) { *out = Current; }
    virtual void GetLastTarget(MTH_VECTOR3& out) { out = Current.Position; }

    void SetupLoad(sUFO* ufo);
    void SetupSave(sUFO*, int) {}

    void RegisterSC(ZVBhv_SecurityComponent* component);
    void SetWarning(ZVBehaviour* bhv);
    void ClrWarning(ZVBehaviour* bhv);
    void StackWarningClrSecMng();
    int IsWarning() const { return WarningCount; }
    void SetInfiniteOrange() { SMFlags |= SM_FLAG_HOLD; }
    void CallScript(SECURITYMANAGER_ALERT_TYPE level);
    void SendAlertLevel(int on);
    void Reset();

    static SECURITYMANAGER_ALERT_TYPE CalculateAlertLevel();
    static int GetGlobalAlertLevel() { return m_GlobalAlertLevel; }
    // -1 warnings without an alert, 0 calm, above 0 an alert runs.
    static int GetGlobalAlertLevelEx() { return m_GlobalAlertLevelEx; }
    static float GetGlobalCoefAlertLevel() { return m_GlobalCoefAlertLevel; }
    static void SetNoAlert(unsigned on);
    static void GlobalReset();
    static int64_t GetCount() { return nSMs; }
    static ZVBhv_SecurityManager* GetAt(long i);
    static void StackInit() { m_StackNum = 0; }
    static void StackPush(tSecurityManagerNg_Info* report);
    static tSecurityManagerNg_Info* StackGet() { return m_StackNotify; }
    static int StackGetNum() { return m_StackNum; }
    static void StackWarningInit();
    static sSMWARNING* StackWarningGet() { return m_StackWarningZV; }
    static int StackWarningGetNum() { return m_StackWarningNum; }
    static void StackWarningDestroyEntry(unsigned i);
    // The script's alert period, scaled by the difficulty at the next update; refused (false,
    // the period kept) unless positive and finite.
    static bool SetAlertDuration(float seconds);

    // The manager an object carries; null with the reason ("Bad Object", "No Bhv", "Bad Bhv")
    // when the object is missing, has no behaviour or carries another class.
    static ZVBhv_SecurityManager* Of(sQENOBJECT* object, const char** why = nullptr);

    ZVBhv_SecurityManager* GetInput(int i) const { return Inputs[i].Manager; }
    ZVBhv_SecurityManager* GetOutput(int i) const { return Outputs[i].Manager; }
    sQENOBJECT* GetLinked() const { return pLinked; }
    uint32_t GetScriptFunction() const { return ScriptFunction; }
    ZVBhv_SecurityComponent* GetFirstRegistered() const { return pFirstRegistered; }
    void SetFirstRegistered(ZVBhv_SecurityComponent* c) { pFirstRegistered = c; }
    float GetDecayDeadline() const { return DecayDeadline; }
    uint32_t GetSMFlags() const { return SMFlags; }
    const tSecurityManagerNg_Info& GetCurrent() const { return Current; }

    static ConsolePtr<ZVBhv_SecurityManager> pSMs[SM_MAX_MANAGERS];
    static int64_t nSMs;
    static tSecurityManagerNg_Info m_StackNotify[SM_MAX_NOTIFY];
    static int32_t m_StackNum;
    static sSMWARNING m_StackWarningZV[SM_MAX_WARNINGS];
    static int32_t m_StackWarningNum;
    static float m_AlertDuration;
    static int32_t m_GlobalAlertLevel;
    static int32_t m_GlobalAlertLevelEx;
    static float m_GlobalCoefAlertLevel;
    static uint32_t m_sFlags;

private:
    // A manager reference: the object's UID from the setup data, the object during the start,
    // then its manager behaviour for the rest of the game.
    union sREF {
        ConsolePtr<sQENOBJECT> Object;
        ConsolePtr<ZVBhv_SecurityManager> Manager;
    };

    void Retarget(sQENOBJECT* target);
    void ReleaseTarget();
    // Turns each object of the references into its manager, dropping (traced) what is not one.
    void ResolveLinks(sREF (&refs)[SM_LINKS], const uint32_t (&uids)[SM_LINKS], const char* what);
    // A manager leaving in the middle of a level: no component or manager keeps pointing at it.
    void ForgetEverywhere();

    SECURITYMANAGER_ALERT_TYPE AlertLevel;
    float AlertCoef;
    tSecurityManagerNg_Info Current;
    int32_t WarningCount;
    float DecayDeadline;
    ConsolePtr<ZVBhv_SecurityComponent> pFirstRegistered;
    uint32_t SMFlags;
    ConsolePtr<sQENOBJECT> pLinked;
    sREF Inputs[SM_LINKS];
    sREF Outputs[SM_LINKS];
    uint32_t ScriptFunction; // code offset in the level's script module, 0 for none
    // The behaviour locked for the current report's target, unlocked when the target changes.
    ConsolePtr<ZVBhv_Basic> pLockedTarget;
    // The UIDs the setup data named (inputs, outputs), for the trace of one that names nothing.
    uint32_t LinkUids[2][SM_LINKS];
};

void* CreateObjectZVBhv_SecurityManager(sQENOBJECT* object);
void SetupLoadZVBhv_SecurityManager(sQENOBJECT* object, sUFO* ufo);
void SetupSaveZVBhv_SecurityManager(sQENOBJECT* object, sUFO* ufo, int);

// Reads the current chunk's payload as whole 4-byte words into at most `words` elements of
// `out` and skips the rest; a payload shorter than a word leaves the element as it was.
// Answers the words read.
unsigned zvbuSetupWords(sUFO* ufo, unsigned payload, void* out, unsigned words);
