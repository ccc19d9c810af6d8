#pragma once
// Object engine core: scene objects and their type tables, the level and global engines,
// events, delayed events, timers and the behaviour registry.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/ScriptVM/QenVS.h"
#include "CORE/ScriptVM/Vse.h"

struct sMEMX;
struct sSAT;
struct sUFO;
struct sQENHITRAY;
struct sQENHITVOL;
struct sISPHEADER;
struct ISP_STATICLOCATION;

// ---------------------------------------------------------------------------------------------
// Objects

enum : uint32_t {
    QEN_OBJECT_XNODE = 1,
    QEN_OBJECT_CAMERA = 2,
    QEN_OBJECT_XGONE = 4,
    QEN_OBJECT_SPRITE = 8,
    QEN_OBJECT_MESH = 16,
    QEN_OBJECT_LIGHT = 32,
    QEN_OBJECT_SBV = 128,
    QEN_OBJECT_DELMORMESH = 256,
    QEN_OBJECT_UNUSED4096 = 4096,
};

enum : uint32_t {
    QEN_OBFLAG_CREATEDINGAME = 0x4,
    QEN_OBFLAG_LEVELDATA = 0x20,
    QEN_OBFLAG_DYNAMIC = 0x40,
    QEN_OBFLAG_GROUPUPDATE = 0x1000,
    QEN_OBFLAG_NEW = 0x38000,
    QEN_OBFLAG_DRAWN = 0x400000,
    QEN_OBFLAG_OVERFLOW = 0x1000000,
    QEN_OBFLAG_DESTROYQUEUED = 0x8000000,
};

struct sQENVTABLE;
struct sQENBHVSLOT;

struct sQENOBJECT {
    ConsolePtr<void> pTypeData;
    uint32_t Type;
    uint32_t Flags;
    int16_t Tag;
    ConsolePtr<sQENVTABLE> pVTable;
    ConsolePtr<sQENBHVSLOT> pBehaviour;
    ConsolePtr<sQENOBJECT> pPrev;
    ConsolePtr<sQENOBJECT> pNext;
    uint32_t LevelFileWord; // low byte: surface id
    uint32_t UID;
    uint32_t DrawStamp;
    uint32_t DynHandle;
    uint32_t DynGroup;
    int32_t ZoneId;
    uint32_t Word;
};
static_assert(sizeof(sQENOBJECT) == 60);

struct sQENBOUNDVOL {
    MTH_VECTOR3 OMin;
    MTH_VECTOR3 OMax;
    MTH_VECTOR3 WMin;
    MTH_VECTOR3 WMax;
    MTH_VECTOR3 WCenter;
    float WRadius;
};
static_assert(sizeof(sQENBOUNDVOL) == 64);

struct sQENVTABLE {
    ConsolePtr<void(sQENOBJECT*)> Release;
    ConsolePtr<sQENVTABLE*(sQENOBJECT*)> GetVTablePtr;
    ConsolePtr<sMTHXFORM*(sQENOBJECT*)> GetXFormPtr;
    ConsolePtr<void(sQENOBJECT*, MTH_VECTOR3*)> GetPosition;
    ConsolePtr<void(sQENOBJECT*, MTH_VECTOR3*)> SetPosition;
    ConsolePtr<void(sQENOBJECT*)> UpdateXForm;
    ConsolePtr<sQENBOUNDVOL*(sQENOBJECT*)> GetBoundPtr;
    ConsolePtr<void(sQENOBJECT*)> UpdateWBound;
    ConsolePtr<void(sQENOBJECT*)> UpdateOBound;
    ConsolePtr<void(sQENOBJECT*)> UpdateOWBound;
    ConsolePtr<void(sQENOBJECT*)> UpdateCellID;
    ConsolePtr<int(sQENOBJECT*)> GetLocationCellID;
    ConsolePtr<void(sQENOBJECT*)> Draw;
    ConsolePtr<void(sQENOBJECT*, uint32_t)> InvalidateDC;
    ConsolePtr<void(sQENOBJECT*)> FreeDC;
    ConsolePtr<void(sQENOBJECT*)> MakeDC;
    ConsolePtr<int(sQENOBJECT*)> IsDrawn;
    ConsolePtr<void(sQENOBJECT*, sQENHITRAY*)> FillHitRay;
    ConsolePtr<void(sQENOBJECT*, sQENHITVOL*)> FillHitVol;
};
static_assert(sizeof(sQENVTABLE) == 19 * 4);

// Built-in object types plug in here: one row per type code with the size of its type record
// and its initialise (which builds the type's table from the default one). The engine sizes
// its type pools and overflow records from these rows when a level engine is created.
using QEN_TYPEINIT = void (*)(sQENOBJECT*);
struct sQENOBTYPEINFO {
    uint32_t Type;
    int RecordSize;
    QEN_TYPEINIT Initialize;
    int DCWordOffset; // byte offset of the display-cache word InvalidateDC ORs into, -1 = none
};
constexpr int QEN_NUM_POOLED_TYPES = 7; // XNODE, CAMERA, XGONE, SPRITE, MESH, DelMor, LIGHT
// Row of a pooled type, null for SBV, 4096 and unknown codes.
sQENOBTYPEINFO* qenOB_GetTypeInfo(uint32_t type);
// World box, centre and radius of a bound from its object box placed by xform: the box of
// the eight transformed corners.
void qenOB_WorldBoundFromBox(const sMTHXFORM* xform, sQENBOUNDVOL* bound);
// Replaces a row (type modules and tests); returns the previous row.
sQENOBTYPEINFO qenOB_SetTypeInfo(const sQENOBTYPEINFO& info);
// Pool index of a pooled type (order of the engine's type pools), -1 otherwise.
int qenOB_TypePoolIndex(uint32_t type);

sQENOBJECT* qenOB_Create(uint32_t type, int16_t tag, uint32_t priority);
int qenOB_Destroy(sQENOBJECT* object);
int qenOB_RemoveFromDestroy(sQENOBJECT* object);
// Destroys every queued object at once (the draw pass calls it first).
void qenOB_FlushDestroyQueue();
sQENOBJECT* qenOB_FindByUID(uint32_t uid);
sQENOBJECT* qenOB_FindFirstByType(uint32_t type);

// An object kept from frame to frame by code that the engine does not tell of destructions:
// its address with the UID it had. A destroyed object's record gives its UID up (0, which names
// no object) and an object made in the record takes a new one, so get() answers null from the
// moment the object kept is destroyed.
struct sQENKEPTOBJECT {
    sQENKEPTOBJECT() = default;
    sQENKEPTOBJECT(std::nullptr_t) {}
    sQENKEPTOBJECT(sQENOBJECT* o) : object(o), uid(o ? o->UID : 0u) {}
    sQENOBJECT* get() const {
        return object && uid != 0 && object->UID == uid ? object.get() : nullptr;
    }
    operator sQENOBJECT*() const { return get(); }
    sQENOBJECT* operator->() const { return get(); }
    // Whether an object was kept, destroyed since or not.
    bool held() const { return object != nullptr; }

    ConsolePtr<sQENOBJECT> object{nullptr};
    uint32_t uid = 0;
};
sQENOBJECT* qenOB_FindNextByType(sQENOBJECT* object);

// Event function: the receiver, its sender (may be null) and two words fixed by the event.
enum QEN_EVENT : uint32_t;
using QEN_EVENTFNC = int (*)(QEN_EVENT, sQENOBJECT*, sQENOBJECT*, uint32_t, uint32_t);

sQENOBJECT* qenOB_FindFirstByBehaviour(QEN_EVENTFNC function);
sQENOBJECT* qenOB_FindNextByBehaviour(sQENOBJECT* object);
sQENOBJECT* qenOB_GetFirstByTag(int16_t tag);
sQENOBJECT* qenOB_GetNextByTag(sQENOBJECT* object);
sQENOBJECT* qenOB_GetLastByTag(int16_t tag);
sQENOBJECT* qenOB_GetPrevByTag(sQENOBJECT* object);
sQENVTABLE* qenOB_GetDefaultVTable();
// The pool of a type code: null (traced "Bad type") for codes without one.
sSAT* SatFromType(uint32_t type);

void qenTM_AddToTagLinks(sQENOBJECT* object, int16_t tag);
void qenTM_RemoveFromTagLinks(sQENOBJECT* object);
int16_t qenTM_SetObjectTag(sQENOBJECT* object, int16_t tag);
int qenTM_GetChainLenght(int16_t tag);

// ---------------------------------------------------------------------------------------------
// Events

enum QEN_EVENT : uint32_t {
    QEN_EVENT_REGISTER = 0,
    QEN_EVENT_UNREGISTER = 1,
    QEN_EVENT_INITIALIZE = 2,
    QEN_EVENT_RELEASE = 3,
    QEN_EVENT_SETUP = 4,
    QEN_EVENT_GETSETUPSIZE = 5,
    QEN_EVENT_GETSETUP = 6,
    QEN_EVENT_STARTGAME = 7,
    QEN_EVENT_POSTSTARTGAME = 8,
    QEN_EVENT_ENDGAME = 9,
    QEN_EVENT_STARTLEVEL = 10,
    QEN_EVENT_ENDLEVEL = 11,
    QEN_EVENT_LOADGAMESTATE = 12,
    QEN_EVENT_SAVEGAMESTATE = 14,
    QEN_EVENT_UPDATE = 15,
    QEN_EVENT_TIMER = 16,
    QEN_EVENT_GETACTIONINFO = 17,
    QEN_EVENT_ALARM = 18,
    QEN_EVENT_SHOOT = 19,
    QEN_EVENT_ACTIVATE = 20,
    QEN_EVENT_DEACTIVATE = 21,
    QEN_EVENT_ACTION = 22,
    QEN_EVENT_PRESCENEDRAW = 23,
    QEN_EVENT_BEFOREDRAW = 24,
    QEN_EVENT_AFTERDRAW = 25,
    QEN_EVENT_AFTERLOAD = 26,
    QEN_EVENT_BEFORESAVE = 27,
    QEN_EVENT_LOCK = 28,
    QEN_EVENT_UNLOCK = 29,
    QEN_EVENT_GETCLASS = 30,
    QEN_EVENT_SOUNDFINISHED = 33,
};

struct sQENASYNCEVENT {
    float TimeOut;
    ConsolePtr<sQENOBJECT> pDest;
    ConsolePtr<sQENOBJECT> pSender;
    uint32_t Event;
    uint32_t HiParm;
    uint32_t LoParm;
};
static_assert(sizeof(sQENASYNCEVENT) == 24);

enum : uint32_t { QEN_TIMER_ONESHOT = 1 };
struct sQENTIMER {
    ConsolePtr<sQENOBJECT> pObject; // null = free
    float Period;
    float Remaining;
    uint32_t Flags;
    uint32_t UserValue;
};
static_assert(sizeof(sQENTIMER) == 20);

int qenEV_Send(sQENOBJECT* object, QEN_EVENT event, sQENOBJECT* sender, uint32_t hi, uint32_t lo);
int qenEV_SendToTag(int16_t tag, QEN_EVENT event, sQENOBJECT* sender, uint32_t hi, uint32_t lo);
int qenEV_SendToAll(QEN_EVENT event, sQENOBJECT* sender, uint32_t hi, uint32_t lo);
void qenEV_SendASync(float timeOut, sQENOBJECT* dest, QEN_EVENT event, sQENOBJECT* sender,
                     uint32_t hi, uint32_t lo);
// Per-frame passes of the game loop's update, on the frame's scaled time.
void qenEV_UpdateTimers(float sdt);
void qenEV_UpdateASync(float sdt);
// Forgets the delayed events and timers that name the object (it is being destroyed).
void qenEV_ForgetObject(sQENOBJECT* object);

// ---------------------------------------------------------------------------------------------
// Behaviours

enum : uint32_t { QEN_BHV_UPDATE = 1 };
struct sQENBHVSLOT {
    ConsolePtr<void> pInstance;
    uint32_t Flags;
    ConsoleFn<QEN_EVENTFNC> pEventFnc;
};
static_assert(sizeof(sQENBHVSLOT) == 12);

struct sQENZVCLASS {
    ConsolePtr<const sQENZVCLASS> pParent;
    ConsolePtr<void*(sQENOBJECT*)> CreateObject;
    uint8_t ClassId[16];
    ConsolePtr<void(sQENOBJECT*, sUFO*)> SetupLoad;
    ConsolePtr<void(sQENOBJECT*, sUFO*, int)> SetupSave;
    ConsolePtr<const char> pName;
    ConsolePtr<const char> pDescription;
    uint32_t TypeMask;
    uint32_t Reserved;
};
static_assert(sizeof(sQENZVCLASS) == 48);

struct sQENBEHAVIOURLIB {
    ConsolePtr<void(int)> SetSecurityDraw;
    ConsolePtr<void()> RegisterBehaviours;
    ConsolePtr<void(void*, int)> NewGame;
    ConsolePtr<void()> StartLevel;
    ConsolePtr<void()> EndLevel;
    ConsolePtr<void()> InitializeSymbols;
    ConsolePtr<int(char*)> AutoCheck;
    ConsolePtr<int()> CountSurfaces;
    ConsolePtr<void(int, char*)> GetSurfaceName;
    ConsolePtr<int()> CountZVClass;
    ConsolePtr<sQENZVCLASS*(int)> GetZVClassInfoPtr;
    ConsolePtr<void(sMEMX*)> DoPriorityLoad;
    ConsolePtr<void(sMEMX*)> FreePriorityData;
    ConsolePtr<void(int)> SetNoBlood;
    ConsolePtr<void(int)> SetGodMode;
    ConsolePtr<void(int)> SetFakeFrontEnd;
    ConsolePtr<void(int)> SetAccessAllMissions;
    ConsolePtr<void(int)> SetAutoSkip;
    ConsolePtr<void(void*)> RegisterSpeechSystem;
    ConsolePtr<void(int)> SetTestingMode;
    ConsolePtr<void(int)> SetFlyCam;
    ConsolePtr<void(int)> SetDemoDisc;
    uint16_t Version; // 1000
};
static_assert(sizeof(sQENBEHAVIOURLIB) == 92);

extern sQENBEHAVIOURLIB qenBehaviourLib;

void qenBL_SetBehaviourLibrary(const sQENBEHAVIOURLIB* library);
void qenBL_RegisterBehaviours();
void qenBL_SetSecurityDraw(int on);
void qenBL_NewGame(void* buffer, int size);
void qenBL_StartLevel();
void qenBL_EndLevel();
int qenBL_AutoCheck(char* text);
int qenBL_CountSurfaces();
void qenBL_GetSurfaceName(int index, char* name);
int qenBL_CountZVClass();
sQENZVCLASS* qenBL_GetZVClassInfoPtr(int index);
void qenBL_DoPriorityLoad(sMEMX* pool);
void qenBL_FreePriorityData(sMEMX* pool);

constexpr int QEN_MAX_BEHAVIOURFNC = 1024;
extern QEN_EVENTFNC BehavioursFnc[QEN_MAX_BEHAVIOURFNC];

int qenBH_Attach(sQENOBJECT* object, const sQENZVCLASS* zvClass);
int qenBH_Attach(sQENOBJECT* object, uint16_t id);
int qenBH_Detach(sQENOBJECT* object);
void qenBH_Spawn(sQENOBJECT* object, void* setup);
void qenBH_GetSetup(sQENOBJECT* object, void* buffer);
QEN_EVENTFNC qenBH_Register(uint16_t id, QEN_EVENTFNC function);
int qenBH_Unregister();
int qenBH_Count();
uint16_t qenBH_Get(int n);
int qenBH_SendEvent(uint16_t id, QEN_EVENT event, uint32_t hi, uint32_t lo);
void qenBH_SendGlobal(QEN_EVENT event, uint32_t hi, uint32_t lo);
uint16_t qenBH_GetId(QEN_EVENTFNC function);
uint16_t qenBH_GetIdFromObject(sQENOBJECT* object);

// ---------------------------------------------------------------------------------------------
// Level engine

struct sQENENGINECONFIG {
    int32_t TagCount;
    int32_t ObjectCount;
    int32_t BehaviourCount;
    int32_t SharedDataCount;
    int32_t XNodeCount;
    int32_t CameraCount;
    int32_t XGoneCount;
    int32_t SpriteCount;
    int32_t MeshCount;
    int32_t Count9;
    int32_t DelMorMeshCount;
    int32_t LightCount;
    int32_t Count12;
    int32_t Unused13;
    int32_t StaticDataSize;
};
static_assert(sizeof(sQENENGINECONFIG) == 60);

struct sQENTAG {
    ConsolePtr<sQENOBJECT> pFirst;
    int16_t PrevUsed;
    int16_t NextUsed;
};
static_assert(sizeof(sQENTAG) == 8);

enum : uint16_t {
    QEN_ENFLAG_RUNNING = 0x1,
    QEN_ENFLAG_STOP = 0x2,
    QEN_ENFLAG_UPDATING = 0x4,
    QEN_ENFLAG_DRAWING = 0x8,
    QEN_ENFLAG_LEVELSWITCH = 0x10,
    QEN_ENFLAG_DESTROYFLUSH = 0x20,
    QEN_ENFLAG_STARTPASS = 0x80,
    QEN_ENFLAG_ENDPASS = 0x100,
};

constexpr int QEN_OVERFLOW_COUNT = 128;
constexpr int QEN_OVERFLOW_MIN_SIZE = 376;
constexpr int QEN_MAX_ASYNC = 1024;
constexpr int QEN_MAX_TIMERS = 64;
constexpr int QEN_MAX_DESTROY = 1024;
constexpr int QEN_NUM_DYNPOOLS = 6;
constexpr int QEN_NUM_MAPSLOTS = 160;
constexpr int QEN_MAX_SCRIPTHANDLERS = QENVS_MAX_HANDLERS;
constexpr uint32_t QEN_FIRST_UID = 1574515;

struct sQENMAPSLOTCFG {
    uint32_t Flags;
    float Mip;
};

struct sQENENGINE {
    sQENENGINECONFIG Config;
    sMEMX* pMemx;
    int16_t FirstTag;
    int16_t LastTag;
    uint8_t* pStatic;
    uint8_t* pStaticCursor;
    int StaticSize;
    int StaticLeft;
    sQENTAG* pTags;
    void** pSharedData;
    uint32_t Palette[256];
    char MapSlotNames[QEN_NUM_MAPSLOTS][32];
    sQENMAPSLOTCFG MapSlotCfg[QEN_NUM_MAPSLOTS];
    void* pJitList;
    sVSEENGINE ScriptEngine;
    sVSETHREAD ScriptThread; // the loader keeps the script module in its first word
    sQENVSHANDLER DrawHandlers[QEN_MAX_SCRIPTHANDLERS];
    int DrawHandlerCount;
    sQENVSHANDLER UpdateHandlers[QEN_MAX_SCRIPTHANDLERS];
    int UpdateHandlerCount;
    sISPHEADER* pWorld;
    ISP_STATICLOCATION* pStaticLocations;
    sSAT* pObjectPool;
    sSAT* pOverflowPool;
    uint32_t UIDCounter;
    void* pBbsBuffer;
    sSAT* pBehaviourPool;
    sSAT* pTypePools[QEN_NUM_POOLED_TYPES];
    sSAT* pPool4096;
    sQENASYNCEVENT ASync[QEN_MAX_ASYNC];
    int ASyncCount;
    sSAT* pDynPools[QEN_NUM_DYNPOOLS];
    sQENTIMER Timers[QEN_MAX_TIMERS];
    char NextLevel[32];
    sQENOBJECT* pCurrentCamera;
    sQENOBJECT* pPreSceneDraw;
    sQENOBJECT* pAfterDraw;
    sQENOBJECT* pBeforeDraw;
    sQENOBJECT* pInputFocus;
    uint16_t Flags;
    uint32_t DrawMask;
    // Bit 0 hides the 2D, the text and the sprite list; bit 1 the world zones.
    uint32_t DisplayState;
    sQENOBJECT* DestroyQueue[QEN_MAX_DESTROY];
    int DestroyCount;
    uint32_t ShadowBaseColors[8];
    uint32_t ShadowColors[8];
    // Size of one overflow record: the largest record that may land there.
    int OverflowRecordSize;
};

struct sGLOBAL_ENGINE {
    ConsolePtr<sMEMX> pMemx;
    uint32_t Flags; // bit 0: paused
    float GameSpeed;
    float PendingSpeed;
    float ElapsedCoef;
    int32_t GameClock;
    int32_t SpeedChangePending;
};
static_assert(sizeof(sGLOBAL_ENGINE) == 28);

enum : uint32_t { QEN_GEFLAG_PAUSED = 1 };

extern sQENENGINE* qenEngine;
extern sGLOBAL_ENGINE* qenGlobalEngine;
extern int gSysDataSize;

sQENENGINE* qenEN_Create(sMEMX* memx, const sQENENGINECONFIG* config);
sQENENGINE* qenEN_SetCurrent(sQENENGINE* engine);
sQENENGINE* qenEN_GetCurrent();
int qenEN_Initialize();
int qenEN_Release();
void qenEN_Destroy(sQENENGINE* engine);
void* qenEN_DynAlloc(int size);
void qenEN_DynFree(void* pointer);
void* qenEN_AllocateStatic(int size);
int qenEN_CheckStaticBlock(void* pointer);
void qenEN_FreeStatic(void* pointer);
// Empties the six size-class pools (the game loop's start).
void qenEN_ResetDynPools();

sGLOBAL_ENGINE* qenGE_Create(sMEMX* memx);
sGLOBAL_ENGINE* qenGE_SetCurrent(sGLOBAL_ENGINE* engine);
sGLOBAL_ENGINE* qenGE_GetCurrent();
int qenGE_Initialize();
void qenGE_Start();
void qenGE_Update(float dt);
void qenGE_End();
void qenGE_Release();
void qenGE_Destroy(sGLOBAL_ENGINE* engine);
void qenGE_SetGameClock(int on);
int qenGE_GetGameClock();
int qenGE_SetGameSpeed(float speed);
float qenGE_GetGameSpeed();
// Makes a pending speed change the game speed (the game loop's update does it first).
void qenGE_ApplyPendingSpeed();
