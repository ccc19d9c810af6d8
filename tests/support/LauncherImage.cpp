#include "support/LauncherImage.h"

#include <vector>

#include "support/GdbBuilder.h"
#include "support/PixelFont.h"

namespace {

constexpr int kSide = 64; // every background piece, stretched over its rectangle

// Where the launcher draws the six pieces of a background, in map order.
struct Piece {
    int x, y, width, height;
};
constexpr Piece kPieces[6] = {{0, 0, 258, 258},   {256, 0, 258, 258},   {512, 0, 129, 258},
                              {0, 257, 258, 256}, {256, 257, 258, 256}, {512, 257, 129, 256}};

// A native map whose index i is the colour from dark to light at i / 255; shade gives each
// screen point its index. Both backgrounds keep red low, so text stands out from them.
template <class Shade>
std::vector<uint8_t> picture(int width, int height, uint32_t dark, uint32_t light,
                             const Piece& piece, Shade shade) {
    std::vector<uint8_t> out = {1, 0, 0, 0};
    for (int i = 0; i < 256; ++i) {
        for (int shift : {0, 8, 16}) { // blue, green, red
            const int a = int(dark >> shift & 0xFF), b = int(light >> shift & 0xFF);
            out.push_back(uint8_t(a + (b - a) * i / 255));
        }
        out.push_back(255);
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out.push_back(uint8_t(
                shade(piece.x + x * piece.width / width, piece.y + y * piece.height / height)));
        }
    }
    return out;
}

// Title: light at the top, darker down the screen, with diagonal bands.
int titleShade(int x, int y) {
    return 200 - y * 160 / 512 + ((x + y) / 40 % 2 ? 30 : 0);
}
// List: a dark panel behind the ten rows, a soft ramp around it.
int listShade(int x, int y) {
    if (x >= 70 && x < 420 && y >= 110 && y < 276) {
        return 20;
    }
    return 90 + x * 100 / 640;
}

GdbChunks mapEntry(int width, int height, std::vector<uint8_t> native) {
    return gdbMapEntry({.width = int16_t(width), .height = int16_t(height), .native = native});
}

} // namespace

std::string sampleLauncherImage() {
    std::vector<std::pair<std::string, GdbChunks>> loads;
    const Piece whole{0, 0, 640, 512};
    loads.emplace_back(
        "fx_blank",
        mapEntry(16, 16, picture(16, 16, 0xFFFFFF, 0xFFFFFF, whole, [](int, int) { return 0; })));
    for (int i = 0; i < 6; ++i) {
        loads.emplace_back(
            "ld_main_" + std::to_string(i),
            mapEntry(kSide, kSide,
                     picture(kSide, kSide, 0x040810, 0x206070, kPieces[i], listShade)));
    }
    for (int i = 0; i < 6; ++i) {
        loads.emplace_back(
            "ld_start_" + std::to_string(i),
            mapEntry(kSide, kSide,
                     picture(kSide, kSide, 0x081020, 0x3070B0, kPieces[i], titleShade)));
    }
    loads.emplace_back("press_start32",
                       mapEntry(32, 32, picture(32, 32, 0x000000, 0xFFFFFF, whole, [](int x, int) {
                                    return x * 255 / 640;
                                })));
    for (const char* font : {"FONTMENU_M", "FONTCOMBO", "FONT_JAP1", "FONT_JAP2", "FONT_JAP3"}) {
        loads.emplace_back(font, pixelFontEntry());
    }
    loads.emplace_back("MENUMUSIC", gdbSoundEntry(256));

    std::vector<GdbIndexEntry> index;
    for (const auto& [name, entry] : loads) {
        index.push_back(
            {name, name == "MENUMUSIC" ? uint32_t(GDB_TYPE_SND) : uint32_t(GDB_TYPE_MAP)});
    }
    GdbBuilder db;
    db.index(index);
    for (const auto& [name, entry] : loads) {
        db.load(name, entry);
    }
    const std::vector<uint8_t> image = db.image().build();
    return std::string(image.begin(), image.end());
}
