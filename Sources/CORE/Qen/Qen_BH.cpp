// Behaviour slots, the handler registry and the behaviour library hooks.

#include "CORE/Qen/Qen.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Sat.h"

// Ties scene objects to the code that drives them. An object gets one slot, filled either with an
// instance built by a class or with an event function looked up by id in BehavioursFnc, and from
// then on it is reached through qenEV_Send. Handlers must be registered before an object can
// attach by id, and slots come from the current level engine's pool, so that engine must be set
// first. The library hooks are a separate table of optional functions, each called only when
// present.
sQENBEHAVIOURLIB qenBehaviourLib;
// Indexed by behaviour id; a null entry means the id has no handler.
QEN_EVENTFNC BehavioursFnc[QEN_MAX_BEHAVIOURFNC];

// ---------------------------------------------------------------------------------------------
// Library hooks

void qenBL_SetBehaviourLibrary(const sQENBEHAVIOURLIB* library) {
    // The table is copied, so later changes to the caller's struct have no effect. Null clears
    // every hook, which turns the wrappers below into no-ops or makes them return 0 or null.
    if (library) {
        qenBehaviourLib = *library;
    } else {
        std::memset(&qenBehaviourLib, 0, sizeof(qenBehaviourLib));
    }
}

void qenBL_RegisterBehaviours() {
    if (qenBehaviourLib.RegisterBehaviours) {
        qenBehaviourLib.RegisterBehaviours();
    }
}

void qenBL_SetSecurityDraw(int on) {
    if (qenBehaviourLib.SetSecurityDraw) {
        qenBehaviourLib.SetSecurityDraw(on);
    }
}

void qenBL_NewGame(void* buffer, int size) {
    if (qenBehaviourLib.NewGame) {
        qenBehaviourLib.NewGame(buffer, size);
    }
}

void qenBL_StartLevel() {
    if (qenBehaviourLib.StartLevel) {
        qenBehaviourLib.StartLevel();
    }
}

void qenBL_EndLevel() {
    if (qenBehaviourLib.EndLevel) {
        qenBehaviourLib.EndLevel();
    }
}

int qenBL_AutoCheck(char* text) {
    return qenBehaviourLib.AutoCheck ? qenBehaviourLib.AutoCheck(text) : 0;
}

int qenBL_CountSurfaces() {
    return qenBehaviourLib.CountSurfaces ? qenBehaviourLib.CountSurfaces() : 0;
}

void qenBL_GetSurfaceName(int index, char* name) {
    // Without the hook, name is left untouched, so the caller should not expect a terminated
    // string.
    if (qenBehaviourLib.GetSurfaceName) {
        qenBehaviourLib.GetSurfaceName(index, name);
    }
}

int qenBL_CountZVClass() {
    return qenBehaviourLib.CountZVClass ? qenBehaviourLib.CountZVClass() : 0;
}

sQENZVCLASS* qenBL_GetZVClassInfoPtr(int index) {
    return qenBehaviourLib.GetZVClassInfoPtr ? qenBehaviourLib.GetZVClassInfoPtr(index) : nullptr;
}

void qenBL_DoPriorityLoad(sMEMX* pool) {
    if (qenBehaviourLib.DoPriorityLoad) {
        qenBehaviourLib.DoPriorityLoad(pool);
    }
}

void qenBL_FreePriorityData(sMEMX* pool) {
    if (qenBehaviourLib.FreePriorityData) {
        qenBehaviourLib.FreePriorityData(pool);
    }
}

// ---------------------------------------------------------------------------------------------
// Attach, detach, spawn

namespace {

sQENBHVSLOT* TakeSlot(sQENOBJECT* object) {
    if (!object || !qenEngine) {
        return nullptr;
    }
    // One behaviour per object: a second would lose the first one's slot and instance.
    if (object->pBehaviour) {
        hlpERROR("\"Second behaviour refused\": object %u already has one", object->UID);
        return nullptr;
    }
    // qenBH_Detach gives the slot back to the pool of whichever engine is current then, so attach
    // and detach must happen under the same engine.
    auto* slot = static_cast<sQENBHVSLOT*>(satALLOC(qenEngine->pBehaviourPool));
    if (!slot) {
        hlpERROR("\"Behaviour slot pool exhausted\": object %u gets no behaviour", object->UID);
        return nullptr;
    }
    *slot = sQENBHVSLOT{nullptr, 0, nullptr};
    // Linked before the instance or handler is filled in, so CreateObject already finds a slot on
    // the object.
    object->pBehaviour = slot;
    return slot;
}

bool Running() {
    return qenEngine && (qenEngine->Flags & QEN_ENFLAG_RUNNING);
}

} // namespace

int qenBH_Attach(sQENOBJECT* object, const sQENZVCLASS* zvClass) {
    if (!zvClass || !zvClass->CreateObject) {
        hlpERROR("\"No behaviour class\"");
        return 0;
    }
    sQENBHVSLOT* slot = TakeSlot(object);
    if (!slot) {
        return 0;
    }
    // Flags are cleared after CreateObject, so a flag set on the slot during construction is lost;
    // one set while handling INITIALIZE stays. pEventFnc remains null on this route.
    slot->pInstance = zvClass->CreateObject(object);
    slot->Flags = 0;
    qenEV_Send(object, QEN_EVENT_INITIALIZE, nullptr, 0, 0);
    return 1;
}

int qenBH_Attach(sQENOBJECT* object, uint16_t id) {
    // The id comes from level data: it must name a registered handler.
    if (id >= QEN_MAX_BEHAVIOURFNC || !BehavioursFnc[id]) {
        hlpERROR("\"No behaviour handler\" id %u", unsigned(id));
        return 0;
    }
    sQENBHVSLOT* slot = TakeSlot(object);
    if (!slot) {
        return 0;
    }
    // The slot keeps its own copy of the function, so registering another one under this id later
    // does not affect objects already attached.
    slot->pEventFnc = BehavioursFnc[id];
    qenEV_Send(object, QEN_EVENT_INITIALIZE, nullptr, 0, 0);
    return 1;
}

int qenBH_Detach(sQENOBJECT* object) {
    if (!object || !object->pBehaviour) {
        return 0;
    }
    // ENDGAME goes out only in a running level, and before RELEASE. The slot stays linked through
    // both, because the behaviour still needs it to receive them.
    if (Running()) {
        qenEV_Send(object, QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    qenEV_Send(object, QEN_EVENT_RELEASE, nullptr, 0, 0);
    // Tested again because the events above run behaviour code that may have detached the object
    // already; the slot must not be freed twice.
    if (object->pBehaviour) {
        satFREE(qenEngine->pBehaviourPool, object->pBehaviour);
        object->pBehaviour = nullptr;
    }
    return 1;
}

void qenBH_Spawn(sQENOBJECT* object, void* setup) {
    if (setup) {
        // The handler writes the size through the address passed in the high word. It stays 0 if
        // the handler does not answer, and SETUP then receives 0 as its low word.
        int size = 0;
        qenEV_Send(object, QEN_EVENT_GETSETUPSIZE, nullptr, hostAddr(&size), 0);
        qenEV_Send(object, QEN_EVENT_SETUP, nullptr, hostAddr(setup), uint32_t(size));
    }
    // An object spawned into a running level gets its start events here, in this order. Otherwise
    // only the setup is delivered. POSTSTARTGAME is held back while the start pass flag is set.
    if (Running()) {
        qenEV_Send(object, QEN_EVENT_AFTERLOAD, nullptr, 0, 0);
        qenEV_Send(object, QEN_EVENT_STARTGAME, nullptr, 0, 0);
        if (!(qenEngine->Flags & QEN_ENFLAG_STARTPASS)) {
            qenEV_Send(object, QEN_EVENT_POSTSTARTGAME, nullptr, 0, 0);
        }
    }
}

void qenBH_GetSetup(sQENOBJECT* object, void* buffer) {
    if (buffer) {
        // No capacity is passed along, so the buffer must already be large enough for the object's
        // setup; GETSETUPSIZE is the event that asks for that size.
        qenEV_Send(object, QEN_EVENT_GETSETUP, nullptr, hostAddr(buffer), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Handler registry

QEN_EVENTFNC qenBH_Register(uint16_t id, QEN_EVENTFNC function) {
    if (id >= QEN_MAX_BEHAVIOURFNC) {
        hlpERROR("\"Behaviour id out of range\" %u", unsigned(id));
        return nullptr;
    }
    // Stored before REGISTER is sent, so the handler can already find its own id. A previous
    // handler is replaced without receiving UNREGISTER, and a null function simply empties the
    // entry.
    BehavioursFnc[id] = function;
    if (function) {
        function(QEN_EVENT_REGISTER, nullptr, nullptr, 0, 0);
    }
    return BehavioursFnc[id];
}

int qenBH_Unregister() {
    for (QEN_EVENTFNC& function : BehavioursFnc) {
        if (function) {
            // The entry is cleared only after the call, so the handler is still registered while
            // it handles UNREGISTER.
            function(QEN_EVENT_UNREGISTER, nullptr, nullptr, 0, 0);
            function = nullptr;
        }
    }
    return 1;
}

int qenBH_Count() {
    int count = 0;
    for (QEN_EVENTFNC function : BehavioursFnc) {
        count += function ? 1 : 0;
    }
    return count;
}

uint16_t qenBH_Get(int n) {
    int seen = 0;
    for (int id = 0; id < QEN_MAX_BEHAVIOURFNC; ++id) {
        // n counts registered handlers from 0, and seen advances only on filled entries. With ids
        // 3, 7 and 20 registered, n = 1 passes id 3 and returns 7. An n past the last one logs an
        // error and returns 0, which is also a valid id.
        if (BehavioursFnc[id] && seen++ == n) {
            return uint16_t(id);
        }
    }
    hlpERROR("\"NULL Behaviour request\"");
    return 0;
}

int qenBH_SendEvent(uint16_t id, QEN_EVENT event, uint32_t hi, uint32_t lo) {
    if (id >= QEN_MAX_BEHAVIOURFNC || !BehavioursFnc[id]) {
        return 0;
    }
    // Receiver and sender are null: the event addresses the handler itself, not an object using
    // it.
    return BehavioursFnc[id](event, nullptr, nullptr, hi, lo);
}

void qenBH_SendGlobal(QEN_EVENT event, uint32_t hi, uint32_t lo) {
    for (QEN_EVENTFNC function : BehavioursFnc) {
        if (function) {
            function(event, nullptr, nullptr, hi, lo);
        }
    }
}

uint16_t qenBH_GetId(QEN_EVENTFNC function) {
    for (int id = 0; id < QEN_MAX_BEHAVIOURFNC; ++id) {
        // The lowest matching id wins if a function is registered twice. A result of 0 means
        // either id 0 or not found.
        if (BehavioursFnc[id] == function) {
            return uint16_t(id);
        }
    }
    return 0;
}

uint16_t qenBH_GetIdFromObject(sQENOBJECT* object) {
    if (!object || !object->pBehaviour) {
        return 0;
    }
    // A nonzero answer to GETCLASS ends the search with 0. The lookup below needs a real handler,
    // since a null pEventFnc, as left by the class route, would match the first empty entry.
    if (qenEV_Send(object, QEN_EVENT_GETCLASS, nullptr, 0, 0) != 0) {
        return 0;
    }
    return qenBH_GetId(object->pBehaviour->pEventFnc);
}
