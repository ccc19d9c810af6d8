/*
 * Stands in for the graphics context while it is alive, so that tests can see which drawing calls
 * the engine makes without drawing anything. Each method logs its name and arguments through
 * record(), and callsTo() finds them again by name. Queries that tests steer answer from plain
 * fields, while the others return 0 or leave their outputs as they were. A few drawing calls also
 * copy the data behind their pointers into lists, since the log is no place to examine vertices or
 * beam setups.
 */
#include "support/FakeGfxContext.h"

#include <algorithm>
#include <cstring>

// previous_ takes the old global in the initialiser list, before the body overwrites it.
FakeGfxContext::FakeGfxContext() : previous_(pGfxContext) {
    pGfxContext = this;
}
// Puts back whatever was current at construction, so nested fakes must be destroyed in the reverse
// order of their creation.
FakeGfxContext::~FakeGfxContext() {
    pGfxContext = previous_;
}

// Returns copies of the logged calls to one method, in log order, or an empty list if there were
// none.
std::vector<std::string> FakeGfxContext::callsTo(const std::string& name) const {
    std::vector<std::string> found;
    for (const std::string& call : calls_) {
        // The opening bracket is part of the match, so "SetFont" compares the eight characters
        // "SetFont(" and does not pick up SetFontHeight or SetFontSlot.
        if (call.compare(0, name.size() + 1, name + "(") == 0) {
            found.push_back(call);
        }
    }
    return found;
}

void FakeGfxContext::SetViewport(int a0, int a1, int a2, int a3, int a4) {
    record("SetViewport", a0, a1, a2, a3, a4);
}
// The five-argument overload at the end logs under the same name, so callsTo("SetCamera") returns
// both kinds and only the argument count tells them apart.
void FakeGfxContext::SetCamera(MTH_VECTOR3* a0, MTH_VECTOR3* a1, float a2, float a3) {
    record("SetCamera", a0, a1, a2, a3);
}
void FakeGfxContext::SetCameraShake(float a0) {
    record("SetCameraShake", a0);
}
// Stays 0 whatever SetCameraShake was given.
float FakeGfxContext::GetCameraShake() {
    record("GetCameraShake");
    return 0.0f;
}
void FakeGfxContext::SetWorldTransform(sMTHMATRIX43* a0) {
    record("SetWorldTransform", a0);
}
// The caller's structure is not written, so code that reads it afterwards sees its own earlier
// contents.
void FakeGfxContext::GetViewport(sGFXVIEWPORT* a0) {
    record("GetViewport", a0);
}
// One answer for all volumes; a test cannot hide a single object through this field.
int FakeGfxContext::CheckVisible(sQENBOUNDVOL* a0) {
    record("CheckVisible", a0);
    return visible;
}
// The four references are logged with the values they came in with and are not changed.
int FakeGfxContext::BuildBoundRect(sQENBOUNDVOL* a0, int& a1, int& a2, int& a3, int& a4) {
    record("BuildBoundRect", a0, a1, a2, a3, a4);
    return 0;
}
// Leaves the vector as it is, which amounts to an identity transform; ITrsVector does likewise, so
// a round trip gives back the same point.
void FakeGfxContext::TrsVector(MTH_VECTOR3* a0) {
    record("TrsVector", a0);
}
void FakeGfxContext::ITrsVector(MTH_VECTOR3* a0) {
    record("ITrsVector", a0);
}
// Answers from cameraFrom, which SetCamera does not update; a test that needs the two to agree
// sets the field itself. The same goes for the field of view and the look-at point.
void FakeGfxContext::GetCameraFrom(MTH_VECTOR3* a0) {
    record("GetCameraFrom", a0);
    if (a0) {
        *a0 = cameraFrom;
    }
}
float FakeGfxContext::GetCameraFov() {
    record("GetCameraFov");
    return cameraFov;
}
void FakeGfxContext::GetCameraAt(MTH_VECTOR3* a0) {
    record("GetCameraAt", a0);
    if (a0) {
        *a0 = cameraAt;
    }
}
void FakeGfxContext::SetClipRect(int a0, int a1, int a2, int a3) {
    record("SetClipRect", a0, a1, a2, a3);
}
void FakeGfxContext::ResetClipRect() {
    record("ResetClipRect");
}
// The matrix is left untouched, as is the one in GetProjMatrix, so neither can be relied on to
// hold a usable transform after the call.
void FakeGfxContext::GetViewMatrix(sMTHMATRIX43* a0) {
    record("GetViewMatrix", a0);
}
void FakeGfxContext::GetProjMatrix(sMTHMATRIX44* a0) {
    record("GetProjMatrix", a0);
}
// The log entry carries no arguments, and either pointer may be null when only one dimension is
// wanted.
void FakeGfxContext::GetDisplaySize(int* a0, int* a1) {
    record("GetDisplaySize");
    if (a0) {
        *a0 = displayWidth;
    }
    if (a1) {
        *a1 = displayHeight;
    }
}
void FakeGfxContext::SetNearFarClipping(float a0, float a1) {
    record("SetNearFarClipping", a0, a1);
}
void FakeGfxContext::SetWT_Override(sMTHMATRIX43* a0) {
    record("SetWT_Override", a0);
}
// Does not add the object to dLights; GetDLights reports only what the test put there.
int FakeGfxContext::RegisterLight(sQENOBJECT* a0) {
    record("RegisterLight", a0);
    return 0;
}
int FakeGfxContext::ReleaseLight(sQENOBJECT* a0) {
    record("ReleaseLight", a0);
    return 0;
}
// No light map is made, and the 0 returned is the same here as in BuildLightMap and ResetLightMap.
int FakeGfxContext::CreateLightMap(sQENOBJECT* a0) {
    record("CreateLightMap", a0);
    return 0;
}
int FakeGfxContext::BuildLightMap(sQENOBJECT* a0, sMTHXFORM* a1) {
    record("BuildLightMap", a0, a1);
    return 0;
}
void FakeGfxContext::UpdateLightMap(void* a0, sQENOBJECT* a1, sMTHXFORM* a2) {
    record("UpdateLightMap", a0, a1, a2);
}
void FakeGfxContext::DeleteLightMap(void* a0) {
    record("DeleteLightMap", a0);
}
void FakeGfxContext::SlerpLightMap(void* a0, void* a1, void* a2, float a3) {
    record("SlerpLightMap", a0, a1, a2, a3);
}
void FakeGfxContext::ApplyLightMap(sQENOBJECT* a0, void* a1) {
    record("ApplyLightMap", a0, a1);
}
int FakeGfxContext::ResetLightMap(sQENOBJECT* a0) {
    record("ResetLightMap", a0);
    return 0;
}
// Gives colour 0 for any vector, unlike GetPositionColor, whose answer a test can choose.
GFX_COLOR FakeGfxContext::ShadeVector(MTH_VECTOR3* a0, int16_t a1, int a2) {
    record("ShadeVector", a0, a1, a2);
    return 0;
}
// Has no effect on dLightColor, so reading the colour back gives the test's value and not the one
// set here.
int FakeGfxContext::SetDLightColor(int a0, unsigned int a1) {
    record("SetDLightColor", a0, a1);
    return 0;
}
GFX_COLOR FakeGfxContext::GetDLightColor(int a0) const {
    record("GetDLightColor", a0);
    return dLightColor;
}
// Hands out the vector's own storage, not a copy, so the pointer goes stale if dLights grows. An
// empty list gives a null pointer and count 0, and the count is returned even when a1 is null.
int FakeGfxContext::GetDLights(int a0, sQENOBJ_LIGHT*** a1) {
    record("GetDLights", a0, a1);
    if (a1) {
        *a1 = dLights.empty() ? nullptr : dLights.data();
    }
    return int(dLights.size());
}
// One colour for every position and object.
GFX_COLOR FakeGfxContext::GetPositionColor(const MTH_VECTOR3& a0, int16_t a1, sQENOBJECT* a2) {
    record("GetPositionColor", a0, a1, a2);
    return positionColor;
}
void FakeGfxContext::SetRenderModel(GFX_RENDERMODEL a0) {
    record("SetRenderModel", a0);
}
void FakeGfxContext::SetColorTable(unsigned int* a0) {
    record("SetColorTable", a0);
}
void FakeGfxContext::SetFogState(int a0, float a1, float a2, unsigned int a3) {
    record("SetFogState", a0, a1, a2, a3);
}
void FakeGfxContext::SetCullMode(int a0) {
    record("SetCullMode", a0);
}
void FakeGfxContext::SetMap(int a0) {
    record("SetMap", a0);
}
void FakeGfxContext::SetMapSlot(sGDBMAP* a0, int a1) {
    record("SetMapSlot", a0, a1);
}
int FakeGfxContext::SetAlphaMapSlot(sGDBMAP* a0, sGDBMAP* a1, int a2) {
    record("SetAlphaMapSlot", a0, a1, a2);
    return 0;
}
// Does not wind freeMapSlot back, so a countdown goes on from where it was.
int FakeGfxContext::ResetMapSlots() {
    record("ResetMapSlots");
    return 0;
}
// Returns 0 even when regionSizes has entries for the map.
int FakeGfxContext::GetNumRegion(int a0) {
    record("GetNumRegion", a0);
    return 0;
}
// Looks up the pair (a0, a1) in regionSizes. An unknown pair returns 0 and leaves both outputs as
// they were; a known one returns 1 and fills whichever outputs are not null.
int FakeGfxContext::GetRegionSize(int a0, unsigned int a1, int* a2, int* a3) {
    record("GetRegionSize", a0, a1, a2, a3);
    const auto it = regionSizes.find({a0, a1});
    if (it == regionSizes.end()) {
        return 0;
    }
    if (a2) {
        *a2 = it->second.first;
    }
    if (a3) {
        *a3 = it->second.second;
    }
    return 1;
}
// Writes no coordinates to a2.
int FakeGfxContext::Region2UV(int a0, unsigned int a1, sGFXUV* a2, unsigned int a3) {
    record("Region2UV", a0, a1, a2, a3);
    return 0;
}
int FakeGfxContext::GetFreeMapSlot() {
    record("GetFreeMapSlot");
    if (freeMapSlotsCountDown && freeMapSlot > 0) {
        // Hands out the present value and then lowers it, so a start of 3 gives 3, 2, 1 and from
        // then on 0. Without the countdown the same slot is returned on every call.
        return freeMapSlot--;
    }
    return freeMapSlot;
}
int FakeGfxContext::SetFxMaps(sGFXFXMAPID* a0) {
    record("SetFxMaps", a0);
    return 0;
}
void FakeGfxContext::RebuildDynMap(int a0, sGFXDYNMAP* a1) {
    record("RebuildDynMap", a0, a1);
}
// Neither size is written, so a caller must not use them after the 0 result.
int FakeGfxContext::GetMapSlotSize(int a0, int* a1, int* a2) {
    record("GetMapSlotSize", a0, a1, a2);
    return 0;
}
// The same flags for all slots; only surface type and average colour can differ by slot.
int FakeGfxContext::GetMapSlotFlags(int a0) {
    record("GetMapSlotFlags", a0);
    return mapSlotFlags;
}
// An entry for the slot wins over the shared mapSlotSurfaceType, so a test can single out one slot
// and leave the others on the default.
int FakeGfxContext::GetMapSlotSurfaceType(int a0) {
    record("GetMapSlotSurfaceType", a0);
    const auto own = slotSurfaceTypes.find(a0);
    return own != slotSurfaceTypes.end() ? own->second : mapSlotSurfaceType;
}
// Here a slot without an entry gives 0, as there is no shared default colour.
GFX_COLOR FakeGfxContext::GetMapSlotAverageColor(int a0) {
    record("GetMapSlotAverageColor", a0);
    const auto own = slotAverageColors.find(a0);
    return own != slotAverageColors.end() ? own->second : 0;
}
int FakeGfxContext::CheckTexelVisible(int a0, float a1, float a2) {
    record("CheckTexelVisible", a0, a1, a2);
    return texelVisible;
}
void FakeGfxContext::textout(const char* a0, int a1, int a2, int a3) {
    record("textout", a0, a1, a2, a3);
}
// Text has no width here, so layout code that measures strings gets 0 for any of them.
int FakeGfxContext::GetWidth(unsigned char* a0, unsigned int a1) {
    record("GetWidth", a0, a1);
    return 0;
}
int FakeGfxContext::TextRectangleFormat(unsigned char* a0, unsigned char* a1, unsigned int a2) {
    record("TextRectangleFormat", a0, a1, a2);
    // Breaks lines only where the text does.
    if (!a0 || !a1) {
        // A null source or destination counts as no lines, while an empty text counts as one.
        return 0;
    }
    const size_t n = std::strlen(reinterpret_cast<const char*>(a0));
    // Copies n + 1 bytes to take the terminating null along, and memmove allows source and
    // destination to be the same buffer. The destination needs room for the whole text, since the
    // limit in a2 is not applied.
    std::memmove(a1, a0, n + 1);
    // Lines are one more than the line breaks: "ab\ncd" gives 2.
    return 1 + int(std::count(a0, a0 + n, '\n'));
}
int FakeGfxContext::CountFontSlot() {
    record("CountFontSlot");
    return 0;
}
int FakeGfxContext::SetFontSlot(sGDBMAP* a0, int a1) {
    record("SetFontSlot", a0, a1);
    return 0;
}
void FakeGfxContext::SetFont(int a0) {
    record("SetFont", a0);
}
int FakeGfxContext::SetFontHeight(int a0, unsigned short a1) {
    record("SetFontHeight", a0, a1);
    return 0;
}
int FakeGfxContext::SetTextWindow(int a0, int a1, int a2, int a3) {
    record("SetTextWindow", a0, a1, a2, a3);
    return 0;
}
// The string is passed to the log along with its position, which is how a test can check what was
// written on screen.
int FakeGfxContext::TextOutG(const char* a0, int a1, int a2, GFX_TEXT_JUSTIF a3,
                             GFX_TEXT_JUSTIF a4) {
    record("TextOutG", a0, a1, a2, a3, a4);
    return 0;
}
int FakeGfxContext::TextOutJ(const char* a0, int a1, int a2, GFX_TEXT_JUSTIF a3, int a4) {
    record("TextOutJ", a0, a1, a2, a3, a4);
    return 0;
}
// With a predicted height of 0, text blocks stacked by their height all land at the same place.
int FakeGfxContext::TextPredictHeight(const char* a0, int a1) {
    record("TextPredictHeight", a0, a1);
    return 0;
}
int FakeGfxContext::TextPredictLastLineWidth(const char* a0, int a1) {
    record("TextPredictLastLineWidth", a0, a1);
    return 0;
}
int FakeGfxContext::TextGetWidth(int a0, const char* a1) {
    record("TextGetWidth", a0, a1);
    return 0;
}
int FakeGfxContext::TextGetHeight(int a0) {
    record("TextGetHeight", a0);
    return 0;
}
void FakeGfxContext::CharOut(char a0, int a1, int a2) {
    record("CharOut", a0, a1, a2);
}
void FakeGfxContext::SetMode2D(int16_t a0) {
    record("SetMode2D", a0);
}
int FakeGfxContext::SetModeLine2D(int a0) {
    record("SetModeLine2D", a0);
    return 0;
}
void FakeGfxContext::Set2DColor(unsigned int a0) {
    record("Set2DColor", a0);
}
// Shares its logged name with the matrix overload below; this one logs eight arguments, that one
// nine.
int FakeGfxContext::Draw2DTextRectReg(int a0, int a1, int a2, int a3, int a4, int a5,
                                      signed char a6, float a7) {
    record("Draw2DTextRectReg", a0, a1, a2, a3, a4, a5, a6, a7);
    return 0;
}
int FakeGfxContext::Draw2DTextRectReg(int a0, int a1, int a2, int a3, sMTHMATRIX32* a4,
                                      MTH_VECTOR2* a5, MTH_VECTOR2* a6, float a7, signed char a8) {
    record("Draw2DTextRectReg", a0, a1, a2, a3, a4, a5, a6, a7, a8);
    return 0;
}
int FakeGfxContext::Draw2DTextRectRegClip(int a0, int a1, int a2, int a3, int a4, int a5) {
    record("Draw2DTextRectRegClip", a0, a1, a2, a3, a4, a5);
    return 0;
}
// callsTo("Draw2DTextRect") finds only this method and not the Reg, Clip or Ex forms, because of
// the bracket in the match.
int FakeGfxContext::Draw2DTextRect(int a0, int a1, int a2, int a3, int a4, signed char a5, float a6,
                                   float a7) {
    record("Draw2DTextRect", a0, a1, a2, a3, a4, a5, a6, a7);
    return 0;
}
int FakeGfxContext::Draw2DTextRectClip(int a0, int a1, int a2, int a3, int a4) {
    record("Draw2DTextRectClip", a0, a1, a2, a3, a4);
    return 0;
}
int FakeGfxContext::Draw2DTextRectEx(int a0, int a1, int a2, int a3, int a4, int a5,
                                     sMTHMATRIX32* a6, sMTHMATRIX32* a7, signed char a8,
                                     unsigned int* a9) {
    record("Draw2DTextRectEx", a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    return 0;
}
// Both triangle overloads log as Draw2DTriangle, with two arguments here and three in the next.
int FakeGfxContext::Draw2DTriangle(int a0, sGFXVECTORex* a1) {
    record("Draw2DTriangle", a0, a1);
    return 0;
}
int FakeGfxContext::Draw2DTriangle(int a0, int a1, sGFXVECTORex* a2) {
    record("Draw2DTriangle", a0, a1, a2);
    return 0;
}
void FakeGfxContext::Draw2DLine(sGFXVECTORex* a0, sGFXVECTORex* a1, float a2) {
    record("Draw2DLine", a0, a1, a2);
}
void FakeGfxContext::Draw2DRect(sGFXVECTORex* a0, sGFXVECTORex* a1) {
    record("Draw2DRect", a0, a1);
}
int FakeGfxContext::MapCacheAdd(const MTH_VECTOR3& a0, unsigned int a1, const MTH_VECTOR3& a2,
                                unsigned int a3, float a4, unsigned char a5) {
    record("MapCacheAdd", a0, a1, a2, a3, a4, a5);
    return 0;
}
void FakeGfxContext::MapCacheFlush() {
    record("MapCacheFlush");
}
int FakeGfxContext::SetImmediateSprite(int a0) {
    record("SetImmediateSprite", a0);
    return 0;
}
int FakeGfxContext::DrawLine(sGFXVECTOR* a0, sGFXVECTOR* a1) {
    record("DrawLine", a0, a1);
    return 0;
}
int FakeGfxContext::DrawMeshElement(sGDBMSH* a0, int a1, char* a2) {
    record("DrawMeshElement", a0, a1, a2);
    return 0;
}
int FakeGfxContext::DrawTriangle(sGFXVECTOR* a0, int a1, int a2, int a3) {
    record("DrawTriangle", a0, a1, a2, a3);
    return 0;
}
void FakeGfxContext::DrawLineEx(sGFXVECTORex* a0, sGFXVECTORex* a1) {
    record("DrawLineEx", a0, a1);
}
// Keeps the vertices as well as the call, because the caller's array may be reused or gone by the
// time the test looks.
int FakeGfxContext::PushAlphaFace(sGFXVECTORex* a0, int a1, unsigned char a2, unsigned char a3,
                                  int16_t a4) {
    record("PushAlphaFace", a0, a1, a2, a3, a4);
    // A null array or a count of 0 or less is logged but not kept, so positions in alphaFaces can
    // differ from those in callsTo("PushAlphaFace").
    if (a0 && a1 > 0) {
        // Opened before the lists grow, so that their allocations fall within the scope.
        HostHeapScope heap;
        alphaFaces.emplace_back(a0, a0 + a1);
        // Pushed together with the vertices, so the same index in both lists means the same face.
        alphaFaceArgs.push_back({a2, a3, a4});
    }
    return 0;
}
int FakeGfxContext::PushAlphaFace2D(MTH_VECTOR3* a0, float a1, unsigned int a2, sMTHMATRIX32* a3,
                                    unsigned char a4, unsigned char a5, int16_t a6) {
    record("PushAlphaFace2D", a0, a1, a2, a3, a4, a5, a6);
    if (a0) {
        HostHeapScope heap;
        // The matrix is optional: the flag tells a missing one from a matrix that really is all
        // zeros, and the matrix itself is copied, not pointed to.
        squares.push_back({*a0, a1, a2, a3 != nullptr, a3 ? *a3 : sMTHMATRIX32{}, a4, a5, a6});
    }
    return 0;
}
// Unlike the alpha faces, the points are not copied; only the logged arguments remain.
// PushAlphaSnake and PushStrip work the same way.
int FakeGfxContext::PushSnake(unsigned short a0, MTH_VECTOR3* a1, float a2, unsigned char a3) {
    record("PushSnake", a0, a1, a2, a3);
    return 0;
}
int FakeGfxContext::PushAlphaSnake(unsigned short a0, MTH_VECTOR3* a1, float a2, unsigned int a3,
                                   unsigned char a4, unsigned char a5, int16_t a6) {
    record("PushAlphaSnake", a0, a1, a2, a3, a4, a5, a6);
    return 0;
}
int FakeGfxContext::PushStrip(MTH_VECTOR3* a0, unsigned int a1, unsigned int a2, unsigned int a3,
                              unsigned int a4, unsigned char a5, unsigned char a6, float a7,
                              float a8, int16_t a9) {
    record("PushStrip", a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    return 0;
}
void FakeGfxContext::InitDelMorMesh(sQENOBJECT* a0) {
    record("InitDelMorMesh", a0);
}
int FakeGfxContext::DrawDelMorMesh(sQENOBJECT* a0) {
    record("DrawDelMorMesh", a0);
    return 0;
}
int FakeGfxContext::DrawDelMorSky(sQENOBJECT* a0, sMTHMATRIX43* a1) {
    record("DrawDelMorSky", a0, a1);
    return 0;
}
// Every mesh reports a light level of 0.
float FakeGfxContext::GetDelMorLightLevel(sQENOBJECT* a0) {
    record("GetDelMorLightLevel", a0);
    return 0.0f;
}
// Loads nothing and returns 0, and DML_Load_TB does the same, so the render data stays as the
// caller prepared it.
int FakeGfxContext::DML_Load_IB_VB(sUFO* a0, sMEMX* a1, GDB_DELMOR_RENDERDATA* a2, int a3,
                                   MTH_VECTOR3* a4, float a5) {
    record("DML_Load_IB_VB", a0, a1, a2, a3, a4, a5);
    return 0;
}
int FakeGfxContext::DML_Load_TB(sUFO* a0, sMEMX* a1, GDB_DELMOR_RENDERDATA* a2) {
    record("DML_Load_TB", a0, a1, a2);
    return 0;
}
void FakeGfxContext::DML_FreeRenderBuffers(sMEMX* a0, GDB_DELMOR_RENDERDATA* a1) {
    record("DML_FreeRenderBuffers", a0, a1);
}
void FakeGfxContext::DML_FreeBitmap(sMEMX* a0, _GDB_DELMOR_MAP* a1) {
    record("DML_FreeBitmap", a0, a1);
}
// A limit of 0 lights; AddLight below still logs whatever it is given and does not check against
// it.
int FakeGfxContext::DelMorLightCache_GetMaxLights() {
    record("DelMorLightCache_GetMaxLights");
    return 0;
}
int FakeGfxContext::DelMorLightCache_Lock(sQENOBJECT* a0) {
    record("DelMorLightCache_Lock", a0);
    return 0;
}
int FakeGfxContext::DelMorLightCache_UnLock(sQENOBJECT* a0) {
    record("DelMorLightCache_UnLock", a0);
    return 0;
}
int FakeGfxContext::DelMorLightCache_AddLight(sQENOBJECT* a0, sQENOBJECT* a1, unsigned int a2) {
    record("DelMorLightCache_AddLight", a0, a1, a2);
    return 0;
}
int FakeGfxContext::DelMorLightCache_RemoveLight(sQENOBJECT* a0, unsigned int a1) {
    record("DelMorLightCache_RemoveLight", a0, a1);
    return 0;
}
int FakeGfxContext::DelMorLightCache_SetAmbient(sQENOBJECT* a0, unsigned char a1, unsigned char a2,
                                                unsigned char a3) {
    record("DelMorLightCache_SetAmbient", a0, a1, a2, a3);
    return 0;
}
int FakeGfxContext::DrawBeam(sGFXBEAMSETUP* a0, int16_t a1) {
    record("DrawBeam", a0, a1);
    if (a0) {
        HostHeapScope heap;
        // Copies the setup by value so that it can be examined after the caller's own has gone; a1
        // is found only in the log.
        beams.push_back(*a0);
    }
    return 0;
}
int FakeGfxContext::DrawSimpleBeam(sGFXBEAMSETUP* a0, int16_t a1) {
    record("DrawSimpleBeam", a0, a1);
    if (a0) {
        HostHeapScope heap;
        // Keeps a1 next to the setup, which DrawBeam does not do, so tests can check the two
        // together.
        simpleBeams.push_back({*a0, a1});
    }
    return 0;
}
int FakeGfxContext::DrawNeon(sGFXNEONSETUP* a0) {
    record("DrawNeon", a0);
    return 0;
}
int FakeGfxContext::DrawRope(sROPESETUP* a0) {
    record("DrawRope", a0);
    return 0;
}
int FakeGfxContext::SetSkyAsMesh(sGDBMSH* a0, unsigned char* a1) {
    record("SetSkyAsMesh", a0, a1);
    return 0;
}
int FakeGfxContext::SetSkyAsDEL(sQENOBJECT* a0) {
    record("SetSkyAsDEL", a0);
    return 0;
}
// No cache is attached to the object; the matching free and draw calls are only logged too.
int FakeGfxContext::MakeDisplayCache(sQENOBJECT* a0) {
    record("MakeDisplayCache", a0);
    return 0;
}
void FakeGfxContext::FreeDisplayCache(sQENOBJECT* a0) {
    record("FreeDisplayCache", a0);
}
int FakeGfxContext::DrawDisplayCache(sQENOBJECT* a0) {
    record("DrawDisplayCache", a0);
    return 0;
}
int FakeGfxContext::ISP_Set(sISPHEADER* a0) {
    record("ISP_Set", a0);
    return 0;
}
int FakeGfxContext::ISP_SetVisible(int a0) {
    record("ISP_SetVisible", a0);
    return 0;
}
int FakeGfxContext::ISP_ResetCache() {
    record("ISP_ResetCache");
    return 0;
}
void FakeGfxContext::ISP_DeleteCache() {
    record("ISP_DeleteCache");
}
// Begin and End keep no state, so a call made outside the pair is logged like one made inside it.
int FakeGfxContext::ISP_Begin() {
    record("ISP_Begin");
    return 0;
}
int FakeGfxContext::ISP_SetTransform(sMTHMATRIX43* a0, int a1) {
    record("ISP_SetTransform", a0, a1);
    return 0;
}
int FakeGfxContext::ISP_DrawCells(sISPCELL** a0, int a1) {
    record("ISP_DrawCells", a0, a1);
    return 0;
}
int FakeGfxContext::ISP_DrawZone(sISPZONEPORTALS* a0, int a1) {
    record("ISP_DrawZone", a0, a1);
    return 0;
}
// Does not change currentDepth; code that sets a depth and reads it back gets the test's value.
int FakeGfxContext::ISP_SetCurrentDepth(int a0) {
    record("ISP_SetCurrentDepth", a0);
    return 0;
}
int FakeGfxContext::ISP_GetCurrentDepth() {
    record("ISP_GetCurrentDepth");
    return currentDepth;
}
// Logs only the portal's points and their count, not the four output pointers.
int FakeGfxContext::ISP_ClipPortal(MTH_VECTOR3* a0, int a1, int* a2, int* a3, int* a4, int* a5) {
    record("ISP_ClipPortal", a0, a1);
    int* out[4] = {a2, a3, a4, a5};
    for (int i = 0; i < 4; ++i) {
        // The outputs get the main portal's rectangle whatever clipPortal says, so they are filled
        // even when the result is 0. Each may be null.
        if (out[i]) {
            *out[i] = mainPortal[i];
        }
    }
    return clipPortal;
}
// Writes none of its six outputs, in contrast to ISP_ClipPortal.
int FakeGfxContext::ISP_ClipSphere(const MTH_VECTOR3& a0, float a1, int* a2, int* a3, int* a4,
                                   int* a5, float* a6, float* a7) {
    record("ISP_ClipSphere", a0, a1, a2, a3, a4, a5, a6, a7);
    return 0;
}
// Reports success every time, with the same rectangle that ISP_ClipPortal hands out.
int FakeGfxContext::ISP_GetMainPortal(int* a0, int* a1, int* a2, int* a3) {
    record("ISP_GetMainPortal");
    int* out[4] = {a0, a1, a2, a3};
    for (int i = 0; i < 4; ++i) {
        if (out[i]) {
            *out[i] = mainPortal[i];
        }
    }
    return 1;
}
void FakeGfxContext::ISP_ResetLayers() {
    record("ISP_ResetLayers");
}
void FakeGfxContext::ISP_SetLayerColor(int a0, unsigned int a1) {
    record("ISP_SetLayerColor", a0, a1);
}
void FakeGfxContext::ISP_SetLayerTrs(int a0, sMTHMATRIX32* a1) {
    record("ISP_SetLayerTrs", a0, a1);
}
int FakeGfxContext::ISP_End() {
    record("ISP_End");
    return 0;
}
void FakeGfxContext::ResetTransforms() {
    record("ResetTransforms");
}
void FakeGfxContext::BeginGfxTask() {
    record("BeginGfxTask");
}
void FakeGfxContext::SetRenderTarget(unsigned int a0) {
    record("SetRenderTarget", a0);
}
void FakeGfxContext::SetScreenScale(float a0, float a1) {
    record("SetScreenScale", a0, a1);
}
void FakeGfxContext::ResetScreenScale() {
    record("ResetScreenScale");
}
int FakeGfxContext::FlushTransparency() {
    record("FlushTransparency");
    return 0;
}
// Nothing is shown or waited for, so frames run as fast as the test calls them.
int FakeGfxContext::BlitAndFlip() {
    record("BlitAndFlip");
    return 0;
}
void FakeGfxContext::EndGfxTask() {
    record("EndGfxTask");
}
int FakeGfxContext::ClearZBuffer() {
    record("ClearZBuffer");
    return 0;
}
int FakeGfxContext::SetBackgroundColor(unsigned int a0) {
    record("SetBackgroundColor", a0);
    return 0;
}
void FakeGfxContext::SetGammaColor(unsigned int a0) {
    record("SetGammaColor", a0);
}
// Allocates nothing; the fake is ready for use from its constructor on.
int FakeGfxContext::Create(sMEMX* a0, int a1, int a2, int a3, int a4, int a5, unsigned int a6) {
    record("Create", a0, a1, a2, a3, a4, a5, a6);
    return 0;
}
// Logs the request but leaves pGfxContext alone, so the fake stays current; only its constructor
// and destructor change the global.
void FakeGfxContext::SetCurrent(cGFXCONTEXT* a0) {
    record("SetCurrent", a0);
}
// Does not end the fake or bring back the previous context, so calls made afterwards are still
// logged.
int FakeGfxContext::DestroyGfxContext() {
    record("DestroyGfxContext");
    return 0;
}
int FakeGfxContext::CleanCache() {
    record("CleanCache");
    return 0;
}
void FakeGfxContext::NotifyStartGame() {
    record("NotifyStartGame");
}
void FakeGfxContext::NotifyEndGame() {
    record("NotifyEndGame");
}
int FakeGfxContext::RTT_Create(int a0, sGFXDYNMAP* a1) {
    record("RTT_Create", a0, a1);
    return 0;
}
int FakeGfxContext::RTT_Destroy(int a0, sGFXDYNMAP* a1) {
    record("RTT_Destroy", a0, a1);
    return 0;
}
// The render target is not switched, so drawing between this and RTT_EndRender goes into the same
// log in call order.
int FakeGfxContext::RTT_PrepForRender(int a0, sGFXDYNMAP* a1) {
    record("RTT_PrepForRender", a0, a1);
    return 0;
}
int FakeGfxContext::RTT_EndRender(int a0, sGFXDYNMAP* a1) {
    record("RTT_EndRender", a0, a1);
    return 0;
}
void FakeGfxContext::japtextout(const char* a0, int a1, int a2) {
    record("japtextout", a0, a1, a2);
}
// The overload with a fifth argument; as with the other, the camera fields that the getters read
// stay unchanged.
void FakeGfxContext::SetCamera(MTH_VECTOR3* a0, MTH_VECTOR3* a1, float a2, float a3, int a4) {
    record("SetCamera", a0, a1, a2, a3, a4);
}
