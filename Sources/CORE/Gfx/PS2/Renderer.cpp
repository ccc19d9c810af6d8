/*
 * Holds the 3D renderer's static state and turns it into display-list entries through CDMA. Init
 * comes first: it takes the screen size from the display, sends the first viewport to VU1 and
 * uploads the microcode. A frame then runs from BeginScene, which starts the list, through the
 * setters and draw calls that append to it, to FlushAll, which starts it, and PageFlip. The
 * viewport and mode setters compare with the held values, so repeated settings cost nothing.
 * Lights are built into one six-quadword block from the material colours and the light array
 * before they are sent.
 */
#include "CORE/Gfx/PS2/Renderer.h"

#include <cstring>

#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/PS2/FSAA_Display.h"
#include "CORE/Gfx/PS2/VuPrograms.h"
#include "Host/Kernel/Printf.h"

int32_t CRenderer::miScreenWidth = 640;
int32_t CRenderer::miScreenHeight = 448;
int32_t CRenderer::miOx = 0;
int32_t CRenderer::miOy = 0;
int32_t CRenderer::miSx = 0;
int32_t CRenderer::miSy = 0;
float CRenderer::mfBias = 0.0f;
int32_t CRenderer::mbFullBuffer = 0;
ERenderMode& CRenderer::meMode = CDMA::meMode;
int32_t CRenderer::mbLightChange = 0;
Vertex4D CRenderer::avScaleTranslate[2] = {};
Vertex3D CRenderer::vMaterialRGBAmbColour = {0.0f, 0.0f, 0.0f};
Vertex3D CRenderer::vMaterialRGBDiffColour = {0.0f, 0.0f, 0.0f};
Vertex3D CRenderer::vGlobalRGBAmbColour = {1.0f, 1.0f, 1.0f};
float CRenderer::fGMaterialAlpha = 0.0f;
SRendererLight CRenderer::aLights[4] = {};
Vertex4D CRenderer::vaLightData[6] = {};
CPS2_FSAADisplay* CRenderer::mpDisplay = nullptr;

namespace {

// Without a display the answer is no, so the viewport takes the larger depth scale.
bool zBuffer16() {
    return CRenderer::mpDisplay && CRenderer::mpDisplay->GetZBufferBPP() == 16;
}

// Moves the bits unchanged, with no numeric conversion: the packed light bytes have to travel in
// the float lanes of a quadword.
float asFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// Truncated, then clamped to 0..127.
uint32_t colourByte(float product) {
    const int v = static_cast<int>(product);
    return static_cast<uint32_t>(v < 0 ? 0 : v > 127 ? 127 : v);
}

// The light block from the material and light inputs; the lights' colours are scaled by
// their intensity factors when asked.
void buildLights(Vertex4D out[6], const Vertex3D& ambient, const Vertex3D& diffuse,
                 bool intensity) {
    using R = CRenderer;
    // Ambient goes from the 0..1 range to 0..255, while the material alpha is passed as it is.
    out[0] = {ambient.x * 255.0f, ambient.y * 255.0f, ambient.z * 255.0f, R::fGMaterialAlpha};
    const float d[3] = {diffuse.x, diffuse.y, diffuse.z};
    uint32_t c[4][3];
    for (int l = 0; l < 4; ++l) {
        const float k = intensity ? R::aLights[l].mfIntensity : 1.0f;
        for (int ch = 0; ch < 3; ++ch) {
            // A diffuse of 0.5 with a light channel of 128 gives 64; a diffuse of 1.0 gives 128,
            // which is clamped to 127.
            c[l][ch] = colourByte(d[ch] * (R::aLights[l].mfColour[ch] * k));
        }
    }
    // Lights 0 and 2 share a word per channel, as lights 1 and 3 do below: red bytes of 64 and 32
    // pack to 0x2040. The clamp to 127 keeps the lower byte from running into the upper one.
    out[1] = {asFloat(c[0][0] | c[2][0] << 8), asFloat(c[0][1] | c[2][1] << 8),
              asFloat(c[0][2] | c[2][2] << 8), 127.0f};
    out[2] = {asFloat(c[1][0] | c[3][0] << 8), asFloat(c[1][1] | c[3][1] << 8),
              asFloat(c[1][2] | c[3][2] << 8), 32512.0f};
    for (int a = 0; a < 3; ++a) {
        // The directions are stored transposed: one quadword has the x of all four lights, the
        // next the y, the last the z.
        out[3 + a] = {R::aLights[0].mfDir[a], R::aLights[1].mfDir[a], R::aLights[2].mfDir[a],
                      R::aLights[3].mfDir[a]};
    }
}

void sendLights() {
    CDMA::AddLightsToBuffer(&CRenderer::vaLightData[0], &CRenderer::vaLightData[3]);
}

} // namespace

void CRenderer::Init(CPS2_FSAADisplay* display) {
    scePrintf("%8x , %8x , %8x\n", static_cast<unsigned>(iaVUSub[0] * 8),
              static_cast<unsigned>(iaVUSub[1] * 8), static_cast<unsigned>(iaVUSub[2] * 8));
    mpDisplay = display;
    const int w = display ? display->GetBackBufferWidth() : miScreenWidth;
    const int h = display ? display->GetBackBufferHeight() : miScreenHeight;
    SetScreenSize(w, h);
    // The viewport loaded below, bias included: the frame's first SetScaleTranslate with the
    // full screen is skipped as unchanged, so what is loaded is what it would send (a
    // translation of 2047 would draw every frame until the first viewport change a pixel up
    // and left, leaving the last column and row undrawn).
    miOx = miOy = 0;
    miSx = w;
    miSy = h;
    mfBias = 0.0f;
    const float sz = zBuffer16() ? -2048.0f : -524288.0f;
    // For 640 x 448 the scale is 320 and -224 about a centre of 2048, so x from -1 to 1 lands on
    // 1728 to 2368. The y scale is negative because screen rows count downwards.
    avScaleTranslate[0] = {static_cast<float>(w / 2), static_cast<float>(-(h / 2)), sz, 1.0f};
    avScaleTranslate[1] = {2048.0f, 2048.0f, -sz, 0.0f};
    CDMA::SendVIF1(avScaleTranslate, 0, 2, 1);
    CDMA::UploadMicroCode(VU1Code.data());
    CDMA::SetColour(0x80808080u);
}

void CRenderer::SetScreenSize(int width, int height) {
    miScreenWidth = width;
    miScreenHeight = height;
}

void CRenderer::SetLocalToScreenMatrix(float* m) {
    CDMA::AddTransformMatrixToBuffer(m, 2);
}

void CRenderer::SetRenderMode(ERenderMode mode) {
    if (mode != meMode) {
        meMode = mode;
        // Only marks the change; DrawTriList adds the program address for the mode when it finds a
        // flag set.
        bUploadFlags |= UPLOAD_MODE;
    }
}

void CRenderer::SetScaleTranslate(int x, int y, int w, int h, float bias) {
    // Only the arguments are compared. The screen size also enters the translation, so
    // SetScreenSize has to come before this call.
    if (x == miOx && y == miOy && w == miSx && h == miSy && bias == mfBias) {
        return;
    }
    miOx = x;
    miOy = y;
    miSx = w;
    miSy = h;
    mfBias = bias;
    // Only whether the bias is zero counts, not its amount: any other value gives a depth scale of
    // -2148 for a 16-bit depth buffer and -525288 otherwise.
    const float b = bias == 0.0f ? 0.0f : 100.0f;
    const float sz = zBuffer16() ? -b - 2048.0f : -b * 10.0f - 524288.0f;
    avScaleTranslate[0] = {static_cast<float>(w / 2), static_cast<float>(-(h / 2)), sz, 1.0f};
    // Moves the centre so that x and y name the viewport's top left corner. A 320 x 224 viewport
    // at 0, 0 on a 640 x 448 screen is centred on 1888, 1936; its left edge is 1888 - 160 = 1728,
    // the same as the full screen's.
    avScaleTranslate[1] = {
        static_cast<float>(x) + 2048.0f - static_cast<float>((miScreenWidth - w) / 2),
        static_cast<float>(y) + 2048.0f - static_cast<float>((miScreenHeight - h) / 2), -sz, 0.0f};
    CDMA::AddScaleTransToBuffer(avScaleTranslate);
}

void CRenderer::BeginScene() {
    CDMA::InitDisplayList();
}

void CRenderer::FlushAll() {
    CDMA::StartDisplayList();
}

void CRenderer::DrawTriList(SVertex3* positions, SUV* uvs, unsigned int* colours, int count,
                            float uvDivisor) {
    // The program address has to stand in the list ahead of the vertices it is to process.
    if (bUploadFlags) {
        CDMA::AddVuAddrSet(meMode);
    }
    // uvDivisor must not be zero.
    const float uvScale = 1.0f / uvDivisor;
    // Every batch refers to the positions and texture coordinates; without either (a buffer
    // whose image lacks them) a reference to address 0 would stop the channel's whole chain.
    uint32_t left = count > 0 && positions && uvs ? static_cast<uint32_t>(count) : 0u;
    // VU1 alternates between two input buffers: the primitive quadword and the constant
    // colours of the first two batches stay valid in both for the later ones.
    for (int batch = 0; left >= VU1_MAX_BATCH_VERTS; ++batch) {
        if (batch < 2) {
            CDMA::AddVertsPrimAndSize(VU1_MAX_BATCH_VERTS, uvScale);
            if (!colours) {
                CDMA::AddVertColours(VU1_MAX_BATCH_VERTS);
            }
        }
        CDMA::AddVertsToBuffer(positions, uvs, colours, VU1_MAX_BATCH_VERTS, 0.0f);
        positions += VU1_MAX_BATCH_VERTS;
        uvs += VU1_MAX_BATCH_VERTS;
        // A null pointer has to stay null, as it is what selects the constant colour in the later
        // batches.
        if (colours) {
            colours += VU1_MAX_BATCH_VERTS;
        }
        left -= VU1_MAX_BATCH_VERTS;
    }
    // With batches of 72, a list of 200 leaves 56 vertices here. Their count differs from that of
    // the full batches, so the primitive quadword and the constant colours are added again.
    if (left > 0) {
        CDMA::AddVertsPrimAndSize(left, uvScale);
        if (!colours) {
            CDMA::AddVertColours(static_cast<int>(left));
        }
        CDMA::AddVertsToBuffer(positions, uvs, colours, left, 0.0f);
    }
}

void CRenderer::DrawSpriteList(SSprite* sprites, int count) {
    CDMA::AddSpritesToBuffer(sprites, count);
}

// Sends the lights whatever the mode and the change flag say, and leaves out the intensity factors
// and night vision that FlushLights applies.
void CRenderer::ForceFlushLights() {
    buildLights(vaLightData, vMaterialRGBAmbColour, vMaterialRGBDiffColour, false);
    sendLights();
}

void CRenderer::CalculateLights(Vertex4D* out) {
    // Built in a local block, so vaLightData keeps what was last flushed; out receives the three
    // colour quadwords but not the directions.
    Vertex4D block[6];
    buildLights(block, vMaterialRGBAmbColour, vMaterialRGBDiffColour, false);
    out[0] = block[0];
    out[1] = block[1];
    out[2] = block[2];
}

void CRenderer::FlushLights() {
    if ((meMode != eRM_TexClipLight && meMode != eRM_StripTexClipLight) || !mbLightChange) {
        return;
    }
    // Works on copies: night vision must not alter the material colours themselves.
    Vertex3D ambient = vMaterialRGBAmbColour;
    Vertex3D diffuse = vMaterialRGBDiffColour;
    if (pPS2Context && pPS2Context->NightVision) {
        // Night vision puts the mean of the three channels into green alone: 0.3, 0.6, 0.9 becomes
        // 0, 0.6, 0.
        const float a = (ambient.x + ambient.y + ambient.z) / 3.0f;
        const float d = (diffuse.x + diffuse.y + diffuse.z) / 3.0f;
        ambient = {0.0f, a, 0.0f};
        diffuse = {0.0f, d, 0.0f};
    }
    buildLights(vaLightData, ambient, diffuse, true);
    sendLights();
}

void CRenderer::PageFlip() {
    if (mpDisplay) {
        mpDisplay->BlitAndFlip();
    }
}
