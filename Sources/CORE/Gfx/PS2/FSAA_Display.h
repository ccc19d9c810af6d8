/*
 * Lays out the two GIF packet types in the exact order the GS receives them and declares the
 * display that fills and sends them. A mode call stores the request in the base class, derives the
 * 16-bit working copies from it, and builds one environment for each buffer and the sprites that
 * join them. BlitAndFlip then reuses those packets every frame, so anything that changes a size,
 * format or base must rebuild them.
 */
#pragma once
// The display the game creates: every frame is drawn into a large 32-bit buffer and shown by
// copying it with a filtered sprite into the 16-bit buffer that the video circuit reads.
#include <cstdint>

#include "CORE/Gfx/PS2/Display.h"
#include "Host/Libgraph/Libgraph.h"

// A drawing environment as one PACKED A+D packet, with the optional full-screen clear.
struct alignas(16) SFSAADrawEnv {
    // The loop count decides how much is sent: 8 covers mDraw, 14 also mClear. The three members
    // therefore have to stay adjacent and in this order.
    sceGifTag mTag;
    sceGsDrawEnv1 mDraw;
    sceGsClear mClear;
};
// One tag, eight register writes and six more for the clear, at 16 bytes each. Padding would shift
// the data the tag describes.
static_assert(sizeof(SFSAADrawEnv) == 16 + 128 + 96);

// The down-sample sprite: a GIF tag and ten A+D writes.
struct alignas(16) DrawDecalSprite {
    sceGifTag mTag;
    // Each row is the value first and the register address second, as A+D data requires.
    uint64_t mReg[10][2];
};
// Eleven quadwords, the length ClearVRAM passes to the DMA when it borrows this type for its own
// packet.
static_assert(sizeof(DrawDecalSprite) == 176);

class CPS2_FSAADisplay : public CIDisplay {
public:
    CPS2_FSAADisplay() = default;
    ~CPS2_FSAADisplay() override = default;

    int SetScreenMode(int frontW, int frontH, int frontPsm, int backW, int backH, int backPsm,
                      int zPsm, short interlace, short outputMode, short frameMode) override;
    // 0 when nothing changes.
    int ChangeScreenMode(int frontW, int frontH, int frontPsm, int backW, int backH, int backPsm,
                         int zPsm) override;
    void SetBackgroundColour(unsigned char r, unsigned char g, unsigned char b,
                             unsigned char a) override;
    // Draws nothing and reports success.
    int ClearScreen() override { return 1; }
    int ClearZBuffer() override;
    int BlitAndFlip() override;
    int GetFrontBufferWidth() override { return muFrontW; }
    int GetFrontBufferHeight() override { return muFrontH; }
    int GetFrontBufferPSM() override { return muFrontPsm; }
    int GetFrontBufferBPP() override { return muFrontBpp; }
    int GetFrontBufferPtr() override { return muFrontBase; }
    int GetBackBufferWidth() override { return muBackW; }
    int GetBackBufferHeight() override { return muBackH; }
    // Changes the working copy alone. The layout, packets and stored request remain,
    // ChangeScreenMode does not see the difference when it compares, and the next SetupFSAABuffers
    // overwrites the value. Until then ClearZBuffer and the getters use it.
    void SetBackBufferWidth(int w) override { muBackW = static_cast<uint16_t>(w); }
    void SetBackBufferHeight(int h) override { muBackH = static_cast<uint16_t>(h); }
    int GetBackBufferPSM() override { return muBackPsm; }
    int GetBackBufferBPP() override { return muBackBpp; }
    int GetBackBufferPtr() override { return muBackBase; }
    // The Z buffer has no size of its own, since every back buffer pixel needs one depth.
    int GetZBufferWidth() override { return muBackW; }
    int GetZBufferHeight() override { return muBackH; }
    int GetZBufferPSM() override { return muZPsm; }
    int GetZBufferBPP() override { return muZBpp; }
    int GetZBufferPtr() override { return muZBase; }
    // This override would hide the base class getter of the same name, so the using declaration
    // brings that one back.
    void ScreenBrightness(unsigned char value) override;
    using CIDisplay::ScreenBrightness;

    // Runs the next four steps in the order declared. Calling one of them alone uses whatever
    // bases and sizes are current.
    void SetupFSAABuffers();
    void CalculateFrameBufferPositions();
    void SetDisplayBuffer();
    void SetDrawBufferLarge(short w, short h, short psm, short frameBase, short zBase, short zTest,
                            short zPsm, short clear);
    void SetDrawBufferSmall(short w, short h, short psm, short frameBase);
    void PutDisplayBuffer();
    void PutDrawBufferLarge();
    // Nothing to send here: the small environment goes out with the sprite in BlitAndFlip.
    void PutDrawBufferSmall() {}
    void SetDownSampleSpriteToDisplay(DrawDecalSprite* packet, int filter, bool odd);
    void ClearVRAM(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
    void GsSetDefDispEnv(sceGsDispEnv* env, short psm, short w, short h, short dx, short dy);

    const sceGsDispEnv& DisplayEnv() const { return mDispEnv; }
    const SFSAADrawEnv& LargeDrawEnv() const { return mLarge; }
    const SFSAADrawEnv& SmallDrawEnv() const { return mSmall; }

private:
    void StoreModes(int frontW, int frontH, int backW, int backH, int backPsm, int zPsm);
    void SetBufferRenderStates();
    void InitTexturesAndView();
    void Report(const char* title);

    sceGsDispEnv mDispEnv{};
    SFSAADrawEnv mLarge{};
    SFSAADrawEnv mSmall{};
    // Bases are page numbers, and video memory has 512 pages, so 16 bits are enough.
    uint16_t muFrontW = 0, muFrontH = 0, muFrontPsm = 0, muFrontBpp = 0, muFrontBase = 0;
    uint16_t muBackW = 0, muBackH = 0, muBackPsm = 0, muBackBpp = 0, muBackBase = 0;
    uint16_t muZPsm = 0, muZBpp = 0, muZBase = 0;
};

// The display register values written to the GS: PMODE, SMODE2, DISPFB2, DISPLAY2, BGCOLOR,
// DISPFB1, DISPLAY1.
extern uint64_t denvG2Circuit[7];
// BlitAndFlip passes on the address of this packet, so it has to outlive the frame that uses it.
extern DrawDecalSprite gs_DisplayListSprite;
extern DrawDecalSprite gs_DisplayListSpriteOdd;
