// The glow's minimal bodies until the class itself is built: its module replaces this file.
// Without a create function the class attaches to nothing, so no level or spawner makes one.

#include "BHVLIB/ZVBhv_GlowFX.h"

#include "BHVLIB/BhvClassIds.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING sQENZVCLASS ZVBhv_GlowFX::UCID =
    bhvMakeClass(BHVCLASS_GlowFX, &ZVBhv_Linker::UCID, nullptr, nullptr, nullptr,
                 bhvClassInfo[BHVCLASS_GlowFX].TypeMask);

DV_PENDING ZVBhv_GlowFX::ZVBhv_GlowFX(sQENOBJECT* object) : ZVBhv_Linker(object) {}

DV_PENDING ZVBhv_GlowFX::~ZVBhv_GlowFX() = default;

DV_PENDING int ZVBhv_GlowFX::OnActivate() {
    Fade = 0.0f;
    GlowFlags |= GLOW_FLAG_ACTIVE;
    return 1;
}

DV_PENDING int ZVBhv_GlowFX::OnDeactivate() {
    GlowFlags &= ~GLOW_FLAG_ACTIVE;
    return 1;
}
