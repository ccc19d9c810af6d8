#pragma once
// A glow sprite that owners spawn and drive: it fades in while switched on and out while off,
// and with its streak bit draws a screen streak in the after-draw pass. Only what its owners
// use is declared here; its bodies are minimal until the class itself is built.

#include <cstdint>

#include "BHVLIB/ZVBhv_Linker.h"

// Bits of the glow's flag word (its setup chunk 5).
enum : uint32_t {
    GLOW_FLAG_ACTIVE = 0x1,
    GLOW_FLAG_STREAK = 0x8, // joins the after-draw list
};

class ZVBhv_GlowFX : public ZVBhv_Linker {
public:
    explicit ZVBhv_GlowFX(sQENOBJECT* object);
    ~ZVBhv_GlowFX() override;

    static sQENZVCLASS UCID;

    const sQENZVCLASS& GetUCID() const override { return UCID; }
    sQENZVCLASS& GetUCID() override { return UCID; }
    int ClassSize() override { return int(sizeof(ZVBhv_GlowFX)); }
    int OnActivate() override;
    int OnDeactivate() override;

    // Setup values, by chunk: colour (1; its lowest byte is the glow's intensity), size (2),
    // fade-in and fade-out times (3 and 4), flags (5).
    uint32_t Colour = 0xFFFFFFFF;
    float Size = 10.0f;
    float FadeIn = 0.125f;
    float FadeOut = 0.0625f;
    uint32_t GlowFlags = 0;
    float Fade = 0.0f;
    float AngleX = 0.0f;
    float AngleZ = 0.0f;
    float RateX = 0.0f;
    float RateZ = 0.0f;
    uint32_t Index = 0;
    // The after-draw streak's extents (width and height, pixels): its two intensity values.
    float StreakWidth = 16.0f;
    float StreakHeight = 940.0f;
};
