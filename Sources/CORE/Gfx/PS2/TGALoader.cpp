// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/TGALoader.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "Engines/EnginePS2/EnginePS2/PS2_BinFile.h"

namespace {

constexpr int kCreateFlags = SCE_WRONLY | SCE_CREAT | SCE_TRUNC;

int colourMapEntryBytes(const TGA_HEADER& h) {
    return (h.colourMapEntrySize + 1) / 8;
}

uint32_t colourMapBytes(const TGA_HEADER& h) {
    return h.colourMapType == 1 ? uint32_t(h.colourMapLength) * colourMapEntryBytes(h) : 0;
}

uint16_t swapRedBlue16(uint16_t p) {
    return uint16_t((p & 0x83E0) | (p & 0x1F) << 10 | ((p >> 10) & 0x1F));
}

// Exchanges red and blue and halves alpha, as asked, over n pixels of the given depth.
void convertPixels(uint8_t* p, uint32_t n, int bpp, bool convert, bool halveAlpha) {
    for (uint32_t i = 0; i < n; ++i) {
        if (bpp == 16) {
            if (convert) {
                uint16_t v = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
                v = swapRedBlue16(v);
                p[2 * i] = uint8_t(v);
                p[2 * i + 1] = uint8_t(v >> 8);
            }
            continue;
        }
        uint8_t* px = p + i * uint32_t(bpp / 8);
        if (convert) {
            uint8_t t = px[0];
            px[0] = px[2];
            px[2] = t;
        }
        if (bpp == 32 && halveAlpha) {
            px[3] = px[3] / 2;
        }
    }
}

bool writeAll(int fd, const void* data, uint32_t size) {
    return size == 0 || sceWrite(fd, data, int(size)) == int(size);
}

} // namespace

int CPS2_TGALoader::Load(const char* path, int convert, int halveAlpha) {
    CPS2BinFile* bin = gp_BinFile;
    if (bin) {
        bin->Pause(true);
    }
    int result = 0;
    const int fd = sceOpen(path, SCE_RDONLY);
    if (fd >= 0) {
        result = ReadOpenFile(fd, path, convert != 0, halveAlpha != 0);
        sceClose(fd);
        if (!result) {
            Release();
        }
    }
    if (bin) {
        bin->Pause(false);
    }
    return result;
}

int CPS2_TGALoader::ReadOpenFile(int fd, const char* path, bool convert, bool halveAlpha) {
    const int size = sceLseek(fd, 0, SCE_SEEK_END);
    sceLseek(fd, 0, SCE_SEEK_SET);
    if (size < 18 || sceRead(fd, &mHeader, 18) != 18) {
        hlpERROR("TGA %s: no header", path);
        return 0;
    }
    const TGA_HEADER& h = mHeader;
    uint32_t left = uint32_t(size - 18);
    const uint32_t mapBytes = colourMapBytes(h);
    const uint64_t pixelBytes = uint64_t(h.width) * h.height * (h.bpp / 8);
    if (h.bpp != 16 && h.bpp != 24 && h.bpp != 32) {
        hlpERROR("TGA %s: %d bits per pixel refused", path, h.bpp);
        return 0;
    }
    if (uint64_t(h.idLength) + mapBytes + pixelBytes > left) {
        hlpERROR("TGA %s: %u x %u at %d bits with %u bytes of colour map pass the file's %u", path,
                 h.width, h.height, h.bpp, mapBytes, left);
        return 0;
    }
    if (h.idLength) {
        // The ID field is not kept, so the header held says there is none.
        sceLseek(fd, 18 + h.idLength, SCE_SEEK_SET);
        left -= h.idLength;
        mHeader.idLength = 0;
    }
    if (mapBytes) {
        mpColourMap = static_cast<uint8_t*>(gfxContextAlloc(int(mapBytes)));
        if (!mpColourMap || sceRead(fd, mpColourMap, int(mapBytes)) != int(mapBytes)) {
            return 0;
        }
        if (colourMapEntryBytes(h) >= 3) {
            convertPixels(mpColourMap, h.colourMapLength, 8 * colourMapEntryBytes(h), convert,
                          halveAlpha);
        }
        left -= mapBytes;
    }
    // The rest of the file is read whole, as the pixels.
    mpPixels = static_cast<uint8_t*>(gfxContextAlloc(int(left)));
    if (!mpPixels || sceRead(fd, mpPixels, int(left)) != int(left)) {
        return 0;
    }
    // The file holds the bottom row first.
    const uint32_t row = uint32_t(h.width) * (h.bpp / 8);
    uint8_t* top = mpPixels;
    uint8_t* bottom = mpPixels + (h.height ? h.height - 1 : 0) * row;
    for (; top < bottom; top += row, bottom -= row) {
        for (uint32_t i = 0; i < row; ++i) {
            const uint8_t t = top[i];
            top[i] = bottom[i];
            bottom[i] = t;
        }
        convertPixels(top, h.width, h.bpp, convert, halveAlpha);
        convertPixels(bottom, h.width, h.bpp, convert, halveAlpha);
    }
    if (top == bottom && h.height) {
        convertPixels(top, h.width, h.bpp, convert, halveAlpha);
    }
    return 1;
}

int CPS2_TGALoader::Save(const char* path) {
    const TGA_HEADER& h = mHeader;
    if ((h.bpp != 16 && h.bpp != 32) || !mpPixels) {
        return 0;
    }
    const uint32_t row = uint32_t(h.width) * (h.bpp / 8);
    const uint64_t bytes = uint64_t(row) * h.height;
    uint8_t* copy = static_cast<uint8_t*>(gfxContextAlloc(bytes <= 0x7FFFFFFF ? int(bytes) : 0));
    if (!copy) {
        return 0;
    }
    const int fd = sceOpen(path, kCreateFlags);
    if (fd < 0) {
        gfxContextFree(copy);
        return 0;
    }
    std::memcpy(copy, mpPixels, size_t(bytes));
    convertPixels(copy, uint32_t(h.width) * h.height, h.bpp, true, false);
    bool ok = writeAll(fd, &mHeader, sizeof(mHeader));
    if (ok && mpColourMap) {
        ok = writeAll(fd, mpColourMap, colourMapBytes(h));
    }
    for (int y = h.height - 1; ok && y >= 0; --y) {
        ok = writeAll(fd, copy + uint32_t(y) * row, row);
    }
    gfxContextFree(copy);
    sceClose(fd);
    return ok ? 1 : 0;
}

void CPS2_TGALoader::Release() {
    gfxContextFree(mpPixels);
    gfxContextFree(mpColourMap);
}
