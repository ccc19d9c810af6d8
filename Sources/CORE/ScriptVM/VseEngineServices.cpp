#include "CORE/ScriptVM/VseEngineServices.h"

#include "CORE/Anm/DelMorAnm.h"
#include "CORE/Gdb/Gdb.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"

namespace {
// Published by the level engine when it becomes current.
sQENVSLEVEL gLevel{};
} // namespace

sQENVSLEVEL qenVSSvc_Level() {
    return gLevel;
}

void qenVSSvc_SetLevel(const sQENVSLEVEL& level) {
    gLevel = level;
}

// Defaults on the object engine and the pieces' minimal interfaces.
void cVSESERVICES::ForEachSymbolObject(void (*add)(void*, void*), void* user) {
    sQENENGINE* e = qenEngine;
    if (!e || !e->pTags) {
        return;
    }
    for (int16_t t = e->FirstTag; t != -1; t = e->pTags[t].NextUsed) {
        for (sQENOBJECT* o = e->pTags[t].pFirst; o; o = o->pNext) {
            if (o->Flags & 0x8) {
                continue;
            }
            if (o->Type == QEN_OBJECT_XGONE && XGoneNoScriptSymbol(o)) {
                continue;
            }
            add(o, user);
        }
    }
}

bool cVSESERVICES::XGoneNoScriptSymbol(void* object) {
    // The XGONE record keeps the level file's byte at offset 22 (after the outline and edge
    // pointers, the 6-byte infos, the height and the spare short).
    const auto* data = static_cast<const uint8_t*>(static_cast<sQENOBJECT*>(object)->pTypeData);
    return data && data[22] != 0;
}

bool cVSESERVICES::LibraryInitializeSymbols() {
    if (!qenBehaviourLib.InitializeSymbols) {
        return false;
    }
    qenBehaviourLib.InitializeSymbols();
    return true;
}

void* cVSESERVICES::GetCurrentCamera() {
    return qenEngine ? qenEngine->pCurrentCamera : nullptr;
}
void cVSESERVICES::SetCurrentCamera(void* camera) {
    if (qenEngine) {
        qenEngine->pCurrentCamera = static_cast<sQENOBJECT*>(camera);
    }
}
void* cVSESERVICES::GetInputFocus() {
    return qenEngine ? qenEngine->pInputFocus : nullptr;
}
void cVSESERVICES::SetInputFocus(void* object) {
    if (qenEngine) {
        qenEngine->pInputFocus = static_cast<sQENOBJECT*>(object);
    }
}

void* cVSESERVICES::GdbLoadMap(const char* name) {
    return gdbLoadMAP(name);
}
void cVSESERVICES::GdbFree(void* data) {
    gdbFree(data);
}
uint32_t cVSESERVICES::NameToElementID(const char* name) {
    return qenOB_DELMORMESH_NameToElementID(name);
}
void cVSESERVICES::DelMorSetMaterialToSlot(void* object, uint32_t material, int slot) {
    qenOB_DELMORMESH_SetMaterialToSlot(static_cast<sQENOBJECT*>(object), material, slot);
}
void cVSESERVICES::DelMorSetAlpha(void* object, uint8_t alpha) {
    auto* o = static_cast<sQENOBJECT*>(object);
    if (o->pTypeData) {
        static_cast<struct QEN_OBJECT_DELMORMESH*>(o->pTypeData)->Opacity = alpha;
    }
}
const sMTHMATRIX43* cVSESERVICES::ObjectMatrix(void* object) {
    auto* o = static_cast<sQENOBJECT*>(object);
    sMTHXFORM* x = o->pVTable ? o->pVTable->GetXFormPtr(o) : nullptr;
    return x ? &x->Ref : nullptr;
}
void cVSESERVICES::AnmPlay(void* s, uint32_t id, float duration, float blend, uint32_t flags) {
    delmoranmSysPushAnim(static_cast<DELMORANM_SYSTEM*>(s), id, duration, blend, flags, nullptr);
}
void cVSESERVICES::AnmDestroy(void* s) {
    delmoranmSysDestroy(static_cast<DELMORANM_SYSTEM*>(s));
}
int cVSESERVICES::AnmGetLoopCount(void* s) {
    return delmoranmSysGetLoopCnt(static_cast<DELMORANM_SYSTEM*>(s));
}
void cVSESERVICES::AnmUpdate(void* s, float elapsed) {
    delmoranmSysIntegrateTime(static_cast<DELMORANM_SYSTEM*>(s), nullptr, elapsed);
}
int cVSESERVICES::DrawNeon(void* setup) {
    if (pGfxContext) {
        pGfxContext->DrawNeon(static_cast<sGFXNEONSETUP*>(setup));
    }
    return 0;
}
void cVSESERVICES::SetFontSlot(void* map, int slot) {
    if (pGfxContext) {
        pGfxContext->SetFontSlot(static_cast<sGDBMAP*>(map), slot);
    }
}
void cVSESERVICES::SetDLightColor(int group, uint32_t colour) {
    if (pGfxContext) {
        pGfxContext->SetDLightColor(group, colour);
    }
}
uint32_t cVSESERVICES::GetDLightColor(int group) {
    return pGfxContext ? pGfxContext->GetDLightColor(group) : 0;
}
int cVSESERVICES::GetDLights(int group, void*** lights) {
    if (!pGfxContext) {
        return 0;
    }
    sQENOBJ_LIGHT** list = nullptr;
    int n = pGfxContext->GetDLights(group, &list);
    *lights = reinterpret_cast<void**>(list);
    return n;
}

namespace {
cVSESERVICES gMinimal;
cVSESERVICES* gServices = &gMinimal;
} // namespace

cVSESERVICES* vseServices() {
    return gServices;
}

cVSESERVICES* vseServicesInstall(cVSESERVICES* services) {
    cVSESERVICES* previous = gServices;
    gServices = services ? services : &gMinimal;
    return previous;
}
