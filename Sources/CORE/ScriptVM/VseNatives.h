/*
 * Declares free functions over plain scalars and raw pointers, covering memory, events, float
 * maths, colours, traces and drawing. sQENOBJECT stays an incomplete type, which is enough because
 * it is only passed by pointer.
 */
#pragma once
// The engine's own script natives that hold logic of their own.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sQENOBJECT;

void* vs_MemxAllocate(int size);
int vs_SendEvent(sQENOBJECT* dest, int event, sQENOBJECT* sender, uint32_t hi, uint32_t lo);
void vs_MemxFree(void* block);
float vs_MthEase(float t, float in, float out);
float vs_MthAbs(float v);
float vs_MthSign(float v);
float vs_MthFrac(float v);
float vs_MthRound(float v);
float vs_MthD2R(float v);
float vs_MthR2D(float v);
uint32_t vs_MthLerpColor(uint32_t c0, uint32_t c1, float t);
uint32_t vs_gfxMakeColor(int r, int g, int b, int a);
uint16_t vs_ColorTo16(uint32_t colour);
void vs_DbgTRACE(const char* text);
// The numbers travel as float, so a large integer can lose its low digits in the trace: 16777217
// arrives as 16777216.
void vs_DbgTRACE1(const char* text, float a);
void vs_DbgTRACE2(const char* text, float a, float b);
void vs_DbgTRACE3(const char* text, float a, float b, float c);
void* vs_memcpy(void* dest, const void* src, int size);
void* vs_memset(void* dest, int value, int size);
void vs_XGoneSetBandColor(void* object, int band, uint32_t colour);
void vs_SpriteSetColor(void* object, int vertex, uint32_t colour);
int vs_gfxDrawNeon(void* setup);
// The vectors and roll are non-const pointers, so the caller supplies their storage.
void vs_AnmGetFromAtRoll(void* system, void* object, float elapsed, MTH_VECTOR3* from,
                         MTH_VECTOR3* at, float* roll);
