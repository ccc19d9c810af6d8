/*
 * Lets callers set up, query and present the screen without knowing the concrete display.
 * SetScreenMode has to come first, because it supplies the modes, sizes and texture area that the
 * other calls depend on; ChangeScreenMode later alters sizes and formats while the video modes
 * stay. Buffer properties come through virtual getters, whereas modes, texture area, brightness
 * and counters are read straight from protected fields that the derived class fills.
 */
#pragma once
// The display interface: frame buffers in video memory, the video output and the end of
// frame presentation.
#include <cstdint>

struct sceDmaChan;

class CIDisplay {
public:
    virtual ~CIDisplay() = default;
    // Front size and format, back size and format, Z format, interlace, output mode (2 NTSC,
    // 3 PAL), frame (1) or field (0) mode.
    virtual int SetScreenMode(int frontW, int frontH, int frontPsm, int backW, int backH,
                              int backPsm, int zPsm, short interlace, short outputMode,
                              short frameMode) = 0;
    virtual int ChangeScreenMode(int frontW, int frontH, int frontPsm, int backW, int backH,
                                 int backPsm, int zPsm) = 0;
    virtual void SetBackgroundColour(unsigned char r, unsigned char g, unsigned char b,
                                     unsigned char a) = 0;
    virtual int ClearScreen() = 0;
    virtual int ClearZBuffer() = 0;
    virtual int BlitAndFlip() = 0;
    virtual int GetFrontBufferWidth() = 0;
    virtual int GetFrontBufferHeight() = 0;
    virtual int GetFrontBufferPSM() = 0;
    virtual int GetFrontBufferBPP() = 0;
    // Bases are in 8 KB pages.
    virtual int GetFrontBufferPtr() = 0;
    virtual int GetBackBufferWidth() = 0;
    virtual int GetBackBufferHeight() = 0;
    virtual void SetBackBufferWidth(int w) = 0;
    virtual void SetBackBufferHeight(int h) = 0;
    virtual int GetBackBufferPSM() = 0;
    virtual int GetBackBufferBPP() = 0;
    virtual int GetBackBufferPtr() = 0;
    virtual int GetZBufferWidth() = 0;
    virtual int GetZBufferHeight() = 0;
    virtual int GetZBufferPSM() = 0;
    virtual int GetZBufferBPP() = 0;
    virtual int GetZBufferPtr() = 0;
    virtual void ScreenBrightness(unsigned char value) = 0;

    short GetInterlacedMode() const { return miInterlace; }
    short GetOutputMode() const { return miOutputMode; }
    short GetFrameFieldMode() const { return miFrameMode; }
    // A byte address in video memory, unlike the buffer bases: a texture area that begins at page
    // 350 is reported as 350 * 8192 = 2867200.
    uint32_t GetTextureStart() const { return muTextureStart; }
    uint32_t GetTextureBufferSize() const { return muTextureSize; }
    short FrameOffset() const { return miFrameOffset; }
    void FrameOffset(short v) { miFrameOffset = v; }
    int BufferNumber() const { return miBufferNumber; }
    void BufferNumber(int v) { miBufferNumber = v; }
    unsigned char ScreenBrightness() const { return mucBrightness; }
    int VBlanksPerSecond() const { return miVBlanksPerSecond; }

protected:
    sceDmaChan* mpGifChannel = nullptr;
    int32_t miVBlanksPerSecond = 60;
    // The mode as requested, after the formats are normalised. A derived class can keep separate
    // working copies for its getters, so a change here does not reach them by itself.
    int32_t miFrontWidth = 0, miFrontHeight = 0, miFrontPSM = 0;
    int32_t miBackWidth = 0, miBackHeight = 0, miBackPSM = 0;
    int32_t miZPSM = 0;
    // In bytes; the texture area is what remains of video memory behind the frame and Z buffers.
    uint32_t muTextureStart = 0, muTextureSize = 0;
    int16_t miInterlace = 0, miOutputMode = 0, miFrameMode = 0;
    int16_t miFrameOffset = 0;
    int32_t miBufferNumber = 0;
    // Packed like the GS RGBAQ register, with red in the lowest byte, then green, blue and alpha.
    uint64_t mulBackgroundColour = 0;
    uint8_t mucBrightness = 0;
};

// The graphics context's display, null until a context exists.
CIDisplay* ps2_sys_GetDisplay();
