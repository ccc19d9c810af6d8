#pragma once
// Uncompressed TGA pictures: loading (held top row first, optionally with red and blue
// exchanged and alpha halved into the GS range) and saving; and the screen dumps and the
// screen filter that read the display's buffers back.

#include <cstdint>

class CIDisplay;

#pragma pack(push, 1)
struct TGA_HEADER {
    uint8_t idLength;
    uint8_t colourMapType; // 1: a colour map follows the header
    uint8_t imageType;     // 2: uncompressed true colour
    uint16_t firstEntry;
    uint16_t colourMapLength;   // entries
    uint8_t colourMapEntrySize; // bits
    uint16_t xOrigin;
    uint16_t yOrigin;
    uint16_t width;
    uint16_t height;
    uint8_t bpp; // 16, 24 or 32
    uint8_t descriptor;
};
#pragma pack(pop)
static_assert(sizeof(TGA_HEADER) == 18);

class CPS2_TGALoader {
public:
    CPS2_TGALoader() : mHeader{}, mpPixels(nullptr), mpColourMap(nullptr) {}

    // Reads a 16-, 24- or 32-bit picture (and its colour map) into blocks of the graphics
    // context's pool. convert exchanges red and blue; halveAlpha halves the alpha of 32-bit
    // pixels and 4-byte colour map entries. Returns 1, or 0 with nothing held when the file
    // cannot be opened, its header does not fit the file or memory cannot be had.
    int Load(const char* path, int convert, int halveAlpha);
    // Writes a 16- or 32-bit picture (others return 0 and create no file); 1 on success.
    int Save(const char* path);
    void Release();

private:
    int ReadOpenFile(int fd, const char* path, bool convert, bool halveAlpha);

public:
    TGA_HEADER mHeader;
    uint8_t* mpPixels;
    uint8_t* mpColourMap;
};

// Writes the display's back buffer (front = 0) or front buffer as a 24-bit TGA file, bottom
// row first. PSMCT32 and PSMCT16(S) buffers are converted; others give black pixels. Returns
// 1, or 0 (nothing written) for a null display, a file that cannot be created or memory that
// cannot be had.
int ScreenDump(CIDisplay* display, const char* path, int front);
// Reads the width x height rectangle at the origin of the buffer at the block address (buffer
// width in pixels) back into destination, 64 rows at a time; 4 bytes a pixel for PSMCT32 and
// PSMCT24, 2 otherwise.
void StoreImage(void* destination, int base, int width, int height, int bufferWidth, int psm);
// Re-colours the display's 32-bit back buffer in place through a fixed colour curve, by the
// brightest channel of each pixel.
void ScreenModify(CIDisplay* display, char*, int);
