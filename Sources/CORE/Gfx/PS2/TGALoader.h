#pragma once
// Uncompressed TGA pictures: loading (held top row first, optionally with red and blue
// exchanged and alpha halved into the GS range) and saving; and the screen dumps and the
// screen filter that read the display's buffers back.

#include <cstdint>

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
