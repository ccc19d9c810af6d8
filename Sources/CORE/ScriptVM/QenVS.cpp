/*
 * Connects a level's script module to the script machine: it starts the thread, converts offsets
 * and pointers, finds exports, runs registered script handlers, fills the symbol table and keeps
 * recent debug lines. The engine, thread and handler lists are fetched from the level on each
 * call, while the stack and the debug ring are shared by all levels. Building the symbol table
 * leaves no current thread, so qenVS_Start has to come after it and before the handlers are
 * called.
 */
#include "CORE/ScriptVM/QenVS.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/ScriptVM/QenRC.h"
#include "CORE/ScriptVM/VseEngineServices.h"

sVSEDBGSTR DbgStr;
uint32_t gbOutputDbgTRACE = 1;

namespace {

// One stack for every level in turn.
uint32_t gScriptStack[VSE_STACK_SIZE / 4];

char gDbgScratch[VSE_DBG_LINESIZE];

// Offset of [base + offset, +size) inside the module, or false when it is outside.
bool insideModule(const sVSETHREAD* t, const uint8_t* base, uint32_t offset) {
    if (!t->moduleSize) {
        return true;
    }
    uint32_t start = uint32_t(base - t->module);
    // Testing start first keeps the subtraction from wrapping; a base below the module wraps to a
    // large start and fails too. With a module of 1000 bytes and a base at 200, offsets 0 to 799
    // pass.
    return start <= t->moduleSize && offset < t->moduleSize - start;
}

void* exportPtr(const char* name, bool code) {
    sVSETHREAD* t = qenVSSvc_Level().thread;
    if (!t || !t->module) {
        return nullptr;
    }
    const sVSEEXPORT* e = vseFindExport(t, name);
    if (!e) {
        return nullptr;
    }
    uint8_t* base = code ? t->codeBase : t->dataBase;
    // The bases stay null when the thread's start rejected the module header.
    if (!base || !insideModule(t, base, e->offset)) {
        hlpERROR("script export %s points outside the module (offset %u)", name, e->offset);
        return nullptr;
    }
    return base + e->offset;
}

void registerHandler(sQENVSHANDLER* list, int* count, uint32_t codeOffset, void* data,
                     const char* what) {
    if (!list || !count) {
        hlpERROR("no level to register a script %s handler", what);
        return;
    }
    // Offset 0 means no function to the script machine, which returns null for it; the handler
    // would be dropped at its first call.
    if (codeOffset == 0) {
        hlpERROR("script %s handler at code offset 0 refused", what);
        return;
    }
    if (*count < 0 || *count >= QENVS_MAX_HANDLERS) {
        hlpERROR("script %s handler list full (%d): handler refused", what, QENVS_MAX_HANDLERS);
        return;
    }
    list[*count].codeOffset = codeOffset;
    list[*count].data = hostAddr(data);
    ++*count;
}

void callHandlers(sQENVSHANDLER* list, int* count, bool update, float timeStep) {
    if (!list || !count) {
        return;
    }
    // The count is read again on each turn, so a handler registered by a running handler is still
    // called in this pass.
    for (int i = 0; i < *count && i < QENVS_MAX_HANDLERS;) {
        uint32_t* r = update ? vseThreadCall(list[i].codeOffset, "pf", 2, list[i].data,
                                             static_cast<double>(timeStep))
                             : vseThreadCall(list[i].codeOffset, "p", 1, list[i].data);
        // A stopped script also returns 0 and so loses its handler. Without a current thread the
        // result is null, so a pass before qenVS_Start would empty the list.
        if (!r || *r == 0) {
            std::memmove(&list[i], &list[i + 1], sizeof(sQENVSHANDLER) * size_t(*count - i - 1));
            --*count;
        } else {
            // Only a kept handler advances i; after a removal the next one has moved into this
            // place.
            ++i;
        }
    }
}

void addObjectSymbol(void* object, void* user) {
    vseAddSymbol(static_cast<sVSEENGINE*>(user), object, "QEN_OBJECT", 0);
}

// Holds the numbers of the behaviour library's natives until the library is built.
int vs_LibraryPending() {
    hlpERROR("script called a behaviour library native that is not built");
    return 0;
}

} // namespace

void qenVS_Start() {
    sQENVSLEVEL level = qenVSSvc_Level();
    if (!level.engine || !level.thread) {
        hlpERROR("no level script engine to start");
        return;
    }
    vseThreadInitialize(level.engine, level.thread, gScriptStack, VSE_STACK_SIZE);
    // The switch saves the live registers into the thread that was current. If that were this same
    // thread, they would overwrite the values just initialised, hence the reset in
    // qenVS_InitializeSymbols beforehand.
    vseThreadSwitch(level.thread);
}

void qenVS_Stop() {}

// The offset is not compared with the module size; keeping it in range is up to the caller.
void* qenVS_DataOffset2Ptr(uint32_t offset) {
    sVSETHREAD* t = qenVSSvc_Level().thread;
    return t ? t->dataBase + offset : nullptr;
}

void* qenVS_CodeOffset2Ptr(uint32_t offset) {
    sVSETHREAD* t = qenVSSvc_Level().thread;
    return t ? t->codeBase + offset : nullptr;
}

uint32_t qenVS_DataPtr2Offset(const void* address) {
    sVSETHREAD* t = qenVSSvc_Level().thread;
    // Without a thread the result is 0, the same as for the base address itself.
    return t ? hostAddr(address) - hostAddr(t->dataBase) : 0;
}

uint32_t qenVS_CodePtr2Offset(const void* address) {
    sVSETHREAD* t = qenVSSvc_Level().thread;
    return t ? hostAddr(address) - hostAddr(t->codeBase) : 0;
}

void* qenVS_GetDataExportPtr(const char* name) {
    return exportPtr(name, false);
}

void* qenVS_GetCodeExportPtr(const char* name) {
    return exportPtr(name, true);
}

void qenVS_RegisterDrawHandler(uint32_t codeOffset, void* data) {
    sQENVSLEVEL l = qenVSSvc_Level();
    registerHandler(l.drawHandlers, l.drawCount, codeOffset, data, "draw");
}

void qenVS_RegisterUpdateHandler(uint32_t codeOffset, void* data) {
    sQENVSLEVEL l = qenVSSvc_Level();
    registerHandler(l.updateHandlers, l.updateCount, codeOffset, data, "update");
}

void qenVS_ClearHandlers() {
    sQENVSLEVEL l = qenVSSvc_Level();
    if (l.drawCount) {
        *l.drawCount = 0;
    }
    if (l.updateCount) {
        *l.updateCount = 0;
    }
}

void qenVS_CallDrawHandlers() {
    sQENVSLEVEL l = qenVSSvc_Level();
    callHandlers(l.drawHandlers, l.drawCount, false, 0.0f);
}

void qenVS_CallUpdateHandlers(float timeStep) {
    sQENVSLEVEL l = qenVSSvc_Level();
    callHandlers(l.updateHandlers, l.updateCount, true, timeStep);
}

void qenVS_InitializeSymbols() {
    sVSEENGINE* engine = qenVSSvc_Level().engine;
    if (!engine) {
        hlpERROR("no level script engine for the symbol table");
        return;
    }
    // Symbol numbers follow the order of the steps from here on. With 10 objects, the engine
    // natives take 10 to 196, the resource natives 197 and 198, and the library starts at 199.
    vseReset(engine);
    vseServices()->ForEachSymbolObject(&addObjectSymbol, engine);
    qenVS_AddEngineNatives(engine);
    qenRC_ExportResourceAPI();
    if (!vseServices()->LibraryInitializeSymbols()) {
        // Keeps the numbering of everything after the library's natives fixed.
        for (int i = 0; i < QENVS_LIBRARY_NATIVES; ++i) {
            vseAddNative<&vs_LibraryPending>(engine, "int Pending()");
        }
    }
}

void qenVS_DbgAddLine(const char* text) {
    if (!gbOutputDbgTRACE) {
        return;
    }
    int index = (DbgStr.first + DbgStr.count) % VSE_DBG_LINES;
    // Room for the newline and the NUL.
    std::snprintf(DbgStr.line[index], VSE_DBG_LINESIZE, "%.*s\n", VSE_DBG_LINESIZE - 2, text);
    if (DbgStr.count < VSE_DBG_LINES) {
        DbgStr.count++;
    } else {
        DbgStr.first = (DbgStr.first + 1) % VSE_DBG_LINES;
    }
}

void qenVS_DbgTRACE(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(gDbgScratch, sizeof gDbgScratch, format, args);
    va_end(args);
    qenVS_DbgAddLine(gDbgScratch);
}
