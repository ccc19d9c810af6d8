#pragma once
// Recording graphics context: installs itself as pGfxContext while alive and records every
// operation with its arguments, in call order, as text such as "SetMap(3)". Answers come
// from the public fields below.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CORE/Gfx/GfxContext.h"

// Text of one recorded call: pointers in hex (null as "null"), numbers as printed by %d/%u/%g,
// texts quoted. Tests build their expected calls with it.
inline std::string fakeArg(const void* p) {
    if (!p) {
        return "null";
    }
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08x", unsigned(reinterpret_cast<uintptr_t>(p)));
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
inline std::string fakeArg(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}
inline std::string fakeArg(float v) {
    return fakeArg(double(v));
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

class FakeGfxContext : public cGFXCONTEXT {
public:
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
    int visible = 1;
    int currentDepth = 0;
    int clipPortal = 1;
    int mainPortal[4] = {0, 640, 0, 448};
    int displayWidth = 640, displayHeight = 448;
    GFX_COLOR dLightColor = 0;
    int mapSlotSurfaceType = 0;
    int mapSlotFlags = 0;
    int texelVisible = 1;
    uint32_t positionColor = 0;
    std::vector<sQENOBJ_LIGHT*> dLights;

    void ResetClipRect() override;
    void SetWT_Override(sMTHMATRIX43* m) override;
    void SetWorldTransform(sMTHMATRIX43* m) override;
    void SetMap(int slot) override;
    void SetRenderModel(int model) override;
    void FlushTransparency() override;
    void GetCameraFrom(MTH_VECTOR3* out) override;
    void GetCameraAt(MTH_VECTOR3* out) override;
    float GetCameraFov() override;
    void SetMode2D(int16_t on) override;
    void SetFont(int font) override;
    void Set2DColor(uint32_t colour) override;
    void TextOutG(const char* text, int x, int y, int hj, int vj) override;
    void NotifyStartGame() override;
    void NotifyEndGame() override;
    void CleanCache() override;
    void ISP_DeleteCache() override;
    void MakeDisplayCache(sQENOBJECT* object) override;
    void FreeDisplayCache(sQENOBJECT* object) override;
    void ResetMapSlots() override;
    void SetMapSlot(sGDBMAP* map, int slot) override;
    void SetAlphaMapSlot(sGDBMAP* map, sGDBMAP* alpha, int slot) override;
    int GetFreeMapSlot() override;
    void SetColorTable(uint32_t* palette) override;
    void SetDLightColor(int group, uint32_t colour) override;
    int GetDLights(int group, sQENOBJ_LIGHT*** out) override;
    void RegisterLight(sQENOBJECT* object) override;
    void ReleaseLight(sQENOBJECT* object) override;
    void DrawDisplayCache(sQENOBJECT* object) override;
    int CheckVisible(sQENBOUNDVOL* bound) override;
    void SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov, int mode) override;
    void ISP_Set(sISPHEADER* header) override;
    void ISP_Begin() override;
    void ISP_End() override;
    void ISP_SetCurrentDepth(int depth) override;
    int ISP_GetCurrentDepth() override;
    void ISP_GetMainPortal(int* minX, int* maxX, int* minY, int* maxY) override;
    void ISP_DrawZone(sISPZONEPORTALS* zone, int arg) override;
    int ISP_ClipPortal(MTH_VECTOR3* points, int count, int* minX, int* maxX, int* minY,
                       int* maxY) override;
    void SetCullMode(int mode) override;
    void DrawNeon(sGFXNEONSETUP* neon) override;
    GFX_COLOR GetDLightColor(int group) override;
    void GetDisplaySize(int* width, int* height) override;
    int GetMapSlotSurfaceType(int slot) override;
    void SetFontSlot(sGDBMAP* map, int slot) override;
    void SetGammaColor(uint32_t colour) override;
    int GetMapSlotFlags(int slot) override;
    int CheckTexelVisible(int slot, float u, float v) override;
    void TrsVector(MTH_VECTOR3* point) override;
    uint32_t GetPositionColor(const MTH_VECTOR3& position, int16_t arg,
                              sQENOBJECT* object) override;
    void MapCacheAdd(const MTH_VECTOR3& a, unsigned colourA, const MTH_VECTOR3& b, unsigned colourB,
                     float width, unsigned char map) override;
    void MapCacheFlush() override;
    void PushAlphaFace(sGFXVECTORex* vertices, int count, unsigned char map, unsigned char region,
                       int16_t flags) override;
    void PushAlphaFace2D(MTH_VECTOR3* centre, float size, unsigned colour, sMTHMATRIX32* uv,
                         unsigned char map, unsigned char region, int16_t flags) override;
    void DrawBeam(sGFXBEAMSETUP* beam, int16_t flags) override;

private:
    template <typename... Args> void record(const char* name, Args... args) {
        calls_.push_back(fakeCall(name, args...));
    }
    std::vector<std::string> calls_;
    cGFXCONTEXT* previous_;
};
