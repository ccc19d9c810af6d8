/*
 * Runs the alarm state of security managers. Reports enter through NotifyDetection, while OnUpdate
 * pulls them from input managers, lets the level decay as the current report ages and pushes the
 * result into the outputs. Class statics hold the list of running managers, the report and warning
 * stacks and the alert period, so a call on one manager can affect the others. Links hold UIDs
 * after SetupLoad, managers once OnStartGame has resolved them and objects again after OnEndGame,
 * so code must read the union member that fits the phase.
 */
#include "BHVLIB/ZVBhv_SecurityManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_SecurityComponent.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Ufo.h"
#include "CORE/ScriptVM/Vse.h"

sQENZVCLASS ZVBhv_SecurityManager::UCID =
    bhvMakeClass(BHVCLASS_SecurityManager, &ZVBhv_Linker::UCID, CreateObjectZVBhv_SecurityManager,
                 SetupLoadZVBhv_SecurityManager, SetupSaveZVBhv_SecurityManager,
                 bhvClassInfo[BHVCLASS_SecurityManager].TypeMask);

ConsolePtr<ZVBhv_SecurityManager> ZVBhv_SecurityManager::pSMs[SM_MAX_MANAGERS];
int64_t ZVBhv_SecurityManager::nSMs = 0;
tSecurityManagerNg_Info ZVBhv_SecurityManager::m_StackNotify[SM_MAX_NOTIFY];
int32_t ZVBhv_SecurityManager::m_StackNum = 0;
sSMWARNING ZVBhv_SecurityManager::m_StackWarningZV[SM_MAX_WARNINGS];
int32_t ZVBhv_SecurityManager::m_StackWarningNum = 0;
float ZVBhv_SecurityManager::m_AlertDuration = 12.0f;
int32_t ZVBhv_SecurityManager::m_GlobalAlertLevel = 0;
int32_t ZVBhv_SecurityManager::m_GlobalAlertLevelEx = 0;
float ZVBhv_SecurityManager::m_GlobalCoefAlertLevel = 0.0f;
uint32_t ZVBhv_SecurityManager::m_sFlags = 0;

namespace {

constexpr float kDefaultAlertDuration = 12.0f;
// The difficulty setting that scales the alert period.
constexpr int kDifficultyAlertDuration = 20;

// The share of the period holding `age` still to run.
float PeriodLeft(float age, float period) {
    // The whole periods already passed are taken off first: at age 15 with a period of 12, k is 1,
    // 3 seconds of the second period have run and 0.75 is left.
    const float k = std::trunc(age / period);
    return std::max(0.0f, 1.0f - (age - k * period) / period);
}

} // namespace

// Goes through a local buffer so that `out` changes by whole words only. A payload of 10 bytes
// with room for 3 words reads 10 bytes, copies 2 words and drops the last 2 bytes.
unsigned zvbuSetupWords(sUFO* ufo, unsigned payload, void* out, unsigned words) {
    uint32_t read[4] = {};
    const unsigned cap = std::min(words, 4u) * 4u;
    const unsigned bytes = std::min(payload, cap);
    if (bytes) {
        ufoReadPieces(ufo, read, bytes, 4, sizeof read);
    }
    ufoSkipChunk(ufo);
    const unsigned whole = bytes / 4;
    std::memcpy(out, read, whole * 4);
    return whole;
}

void* CreateObjectZVBhv_SecurityManager(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_SecurityManager>(object);
}

void SetupLoadZVBhv_SecurityManager(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_SecurityManager*>(bhvInstance(object))) {
        bhv->ZVBhv_SecurityManager::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_SecurityManager(sQENOBJECT*, sUFO*, int) {}

// Building a manager also empties the report and warning stacks of the class, clears the global
// alert values and restores the default period. The manager list and the static flags stay as they
// are.
ZVBhv_SecurityManager::ZVBhv_SecurityManager(sQENOBJECT* object)
    : ZVBhv_Linker(object), AlertLevel(SM_ALERT_NONE), AlertCoef(0.0f), Current{}, WarningCount(0),
      DecayDeadline(0.0f), pFirstRegistered(nullptr), SMFlags(0), pLinked(nullptr),
      ScriptFunction(0), pLockedTarget(nullptr), LinkUids{} {
    for (int i = 0; i < SM_LINKS; ++i) {
        Inputs[i].Object = nullptr;
        Outputs[i].Object = nullptr;
    }
    Current.Age = SM_AGE_EMPTY;
    Current.EntityType = SM_ENTITY_EMPTY;
    m_StackNum = 0;
    m_AlertDuration = kDefaultAlertDuration;
    m_StackWarningNum = 0;
    m_GlobalAlertLevel = 0;
    m_GlobalAlertLevelEx = 0;
    m_GlobalCoefAlertLevel = 0.0f;
}

ZVBhv_SecurityManager::~ZVBhv_SecurityManager() = default;

// Chunks may come in any order. Link words are stored as they are, UIDs in pointer form, and must
// not be followed before they are resolved; LinkUids keeps the numbers for ResolveLinks to report.
void ZVBhv_SecurityManager::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        uint32_t words[SM_LINKS] = {};
        switch (h.id) {
            case 3:
            case 6: {
                sREF* refs = h.id == 3 ? Inputs : Outputs;
                uint32_t* uids = h.id == 3 ? LinkUids[0] : LinkUids[1];
                const unsigned n = zvbuSetupWords(ufo, h.size, words, SM_LINKS);
                for (unsigned i = 0; i < n; ++i) {
                    refs[i].Object = ConsolePtr<sQENOBJECT>::fromWord(words[i]);
                    uids[i] = words[i];
                }
                break;
            }
            case 4:
                if (zvbuSetupWords(ufo, h.size, words, 1)) {
                    pLinked = ConsolePtr<sQENOBJECT>::fromWord(words[0]);
                }
                break;
            case 5:
                zvbuSetupWords(ufo, h.size, &ScriptFunction, 1);
                break;
            default:
                ufoSkipChunk(ufo);
                break;
        }
    }
    ufoEndMaster(ufo);
}

int ZVBhv_SecurityManager::GetObjectRefs(uint32_t* list) {
    int count = ZVBhv_Linker::GetObjectRefs(list);
    for (int i = SM_LINKS - 1; i >= 0; --i) {
        count = AddObjectRef(list, count, &Inputs[i].Object);
        count = AddObjectRef(list, count, &Outputs[i].Object);
    }
    return AddObjectRef(list, count, &pLinked);
}

int ZVBhv_SecurityManager::GetVseSymbolRefs(uint32_t* list) {
    const int count = ZVBhv_Linker::GetVseSymbolRefs(list);
    if (count < 0 || count >= BHV_MAX_OBJECT_REFS) {
        return count;
    }
    list[count] = hostAddr(&ScriptFunction);
    return count + 1;
}

ZVBhv_SecurityManager* ZVBhv_SecurityManager::Of(sQENOBJECT* object, const char** why) {
    const char* reason = nullptr;
    ZVBhv_Basic* bhv = nullptr;
    if (!object) {
        reason = "Bad Object";
    } else if (!(bhv = zvbuBehaviourOf(object))) {
        reason = "No Bhv";
    } else if (!bhv->IsKindOf(UCID)) {
        reason = "Bad Bhv";
    }
    if (why) {
        *why = reason;
    }
    return reason ? nullptr : static_cast<ZVBhv_SecurityManager*>(bhv);
}

ZVBhv_SecurityManager* ZVBhv_SecurityManager::GetAt(long i) {
    return i >= 0 && i < nSMs ? pSMs[i].get() : nullptr;
}

// --- Reports ----------------------------------------------------------------------------------

bool ZVBhv_SecurityManager::IsMoreImportant(tSecurityManagerNg_Info* a,
                                            tSecurityManagerNg_Info* b) {
    // Less than a second apart, the lower kind wins; otherwise the younger report does. With a at
    // age 1.6 and kind 3 against b at 1.0 and kind 5, a wins although older; at age 2.5 it would
    // lose. Equal age and kind give false, so the report already held stays.
    const float d = a->Age - b->Age;
    if (std::fabs(d) < 1.0f && a->EntityType != b->EntityType) {
        return a->EntityType < b->EntityType;
    }
    return d < 0.0f;
}

// Ends the lock but leaves Current.pTarget, so callers must replace or clear it. The field is
// emptied before the unlock, so a nested call would find nothing to release.
void ZVBhv_SecurityManager::ReleaseTarget() {
    if (ZVBhv_Basic* locked = pLockedTarget) {
        pLockedTarget = nullptr;
        locked->BhvUnlock(this);
    }
}

// The object of the current report is kept from being destroyed while it is held.
void ZVBhv_SecurityManager::Retarget(sQENOBJECT* target) {
    // Compares with the report still held, so it has to run before Current is overwritten. After
    // the copy both targets would match, the old lock would stay and the new target would go
    // unlocked.
    if (target == Current.pTarget.get()) {
        return;
    }
    ReleaseTarget();
    if (ZVBhv_Basic* bhv = zvbuBehaviourOf(target)) {
        bhv->BhvLock(this);
        pLockedTarget = bhv;
    }
}

// The report replaces the current one only if it is more important, the level can rise here but
// not fall, and the report goes to the stack in either case.
SECURITYMANAGER_ALERT_TYPE ZVBhv_SecurityManager::NotifyDetection(tSecurityManagerNg_Info* report) {
    if (IsMoreImportant(report, &Current)) {
        Retarget(report->pTarget);
        Current = *report;
        // Deadlines are measured against the report's age, not a clock, so a report of age 0 holds
        // the level for one full period.
        DecayDeadline = m_AlertDuration;
    }
    if (AlertLevel < report->Level) {
        AlertLevel = report->Level;
        CallScript(AlertLevel);
        SendAlertLevel(1);
        StackWarningClrSecMng();
    }
    StackPush(report);
    return AlertLevel;
}

// Called from the sending manager's OnUpdate. It overwrites the state without asking
// IsMoreImportant, so the level can fall as well as rise, and the script function runs on each
// call. The linked object gets no event.
SECURITYMANAGER_ALERT_TYPE
ZVBhv_SecurityManager::SMNotifyDetection(tSecurityManagerNg_Info* report) {
    const float period = m_AlertDuration;
    const float k = std::trunc(report->Age / period);
    // The end of the period that holds the age: at 15 with a period of 12, k is 1 and the deadline
    // 24.
    DecayDeadline = (k + 1.0f) * period;
    AlertLevel = report->Level;
    CallScript(AlertLevel);
    AlertCoef = PeriodLeft(report->Age, period);
    StackWarningClrSecMng();
    Retarget(report->pTarget);
    Current = *report;
    return AlertLevel;
}

void ZVBhv_SecurityManager::CallScript(SECURITYMANAGER_ALERT_TYPE level) {
    if (ScriptFunction) {
        vseThreadCall(ScriptFunction, "i", 1, int32_t(level));
    }
}

// Activation goes out on a rise, from 1 to 2 as well, but deactivation only when the level reaches
// 0; the step from 2 to 1 sends nothing.
void ZVBhv_SecurityManager::SendAlertLevel(int on) {
    if (pLinked) {
        qenEV_Send(pLinked, on ? QEN_EVENT_ACTIVATE : QEN_EVENT_DEACTIVATE, pObject, 0, 0);
    }
}

// --- Frame ------------------------------------------------------------------------------------

void ZVBhv_SecurityManager::OnUpdate(float dt) {
    ZVBhv_Linker::OnUpdate(dt);
    // The period is shared, so the first manager to update scales it and clears the flag for those
    // after it. A period of 12 with a factor of 1.5 becomes 18.
    if (m_sFlags & SM_SFLAG_SCALEDURATION) {
        m_sFlags &= ~SM_SFLAG_SCALEDURATION;
        if (m_AlertDuration > 0.0f) {
            // The factor is the level script's: one that would leave no usable period is
            // refused, and the period stays as it was.
            const float scaled =
                m_AlertDuration * ZVBhv_GameManager::DifficultySetting[kDifficultyAlertDuration];
            if (std::isfinite(scaled) && scaled > 0.0f) {
                m_AlertDuration = scaled;
            } else {
                hlpERROR("\"ZVBhv_SecurityManager\": difficulty factor %g refused, alert "
                         "period stays %g s",
                         double(ZVBhv_GameManager::DifficultySetting[kDifficultyAlertDuration]),
                         double(m_AlertDuration));
            }
        }
    }
    if (ZVBhv_GameManager::GetFreeze()) {
        return;
    }

    int highest = SM_ALERT_NONE;
    bool fetched = false;
    tSecurityManagerNg_Info best{};
    for (int i = SM_LINKS - 1; i >= 0; --i) {
        ZVBhv_SecurityManager* input = Inputs[i].Manager;
        if (!input) {
            continue;
        }
        highest = std::max<int>(highest, input->GetAlertLevel());
        if (highest > SM_ALERT_NONE) {
            tSecurityManagerNg_Info info;
            input->GetAlertInfo(&info);
            // The first report is taken without a comparison, because `best` starts zeroed and its
            // age of 0 would pass for a brand-new report.
            if (!fetched || IsMoreImportant(&info, &best)) {
                best = info;
            }
            fetched = true;
        }
    }
    if (fetched && IsMoreImportant(&best, &Current)) {
        Retarget(best.pTarget);
        Current = best;
    }

    const float period = m_AlertDuration;
    if (AlertLevel < highest) {
        AlertLevel = SECURITYMANAGER_ALERT_TYPE(highest);
        DecayDeadline = period;
        CallScript(AlertLevel);
        SendAlertLevel(1);
        StackWarningClrSecMng();
    } else if (AlertLevel > SM_ALERT_NONE && DecayDeadline < Current.Age) {
        // With a period of 12 and a level 2 report that began at age 0, the level drops to 1 once
        // the age passes 12, the deadline moves to 24, and past 24 it drops to 0.
        AlertLevel = SECURITYMANAGER_ALERT_TYPE(AlertLevel - 1);
        DecayDeadline += period;
        CallScript(AlertLevel);
        if (AlertLevel > SM_ALERT_NONE) {
            AlertCoef = 1.0f;
        } else {
            SendAlertLevel(0);
            AlertCoef = 0.0f;
            ReleaseTarget();
            // Cleared together with the lock. Left in place, it would make Retarget treat the next
            // report on the same object as already locked.
            Current.pTarget = nullptr;
        }
    } else if (AlertLevel > SM_ALERT_NONE) {
        AlertCoef = PeriodLeft(Current.Age, period);
    }

    // The outputs receive Current, so it must carry the manager's own level, not the one the
    // report came with.
    Current.Level = AlertLevel;
    if (AlertLevel <= SM_ALERT_NONE) {
        return;
    }
    for (int i = SM_LINKS - 1; i >= 0; --i) {
        if (ZVBhv_SecurityManager* output = Outputs[i].Manager) {
            output->SMNotifyDetection(&Current);
        }
    }
    // The hold works by returning before the age moves on: an age that stands still cannot pass
    // the deadline. Once the flag is cleared, ageing resumes with the next update.
    if ((SMFlags & SM_FLAG_HOLD) && AlertLevel == SM_ALERT_RAISED) {
        // Without a registered component nothing is active: the hold ends.
        ZVBhv_SecurityComponent* first = pFirstRegistered;
        if (!first || !first->HasOneSCActive()) {
            SMFlags &= ~SM_FLAG_HOLD;
        }
        return;
    }
    Current.Age += dt;
}

// Folds the listed managers into the global values. If both of two managers are at level 0 and one
// holds warnings, the level is 0 and the extended level -1; if one is at level 1, both values are
// 1 whatever the warnings.
SECURITYMANAGER_ALERT_TYPE ZVBhv_SecurityManager::CalculateAlertLevel() {
    if (m_sFlags & SM_SFLAG_NOALERT) {
        m_GlobalAlertLevel = 0;
        m_GlobalAlertLevelEx = 0;
        m_GlobalCoefAlertLevel = 0.0f;
        return SM_ALERT_NONE;
    }
    int level = SM_ALERT_NONE;
    float coef = SM_COEF_NONE;
    int warned = 0;
    for (int64_t i = nSMs - 1; i >= 0; --i) {
        ZVBhv_SecurityManager* m = pSMs[i];
        coef = std::max(coef, m->GetAlertLevelCoef());
        level = std::max<int>(level, m->GetAlertLevel());
        warned += m->IsWarning() != 0 ? 1 : 0;
    }
    m_GlobalAlertLevel = level;
    m_GlobalCoefAlertLevel = coef;
    m_GlobalAlertLevelEx = level == SM_ALERT_NONE && warned > 0 ? SM_ALERT_WARNING : level;
    return SECURITYMANAGER_ALERT_TYPE(m_GlobalAlertLevelEx);
}

void ZVBhv_SecurityManager::SetNoAlert(unsigned on) {
    m_sFlags = on ? (m_sFlags | SM_SFLAG_NOALERT) : (m_sFlags & ~SM_SFLAG_NOALERT);
}

bool ZVBhv_SecurityManager::SetAlertDuration(float seconds) {
    // A period of 0, below or not finite would divide every deadline by nothing.
    if (!std::isfinite(seconds) || seconds <= 0.0f) {
        return false;
    }
    // The unscaled value stands until the next OnUpdate. Deadlines already set are not recomputed.
    m_AlertDuration = seconds;
    m_sFlags |= SM_SFLAG_SCALEDURATION;
    return true;
}

// Calls no script and sends no event. Both stacks belong to the class, so resetting one manager
// also drops the reports and warnings of the others.
void ZVBhv_SecurityManager::Reset() {
    AlertLevel = SM_ALERT_NONE;
    AlertCoef = 0.0f;
    DecayDeadline = 0.0f;
    WarningCount = 0;
    Current.Age = SM_AGE_EMPTY;
    m_StackNum = 0;
    StackWarningInit();
}

void ZVBhv_SecurityManager::GlobalReset() {
    m_GlobalAlertLevel = 0;
    m_GlobalAlertLevelEx = 0;
    m_GlobalCoefAlertLevel = 0.0f;
    for (int64_t i = nSMs - 1; i >= 0; --i) {
        pSMs[i]->Reset();
    }
}

// --- Stacks -----------------------------------------------------------------------------------

void ZVBhv_SecurityManager::StackPush(tSecurityManagerNg_Info* report) {
    if (m_StackNum < SM_MAX_NOTIFY) {
        m_StackNotify[m_StackNum++] = *report;
    }
}

// Emptied whole: no manager keeps a count for an entry that is gone.
void ZVBhv_SecurityManager::StackWarningInit() {
    for (int i = 0; i < m_StackWarningNum; ++i) {
        if (ZVBhv_SecurityManager* m = m_StackWarningZV[i].pManager) {
            m->WarningCount = 0;
        }
    }
    m_StackWarningNum = 0;
}

// Closes the gap but leaves m_StackWarningNum alone, so the caller must lower it afterwards. With
// 4 entries and i at 1, entries 2 and 3 move to 1 and 2, and slot 3 keeps a stale copy.
void ZVBhv_SecurityManager::StackWarningDestroyEntry(unsigned i) {
    for (unsigned j = i; j + 1 < unsigned(m_StackWarningNum) && j + 1 < SM_MAX_WARNINGS; ++j) {
        m_StackWarningZV[j] = m_StackWarningZV[j + 1];
    }
}

// A behaviour has one entry at most for all managers together: if it is already listed, a second
// manager gets neither an entry nor a higher count.
void ZVBhv_SecurityManager::SetWarning(ZVBehaviour* bhv) {
    for (int i = 0; i < m_StackWarningNum; ++i) {
        if (m_StackWarningZV[i].pBehaviour.get() == bhv) {
            return;
        }
    }
    if (m_StackWarningNum >= SM_MAX_WARNINGS) {
        hlpERROR("\"ZVBhv_SecurityManager\": more than %d warnings, the one of object %u refused",
                 SM_MAX_WARNINGS, bhv ? bhv->GetObject()->UID : 0u);
        return;
    }
    m_StackWarningZV[m_StackWarningNum++] = {bhv, this};
    ++WarningCount;
}

// The count that goes down is that of the manager the entry named, whichever manager clears it.
void ZVBhv_SecurityManager::ClrWarning(ZVBehaviour* bhv) {
    for (int i = m_StackWarningNum - 1; i >= 0; --i) {
        if (m_StackWarningZV[i].pBehaviour.get() == bhv) {
            ZVBhv_SecurityManager* named = m_StackWarningZV[i].pManager;
            StackWarningDestroyEntry(unsigned(i));
            --m_StackWarningNum;
            if (named) {
                --named->WarningCount;
            }
            return;
        }
    }
}

// Walks backwards because a removal moves the later entries down by one; those have been looked at
// already, so none is skipped.
void ZVBhv_SecurityManager::StackWarningClrSecMng() {
    for (int i = m_StackWarningNum - 1; i >= 0; --i) {
        if (m_StackWarningZV[i].pManager.get() == this) {
            StackWarningDestroyEntry(unsigned(i));
            --m_StackWarningNum;
            --WarningCount;
        }
    }
}

// Adds at the head of a list linked through the components. The component must not be in it yet:
// passing the current head again would make it its own successor.
void ZVBhv_SecurityManager::RegisterSC(ZVBhv_SecurityComponent* component) {
    component->pNextRegistered = pFirstRegistered;
    component->pPrevRegistered = nullptr;
    if (ZVBhv_SecurityComponent* head = pFirstRegistered) {
        head->pPrevRegistered = component;
    }
    pFirstRegistered = component;
}

// --- Checks and lifecycle ---------------------------------------------------------------------

int ZVBhv_SecurityManager::OnAutocheck(unsigned char* message) {
    // Reads the links as raw UIDs, so it fits only the time before they are resolved. The outputs
    // are not tested. `message` needs room for 11 bytes, the longest reason with its terminator.
    for (int i = SM_LINKS - 1; i >= 0; --i) {
        const uint32_t uid = Inputs[i].Object.word();
        if (!uid) {
            continue;
        }
        const char* why = nullptr;
        if (!Of(qenOB_FindByUID(uid), &why)) {
            std::strcpy(reinterpret_cast<char*>(message), why);
            return 0;
        }
    }
    return 1;
}

void ZVBhv_SecurityManager::ResolveLinks(sREF (&refs)[SM_LINKS], const uint32_t (&uids)[SM_LINKS],
                                         const char* what) {
    for (int i = 0; i < SM_LINKS; ++i) {
        sQENOBJECT* object = refs[i].Object;
        // A slot with neither object nor UID was never linked and passes without a trace; one with
        // a UID but no object is reported below.
        if (!object && !uids[i]) {
            continue;
        }
        const char* why = nullptr;
        ZVBhv_SecurityManager* manager = Of(object, &why);
        if (!manager) {
            hlpERROR("\"ZVBhv_SecurityManager\": %s %d (UID 0x%08x) of object %u: %s, dropped",
                     what, i + 1, uids[i], pObject->UID, why);
        }
        // Written on failure too: the slot still holds an object, and reading that as a manager
        // later would use the wrong type.
        refs[i].Manager = manager;
    }
}

void ZVBhv_SecurityManager::OnStartGame() {
    AlertLevel = SM_ALERT_NONE;
    AlertCoef = 0.0f;
    Current.Level = SM_ALERT_NONE;
    Current.pTarget = nullptr;
    WarningCount = 0;
    DecayDeadline = 0.0f;
    Current.Age = SM_AGE_EMPTY;
    Current.EntityType = SM_ENTITY_EMPTY;
    ZVBhv_Linker::OnStartGame();
    if (!pParent) {
        SetMoveable(0);
    }
    ResolveLinks(Inputs, LinkUids[0], "input manager");
    ResolveLinks(Outputs, LinkUids[1], "output manager");
    // A manager beyond the table still runs and serves its links, but CalculateAlertLevel and
    // GlobalReset pass it by.
    if (nSMs < SM_MAX_MANAGERS) {
        pSMs[nSMs++] = this;
    } else {
        hlpERROR("\"ZVBhv_SecurityManager\": more than %d managers, object %u left out of the "
                 "global alert level",
                 SM_MAX_MANAGERS, pObject->UID);
    }
    m_sFlags |= SM_SFLAG_SCALEDURATION;
    SMFlags &= ~SM_FLAG_HOLD;
}

int ZVBhv_SecurityManager::OnAfterLoad() {
    ZVBhv_Linker::OnAfterLoad();
    SetMoveable(1);
    return 1;
}

// Clears the components' pointers and the links of listed managers. A manager that has ended is
// out of pSMs, so its links, objects again by then, are not misread as managers.
void ZVBhv_SecurityManager::ForgetEverywhere() {
    for (ZVBhv_SecurityComponent* c = ZVBhv_SecurityComponent::pFirstComponent; c;
         c = c->GetNextComponent()) {
        c->ForgetManager(this);
    }
    for (int64_t i = 0; i < nSMs; ++i) {
        ZVBhv_SecurityManager* m = pSMs[i];
        for (int l = 0; l < SM_LINKS; ++l) {
            if (m->Inputs[l].Manager.get() == this) {
                m->Inputs[l].Manager = nullptr;
            }
            if (m->Outputs[l].Manager.get() == this) {
                m->Outputs[l].Manager = nullptr;
            }
        }
    }
}

void ZVBhv_SecurityManager::OnEndGame() {
    SetMoveable(1);
    ReleaseTarget();
    Current.pTarget = nullptr;
    ZVBhv_Linker::OnEndGame();
    // The framework turns the references back into UIDs from their objects.
    for (int i = 0; i < SM_LINKS; ++i) {
        for (sREF* r : {&Inputs[i], &Outputs[i]}) {
            // Taken into a local first, because Manager and Object share the same storage.
            ZVBhv_SecurityManager* m = r->Manager;
            r->Object = m ? m->GetObject() : nullptr;
        }
    }
    // Taken out where it was listed, so an end in the middle of a level leaves the others.
    for (int64_t i = 0; i < nSMs; ++i) {
        if (pSMs[i].get() == this) {
            std::copy(pSMs + i + 1, pSMs + nSMs, pSMs + i);
            pSMs[--nSMs] = nullptr;
            break;
        }
    }
    // Its warnings go with it, so no later clear reaches its count.
    StackWarningClrSecMng();
    // While the whole level ends, each manager turns back its own links. Clearing them here would
    // leave managers still waiting for OnEndGame with null links and no object to go back to.
    const bool levelEnds = qenEngine && (qenEngine->Flags & QEN_ENFLAG_ENDPASS);
    if (!levelEnds) {
        ForgetEverywhere();
    }
    pFirstRegistered = nullptr;
}
