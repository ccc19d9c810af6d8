// The platform context's creation, state block, settings and life cycle.
#include "CORE/Gfx/Gfx_PS2.h"

#include <cstring>
#include <new>

#include "CORE/BLib/Hlp.h"
#include "CORE/BLib/Memx.h"
#include "CORE/Gdb/QenDelMorMesh.h"
#include "CORE/Gfx/Gfx_PS2_DelMor.h"
#include "CORE/Gfx/Gfx_PS2_XGC.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/FSAA_Display.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Qen/Qen.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Printf.h"

sPS2CONTEXT* pPS2Context = nullptr;
int cGFXCONTEXT::nParticles = 0;
int __TemporaryVideoLastFrame__ = 0;

namespace {
constexpr uint32_t kModelColor = 0x80808080;
constexpr uint32_t kNightVisionModelColor = 0x8060D060;
constexpr int kNtscOutput = 2;

CIDisplay* display() {
    return pPS2Context ? pPS2Context->pDisplay : nullptr;
}

} // namespace

CIDisplay* ps2_sys_GetDisplay() {
    return display();
}

int cGFXCONTEXT_PS2::Create(sMEMX* pool, int, int, int, int, int, unsigned char*, unsigned int,
                            int) {
    void* block =
        pool ? memxAllocate(int(sizeof(sPS2CONTEXT)), "PS2Context", __FILE__, __LINE__, pool)
             : nullptr;
    // The display's packets go out by DMA: it lives in the context's pool (at start-up the
    // pool operator new uses too).
    void* displayBlock =
        block ? memxAllocate(int(sizeof(CPS2_FSAADisplay)), "Display", __FILE__, __LINE__, pool)
              : nullptr;
    // Both blocks must be there before a member or global changes. displayBlock is also null when
    // the pool is missing or the first allocation failed, so the state block is given back only if
    // it was obtained.
    if (!displayBlock) {
        if (block) {
            memxFree(block, pool);
        }
        return 0;
    }
    pools[0] = pools[1] = pCreatePool = pool;
    std::memset(block, 0, sizeof(sPS2CONTEXT));
    pState = new (block) sPS2CONTEXT{};
    pPS2Context = pState;
    SetCurrent(this);

    sPS2CONTEXT& s = *pState;
    s.VideoMode = 0;
    s.CharSpacing = 1;
    s.TextScale = 1.0f;
    s.ImmediateSprite = 0;

    auto* fsaa = new (displayBlock) CPS2_FSAADisplay;
    s.pDisplay = fsaa;
    s.ScreenScaleX = 1.0f;
    s.ScreenScaleY = 1.0f;
    if (DV_Version_Type == 1) {
        fsaa->SetScreenMode(512, 512, 2, 640, 448, 0, 49, 1, 3, 0);
    } else {
        fsaa->SetScreenMode(640, 448, 2, 640, 448, 0, 49, 1, 2, 0);
    }

    // The context works in 640 x 448 whichever display mode was chosen above, so the viewport
    // below is the same for both.
    s.ScreenWidth = 640;
    s.ScreenHeight = 448;
    s.ScreenScaleX = 1.0f;
    // The factor is 1/480, so the vertical scale is 448 / 480 = 0.9333 and the trace prints
    // 1000:933.
    s.ScreenScaleY = 448.0f * 0.0020833334f;
    scePrintf("Screen ratio set to 1000:%d\n", int(s.ScreenScaleY * 1000.0f));

    SetViewport(0, 0, 640, 448, 0);

    s.AlphaSorter.Initialise(pools[1]);
    s.List2D.Clear(); // usable before the first frame begins
    std::memset(s.MapSlots, 0, sizeof(PS2_MAPSLOT) * kGfxDatabaseMapSlots);
    s.AlphaFaceCount = 0;

    // VideoMode is 0 when the display reports output mode 2 and 0x21 for any other mode.
    s.VideoMode = fsaa->GetOutputMode() == kNtscOutput ? 0 : 0x21;
    s.ModelColor = kModelColor;
    s.Near = 1.0f;
    s.Far = 8192.0f;
    // Until the first transform is set, points are taken as world points.
    for (sMTHMATRIX43* m : {&s.World, &s.EffectiveWorld, &s.Override}) {
        // The block starts zeroed, so setting the diagonal is enough to make each matrix an
        // identity with no translation.
        m->m[0][0] = m->m[1][1] = m->m[2][2] = 1.0f;
    }
    s.OverrideIsIdentity = 1;

    ps2_sys_ME_Init(pools[0], pools[1]);
    ps2_sys_DelMorInit(pools[0], pools[1]);
    s.pGeometryCache = cXGC::Create(pools[1]);
    return 1;
}

// The form declared by the base class. It forwards to the full Create above and drops its last
// argument.
int cGFXCONTEXT_PS2::Create(sMEMX* pool, int a, int b, int c, int d, int e, unsigned int) {
    return Create(pool, a, b, c, d, e, nullptr, 0, 0);
}

int cGFXCONTEXT_PS2::ChangeScreenMode(int a, int b, int c, int w, int h, int f, int g) {
    if (!pState || !pState->pDisplay) {
        return 0;
    }
    // On success the viewport is reset to the whole new screen, so a caller with a smaller one
    // must set it again afterwards.
    pState->pDisplay->ChangeScreenMode(a, b, c, w, h, f, g);
    pState->ScreenWidth = w;
    pState->ScreenHeight = h;
    SetViewport(0, 0, w, h, 0);
    return 1;
}

void cGFXCONTEXT_PS2::SetCurrent(cGFXCONTEXT* context) {
    pGfxContext = context;
}

// Takes down what hangs off the state block first and frees the block itself last, because the
// steps before still read their pointers from it. A second call finds pState null and only clears
// pGfxContext.
int cGFXCONTEXT_PS2::DestroyGfxContext() {
    if (pState) {
        ps2_sys_DelMorFree();
        pState->AlphaSorter.FreeMemory();
        cXGC::Destroy(pState->pGeometryCache);
        pState->pGeometryCache = nullptr;
        // This block goes to whatever pool pools[0] names now, while the display and the state
        // block go back to pCreatePool.
        if (pState->pLightMapBlock && pools[0]) {
            memxFree(pState->pLightMapBlock, pools[0]);
        }
        if (CIDisplay* shown = pState->pDisplay) {
            // The display was built by placement new, so its destructor is run by hand before the
            // memory is returned. memxFree needs the address memxAllocate gave, so CIDisplay has
            // to stay at the start of the display object.
            shown->~CIDisplay();
            void* block = shown;
            memxFree(block, pCreatePool);
        }
        void* block = pState;
        memxFree(block, pCreatePool);
        // The global is cleared only if it still names this context's block.
        if (pPS2Context == pState) {
            pPS2Context = nullptr;
        }
        pState = nullptr;
    }
    SetCurrent(nullptr);
    return 1;
}

int cGFXCONTEXT_PS2::CleanCache() {
    if (!pState) {
        return 0;
    }
    // Only the database slots 0 to 159 are freed here. The next loop runs to 160 + 48 = 208, so it
    // also drops the pointers of the shadow map slots; the zone slots from 208 on are left alone.
    for (int i = 0; i < kGfxDatabaseMapSlots; ++i) {
        ps2_sys_FreeMapSlot(&pState->MapSlots[i]);
    }
    for (int i = 0; i < kGfxDatabaseMapSlots + kGfxShadowMapSlots; ++i) {
        PS2_MAPSLOT& slot = pState->MapSlots[i];
        slot.texture = nullptr;
        slot.regions = nullptr;
        slot.texelMask = nullptr;
    }
    // Depth bias, text scale and character spacing return to the values they have after Create.
    pState->DepthBias = 0.0f;
    pState->TextScale = 1.0f;
    pState->CharSpacing = 1;
    ps2_sys_ResetDelCache();
    return ps2_sys_ClearLights();
}

// Reports the size of the current viewport, not ScreenWidth and ScreenHeight. Either pointer may
// be null. Without a state block nothing is written, so the caller should set its variables
// beforehand.
void cGFXCONTEXT_PS2::GetDisplaySize(int* w, int* h) {
    if (!pState) {
        return;
    }
    if (w) {
        *w = int(pState->Viewport[2]);
    }
    if (h) {
        *h = int(pState->Viewport[3]);
    }
}

int cGFXCONTEXT_PS2::GetVideoMode() {
    return pState ? pState->VideoMode : 0;
}

// This and the setters and getters down to GetHeroMode use pState directly: call them only between
// a successful Create and DestroyGfxContext.
void cGFXCONTEXT_PS2::SetWideScreen(int on) {
    pState->WideScreen = on;
}
int cGFXCONTEXT_PS2::GetWideScreen() {
    return pState->WideScreen;
}
void cGFXCONTEXT_PS2::SetSplitScreen(int on) {
    pState->SplitScreen = on;
}
int cGFXCONTEXT_PS2::GetSplitScreen() {
    return pState->SplitScreen;
}
void cGFXCONTEXT_PS2::SetDeathFade(unsigned char level) {
    pState->DeathFade = level;
}
void cGFXCONTEXT_PS2::SetUnderWater(int on) {
    pState->UnderWater = on;
}
void cGFXCONTEXT_PS2::SetNightVision(int on) {
    // Only the value 1 switches it on; any other number switches it off. The model colour changes
    // in the same call so that the two stay in step.
    pState->NightVision = on == 1 ? 1 : 0;
    pState->ModelColor = on == 1 ? kNightVisionModelColor : kModelColor;
}
int cGFXCONTEXT_PS2::GetNightVision() {
    return pState->NightVision;
}
void cGFXCONTEXT_PS2::SetHeroMode(int on) {
    pState->HeroMode = on;
}
int cGFXCONTEXT_PS2::GetHeroMode() {
    return pState->HeroMode;
}

void cGFXCONTEXT_PS2::SetBrightness(float brightness) {
    if (brightness < 0.0f) {
        brightness = 0.0f;
    }
    if (brightness > 1.0f) {
        brightness = 1.0f;
    }
    if (pState && pState->pDisplay) {
        // Maps 0..1 onto the levels 128 to 255: 0.5 gives 63.5 + 128 = 191.5, cut to 191. The
        // clamping above keeps the result within one byte.
        pState->pDisplay->ScreenBrightness(
            static_cast<unsigned char>(int(brightness * 127.0f + 128.0f) & 255));
    }
}

float cGFXCONTEXT_PS2::GetBrightness() {
    if (!pState || !pState->pDisplay) {
        return 1.0f;
    }
    // The factor is 1/255, so a display level of 128 reads as about 0.502 and 255 as about 1.
    return float(pState->pDisplay->ScreenBrightness()) * 0.003921569f;
}

void cGFXCONTEXT_PS2::SetRenderModel(GFX_RENDERMODEL model) {
    pState->RenderModel = model;
}
int cGFXCONTEXT_PS2::SetRenderEnviro(GFX_RENDER_ENVIRO enviro) {
    // The old value is returned so that a caller can put it back later.
    const int previous = pState->RenderEnviro;
    pState->RenderEnviro = enviro;
    return previous;
}
void cGFXCONTEXT_PS2::SetColorTable(unsigned int*) {}
void cGFXCONTEXT_PS2::SetFogState(int on, float start, float end, unsigned int colour) {
    pState->FogOn = on;
    pState->FogStart = start;
    pState->FogEnd = end;
    pState->FogColor = colour;
}
void cGFXCONTEXT_PS2::SetCullMode(int) {}

int cGFXCONTEXT_PS2::SetSkyAsMesh(sGDBMSH*, unsigned char*) {
    hlpTRACE2(":void cGFXCONTEXT_PS2::SetSkyAsMesh");
    return 0;
}
int cGFXCONTEXT_PS2::SetSkyAsDEL(sQENOBJECT* object) {
    // Only the pointer is kept, and ps2_sys_DrawSky reads it at each call, so the object must live
    // until another one is set. Null stops the sky from being drawn.
    pState->pSky = object;
    return 1;
}

int cGFXCONTEXT_PS2::DelMorLightCache_GetObjRefPos(sQENOBJECT* object, MTH_VECTOR3& out) {
    struct QEN_OBJECT_DELMORMESH* model = gfxModelData(object, "DelMorLightCache_GetObjRefPos");
    // No model data gives 0 and leaves out unwritten, so the result must be checked before out is
    // used.
    if (!model) {
        return 0;
    }
    out = model->LightCache.Position;
    return 1;
}

int cGFXCONTEXT_PS2::DelMorLightCache_SetObjRefPos(sQENOBJECT* object,
                                                   const MTH_VECTOR3& position) {
    struct QEN_OBJECT_DELMORMESH* model = gfxModelData(object, "DelMorLightCache_SetObjRefPos");
    // The position can be replaced only while bit 0 of the cache's Flags is set; otherwise the
    // call returns 0 and changes nothing. Reading it has no such condition.
    if (!model || !(model->LightCache.Flags & 1)) {
        return 0;
    }
    model->LightCache.Position = position;
    return 1;
}

// Operations this platform leaves empty or answers with a constant.
void cGFXCONTEXT_PS2::NotifyStartGame() {}
void cGFXCONTEXT_PS2::NotifyEndGame() {}
void cGFXCONTEXT_PS2::ResetTransforms() {}
void cGFXCONTEXT_PS2::SetRenderTarget(unsigned int) {}
void cGFXCONTEXT_PS2::SetScreenScale(float, float) {}
void cGFXCONTEXT_PS2::ResetScreenScale() {}
void cGFXCONTEXT_PS2::SetGammaColor(unsigned int) {}
void cGFXCONTEXT_PS2::FreeDisplayCache(sQENOBJECT*) {}
void cGFXCONTEXT_PS2::Draw2DLine(sGFXVECTORex*, sGFXVECTORex*, float) {}
void cGFXCONTEXT_PS2::Draw2DRect(sGFXVECTORex*, sGFXVECTORex*) {}
void cGFXCONTEXT_PS2::MapCacheFlush() {}
void cGFXCONTEXT_PS2::ISP_ResetLayers() {}
void cGFXCONTEXT_PS2::ISP_SetLayerColor(int, unsigned int) {}
void cGFXCONTEXT_PS2::ISP_SetLayerTrs(int, sMTHMATRIX32*) {}
int cGFXCONTEXT_PS2::DelMorLightCache_GetMaxLights() {
    // Matches the four entries of GFX_LIGHT_CACHE::Lights, so the two must change together.
    return 4;
}
float cGFXCONTEXT_PS2::GetDelMorLightLevel(sQENOBJECT*) {
    return 1.0f;
}
int cGFXCONTEXT_PS2::CountFontSlot() {
    return kGfxFontSlots;
}
int cGFXCONTEXT_PS2::DelMorLightCache_SetAmbient(sQENOBJECT* object, unsigned char, unsigned char,
                                                 unsigned char) {
    return object ? 1 : 0;
}
int cGFXCONTEXT_PS2::SetModeLine2D(int) {
    hlpTRACE2("PS2TODO : cGFXCONTEXT_PS2::SetModeLine2D()");
    return 0;
}
int cGFXCONTEXT_PS2::DrawLine(sGFXVECTOR*, sGFXVECTOR*) {
    hlpTRACE2("PS2TODO : cGFXCONTEXT_PS2::DrawLine()");
    return 0;
}
int cGFXCONTEXT_PS2::DrawMeshElement(sGDBMSH*, int, char*) {
    hlpTRACE2("PS2TODO : cGFXCONTEXT_PS2::DrawMeshElement()");
    return 0;
}
int cGFXCONTEXT_PS2::DrawTriangle(sGFXVECTOR*, int, int, int) {
    hlpTRACE2("PS2TODO : cGFXCONTEXT_PS2::DrawTriangle()");
    return 0;
}
int cGFXCONTEXT_PS2::PushStrip(MTH_VECTOR3*, unsigned int, unsigned int, unsigned int, unsigned int,
                               unsigned char, unsigned char, float, float, int16_t) {
    hlpTRACE2("Ps2 Stub: PushStrip");
    return 0;
}

void __TemporarygfxPlayMovie(const char*, int (*)(), int) {
    __TemporaryVideoLastFrame__ = 0;
}

void ps2_sys_UpdateLoadingBar(int percent) {
    if (!pPS2Context) {
        return;
    }
    unsigned int start = 0x3030FF;
    unsigned int end = 0xFFFFFF;
    // 40 percent gives a fill of 0.4. The value is not limited here.
    float fill = float(percent) * 0.01f;
    // 256 is a special value, not a percentage: it draws a full bar with 255 as both colours.
    if (percent == 256) {
        start = end = 255;
        fill = 1.0f;
    }
    // The two layouts differ in place and width, 172 against 216, but both bars are 21 high.
    if (DV_Version_Type == 1) {
        ps2_sys_DrawLoadingBar(308, 417, 480, 438, start, end, fill);
    } else {
        ps2_sys_DrawLoadingBar(385, 353, 601, 374, start, end, fill);
    }
}

void cGFXCONTEXT_PS2::DrawLoadingBar(int x0, int y0, int x1, int y1, unsigned int startColour,
                                     unsigned int endColour, float fill) {
    ps2_sys_DrawLoadingBar(x0, y0, x1, y1, startColour, endColour, fill);
}

void ps2_sys_DrawSky() {
    if (!pPS2Context || !pGfxContext) {
        return;
    }
    MTH_VECTOR3 from{};
    pGfxContext->GetCameraFrom(&from);
    // Depth writes are masked while the sky is drawn, so it leaves no depth behind that could hide
    // what is drawn later.
    gfxWriteDepthMask(true);
    if (pPS2Context->pSky) {
        sMTHMATRIX43 m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
        // Row 3 is the translation. Placing the sky at the camera, for example at (10, 5, -3),
        // keeps it centred on the viewer, so moving never brings it nearer.
        m.m[3][0] = from.x;
        m.m[3][1] = from.y;
        m.m[3][2] = from.z;
        pGfxContext->SetWorldTransform(&m);
        pGfxContext->DrawDelMorSky(pPS2Context->pSky, &m);
    }
    // Runs even when no sky is set, so depth writes are on again on this path too.
    gfxWriteDepthMask(false);
}
