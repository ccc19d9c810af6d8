#pragma once
// A graphics device on the software GS for tests: display lists over a fixed arena area,
// the kernel's interrupt handlers reset, the synthesizer installed as the sink and a log
// recording the pipeline.

#include <cstdint>

#include "CORE/Gfx/PS2/FSAA_Display.h"
#include "Host/Gs/GsFrame.h"
#include "support/GfxPipeline.h"

class HostGs;

class GfxDeviceTest : public GfxPipelineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The software GS (one for the program, reset by SetUp).
    static HostGs& gs();
    // The display under test, in static storage so that its packets can be sent by DMA.
    static CPS2_FSAADisplay& display();
    void setNtsc();
    void setPal();
    // Hands the current list over, presents it and lets a vertical blank pass.
    GsFrame present();
};

// Display-list area of these tests.
constexpr uint32_t GFX_DEVICE_DMA_AREA = HOST_MAINMEM_BASE + 0x00400000u;
