// Time-sliced update groups and their global registry.

#include "CORE/Qen/Qen_STS.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Qen/Qen.h"
#include "Host/Clock/HostClock.h"

namespace {

// Shares out update time among registered objects: a group adds the elapsed time to its entries,
// then calls them in turn from where the last update stopped until its budget is used up. Groups
// are themselves entries of stsGlobalGroup, which serves as a list searched by id. A frame runs
// from qenSTS_UpdateAllGroups through StartGroupUpdate and Update to the callback.
// qenSTS_Initialize must precede spawning, since it forgets registered groups without freeing
// them.
constexpr float kFrame = 0.016666668f;
constexpr float kDefaultMaxTime = 0.01f;
constexpr int kGrowBy = 16;

uint32_t asBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

CSTSGroup stsGlobalGroup(0, kDefaultMaxTime, nullptr);

void stsUpdate(sSTS* entry) {
    qenEV_Send(static_cast<sQENOBJECT*>(entry->pObject), QEN_EVENT_UPDATE, nullptr,
               asBits(entry->Time), 1);
}

CSTSGroup::CSTSGroup(int id, float maxTime, STS_CALLBACK callback) {
    Init(id, maxTime, callback);
}

CSTSGroup::~CSTSGroup() {
    Release();
}

// Being noexcept, it lets a new-expression yield null and skip the constructor when memory runs
// out; the null checks after new rely on this.
void* CSTSGroup::operator new(size_t size) noexcept {
    return qenEN_DynAlloc(int(size));
}

void CSTSGroup::operator delete(void* pointer) {
    qenEN_DynFree(pointer);
}

// Overwrites pEntries without freeing it, so a group that holds an array needs Release first, as
// Reset does.
void CSTSGroup::Init(int id, float maxTime, STS_CALLBACK callback) {
    GlobalMark = 0;
    Duplicates = 0;
    Capacity = 0;
    Count = 0;
    pEntries = nullptr;
    Id = id;
    // The budget comes in as a share of a 1/60 second frame: 0.5 allows about 0.0083 seconds.
    MaxTime = maxTime * kFrame;
    UsedTime = 0.0f;
    Cursor = 0;
    Callback = callback ? callback : stsUpdate;
}

void CSTSGroup::SetMaxTime(float maxTime) {
    MaxTime = maxTime * kFrame;
}

void CSTSGroup::StartGroupUpdate() {
    UsedTime = 0.0f;
}

void CSTSGroup::Reset() {
    Release();
    Init(Id, kDefaultMaxTime, nullptr);
}

void CSTSGroup::Release() {
    qenEN_DynFree(pEntries);
    pEntries = nullptr;
    Capacity = 0;
    Count = 0;
}

int CSTSGroup::GetObjectIdx(void* object, uint32_t user, int* index) {
    for (int i = 0; i < Count; ++i) {
        if (pEntries[i].pObject == object && pEntries[i].User == user) {
            if (index) {
                *index = i;
            }
            return 1;
        }
    }
    return 0;
}

// Null means a duplicate or no memory. The returned pointer holds only until the array grows or an
// entry is removed.
sSTS* CSTSGroup::Append(void* object, uint32_t user) {
    if (!Duplicates && GetObjectIdx(object, user, nullptr)) {
        return nullptr;
    }
    if (Count >= Capacity) {
        auto* grown = static_cast<sSTS*>(qenEN_DynAlloc(int(sizeof(sSTS)) * (Capacity + kGrowBy)));
        if (!grown) {
            // The old array and its entries stay as they were.
            hlpERROR("Time-sliced group %d: no memory for %d entries, object not registered", Id,
                     Capacity + kGrowBy);
            return nullptr;
        }
        // A group without an array has a null pEntries, which memcpy must not be given.
        if (Count) {
            std::memcpy(grown, pEntries, sizeof(sSTS) * size_t(Count));
        }
        qenEN_DynFree(pEntries);
        pEntries = grown;
        Capacity += kGrowBy;
    }
    sSTS* entry = &pEntries[Count++];
    *entry = sSTS{object, user, 0.0f, 0};
    return entry;
}

sSTS* CSTSGroup::RegisterObj(sQENOBJECT* object, uint32_t user) {
    sSTS* entry = Append(object, user);
    if (entry && object) {
        object->Flags |= QEN_OBFLAG_GROUPUPDATE;
    }
    return entry;
}

sSTS* CSTSGroup::RegisterGroup(CSTSGroup* group) {
    return Append(group, 0);
}

// Closes the gap so that the calling order is kept. Cursor is left to the caller.
void CSTSGroup::RemoveAt(int index) {
    for (int i = index + 1; i < Count; ++i) {
        pEntries[i - 1] = pEntries[i];
    }
    --Count;
}

int CSTSGroup::UnregisterObj(void* object, uint32_t user) {
    int index;
    if (!GetObjectIdx(object, user, &index)) {
        return 0;
    }
    RemoveAt(index);
    return 1;
}

int CSTSGroup::ForgetObject(void* object) {
    int removed = 0;
    // Runs backwards so that closing a gap cannot move an unseen entry. For A, B, A, C with Cursor
    // 3, forgetting A leaves B, C with Cursor 1, still at C.
    for (int i = Count - 1; i >= 0; --i) {
        if (pEntries[i].pObject == object) {
            RemoveAt(i);
            if (i < Cursor) {
                --Cursor; // the round goes on with the same next entry
            }
            ++removed;
        }
    }
    return removed;
}

// Asks for a single call. If the pair is already registered it returns null and the existing entry
// stays as it was.
sSTS* CSTSGroup::RequestTime(sQENOBJECT* object, uint32_t user) {
    sSTS* entry = RegisterObj(object, user);
    if (entry) {
        entry->RemoveAfterCall = 1;
    }
    return entry;
}

int CSTSGroup::ForgoTime(void* object, uint32_t user) {
    return UnregisterObj(object, user);
}

void CSTSGroup::Update(float dt) {
    if (Count <= 0 || !pEntries) {
        return;
    }
    // The round ends where it began: a start left past the end by an earlier removal could
    // never be met again.
    if (Cursor < 0 || Cursor >= Count) {
        Cursor = 0;
    }
    int start = Cursor;
    // Entries not reached keep gathering: one called on the third update at dt 0.016 gets 0.048.
    for (int i = 0; i < Count; ++i) {
        pEntries[i].Time += dt;
    }
    for (;;) {
        const int index = Cursor;
        const uint32_t before = hostReadCycleCounter();
        Callback(&pEntries[index]);
        // Unsigned subtraction stays right across one wrap of the counter: 0xFFFFFFF0 to 0x10
        // gives 32 ticks, counted as 32 nanoseconds.
        const uint32_t ticks = hostReadCycleCounter() - before;
        UsedTime += float(double(ticks) * 1e-9);
        // The callback may have changed the array; look the entry up again by place.
        if (index < Count) {
            pEntries[index].Time = 0.0f;
            if (pEntries[index].RemoveAfterCall) {
                // Cursor stays put, because the next entry moves into this place.
                RemoveAt(index);
                // True after a wrap: with start 2, removing index 0 moves the start entry to 1.
                if (index < start) {
                    --start; // the start entry moved up with the others
                }
            } else {
                ++Cursor;
            }
        }
        if (Count <= 0) {
            Cursor = 0;
            return;
        }
        if (Cursor >= Count) {
            Cursor = 0;
        }
        if (start >= Count) {
            start = 0;
        }
        // Tested after the call, so even a group with a budget of zero serves one entry per
        // update.
        if (UsedTime >= MaxTime || Cursor == start) {
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Global registry

namespace {

CSTSGroup* groupAt(int i) {
    return static_cast<CSTSGroup*>(stsGlobalGroup.pEntries[i].pObject);
}

} // namespace

int qenSTS_Initialize() {
    stsGlobalGroup.Init(0, kDefaultMaxTime, nullptr);
    stsGlobalGroup.GlobalMark = 1;
    return 1;
}

int qenSTS_Release() {
    for (int i = 0; i < stsGlobalGroup.Count; ++i) {
        delete groupAt(i);
    }
    stsGlobalGroup.Release();
    return 1;
}

CSTSGroup* qenSTS_GetGroup(int id) {
    for (int i = 0; i < stsGlobalGroup.Count; ++i) {
        if (groupAt(i)->Id == id) {
            return groupAt(i);
        }
    }
    return nullptr;
}

// An existing group with this id is returned as it is, and maxTime and callback are ignored.
CSTSGroup* qenSTS_SpawnGroup(int id, float maxTime, STS_CALLBACK callback) {
    if (CSTSGroup* group = qenSTS_GetGroup(id)) {
        return group;
    }
    auto* group = new CSTSGroup(id, maxTime, callback);
    if (!group) {
        hlpERROR("Time-sliced group %d: no memory for the group", id);
        return nullptr;
    }
    if (!stsGlobalGroup.RegisterGroup(group)) {
        delete group;
        return nullptr;
    }
    return group;
}

CSTSGroup* qenSTS_SpawnGroup(float maxTime, STS_CALLBACK callback) {
    // Finds the lowest unused id from 1: with 1, 2 and 4 taken it gives 3.
    int id = 1;
    while (qenSTS_GetGroup(id)) {
        ++id;
    }
    return qenSTS_SpawnGroup(id, maxTime, callback);
}

// The group is left out of the registry, so qenSTS_UpdateAllGroups, qenSTS_ForgetObject and
// qenSTS_Release do not reach it; its creator must update and delete it.
CSTSGroup* qenSTS_CreateGroup(float maxTime) {
    auto* group = new CSTSGroup(0, maxTime, nullptr);
    if (!group) {
        hlpERROR("Time-sliced group: no memory for the group");
    }
    return group;
}

sSTS* qenSTS_RegisterObj(int id, sQENOBJECT* object, uint32_t user) {
    CSTSGroup* group = qenSTS_SpawnGroup(id, 0.0f, nullptr);
    return group ? group->RegisterObj(object, user) : nullptr;
}

sSTS* qenSTS_RegisterObj(CSTSGroup* group, sQENOBJECT* object, uint32_t user) {
    return group ? group->RegisterObj(object, user) : nullptr;
}

int qenSTS_UnregisterObj(int id, sQENOBJECT* object, uint32_t user) {
    CSTSGroup* group = qenSTS_GetGroup(id);
    return group ? group->UnregisterObj(object, user) : 0;
}

int qenSTS_UnregisterObj(CSTSGroup* group, sQENOBJECT* object, uint32_t user) {
    return group ? group->UnregisterObj(object, user) : 0;
}

// Drops the group's entries but does not delete the group, which qenSTS_Release can then no longer
// find.
int qenSTS_UnregisterGroup(CSTSGroup* group) {
    if (!group || !stsGlobalGroup.UnregisterObj(group, 0)) {
        return 0;
    }
    group->Release();
    return 1;
}

void qenSTS_UpdateAllGroups(float dt) {
    for (int i = stsGlobalGroup.Count - 1; i >= 0; --i) {
        // A group's callback may unregister groups.
        if (i >= stsGlobalGroup.Count) {
            continue;
        }
        CSTSGroup* group = groupAt(i);
        // UsedTime carries over between updates, so without this a spent budget would hold later
        // frames to one call.
        group->StartGroupUpdate();
        group->Update(dt);
    }
}

void qenSTS_ForgetObject(sQENOBJECT* object) {
    for (int i = 0; object && i < stsGlobalGroup.Count; ++i) {
        groupAt(i)->ForgetObject(object);
    }
}

// Changes only the flag; group entries stay and must be unregistered separately.
void qenSTS_SetNormalUpdate(sQENOBJECT* object) {
    if (object) {
        object->Flags &= ~QEN_OBFLAG_GROUPUPDATE;
    }
}
