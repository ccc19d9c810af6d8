#pragma once
// The project's own HUD art: one sheet per effect word of the game manager's table, each a
// paletted picture with a region table, made in code. Every region is a simple picture of its
// own (frames as outlines, fills as gradients, segments, rings, arrows, discs, faces), placeholders
// carry their region number stamped in the pixel font, so a person can tell the pieces apart on
// screen and a pixel check can find them by their colours.
//
// Words 0 (glows, smoke, vignette, the laser wall's bar), 1 (bars: the alert gauge, the static
// band, the monitor's scan line; the text cursor, the scanner's vignette, the show-object meter's
// bars, the scope's centre mark), 9 (the weapons' and devices' icons, one numbered picture a
// slot), 10 (icons, footprints, flashes, markers, the combo dial), 11 (the infrared view's
// vignette), 13 (the stick gestures' arrows), 14 (the gauges' frames and fills, the battery
// segment, the timer and alert frames, the combo clock, the boss's bar and faces, the incoming
// call), 15 (the retinal scanner's and the scope's frame pieces, the widgets' frame border) and
// 16 (the menus: the message box's frame, the controller buttons, the widgets' bullets, plate,
// plate middle and panel).

#include <cstdint>
#include <vector>

#include "CORE/Gdb/Gdb.h"
#include "support/GdbBuilder.h"

class TextureBankBuilder;

struct HudSheet {
    int word = 0;
    int width = 0;
    int height = 0;
    // 256 entries 0xRRGGBBAA, alpha 0 (clear) to 255 (opaque); entry 0 is clear.
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels; // width x height indices, rows top to bottom
    std::vector<sGDBMAP_REGION> regions;
};

// The words that have a sheet, and each one's sheet.
const std::vector<int>& hudArtWords();
HudSheet hudArtSheet(int word);

// The colour (0xRRGGBB, opaque) the HUD's pieces mostly show, for pixel checks: the life
// gauge's frame, the battery's frame, the alert frame, the countdown's frame.
constexpr uint32_t kHudArtLife = 0x28DCC8;
constexpr uint32_t kHudArtBattery = 0x3C78FF;
constexpr uint32_t kHudArtAlert = 0xBE50FF;
constexpr uint32_t kHudArtTimer = 0xFFB428;

// The sheet's database entry over a level's texture bank (the picture goes into the bank).
GdbChunks hudArtBankEntry(TextureBankBuilder& bank, int word);
// The sheet as a database map whose pixels, palette and regions live in the caller's buffers
// (console memory), for building a map slot directly.
sGDBMAP hudArtMap(const HudSheet& sheet, uint8_t* pixels, uint8_t* palette,
                  sGDBMAP_REGION* regions);
