#pragma once
// Recording graphics context: installs itself as pGfxContext while alive and records every
// operation with its arguments, in call order, as text such as "SetMap(3)". Answers come
// from the public fields below.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "CORE/Gfx/GfxContext.h"
#include "Host/Kernel/HostHeap.h"

// Text of one recorded call: pointers in hex (null as "null"), numbers as printed by %d/%u/%g,
// texts quoted. Tests build their expected calls with it.
inline std::string fakeArg(const void* p) {
    if (!p) {
        return "null";
    }
    // The whole address: a trace never narrows it.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}
inline std::string fakeArg(const char* s) {
    return s ? "\"" + std::string(s) + "\"" : "null";
}
inline std::string fakeArg(int v) {
    return std::to_string(v);
}
inline std::string fakeArg(unsigned v) {
    return std::to_string(v);
}
inline std::string fakeArg(long v) {
    return std::to_string(v);
}
inline std::string fakeArg(unsigned long v) {
    return std::to_string(v);
}
inline std::string fakeArg(int16_t v) {
    return std::to_string(v);
}
inline std::string fakeArg(unsigned char v) {
    return std::to_string(unsigned(v));
}
inline std::string fakeArg(signed char v) {
    return std::to_string(int(v));
}
inline std::string fakeArg(char v) {
    return std::to_string(int(v));
}
inline std::string fakeArg(unsigned short v) {
    return std::to_string(unsigned(v));
}
template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0> std::string fakeArg(E v) {
    return std::to_string(int(v));
}
inline std::string fakeArg(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}
inline std::string fakeArg(float v) {
    return fakeArg(double(v));
}
inline std::string fakeArg(const MTH_VECTOR2* v) {
    return v ? "(" + fakeArg(v->x) + " " + fakeArg(v->y) + ")" : "null";
}
inline std::string fakeArg(const MTH_VECTOR3& v) {
    return "(" + fakeArg(v.x) + " " + fakeArg(v.y) + " " + fakeArg(v.z) + ")";
}

template <typename... Args> std::string fakeCall(const char* name, Args... args) {
    std::string text = std::string(name) + "(";
    bool first = true;
    ((text += (first ? "" : ", ") + fakeArg(args), first = false), ...);
    return text + ")";
}

// The text formatter copies the text and breaks lines only at its own line ends.
class FakeGfxContext : public cGFXCONTEXT {
public:
    using cGFXCONTEXT::SetCamera;
    FakeGfxContext();
    ~FakeGfxContext() override;
    FakeGfxContext(const FakeGfxContext&) = delete;
    FakeGfxContext& operator=(const FakeGfxContext&) = delete;

    const std::vector<std::string>& calls() const { return calls_; }
    // Recorded calls whose text starts with the operation name.
    std::vector<std::string> callsTo(const std::string& name) const;
    void clear() { calls_.clear(); }

    // Answers.
    MTH_VECTOR3 cameraFrom{}, cameraAt{};
    float cameraFov = 1.0f;
    int freeMapSlot = 255;
    // Each answer a slot below the last, so that maps loaded by name keep their slots as a real
    // context's do (a level whose objects share a map by name finds it loaded).
    bool freeMapSlotsCountDown = false;
    int visible = 1;
    int currentDepth = 0;
    int clipPortal = 1;
    int mainPortal[4] = {0, 640, 0, 448};
    int displayWidth = 640, displayHeight = 448;
    GFX_COLOR dLightColor = 0;
    int mapSlotSurfaceType = 0;
    // Slots with a surface type of their own; any other answers mapSlotSurfaceType.
    std::map<int, int> slotSurfaceTypes;
    // Average colours of the slots that have one; any other slot answers 0.
    std::map<int, uint32_t> slotAverageColors;
    int mapSlotFlags = 0;
    // Region sizes by (slot, region); any other region has none (GetRegionSize answers 0).
    std::map<std::pair<int, unsigned>, std::pair<int, int>> regionSizes;
    int texelVisible = 1;
    uint32_t positionColor = 0;
    std::vector<sQENOBJ_LIGHT*> dLights;
    // The vertices of each alpha face pushed, in order, and the slot, region and flags of each.
    std::vector<std::vector<sGFXVECTORex>> alphaFaces;
    struct FaceArgs {
        int slot;
        int region;
        int flags;
    };
    std::vector<FaceArgs> alphaFaceArgs;
    // Each camera-facing square pushed, with its screen rotation (when it had one).
    struct Square {
        MTH_VECTOR3 centre;
        float size;
        uint32_t colour;
        bool rotated;
        sMTHMATRIX32 rotation;
        int slot;
        int region;
        int flags;
    };
    std::vector<Square> squares;
    // Each beam drawn, as it was set up; the simple beams with their flags.
    std::vector<sGFXBEAMSETUP> beams;
    struct SimpleBeam {
        sGFXBEAMSETUP beam;
        int flags;
    };
    std::vector<SimpleBeam> simpleBeams;

    // View and camera.
    void SetViewport(int, int, int, int, int) override;
    void SetCamera(MTH_VECTOR3*, MTH_VECTOR3*, float, float) override;
    void SetCameraShake(float) override;
    float GetCameraShake() override;
    void SetWorldTransform(sMTHMATRIX43*) override;
    void GetViewport(sGFXVIEWPORT*) override;
    int CheckVisible(sQENBOUNDVOL*) override;
    int BuildBoundRect(sQENBOUNDVOL*, int&, int&, int&, int&) override;
    void TrsVector(MTH_VECTOR3*) override;
    void ITrsVector(MTH_VECTOR3*) override;
    void GetCameraFrom(MTH_VECTOR3*) override;
    float GetCameraFov() override;
    void GetCameraAt(MTH_VECTOR3*) override;
    void SetClipRect(int, int, int, int) override;
    void ResetClipRect() override;
    void GetViewMatrix(sMTHMATRIX43*) override;
    void GetProjMatrix(sMTHMATRIX44*) override;
    void GetDisplaySize(int*, int*) override;
    void SetNearFarClipping(float, float) override;
    void SetWT_Override(sMTHMATRIX43*) override;

    // Lights.
    int RegisterLight(sQENOBJECT*) override;
    int ReleaseLight(sQENOBJECT*) override;
    int CreateLightMap(sQENOBJECT*) override;
    int BuildLightMap(sQENOBJECT*, sMTHXFORM*) override;
    void UpdateLightMap(void*, sQENOBJECT*, sMTHXFORM*) override;
    void DeleteLightMap(void*) override;
    void SlerpLightMap(void*, void*, void*, float) override;
    void ApplyLightMap(sQENOBJECT*, void*) override;
    int ResetLightMap(sQENOBJECT*) override;
    GFX_COLOR ShadeVector(MTH_VECTOR3*, int16_t, int) override;
    int SetDLightColor(int, unsigned int) override;
    GFX_COLOR GetDLightColor(int) const override;
    int GetDLights(int, sQENOBJ_LIGHT***) override;
    GFX_COLOR GetPositionColor(const MTH_VECTOR3&, int16_t, sQENOBJECT*) override;

    // Render state.
    void SetRenderModel(GFX_RENDERMODEL) override;
    void SetColorTable(unsigned int*) override;
    void SetFogState(int, float, float, unsigned int) override;
    void SetCullMode(int) override;

    // Maps and regions.
    void SetMap(int) override;
    void SetMapSlot(sGDBMAP*, int) override;
    int SetAlphaMapSlot(sGDBMAP*, sGDBMAP*, int) override;
    int ResetMapSlots() override;
    int GetNumRegion(int) override;
    int GetRegionSize(int, unsigned int, int*, int*) override;
    int Region2UV(int, unsigned int, sGFXUV*, unsigned int) override;
    int GetFreeMapSlot() override;
    int SetFxMaps(sGFXFXMAPID*) override;
    void RebuildDynMap(int, sGFXDYNMAP*) override;
    int GetMapSlotSize(int, int*, int*) override;
    int GetMapSlotFlags(int) override;
    int GetMapSlotSurfaceType(int) override;
    GFX_COLOR GetMapSlotAverageColor(int) override;
    int CheckTexelVisible(int, float, float) override;

    // Text and 2D.
    void textout(const char*, int, int, int) override;
    int GetWidth(unsigned char*, unsigned int) override;
    int TextRectangleFormat(unsigned char*, unsigned char*, unsigned int) override;
    int CountFontSlot() override;
    int SetFontSlot(sGDBMAP*, int) override;
    void SetFont(int) override;
    int SetFontHeight(int, unsigned short) override;
    int SetTextWindow(int, int, int, int) override;
    int TextOutG(const char*, int, int, GFX_TEXT_JUSTIF, GFX_TEXT_JUSTIF) override;
    int TextOutJ(const char*, int, int, GFX_TEXT_JUSTIF, int) override;
    int TextPredictHeight(const char*, int) override;
    int TextPredictLastLineWidth(const char*, int) override;
    int TextGetWidth(int, const char*) override;
    int TextGetHeight(int) override;
    void CharOut(char, int, int) override;
    void SetMode2D(int16_t) override;
    int SetModeLine2D(int) override;
    void Set2DColor(unsigned int) override;
    int Draw2DTextRectReg(int, int, int, int, int, int, signed char, float) override;
    int Draw2DTextRectReg(int, int, int, int, sMTHMATRIX32*, MTH_VECTOR2*, MTH_VECTOR2*, float,
                          signed char) override;
    int Draw2DTextRectRegClip(int, int, int, int, int, int) override;
    int Draw2DTextRect(int, int, int, int, int, signed char, float, float) override;
    int Draw2DTextRectClip(int, int, int, int, int) override;
    int Draw2DTextRectEx(int, int, int, int, int, int, sMTHMATRIX32*, sMTHMATRIX32*, signed char,
                         unsigned int*) override;
    int Draw2DTriangle(int, sGFXVECTORex*) override;
    int Draw2DTriangle(int, int, sGFXVECTORex*) override;
    void Draw2DLine(sGFXVECTORex*, sGFXVECTORex*, float) override;
    void Draw2DRect(sGFXVECTORex*, sGFXVECTORex*) override;
    int MapCacheAdd(const MTH_VECTOR3&, unsigned int, const MTH_VECTOR3&, unsigned int, float,
                    unsigned char) override;
    void MapCacheFlush() override;
    int SetImmediateSprite(int) override;

    // 3D primitives.
    int DrawLine(sGFXVECTOR*, sGFXVECTOR*) override;
    int DrawMeshElement(sGDBMSH*, int, char*) override;
    int DrawTriangle(sGFXVECTOR*, int, int, int) override;
    void DrawLineEx(sGFXVECTORex*, sGFXVECTORex*) override;
    int PushAlphaFace(sGFXVECTORex*, int, unsigned char, unsigned char, int16_t) override;
    int PushAlphaFace2D(MTH_VECTOR3*, float, unsigned int, sMTHMATRIX32*, unsigned char,
                        unsigned char, int16_t) override;
    int PushSnake(unsigned short, MTH_VECTOR3*, float, unsigned char) override;
    int PushAlphaSnake(unsigned short, MTH_VECTOR3*, float, unsigned int, unsigned char,
                       unsigned char, int16_t) override;
    int PushStrip(MTH_VECTOR3*, unsigned int, unsigned int, unsigned int, unsigned int,
                  unsigned char, unsigned char, float, float, int16_t) override;

    // Models.
    void InitDelMorMesh(sQENOBJECT*) override;
    int DrawDelMorMesh(sQENOBJECT*) override;
    int DrawDelMorSky(sQENOBJECT*, sMTHMATRIX43*) override;
    float GetDelMorLightLevel(sQENOBJECT*) override;
    int DML_Load_IB_VB(sUFO*, sMEMX*, GDB_DELMOR_RENDERDATA*, int, MTH_VECTOR3*, float) override;
    int DML_Load_TB(sUFO*, sMEMX*, GDB_DELMOR_RENDERDATA*) override;
    void DML_FreeRenderBuffers(sMEMX*, GDB_DELMOR_RENDERDATA*) override;
    void DML_FreeBitmap(sMEMX*, _GDB_DELMOR_MAP*) override;
    int DelMorLightCache_GetMaxLights() override;
    int DelMorLightCache_Lock(sQENOBJECT*) override;
    int DelMorLightCache_UnLock(sQENOBJECT*) override;
    int DelMorLightCache_AddLight(sQENOBJECT*, sQENOBJECT*, unsigned int) override;
    int DelMorLightCache_RemoveLight(sQENOBJECT*, unsigned int) override;
    int DelMorLightCache_SetAmbient(sQENOBJECT*, unsigned char, unsigned char,
                                    unsigned char) override;

    // Effects and caches.
    int DrawBeam(sGFXBEAMSETUP*, int16_t) override;
    int DrawSimpleBeam(sGFXBEAMSETUP*, int16_t) override;
    int DrawNeon(sGFXNEONSETUP*) override;
    int DrawRope(sROPESETUP*) override;
    int SetSkyAsMesh(sGDBMSH*, unsigned char*) override;
    int SetSkyAsDEL(sQENOBJECT*) override;
    int MakeDisplayCache(sQENOBJECT*) override;
    void FreeDisplayCache(sQENOBJECT*) override;
    int DrawDisplayCache(sQENOBJECT*) override;

    // World of zones.
    int ISP_Set(sISPHEADER*) override;
    int ISP_SetVisible(int) override;
    int ISP_ResetCache() override;
    void ISP_DeleteCache() override;
    int ISP_Begin() override;
    int ISP_SetTransform(sMTHMATRIX43*, int) override;
    int ISP_DrawCells(sISPCELL**, int) override;
    int ISP_DrawZone(sISPZONEPORTALS*, int) override;
    int ISP_SetCurrentDepth(int) override;
    int ISP_GetCurrentDepth() override;
    int ISP_ClipPortal(MTH_VECTOR3*, int, int*, int*, int*, int*) override;
    int ISP_ClipSphere(const MTH_VECTOR3&, float, int*, int*, int*, int*, float*, float*) override;
    int ISP_GetMainPortal(int*, int*, int*, int*) override;
    void ISP_ResetLayers() override;
    void ISP_SetLayerColor(int, unsigned int) override;
    void ISP_SetLayerTrs(int, sMTHMATRIX32*) override;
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
    int SetBackgroundColor(unsigned int) override;
    void SetGammaColor(unsigned int) override;
    int Create(sMEMX*, int, int, int, int, int, unsigned int) override;
    void SetCurrent(cGFXCONTEXT*) override;
    int DestroyGfxContext() override;
    int CleanCache() override;
    void NotifyStartGame() override;
    void NotifyEndGame() override;

    // Render to texture.
    int RTT_Create(int, sGFXDYNMAP*) override;
    int RTT_Destroy(int, sGFXDYNMAP*) override;
    int RTT_PrepForRender(int, sGFXDYNMAP*) override;
    int RTT_EndRender(int, sGFXDYNMAP*) override;

    // Text layout shared by every context, over textout, GetWidth and TextRectangleFormat.
    void japtextout(const char*, int, int) override;

    // The platform context's camera form, here so that the engine reaches it through

    // pGfxContext; the last argument says the camera is the player's.
    void SetCamera(MTH_VECTOR3*, MTH_VECTOR3*, float, float, int) override;

private:
    // The record outlives the game's pools, which a level load empties.
    template <typename... Args> void record(const char* name, Args... args) const {
        HostHeapScope heap;
        calls_.push_back(fakeCall(name, args...));
    }
    mutable std::vector<std::string> calls_;
    cGFXCONTEXT* previous_;
};
