#pragma once
// Time-sliced update groups: objects called in turn, round robin, while their group's time
// budget for the frame lasts, each handed the time since its last call. Groups live, by id,
// in one global group that the game loop updates once per frame.

#include "Host/Memory/ConsolePtr.h"
#include <cstddef>
#include <cstdint>

struct sQENOBJECT;
class CSTSGroup;

// One registration: an object (a group in the global group), the caller's word, the time
// gathered since the last call, and whether to drop the entry after its next call.
struct sSTS {
    ConsolePtr<void> pObject;
    uint32_t User;
    float Time;
    uint32_t RemoveAfterCall;
};
static_assert(sizeof(sSTS) == 16);

using STS_CALLBACK = void (*)(sSTS* entry);

// Default callback: QEN_EVENT_UPDATE to the entry's object with its gathered time.
void stsUpdate(sSTS* entry);

class CSTSGroup {
public:
    CSTSGroup(int id, float maxTime, STS_CALLBACK callback);
    ~CSTSGroup();
    // Records come from the level engine's dynamic allocator; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);

    void Init(int id, float maxTime, STS_CALLBACK callback);
    void SetMaxTime(float maxTime);
    void StartGroupUpdate();
    void Update(float dt);
    void Reset();
    void Release();
    int GetObjectIdx(void* object, uint32_t user, int* index);
    sSTS* RegisterObj(sQENOBJECT* object, uint32_t user);
    int UnregisterObj(void* object, uint32_t user);
    sSTS* RequestTime(sQENOBJECT* object, uint32_t user);
    int ForgoTime(void* object, uint32_t user);
    // Drops every entry of the object, whatever its word; returns how many.
    int ForgetObject(void* object);
    // Entry of a group in the global group (no object flag to set).
    sSTS* RegisterGroup(CSTSGroup* group);

    uint32_t GlobalMark;
    uint32_t Duplicates;
    int Id;
    int Capacity;
    int Count;
    ConsolePtr<sSTS> pEntries;
    float MaxTime; // seconds per frame
    float UsedTime;
    int Cursor;
    ConsoleFn<STS_CALLBACK> Callback;

private:
    sSTS* Append(void* object, uint32_t user);
    void RemoveAt(int index);
};
static_assert(sizeof(CSTSGroup) == 40);

extern CSTSGroup stsGlobalGroup;

int qenSTS_Initialize();
int qenSTS_Release();
CSTSGroup* qenSTS_SpawnGroup(int id, float maxTime, STS_CALLBACK callback);
CSTSGroup* qenSTS_SpawnGroup(float maxTime, STS_CALLBACK callback);
CSTSGroup* qenSTS_GetGroup(int id);
CSTSGroup* qenSTS_CreateGroup(float maxTime);
sSTS* qenSTS_RegisterObj(int id, sQENOBJECT* object, uint32_t user);
sSTS* qenSTS_RegisterObj(CSTSGroup* group, sQENOBJECT* object, uint32_t user);
int qenSTS_UnregisterObj(int id, sQENOBJECT* object, uint32_t user);
int qenSTS_UnregisterObj(CSTSGroup* group, sQENOBJECT* object, uint32_t user);
int qenSTS_UnregisterGroup(CSTSGroup* group);
void qenSTS_UpdateAllGroups(float dt);
// The object is being destroyed: its entries leave every group.
void qenSTS_ForgetObject(sQENOBJECT* object);
// Gives the object back to the game loop's update pass.
void qenSTS_SetNormalUpdate(sQENOBJECT* object);
