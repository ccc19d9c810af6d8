#pragma once
// The static 3D renderer over the display-list builder: screen size, the viewport scale and
// translation given to VU1, the render mode, and the light block built from the material
// and light inputs.
#include <cstdint>

#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Vertex3D.h"

class CPS2_FSAADisplay;

// One light: direction, colour (128 is full intensity) and an intensity factor.
struct SRendererLight {
    float mfDir[3];
    float mfColour[3];
    float mfIntensity;
};
static_assert(sizeof(SRendererLight) == 28);

class CRenderer {
public:
    static int32_t miScreenWidth;
    static int32_t miScreenHeight;
    static int32_t miOx, miOy, miSx, miSy;
    static float mfBias;
    static int32_t mbFullBuffer;
    // The display-list builder's mode: one value for both.
    static ERenderMode& meMode;
    static int32_t mbLightChange;
    static Vertex4D avScaleTranslate[2];
    static Vertex3D vMaterialRGBAmbColour;
    static Vertex3D vMaterialRGBDiffColour;
    static Vertex3D vGlobalRGBAmbColour;
    static float fGMaterialAlpha;
    static SRendererLight aLights[4];
    static Vertex4D vaLightData[6];
    static CPS2_FSAADisplay* mpDisplay;

    static void Init(CPS2_FSAADisplay* display);
    static void SetScreenSize(int width, int height);
    static void SetLocalToScreenMatrix(float* m);
    static void SetRenderMode(ERenderMode mode);
    // Origin, size and depth bias of the viewport; unchanged arguments write nothing.
    static void SetScaleTranslate(int x, int y, int w, int h, float bias);
    static void BeginScene();
    static void FlushAll();
    static void EndScene() {}
    // Batches of at most 72 vertices; colours null: the constant colour.
    static void DrawTriList(SVertex3* positions, SUV* uvs, unsigned int* colours, int count,
                            float uvDivisor);
    static void DrawSpriteList(SSprite* sprites, int count);
    static void ForceFlushLights();
    static void CalculateLights(Vertex4D* out);
    static void FlushLights();
    static void PageFlip();
    static void SetGlobalAmbient(const Vertex3D&) {}
    static void SetFrontBufferAsTexture() {}
    static void SetBackBufferAsTexture() {}
};
