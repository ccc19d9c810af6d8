#pragma once
// The rotating support that sweeps a security camera: only what the camera body reads and
// writes is declared here; its bodies are minimal until the class itself is built.

#include <cstdint>

#include "BHVLIB/ZVBhv_Linker.h"
#include "CORE/BLib/MthTypes.h"

class ZVBhv_SupportRotation : public ZVBhv_Linker {
public:
    explicit ZVBhv_SupportRotation(sQENOBJECT* object);
    ~ZVBhv_SupportRotation() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_SupportRotation)); }
    int OnEvent(QEN_EVENT event, sQENOBJECT* sender, int hi, int lo) override;

    float RotationSpeed = 0.0f; // its setup chunk 1
    uint8_t Tracking = 0;       // turns toward TargetPosition while set
    MTH_VECTOR3 TargetPosition{};
    // Degrees, computed by the support each frame.
    float Tilt = 0.0f;
    float Turn = 0.0f;
};
