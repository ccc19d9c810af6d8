#pragma once
// The animation player of a model object, as the engine's natives drive it. Minimal bodies
// create nothing until animation is built.

#include <cstdint>

struct sMEMX;
struct sGDBMBA;
struct DELMORANM_SYSTEM;

DELMORANM_SYSTEM* delmoranmSysCreate(void* modelData, sGDBMBA* animations, sMEMX* pool);
void delmoranmSysPushAnim(DELMORANM_SYSTEM* system, uint32_t animId, float duration, float blend,
                          uint32_t flags, void* package);
void delmoranmSysIntegrateTime(DELMORANM_SYSTEM* system, void* xform, float seconds);
int delmoranmSysGetLoopCnt(DELMORANM_SYSTEM* system);
void delmoranmSysDestroy(DELMORANM_SYSTEM* system);
