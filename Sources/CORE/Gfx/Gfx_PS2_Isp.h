#pragma once
// The world's drawable zone caches, the world-drawing state shared by the zone, portal and
// sphere operations of the platform context, and the texture-filter overrides of world maps.

#include "Host/Memory/ConsolePtr.h"
#include <cstddef>
#include <cstdint>

#include "CORE/BLib/MthTypes.h"
#include "CORE/Gfx/PS2/VertexBuffer.h"
#include "CORE/Qen/Qen.h"
#include "CORE/Qen/Qen_ISP.h"

struct sMEMX;
struct PS2_MAPSLOT;
struct sISPCELL;

// One part of a zone: a prebuilt vertex buffer with one map slot, as the level image holds it.
struct ZonePart {
    uint32_t MapSlot;    // 255: slot 0; any other value with bit 7 set is never drawn
    uint32_t ShadowMap;  // 255: none; else shadow-map slot 160 + n
    uint32_t LightGroup; // 0: static geometry
    uint32_t FaceCount;
    uint32_t VertexCount;
    sQENBOUNDVOL Bound;
    ConsolePtr<void> pVertices;
    ConsolePtr<uint16_t> pIndices;
    CVertexBuffer VB;
    uint32_t Spare;
};
static_assert(sizeof(ZonePart) == ISP_ZONECACHE_ENTRY_SIZE);
static_assert(offsetof(ZonePart, VB) == ISP_ZONECACHE_VB_OFFSET);

// The engine's zone cache head, seen from the drawing side.
class ZoneCache {
public:
    // Destroys the parts' buffers, gives the part array and, when asked, the cache itself back
    // to the pool.
    void Release(sMEMX* pool, bool deleteSelf);
    int GetNormalAxis() { return 0; }

    uint32_t PartCount;
    uint32_t Word4;
    uint32_t Word8;
    ConsolePtr<ZonePart> pParts;
};
static_assert(sizeof(ZoneCache) == sizeof(sISPZONECACHE));

constexpr int kIspMaxLitParts = 256;
constexpr int kIspPortalPoints = 64;

// World-drawing state: the view matrix the portal and sphere clips use (with an object
// matrix in front after ISP_SetTransform) and the screen mapping taken at ISP_Begin.
extern sMTHMATRIX44 ViewMat;
extern int Inverse;
extern float DeltaX, DeltaY, FactorX, FactorY;
extern int g_Visible;
// Lit zone parts deferred to ISP_End.
extern ZonePart* pDynShZoneParts[kIspMaxLitParts];
extern int iNumDynShZoneParts;
// Set when the world came from a file packer: its caches are not the context's to free.
extern int gbLoadFromPacker;

// Per-level texture-filter overrides of world maps.
struct sISPFILTERROW {
    char Level[8];
    uint8_t Slot;
    int8_t KTenths; // kVals only
};
extern const sISPFILTERROW TriLinear[4];
extern const sISPFILTERROW kVals[4];

// The context's map slot of an index, null outside the 256 slots or without a context.
PS2_MAPSLOT* ps2_sys_GetMapSlot(int slot);
// The world's filter overrides for a map slot, on the current context.
int ps2_sys_HasTrilinearOveride(int slot);
int ps2_sys_HasMipmapOveride(int slot);

void ps2_sys_DrawCell(sISPCELL* cell);
