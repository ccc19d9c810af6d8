// Flares: billboards kept out of the depth sort and drawn over everything at the end of the
// transparent pass, in the order they were pushed.
#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/Gfx_PS2.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/Gfx_PS2_Prim.h"
#include "CORE/Gfx/PS2/DMA.h"

Def_PS2_ALPHAFACE Flares[kGfxFlares];
int64_t iNumFlares = 0;

void RenderFlares() {
    CDMA::EnsureRoom(300);
    gfxWriteDepthState(false, false);
    for (int64_t i = 0; i < iNumFlares; ++i) {
        const Def_PS2_ALPHAFACE& f = Flares[i];
        PS2_MAPSLOT* slot = gfxFaceSlot(f.MapSlot);
        if (!slot || !slot->info) {
            continue;
        }
        ps2_sys_SetCurrentMapSlot((f.Flags & 0x1F0) ? 1 : 0, slot, slot->K, 0);
        if (bUploadFlags) {
            CDMA::AddVuAddrSet(CDMA::meMode);
        }
        if (f.Count != 3 && f.Count != 4) {
            hlpTRACE2("%s(%d): Wrong number of vertices (%d)\n", __FILE__, __LINE__, int(f.Count));
            continue;
        }
        CDMA::EnsureRoom(22);
        gfxAddFacePacket(f);
    }
    gfxWriteDepthState(true, true);
    iNumFlares = 0;
}
