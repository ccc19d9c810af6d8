// The rotating support's minimal bodies until the class itself is built: its module replaces
// this file. Without a create function the class attaches to nothing, so no level makes one.

#include "BHVLIB/ZVBhv_SupportRotation.h"

#include "BHVLIB/BhvClassIds.h"

#define DV_PENDING __attribute__((weak))

DV_PENDING sQENZVCLASS ZVBhv_SupportRotation::UCID =
    bhvMakeClass(BHVCLASS_SupportRotation, &ZVBhv_Linker::UCID, nullptr, nullptr, nullptr,
                 bhvClassInfo[BHVCLASS_SupportRotation].TypeMask);

DV_PENDING ZVBhv_SupportRotation::ZVBhv_SupportRotation(sQENOBJECT* object)
    : ZVBhv_Linker(object) {}

DV_PENDING ZVBhv_SupportRotation::~ZVBhv_SupportRotation() = default;

DV_PENDING int ZVBhv_SupportRotation::OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) {
    return ZVBhv_Linker::OnEvent(event, sender, hi, lo);
}
