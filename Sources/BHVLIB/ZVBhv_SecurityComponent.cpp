/*
 * Keeps security components tied to their managers over the course of a level. Setup leaves UIDs
 * in the two manager fields; start game turns them into pointers, registers the component with its
 * local manager and puts it on the global list. End game undoes the links and writes the UIDs
 * back, so a later start can resolve them again. Detections go out to the notified manager, while
 * alert level and last target are read from the local one.
 */
#include "BHVLIB/ZVBhv_SecurityComponent.h"

#include <cmath>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "BHVLIB/ZVBhv_Utils.h"
#include "BHVLIB/ZVBhv_UtilsSpawn.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Ufo.h"

sQENZVCLASS ZVBhv_SecurityComponent::UCID = bhvMakeClass(
    BHVCLASS_SecurityComponent, &ZVBhv_Linker::UCID, CreateObjectZVBhv_SecurityComponent,
    SetupLoadZVBhv_SecurityComponent, SetupSaveZVBhv_SecurityComponent,
    bhvClassInfo[BHVCLASS_SecurityComponent].TypeMask);

// Head of the global list; the component started last comes first.
ConsolePtr<ZVBhv_SecurityComponent> ZVBhv_SecurityComponent::pFirstComponent = nullptr;

namespace {

// The entity type of a script's alarm: below the player's in importance.
constexpr int32_t kScriptAlarmEntity = 1;

} // namespace

void* CreateObjectZVBhv_SecurityComponent(sQENOBJECT* object) {
    return bhvCreate<ZVBhv_SecurityComponent>(object);
}

void SetupLoadZVBhv_SecurityComponent(sQENOBJECT* object, sUFO* ufo) {
    if (auto* bhv = static_cast<ZVBhv_SecurityComponent*>(bhvInstance(object))) {
        bhv->ZVBhv_SecurityComponent::SetupLoad(ufo);
    }
}

void SetupSaveZVBhv_SecurityComponent(sQENOBJECT*, sUFO*, int) {}

ZVBhv_SecurityComponent* zvbuSpawnSecurityComponent(MTH_VECTOR3* position) {
    // Handed to zvbuSpawnBegin as its placing step; with a null position it leaves the object's
    // position alone.
    auto place = [position](sQENOBJECT* object) {
        if (position) {
            object->pVTable->SetPosition(object, position);
        }
    };
    ZVBhv_Basic* bhv = zvbuSpawnBegin({QEN_OBJECT_XNODE, ZVBU_TAG_OTHER, ZVBU_PRIORITY_NONE},
                                      nullptr, ZVBhv_SecurityComponent::UCID, place);
    if (!bhv) {
        return nullptr;
    }
    zvbuSpawnFinish(bhv, ZVBU_SPAWNSTATE_NONE, false);
    return static_cast<ZVBhv_SecurityComponent*>(bhv);
}

// The listed flag only marks the component for the global list; OnStartGame does the linking.
ZVBhv_SecurityComponent::ZVBhv_SecurityComponent(sQENOBJECT* object)
    : ZVBhv_Linker(object), pLocalManager(nullptr), pNotifiedManager(nullptr),
      pPrevComponent(nullptr), pNextComponent(nullptr), pPrevRegistered(nullptr),
      pNextRegistered(nullptr), SCFlags(SC_FLAG_LISTED), JamTime(0.0f), MapBandAbove(SC_MAP_BAND),
      MapBandBelow(SC_MAP_BAND) {}

ZVBhv_SecurityComponent::~ZVBhv_SecurityComponent() = default;

void ZVBhv_SecurityComponent::SetupLoad(sUFO* ufo) {
    sUFO_ChunkHeader h;
    while (ufoMoreChunks(ufo) && ufoGetChunkHeader(ufo, &h)) {
        if (h.id == 1) {
            // Starts from the present words, so a word the helper leaves untouched keeps its
            // value. These are UIDs stored in pointer fields and must not be followed before
            // OnStartGame.
            uint32_t uids[2] = {pLocalManager.word(), pNotifiedManager.word()};
            zvbuSetupWords(ufo, h.size, uids, 2);
            pLocalManager = ConsolePtr<ZVBhv_SecurityManager>::fromWord(uids[0]);
            pNotifiedManager = ConsolePtr<ZVBhv_SecurityManager>::fromWord(uids[1]);
        } else if (h.id == 2 || h.id == 3) {
            float band = 0.0f;
            // Without a value the band set before stays in force.
            if (!zvbuSetupWords(ufo, h.size, &band, 1)) {
                continue;
            }
            // A band that is not a number would keep the component off the map at every height.
            if (!std::isfinite(band)) {
                hlpERROR("\"ZVBhv_SecurityComponent\": map band %g of object %u refused",
                         double(band), pObject->UID);
            } else {
                (h.id == 2 ? MapBandAbove : MapBandBelow) = band;
            }
        } else {
            ufoSkipChunk(ufo);
        }
    }
    ufoEndMaster(ufo);
}

namespace {

// The manager a setup UID names; null (traced) when it names something else.
ZVBhv_SecurityManager* ResolveManager(uint32_t uid, const char* what, sQENOBJECT* self) {
    // UID 0 means that no manager was named, so it gives null without an error.
    if (!uid) {
        return nullptr;
    }
    const char* why = nullptr;
    ZVBhv_SecurityManager* manager = ZVBhv_SecurityManager::Of(qenOB_FindByUID(uid), &why);
    if (!manager) {
        hlpERROR("\"ZVBhv_SecurityComponent\": %s manager (UID 0x%08x) of object %u: %s, dropped",
                 what, uid, self->UID, why);
    }
    return manager;
}

} // namespace

void ZVBhv_SecurityComponent::OnStartGame() {
    JamTime = 0.0f;
    // Set on every start, so a SetFreezeState(0) from an earlier run does not carry over.
    SCFlags |= SC_FLAG_FREEZES;
    ZVBhv_Linker::OnStartGame();
    // The field's word is read as a UID and then overwritten with the resolved pointer, or null.
    pLocalManager = ResolveManager(pLocalManager.word(), "local", pObject);
    // The flag keeps a component from entering the manager's chain twice.
    if (ZVBhv_SecurityManager* local = pLocalManager; local && !(SCFlags & SC_FLAG_REGISTERED)) {
        local->RegisterSC(this);
        SCFlags |= SC_FLAG_REGISTERED;
    }
    pNotifiedManager = ResolveManager(pNotifiedManager.word(), "notified", pObject);
    if (SCFlags & SC_FLAG_LISTED) {
        // Pushed at the front: if A starts and then B, the list reads B, A.
        pPrevComponent = nullptr;
        pNextComponent = pFirstComponent;
        if (ZVBhv_SecurityComponent* head = pFirstComponent) {
            head->pPrevComponent = this;
        }
        pFirstComponent = this;
    }
}

// Its neighbours are joined, so a component leaving the middle of the chain leaves it whole.
void ZVBhv_SecurityComponent::UnlinkRegistered() {
    // Without a predecessor the component may be the chain's head, which the manager holds, so the
    // manager's head moves on to the next one. pLocalManager must therefore still be a real
    // pointer when this runs.
    ZVBhv_SecurityComponent* prev = pPrevRegistered;
    ZVBhv_SecurityComponent* next = pNextRegistered;
    if (prev) {
        prev->pNextRegistered = next;
    } else if (ZVBhv_SecurityManager* local = pLocalManager;
               local && local->GetFirstRegistered() == this) {
        local->SetFirstRegistered(next);
    }
    if (next) {
        next->pPrevRegistered = prev;
    }
    pPrevRegistered = nullptr;
    pNextRegistered = nullptr;
    SCFlags &= ~SC_FLAG_REGISTERED;
}

void ZVBhv_SecurityComponent::OnEndGame() {
    ZVBhv_Linker::OnEndGame();
    // Has to come before the loop below, which turns pLocalManager back into a UID that can't be
    // followed.
    if (SCFlags & SC_FLAG_REGISTERED) {
        UnlinkRegistered();
    }
    // A missing manager is stored as 0, which ResolveManager takes as none at the next start.
    for (ConsolePtr<ZVBhv_SecurityManager>* m : {&pLocalManager, &pNotifiedManager}) {
        ZVBhv_SecurityManager* manager = *m;
        *m = ConsolePtr<ZVBhv_SecurityManager>::fromWord(manager ? manager->GetObject()->UID : 0u);
    }
    // The flag itself stays set, so the next OnStartGame lists the component again.
    if (SCFlags & SC_FLAG_LISTED) {
        ZVBhv_SecurityComponent* prev = pPrevComponent;
        ZVBhv_SecurityComponent* next = pNextComponent;
        if (prev) {
            prev->pNextComponent = next;
        } else if (pFirstComponent.get() == this) {
            pFirstComponent = next;
        }
        if (next) {
            next->pPrevComponent = prev;
        }
        pPrevComponent = nullptr;
        pNextComponent = nullptr;
    }
}

// The same manager may fill both roles, so each field is tested by itself. Unlinking comes before
// the local field is cleared, because it may have to move that manager's chain head.
void ZVBhv_SecurityComponent::ForgetManager(ZVBhv_SecurityManager* manager) {
    if (pLocalManager.get() == manager) {
        if (SCFlags & SC_FLAG_REGISTERED) {
            UnlinkRegistered();
        }
        pLocalManager = nullptr;
    }
    if (pNotifiedManager.get() == manager) {
        pNotifiedManager = nullptr;
    }
}

// Jamm adds up, so jams of 2 and 3 seconds last 5. The countdown stops at exactly 0 because
// IsJammed compares with 0: with 0.02 left and a dt of 0.03 the time would be -0.01 and still
// count as jammed.
void ZVBhv_SecurityComponent::OnUpdate(float dt) {
    ZVBhv_Linker::OnUpdate(dt);
    JamTime -= dt;
    if (JamTime < 0.0f) {
        JamTime = 0.0f;
    }
}

// Asks this component and then those behind it in the registered chain, one call deeper for each.
// Components ahead of it are not asked, so a question about the whole chain has to start at its
// head.
bool ZVBhv_SecurityComponent::HasOneSCActive() {
    if (IsSCActive()) {
        return true;
    }
    ZVBhv_SecurityComponent* next = pNextRegistered;
    return next && next->HasOneSCActive();
}

// Nothing is reported while the game is frozen, even by a component whose own freeze flag is off.
// Without a notified manager the detection is dropped. The perceived distance is not part of the
// report.
void ZVBhv_SecurityComponent::NotifyDetection(sZVBHVDETECTORINFO* info) {
    if (ZVBhv_GameManager::GetFreeze()) {
        return;
    }
    ZVBhv_SecurityManager* notified = pNotifiedManager;
    if (!notified) {
        return;
    }
    tSecurityManagerNg_Info report{};
    report.Level = SM_ALERT_HIGH;
    report.pSource = this;
    report.Age = 0.0f;
    report.AlarmType = info->AlarmType;
    report.Position = info->Position;
    report.EntityType = info->EntityType;
    report.pTarget = info->pTarget;
    notified->NotifyDetection(&report);
}

// Without a local manager the answer is no alert.
SECURITYMANAGER_ALERT_TYPE ZVBhv_SecurityComponent::GetAlertLevel() {
    ZVBhv_SecurityManager* local = pLocalManager;
    return local ? local->GetAlertLevel() : SM_ALERT_NONE;
}

// Without a local manager out is left untouched, so the caller should give it a value first.
void ZVBhv_SecurityComponent::GetLastTarget(MTH_VECTOR3& out) {
    if (ZVBhv_SecurityManager* local = pLocalManager) {
        local->GetLastTarget(out);
    }
}

// Needs both the game's freeze and the component's own flag.
int ZVBhv_SecurityComponent::IsFreezed() const {
    return ZVBhv_GameManager::GetFreeze() && (SCFlags & SC_FLAG_FREEZES) ? 1 : 0;
}

// Zero and negative values both clear the flag.
void ZVBhv_SecurityComponent::SetFreezeState(int on) {
    SCFlags = on > 0 ? (SCFlags | SC_FLAG_FREEZES) : (SCFlags & ~SC_FLAG_FREEZES);
}

// Reaches only components on the global list, that is between their start and end game. One that
// starts later has its flag set again by OnStartGame.
void ZVBhv_SecurityComponent::SetFreezeAll(int on) {
    for (ZVBhv_SecurityComponent* c = pFirstComponent; c; c = c->pNextComponent) {
        c->SetFreezeState(on);
    }
}

// Goes straight to the given manager, without the freeze test in the component's NotifyDetection.
// No component perceived anything, so the manager itself is entered as the source.
int ZVBhv_SecurityComponent::TriggerAlarm(MTH_VECTOR3* position, sQENOBJECT* target,
                                          ZVBHV_ALARM_TYPE type, sQENOBJECT* manager) {
    ZVBhv_SecurityManager* m = ZVBhv_SecurityManager::Of(manager);
    if (!m || !position) {
        return 0;
    }
    tSecurityManagerNg_Info report{};
    report.Level = SM_ALERT_HIGH;
    report.pSource = m;
    report.Age = 0.0f;
    report.AlarmType = type;
    report.Position = *position;
    report.EntityType = kScriptAlarmEntity;
    report.pTarget = target;
    m->NotifyDetection(&report);
    return 1;
}
