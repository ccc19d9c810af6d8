// Events: direct sends, tag and broadcast sends, delayed events and the engine timers.

#include "CORE/Qen/Qen.h"

#include "CORE/BLib/Hlp.h"

// Delivers events to objects through their behaviour's event function, at once or after a delay.
// Tag sends, broadcasts, delayed events and timers all end in qenEV_Send, which returns 0 for an
// object that cannot receive. The current engine holds the tag lists, the delayed queue and the
// timers; the two update calls count these down by the time passed in. Both hold plain object
// pointers, so qenEV_ForgetObject must run before an object's memory is reused.
int qenEV_Send(sQENOBJECT* object, QEN_EVENT event, sQENOBJECT* sender, uint32_t hi, uint32_t lo) {
    if (!object || !object->pBehaviour || !object->pBehaviour->pEventFnc) {
        return 0;
    }
    return object->pBehaviour->pEventFnc(event, object, sender, hi, lo);
}

namespace {

// The next link is read after the handler returns, so list changes made behind this object count
// in the same pass.
void SendToList(sQENOBJECT* o, QEN_EVENT event, sQENOBJECT* sender, uint32_t hi, uint32_t lo) {
    while (o) {
        if (o->pBehaviour) {
            qenEV_Send(o, event, sender, hi, lo);
        }
        o = o->pNext;
    }
}

} // namespace

// The result is 1 even for a bad tag and says nothing about delivery.
int qenEV_SendToTag(int16_t tag, QEN_EVENT event, sQENOBJECT* sender, uint32_t hi, uint32_t lo) {
    if (!qenEngine || tag < 0 || tag >= qenEngine->Config.TagCount) {
        hlpERROR("\"Bad tag\" %d", tag);
        return 1;
    }
    SendToList(qenEngine->pTags[tag].pFirst, event, sender, hi, lo);
    return 1;
}

int qenEV_SendToAll(QEN_EVENT event, sQENOBJECT* sender, uint32_t hi, uint32_t lo) {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return 0;
    }
    // Follows the chain of used tags, so empty ones cost nothing; -1 ends it.
    for (int16_t t = e->FirstTag; t != -1; t = e->pTags[t].NextUsed) {
        SendToList(e->pTags[t].pFirst, event, sender, hi, lo);
    }
    return 0;
}

void qenEV_SendASync(float timeOut, sQENOBJECT* dest, QEN_EVENT event, sQENOBJECT* sender,
                     uint32_t hi, uint32_t lo) {
    sQENENGINE* e = qenEngine;
    // When the queue is full the event is dropped without a message.
    if (!e || e->ASyncCount >= QEN_MAX_ASYNC) {
        return;
    }
    e->ASync[e->ASyncCount++] = sQENASYNCEVENT{timeOut, dest, sender, event, hi, lo};
}

void qenEV_UpdateASync(float sdt) {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    float step = sdt;
    if (qenGlobalEngine) {
        // A pause gives a step of zero, so waiting events stand still. With a coefficient of 0.5,
        // 0.02 counts as 0.01.
        step = (qenGlobalEngine->Flags & QEN_GEFLAG_PAUSED) ? 0.0f
                                                            : sdt * qenGlobalEngine->ElapsedCoef;
    }
    int i = 0;
    while (i < e->ASyncCount) {
        sQENASYNCEVENT& entry = e->ASync[i];
        entry.TimeOut -= step;
        if (entry.TimeOut > 0.0f) {
            ++i;
            continue;
        }
        const sQENASYNCEVENT fire = entry;
        qenEV_Send(fire.pDest, QEN_EVENT(fire.Event), fire.pSender, fire.HiParm, fire.LoParm);
        // Handlers only append, so the entry is still at i.
        for (int k = i + 1; k < e->ASyncCount; ++k) {
            // Closing the gap keeps the queue order. The index stays put, because the next entry
            // has moved into it.
            e->ASync[k - 1] = e->ASync[k];
        }
        --e->ASyncCount;
    }
}

void qenEV_UpdateTimers(float sdt) {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    for (int i = QEN_MAX_TIMERS - 1; i >= 0; --i) {
        sQENTIMER& timer = e->Timers[i];
        if (!timer.pObject) {
            continue;
        }
        timer.Remaining -= sdt;
        // A one-shot slot is cleared only after its handler returns, so the handler still finds it
        // taken.
        if (timer.Flags & QEN_TIMER_ONESHOT) {
            if (timer.Remaining <= 0.0f) {
                qenEV_Send(timer.pObject, QEN_EVENT_ALARM, nullptr, uint32_t(i), timer.UserValue);
                timer.pObject = nullptr;
            }
            continue;
        }
        // Catches up on missed periods: with 0.05 remaining, a period of 0.1 and a step of 0.3,
        // three events are sent. The object is tested again because a handler may have cleared the
        // timer.
        while (timer.pObject && timer.Remaining <= 0.0f) {
            qenEV_Send(timer.pObject, QEN_EVENT_TIMER, nullptr, uint32_t(i), timer.UserValue);
            if (!(timer.Period > 0.0f)) {
                // Adding the period would never end the loop.
                hlpERROR("\"Timer %d without period\" freed", i);
                timer.pObject = nullptr;
                break;
            }
            timer.Remaining += timer.Period;
        }
    }
}

void qenEV_ForgetObject(sQENOBJECT* object) {
    sQENENGINE* e = qenEngine;
    if (!e || !object) {
        return;
    }
    // Entries are not moved here, so a count-down pass in progress stays valid: an entry for
    // the object expires at once and sends nothing; a sender that is gone becomes null.
    for (int i = 0; i < e->ASyncCount; ++i) {
        sQENASYNCEVENT& entry = e->ASync[i];
        if (entry.pDest == object) {
            entry.pDest = nullptr;
            entry.TimeOut = -1.0f;
        }
        if (entry.pSender == object) {
            entry.pSender = nullptr;
        }
    }
    for (sQENTIMER& timer : e->Timers) {
        if (timer.pObject == object) {
            timer.pObject = nullptr;
        }
    }
}
