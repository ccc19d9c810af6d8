#pragma once
// The vertical-blank callback (frame-rate counters and the deferred hand-over of a frame's
// last display list) and the DMA bus-error handler.
#include <cstdint>

extern volatile int32_t iFPSCounter;
extern volatile int32_t iNumFrames;
extern volatile int32_t iCurrentFPS;

// Installs the vertical-blank callback and takes the display's vertical blanks per second;
// returns 1.
int SetUpInterrupts();
int ISR_VBlank(int cause);
int DMAC_BEISHandler(int cause);
