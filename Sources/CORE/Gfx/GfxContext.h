#pragma once
// The graphics context as the object engine and the game call it: one context, reached
// through pGfxContext, whose operations are virtual. The bodies here are minimal (they do
// nothing and answer "nothing there"); the scene renderer derives its context from this.

#include <cstdint>

#include "CORE/BLib/MthTypes.h"

struct sMEMX;
struct sQENOBJECT;
struct sQENBOUNDVOL;
struct sQENOBJ_LIGHT;
struct sISPHEADER;
struct sISPZONEPORTALS;
struct sGDBMAP;
struct sGFXNEONSETUP;
struct PS2_MAPSLOT;
struct SVertex3;
struct SUV;

using GFX_COLOR = uint32_t; // 0xRRGGBBAA

struct sGFXVECTORex {
    float x, y, z, u, v;
    uint8_t R, G, B, A;
};
static_assert(sizeof(sGFXVECTORex) == 24);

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

class cGFXCONTEXT {
public:
    virtual ~cGFXCONTEXT() = default;

    virtual void ResetClipRect() {}
    virtual void SetWT_Override(sMTHMATRIX43*) {}
    virtual void SetWorldTransform(sMTHMATRIX43*) {}
    virtual void SetMap(int) {}
    virtual void SetRenderModel(int) {}
    virtual void FlushTransparency() {}
    virtual void GetCameraFrom(MTH_VECTOR3*) {}
    virtual void GetCameraAt(MTH_VECTOR3*) {}
    virtual float GetCameraFov() { return 0.0f; }
    virtual void SetMode2D(int16_t) {}
    virtual void SetFont(int) {}
    virtual void Set2DColor(uint32_t) {}
    virtual void TextOutG(const char*, int, int, int, int) {}
    virtual void NotifyStartGame() {}
    virtual void NotifyEndGame() {}
    virtual void CleanCache() {}
    virtual void ISP_DeleteCache() {}
    virtual void MakeDisplayCache(sQENOBJECT*) {}
    virtual void FreeDisplayCache(sQENOBJECT*) {}
    virtual void ResetMapSlots() {}
    virtual void SetMapSlot(sGDBMAP*, int) {}
    virtual void SetAlphaMapSlot(sGDBMAP*, sGDBMAP*, int) {}
    virtual int GetFreeMapSlot() { return 255; }
    virtual void SetColorTable(uint32_t*) {}
    virtual void SetDLightColor(int, uint32_t) {}
    virtual int GetDLights(int, sQENOBJ_LIGHT***) { return 0; }
    virtual void RegisterLight(sQENOBJECT*) {}
    virtual void ReleaseLight(sQENOBJECT*) {}
    virtual void DrawDisplayCache(sQENOBJECT*) {}
    virtual int CheckVisible(sQENBOUNDVOL*) { return 0; }
    virtual void SetCamera(MTH_VECTOR3*, MTH_VECTOR3*, float, float, int) {}
    virtual void ISP_Set(sISPHEADER*) {}
    virtual void ISP_Begin() {}
    virtual void ISP_End() {}
    virtual void ISP_SetCurrentDepth(int) {}
    virtual int ISP_GetCurrentDepth() { return 0; }
    virtual void ISP_GetMainPortal(int*, int*, int*, int*) {}
    virtual void ISP_DrawZone(sISPZONEPORTALS*, int) {}
    virtual int ISP_ClipPortal(MTH_VECTOR3*, int, int*, int*, int*, int*) { return 0; }
    virtual void SetCullMode(int) {}
    virtual void DrawNeon(sGFXNEONSETUP*) {}
    virtual GFX_COLOR GetDLightColor(int) { return 0; }
    virtual void GetDisplaySize(int*, int*) {}
    virtual int GetMapSlotSurfaceType(int) { return 0; }
    virtual void SetFontSlot(sGDBMAP*, int) {}
    virtual void SetGammaColor(uint32_t) {}
    virtual int GetMapSlotFlags(int) { return 0; }
    virtual int CheckTexelVisible(int, float, float) { return 1; }
    virtual void TrsVector(MTH_VECTOR3*) {}
    virtual uint32_t GetPositionColor(const MTH_VECTOR3&, int16_t, sQENOBJECT*) { return 0; }
    virtual void MapCacheAdd(const MTH_VECTOR3&, unsigned, const MTH_VECTOR3&, unsigned, float,
                             unsigned char) {}
    virtual void MapCacheFlush() {}
    virtual void PushAlphaFace(sGFXVECTORex*, int, unsigned char, unsigned char, int16_t) {}
    virtual void PushAlphaFace2D(MTH_VECTOR3*, float, unsigned, sMTHMATRIX32*, unsigned char,
                                 unsigned char, int16_t) {}
    virtual void DrawBeam(sGFXBEAMSETUP*, int16_t) {}
    virtual int GetNightVision() { return 0; }
};

// The one graphics context; null until the shell creates it.
extern cGFXCONTEXT* pGfxContext;

void ps2_sys_GetWorldTransform(sMTHMATRIX43* out);
void CalculateKandL(PS2_MAPSLOT* slot, SVertex3* positions, SUV* uvs, int count, float, float,
                    float);
int HasTrilinearOveride(int slot);
int HasMipmapOveride(int slot);
void gfxStartAfterDraw();

// Texture slot of the graphics device: a texture and the description of its map.
struct PS2_MAPINFO;
class CPS2_Texture;
struct sGDBMAP_REGION;
struct PS2_MAPSLOT {
    PS2_MAPINFO* info;
    CPS2_Texture* texture;
    sGDBMAP_REGION* regions;
    uint8_t* texelMask;
    uint32_t unused;
    float K;
    uint16_t L;
    uint8_t index[2]; // both 255 when the slot is empty
    uint8_t flags;
    uint8_t surfaceType;
};
static_assert(sizeof(PS2_MAPSLOT) == 32);

// Builds the slot's texture from the map's pixels and palette; the map's memory may be
// reused once it returns.
int ps2_sys_BuildMapSlot(PS2_MAPSLOT* slot, sGDBMAP* map, int noMip, short index);
// Releases the slot's texture and marks the slot empty.
void ps2_sys_FreeMapSlot(PS2_MAPSLOT* slot);

// Until the graphics device is built, the two slot operations above forward to this
// builder, so tests can record them. The minimal one builds nothing and empties slots.
class cGFXMAPSLOTBUILDER {
public:
    virtual ~cGFXMAPSLOTBUILDER() = default;
    virtual int Build(PS2_MAPSLOT* slot, sGDBMAP* map, int noMip, short index);
    virtual void Free(PS2_MAPSLOT* slot);
};
// Installs a builder (null restores the minimal one); returns the previous one.
cGFXMAPSLOTBUILDER* gfxMapSlotBuilderInstall(cGFXMAPSLOTBUILDER* builder);
