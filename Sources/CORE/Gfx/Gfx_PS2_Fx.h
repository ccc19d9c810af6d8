#pragma once
// Full-screen effects of the platform context: render to texture and the screen blur, plasma
// maps, special vision, and GS registers written outside the frame's display list.

#include <cstdint>

// Set while the screen grab of a blur is pending.
extern int bGrabScreen;
// The map slot of the last RTT_PrepForRender, and FRAME_1 as it was before it.
extern int gRTTMapSlot;
extern uint64_t biGSRFRameSave;
// 1 when no blur grab is pending or being shown, so the render-to-texture area is free.
int ps2_sys_IsRTTOK();
// The texture object the grabs into the render-to-texture area and its binding go through.
class CPS2_Texture;
CPS2_Texture& gfxRttArea();

// Plasma maps: 8-bit midpoint-displacement noise, values 1 to 255.
extern uint32_t _rtt_PlasmaSeed;
// A value from lo to hi.
int plasmaRandom(int lo, int hi);
int plasmaClamp(short v);
int plasmaGetPix8(unsigned char* buf, unsigned short w, unsigned short x, unsigned short y);
// Writes only a pixel that is still 0.
void plasmaSetPix8(unsigned char* buf, unsigned short w, unsigned short x, unsigned short y,
                   unsigned char value);
void plasmaSubDivide(unsigned char* buf, unsigned short w, unsigned int amplitude,
                     unsigned short x0, unsigned short y0, unsigned short x1, unsigned short y1);
// Fills w x h bytes; sizes outside 1..65535 leave the buffer alone.
void plasmaBuild(unsigned char* buf, int w, int h, int seed, unsigned int amplitude);

// The night and thermal vision overlay over the frame drawn so far.
void gfxDrawSpecialVision();
// Hooks of effects this platform does not draw.
void gfxStencilTestValue(unsigned char, unsigned char);
void gfxStencilNoop();
struct sQENOBJECT;
void gfxDrawDelMorMeshStealEffect(sQENOBJECT*, float);

struct alignas(16) QWdata {
    uint64_t lo, hi;
};
// One A+D write sent to the GS at once on the GIF channel; waits for the transfer, so never
// while a display list runs on that path.
void SetGSRegister(uint32_t reg, uint64_t value);
// A GIF tag of A+D writes with EOP and NLOOP 0, for the caller to fill.
void EasyPktResetGIFTag(QWdata* p);
// Sends the GIF packet at p (tag and data) on the GIF channel without waiting.
void EasyPktSendToGS(QWdata* p);
