#pragma once
// The level's script thread as the object engine uses it: start, offset conversions,
// export lookup, the draw and update handler lists, the symbol table and the debug ring.

#include <cstdint>

#include "CORE/ScriptVM/Vse.h"

constexpr int QENVS_MAX_HANDLERS = 128;

struct sQENVSHANDLER {
    uint32_t codeOffset;
    uint32_t data;
};
static_assert(sizeof(sQENVSHANDLER) == 8);

// The debug text ring shown by the draw pass.
constexpr int VSE_DBG_LINES = 16;
constexpr int VSE_DBG_LINESIZE = 512;
struct sVSEDBGSTR {
    char line[VSE_DBG_LINES][VSE_DBG_LINESIZE];
    int first;
    int count;
};
extern sVSEDBGSTR DbgStr;
// While not zero the script machine collects its debug strings (starts on).
extern uint32_t gbOutputDbgTRACE;

void qenVS_Start();
void qenVS_Stop();
void* qenVS_DataOffset2Ptr(uint32_t offset);
void* qenVS_CodeOffset2Ptr(uint32_t offset);
uint32_t qenVS_DataPtr2Offset(const void* address);
uint32_t qenVS_CodePtr2Offset(const void* address);
void* qenVS_GetDataExportPtr(const char* name);
void* qenVS_GetCodeExportPtr(const char* name);
void qenVS_RegisterDrawHandler(uint32_t codeOffset, void* data);
void qenVS_RegisterUpdateHandler(uint32_t codeOffset, void* data);
// Empties both handler lists (the game loop's start).
void qenVS_ClearHandlers();
// Call every handler of a list once; a handler whose call returns 0 leaves its list.
void qenVS_CallDrawHandlers();
void qenVS_CallUpdateHandlers(float timeStep);

void qenVS_InitializeSymbols();
void qenVS_DbgTRACE(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Adds one line to the debug ring (cut to fit).
void qenVS_DbgAddLine(const char* text);

// The symbol numbers of the engine's own natives follow the object symbols.
constexpr int QENVS_ENGINE_NATIVES = 187;
constexpr int QENVS_RESOURCE_NATIVES = 2;
constexpr int QENVS_LIBRARY_NATIVES = 250;
// Registers the 187 engine natives in their fixed order.
void qenVS_AddEngineNatives(sVSEENGINE* engine);
