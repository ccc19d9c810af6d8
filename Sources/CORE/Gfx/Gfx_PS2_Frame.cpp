// The frame of the platform context: begin, the after-scene pass, the transparent flush, the
// end of the 3D and the flip.
#include <cstdio>

#include "CORE/BLib/MemFrame.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Fx.h"
#include "CORE/Gfx/Gfx_PS2_VBList.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/FSAA_Display.h"
#include "CORE/Gfx/PS2/Interrupts.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/Texture.h"
#include "Host/Gs/GsRegs.h"

// Weak where another module owns the flag: its definition takes the place of this one.
__attribute__((weak)) int gbFirstFrame = 0;
__attribute__((weak)) int gbDisplayFPS = 0;
// BlitAndFlip puts this start value back after each flip it carries out.
__attribute__((weak)) float g2dZVal = 1.01f;
__attribute__((weak)) int bGDoGrab = 0;
__attribute__((weak)) int bRenderBlur = 0;
__attribute__((weak)) int bUpdateRTT = 0;
__attribute__((weak)) GFX_LIGHT_CACHE* mpLastLightCache = nullptr;
__attribute__((weak)) void* mpLastMtl = nullptr;
int DoSV = 0;
// Objects waiting for the after-scene pass: gfxPushTOC appends, and gfxStartAfterDraw draws and
// empties the queue.
sQENOBJECT* TOCObject[kTOCObjects] = {};
int nTOCObject = 0;
// 1 only while gfxStartAfterDraw draws the queue and flushes its transparent faces.
int bDrawTOC = 0;

namespace {
// Both values keep the GS depth test enabled and differ in the comparison: this one passes pixels
// at least as near as the stored depth, the other passes all.
constexpr uint64_t kTestNormal = 0x50000;
constexpr uint64_t kTestAlways = 0x30000;
// The register's bounds are inclusive: the screen's last column and row, as the display's
// draw environment sets them (640 and 448 would reach past the frame buffer).
constexpr uint64_t kFullScissor = 639ull << 16 | 447ull << 48;
constexpr uint64_t kAfterSceneClamp = 0x3F8003F800Aull;
constexpr int kFullClip[4] = {0, 0, 640, 448};

} // namespace

// Sets depth writes and the depth test together. The block's count must equal the number of AddReg
// calls after it, and the room is reserved before the block is opened.
void gfxWriteDepthState(bool writes, bool normalTest) {
    CDMA::EnsureRoom(2 + 5);
    CDMA::AddRegBlock(2);
    CDMA::AddReg(GS_ZBUF_1, ps2_sys_ZBufValue(writes));
    CDMA::AddReg(GS_TEST_1, normalTest ? kTestNormal : kTestAlways);
}

void gfxWriteGsReg(uint32_t reg, uint64_t value) {
    CDMA::EnsureRoom(1 + 5);
    CDMA::AddRegBlock(1);
    CDMA::AddReg(reg, value);
}

// Touches the depth buffer register alone and leaves the test as it was. The flag is the reverse
// of the one gfxWriteDepthState takes.
void gfxWriteDepthMask(bool masked) {
    gfxWriteGsReg(GS_ZBUF_1, ps2_sys_ZBufValue(!masked));
}

// The bias is part of the viewport's scale and translate, so these are computed anew from the
// current viewport. It holds until the next call.
void ps2_sys_DH_SetZBias(float bias) {
    if (!pPS2Context) {
        return;
    }
    pPS2Context->DepthBias = bias;
    const float* v = pPS2Context->Viewport;
    CRenderer::SetScaleTranslate(int(v[0]), int(v[1]), int(v[2]), int(v[3]), bias);
}

void cGFXCONTEXT_PS2::BeginGfxTask() {
    sPS2CONTEXT& s = *pState;
    bGDoGrab = 1;
    mpLastLightCache = nullptr;
    mpLastMtl = nullptr;
    CRenderer::BeginScene();
    // Every frame: depth left from the last one would hide what moved away from in front.
    s.pDisplay->ClearZBuffer();
    gbFirstFrame = 0;
    CRenderer::SetRenderMode(eRM_TexClip);
    // Drops faces and 2D items still queued from a frame that was not drawn to its end.
    s.AlphaFaceCount = 0;
    s.AlphaSorter.Clear();
    s.List2D.Clear();
    gfxWriteDepthState(true, true);
    pGfxContext->ResetClipRect();
    bool full = true;
    for (int i = 0; i < 4; ++i) {
        full = full && s.ScissorRect[i] == kFullClip[i];
    }
    // The register is written only when the recorded rectangle is not the full screen. The record
    // holds 640 and 448, the register the inclusive 639 and 447.
    if (!full) {
        for (int i = 0; i < 4; ++i) {
            s.ScissorRect[i] = kFullClip[i];
        }
        gfxWriteGsReg(GS_SCISSOR_1, kFullScissor);
    }
}

// Transparent faces are drawn before the map cache is flushed, and depth is switched off last, as
// the flush still needs it.
void cGFXCONTEXT_PS2::EndGfxTask() {
    Set2DColor(0xFFFFFFFF);
    pGfxContext->FlushTransparency();
    pGfxContext->MapCacheFlush();
    gfxWriteDepthState(false, false);
    bRenderBlur = 0;
    bUpdateRTT = 1;
    bGDoGrab = 1;
}

// Draws the sorted faces with no world transform and a depth bias of 8, then sets the bias back to
// 0 for the drawing that follows. The face count restarts only after the sorter has run.
int cGFXCONTEXT_PS2::FlushTransparency() {
    ps2_sys_DH_SetZBias(8.0f);
    ps2_sys_SetWorldTransform(nullptr);
    pState->AlphaSorter.Process();
    pState->AlphaFaceCount = 0;
    ps2_sys_DH_SetZBias(0.0f);
    return 1;
}

// The overlay texts are queued first so that the lists rendered below show them in this same
// frame. Sprites come before the 2D list, which therefore lands on top.
int cGFXCONTEXT_PS2::BlitAndFlip() {
    char text[32];
    if (gbDisplayFPS) {
        std::snprintf(text, sizeof text, "%02d FPS", int(iCurrentFPS));
        TextOutG(text, 40, 20, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    }
    if (!gbDoVSync) {
        std::snprintf(text, sizeof text, "VSync OFF");
        TextOutG(text, 40, 30, GFX_JUSTIF_LEFT, GFX_JUSTIF_TOP);
    }
    DoSV = 0;
    gfxWriteDepthState(false, false);
    g_SpriteList.Render();
    g_SpriteList.ClearList();
    g_SpriteList.ClearZVal();
    // Set again so that the 2D list does not depend on the state the sprite list leaves behind.
    gfxWriteDepthState(false, false);
    pState->List2D.Render();
    gfxWriteDepthState(true, true);
    // Raised only around the flush that ends the frame.
    gbStartWillFlip = 1;
    CRenderer::FlushAll();
    gbStartWillFlip = 0;
    // No flip is made here in this case, so the 2D depth value and the frame memory stay as they
    // are too.
    if (bVBlankFlipActive) {
        return 0;
    }
    const int result = pState->pDisplay->BlitAndFlip();
    g2dZVal = 1.01f;
    memFrame_SwitchFrame();
    return result;
}

int cGFXCONTEXT_PS2::ClearZBuffer() {
    return pState->pDisplay->ClearZBuffer();
}

// The argument is ignored: the background is always black.
int cGFXCONTEXT_PS2::SetBackgroundColor(unsigned int) {
    pState->pDisplay->SetBackgroundColour(0, 0, 0, 0);
    return 1;
}

// Returns the start of the queue, not the new entry, and null when the queue is full. An object
// pushed twice is queued twice.
sQENOBJECT** gfxPushTOC(sQENOBJECT* object) {
    if (nTOCObject < 0 || nTOCObject >= kTOCObjects) {
        return nullptr;
    }
    TOCObject[nTOCObject++] = object;
    return TOCObject;
}

// Closes the gaps in place and keeps the order: forgetting A in A, B, A, C leaves B, C and a count
// of 2, with the two freed entries nulled.
void gfxForgetTOCObject(sQENOBJECT* object) {
    int kept = 0;
    for (int i = 0; i < nTOCObject && i < kTOCObjects; ++i) {
        if (TOCObject[i] != object) {
            TOCObject[kept++] = TOCObject[i];
        }
    }
    for (int i = kept; i < nTOCObject && i < kTOCObjects; ++i) {
        TOCObject[i] = nullptr;
    }
    if (nTOCObject > 0) {
        nTOCObject = kept;
    }
}

void gfxStartAfterDraw() {
    // Only the platform context has a display list to draw into.
    if (!pGfxContext || !pPS2Context) {
        for (sQENOBJECT*& entry : TOCObject) {
            entry = nullptr;
        }
        nTOCObject = 0;
        return;
    }
    // Keeps the loop inside the array whatever the counter holds.
    const int count = nTOCObject < 0 ? 0 : (nTOCObject > kTOCObjects ? kTOCObjects : nTOCObject);
    if (count > 0) {
        // The queued objects show the picture drawn so far through their screen coordinates.
        gfxRttArea().GrabBackToTexture();
        gfxRttArea().SetRTT();
        gfxWriteDepthState(true, true);
        gfxWriteDepthMask(false);
    }
    // The texture clamp is for the queued objects and is put back to 0 before the transparent
    // flush.
    gfxWriteGsReg(GS_CLAMP_1, kAfterSceneClamp);
    bDrawTOC = 1;
    for (int i = 0; i < count; ++i) {
        if (TOCObject[i]) {
            pGfxContext->DrawDelMorMesh(TOCObject[i]);
        }
        TOCObject[i] = nullptr;
    }
    gfxWriteGsReg(GS_CLAMP_1, 0);
    // Draws the transparent faces the queued objects added, while bDrawTOC is still set.
    pGfxContext->FlushTransparency();
    nTOCObject = 0;
    bDrawTOC = 0;
}
