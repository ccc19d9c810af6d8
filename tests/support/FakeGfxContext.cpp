#include "support/FakeGfxContext.h"

FakeGfxContext::FakeGfxContext() : previous_(pGfxContext) {
    pGfxContext = this;
}
FakeGfxContext::~FakeGfxContext() {
    pGfxContext = previous_;
}

std::vector<std::string> FakeGfxContext::callsTo(const std::string& name) const {
    std::vector<std::string> found;
    for (const std::string& call : calls_) {
        if (call.compare(0, name.size() + 1, name + "(") == 0) {
            found.push_back(call);
        }
    }
    return found;
}

void FakeGfxContext::ResetClipRect() {
    record("ResetClipRect");
}
void FakeGfxContext::SetWT_Override(sMTHMATRIX43* m) {
    record("SetWT_Override", m);
}
void FakeGfxContext::SetWorldTransform(sMTHMATRIX43* m) {
    record("SetWorldTransform", m);
}
void FakeGfxContext::SetMap(int slot) {
    record("SetMap", slot);
}
void FakeGfxContext::SetRenderModel(int model) {
    record("SetRenderModel", model);
}
void FakeGfxContext::FlushTransparency() {
    record("FlushTransparency");
}
void FakeGfxContext::GetCameraFrom(MTH_VECTOR3* out) {
    record("GetCameraFrom", out);
    if (out) {
        *out = cameraFrom;
    }
}
void FakeGfxContext::GetCameraAt(MTH_VECTOR3* out) {
    record("GetCameraAt", out);
    if (out) {
        *out = cameraAt;
    }
}
float FakeGfxContext::GetCameraFov() {
    record("GetCameraFov");
    return cameraFov;
}
void FakeGfxContext::SetMode2D(int16_t on) {
    record("SetMode2D", on);
}
void FakeGfxContext::SetFont(int font) {
    record("SetFont", font);
}
void FakeGfxContext::Set2DColor(uint32_t colour) {
    record("Set2DColor", colour);
}
void FakeGfxContext::TextOutG(const char* text, int x, int y, int hj, int vj) {
    record("TextOutG", text, x, y, hj, vj);
}
void FakeGfxContext::NotifyStartGame() {
    record("NotifyStartGame");
}
void FakeGfxContext::NotifyEndGame() {
    record("NotifyEndGame");
}
void FakeGfxContext::CleanCache() {
    record("CleanCache");
}
void FakeGfxContext::ISP_DeleteCache() {
    record("ISP_DeleteCache");
}
void FakeGfxContext::MakeDisplayCache(sQENOBJECT* object) {
    record("MakeDisplayCache", object);
}
void FakeGfxContext::FreeDisplayCache(sQENOBJECT* object) {
    record("FreeDisplayCache", object);
}
void FakeGfxContext::ResetMapSlots() {
    record("ResetMapSlots");
}
void FakeGfxContext::SetMapSlot(sGDBMAP* map, int slot) {
    record("SetMapSlot", map, slot);
}
void FakeGfxContext::SetAlphaMapSlot(sGDBMAP* map, sGDBMAP* alpha, int slot) {
    record("SetAlphaMapSlot", map, alpha, slot);
}
int FakeGfxContext::GetFreeMapSlot() {
    record("GetFreeMapSlot");
    return freeMapSlot;
}
void FakeGfxContext::SetColorTable(uint32_t* palette) {
    record("SetColorTable", palette);
}
void FakeGfxContext::SetDLightColor(int group, uint32_t colour) {
    record("SetDLightColor", group, colour);
}
int FakeGfxContext::GetDLights(int group, sQENOBJ_LIGHT*** out) {
    record("GetDLights", group, out);
    if (out) {
        *out = dLights.empty() ? nullptr : dLights.data();
    }
    return int(dLights.size());
}
void FakeGfxContext::RegisterLight(sQENOBJECT* object) {
    record("RegisterLight", object);
}
void FakeGfxContext::ReleaseLight(sQENOBJECT* object) {
    record("ReleaseLight", object);
}
void FakeGfxContext::DrawDisplayCache(sQENOBJECT* object) {
    record("DrawDisplayCache", object);
}
int FakeGfxContext::CheckVisible(sQENBOUNDVOL* bound) {
    record("CheckVisible", bound);
    return visible;
}
void FakeGfxContext::SetCamera(MTH_VECTOR3* from, MTH_VECTOR3* at, float roll, float fov,
                               int mode) {
    record("SetCamera", from, at, roll, fov, mode);
}
void FakeGfxContext::ISP_Set(sISPHEADER* header) {
    record("ISP_Set", header);
}
void FakeGfxContext::ISP_Begin() {
    record("ISP_Begin");
}
void FakeGfxContext::ISP_End() {
    record("ISP_End");
}
void FakeGfxContext::ISP_SetCurrentDepth(int depth) {
    record("ISP_SetCurrentDepth", depth);
}
int FakeGfxContext::ISP_GetCurrentDepth() {
    record("ISP_GetCurrentDepth");
    return currentDepth;
}
void FakeGfxContext::ISP_GetMainPortal(int* minX, int* maxX, int* minY, int* maxY) {
    record("ISP_GetMainPortal");
    int* out[4] = {minX, maxX, minY, maxY};
    for (int i = 0; i < 4; ++i) {
        if (out[i]) {
            *out[i] = mainPortal[i];
        }
    }
}
void FakeGfxContext::ISP_DrawZone(sISPZONEPORTALS* zone, int arg) {
    record("ISP_DrawZone", zone, arg);
}
int FakeGfxContext::ISP_ClipPortal(MTH_VECTOR3* points, int count, int* minX, int* maxX, int* minY,
                                   int* maxY) {
    record("ISP_ClipPortal", points, count);
    int* out[4] = {minX, maxX, minY, maxY};
    for (int i = 0; i < 4; ++i) {
        if (out[i]) {
            *out[i] = mainPortal[i];
        }
    }
    return clipPortal;
}
void FakeGfxContext::SetCullMode(int mode) {
    record("SetCullMode", mode);
}
void FakeGfxContext::DrawNeon(sGFXNEONSETUP* neon) {
    record("DrawNeon", neon);
}
GFX_COLOR FakeGfxContext::GetDLightColor(int group) {
    record("GetDLightColor", group);
    return dLightColor;
}
void FakeGfxContext::GetDisplaySize(int* width, int* height) {
    record("GetDisplaySize");
    if (width) {
        *width = displayWidth;
    }
    if (height) {
        *height = displayHeight;
    }
}
int FakeGfxContext::GetMapSlotSurfaceType(int slot) {
    record("GetMapSlotSurfaceType", slot);
    return mapSlotSurfaceType;
}
void FakeGfxContext::SetFontSlot(sGDBMAP* map, int slot) {
    record("SetFontSlot", map, slot);
}
void FakeGfxContext::SetGammaColor(uint32_t colour) {
    record("SetGammaColor", colour);
}
int FakeGfxContext::GetMapSlotFlags(int slot) {
    record("GetMapSlotFlags", slot);
    return mapSlotFlags;
}
int FakeGfxContext::CheckTexelVisible(int slot, float u, float v) {
    record("CheckTexelVisible", slot, u, v);
    return texelVisible;
}
void FakeGfxContext::TrsVector(MTH_VECTOR3* point) {
    record("TrsVector", point);
}
uint32_t FakeGfxContext::GetPositionColor(const MTH_VECTOR3& position, int16_t arg,
                                          sQENOBJECT* object) {
    record("GetPositionColor", position, arg, object);
    return positionColor;
}
void FakeGfxContext::MapCacheAdd(const MTH_VECTOR3& a, unsigned colourA, const MTH_VECTOR3& b,
                                 unsigned colourB, float width, unsigned char map) {
    record("MapCacheAdd", a, colourA, b, colourB, width, map);
}
void FakeGfxContext::MapCacheFlush() {
    record("MapCacheFlush");
}
void FakeGfxContext::PushAlphaFace(sGFXVECTORex* vertices, int count, unsigned char map,
                                   unsigned char region, int16_t flags) {
    record("PushAlphaFace", vertices, count, map, region, flags);
}
void FakeGfxContext::PushAlphaFace2D(MTH_VECTOR3* centre, float size, unsigned colour,
                                     sMTHMATRIX32* uv, unsigned char map, unsigned char region,
                                     int16_t flags) {
    record("PushAlphaFace2D", centre, size, colour, uv, map, region, flags);
}
void FakeGfxContext::DrawBeam(sGFXBEAMSETUP* beam, int16_t flags) {
    record("DrawBeam", beam, flags);
}
