#pragma once
// The animation player of one model object: two sources (the current animation and the one it
// replaced), their play times with loop, one-shot and reverse rules, and the cross-fade between
// them, written into the object's node transforms and morph weights every time step.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sMEMX;
struct sGDBMBA;
struct sMTHXFORM;
struct QEN_OBJECT_DELMORMESH;
class CMbr_DelMorAnim;
class CMbr_DelMorAnimSet;

// The keyframe side of one source: which animation, evaluated at which time.
struct DELMORANM_CONTEXT {
    QEN_OBJECT_DELMORMESH* pMesh;
    CMbr_DelMorAnimSet* pSet; // searched by id
    sMEMX* pPool;             // the context came from it
    CMbr_DelMorAnim* pAnim;   // null only for an empty set
    float Time;               // seconds into the animation
    MTH_VECTOR3 LastRefTranslation;
};

enum : uint32_t {
    DELMORANM_LOOP = 1,
    DELMORANM_ENDED = 2,
    DELMORANM_REVERSED = 8,
    DELMORANM_BLEND_DONE = 0x10000,
    DELMORANM_FREEZE_PREVIOUS = 0x20000, // push flag
    DELMORANM_RESTART = 0x40000,         // push flag
};

struct DELMORANM_SOURCE {
    DELMORANM_CONTEXT* pContext;
    float Time;     // 0..Duration
    float Duration; // seconds over which the animation plays once
    uint32_t Flags;
    uint32_t LoopCount;
};

// Stored per node for the caller; the apply step never reads it.
struct ANM_HANDLER {
    void* pFunction;
    void* pUser;
};

struct DELMORANM_SYSTEM {
    QEN_OBJECT_DELMORMESH* pMesh;
    sMEMX* pPool;
    CMbr_DelMorAnimSet* pDefaultSet;
    DELMORANM_SOURCE SourceA;
    DELMORANM_SOURCE SourceB;
    DELMORANM_SOURCE* pCurrent;
    DELMORANM_SOURCE* pPrevious;
    ANM_HANDLER* pHandlers;
    float BlendElapsed;
    float BlendDuration;
    uint32_t HandlerCount;
};

// Contexts.
DELMORANM_CONTEXT* delmoranmCreateContext(QEN_OBJECT_DELMORMESH* mesh, sGDBMBA* package,
                                          sMEMX* pool);
void delmoranmDestroyContext(DELMORANM_CONTEXT* context);
int delmoranmSetKeyframes(DELMORANM_CONTEXT* context, uint32_t id);
bool delmoranmCheckCompatible(const CMbr_DelMorAnimSet* set, uint32_t id);
int delmoranmGetIndexExists(const DELMORANM_CONTEXT* context, uint32_t id);
void delmoranmEvalTime(DELMORANM_CONTEXT* context, float position);
uint32_t delmoranmGetFrameCount(const DELMORANM_CONTEXT* context);
float delmoranmGetDuration(const DELMORANM_CONTEXT* context);
int delmoranmGetIndexOfNode0(const DELMORANM_CONTEXT* context);
void delmoranmInitializeModule();
void delmoranmResetContext(DELMORANM_CONTEXT* context);
void delmoranmSetNodeFlags(DELMORANM_CONTEXT* context);
void delmoranmApply_Normal(DELMORANM_CONTEXT* context);
void delmoranmApply_Blend(DELMORANM_CONTEXT* current, DELMORANM_CONTEXT* previous, float weight);

// Systems.
DELMORANM_SYSTEM* delmoranmSysCreate(QEN_OBJECT_DELMORMESH* mesh, sGDBMBA* package, sMEMX* pool);
void delmoranmSysDestroy(DELMORANM_SYSTEM* system);
// duration -1.0: the animation's own length. A null package means the system's own.
void delmoranmSysPushAnim(DELMORANM_SYSTEM* system, uint32_t id, float duration, float blend,
                          uint32_t flags, sGDBMBA* package);
void delmoranmSysIntegrateTime(DELMORANM_SYSTEM* system, sMTHXFORM* xform, float dt);
uint32_t delmoranmSysGetLoopCnt(const DELMORANM_SYSTEM* system);
float delmoranmSysGetDuration(const DELMORANM_SYSTEM* system);
float delmoranmSysGetTimeLeft(const DELMORANM_SYSTEM* system);
float delmoranmSysGetTime(const DELMORANM_SYSTEM* system);
void delmoranmSysSetTime(DELMORANM_SYSTEM* system, float position);
void delmoranmSysSetDuration(DELMORANM_SYSTEM* system, float duration, bool keepPosition);
uint32_t delmoranmSysGetFlags(const DELMORANM_SYSTEM* system);
void delmoranmSysSetFlags(DELMORANM_SYSTEM* system, uint32_t flags);
bool delmoranmSysIsBlendOver(const DELMORANM_SYSTEM* system);
void delmoranmSysSetBlend(DELMORANM_SYSTEM* system, float elapsed, float duration);
void delmoranmSysSetHandler(DELMORANM_SYSTEM* system, int16_t node, const ANM_HANDLER* handler);
ANM_HANDLER* delmoranmSysGetHandler(DELMORANM_SYSTEM* system, int16_t node);
void delmoranmSysClrHandler(DELMORANM_SYSTEM* system, int16_t node);

// An event of the current animation at a position 0..1 (the event track's form answers the
// masked bit, the event list's 0 or 1).
int delmoranmGetEventState(const DELMORANM_SYSTEM* system, uint32_t id, float position);
