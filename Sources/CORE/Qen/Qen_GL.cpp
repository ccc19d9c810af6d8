// Game loop: start, per-frame update and draw, end, and the loop's registrations.

#include "CORE/Qen/Qen_GL.h"

#include <cstdio>
#include <cstring>

#include "CORE/Aud/AudContext.h"
#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/GfxContext.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"
#include "CORE/Qen/Qen_ISP_BVT.h"
#include "CORE/Qen/Qen_ISP_Draw.h"
#include "CORE/Qen/Qen_SD.h"
#include "CORE/Qen/Qen_STS.h"
#include "CORE/ScriptVM/QenVS.h"

namespace {

// Drives a level through its cycle by sending events to the objects, which are kept in one list
// per tag. qenGL_Start prepares the engine's parts and sends the start events, qenGL_Update scales
// the frame time and runs timers, objects, groups and scripts, qenGL_Draw empties the destroy
// queue and draws, and qenGL_End sends the end events and releases. They work on qenEngine and
// leave early when it is null. Bits in e->Flags mark the phase in progress, and single-object
// slots name the camera, the input focus and the draw listeners.
constexpr float kFrame = 0.016666668f;

// The event argument is an integer, so a float travels as its bit pattern, 1.0f as 0x3F800000; the
// receiver must copy the bits back, not convert the number.
uint32_t asBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Tags 1 .. count - 1 by number, empty ones included; tag 0 is never visited.
template <typename Visit> void forEachNumberedTag(sQENENGINE* e, Visit visit) {
    // With TagCount 4 this visits tags 1, 2 and 3. A visited object must still be readable after
    // the visit, because its pNext is read then.
    for (int tag = 1; tag < e->Config.TagCount; ++tag) {
        // The successor is read after the visit, so objects created meanwhile are reached.
        sQENOBJECT* next = nullptr;
        for (sQENOBJECT* o = e->pTags[tag].pFirst; o; o = next) {
            visit(o);
            next = o->pNext;
        }
    }
}

// Objects marked QEN_OBFLAG_CREATEDINGAME are passed over here, though postStartPass still reaches
// them.
void startGamePass(sQENENGINE* e) {
    e->Flags |= QEN_ENFLAG_STARTPASS;
    forEachNumberedTag(e, [](sQENOBJECT* o) {
        if (o->pBehaviour && !(o->Flags & QEN_OBFLAG_CREATEDINGAME)) {
            strmImageTag("QEN_EVENT_STARTGAME start");
            qenEV_Send(o, QEN_EVENT_STARTGAME, nullptr, 0, 0);
            strmImageTag("QEN_EVENT_STARTGAME end");
        }
    });
    e->Flags &= ~QEN_ENFLAG_STARTPASS;
}

// A separate walk, so this event goes out only after the whole start pass is over.
void postStartPass(sQENENGINE* e) {
    forEachNumberedTag(e, [](sQENOBJECT* o) {
        if (o->pBehaviour) {
            qenEV_Send(o, QEN_EVENT_POSTSTARTGAME, nullptr, 0, 0);
        }
    });
}

void updateCells(sQENENGINE* e) {
    for (int16_t tag = e->FirstTag; tag != -1; tag = e->pTags[tag].NextUsed) {
        for (sQENOBJECT* o = e->pTags[tag].pFirst; o; o = o->pNext) {
            if (o->pVTable && o->pVTable->UpdateCellID) {
                o->pVTable->UpdateCellID(o);
            }
        }
    }
}

// Objects with QEN_OBFLAG_GROUPUPDATE get no event here, but their drawn mark is cleared like the
// others'. The next object and the next tag are both read after the sends, so what a handler adds
// further on is updated in the same frame.
void updatePass(sQENENGINE* e, int16_t firstTag, float sdt) {
    for (int16_t tag = firstTag; tag != -1; tag = e->pTags[tag].NextUsed) {
        sQENOBJECT* next = nullptr;
        for (sQENOBJECT* o = e->pTags[tag].pFirst; o; o = next) {
            if (!(o->Flags & QEN_OBFLAG_GROUPUPDATE) && o->pBehaviour &&
                (o->pBehaviour->Flags & QEN_BHV_UPDATE)) {
                qenEV_Send(o, QEN_EVENT_UPDATE, nullptr, asBits(sdt), 0);
            }
            o->Flags &= ~QEN_OBFLAG_DRAWN;
            next = o->pNext;
        }
    }
}

void resetDrawState(cGFXCONTEXT* gfx) {
    gfx->SetWorldTransform(nullptr);
    gfx->SetMap(255);
    gfx->SetRenderModel(GFX_RENDERMODEL(0));
}

void drawDebugText(cGFXCONTEXT* gfx) {
    gfx->SetMode2D(1);
    gfx->SetFont(1);
    for (int i = 0; i < VSE_DBG_LINES; ++i) {
        const char* line = DbgStr.line[(DbgStr.first + i) % VSE_DBG_LINES];
        const int y = 90 + 16 * i;
        gfx->Set2DColor(0x80);
        gfx->TextOutG(line, 72, y + 2, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
        gfx->Set2DColor(0xFFFFFF80);
        gfx->TextOutG(line, 70, y, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    }
    gfx->SetMode2D(0);
}

sQENOBJECT* swapSlot(sQENOBJECT* sQENENGINE::*slot, sQENOBJECT* object) {
    if (!qenEngine) {
        return nullptr;
    }
    sQENOBJECT* previous = qenEngine->*slot;
    qenEngine->*slot = object;
    return previous;
}

} // namespace

void qenGL_Start() {
    sQENENGINE* e = qenEngine;
    if (!e) {
        hlpERROR("qenGL_Start: no level engine");
        return;
    }
    qenEN_ResetDynPools();

    e->pCurrentCamera = nullptr;
    e->pCurrentCamera = qenOB_FindFirstByType(QEN_OBJECT_CAMERA);

    e->pAfterDraw = nullptr;
    qenSD_InitGfx();
    qenSD_InitAud();
    qenSD_JitInitialize();

    for (sQENTIMER& timer : e->Timers) {
        timer.pObject = nullptr;
    }
    e->DestroyCount = 0;
    e->DrawMask = 0;
    e->Flags |= QEN_ENFLAG_RUNNING;

    qenSTS_Initialize();
    qenVS_InitializeSymbols();
    qenVS_Start();
    qenVS_ClearHandlers();

    qenBL_StartLevel();
    qenBH_SendGlobal(QEN_EVENT_STARTLEVEL, 0, 0);
    qenISP_StartLevel();
    qenISP_BVT_StartGame();

    startGamePass(e);
    postStartPass(e);

    if (pGfxContext) {
        pGfxContext->NotifyStartGame();
    }
    updateCells(e);

    // Cleared last, which also drops any line written during the start events.
    std::memset(DbgStr.line, 0, sizeof DbgStr.line);
    DbgStr.count = 0;
    DbgStr.first = 0;
}

void qenGL_Update(float dt) {
    if (dt == 0.0f) {
        dt = kFrame;
    }
    qenGE_Update(dt);
    // Applied before the clock test, so a speed set while the clock is off still takes effect.
    qenGE_ApplyPendingSpeed();
    if (!qenGE_GetGameClock()) {
        return;
    }
    sQENENGINE* e = qenEngine;
    if (!e || !qenGlobalEngine) {
        return;
    }
    int16_t first = e->FirstTag;
    // When tag 0 heads the used chain, the walk starts at its successor instead. A negative result
    // means there is no tag to update, and then timers, scripts and audio are skipped too.
    if (first == 0) {
        first = e->pTags[0].NextUsed;
    }
    if (first < 0) {
        return;
    }

    e->Flags |= QEN_ENFLAG_UPDATING;
    // At speed 0.5 a dt of 1/60 gives an sdt of 1/120. Audio is handed the unscaled dt, so it
    // keeps real time when the game is slowed.
    const float sdt = dt * qenGlobalEngine->GameSpeed;
    qenEV_UpdateTimers(sdt);
    qenEV_UpdateASync(sdt);
    updatePass(e, first, sdt);
    qenSTS_UpdateAllGroups(sdt);
    qenVS_CallUpdateHandlers(sdt);
    if (pAudContext) {
        pAudContext->Update(dt);
    }
    e->Flags &= ~QEN_ENFLAG_UPDATING;
}

void qenGL_Draw() {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    // The queue is emptied before the scene and the draw listeners run, so they do not meet
    // objects already due for destruction.
    qenOB_FlushDestroyQueue();
    e->Flags |= QEN_ENFLAG_DRAWING;

    cGFXCONTEXT* gfx = pGfxContext;
    if (gfx) {
        gfx->ResetClipRect();
        gfx->SetWT_Override(nullptr);
    }
    if (e->pBeforeDraw) {
        if (gfx) {
            resetDrawState(gfx);
        }
        qenEV_Send(e->pBeforeDraw, QEN_EVENT_BEFOREDRAW, nullptr, 0, 0);
        if (gfx) {
            gfx->FlushTransparency();
        }
    }

    if (gfx) {
        // Set again here, since the before-draw object may have changed the transform, map or
        // render model.
        resetDrawState(gfx);
        MTH_VECTOR3 eye{};
        gfx->GetCameraFrom(&eye);
        qenISP_Draw(eye);
    }

    qenVS_CallDrawHandlers();

    if (gfx) {
        gfx->FlushTransparency();
    }
    gfxStartAfterDraw();
    if (e->pAfterDraw) {
        qenEV_Send(e->pAfterDraw, QEN_EVENT_AFTERDRAW, nullptr, 0, 0);
    }
    if (gfx) {
        drawDebugText(gfx);
    }
    e->Flags &= ~QEN_ENFLAG_DRAWING;
}

void qenGL_End() {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    if (pGfxContext) {
        pGfxContext->NotifyEndGame();
    }

    e->Flags |= QEN_ENFLAG_ENDPASS;
    for (int tag = 1; tag < e->Config.TagCount; ++tag) {
        qenEV_SendToTag(int16_t(tag), QEN_EVENT_ENDGAME, nullptr, 0, 0);
    }
    e->Flags &= ~QEN_ENFLAG_ENDPASS;

    qenBL_EndLevel();
    qenSTS_Release();
    qenISP_EndLevel();
    qenISP_BVT_EndGame();
    qenBH_SendGlobal(QEN_EVENT_ENDLEVEL, 0, 0);

    // STOP is cleared along with RUNNING, so an old stop request does not carry over to the next
    // start.
    e->Flags &= ~(QEN_ENFLAG_RUNNING | QEN_ENFLAG_STOP);
    qenSD_JitRelease();

    if (pGfxContext) {
        pGfxContext->CleanCache();
    }
}

// Only records the request; updates and draws go on until the caller of the loop acts on the flag.
void qenGL_Stop() {
    if (qenEngine) {
        qenEngine->Flags |= QEN_ENFLAG_STOP;
    }
}

sQENOBJECT* qenGL_GetCurrentCamera() {
    return qenEngine ? qenEngine->pCurrentCamera : nullptr;
}

sQENOBJECT* qenGL_SetCurrentCamera(sQENOBJECT* camera) {
    return swapSlot(&sQENENGINE::pCurrentCamera, camera);
}

sQENOBJECT* qenGL_SetInputFocus(sQENOBJECT* object) {
    return swapSlot(&sQENENGINE::pInputFocus, object);
}

sQENOBJECT* qenGL_GetInputFocus() {
    return qenEngine ? qenEngine->pInputFocus : nullptr;
}

sQENOBJECT* qenGL_RegisterBeforeDraw(sQENOBJECT* object) {
    return swapSlot(&sQENENGINE::pBeforeDraw, object);
}

sQENOBJECT* qenGL_RegisterAfterDraw(sQENOBJECT* object) {
    return swapSlot(&sQENENGINE::pAfterDraw, object);
}

sQENOBJECT* qenGL_RegisterPreSceneDraw(sQENOBJECT* object) {
    return swapSlot(&sQENENGINE::pPreSceneDraw, object);
}

void qenGL_ForgetObject(sQENOBJECT* object) {
    sQENENGINE* e = qenEngine;
    if (!e || !object) {
        return;
    }
    for (sQENOBJECT* sQENENGINE::*slot :
         {&sQENENGINE::pCurrentCamera, &sQENENGINE::pInputFocus, &sQENENGINE::pBeforeDraw,
          &sQENENGINE::pAfterDraw, &sQENENGINE::pPreSceneDraw}) {
        // The loop goes on after a match, since one object can hold several slots. A new slot has
        // to be added to this list, or it would keep pointing at a destroyed object.
        if (e->*slot == object) {
            e->*slot = nullptr;
        }
    }
}

void qenGL_PreSceneDraw() {
    if (qenEngine && qenEngine->pPreSceneDraw) {
        qenEV_Send(qenEngine->pPreSceneDraw, QEN_EVENT_PRESCENEDRAW, nullptr, 0, 0);
    }
}

void qenGL_LevelSwitch(const char* name) {
    sQENENGINE* e = qenEngine;
    if (!e) {
        return;
    }
    e->Flags |= QEN_ENFLAG_LEVELSWITCH;
    // A name longer than NextLevel is cut to fit and still terminated.
    std::snprintf(e->NextLevel, sizeof e->NextLevel, "%s", name ? name : "");
}

int qenGL_SaveState(int* size) {
    if (size) {
        *size = 0;
    }
    return 0;
}

void qenGL_RestoreState(void*, int) {}
