// The file layer's record names clash with <sys/stat.h>: its header comes first.
#include "Host/Kernel/FileIo.h"
#include "CORE/Gfx/PS2/TGALoader.h"

#include <cstring>

#include "CORE/BLib/Hlp.h"
#include "CORE/Gfx/PS2/Display.h"
#include "CORE/Gfx/PS2/GfxContextPool.h"
#include "Engines/EnginePS2/EnginePS2/PS2_BinFile.h"
#include "Host/Gs/GsRegs.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Libdma/Libdma.h"
#include "Host/Libgraph/Libgraph.h"

namespace {

constexpr int kCreateFlags = SCE_WRONLY | SCE_CREAT | SCE_TRUNC;
// Descriptor bit: the first row stored is the top one.
constexpr uint8_t kTopOrigin = 0x20;

// The added one makes 15-bit entries take two bytes, like 16-bit ones; 24 bits give 3 and 32 give
// 4.
int colourMapEntryBytes(const TGA_HEADER& h) {
    return (h.colourMapEntrySize + 1) / 8;
}

// The map length in the header counts only when the type is 1; otherwise the map is taken as
// empty.
uint32_t colourMapBytes(const TGA_HEADER& h) {
    return h.colourMapType == 1 ? uint32_t(h.colourMapLength) * colourMapEntryBytes(h) : 0;
}

uint16_t swapRedBlue16(uint16_t p) {
    // Green and the top bit stay in place while the two outer five-bit fields trade places: 0x001F
    // becomes 0x7C00.
    return uint16_t((p & 0x83E0) | (p & 0x1F) << 10 | ((p >> 10) & 0x1F));
}

// Exchanges red and blue and halves alpha, as asked, over n pixels of the given depth.
void convertPixels(uint8_t* p, uint32_t n, int bpp, bool convert, bool halveAlpha) {
    for (uint32_t i = 0; i < n; ++i) {
        if (bpp == 16) {
            if (convert) {
                // Put together from single bytes, low byte first, so the pixels need no alignment.
                uint16_t v = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
                v = swapRedBlue16(v);
                p[2 * i] = uint8_t(v);
                p[2 * i + 1] = uint8_t(v >> 8);
            }
            // 16-bit pixels have no alpha byte, so halveAlpha does nothing to them.
            continue;
        }
        uint8_t* px = p + i * uint32_t(bpp / 8);
        if (convert) {
            uint8_t t = px[0];
            px[0] = px[2];
            px[2] = t;
        }
        if (bpp == 32 && halveAlpha) {
            // 255 becomes 127, just under the 128 that the GS takes as full alpha.
            px[3] = px[3] / 2;
        }
    }
}

bool writeAll(int fd, const void* data, uint32_t size) {
    // A short write counts as failure, and an empty block succeeds without a call.
    return size == 0 || sceWrite(fd, data, int(size)) == int(size);
}

constexpr int kStripRows = 64;
constexpr uint32_t kScratchpad = 0x70000000u;

// Transfer set-ups go by DMA, so they live in static data rather than on the stack.
sceGsStoreImage gStoreImage;
sceGsLoadImage gLoadImage;

int bytesPerPixel(int psm) {
    return psm == GS_PSMCT32 || psm == GS_PSMCT24 ? 4 : 2;
}

// Reads rows [y, y + rows) of the buffer into destination.
void readRows(void* destination, int base, int y, int width, int rows, int bufferWidth, int psm) {
    // The buffer width is passed in units of 64 pixels, rounded up: 640 gives 10.
    sceGsSetDefStoreImage(&gStoreImage, short(base), short((bufferWidth + 63) / 64), short(psm), 0,
                          short(y), short(width), short(rows));
    // The set-up was just written by the CPU and is fetched by DMA, so the data cache has to be
    // written back first.
    FlushCache(0);
    sceGsExecStoreImage(&gStoreImage, destination);
}

uint8_t expand5(uint32_t v) {
    // Repeats the top bits at the bottom so that the full range is reached: 31 gives 255 and 16
    // gives 132, where a plain shift would stop at 248.
    return uint8_t((v & 31) << 3 | (v & 31) >> 2);
}

float power(float v, int n) {
    float r = 1.0f;
    while (n-- > 0) {
        r *= v;
    }
    return r;
}

// The colour curve of the screen filter, built once per run: entry i is the pixel for a
// brightest channel of i.
const uint32_t* screenModifyTable() {
    static uint32_t table[256];
    static bool built = false;
    if (!built) {
        for (int i = 0; i < 256; ++i) {
            // Entry 0 is black. Entry 127 has t = 1, where all three curves reach 255; later
            // entries go past that and are clamped to white. In between, red and blue are green
            // times a factor below one, which tints the picture green.
            const float t = float(i) / 127.0f;
            const float a = 1.0f - power(1.0f - t * t, 3);
            const float channels[3] = {255.0f * a * (1.0f - power(1.0f - power(t, 3), 3)),
                                       255.0f * a,
                                       255.0f * a * (1.0f - power(1.0f - power(t, 8), 7))};
            uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                float v = channels[c];
                v = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
                // Only the three colour bytes are filled, so the top byte of each entry is 0.
                pixel |= uint32_t(v) << (8 * c);
            }
            table[i] = pixel;
        }
        built = true;
    }
    // Copied at each call, so the result does not depend on what the scratchpad has held since the
    // last one. This overwrites its first 1024 bytes.
    std::memcpy(hostPtr(kScratchpad), table, sizeof(table));
    return hostPtr<const uint32_t>(kScratchpad);
}

} // namespace

// Keeps the bin file paused while another file is being read; the pause is lifted on success and
// failure alike. The held pointers are overwritten by a load, so Release belongs before loading
// again with the same object.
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
            // ReadOpenFile returns at its first failure and leaves its blocks where they are; they
            // are given back here.
            Release();
        }
    }
    if (bin) {
        bin->Pause(false);
    }
    return result;
}

// Checks the header against the file size before anything is allocated, then reads the colour map
// and the pixels in file order, and last puts the rows top first.
int CPS2_TGALoader::ReadOpenFile(int fd, const char* path, bool convert, bool halveAlpha) {
    const int size = sceLseek(fd, 0, SCE_SEEK_END);
    sceLseek(fd, 0, SCE_SEEK_SET);
    if (size < 18 || sceRead(fd, &mHeader, 18) != 18) {
        hlpERROR("TGA %s: no header", path);
        return 0;
    }
    // A reference to the member, not a copy: later changes to mHeader show through h.
    const TGA_HEADER& h = mHeader;
    uint32_t left = uint32_t(size - 18);
    const uint32_t mapBytes = colourMapBytes(h);
    // Computed in 64 bits, because 65535 x 65535 pixels of 4 bytes do not fit in 32.
    const uint64_t pixelBytes = uint64_t(h.width) * h.height * (h.bpp / 8);
    if (h.bpp != 16 && h.bpp != 24 && h.bpp != 32) {
        hlpERROR("TGA %s: %d bits per pixel refused", path, h.bpp);
        return 0;
    }
    // After this test the subtractions from left cannot wrap, and the row loops below stay inside
    // the pixel block.
    if (uint64_t(h.idLength) + mapBytes + pixelBytes > left) {
        hlpERROR("TGA %s: %u x %u at %d bits with %u bytes of colour map pass the file's %u", path,
                 h.width, h.height, h.bpp, mapBytes, left);
        return 0;
    }
    if (h.idLength) {
        // The ID field is not kept, so the header held says there is none.
        sceLseek(fd, 18 + h.idLength, SCE_SEEK_SET);
        // Has to come before the length is cleared, since h reads the same field.
        left -= h.idLength;
        mHeader.idLength = 0;
    }
    if (mapBytes) {
        mpColourMap = static_cast<uint8_t*>(gfxContextAlloc(int(mapBytes)));
        if (!mpColourMap || sceRead(fd, mpColourMap, int(mapBytes)) != int(mapBytes)) {
            return 0;
        }
        // Two-byte entries are kept as read; only entries of three bytes or more are converted.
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
    const uint32_t row = uint32_t(h.width) * (h.bpp / 8);
    if (h.descriptor & kTopOrigin) {
        // Rows already top first, as held; the header held says bottom first, as Save writes.
        for (uint32_t y = 0; y < h.height; ++y) {
            convertPixels(mpPixels + y * row, h.width, h.bpp, convert, halveAlpha);
        }
        mHeader.descriptor = uint8_t(h.descriptor & ~kTopOrigin);
        return 1;
    }
    // The file holds the bottom row first.
    uint8_t* top = mpPixels;
    // A picture of no rows gets bottom equal to top, so the loop does not run, and the height test
    // after it keeps the middle row step from running.
    uint8_t* bottom = mpPixels + (h.height ? h.height - 1 : 0) * row;
    // Works inwards from both ends, so each row is exchanged and converted once. With 5 rows the
    // pairs are 0 and 4, then 1 and 3.
    for (; top < bottom; top += row, bottom -= row) {
        for (uint32_t i = 0; i < row; ++i) {
            const uint8_t t = top[i];
            top[i] = bottom[i];
            bottom[i] = t;
        }
        convertPixels(top, h.width, h.bpp, convert, halveAlpha);
        convertPixels(bottom, h.width, h.bpp, convert, halveAlpha);
    }
    // An odd height leaves the pointers on the middle row, which needs no exchange but still has
    // to be converted.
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
    // The copy is allocated before the file is opened: opening truncates, so failing here leaves
    // an existing file as it was.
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
    // The held pixels are expected in the order that loading with convert gives, and this turns
    // them back. It is done on the copy so that the picture in memory stays usable. Alpha is
    // written as held, so a halved alpha is saved halved.
    convertPixels(copy, uint32_t(h.width) * h.height, h.bpp, true, false);
    // The header can go out as held, because loading has cleared the ID length and the top-first
    // bit.
    bool ok = writeAll(fd, &mHeader, sizeof(mHeader));
    if (ok && mpColourMap) {
        ok = writeAll(fd, mpColourMap, colourMapBytes(h));
    }
    // Writes the last row first, to match the bottom-first header, and stops at the first failed
    // write.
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

void StoreImage(void* destination, int base, int width, int height, int bufferWidth, int psm) {
    auto* out = static_cast<uint8_t*>(destination);
    const int rowBytes = width * bytesPerPixel(psm);
    for (int y = 0; y < height; y += kStripRows) {
        // The last strip takes what is left: 100 rows are read as 64 and 36.
        const int rows = height - y < kStripRows ? height - y : kStripRows;
        readRows(out + y * rowBytes, base, y, width, rows, bufferWidth, psm);
    }
}

int ScreenDump(CIDisplay* display, const char* path, int front) {
    if (!display) {
        return 0;
    }
    const int psm = front ? display->GetFrontBufferPSM() : display->GetBackBufferPSM();
    const int width = front ? display->GetFrontBufferWidth() : display->GetBackBufferWidth();
    const int height = front ? display->GetFrontBufferHeight() : display->GetBackBufferHeight();
    // The display's buffer pointers count GS pages, the transfer wants blocks, and a page holds 32
    // blocks.
    const int base = 32 * (front ? display->GetFrontBufferPtr() : display->GetBackBufferPtr());
    const int bits = front ? display->GetFrontBufferBPP() : display->GetBackBufferBPP();
    const int rowBytes = width * bits / 8;
    // The read-back takes whole pixels of its format, whatever the display reports.
    const int readBytes = height * width * (bits > 16 ? 4 : 2);
    auto* pixels = static_cast<uint8_t*>(gfxContextAlloc(readBytes));
    auto* out = static_cast<uint8_t*>(gfxContextAlloc(width * 3 * height));
    // A missing block gives -1 as well, so all three failures share one way out and no file is
    // created without memory for the picture.
    const int fd = pixels && out ? sceOpen(path, kCreateFlags) : -1;
    if (fd < 0) {
        gfxContextFree(out);
        gfxContextFree(pixels);
        return 0;
    }
    TGA_HEADER header{};
    header.imageType = 2;
    header.bpp = 24;
    header.width = uint16_t(width);
    header.height = uint16_t(height);
    StoreImage(pixels, base, width, height, width, psm);

    // Cleared first because the loop skips formats it does not know, which then come out black.
    std::memset(out, 0, size_t(width) * 3 * height);
    const bool fields = display->GetFrameFieldMode() == 1;
    for (int r = 0; r < height; ++r) {
        // The file is bottom row first; two fields in the buffer's halves are interleaved.
        int src = height - 1 - r;
        if (fields) {
            // With 448 rows, file row 0 takes buffer row 447, row 1 takes 223 and row 2 takes 446:
            // even rows come from the lower half and odd ones from the upper.
            src = (r & 1) ? height / 2 - 1 - r / 2 : height - 1 - r / 2;
        }
        const uint8_t* in = pixels + src * rowBytes;
        uint8_t* o = out + r * width * 3;
        for (int x = 0; x < width; ++x, o += 3) {
            if (psm == GS_PSMCT32 && bits == 32) {
                // TGA stores blue first, while PSMCT32 has red in its lowest byte.
                o[0] = in[4 * x + 2];
                o[1] = in[4 * x + 1];
                o[2] = in[4 * x];
            } else if ((psm == GS_PSMCT16 || psm == GS_PSMCT16S) && bits == 16) {
                const uint32_t p = uint32_t(in[2 * x] | in[2 * x + 1] << 8);
                // Blue is in bits 10 to 14, so it is shifted down first to become the file's first
                // byte.
                o[0] = expand5(p >> 10);
                o[1] = expand5(p >> 5);
                o[2] = expand5(p);
            }
        }
    }
    writeAll(fd, &header, sizeof(header));
    writeAll(fd, out, uint32_t(width) * 3 * height);
    sceClose(fd);
    gfxContextFree(out);
    gfxContextFree(pixels);
    return 1;
}

void ScreenModify(CIDisplay* display, char*, int) {
    if (!display) {
        return;
    }
    const uint32_t* table = screenModifyTable();
    const int psm = display->GetBackBufferPSM();
    const int width = display->GetBackBufferWidth();
    const int height = display->GetBackBufferHeight();
    const int base = 32 * display->GetBackBufferPtr();
    if (psm != GS_PSMCT32) {
        return;
    }
    // One strip of 64 rows is enough, as each is read, changed and written back before the next.
    void* block = memxAllocate(kStripRows * width * 4, nullptr, "", 0, &KELT.globalPool);
    auto* strip = static_cast<uint32_t*>(block);
    if (!strip) {
        return;
    }
    sceDmaChan* gif = sceDmaGetChan(SCE_DMA_GIF);
    for (int y = 0; y < height; y += kStripRows) {
        const int rows = height - y < kStripRows ? height - y : kStripRows;
        readRows(strip, base, y, width, rows, width, psm);
        for (int i = 0; i < rows * width; ++i) {
            const uint32_t p = strip[i];
            uint32_t brightest = p & 0xFF;
            brightest = ((p >> 8) & 0xFF) > brightest ? (p >> 8) & 0xFF : brightest;
            brightest = ((p >> 16) & 0xFF) > brightest ? (p >> 16) & 0xFF : brightest;
            // The whole pixel is replaced, alpha included; the pixel's own alpha plays no part in
            // the choice.
            strip[i] = table[brightest];
        }
        sceGsSetDefLoadImage(&gLoadImage, short(base), short((width + 63) / 64), short(psm), 0,
                             short(y), short(width), short(rows));
        // The set-up and the changed pixels may still sit in the data cache, and DMA reads memory.
        FlushCache(0);
        // The channel has to be idle before the upload starts. The second wait keeps the strip
        // untouched until it has been sent, since the next pass overwrites it and the end of the
        // loop frees it.
        sceDmaSync(gif, 0, 0);
        sceGsExecLoadImage(&gLoadImage, strip);
        sceDmaSync(gif, 0, 0);
    }
    memxFree(block, &KELT.globalPool);
}
