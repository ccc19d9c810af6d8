/*
 * Connects behaviours to the engine's events. The constructor hooks BhvZV_bhvfnc into the object's
 * slot; that function answers some events itself, does extra work around others and hands the rest
 * to OnEvent, which calls the matching handler. Around a game it also converts the object
 * references a behaviour lists, from UIDs to addresses before the start handler and back after the
 * end handler. BHVSendEvent is a shorter way in that calls a few handlers directly. The reference
 * table, the last sender, the time coefficient and the head of the map drawing list are shared by
 * all behaviours.
 */
#include "BHVLIB/ZVBehaviour.h"

#include <cstring>

#include "BHVLIB/BhvClassIds.h"
#include "BHVLIB/ZVBhv_Basic.h"
#include "BHVLIB/ZVBhv_GameManager.h"
#include "CORE/BLib/Hlp.h"

sQENZVCLASS ZVBehaviour::UCID =
    bhvMakeClass(BHVCLASS_ZVBehaviour, nullptr, nullptr, ZVBehaviour::SetupLoad,
                 ZVBehaviour::SetupSave, 0xffffffff, "~Base behaviour class");
float ZVBehaviour::TElapseCoef = 1.0f;
sQENOBJECT* ZVBehaviour::pLastSender = nullptr;
ZVBehaviour* ZVBehaviour::pFirstDrawInMapBhv = nullptr;

namespace {

// Shared by every instance, used only for the length of one start or end event.
uint32_t gObjectRefs[BHV_MAX_OBJECT_REFS];
// Needed because a refused AddObjectRef returns the count unchanged, which alone would not show
// that a field was left out.
bool gObjectRefsRefused;

// Event parameters that carry an address hold it as a console word.
template <class T> T* FromParm(uint32_t parm) {
    return hostPtr<T>(parm);
}

// Event parameters are integer words, so a float travels as its bits: 1.0f is 0x3F800000, not 1.
float FloatBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t Bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Fills the shared table with one behaviour's reference fields and answers how many entries may be
// used. The table is cleared first so that no entry of the previous behaviour remains, and the
// count is held between 0 and BHV_MAX_OBJECT_REFS.
int CollectRefs(ZVBehaviour* bhv) {
    std::memset(gObjectRefs, 0, sizeof gObjectRefs);
    gObjectRefsRefused = false;
    int n = bhv->GetObjectRefs(gObjectRefs);
    if (gObjectRefsRefused || n > BHV_MAX_OBJECT_REFS) {
        hlpERROR("\"%s\": more than %d object references, the others stay as they are",
                 bhv->GetUCID().pName.get(), BHV_MAX_OBJECT_REFS);
        n = BHV_MAX_OBJECT_REFS;
    }
    return n < 0 ? 0 : n;
}

// The table holds the addresses of reference fields: each a console word that is an object's
// UID outside the game and its address during it.
ConsolePtr<sQENOBJECT>* RefField(int i) {
    return hostPtr<ConsolePtr<sQENOBJECT>>(gObjectRefs[i]);
}

// Must run once per game start: a second run would take the addresses for UIDs and look those up.
// Null fields stay null.
void RefsToPointers(ZVBehaviour* bhv) {
    const int n = CollectRefs(bhv);
    for (int i = 0; i < n; ++i) {
        ConsolePtr<sQENOBJECT>* field = RefField(i);
        if (field && *field) {
            *field = qenOB_FindByUID(field->word());
        }
    }
}

// Reads the UID out of each object, so the referenced objects must still exist. Afterwards the
// fields are no longer usable as pointers.
void RefsToUIDs(ZVBehaviour* bhv) {
    const int n = CollectRefs(bhv);
    for (int i = 0; i < n; ++i) {
        ConsolePtr<sQENOBJECT>* field = RefField(i);
        if (field && *field) {
            *field = ConsolePtr<sQENOBJECT>::fromWord((*field)->UID);
        }
    }
}

} // namespace

ZVBehaviour::ZVBehaviour(sQENOBJECT* object)
    : pObject(object), pMaster(nullptr), pNextInMap(nullptr), pPrevInMap(nullptr) {
    // Without a behaviour slot nothing is hooked up, and events sent to the object do not reach
    // this instance.
    if (object && object->pBehaviour) {
        object->pBehaviour->pInstance = this;
        object->pBehaviour->pEventFnc = BhvZV_bhvfnc;
    }
}

// The HUD may still hold a behaviour registered to draw in its pass.
ZVBehaviour::~ZVBehaviour() {
    ZVBhv_GameManager::HUD.ForgetAfterDraw(this);
}

// Stores the field's address rather than its value, so that the conversions can rewrite it in
// place. The answer is the count to pass to the next call; when the table is full it comes back
// unchanged.
int ZVBehaviour::AddObjectRef(uint32_t* list, int count, ConsolePtr<sQENOBJECT>* field) {
    if (count < 0 || count >= BHV_MAX_OBJECT_REFS) {
        gObjectRefsRefused = true;
        return count;
    }
    list[count] = hostAddr(field);
    return count + 1;
}

void ZVBehaviour::OnStartGame() {
    SlotFlags() |= BHV_SLOT_UPDATE;
}

void ZVBehaviour::OnEndGame() {
    SlotFlags() &= ~BHV_SLOT_UPDATE;
    UnregisterDrawInMap();
}

// By default a shot is the master's business, and 0 is the answer when there is none. OnCollide
// follows the same rule.
int ZVBehaviour::OnShoot(ZVBHV_SHOOT* shoot) {
    ZVBehaviour* master = GetMasterBhv();
    return master ? master->OnShoot(shoot) : 0;
}

int ZVBehaviour::OnCollide(ZVBHV_SHOOT* shoot) {
    ZVBehaviour* master = GetMasterBhv();
    return master ? master->OnCollide(shoot) : 0;
}

int ZVBehaviour::OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) {
    // Not restored afterwards: if a handler causes another event, the sender seen here may have
    // changed when it continues.
    pLastSender = sender;
    const auto parm = uint32_t(hi);
    switch (uint32_t(event)) {
        case QEN_EVENT_INITIALIZE:
            return OnInitialize();
        case QEN_EVENT_RELEASE:
            return OnRelease();
        case QEN_EVENT_STARTGAME:
            OnStartGame();
            return 1;
        case QEN_EVENT_POSTSTARTGAME:
            OnPostStartGame();
            return 1;
        case QEN_EVENT_ENDGAME:
            OnEndGame();
            return 1;
        case QEN_EVENT_UPDATE:
            // The elapsed time arrives as float bits, already scaled when it came through
            // BhvZV_bhvfnc.
            OnUpdate(FloatBits(parm));
            return 1;
        case QEN_EVENT_TIMER:
            return OnTimer();
        case QEN_EVENT_GETACTIONINFO:
            // While a master is set, this behaviour's own OnGetActionInfo is not asked.
            if (pMaster) {
                // A master without a behaviour has no action to offer.
                ZVBehaviour* master = GetMasterBhv();
                return master ? master->OnGetActionInfo(FromParm<BHL_ACTION_DATA>(parm)) : 0;
            }
            return OnGetActionInfo(FromParm<BHL_ACTION_DATA>(parm));
        case QEN_EVENT_ALARM:
            return OnAlarm();
        case QEN_EVENT_SHOOT:
            return OnShoot(FromParm<ZVBHV_SHOOT>(parm));
        case QEN_EVENT_ACTIVATE:
            return OnActivate();
        case QEN_EVENT_DEACTIVATE:
            return OnDeactivate();
        case QEN_EVENT_ACTION:
            return OnAction();
        case QEN_EVENT_BEFOREDRAW:
            return OnBeforeDraw();
        case QEN_EVENT_AFTERDRAW:
            return OnAfterDraw();
        case QEN_EVENT_AFTERLOAD:
            return OnAfterLoad();
        case QEN_EVENT_BEFORESAVE:
            return OnBeforeSave();
        case QEN_EVENT_LOCK:
            OnLock();
            return 1;
        case QEN_EVENT_UNLOCK:
            OnUnlock();
            return 1;
        case QEN_ZVBHVEVENT_COLLIDE:
            return OnCollide(FromParm<ZVBHV_SHOOT>(parm));
        case QEN_ZVBHVEVENT_BLOCK:
            return OnBlock();
        case QEN_ZVBHVEVENT_UNBLOCK:
            return OnUnblock(FromParm<ZVBHV_SHOOT>(parm));
        case QEN_ZVBHVEVENT_ENTERGROUND:
            return OnEnterGround(FromParm<ZVBHV_GROUND>(parm));
        case QEN_ZVBHVEVENT_EXITGROUND:
            return OnExitGround(FromParm<ZVBHV_GROUND>(parm));
        case QEN_ZVBHVEVENT_SAVELEVELSTATE:
            return OnSaveLevelState();
        case QEN_ZVBHVEVENT_LOADLEVELSTATE:
            return OnLoadLevelState();
        case QEN_ZVBHVEVENT_SAVEGROUPSTATE:
            return OnSaveGroupState();
        case QEN_ZVBHVEVENT_LOADGROUPSTATE:
            return OnLoadGroupState();
        case QEN_ZVBHVEVENT_SAVEPLAYERSTATE:
            return OnSavePlayerState();
        case QEN_ZVBHVEVENT_LOADPLAYERSTATE:
            return OnLoadPlayerState();
        case QEN_ZVBHVEVENT_SAVEGAMESTATE:
            return OnSaveGameState();
        case QEN_ZVBHVEVENT_LOADGAMESTATE:
            return OnLoadGameState();
        case QEN_ZVBHVEVENT_BULLETSHOT:
            return OnBulletShot();
        case QEN_ZVBHVEVENT_BULLETREPORT:
            return OnBulletReport(FromParm<ZVBHV_BULLET_REPORT>(parm));
        case QEN_ZVBHVEVENT_GROUPSYNCHRONIZED:
            // Both words go through as they are, unlike the events whose first word is an address.
            return OnGroupSynchronized(hi, lo);
        case QEN_ZVBHVEVENT_CHECKPOINTCLEARED:
            return OnCheckPointCleared(FromParm<sQENOBJECT>(parm));
        case QEN_ZVBHVEVENT_INTERRUPTCUSTOMSTATE:
            return OnInterruptCustomSate();
        case QEN_ZVBHVEVENT_GETMOVINGOBJECTCOLLIDEINFO:
            return OnGetMovingObjectCollideInfo(FromParm<sZVBHVMOVINGOBJECTCOLLIDEINFO>(parm));
        case QEN_ZVBHVEVENT_BOXDIRCHANGE:
            return OnBoxDirChange(FromParm<ZVBHV_BOXDIR_DATA>(parm));
        case QEN_ZVBHVEVENT_CUSTOMEVENT:
            return OnCustomEvent(hi, lo);
        default:
            // Tells the caller that nothing handled the event.
            return 0;
    }
}

int ZVBehaviour::IsKindOf(const sQENZVCLASS& zvClass) {
    // Compares the behaviour's own class id only, so asking about a base class with a different id
    // answers 0.
    return std::memcmp(GetUCID().ClassId, zvClass.ClassId, sizeof zvClass.ClassId) == 0 ? 1 : 0;
}

// Puts the behaviour at the head of the list. It must not be in the list already: registering the
// head again would make its next link point to itself, and a walk would not end.
void ZVBehaviour::RegisterDrawInMap() {
    pNextInMap = pFirstDrawInMapBhv;
    pPrevInMap = nullptr;
    if (pFirstDrawInMapBhv) {
        pFirstDrawInMapBhv->pPrevInMap = this;
    }
    pFirstDrawInMapBhv = this;
}

// Does nothing for a behaviour outside the list, whose links are null and which is not the head,
// so OnEndGame can call it without asking.
void ZVBehaviour::UnregisterDrawInMap() {
    if (pNextInMap) {
        pNextInMap->pPrevInMap = pPrevInMap;
    }
    if (pPrevInMap) {
        pPrevInMap->pNextInMap = pNextInMap;
    }
    if (pFirstDrawInMapBhv == this) {
        pFirstDrawInMapBhv = pNextInMap;
    }
    // Cleared so that a second call cannot touch the former neighbours.
    pNextInMap = nullptr;
    pPrevInMap = nullptr;
}

void ZVBehaviour::SetTElapseCoef(float coef) {
    TElapseCoef = coef;
    // The coefficient is kept even without an engine, and updates use the kept one.
    if (qenGlobalEngine) {
        qenGlobalEngine->ElapsedCoef = coef;
    }
}

int BhvZV_bhvfnc(QEN_EVENT event, sQENOBJECT* object, sQENOBJECT* sender, uint32_t hi,
                 uint32_t lo) {
    // Also covers events that arrive after release, when pInstance is null again.
    if (!object || !object->pBehaviour || !object->pBehaviour->pInstance) {
        return 0;
    }
    auto* bhv = static_cast<ZVBehaviour*>(object->pBehaviour->pInstance);
    switch (uint32_t(event)) {
        // These are acknowledged here and do not reach the behaviour.
        case QEN_EVENT_REGISTER:
        case QEN_EVENT_UNREGISTER:
        case QEN_EVENT_SETUP:
        case QEN_EVENT_GETSETUPSIZE:
        case QEN_EVENT_GETSETUP:
        case QEN_EVENT_STARTLEVEL:
        case QEN_EVENT_ENDLEVEL:
        case QEN_EVENT_LOADGAMESTATE:
        case 13:
        case QEN_EVENT_SAVEGAMESTATE:
            return 1;
        case QEN_EVENT_INITIALIZE:
            // The handler's own result is dropped; the engine is told 1 in any case.
            bhv->OnEvent(event, sender, int(hi), int(lo));
            return 1;
        case QEN_EVENT_RELEASE:
            bhv->OnEvent(event, sender, int(hi), int(lo));
            // Destroyed by hand because the memory goes back to the engine's allocator, the one
            // bhvCreateInstance takes it from. The release handler must run before this, while the
            // object is still whole.
            bhv->~ZVBehaviour();
            qenEN_DynFree(bhv);
            object->pBehaviour->pInstance = nullptr;
            return 1;
        case QEN_EVENT_STARTGAME:
            // Comes before the handler, so that it already finds addresses in its reference
            // fields.
            RefsToPointers(bhv);
            bhv->OnEvent(event, sender, int(hi), int(lo));
            return 1;
        case QEN_EVENT_ENDGAME:
            bhv->OnEvent(event, sender, int(hi), int(lo));
            // Comes after the handler, which may still need to follow its references.
            RefsToUIDs(bhv);
            return 1;
        case QEN_EVENT_UPDATE: {
            // A step of 0.02 with a coefficient of 0.5 reaches the handler as 0.01.
            const float dt = FloatBits(hi) * ZVBehaviour::TElapseCoef;
            // Both counts must be nonzero to skip the update, so a behaviour with no freeze count
            // keeps running through a global pause. The cast is unchecked: whatever is updated
            // during a pause has to be a ZVBhv_Basic.
            if (ZVBhv_GameManager::GlobalPauseCount != 0 &&
                static_cast<ZVBhv_Basic*>(bhv)->GetFreezeCount() != 0) {
                return 1;
            }
            return bhv->OnEvent(event, sender, int(Bits(dt)), int(lo));
        }
        case QEN_EVENT_GETCLASS:
            // The first word is the address of the caller's class pointer, filled in here; a zero
            // address is passed over and still answered with 1.
            if (hi) {
                *FromParm<const sQENZVCLASS*>(hi) = &bhv->GetUCID();
            }
            return 1;
        default:
            return bhv->OnEvent(event, sender, int(hi), int(lo));
    }
}

// Gives raw memory only: no constructor has run, and the caller must expect null when the
// allocation fails.
void* bhvCreateInstance(sQENOBJECT* object, int size, const char* className) {
    void* memory = qenEN_DynAlloc(size);
    if (!memory) {
        hlpERROR("\"%s\": no memory for the behaviour of object %u", className,
                 object ? object->UID : 0u);
    }
    return memory;
}

// Calls the handlers without going through OnEvent, so pLastSender keeps the sender of an earlier
// event.
int BHVSendEvent(unsigned long code, sQENOBJECT* object) {
    if (!object || !object->pBehaviour || !object->pBehaviour->pInstance) {
        hlpERROR("\"BHVSendEvent\": object without a behaviour");
        return 0;
    }
    auto* bhv = static_cast<ZVBehaviour*>(object->pBehaviour->pInstance);
    switch (code) {
        case 1:
            return bhv->OnAlarm();
        case 2:
            return bhv->OnAction();
        case 3:
            return bhv->OnActivate();
        case 4:
            return bhv->OnDeactivate();
        case 5: {
            // A shot without damage or shooter, so an OnShoot handler has to cope with a null
            // pShooter and can recognise the case by its ShootType.
            ZVBHV_SHOOT shoot{};
            shoot.ShootType = ZVBHV_SHOOT_SENDEVENT;
            shoot.Damage = 0.0f;
            shoot.pShooter = nullptr;
            return bhv->OnShoot(&shoot);
        }
        // Locking and unlocking answer 0 here, while the same events through OnEvent answer 1.
        case 6:
            bhv->OnLock();
            return 0;
        case 7:
            bhv->OnUnlock();
            return 0;
        default:
            return 0;
    }
}
