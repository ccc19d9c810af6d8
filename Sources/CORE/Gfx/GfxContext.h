#pragma once
// The graphics context as everything that draws calls it: one context, reached through
// pGfxContext. The platform context (Gfx_PS2.h) is its only implementation.

#include "Host/Memory/ConsolePtr.h"
#include <cstddef>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sMEMX;
struct sUFO;
struct sQENOBJECT;
struct sQENBOUNDVOL;
struct sQENOBJ_LIGHT;
struct sQENENGINECONFIG;
struct sISPHEADER;
struct sISPZONEPORTALS;
struct sISPCELL;
struct sISPBZONEMESH;
struct sISPBXONEMESH;
struct sGDBMAP;
struct sGDBMSH;
struct sGFXVECTOR;
struct sGFXBLURCTRL;
struct sROPESETUP;
struct GDB_DELMOR_RENDERDATA;
struct _GDB_DELMOR_MAP;
struct _GDB_DELMOR_SCENE;
struct PS2_MAPSLOT;
struct SVertex3;
struct SUV;

using GFX_COLOR = uint32_t; // 0xRRGGBBAA

// Horizontal justification uses left, centre and right; vertical the same values as top,
// centre and bottom.
enum GFX_TEXT_JUSTIF : int {
    GFX_JUSTIF_LEFT = 0,
    GFX_JUSTIF_CENTRE = 1,
    GFX_JUSTIF_RIGHT = 2,
    GFX_JUSTIF_TOP = GFX_JUSTIF_LEFT,
    GFX_JUSTIF_BOTTOM = GFX_JUSTIF_RIGHT,
};
// Numbers the context only keeps (the 2D paths read the render model: 1 translucent, 2
// additive).
enum GFX_RENDERMODEL : int {};
enum GFX_RENDER_ENVIRO : int {};

struct sGFXVECTORex {
    float x, y, z, u, v;
    uint8_t R, G, B, A;
};
static_assert(sizeof(sGFXVECTORex) == 24);

struct sGFXUV {
    float u, v;
};

// What GetViewport hands out: 0, 0, the viewport record's width and height, the screen
// size, the viewport's size.
struct sGFXVIEWPORT {
    int32_t x, y;
    int32_t width, height;
    int32_t screenWidth, screenHeight;
    int32_t viewWidth, viewHeight;
};
static_assert(sizeof(sGFXVIEWPORT) == 32);

struct sGFXDYNMAP {
    uint16_t Width;
    uint16_t Height;
    int32_t Mode;
    uint8_t* pIndices;
    uint8_t* pAlpha;
    uint8_t* pPalette; // three bytes an entry
};

struct sGFXFXMAPID {
    uint8_t Id[4];
};

// Laid out by level scripts in their own data.
struct sGFXNEONSETUP {
    MTH_VECTOR3 From;
    MTH_VECTOR3 To;
    float Width;
    GFX_COLOR Color;
    uint8_t MapSlot;
};
static_assert(offsetof(sGFXNEONSETUP, Width) == 24 && offsetof(sGFXNEONSETUP, Color) == 28 &&
              offsetof(sGFXNEONSETUP, MapSlot) == 32);

// A rope hanging from its first point; the texture repeats every TextureLength of height.
struct sROPESETUP {
    MTH_VECTOR3 Points[6];
    float Width;
    float TextureOffset;
    float TextureLength;
    uint8_t MapSlot;
};
static_assert(offsetof(sROPESETUP, Width) == 72 && offsetof(sROPESETUP, MapSlot) == 84);

struct sGFXBEAMSETUP {
    MTH_VECTOR3 Start;
    MTH_VECTOR3 End;
    float StartWidth;
    float EndWidth;
    float UScale;
    GFX_COLOR StartColor;
    GFX_COLOR EndColor;
    uint8_t StartAlphaScale;
    uint8_t EndAlphaScale;
    uint8_t Map;
    uint8_t Region;
    uint8_t Mode;
    float UOffset;
};

// The drawing interface of the game. Operations without a body here are the platform
// context's; the order of declaration is the order of the table.
class cGFXCONTEXT {
public:
    cGFXCONTEXT() { nParticles = 0; }
    virtual ~cGFXCONTEXT() = default;
    cGFXCONTEXT(const cGFXCONTEXT&) = delete;
    cGFXCONTEXT& operator=(const cGFXCONTEXT&) = delete;

    static int nParticles;

    // View and camera.
    virtual void SetViewport(int x, int y, int w, int h, int) = 0;
    virtual void SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov) = 0;
    virtual void SetCameraShake(float shake) = 0;
    virtual float GetCameraShake() = 0;
    virtual void SetWorldTransform(sMTHMATRIX43* m) = 0;
    virtual void GetViewport(sGFXVIEWPORT* out) = 0;
    virtual int CheckVisible(sQENBOUNDVOL* bound) = 0;
    virtual int BuildBoundRect(sQENBOUNDVOL* bound, int& x0, int& x1, int& y0, int& y1) = 0;
    virtual void TrsVector(MTH_VECTOR3* p) = 0;
    virtual void ITrsVector(MTH_VECTOR3* p) = 0;
    virtual void GetCameraFrom(MTH_VECTOR3* out) = 0;
    virtual float GetCameraFov() = 0;
    virtual void GetCameraAt(MTH_VECTOR3* out) = 0;
    virtual void SetClipRect(int x0, int y0, int x1, int y1) = 0;
    virtual void ResetClipRect() = 0;
    virtual void GetViewMatrix(sMTHMATRIX43* out) = 0;
    virtual void GetProjMatrix(sMTHMATRIX44* out) = 0;
    virtual void GetDisplaySize(int*, int*) {}
    virtual void SetNearFarClipping(float zNear, float zFar) = 0;
    virtual void SetWT_Override(sMTHMATRIX43* m) = 0;

    // Lights.
    virtual int RegisterLight(sQENOBJECT* light) = 0;
    virtual int ReleaseLight(sQENOBJECT* light) = 0;
    virtual int CreateLightMap(sQENOBJECT* object) = 0;
    virtual int BuildLightMap(sQENOBJECT* object, sMTHXFORM* xform) = 0;
    virtual void UpdateLightMap(void* map, sQENOBJECT* object, sMTHXFORM* xform) = 0;
    virtual void DeleteLightMap(void* map) = 0;
    virtual void SlerpLightMap(void*, void*, void*, float) = 0;
    virtual void ApplyLightMap(sQENOBJECT* object, void* map) = 0;
    virtual int ResetLightMap(sQENOBJECT* object) = 0;
    virtual GFX_COLOR ShadeVector(MTH_VECTOR3* position, int16_t, int) = 0;
    virtual int SetDLightColor(int group, unsigned int colour) = 0;
    virtual GFX_COLOR GetDLightColor(int group) const = 0;
    virtual int GetDLights(int, sQENOBJ_LIGHT***) { return 0; }
    virtual GFX_COLOR GetPositionColor(const MTH_VECTOR3& position, int16_t,
                                       sQENOBJECT* object) = 0;

    // Render state.
    virtual void SetRenderModel(GFX_RENDERMODEL model) = 0;
    virtual void SetColorTable(unsigned int* table) = 0;
    virtual void SetFogState(int on, float start, float end, unsigned int colour) = 0;
    virtual void SetCullMode(int mode) = 0;

    // Maps and regions.
    virtual void SetMap(int slot) = 0;
    virtual void SetMapSlot(sGDBMAP* map, int slot) = 0;
    virtual int SetAlphaMapSlot(sGDBMAP* colour, sGDBMAP* alpha, int slot) = 0;
    virtual int ResetMapSlots() = 0;
    virtual int GetNumRegion(int slot) = 0;
    virtual int GetRegionSize(int slot, unsigned int region, int* w, int* h) = 0;
    virtual int Region2UV(int slot, unsigned int region, sGFXUV* uv, unsigned int count) = 0;
    virtual int GetFreeMapSlot() = 0;
    virtual int SetFxMaps(sGFXFXMAPID* ids) = 0;
    virtual void RebuildDynMap(int, sGFXDYNMAP*) {}
    virtual int GetMapSlotSize(int, int*, int*) { return 0; }
    virtual int GetMapSlotFlags(int slot) = 0;
    virtual int GetMapSlotSurfaceType(int slot) = 0;
    virtual GFX_COLOR GetMapSlotAverageColor(int slot) = 0;
    virtual int CheckTexelVisible(int slot, float u, float v) = 0;
    virtual void DeRefGDBMapSlot_VoidPtr(void*) {}

    // Text and 2D.
    virtual void textout(const char* text, int length, int x, int y) = 0;
    virtual int GetWidth(unsigned char* text, unsigned int length) = 0;
    virtual int TextRectangleFormat(unsigned char* src, unsigned char* dst, unsigned int width) = 0;
    virtual int CountFontSlot() = 0;
    virtual int SetFontSlot(sGDBMAP* font, int slot) = 0;
    virtual void SetFont(int slot) = 0;
    virtual int SetFontHeight(int slot, unsigned short height) = 0;
    virtual int SetTextWindow(int, int, int, int) = 0;
    virtual int TextOutG(const char* text, int x, int y, GFX_TEXT_JUSTIF h, GFX_TEXT_JUSTIF v) = 0;
    virtual int TextOutJ(const char* text, int x, int y, GFX_TEXT_JUSTIF h, int width) = 0;
    virtual int TextPredictHeight(const char* text, int width) = 0;
    virtual int TextPredictLastLineWidth(const char* text, int width) = 0;
    virtual int TextGetWidth(int slot, const char* text) = 0;
    virtual int TextGetHeight(int slot) = 0;
    virtual void CharOut(char c, int x, int y) = 0;
    virtual void SetMode2D(int16_t on) = 0;
    virtual int SetModeLine2D(int) = 0;
    virtual void Set2DColor(unsigned int colour) = 0;
    virtual int Draw2DTextRectReg(int slot, int region, int x, int y, int w, int h,
                                  signed char flags, float inset) = 0;
    virtual int Draw2DTextRectReg(int slot, int region, int x, int y, sMTHMATRIX32* m,
                                  MTH_VECTOR2* uRange, MTH_VECTOR2* vRange, float scale,
                                  signed char flags) = 0;
    virtual int Draw2DTextRectRegClip(int slot, int region, int x, int y, int w, int h) = 0;
    virtual int Draw2DTextRect(int slot, int x, int y, int w, int h, signed char flags, float u,
                               float v) = 0;
    virtual int Draw2DTextRectClip(int slot, int x, int y, int w, int h) = 0;
    virtual int Draw2DTextRectEx(int slot, int region, int x, int y, int w, int h,
                                 sMTHMATRIX32* pos, sMTHMATRIX32* uv, signed char flags,
                                 unsigned int* colour) = 0;
    virtual int Draw2DTriangle(int, sGFXVECTORex* v) = 0;
    virtual int Draw2DTriangle(int slot, int region, sGFXVECTORex* v) = 0;
    virtual void Draw2DLine(sGFXVECTORex* a, sGFXVECTORex* b, float width) = 0;
    virtual void Draw2DRect(sGFXVECTORex* a, sGFXVECTORex* b) = 0;
    virtual int MapCacheAdd(const MTH_VECTOR3& a, unsigned int colourA, const MTH_VECTOR3& b,
                            unsigned int colourB, float, unsigned char) = 0;
    virtual void MapCacheFlush() = 0;
    virtual int SetImmediateSprite(int on) = 0;

    // 3D primitives.
    virtual int DrawLine(sGFXVECTOR* a, sGFXVECTOR* b) = 0;
    virtual int DrawMeshElement(sGDBMSH* mesh, int, char*) = 0;
    virtual int DrawTriangle(sGFXVECTOR* v, int, int, int) = 0;
    virtual void DrawLineEx(sGFXVECTORex* a, sGFXVECTORex* b) = 0;
    virtual int PushAlphaFace(sGFXVECTORex* v, int count, unsigned char slot, unsigned char region,
                              int16_t flags) = 0;
    virtual int PushAlphaFace2D(MTH_VECTOR3* centre, float size, unsigned int colour,
                                sMTHMATRIX32* m, unsigned char slot, unsigned char region,
                                int16_t flags) = 0;
    virtual int PushSnake(unsigned short count, MTH_VECTOR3* points, float width,
                          unsigned char slot) = 0;
    virtual int PushAlphaSnake(unsigned short count, MTH_VECTOR3* points, float width,
                               unsigned int colour, unsigned char slot, unsigned char region,
                               int16_t flags) = 0;
    virtual int PushStrip(MTH_VECTOR3*, unsigned int, unsigned int, unsigned int, unsigned int,
                          unsigned char, unsigned char, float, float, int16_t) = 0;

    // Models.
    virtual void InitDelMorMesh(sQENOBJECT* object) = 0;
    virtual int DrawDelMorMesh(sQENOBJECT* object) = 0;
    virtual int DrawDelMorSky(sQENOBJECT* object, sMTHMATRIX43* m) = 0;
    virtual float GetDelMorLightLevel(sQENOBJECT* object) = 0;
    virtual int DML_Load_IB_VB(sUFO* file, sMEMX* pool, GDB_DELMOR_RENDERDATA* data, int,
                               MTH_VECTOR3*, float) = 0;
    virtual int DML_Load_TB(sUFO* file, sMEMX* pool, GDB_DELMOR_RENDERDATA* data) = 0;
    virtual void DML_FreeRenderBuffers(sMEMX*, GDB_DELMOR_RENDERDATA*) {}
    virtual void DML_FreeBitmap(sMEMX* pool, _GDB_DELMOR_MAP* map) = 0;
    virtual int DelMorLightCache_GetMaxLights() = 0;
    virtual int DelMorLightCache_Lock(sQENOBJECT* object) = 0;
    virtual int DelMorLightCache_UnLock(sQENOBJECT* object) = 0;
    virtual int DelMorLightCache_AddLight(sQENOBJECT* model, sQENOBJECT* light, unsigned int) = 0;
    virtual int DelMorLightCache_RemoveLight(sQENOBJECT* model, unsigned int) = 0;
    virtual int DelMorLightCache_SetAmbient(sQENOBJECT* model, unsigned char r, unsigned char g,
                                            unsigned char b) = 0;

    // Effects and caches.
    virtual int DrawBeam(sGFXBEAMSETUP* beam, int16_t flags) = 0;
    virtual int DrawSimpleBeam(sGFXBEAMSETUP* beam, int16_t flags) = 0;
    virtual int DrawNeon(sGFXNEONSETUP* neon) = 0;
    virtual int DrawRope(sROPESETUP* rope) = 0;
    virtual int SetSkyAsMesh(sGDBMSH* mesh, unsigned char*) = 0;
    virtual int SetSkyAsDEL(sQENOBJECT* object) = 0;
    virtual int MakeDisplayCache(sQENOBJECT* object) = 0;
    virtual void FreeDisplayCache(sQENOBJECT* object) = 0;
    virtual int DrawDisplayCache(sQENOBJECT* object) = 0;

    // World of zones.
    virtual int ISP_Set(sISPHEADER* header) = 0;
    virtual int ISP_SetVisible(int visible) = 0;
    virtual int ISP_ResetCache() = 0;
    virtual void ISP_DeleteCache() = 0;
    virtual int ISP_Begin() = 0;
    virtual int ISP_SetTransform(sMTHMATRIX43* m, int) = 0;
    virtual int ISP_DrawCells(sISPCELL** cells, int count) = 0;
    virtual int ISP_DrawZone(sISPZONEPORTALS* zone, int) = 0;
    virtual int ISP_SetCurrentDepth(int depth) = 0;
    virtual int ISP_GetCurrentDepth() = 0;
    virtual int ISP_ClipPortal(MTH_VECTOR3* points, int count, int* x0, int* x1, int* y0,
                               int* y1) = 0;
    virtual int ISP_ClipSphere(const MTH_VECTOR3& centre, float r2, int* x0, int* x1, int* y0,
                               int* y1, float* zNear, float* zFar) = 0;
    virtual int ISP_GetMainPortal(int* x0, int* y0, int* x1, int* y1) = 0;
    virtual void ISP_ResetLayers() = 0;
    virtual void ISP_SetLayerColor(int layer, unsigned int colour) = 0;
    virtual void ISP_SetLayerTrs(int layer, sMTHMATRIX32* m) = 0;
    virtual int ISP_End() = 0;

    // Frame and life cycle.
    virtual void ResetTransforms() = 0;
    virtual void BeginGfxTask() = 0;
    virtual void SetRenderTarget(unsigned int) = 0;
    virtual void SetScreenScale(float, float) = 0;
    virtual void ResetScreenScale() = 0;
    virtual int FlushTransparency() = 0;
    virtual int BlitAndFlip() = 0;
    virtual void EndGfxTask() = 0;
    virtual int ClearZBuffer() = 0;
    virtual int SetBackgroundColor(unsigned int colour) = 0;
    virtual void SetGammaColor(unsigned int colour) = 0;
    virtual int Create(sMEMX* pool, int, int, int, int, int, unsigned int) = 0;
    virtual void SetCurrent(cGFXCONTEXT* context) = 0;
    virtual int DestroyGfxContext() = 0;
    virtual int CleanCache() = 0;
    virtual void NotifyStartGame() = 0;
    virtual void NotifyEndGame() = 0;

    // Render to texture.
    virtual int RTT_Create(int, sGFXDYNMAP*) { return 0; }
    virtual int RTT_Destroy(int, sGFXDYNMAP*) { return 0; }
    virtual int RTT_PrepForRender(int, sGFXDYNMAP*) { return 0; }
    virtual int RTT_EndRender(int, sGFXDYNMAP*) { return 0; }

    // Text layout shared by every context, over textout, GetWidth and TextRectangleFormat.
    virtual int comTextOutG(const char* text, int x, int y, GFX_TEXT_JUSTIF h, GFX_TEXT_JUSTIF v,
                            int lineHeight, int spacing, float scale);
    virtual int comTextOutJ(const char* text, int x, int y, GFX_TEXT_JUSTIF h, int width,
                            int lineHeight);
    virtual int comTextPredictLastLineWidth(const char* text, int width);
    virtual void japtextout(const char* text, int x, int y) = 0;
    // The Japanese edition's layout of glyph strings (a count word, then the glyph codes),
    // over japtextout and the Japanese text support's glyph widths.
    int comJapTextGetWidth(int, const char* glyphs);
    int comJapTextGetHeight();
    // dst (kTextBufferSize bytes) receives the lines as glyph strings.
    int comJapTextRectangleFormat(unsigned char* src, unsigned char* dst, unsigned int width);
    int comJapTextPredictHeight(const char* glyphs, int width);
    int comJapTextOutJ(const char* glyphs, int x, int y, GFX_TEXT_JUSTIF h, int width,
                       int lineHeight);
    int comJapTextPredictLastLineWidth(const char* glyphs, int width);

    // The platform context's camera form, here so that the engine reaches it through
    // pGfxContext; the last argument says the camera is the player's.
    virtual void SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov,
                           int isPlayer) = 0;
};

// The one graphics context; null until the shell creates it.
extern cGFXCONTEXT* pGfxContext;

void ps2_sys_GetWorldTransform(sMTHMATRIX43* out);
void CalculateKandL(PS2_MAPSLOT* slot, SVertex3* positions, SUV* uvs, int count, float, float,
                    float);
int HasTrilinearOveride(int slot);
int HasMipmapOveride(int slot);
// The after-scene pass of queued models, between the script draw handlers and the after-draw
// event.
void gfxStartAfterDraw();
// Up to 32 models a frame drawn by the after-scene pass; null (nothing queued) when full.
sQENOBJECT** gfxPushTOC(sQENOBJECT* object);
// A destroyed object leaves the after-scene queue.
void gfxForgetTOCObject(sQENOBJECT* object);

// Description of a slot's map.
struct PS2_MAPINFO {
    int16_t Width;
    int16_t Height;
    int16_t Bpp;   // 4, 8, 16, 24 or 32
    uint8_t Flags; // 2 mip-mapped, 4 alpha, 16 map flag 0x800, 32 level of detail set, 64 shared
    uint8_t Kind;  // 0 font, 1 shadow, 2 slot 97 or more, 3 other, 4 additive
    uint32_t AverageColor;
    uint8_t RegionCount;
};
static_assert(sizeof(PS2_MAPINFO) == 16);

// Texture slot of the graphics device: a texture and the description of its map.
class CPS2_Texture;
struct sGDBMAP_REGION;
struct PS2_MAPSLOT {
    ConsolePtr<PS2_MAPINFO> info;
    ConsolePtr<CPS2_Texture> texture;
    ConsolePtr<sGDBMAP_REGION> regions;
    ConsolePtr<uint8_t> texelMask;
    uint32_t lodCount; // triangles the level of detail K averages
    float K;
    uint16_t L;
    uint8_t index[2]; // both 255 when the slot is empty
    uint8_t flags;
    uint8_t surfaceType;
};
static_assert(sizeof(PS2_MAPSLOT) == 32);

// Builds the slot's texture from the map's pixels and palette (graphics device, MapSlot.h);
// the map's memory may be reused once it returns. 1 when a texture was built.
int ps2_sys_BuildMapSlot(PS2_MAPSLOT* slot, sGDBMAP* map, int noMip, short index);
// Releases the slot's texture and marks the slot empty.
void ps2_sys_FreeMapSlot(PS2_MAPSLOT* slot);
