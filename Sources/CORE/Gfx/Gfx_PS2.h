#pragma once
// The platform graphics context: the one implementation of cGFXCONTEXT, its state block
// and the platform services of the scene renderer.

#include "Host/Memory/ConsolePtr.h"
#include <cstdint>

#include "CORE/Gfx/GfxContext.h"
#include "CORE/Gfx/Gfx_PS2_alphasort.h"
#include "CORE/Gfx/Gfx_Ps2_DisplayList.h"

class CPS2_FSAADisplay;
struct GFX_LIGHT_CACHE;
struct sQENOBJ_SPRITE;
class cXGC;

// A font: a copy of the font record the font loader built.
struct sPS2_FNTSLOT {
    struct Entry {
        uint16_t U;
        uint8_t Width;
        uint8_t Glyph;
        uint8_t Page;
        uint8_t Unused;
    };
    uint16_t PageWidth; // 0: empty slot
    uint16_t Height;
    Entry Entries[256]; // codes 32 to 287
    ConsolePtr<PS2_MAPSLOT> pPages;
    uint16_t PageCount;
};
static_assert(sizeof(sPS2_FNTSLOT) == 1548);

// The clip-space window the renderer and the 2D code draw through.
struct sPS2VIEWPORTREC {
    uint16_t Size; // 36
    uint16_t X, Y, W, H;
    float ClipX, ClipY, ClipW, ClipH;
    float MinZ, MaxZ;
};
static_assert(sizeof(sPS2VIEWPORTREC) == 36);

constexpr int kGfxMapSlots = 256;
constexpr int kGfxDatabaseMapSlots = 160;
constexpr int kGfxShadowMapSlotBase = 160; // shadow map n is slot 160 + n
constexpr int kGfxShadowMapSlots = 48;
constexpr int kGfxZoneMapSlotBase = 208;
constexpr int kGfxFontSlots = 8;
constexpr int kGfxLights = 512;
constexpr int kGfxSecondLights = 32;
constexpr int kGfxLightGroups = 33; // group ids 1 to 32; 0 is "no group"
constexpr int kGfxAlphaFaces = 4096;

struct sPS2CONTEXT {
    CPS2_FSAADisplay* pDisplay;
    int64_t ScreenWidth;
    int64_t ScreenHeight;
    int32_t ImmediateSprite;
    float ScreenScaleX;
    float ScreenScaleY;
    uint8_t DeathFade;
    int32_t NightVision;
    int32_t HeroMode;
    int32_t UnderWater;
    uint32_t ModelColor; // 0x80808080, 0x8060D060 with night vision

    sQENOBJECT* Lights[kGfxLights];
    sQENOBJECT* SecondLights[kGfxSecondLights];
    void* pLightMapBlock; // a memx block holding the light-map sSAT pool
    uint32_t DLightColors[kGfxLightGroups];

    int64_t FogOn;
    float FogStart;
    float FogEnd;
    uint32_t FogColor;

    float Near;
    float Far;

    uint8_t CharSpacing;
    float TextScale;

    sQENOBJECT* pSky;

    int32_t PortalDepth;
    sISPHEADER* pCachedWorld;

    Def_PS2_ALPHAFACE AlphaFaces[kGfxAlphaFaces];
    int64_t AlphaFaceCount;

    // 0-159 database maps, 160-207 shadow maps, 208-255 zone maps; then the slot of index -1.
    PS2_MAPSLOT MapSlots[kGfxMapSlots];
    PS2_MAPSLOT SpareMapSlot;
    sGFXFXMAPID FxMaps;

    int32_t ClipRect[4];    // as given
    int32_t ScissorRect[4]; // as last written to the GS: x0, y0, x1, y1

    sPS2_FNTSLOT Fonts[kGfxFontSlots];

    int64_t TextWindow[4];
    sPS2_FNTSLOT* pCurrentFont;
    uint32_t Color2D;
    int32_t SavedRenderModel; // by SetMode2D

    float DepthBias;
    MTH_VECTOR3 CamFrom;
    MTH_VECTOR3 CamAt;
    MTH_VECTOR3 CamDir;
    float CamRoll;
    float CamFov;
    float CamFovCot;
    int32_t PlayerCamera;
    int32_t DevCamera;
    MTH_VECTOR3 DevFrom;
    MTH_VECTOR3 DevAt;
    float Viewport[4]; // x, y, w, h
    sMTHMATRIX44 View;
    sMTHMATRIX44 InvView;
    sMTHMATRIX44 Proj;
    sMTHMATRIX43 World;
    sMTHMATRIX43 EffectiveWorld;
    sMTHMATRIX43 Override;
    int32_t OverrideIsIdentity;
    sPS2VIEWPORTREC ViewportRec;
    int32_t bMatrixIsIdentity;
    sMTHMATRIX43* pLastWorldTransform;

    int32_t VideoMode;
    int32_t RenderEnviro;
    int32_t RenderModel;
    cXGC* pGeometryCache;
    uint32_t WorldHidden; // bit 0
    int32_t AspectMode;
    CAlphaSorter AlphaSorter;
    PS22DLISTHANDLER List2D;
    int64_t LevelHash; // of the level's folder name, upper case
    float ViewScaleX;
    float ViewScaleY;
    int32_t WideScreen;
    int32_t SplitScreen;
    float CameraShake;
    int32_t WorldCacheBuilt;
};

// The state block of the current platform context; null before Create and after
// DestroyGfxContext.
extern sPS2CONTEXT* pPS2Context;

class cGFXCONTEXT_PS2 : public cGFXCONTEXT {
public:
    cGFXCONTEXT_PS2() = default;
    ~cGFXCONTEXT_PS2() override = default;

    // View and camera.
    void SetViewport(int x, int y, int w, int h, int) override;
    void SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov) override;
    void SetCameraShake(float shake) override;
    float GetCameraShake() override;
    void SetWorldTransform(sMTHMATRIX43* m) override;
    void GetViewport(sGFXVIEWPORT* out) override;
    int CheckVisible(sQENBOUNDVOL* bound) override;
    int BuildBoundRect(sQENBOUNDVOL* bound, int& x0, int& x1, int& y0, int& y1) override;
    void TrsVector(MTH_VECTOR3* p) override;
    void ITrsVector(MTH_VECTOR3* p) override;
    void GetCameraFrom(MTH_VECTOR3* out) override;
    float GetCameraFov() override;
    void GetCameraAt(MTH_VECTOR3* out) override;
    void SetClipRect(int x0, int y0, int x1, int y1) override;
    void ResetClipRect() override;
    void GetViewMatrix(sMTHMATRIX43* out) override;
    void GetProjMatrix(sMTHMATRIX44* out) override;
    void GetDisplaySize(int*, int*) override;
    void SetNearFarClipping(float zNear, float zFar) override;
    void SetWT_Override(sMTHMATRIX43* m) override;

    // Lights.
    int RegisterLight(sQENOBJECT* light) override;
    int ReleaseLight(sQENOBJECT* light) override;
    int CreateLightMap(sQENOBJECT* object) override;
    int BuildLightMap(sQENOBJECT* object, sMTHXFORM* xform) override;
    void UpdateLightMap(void* map, sQENOBJECT* object, sMTHXFORM* xform) override;
    void DeleteLightMap(void* map) override;
    void SlerpLightMap(void*, void*, void*, float) override;
    void ApplyLightMap(sQENOBJECT* object, void* map) override;
    int ResetLightMap(sQENOBJECT* object) override;
    GFX_COLOR ShadeVector(MTH_VECTOR3* position, int16_t, int) override;
    int SetDLightColor(int group, unsigned int colour) override;
    GFX_COLOR GetDLightColor(int group) const override;
    int GetDLights(int, sQENOBJ_LIGHT***) override;
    GFX_COLOR GetPositionColor(const MTH_VECTOR3& position, int16_t, sQENOBJECT* object) override;

    // Render state.
    void SetRenderModel(GFX_RENDERMODEL model) override;
    void SetColorTable(unsigned int* table) override;
    void SetFogState(int on, float start, float end, unsigned int colour) override;
    void SetCullMode(int mode) override;

    // Maps and regions.
    void SetMap(int slot) override;
    void SetMapSlot(sGDBMAP* map, int slot) override;
    int SetAlphaMapSlot(sGDBMAP* colour, sGDBMAP* alpha, int slot) override;
    int ResetMapSlots() override;
    int GetNumRegion(int slot) override;
    int GetRegionSize(int slot, unsigned int region, int* w, int* h) override;
    int Region2UV(int slot, unsigned int region, sGFXUV* uv, unsigned int count) override;
    int GetFreeMapSlot() override;
    int SetFxMaps(sGFXFXMAPID* ids) override;
    void RebuildDynMap(int, sGFXDYNMAP*) override;
    int GetMapSlotSize(int, int*, int*) override;
    int GetMapSlotFlags(int slot) override;
    int GetMapSlotSurfaceType(int slot) override;
    GFX_COLOR GetMapSlotAverageColor(int slot) override;
    int CheckTexelVisible(int slot, float u, float v) override;

    // Text and 2D.
    void textout(const char* text, int length, int x, int y) override;
    int GetWidth(unsigned char* text, unsigned int length) override;
    int TextRectangleFormat(unsigned char* src, unsigned char* dst, unsigned int width) override;
    int CountFontSlot() override;
    int SetFontSlot(sGDBMAP* font, int slot) override;
    void SetFont(int slot) override;
    int SetFontHeight(int slot, unsigned short height) override;
    int SetTextWindow(int, int, int, int) override;
    int TextOutG(const char* text, int x, int y, GFX_TEXT_JUSTIF h, GFX_TEXT_JUSTIF v) override;
    int TextOutJ(const char* text, int x, int y, GFX_TEXT_JUSTIF h, int width) override;
    int TextPredictHeight(const char* text, int width) override;
    int TextPredictLastLineWidth(const char* text, int width) override;
    int TextGetWidth(int slot, const char* text) override;
    int TextGetHeight(int slot) override;
    void CharOut(char c, int x, int y) override;
    void SetMode2D(int16_t on) override;
    int SetModeLine2D(int) override;
    void Set2DColor(unsigned int colour) override;
    int Draw2DTextRectReg(int slot, int region, int x, int y, int w, int h, signed char flags,
                          float inset) override;
    int Draw2DTextRectReg(int slot, int region, int x, int y, sMTHMATRIX32* m, MTH_VECTOR2* uRange,
                          MTH_VECTOR2* vRange, float scale, signed char flags) override;
    int Draw2DTextRectRegClip(int slot, int region, int x, int y, int w, int h) override;
    int Draw2DTextRect(int slot, int x, int y, int w, int h, signed char flags, float u,
                       float v) override;
    int Draw2DTextRectClip(int slot, int x, int y, int w, int h) override;
    int Draw2DTextRectEx(int slot, int region, int x, int y, int w, int h, sMTHMATRIX32* pos,
                         sMTHMATRIX32* uv, signed char flags, unsigned int* colour) override;
    int Draw2DTriangle(int, sGFXVECTORex* v) override;
    int Draw2DTriangle(int slot, int region, sGFXVECTORex* v) override;
    void Draw2DLine(sGFXVECTORex* a, sGFXVECTORex* b, float width) override;
    void Draw2DRect(sGFXVECTORex* a, sGFXVECTORex* b) override;
    int MapCacheAdd(const MTH_VECTOR3& a, unsigned int colourA, const MTH_VECTOR3& b,
                    unsigned int colourB, float, unsigned char) override;
    void MapCacheFlush() override;
    int SetImmediateSprite(int on) override;

    // 3D primitives.
    int DrawLine(sGFXVECTOR* a, sGFXVECTOR* b) override;
    int DrawMeshElement(sGDBMSH* mesh, int, char*) override;
    int DrawTriangle(sGFXVECTOR* v, int, int, int) override;
    void DrawLineEx(sGFXVECTORex* a, sGFXVECTORex* b) override;
    int PushAlphaFace(sGFXVECTORex* v, int count, unsigned char slot, unsigned char region,
                      int16_t flags) override;
    int PushAlphaFace2D(MTH_VECTOR3* centre, float size, unsigned int colour, sMTHMATRIX32* m,
                        unsigned char slot, unsigned char region, int16_t flags) override;
    int PushSnake(unsigned short count, MTH_VECTOR3* points, float width,
                  unsigned char slot) override;
    int PushAlphaSnake(unsigned short count, MTH_VECTOR3* points, float width, unsigned int colour,
                       unsigned char slot, unsigned char region, int16_t flags) override;
    int PushStrip(MTH_VECTOR3*, unsigned int, unsigned int, unsigned int, unsigned int,
                  unsigned char, unsigned char, float, float, int16_t) override;

    // Models.
    void InitDelMorMesh(sQENOBJECT* object) override;
    int DrawDelMorMesh(sQENOBJECT* object) override;
    int DrawDelMorSky(sQENOBJECT* object, sMTHMATRIX43* m) override;
    float GetDelMorLightLevel(sQENOBJECT* object) override;
    int DML_Load_IB_VB(sUFO* file, sMEMX* pool, GDB_DELMOR_RENDERDATA* data, int, MTH_VECTOR3*,
                       float) override;
    int DML_Load_TB(sUFO* file, sMEMX* pool, GDB_DELMOR_RENDERDATA* data) override;
    void DML_FreeRenderBuffers(sMEMX*, GDB_DELMOR_RENDERDATA*) override;
    void DML_FreeBitmap(sMEMX* pool, _GDB_DELMOR_MAP* map) override;
    int DelMorLightCache_GetMaxLights() override;
    int DelMorLightCache_Lock(sQENOBJECT* object) override;
    int DelMorLightCache_UnLock(sQENOBJECT* object) override;
    int DelMorLightCache_AddLight(sQENOBJECT* model, sQENOBJECT* light, unsigned int) override;
    int DelMorLightCache_RemoveLight(sQENOBJECT* model, unsigned int) override;
    int DelMorLightCache_SetAmbient(sQENOBJECT* model, unsigned char r, unsigned char g,
                                    unsigned char b) override;

    // Effects and caches.
    int DrawBeam(sGFXBEAMSETUP* beam, int16_t flags) override;
    int DrawSimpleBeam(sGFXBEAMSETUP* beam, int16_t flags) override;
    int DrawNeon(sGFXNEONSETUP* neon) override;
    int DrawRope(sROPESETUP* rope) override;
    int SetSkyAsMesh(sGDBMSH* mesh, unsigned char*) override;
    int SetSkyAsDEL(sQENOBJECT* object) override;
    int MakeDisplayCache(sQENOBJECT* object) override;
    void FreeDisplayCache(sQENOBJECT* object) override;
    int DrawDisplayCache(sQENOBJECT* object) override;

    // World of zones.
    int ISP_Set(sISPHEADER* header) override;
    int ISP_SetVisible(int visible) override;
    int ISP_ResetCache() override;
    void ISP_DeleteCache() override;
    int ISP_Begin() override;
    int ISP_SetTransform(sMTHMATRIX43* m, int) override;
    int ISP_DrawCells(sISPCELL** cells, int count) override;
    int ISP_DrawZone(sISPZONEPORTALS* zone, int) override;
    int ISP_SetCurrentDepth(int depth) override;
    int ISP_GetCurrentDepth() override;
    int ISP_ClipPortal(MTH_VECTOR3* points, int count, int* x0, int* x1, int* y0, int* y1) override;
    int ISP_ClipSphere(const MTH_VECTOR3& centre, float r2, int* x0, int* x1, int* y0, int* y1,
                       float* zNear, float* zFar) override;
    int ISP_GetMainPortal(int* x0, int* y0, int* x1, int* y1) override;
    void ISP_ResetLayers() override;
    void ISP_SetLayerColor(int layer, unsigned int colour) override;
    void ISP_SetLayerTrs(int layer, sMTHMATRIX32* m) override;
    int ISP_End() override;

    // Frame and life cycle.
    void ResetTransforms() override;
    void BeginGfxTask() override;
    void SetRenderTarget(unsigned int) override;
    void SetScreenScale(float, float) override;
    void ResetScreenScale() override;
    int FlushTransparency() override;
    int BlitAndFlip() override;
    void EndGfxTask() override;
    int ClearZBuffer() override;
    int SetBackgroundColor(unsigned int colour) override;
    void SetGammaColor(unsigned int colour) override;
    int Create(sMEMX* pool, int, int, int, int, int, unsigned int) override;
    void SetCurrent(cGFXCONTEXT* context) override;
    int DestroyGfxContext() override;
    int CleanCache() override;
    void NotifyStartGame() override;
    void NotifyEndGame() override;

    // Render to texture.
    int RTT_Create(int, sGFXDYNMAP*) override;
    int RTT_Destroy(int, sGFXDYNMAP*) override;
    int RTT_PrepForRender(int, sGFXDYNMAP*) override;
    int RTT_EndRender(int, sGFXDYNMAP*) override;

    void japtextout(const char* text, int x, int y) override;
    // One glyph of the Japanese glyph pages, 24 x 24 pixels.
    void japdrawchar(int x, int y, unsigned short glyph);

    // The platform context's camera form, here so that the engine reaches it through

    // pGfxContext; the last argument says the camera is the player's.
    void SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov,
                   int isPlayer) override;

    // The platform context's own operations.
    void SetSurfaceSize(int, int, int) {}
    int IsPlayerCamera();
    void SetAspectMode(unsigned int mode);
    int GetAspectMode() { return 0; }
    void SetDevCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float, float);
    void ClearDevCamera();
    int IsRenderInMirror() { return 0; }
    void PreLightDelMorMesh(sQENOBJECT*) {}
    int SetRenderEnviro(GFX_RENDER_ENVIRO enviro);
    void SetZClipScale(float) {}
    void SetupLMMesh(sQENOBJECT*, sMTHXFORM*, int) {}
    void SetWideScreen(int on);
    int GetWideScreen();
    void SetSplitScreen(int on);
    int GetSplitScreen();
    void SetDeathFade(unsigned char level);
    void SetUnderWater(int on);
    void SetNightVision(int on);
    int GetNightVision();
    void SetHeroMode(int on);
    int GetHeroMode();
    // 0..1; without a display the brightness reads 1.0.
    void SetBrightness(float brightness);
    float GetBrightness();
    void EnableRealTimeReflection(int) {}
    void SetLevelIdx(int) {}
    int GetVideoMode();
    void LoadShadowMap(int, unsigned short, const unsigned char*);
    // Kind 1 shadow map, 2 font, 3 model map, else a context map slot.
    int GetMapSlotPtr(int slot, unsigned int kind, void** data, unsigned int* size);
    int ResetFontParams();
    int TextPredictLastLineWidth(const char* text, int width, int);
    void DrawTriangleEx(sGFXVECTORex* v, int, int, int, char);
    // Straight into the displayed buffer, for the loading screen when no frame runs.
    void DrawLoadingBar(int x0, int y0, int x1, int y1, unsigned int startColour,
                        unsigned int endColour, float fill);
    void DrawPushBuffer(sGFXVECTORex* v, int, int, int, int*, int*);
    int DML_LoadMapDDS(sUFO* file, sMEMX* pool, _GDB_DELMOR_SCENE* scene, unsigned int);
    int DML_LoadMap32(sUFO* file, sMEMX* pool, _GDB_DELMOR_SCENE* scene, unsigned int);
    int DML_LoadMap(sUFO* file, sMEMX* pool, _GDB_DELMOR_SCENE* scene, unsigned int, int);
    void DelMorCacheSceneMaps(_GDB_DELMOR_SCENE*) {}
    int DelMorLightCache_GetObjRefPos(sQENOBJECT* object, MTH_VECTOR3& out);
    int DelMorLightCache_SetObjRefPos(sQENOBJECT* object, const MTH_VECTOR3& position);
    int DelMorLightCache_GetLight(unsigned int index, sQENOBJECT* object, sQENOBJ_LIGHT** out);
    void DelMorRenderCache_Flush() {}
    void ISP_PreCacheZone(sISPZONEPORTALS*) {}
    void ISP_SetBZonePtrList(unsigned int, sISPBZONEMESH**) {}
    void ISP_LoadBXData(sUFO*, int, sISPHEADER*, sMEMX*) {}
    void ISP_SetBXonePtrList(unsigned int, sISPBXONEMESH**) {}
    void ISP_SetMutX_VColShUV(int) {}
    void FlushWarp() {}
    // One alpha face for a sprite object; the object's flag 0x100 selects the additive blend.
    int DrawSprite(sQENOBJ_SPRITE* sprite, uint32_t objectFlags);
    // 1; 0 when the state block cannot be had, and then nothing is touched.
    int Create(sMEMX* pool, int, int, int, int, int, unsigned char*, unsigned int, int);
    void SetEngineConfig(const sQENENGINECONFIG*) {}
    void SetActiveVideoMode(int, int) {}
    int RTT_RenderBlur(sGFXBLURCTRL* control);
    int RTT_CopyBlur();
    void Perf_SetCallBack(void (*callback)()) { pPerfCallback = callback; }

    // 0 without state block or display.
    int ChangeScreenMode(int a, int b, int c, int w, int h, int f, int g);

    // The pool of the context's own blocks, and the one its caches and sorter use.
    sMEMX* pools[2] = {};
    sPS2CONTEXT* pState = nullptr;
    void (*pPerfCallback)() = nullptr;
    // The pool Create took the state block and the display from: the shell points pools at the
    // level pool later, and each block goes back where it came from.
    sMEMX* pCreatePool = nullptr;
};

// The platform services the graphics device and the shell call.
void ps2_sys_UpdateLoadingBar(int percent);
void ps2_sys_DrawSky();
void ps2_sys_SetWorldTransform(sMTHMATRIX43* m);
void ps2_sys_NullWorldTransform();
// 2 when the point projects into the viewport, else 0.
int ps2_sys_PointOnScreen(MTH_VECTOR3* p);
void ps2_ComputePerspective(sMTHMATRIX44* m, float zNear, float zFar, float fov);
// The loading bar, drawn at once into the displayed buffer; the colours' low bytes are not used.
void ps2_sys_DrawLoadingBar(int x0, int y0, int x1, int y1, unsigned int startColour,
                            unsigned int endColour, float fill);

// Set-up and between-level resets of the model drawer, the instanced vertex buffers and the
// light registry, called by the context.
void ps2_sys_ME_Init(sMEMX* pool, sMEMX* pool2);
void ps2_sys_DelMorInit(sMEMX* pool, sMEMX* pool2);
void ps2_sys_ResetDelCache();
int ps2_sys_ClearLights();

// Light maps: chains of pool blocks, each with 32 bytes of map data.
struct sPS2LIGHTMAPBLOCK {
    ConsolePtr<sPS2LIGHTMAPBLOCK> Next; // null in the last
    uint32_t Pad;
    uint64_t ByteCount; // first block only
    uint8_t Data[32];
};
static_assert(sizeof(sPS2LIGHTMAPBLOCK) == 48);

// One GS register written through a register block of the current display list.
void gfxWriteGsReg(uint32_t reg, uint64_t value);
// ZBUF_1 from the render state's shadow value, depth writes masked or not.
void gfxWriteDepthMask(bool masked);
// One register block: ZBUF_1 with depth writes on or masked, and TEST_1 with the depth test
// GEQUAL (normal) or ALWAYS.
void gfxWriteDepthState(bool writes, bool normalTest);
// The level engine asks for no 2D drawing, text or sprites.
bool gfx2DHidden();
// 1 when the sprite's rectangle overlaps the back buffer.
int SpriteOnScreen(SSprite* sprite);
// A 2D sprite for the sprite list takes the 2D depth and the clip rectangle sorted onto the
// screen as its scissor.
void gfx2DSpriteDepthAndScissor(SSprite* sprite);

// Depth bias of the following 3D drawing, with the viewport.
void ps2_sys_DH_SetZBias(float bias);

// Frame flags shared with the shell, the display-list builder and the model drawer.
extern int gbFirstFrame;
extern int gbDisplayFPS;
extern float g2dZVal;
extern int bGDoGrab;
extern int bRenderBlur;
extern int bUpdateRTT;
extern int DoSV;
extern GFX_LIGHT_CACHE* mpLastLightCache;
extern void* mpLastMtl;
constexpr int kTOCObjects = 32;
extern sQENOBJECT* TOCObject[kTOCObjects];
extern int nTOCObject;
extern int bDrawTOC;

void __TemporarygfxPlayMovie(const char*, int (*)(), int);
extern int __TemporaryVideoLastFrame__;
