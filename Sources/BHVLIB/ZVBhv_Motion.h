#pragma once
// Motion behaviours of the world's mechanisms, as the security pieces drive them: the travel
// times they follow and the matrix they move from. Their behaviour comes with the mechanisms;
// until then the class records are placeholders and these bodies do nothing.

#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/BLib/MthTypes.h"

class ZVBhv_Motion : public ZVBhv_Linker {
public:
    explicit ZVBhv_Motion(sQENOBJECT* object) : ZVBhv_Linker(object) {}

    int OnActivate() override { return 1; }
    // Re-bases the motion on the object's current matrix.
    virtual void SetMatrix() {}

    // Seconds for each direction of the travel.
    float TravelTime[2] = {1.0f, 1.0f};
};

class ZVBhv_MotionTranslation : public ZVBhv_Motion {
public:
    explicit ZVBhv_MotionTranslation(sQENOBJECT* object) : ZVBhv_Motion(object) {}

    MTH_VECTOR3 Translation{};
};

// The translation motion of an object, or null when its behaviour is none or another class.
ZVBhv_MotionTranslation* bhvTranslationOf(sQENOBJECT* object);
