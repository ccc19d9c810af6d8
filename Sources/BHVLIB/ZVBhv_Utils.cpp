#include "BHVLIB/ZVBhv_Utils.h"

#include "BHVLIB/ZVBhv_Basic.h"

void zvbuDestroyObject(sQENOBJECT* object) {
    if (!object) {
        return;
    }
    if (auto* bhv = static_cast<ZVBhv_Basic*>(bhvInstance(object))) {
        bhv->BhvDestroy();
        return;
    }
    qenOB_Destroy(object);
}
