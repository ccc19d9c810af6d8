// Map-slot operations of the platform context: minimal until the map-slot operations are
// built (empty slots everywhere, nothing bound).
#include "CORE/Gfx/Gfx_PS2.h"

// Answers map-slot requests with fixed values and keeps no state: the setters do nothing, and the
// queries return 0 without writing through their pointer arguments, so callers have to set their
// own defaults first.
void cGFXCONTEXT_PS2::SetMap(int) {}
void cGFXCONTEXT_PS2::SetMapSlot(sGDBMAP*, int) {}
int cGFXCONTEXT_PS2::SetAlphaMapSlot(sGDBMAP*, sGDBMAP*, int) {
    return 0;
}
int cGFXCONTEXT_PS2::ResetMapSlots() {
    return 0;
}
int cGFXCONTEXT_PS2::GetNumRegion(int) {
    return 0;
}
int cGFXCONTEXT_PS2::GetRegionSize(int, unsigned int, int*, int*) {
    return 0;
}
int cGFXCONTEXT_PS2::Region2UV(int, unsigned int, sGFXUV*, unsigned int) {
    return 0;
}
// 255 is also the slot number that gfxFaceSlot takes for the spare slot.
int cGFXCONTEXT_PS2::GetFreeMapSlot() {
    return 255;
}
int cGFXCONTEXT_PS2::SetFxMaps(sGFXFXMAPID*) {
    return 0;
}
void cGFXCONTEXT_PS2::RebuildDynMap(int, sGFXDYNMAP*) {}
int cGFXCONTEXT_PS2::GetMapSlotSize(int, int*, int*) {
    return 0;
}
int cGFXCONTEXT_PS2::GetMapSlotFlags(int) {
    return 0;
}
int cGFXCONTEXT_PS2::GetMapSlotSurfaceType(int) {
    return 0;
}
GFX_COLOR cGFXCONTEXT_PS2::GetMapSlotAverageColor(int) {
    return 0;
}
// 1 reports a texel as visible whatever its coordinates are.
int cGFXCONTEXT_PS2::CheckTexelVisible(int, float, float) {
    return 1;
}
void cGFXCONTEXT_PS2::LoadShadowMap(int, unsigned short, const unsigned char*) {}
int cGFXCONTEXT_PS2::GetMapSlotPtr(int, unsigned int, void**, unsigned int*) {
    return 0;
}
