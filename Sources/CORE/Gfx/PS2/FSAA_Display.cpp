/*
 * Divides video memory into front buffer, back buffer, Z buffer and texture area, and builds the
 * GIF packets that draw into the back buffer and scale it into the front. SetScreenMode resets the
 * hardware and builds everything; ChangeScreenMode rebuilds the layout and packets without the
 * reset. Both store the request with StoreModes and then run SetupFSAABuffers, on whose bases and
 * sizes all later steps depend. Each frame ends in BlitAndFlip, which writes the video registers
 * from the shared denvG2Circuit array and passes on the prepared packets.
 */
#include "CORE/Gfx/PS2/FSAA_Display.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/Gfx_PS2_Map.h"
#include "CORE/Gfx/PS2/DMA.h"
#include "CORE/Gfx/PS2/Interrupts.h"
#include "CORE/Gfx/PS2/RenderState.h"
#include "CORE/Gfx/PS2/Renderer.h"
#include "CORE/Gfx/PS2/TextureManager.h"
#include "CORE/Gfx/PS2/ViewSystem.h"
#include "Host/Dmac/HwRegs.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/ConsoleHeap.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Kernel/Printf.h"
#include "Host/Libdma/Libdma.h"

// SetDisplayBuffer fills this, ScreenBrightness patches its PMODE entry, and writeCircuits sends
// it. A change made only in the GS register lasts until the next writeCircuits.
uint64_t denvG2Circuit[7] = {};
// Both sprites hold back buffer addresses and sizes, so they must be rebuilt after each new
// layout.
DrawDecalSprite gs_DisplayListSprite = {};
DrawDecalSprite gs_DisplayListSpriteOdd = {};

namespace {

constexpr const char* kTraceFile = "Sources/CORE/Gfx/PS2/FSAA_Display";
constexpr uint32_t kPageBytes = 8192;
constexpr short kZTestOn = 2; // greater or equal: nearer depths are larger
// The three TEST values have the depth test enabled and differ in the comparison. "Always" still
// leaves the test on, as the GS needs for Z writes.
constexpr uint64_t kTestZAlways = 0x30000;
constexpr uint64_t kTestZGequal = 0x50000;
constexpr uint64_t kTestZGreater = 0x70000;
// The mask bit of ZBUF: set, depth values are not written.
constexpr uint64_t kZmsk = 1ull << 32;
enum { kPmode, kSmode2, kDispfb2, kDisplay2, kBgcolor, kDispfb1, kDisplay1 };

bool is16(int psm) {
    return psm == GS_PSMCT16 || psm == GS_PSMCT16S || psm == GS_PSMZ16 || psm == GS_PSMZ16S;
}

// Rounds up for positive operands, so a partly used page counts as a whole one: 100 pixels over 64
// gives 2.
int ceilDiv(int a, int b) {
    return (a + b - 1) / b;
}

// Every loop of this tag carries one A+D quadword, a value and its register address, so nloop must
// equal the number of register writes that follow. EOP makes the packet complete on its own.
sceGifTag adTag(uint32_t nloop) {
    sceGifTag t{};
    t.NLOOP = nloop;
    t.EOP = 1;
    t.FLG = GIF_FLG_PACKED;
    t.NREG = 1;
    t.REGS = GIF_REG_AD;
    return t;
}

// The block is opened with the exact number of registers, and room is claimed first, so the count
// and the values added after it agree.
void regBlock(std::initializer_list<std::pair<uint8_t, uint64_t>> regs) {
    CDMA::EnsureRoom(static_cast<uint32_t>(regs.size()) + 5);
    CDMA::AddRegBlock(static_cast<int>(regs.size()));
    for (const auto& r : regs) {
        CDMA::AddReg(r.first, r.second);
    }
}

// Normalised formats: the front is always PSMCT16S; a 16-bit back buffer with 24-bit Z
// becomes PSMCT16S; a 16-bit back buffer takes PSMZ16, others PSMZ16S for a 16-bit Z.
void normalise(int& backPsm, int& zPsm) {
    // This has to run before the Z choice below. PSMCT16 with PSMZ24 becomes PSMCT16S and keeps
    // its 24-bit Z; in the other order the Z format would be cut to PSMZ16. A second pass over the
    // result changes nothing, so callers may normalise twice.
    if (backPsm == GS_PSMCT16 && zPsm == GS_PSMZ24) {
        backPsm = GS_PSMCT16S;
    }
    if (backPsm == GS_PSMCT16 || backPsm == GS_PSMZ16) {
        zPsm = GS_PSMZ16;
    } else if (zPsm == GS_PSMZ16) {
        zPsm = GS_PSMZ16S;
    }
}

// The circuit registers, straight to the GS.
void writeCircuits() {
    // Both read circuits receive the same buffer and window, because SetDisplayBuffer copies one
    // environment into both sets of entries.
    hostRegWrite64(GS_PMODE, denvG2Circuit[kPmode]);
    hostRegWrite64(GS_SMODE2, denvG2Circuit[kSmode2]);
    hostRegWrite64(GS_DISPFB2, denvG2Circuit[kDispfb2]);
    hostRegWrite64(GS_DISPLAY2, denvG2Circuit[kDisplay2]);
    hostRegWrite64(GS_DISPLAY1, denvG2Circuit[kDisplay1]);
    hostRegWrite64(GS_DISPFB1, denvG2Circuit[kDispfb1]);
}

[[noreturn]] void halt() {
    // The output is flushed first, since nothing runs after the break and the message explaining
    // the stop would be lost.
    hostPrintfFlush();
    hlpBREAK();
}

} // namespace

// Records the request only. The working copies that the getters and packets use follow when
// SetupFSAABuffers runs.
void CPS2_FSAADisplay::StoreModes(int frontW, int frontH, int backW, int backH, int backPsm,
                                  int zPsm) {
    normalise(backPsm, zPsm);
    miFrontWidth = frontW;
    miFrontHeight = frontH;
    miFrontPSM = GS_PSMCT16S;
    miBackWidth = backW;
    miBackHeight = backH;
    miBackPSM = backPsm;
    miZPSM = zPsm;
}

// The third argument, the front format, is ignored because StoreModes fixes that format. Returns
// 1; a layout that does not fit stops the program inside SetupFSAABuffers instead of returning an
// error.
int CPS2_FSAADisplay::SetScreenMode(int frontW, int frontH, int, int backW, int backH, int backPsm,
                                    int zPsm, short interlace, short outputMode, short frameMode) {
    // The open list is ended before the paths and DMA channels under it are reset.
    CDMA::EndDisplayList();
    mDispEnv = {};
    mLarge = {};
    mSmall = {};
    muFrontW = muFrontH = muFrontPsm = muFrontBpp = muFrontBase = 0;
    muBackW = muBackH = muBackPsm = muBackBpp = muBackBase = 0;
    muZPsm = muZBpp = muZBase = 0;
    // The shadow copy must not describe register values from before the reset, so it is zeroed
    // before the render states are initialised.
    std::memset(CPS2_RenderState::g_ulaGsShadowRegisters, 0,
                sizeof CPS2_RenderState::g_ulaGsShadowRegisters);
    CPS2_RenderState::Initialize();

    StoreModes(frontW, frontH, backW, backH, backPsm, zPsm);
    miInterlace = interlace;
    miOutputMode = outputMode;
    miFrameMode = frameMode;

    sceGsResetPath();
    sceDmaReset(1);
    // Installed after sceDmaReset, so that the handler is set on the controller in its fresh
    // state.
    AddDmacHandler(DMAC_BUS_ERROR, DMAC_BEISHandler, 0);
    EnableDmac(DMAC_BUS_ERROR);
    sceGsResetGraph(0, interlace, outputMode, frameMode);
    // Any output mode other than 2 counts as 50 Hz.
    miVBlanksPerSecond = outputMode == 2 ? 60 : 50;
    mpGifChannel = sceDmaGetChan(SCE_DMA_GIF);
    // Colour and brightness must be set before SetupFSAABuffers: the clear packet unpacks the
    // colour, and the PMODE value takes the brightness as its alpha.
    SetBackgroundColour(0, 0, 0, 0x80);
    mucBrightness = 255;

    SetupFSAABuffers();

    // Needs the GIF channel and the back format from above. It sends its own packet directly, so
    // it can run before CDMA::Init.
    ClearVRAM(0, 0, 0, 0);
    SetUpInterrupts();
    CDMA::Init();
    FlushCache(0);
    // Waits for a vertical blank and stores the inverse of the field it reports: 0 gives an offset
    // of 1, anything else gives 0.
    miFrameOffset = static_cast<int16_t>(!sceGsSyncV(0));
    miBufferNumber = 0;

    using RS = CPS2_RenderState;
    SetBufferRenderStates();
    // Puts the middle of the back buffer at 2048, the centre of the GS coordinate space. A width
    // of 640 gives an offset of 1728, so x = 2048 lands on pixel 320.
    for (const ERenderState s : {RS_XYOFFSET1_OFX, RS_XYOFFSET2_OFX}) {
        RS::SetRenderState(s, static_cast<uint64_t>(2048 - muBackW / 2));
    }
    for (const ERenderState s : {RS_XYOFFSET1_OFY, RS_XYOFFSET2_OFY}) {
        RS::SetRenderState(s, static_cast<uint64_t>(2048 - muBackH / 2));
    }
    for (const ERenderState s :
         {RS_SCISSOR1_SCAX0, RS_SCISSOR1_SCAX1, RS_SCISSOR1_SCAY0, RS_SCISSOR1_SCAY1,
          RS_SCISSOR2_SCAX0, RS_SCISSOR2_SCAX1, RS_SCISSOR2_SCAY0, RS_SCISSOR2_SCAY1}) {
        // Relies on the eight states being consecutive, as X0, X1, Y0, Y1 for each context.
        // Scissor edges are inclusive, so 640 by 448 gives 0, 639, 0, 447.
        const int field = (s - RS_SCISSOR1_SCAX0) % 4;
        const uint64_t v = field == 1 ? muBackW - 1u : field == 3 ? muBackH - 1u : 0u;
        RS::SetRenderState(s, v);
    }
    RS::SetRenderState(RS_PRMODECONT, 1);
    RS::SetRenderState(RS_COLCLAMP, 1);
    RS::SetRenderState(RS_DTHE, 0);
    for (const ERenderState s : {RS_TEST1_ZTE, RS_TEST2_ZTE}) {
        RS::SetRenderState(s, 1);
    }
    for (const ERenderState s : {RS_TEST1_ZTST, RS_TEST2_ZTST}) {
        RS::SetRenderState(s, 2);
    }
    for (const EGsRegisters r :
         {GSR_FBA_1, GSR_FBA_2, GSR_CLAMP_1, GSR_CLAMP_2, GSR_PABE, GSR_SCANMSK, GSR_PRMODECONT}) {
        RS::SetGSRegister(r, 0);
    }
    // Both alpha fields are 0x80, which the GS treats as 1.0, so 16-bit texels expand to the same
    // alpha whether their alpha bit is set or not.
    RS::SetGSRegister(GSR_TEXA, 0x8000000080ull);
    // The dither matrix is loaded while dithering is off; the next line turns it on.
    RS::SetGSRegister(GSR_DIMX, 0x6071243571603524ull);
    RS::SetRenderState(RS_DTHE, 1);

    InitTexturesAndView();
    Report("---SetScreenMode----------------------------------\n");

    PutDisplayBuffer();
    PutDrawBufferLarge();
    // The plain sprite is the one BlitAndFlip presents. Both are built here because the layout is
    // now final.
    SetDownSampleSpriteToDisplay(&gs_DisplayListSprite, 1, false);
    SetDownSampleSpriteToDisplay(&gs_DisplayListSpriteOdd, 1, true);

    CRenderer::Init(this);
    // An otherwise empty scene carries the render states set above to the GS, so the first real
    // frame starts from them. The sync at the end waits until the paths are idle.
    CRenderer::BeginScene();
    RS::FlushChanges();
    CRenderer::EndScene();
    CDMA::StartDisplayList();
    sceGsSyncPath(0, 0);
    return 1;
}

// Gives both drawing contexts the same back buffer and Z buffer. The offsets added to f and z rely
// on the states following the register's field order: base, width, format, mask for FRAME and
// base, format, mask for ZBUF. Width is counted in units of 64 pixels, so 640 becomes 10; a mask
// of 0 lets every bit be written.
void CPS2_FSAADisplay::SetBufferRenderStates() {
    using RS = CPS2_RenderState;
    for (int i = 0; i < 2; ++i) {
        const int f = i ? RS_FRAME2_FBP : RS_FRAME1_FBP;
        RS::SetRenderState(static_cast<ERenderState>(f), muBackBase);
        RS::SetRenderState(static_cast<ERenderState>(f + 1), muBackW / 64u);
        RS::SetRenderState(static_cast<ERenderState>(f + 2), muBackPsm);
        RS::SetRenderState(static_cast<ERenderState>(f + 3), 0);
        const int z = i ? RS_ZBUF2_ZBP : RS_ZBUF1_ZBP;
        RS::SetRenderState(static_cast<ERenderState>(z), muZBase);
        RS::SetRenderState(static_cast<ERenderState>(z + 1), muZPsm);
        RS::SetRenderState(static_cast<ERenderState>(z + 2), 0);
    }
}

// Must follow SetupFSAABuffers, which settles both the texture area and the back buffer size used
// for the projection. Both mode functions call it, so the texture manager starts over with the new
// area after a change.
void CPS2_FSAADisplay::InitTexturesAndView() {
    CPS2_TextureManager::Initialize(muTextureStart, muTextureSize);
    CViewSystem::Current().SetProjectionMatrix(static_cast<float>(muBackW),
                                               static_cast<float>(muBackH), 30.0f, 100.0f, 5000.0f,
                                               1.0f, 1.0f);
    FlushCache(0);
}

// Bases are printed as hexadecimal page numbers, the texture start as a byte address. Z is listed
// with the back buffer's size because the two share it.
void CPS2_FSAADisplay::Report(const char* title) {
    scePrintf("%s", title);
    scePrintf("Front:   %dx%dx%d - %x\n", muFrontW, muFrontH, muFrontBpp, muFrontBase);
    scePrintf("Back:    %dx%dx%d - %x\n", muBackW, muBackH, muBackBpp, muBackBase);
    scePrintf("Z:       %dx%dx%d - %x\n", muBackW, muBackH, muZBpp, muZBase);
    scePrintf("Mode:    %s,%s,%s\n", miOutputMode == 3 ? "PAL" : "NTSC",
              miInterlace == 1 ? "Interlaced" : "NotInterlaced",
              miFrameMode == 1 ? "Frame" : "Field");
    scePrintf("Texture: 0x%06x (%04d bytes)\n", muTextureStart, static_cast<int>(muTextureSize));
    scePrintf("\n");
}

// Keeps the video standard, interlace, background colour and brightness. The new circuit values
// are only prepared here; the display registers receive them when BlitAndFlip next calls
// writeCircuits.
int CPS2_FSAADisplay::ChangeScreenMode(int frontW, int frontH, int, int backW, int backH,
                                       int backPsm, int zPsm) {
    // Compared as stored, so the same arguments change nothing.
    int b = backPsm, z = zPsm;
    normalise(b, z);
    if (frontW == miFrontWidth && frontH == miFrontHeight && backW == miBackWidth &&
        backH == miBackHeight && b == miBackPSM && z == miZPSM) {
        return 0;
    }
    // Past the comparison the layout will change, so the current list is ended before the buffers
    // it draws into move.
    CDMA::EndDisplayList2();
    StoreModes(frontW, frontH, backW, backH, backPsm, zPsm);
    SetupFSAABuffers();
    FlushCache(0);
    SetBufferRenderStates();
    InitTexturesAndView();
    Report("---ChangeScreenMode-------------------------------\n");
    SetDownSampleSpriteToDisplay(&gs_DisplayListSprite, 1, false);
    SetDownSampleSpriteToDisplay(&gs_DisplayListSpriteOdd, 1, true);
    CRenderer::SetScreenSize(muBackW, muBackH);
    CRenderer::BeginScene();
    // The first block points the GS at the new buffers directly, and the second puts the shadow's
    // Z setting back. With the depth test on "always", the full-size sprite cannot be rejected by
    // old contents of the memory that is now the Z buffer.
    const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1];
    regBlock({{GS_FRAME_1, gsFrame(muBackBase, muBackW / 64u, muBackPsm, 0)},
              {GS_ZBUF_1, gsZbuf(muZBase, muZPsm, 0)}});
    regBlock({{GS_ZBUF_1, zbuf}, {GS_TEST_1, kTestZAlways}});
    ps2_sys_SetCurrentMapSlot(0, nullptr, -5.0f, 0);
    CDMA::AddSpriteDrawTest(0, 0, muBackW, muBackH, 0, 0x00000080u, 0);
    CRenderer::EndScene();
    CDMA::StartDisplayList();
    return 1;
}

// Stores the colour without sending anything. A clear uses it once SetDrawBufferLarge has built
// the packet again.
void CPS2_FSAADisplay::SetBackgroundColour(unsigned char r, unsigned char g, unsigned char b,
                                           unsigned char a) {
    mulBackgroundColour = gsRgbaq(r, g, b, a, GS_ONE_F);
}

// Turns the stored request into working values, then a layout, then packets. The positions come
// first because the three calls after it copy the bases.
void CPS2_FSAADisplay::SetupFSAABuffers() {
    muFrontW = static_cast<uint16_t>(miFrontWidth);
    muFrontH = static_cast<uint16_t>(miFrontHeight);
    muFrontPsm = static_cast<uint16_t>(miFrontPSM);
    muBackW = static_cast<uint16_t>(miBackWidth);
    muBackH = static_cast<uint16_t>(miBackHeight);
    muBackPsm = static_cast<uint16_t>(miBackPSM);
    muZPsm = static_cast<uint16_t>(miZPSM);
    // A 24-bit colour format would count as 32, since each pixel still takes a 32-bit word in
    // video memory.
    muFrontBpp = is16(muFrontPsm) ? 16 : 32;
    muBackBpp = is16(muBackPsm) ? 16 : 32;
    muZBpp = (muZPsm == GS_PSMZ16 || muZPsm == GS_PSMZ16S) ? 16 : muZPsm == GS_PSMZ24 ? 24 : 32;
    CalculateFrameBufferPositions();
    SetDisplayBuffer();
    SetDrawBufferLarge(static_cast<short>(muBackW), static_cast<short>(muBackH),
                       static_cast<short>(muBackPsm), static_cast<short>(muBackBase),
                       static_cast<short>(muZBase), kZTestOn, static_cast<short>(muZPsm), 0);
    SetDrawBufferSmall(static_cast<short>(muFrontW), static_cast<short>(muFrontH),
                       static_cast<short>(muFrontPsm), static_cast<short>(muFrontBase));
}

// Counts 8 KB pages, which hold 64 by 32 pixels in 32-bit formats and 64 by 64 in 16-bit ones. A
// 640 by 448 front in PSMCT16S takes 10 * 7 = 70 pages, a 32-bit back buffer of that size 10 * 14
// = 140 and a 24-bit Z buffer 140 more. The bases are then 0, 70 and 210, and textures start at
// page 350, leaving 1327104 bytes.
void CPS2_FSAADisplay::CalculateFrameBufferPositions() {
    const int front = ceilDiv(muFrontW, 64) * ceilDiv(muFrontH, is16(muFrontPsm) ? 64 : 32);
    const int back = ceilDiv(muBackW, 64) * ceilDiv(muBackH, is16(muBackPsm) ? 64 : 32);
    // Stays 0 for a Z format not listed below, so no room is set aside for it.
    int z = 0;
    if (muZPsm == GS_PSMZ32 || muZPsm == GS_PSMZ24) {
        z = ceilDiv(muBackW, 64) * ceilDiv(muBackH, 32);
    } else if (muZPsm == GS_PSMZ16 || muZPsm == GS_PSMZ16S) {
        z = ceilDiv(muBackW, 64) * ceilDiv(muBackH, 64);
    }
    muFrontBase = 0;
    muBackBase = static_cast<uint16_t>(front);
    muZBase = static_cast<uint16_t>(front + back);
    muTextureStart = static_cast<uint32_t>(front + back + z) * kPageBytes;
    // Exactly 4 MB is accepted and leaves a texture area of size 0. Beyond that the unsigned
    // subtraction below would wrap, so the program stops here.
    if (muTextureStart > GS_VRAM_BYTES) {
        scePrintf("Invalid display setup (buffers require more than 4MB (%x))\n", muTextureStart);
        halt();
    }
    muTextureSize = GS_VRAM_BYTES - muTextureStart;
}

// Computes display register values for a buffer at page 0; the caller puts in the real base. On an
// empty size or an unknown output mode, display stays 0 while the other registers are already
// filled.
void CPS2_FSAADisplay::GsSetDefDispEnv(sceGsDispEnv* env, short psm, short w, short h, short dx,
                                       short dy) {
    std::memset(env, 0, sizeof *env);
    env->pmode = 0x66;
    // Frame mode is also set whenever the output is not interlaced, as there are no separate
    // fields to read.
    const bool ffmd = miFrameMode == 1 || miInterlace == 0;
    env->smode2 = static_cast<uint64_t>(miInterlace & 1) | static_cast<uint64_t>(ffmd) << 1;
    env->dispfb =
        static_cast<uint64_t>(ceilDiv(w, 64) & 0x3F) << 9 | static_cast<uint64_t>(psm & 0x1F) << 15;
    // The width is a divisor below.
    if (w <= 0 || h <= 0) {
        return;
    }
    // Finds the smallest whole magnification that fills 2560 video clocks, stored less one. Width
    // 640 gives 3199 / 640 = 4, stored as 3, and a display width of 4 * 640 - 1 = 2559.
    const uint64_t magh = static_cast<uint64_t>((2559 + w) / w - 1);
    const uint64_t dw = (magh + 1) * static_cast<uint64_t>(w) - 1;
    // Interlaced frame mode shows each buffer line on both fields, so the window is twice as high:
    // 224 lines give 447. Other modes use h - 1.
    const uint64_t dh =
        static_cast<uint64_t>(miInterlace == 1 && miFrameMode == 1 ? 2 * h - 1 : h - 1);
    uint64_t x, y;
    if (miOutputMode == 2) {
        // dx is in buffer pixels and is scaled to video clocks; the constant added is the start of
        // the picture for this standard. The vertical start is halved without interlace, where a
        // frame has half the lines.
        x = static_cast<uint64_t>(dx) * (magh + 1) + 636;
        y = static_cast<uint64_t>(dy + (miInterlace ? 50 : 25));
    } else if (miOutputMode == 3) {
        x = static_cast<uint64_t>(dx) * (magh + 1) + 656;
        y = static_cast<uint64_t>(dy + (miInterlace ? 72 : 36));
    } else {
        scePrintf("GsDefDispEnv: No support for displaymode %d!!\n", miOutputMode);
        return;
    }
    env->display = (x & 0xFFF) | (y & 0x7FF) << 12 | (magh & 0xF) << 23 | (dw & 0xFFF) << 32 |
                   (dh & 0x7FF) << 44;
}

// Completes the default environment and copies it to both circuits. PMODE starts as 0x66; clearing
// the enables and alpha and setting the bits here gives 0xE5, which turns on circuit 1 alone and
// blends it with the background colour by a fixed alpha. At brightness 255 the value is 0xFFE5.
void CPS2_FSAADisplay::SetDisplayBuffer() {
    GsSetDefDispEnv(&mDispEnv, static_cast<short>(muFrontPsm), static_cast<short>(muFrontW),
                    static_cast<short>(muFrontH), 0, 0);
    mDispEnv.dispfb = (mDispEnv.dispfb & ~0x1FFull) | (muFrontBase & 0x1FFu);
    // The listed widths get the same magnification that GsSetDefDispEnv computes, and any other
    // width gets 3, which is right for 640.
    uint64_t magh = 3;
    switch (muFrontW) {
        case 256:
            magh = 9;
            break;
        case 320:
            magh = 7;
            break;
        case 384:
            magh = 6;
            break;
        case 512:
            magh = 4;
            break;
        default:
            break;
    }
    mDispEnv.display = (mDispEnv.display & ~(0xFull << 23)) | magh << 23;
    // The merge's alpha is the brightness as last set: a change of screen mode keeps it.
    denvG2Circuit[kPmode] =
        (mDispEnv.pmode & ~0xFF03ull) | 1u | 0x20u | 0x40u | 0x80u | uint64_t(mucBrightness) << 8;
    denvG2Circuit[kSmode2] = mDispEnv.smode2;
    denvG2Circuit[kDispfb2] = mDispEnv.dispfb;
    denvG2Circuit[kDisplay2] = mDispEnv.display;
    denvG2Circuit[kBgcolor] = mDispEnv.bgcolor;
    denvG2Circuit[kDispfb1] = mDispEnv.dispfb;
    denvG2Circuit[kDisplay1] = mDispEnv.display;
}

// Builds the packet that directs drawing to the back buffer. A tag count of 8 sends the
// environment alone; 14 adds the six clear registers lying directly behind it. PAL output takes
// the clear regardless of the argument.
void CPS2_FSAADisplay::SetDrawBufferLarge(short w, short h, short psm, short frameBase, short zBase,
                                          short zTest, short zPsm, short clear) {
    sceGsSetDefDrawEnv(&mLarge.mDraw, psm, w, h, zTest, zPsm);
    mLarge.mDraw.frame1 = (mLarge.mDraw.frame1 & ~0x1FFull) | (frameBase & 0x1FF);
    // Z writes are on exactly when a depth test is asked for.
    mLarge.mDraw.zbuf1 =
        gsZbuf(static_cast<uint64_t>(zBase), static_cast<uint64_t>(zPsm), zTest ? 0 : 1);
    const bool withClear = clear || miOutputMode == 3;
    mLarge.mTag = adTag(withClear ? 14 : 8);
    if (withClear) {
        const uint64_t bg = mulBackgroundColour;
        // The rectangle is centred on 2048 like the drawing offset. Depth 0 is the farthest value
        // here, because larger depths are nearer.
        sceGsSetDefClear(&mLarge.mClear, zTest, static_cast<short>(2048 - w / 2),
                         static_cast<short>(2048 - h / 2), w, h, bg & 0xFF, (bg >> 8) & 0xFF,
                         (bg >> 16) & 0xFF, (bg >> 24) & 0xFF, 0);
    }
}

// Used while the sprite is drawn into the front buffer. Its Z writes are masked, so the copy
// leaves the back buffer's depths untouched.
void CPS2_FSAADisplay::SetDrawBufferSmall(short w, short h, short psm, short frameBase) {
    sceGsSetDefDrawEnv(&mSmall.mDraw, psm, w, h, kZTestOn, static_cast<short>(muZPsm));
    mSmall.mDraw.frame1 = (mSmall.mDraw.frame1 & ~0x1FFull) | (frameBase & 0x1FF);
    mSmall.mDraw.zbuf1 = gsZbuf(muZBase, muZPsm, 1);
    mSmall.mTag = adTag(8);
}

// The circuit values go second so that they replace the PMODE of the plain environment, which has
// neither the brightness nor the circuit selection.
void CPS2_FSAADisplay::PutDisplayBuffer() {
    sceGsPutDispEnv(&mDispEnv);
    writeCircuits();
}

// The packet is sent from its tag on, so the clear goes with it when SetDrawBufferLarge included
// one.
void CPS2_FSAADisplay::PutDrawBufferLarge() {
    hlpTRACE2("!!! Fix Me !!!");
    hlpTRACE2("!!! Calling this will cause a hang when the next sceGsSyncPath() is called !!!");
    hlpTRACE2("!!! Anti-aliasing buffer alignment corrected !!!");
    sceGsPutDrawEnv(&mLarge.mTag);
}

// Builds a textured sprite that reads the whole back buffer and covers the whole front buffer.
// TEX0 takes its base in 256-byte blocks, hence 32 per page: page 70 becomes 2240. UV and XY carry
// four fraction bits, so a 640-pixel front runs from (2048 - 320) * 16 = 27648 to 37888. The odd
// variant turns on alpha blending and modulates: colour 128 leaves the texel as it is and alpha 64
// halves its alpha. The last write leaves the test at "greater" for whatever follows.
void CPS2_FSAADisplay::SetDownSampleSpriteToDisplay(DrawDecalSprite* packet, int filter, bool odd) {
    const uint64_t f = static_cast<uint64_t>(filter);
    const uint64_t fw = muFrontW / 2u, fh = muFrontH / 2u;
    packet->mTag = adTag(10);
    const uint64_t regs[10][2] = {
        {kTestZAlways, GS_TEST_1},
        {1u | (f & 1) << 5 | (f & 7) << 6 | 1u << 9 | 1ull << 32, GS_TEX1_1},
        {static_cast<uint64_t>(muBackBase) * 32 | static_cast<uint64_t>(muBackW / 64u) << 14 |
             static_cast<uint64_t>(muBackPsm) << 20 | 10ull << 26 | 10ull << 30 | 1ull << 34 |
             (odd ? 0ull : 1ull) << 35,
         GS_TEX0_1},
        {odd ? 0x156u : 0x116u, GS_PRIM},
        {0, GS_UV},
        {gsRgbaq(128, 128, 128, 64, GS_ONE_F), GS_RGBAQ},
        {gsXyz((2048 - fw) * 16, (2048 - fh) * 16, 0), GS_XYZ2},
        {static_cast<uint64_t>(muBackW) * 16 | static_cast<uint64_t>(muBackH) * 16 << 16, GS_UV},
        {gsXyz((2048 + fw) * 16, (2048 + fh) * 16, 0), GS_XYZ2},
        {kTestZGreater, GS_TEST_1},
    };
    std::memcpy(packet->mReg, regs, sizeof regs);
    // The DMA controller reads main memory, so the packet must not remain in the data cache.
    FlushCache(0);
}

// Draws one untextured sprite from page 0 over 1024 by 1024 pixels, which is all 4 MB when the
// back format is 32-bit. Z writes are masked, since the Z base is also page 0. The far corner lies
// beyond the scissor, which cuts the sprite to size.
void CPS2_FSAADisplay::ClearVRAM(unsigned char r, unsigned char g, unsigned char b,
                                 unsigned char a) {
    auto* packet = static_cast<DrawDecalSprite*>(hostConsoleMemalign(64, sizeof(DrawDecalSprite)));
    if (!packet) {
        scePrintf("ERROR: Not enough memory! line:(%d), file:(%s)\n", __LINE__, kTraceFile);
        halt();
    }
    packet->mTag = adTag(10);
    const uint64_t regs[10][2] = {
        {1, GS_PRMODECONT},
        {gsFrame(0, 16, muBackPsm, 0), GS_FRAME_1},
        {kZmsk, GS_ZBUF_1},
        {0, GS_XYOFFSET_1},
        {gsScissor(0, 1023, 0, 1023), GS_SCISSOR_1},
        {kTestZAlways, GS_TEST_1},
        {6, GS_PRIM},
        {gsRgbaq(r, g, b, a, GS_ONE_F), GS_RGBAQ},
        {gsXyz(0, 0, 0), GS_XYZF2},
        {gsXyz(0xFFFF, 0xFFFF, 0), GS_XYZF2},
    };
    std::memcpy(packet->mReg, regs, sizeof regs);
    sceDmaSync(mpGifChannel, 0, 0);
    // The length is in quadwords: 176 / 16 = 11, the tag and ten registers.
    sceDmaSendN(mpGifChannel, packet, sizeof(DrawDecalSprite) / 16);
    // The packet is freed only after the transfer and drawing have finished; earlier, the DMA
    // could read memory already given to someone else.
    sceGsSyncPath(0, 0);
    hostConsoleFree(packet);
}

// Takes effect at once rather than at the next flip. 255 shows the picture alone; lower values mix
// in more of the background colour.
void CPS2_FSAADisplay::ScreenBrightness(unsigned char value) {
    mucBrightness = value;
    // Kept in the circuit values too, or the next flip would undo it.
    denvG2Circuit[kPmode] = (denvG2Circuit[kPmode] & ~0xFF00ull) | static_cast<uint64_t>(value)
                                                                       << 8;
    hostRegWrite64(GS_PMODE, denvG2Circuit[kPmode]);
}

// The order of the packets matters: the small environment aims drawing at the front buffer, the
// sprite copies the back buffer there, and the large environment returns drawing to the back
// buffer. The buffers do not swap addresses, so the front base stays valid from frame to frame.
int CPS2_FSAADisplay::BlitAndFlip() {
    ++miBufferNumber;
    writeCircuits();
    CDMA::AddBlitToBuffer(&mSmall.mTag, &gs_DisplayListSprite.mTag, &mLarge.mTag);
    return 1;
}

// Leaves Z writes on and the test at "greater or equal", whatever was active before, so a caller
// that needs another test must set it again afterwards.
int CPS2_FSAADisplay::ClearZBuffer() {
    const uint64_t zbuf = CPS2_RenderState::g_ulaGsShadowRegisters[GSR_ZBUF_1] & ~kZmsk;
    regBlock({{GS_ZBUF_1, zbuf | kZmsk}, {GS_TEST_1, kTestZAlways}});
    regBlock({{GS_ZBUF_1, zbuf}});
    // With PRMODECONT at 1 the clear's primitive uses the attributes in its own PRIM; 0 is the
    // setting SetScreenMode chose for normal drawing.
    regBlock({{GS_PRMODECONT, 1}});
    CDMA::ClearZBuffer(0, 0, muBackW, muBackH);
    regBlock({{GS_PRMODECONT, 0}});
    regBlock({{GS_ZBUF_1, zbuf}});
    regBlock({{GS_ZBUF_1, zbuf}, {GS_TEST_1, kTestZGequal}});
    return 1;
}
