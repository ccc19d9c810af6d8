#pragma once
// For the headless runs of the sample level that hash some frames: hands the synthesizer
// everything but the vertices of the frames that are not drawn, so registers, textures and
// transfers still reach it and the frames hashed are drawn as they would have been, while the
// frames between cost no rasterising.

#include <cstdint>

#include "Host/Gs/GsRegs.h"
#include "Host/Gs/GsSink.h"
#include "Host/Gs/HostGs.h"

class DrawnFramesSink : public GsSink {
public:
    explicit DrawnFramesSink(HostGs& gs) : gs_(gs) {}
    bool drawing = true;

    void writeReg(int path, uint8_t reg, uint64_t value) override {
        const bool vertex = reg == GS_XYZ2 || reg == GS_XYZF2 || reg == GS_XYZ3 || reg == GS_XYZF3;
        if (drawing || !vertex) {
            gs_.writeReg(path, reg, value);
        }
    }
    void writeImage(int path, const uint64_t* data, uint32_t qwc) override {
        gs_.writeImage(path, data, qwc);
    }
    uint32_t readImage(uint64_t* data, uint32_t qwc) override { return gs_.readImage(data, qwc); }
    void writePriv(uint32_t offset, uint64_t value) override { gs_.writePriv(offset, value); }
    uint64_t readPriv(uint32_t offset) override { return gs_.readPriv(offset); }
    void vsync() override { gs_.vsync(); }

private:
    HostGs& gs_;
};
