#pragma once
// The level's loading-screen picture, written straight into video memory so that it stays
// on screen while the level loads.

#include <cstdint>

class CIDisplay;

// Bytes of the caller's working buffer: the file goes to its start, the 16-bit picture to
// its second half.
constexpr uint32_t LOADSCR_BUFFER_BYTES = 4194304;

// Shows "LOADSCR.TGA" from the folder of the level whose image path is given; a missing or
// short file leaves the screen black.
void LoadLoadingScreen(CIDisplay* display, const char* imagePath, uint8_t* buffer);
// Copies a picture into the frame buffer at the block address, 64 lines at a time. Rows
// wider than the buffer are cut to its width.
void InstallImageToScreen(void* data, int block, int width, int height, int sourceWidth, int psm);
