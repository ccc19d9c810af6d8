#include "CORE/Gfx/GfxSceneServices.h"

#include <cstring>

#include "CORE/BLib/Memx.h"
#include "CORE/BLib/StreamImagePS2.h"
#include "CORE/Gfx/GfxContext.h"

namespace {
cGFXSCENESERVICES gMinimal;
cGFXSCENESERVICES* gServices = &gMinimal;
} // namespace

cGFXSCENESERVICES* gfxSceneServicesInstall(cGFXSCENESERVICES* services) {
    cGFXSCENESERVICES* previous = gServices;
    gServices = services ? services : &gMinimal;
    return previous;
}

void cGFXSCENESERVICES::LoadFromImage(CVertexBuffer* buffer, sMEMX* pool) {
    std::memset(buffer, 0, sizeof(*buffer));
    uint32_t bytes = 0;
    if (strmImageRead(&bytes, 4) != 4 || bytes == 0)
        return;
    auto* block = static_cast<uint8_t*>(
        pool ? memxAllocate(int(bytes), "VB", __FILE__, __LINE__, pool) : nullptr);
    if (!block) {
        // Still consume the bytes so the image stays in step with the load.
        uint8_t sink[256];
        for (uint32_t left = bytes; left > 0;) {
            uint32_t n = left < sizeof(sink) ? left : uint32_t(sizeof(sink));
            if (strmImageRead(sink, n) != n)
                return;
            left -= n;
        }
        return;
    }
    if (strmImageRead(block, bytes) != bytes)
        std::memset(block, 0, bytes);
    buffer->pHeader = block;
}

void CVertexBuffer::LoadFromImage(sMEMX* pool) {
    gServices->LoadFromImage(this, pool);
}
void CPS2_Texture::SetGSRegisters(float lod, int arg) {
    gServices->SetGSRegisters(this, lod, arg);
}
void CPS2_Texture::UploadToSlot(CPS2_ManagedSlot* slot) {
    gServices->UploadToSlot(this, slot);
}
PS2_MAPSLOT* gfxGetMapSlot(int slot) {
    return gServices->GetMapSlot(slot);
}
void CalculateKandL(PS2_MAPSLOT* slot, SVertex3* positions, SUV* uvs, int count, float sx, float sy,
                    float sz) {
    gServices->CalculateKandL(slot, positions, uvs, count, sx, sy, sz);
}
int HasTrilinearOveride(int slot) {
    return gServices->HasTrilinearOveride(slot);
}
int HasMipmapOveride(int slot) {
    return gServices->HasMipmapOveride(slot);
}
