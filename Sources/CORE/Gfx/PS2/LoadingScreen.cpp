/*
 * Reads a level's 24-bit picture into the first half of the caller's buffer, converts it to 16-bit
 * rows in the second half and uploads these to the front and back frame buffers. Both are blanked
 * before the file is opened, so a return after that leaves them black. The back buffer is filled
 * before PAL rewrites the same rows for the front buffer, so the order of the installs matters.
 */
#include "CORE/Gfx/PS2/LoadingScreen.h"

#include <cstdio>
#include <cstring>

// The file layer's record names clash with <sys/stat.h>: its header comes early.
#include "Host/Kernel/FileIo.h"

#include "CORE/Gfx/PS2/Display.h"
#include "Engines/EnginePS2/EnginePS2/PS2_System.h"
#include "Host/Kernel/Kernel.h"
#include "Host/Libgraph/Libgraph.h"

namespace {

constexpr uint32_t kFileBytes = 2097152; // the file's half of the buffer
constexpr int kWidth = 640;
constexpr int kShownLines = 448;
constexpr int kFileLines = 464;
constexpr int kFileLineBytes = kWidth * 3;
constexpr int kHeaderBytes = 18;
// 18 + 464 * 1920 = 890898 bytes; a read that returns fewer is refused.
constexpr uint32_t kFullPicture = kHeaderBytes + kFileLines * kFileLineBytes;
constexpr int kPalLines = 512;
constexpr int kPalOffset = 32;
constexpr int kPieceLines = 64;

// Keeps the top five bits of each colour, with red lowest and the top bit clear: white gives
// 0x7FFF, pure red 0x001F.
uint16_t toPixel16(const uint8_t* bgr) {
    return uint16_t((bgr[2] >> 3) | (bgr[1] >> 3) << 5 | (bgr[0] >> 3) << 10);
}

// Rows of one piece packed to the buffer's width when the source is wider.
uint8_t gPiece[kPieceLines * kWidth * 4];

} // namespace

void InstallImageToScreen(void* data, int block, int width, int height, int sourceWidth, int psm) {
    const int bytesPerPixel = psm == 0 || psm == 1 ? 4 : 2;
    const int dbw = width / 64;
    const int sentWidth = sourceWidth > width ? width : sourceWidth;
    const auto* from = static_cast<const uint8_t*>(data);
    static sceGsLoadImage load;
    // A height of 448 goes in seven pieces of 64 lines; a height of 100 goes as 64 and then 36.
    for (int done = 0; done < height;) {
        const int lines = height - done < kPieceLines ? height - done : kPieceLines;
        const void* piece = from;
        // A row past the buffer's width would land in the rows below it, or past the buffer.
        if (sentWidth < sourceWidth) {
            for (int r = 0; r < lines; ++r) {
                std::memcpy(gPiece + size_t(r) * sentWidth * bytesPerPixel,
                            from + size_t(r) * sourceWidth * bytesPerPixel,
                            size_t(sentWidth) * bytesPerPixel);
            }
            piece = gPiece;
        }
        sceGsSetDefLoadImage(&load, short(block), short(dbw), short(psm), 0, short(done),
                             short(sentWidth), short(lines));
        // The transfer reads main memory, so pixels still in the data cache have to be written
        // back first.
        FlushCache(0);
        sceGsExecLoadImage(&load, piece);
        // Steps by whole source rows, even when only part of each row was sent.
        from += size_t(lines) * sourceWidth * bytesPerPixel;
        done += lines;
    }
}

void LoadLoadingScreen(CIDisplay* display, const char* imagePath, uint8_t* buffer) {
    const char* slash = imagePath ? std::strrchr(imagePath, '\\') : nullptr;
    if (!slash || !display || !buffer) {
        return;
    }
    char path[256];
    // The picture's name replaces whatever follows the last backslash: "A\B\C.TGA" gives
    // "A\B\LOADSCR.TGA". The ";1" is the version suffix of file names on an ISO 9660 disc.
    const int written = std::snprintf(path, sizeof(path), "%.*s\\LOADSCR.TGA%s",
                                      int(slash - imagePath), imagePath, g_CurrentPath ? ";1" : "");
    if (written < 0 || size_t(written) >= sizeof(path)) {
        return;
    }
    const bool pal = DV_Version_Type == 1;
    uint8_t* picture = buffer + kFileBytes;
    auto* pixels = reinterpret_cast<uint16_t*>(picture);
    std::memset(picture, 0, size_t(kWidth) * (pal ? kPalLines : kShownLines) * 2);

    display->GetFrontBufferBPP();
    display->GetBackBufferBPP();
    auto installFront = [&] {
        // A frame buffer pointer counts pages and the upload takes blocks, 32 to a page.
        InstallImageToScreen(picture, display->GetFrontBufferPtr() * 32,
                             display->GetFrontBufferWidth(), display->GetFrontBufferHeight(),
                             kWidth, display->GetFrontBufferPSM());
    };
    auto installBack = [&] {
        InstallImageToScreen(picture, display->GetBackBufferPtr() * 32,
                             display->GetBackBufferWidth(), display->GetBackBufferHeight(), kWidth,
                             display->GetBackBufferPSM());
    };
    installFront();
    installBack();

    const int fd = sceOpen(path, SCE_RDONLY);
    if (fd < 0) {
        return;
    }
    const int size = sceLseek(fd, 0, SCE_SEEK_END);
    sceLseek(fd, 0, SCE_SEEK_SET);
    // The file has the first half of the buffer and the picture the second: a larger file
    // is not a loading screen.
    const int got = size >= 0 && uint32_t(size) <= kFileBytes ? sceRead(fd, buffer, size) : -1;
    sceClose(fd);
    if (got < 0 || uint32_t(got) < kFullPicture) {
        return;
    }

    const uint8_t* lines = buffer + kHeaderBytes;
    for (int r = 0; r < kShownLines; ++r) {
        const uint8_t* src = lines + size_t(kFileLines - 1 - r) * kFileLineBytes;
        uint16_t* dst = pixels + size_t(r) * kWidth;
        for (int x = 0; x < kWidth; ++x) {
            dst[x] = toPixel16(src + 3 * x);
        }
    }
    installBack();
    if (pal) {
        // Letterboxed: no part of the unsqueezed picture above it.
        std::memset(picture, 0, size_t(kWidth) * kPalOffset * 2);
        for (int r = 0; r < kShownLines; ++r) {
            const uint8_t* src = lines + size_t(kFileLines - 1 - r) * kFileLineBytes;
            uint16_t* dst = pixels + size_t(r + kPalOffset) * kWidth;
            for (int x = 0, out = 0; x < kWidth; ++x) {
                if (x % 5 != 4) {
                    dst[out++] = toPixel16(src + 3 * x);
                }
            }
        }
    }
    installFront();
}
