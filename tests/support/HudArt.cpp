#include "support/HudArt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "CORE/Gfx/PS2/MapSlot.h"
#include "support/LevelImage.h"
#include "support/PixelFont.h"
#include "support/SampleParticles.h"

namespace {

// Palette: 0 clear; 14 hues of 16 shades each (1 + 16 hue + shade); white at 16 alphas
// (225 + level); black at 15 alphas (241 + level).
enum Hue : int {
    kWhite,
    kTeal,
    kRed,
    kGreen,
    kBlue,
    kAmber,
    kPurple,
    kYellow,
    kOrange,
    kCyan,
    kMagenta,
    kGrey,
    kBrown,
    kLime,
    kHues
};
constexpr uint32_t kHueRgb[kHues] = {0xFFFFFF,     kHudArtLife,  0xE62828, 0x3CDC3C, kHudArtBattery,
                                     kHudArtTimer, kHudArtAlert, 0xFFF03C, 0xFF8C1E, 0x50E6FF,
                                     0xFF3CC8,     0xA0A0A0,     0xA06432, 0xAAFF3C};
constexpr int kShades = 16;
constexpr uint8_t kClear = 0;
constexpr int kWhiteAlpha = 1 + kHues * kShades; // 225
constexpr int kBlackAlpha = kWhiteAlpha + 16;    // 241

uint8_t shade(int hue, int level) {
    return uint8_t(1 + hue * kShades + std::clamp(level, 0, kShades - 1));
}
uint8_t full(int hue) {
    return shade(hue, kShades - 1);
}
// White (or black) at an opacity 0..1.
uint8_t whiteAt(float a) {
    return uint8_t(kWhiteAlpha + std::clamp(int(a * 15.99f), 0, 15));
}
uint8_t blackAt(float a) {
    const int level = std::clamp(int(a * 15.99f), 0, 15);
    return level == 0 ? kClear : uint8_t(kBlackAlpha + level - 1);
}

std::vector<uint32_t> palette() {
    std::vector<uint32_t> p(256, 0);
    for (int h = 0; h < kHues; ++h) {
        for (int l = 0; l < kShades; ++l) {
            const float k = 0.25f + 0.75f * float(l) / float(kShades - 1);
            uint32_t rgb = 0;
            for (int shift : {16, 8, 0}) {
                rgb |= uint32_t(std::lround(float((kHueRgb[h] >> shift) & 0xFF) * k)) << shift;
            }
            p[size_t(1 + h * kShades + l)] = rgb << 8 | 0xFF;
        }
    }
    for (int l = 0; l < 16; ++l) {
        p[size_t(kWhiteAlpha + l)] = 0xFFFFFF00u | uint32_t((l + 1) * 255 / 16);
    }
    for (int l = 0; l < 15; ++l) {
        p[size_t(kBlackAlpha + l)] = uint32_t((l + 2) * 255 / 16);
    }
    return p;
}

// One region's picture, drawn in its own coordinates.
class Cell {
public:
    Cell(std::vector<uint8_t>& px, int stride, int x0, int y0, int w, int h)
        : w(w), h(h), px_(px), stride_(stride), x0_(x0), y0_(y0) {}
    void set(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) {
            px_[size_t((y0_ + y) * stride_ + x0_ + x)] = c;
        }
    }
    void fill(int x, int y, int fw, int fh, uint8_t c) {
        for (int j = y; j < y + fh; ++j) {
            for (int i = x; i < x + fw; ++i) {
                set(i, j, c);
            }
        }
    }
    // Which edges: 1 top, 2 bottom, 4 left, 8 right.
    void frame(int t, uint8_t c, unsigned edges = 15) {
        if (edges & 1) {
            fill(0, 0, w, t, c);
        }
        if (edges & 2) {
            fill(0, h - t, w, t, c);
        }
        if (edges & 4) {
            fill(0, 0, t, h, c);
        }
        if (edges & 8) {
            fill(w - t, 0, t, h, c);
        }
    }
    void hgrad(int hue, int from = 4) {
        for (int i = 0; i < w; ++i) {
            fill(i, 0, 1, h, shade(hue, from + (kShades - 1 - from) * i / std::max(1, w - 1)));
        }
    }
    void vgrad(int hue, int from = 4) {
        for (int j = 0; j < h; ++j) {
            fill(0, j, w, 1, shade(hue, from + (kShades - 1 - from) * j / std::max(1, h - 1)));
        }
    }
    // A disc whose colour depends on the distance from its centre (0 centre, 1 rim).
    void disc(const std::function<uint8_t(float)>& at) {
        const float cx = float(w) / 2.0f, cy = float(h) / 2.0f, r = std::min(cx, cy);
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const float d = std::hypot(float(i) + 0.5f - cx, float(j) + 0.5f - cy) / r;
                if (d <= 1.0f) {
                    set(i, j, at(d));
                }
            }
        }
    }
    void line(float ax, float ay, float bx, float by, int thick, uint8_t c) {
        const int steps = int(std::max(std::fabs(bx - ax), std::fabs(by - ay))) * 2 + 1;
        for (int s = 0; s <= steps; ++s) {
            const float t = float(s) / float(steps);
            fill(int(ax + (bx - ax) * t) - thick / 2, int(ay + (by - ay) * t) - thick / 2, thick,
                 thick, c);
        }
    }
    // Each of the font's dots a square of `scale` texels.
    void label(int x, int y, const std::string& text, uint8_t c, int scale = 1) {
        for (size_t k = 0; k < text.size(); ++k) {
            for (int gy = 0; gy < 8; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    if (pixelFontInk(text[k], gx, gy)) {
                        fill(x + (int(k) * 6 + gx) * scale, y + gy * scale, scale, scale, c);
                    }
                }
            }
        }
    }
    // A labelled tile: the region's number on a dark plate in a grey frame.
    void placeholder(int number) {
        fill(0, 0, w, h, blackAt(0.5f));
        frame(1, full(kGrey));
        const std::string n = std::to_string(number);
        label((w - int(n.size()) * 6 + 1) / 2, (h - 8) / 2, n, shade(kGrey, 12));
    }

    int w, h;

private:
    std::vector<uint8_t>& px_;
    int stride_, x0_, y0_;
};

struct Piece {
    int w, h;
    std::function<void(Cell&)> paint; // null: a numbered placeholder
};

using Pieces = std::vector<Piece>;

Piece tile(int side = 16) {
    return {side, side, nullptr};
}

// A soft white disc, opaque at the centre.
Piece glow(int side) {
    return {side, side, [](Cell& c) { c.disc([](float d) { return whiteAt(1.0f - d * d); }); }};
}

Pieces word0() {
    Pieces p(22, tile());
    // The particles' shapes; their soft discs are the glows below.
    for (int region : {3, 4, 6, 12, 13, 14, 15, 16, 18, 19}) {
        p[size_t(region)] = {kParticleSheetCell, kParticleSheetCell, [region](Cell& c) {
                                 const float half = float(kParticleSheetCell) / 2.0f;
                                 for (int j = 0; j < c.h; ++j) {
                                     for (int i = 0; i < c.w; ++i) {
                                         const float a =
                                             particleShape(region, float(i) + 0.5f - half,
                                                           float(j) + 0.5f - half);
                                         c.set(i, j, a > 0.0f ? whiteAt(a) : kClear);
                                     }
                                 }
                             }};
    }
    p[0] = glow(32);
    p[7] = {32, 32, [](Cell& c) { c.disc([](float d) { return whiteAt(0.8f * (1.0f - d)); }); }};
    p[11] = glow(64);
    // A quarter of the vignette: dark in the screen's corner (the picture's top left).
    p[17] = {64, 64, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     for (int i = 0; i < c.w; ++i) {
                         const float d = std::hypot(float(i), float(j)) / 64.0f;
                         c.set(i, j, blackAt(std::max(0.0f, 1.0f - d)));
                     }
                 }
             }};
    p[20] = glow(32);
    p[21] = {32, 16, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const float d = std::fabs(float(j) + 0.5f - 8.0f) / 8.0f;
                     c.fill(0, j, c.w, 1, whiteAt(1.0f - d));
                 }
             }};
    // The laser wall's bar, scrolled up its panels: a narrow band of light across the middle.
    p.resize(24, tile());
    p[23] = {32, 32, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const float d = std::fabs(float(j) + 0.5f - 16.0f) / 16.0f;
                     c.fill(0, j, c.w, 1, d < 0.35f ? whiteAt(1.0f - d / 0.35f) : kClear);
                 }
             }};
    return p;
}

Pieces word1() {
    Pieces p(13, tile());
    // The alert gauge, tinted by its level's colour.
    p[5] = {56, 8, [](Cell& c) {
                c.hgrad(kWhite, 8);
                c.frame(1, shade(kWhite, 6));
            }};
    // The static band, bright along its middle.
    p[12] = {64, 60, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const float d = std::fabs(float(j) + 0.5f - 30.0f) / 30.0f;
                     c.fill(0, j, c.w, 1, whiteAt(0.6f * (1.0f - d)));
                 }
             }};
    // The monitor's side bands and scan line: a soft bar, brightest along its middle.
    p.resize(26, tile());
    // The text cursor: a plain white block with a darker edge on its left.
    p[14] = {16, 16, [](Cell& c) {
                 c.fill(0, 0, c.w, c.h, full(kWhite));
                 c.fill(0, 0, 3, c.h, whiteAt(0.5f));
             }};
    p[25] = {32, 16, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const float d = std::fabs(float(j) + 0.5f - 8.0f) / 8.0f;
                     c.fill(0, j, c.w, 1, whiteAt(0.7f * (1.0f - d * d)));
                 }
             }};
    // The scanner's vignette, a quarter of the screen: clear round the middle (the picture's
    // bottom right), darkening towards the screen's corner.
    p.push_back({64, 48, [](Cell& c) {
                     for (int j = 0; j < c.h; ++j) {
                         for (int i = 0; i < c.w; ++i) {
                             const float r =
                                 std::hypot(float(c.w - i) - 0.5f, float(c.h - j) - 0.5f) /
                                 float(c.h);
                             c.set(i, j, blackAt(std::clamp((r - 0.6f) * 1.2f, 0.0f, 0.85f)));
                         }
                     }
                 }});
    // The show-object window's meter: a bar's see-through back and the bar, white for the
    // window's tints.
    p.push_back({8, 32, [](Cell& c) {
                     c.fill(0, 0, c.w, c.h, blackAt(0.5f));
                     c.frame(1, whiteAt(0.5f));
                 }});
    p.push_back({8, 32, [](Cell& c) { c.fill(0, 0, c.w, c.h, full(kWhite)); }});
    // The scope's centre mark: a thin ring with four ticks pointing in at a clear middle, white
    // for the mark's tints.
    p.push_back({32, 32, [](Cell& c) {
                     const uint8_t ink = full(kWhite);
                     c.disc([ink](float d) { return d > 0.82f ? ink : kClear; });
                     c.fill(15, 3, 2, 8, ink);
                     c.fill(15, 21, 2, 8, ink);
                     c.fill(3, 15, 8, 2, ink);
                     c.fill(21, 15, 8, 2, ink);
                 }});
    return p;
}

// The weapons' and devices' icons: each slot's picture a plate with its region number large on
// it, white for the panels' tints; the weapons' plates (0 to 10) wide, the devices' (11 to 17)
// round.
Pieces word9() {
    Pieces p;
    for (int region = 0; region < 18; ++region) {
        const bool weapon = region < 11;
        p.push_back({weapon ? 48 : 32, 32, [region, weapon](Cell& c) {
                         const uint8_t ink = full(kWhite);
                         if (weapon) {
                             c.fill(0, 0, c.w, c.h, whiteAt(0.2f));
                             c.frame(2, ink);
                         } else {
                             c.disc([ink](float d) { return d > 0.86f ? ink : whiteAt(0.2f); });
                         }
                         const std::string n = std::to_string(region);
                         const int w = (int(n.size()) * 6 - 1) * 2;
                         c.label((c.w - w) / 2, 8, n, ink, 2);
                     }});
    }
    return p;
}

// The infrared view's vignette, a quarter of the view: clear round the view's middle (the
// picture's bottom right), darkening towards its corner, never quite black.
Pieces word11() {
    return {{64, 40, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     for (int i = 0; i < c.w; ++i) {
                         const float r = std::hypot((float(c.w - i) - 0.5f) / float(c.w),
                                                    (float(c.h - j) - 0.5f) / float(c.h));
                         c.set(i, j, blackAt(0.8f * std::clamp((r - 0.75f) / 0.55f, 0.0f, 1.0f)));
                     }
                 }
             }}};
}

Pieces word10() {
    Pieces p(68, tile());
    // Four footprints: a sole and a heel, left and right, two sizes.
    for (int k = 0; k < 4; ++k) {
        p[size_t(49 + k)] = {16, 32, [k](Cell& c) {
                                 const uint8_t ink = shade(kBrown, 10 + k);
                                 const int shift = (k & 1) ? 1 : -1;
                                 for (int j = 2; j < 18; ++j) {
                                     const int half = 5 - std::abs(j - 9) / 3;
                                     c.fill(8 + shift - half, j, 2 * half, 1, ink);
                                 }
                                 c.fill(8 - shift - 3, 21, 6, 8 - (k >> 1), ink);
                             }};
    }
    // The level map's signs, white so the map's colours tint them. The turned ones point up the
    // picture, the way an unturned direction shows on the map.
    p[37] = {16, 16, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const int half = 8 - std::abs(j * 2 + 1 - c.h) / 2;
                     c.fill(8 - half, j, 2 * half, 1, full(kWhite));
                 }
             }};
    p[38] = {16, 16, [](Cell& c) { c.frame(3, full(kWhite)); }};
    p[39] = {16, 16, [](Cell& c) {
                 for (int j = 1; j < c.h; ++j) {
                     c.fill(8 - j / 2, j, 2 * (j / 2) + 1, 1, full(kWhite));
                 }
             }};
    p[40] = {16, 16, [](Cell& c) {
                 c.fill(6, 0, 4, c.h, full(kWhite));
                 c.fill(0, 6, c.w, 4, full(kWhite));
             }};
    p[41] = {16, 16, [](Cell& c) { c.disc([](float) { return full(kWhite); }); }};
    p[42] = {20, 20, [](Cell& c) {
                 c.line(3, 3, 17, 17, 4, full(kWhite));
                 c.line(17, 3, 3, 17, 4, full(kWhite));
             }};
    // A figure: a disc with a notch of sight at its top.
    p[43] = {24, 24, [](Cell& c) {
                 c.disc([](float d) { return d < 0.7f ? full(kWhite) : kClear; });
                 c.fill(10, 0, 4, 8, full(kWhite));
             }};
    // A camera's wedge of view, opening upwards from its foot.
    p[44] = {24, 24, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const int half = (c.h - j) / 2;
                     c.fill(12 - half, j, 2 * half, 1, full(kWhite));
                 }
                 c.fill(8, 18, 8, 6, full(kWhite));
             }};
    // The player: an arrowhead pointing up.
    p[45] = {24, 24, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const int half = j * 11 / (c.h - 1);
                     const int notch = j > 15 ? (j - 15) * 6 / 8 : 0;
                     c.fill(12 - half, j, half - notch, 1, full(kWhite));
                     c.fill(12 + notch, j, half - notch, 1, full(kWhite));
                 }
             }};
    p[46] = {24, 24, [](Cell& c) {
                 c.disc([](float d) { return d > 0.72f ? full(kWhite) : kClear; });
                 c.line(12, 4, 12, 16, 3, full(kWhite));
             }};
    // The checkpoint: a ring with a tick.
    p[58] = {50, 50, [](Cell& c) {
                 c.disc([](float d) { return d > 0.78f ? full(kWhite) : kClear; });
                 c.line(14, 26, 22, 34, 4, full(kWhite));
                 c.line(22, 34, 37, 15, 4, full(kWhite));
             }};
    // The command indicator's frame, its listening disc, its success tick and failure cross.
    p[59] = {70, 60, [](Cell& c) {
                 c.fill(0, 0, c.w, c.h, blackAt(0.4f));
                 c.frame(2, full(kWhite));
                 c.label(6, 6, "VC", full(kWhite));
             }};
    p[60] = {40, 20, [](Cell& c) {
                 c.disc([](float) { return full(kWhite); });
                 c.label(3, 6, "REC", shade(kWhite, 3));
             }};
    p[61] = {30, 30, [](Cell& c) {
                 c.line(5, 16, 12, 24, 4, full(kWhite));
                 c.line(12, 24, 25, 6, 4, full(kWhite));
             }};
    p[62] = {30, 30, [](Cell& c) {
                 c.line(6, 6, 24, 24, 4, full(kWhite));
                 c.line(24, 6, 6, 24, 4, full(kWhite));
             }};
    // The life gauge's flash: its ends and its middle.
    auto flash = [](Cell& c) {
        for (int j = 0; j < c.h; ++j) {
            const float d = std::fabs(float(j) + 0.5f - float(c.h) / 2.0f) / (float(c.h) / 2.0f);
            c.fill(0, j, c.w, 1, whiteAt(1.0f - d));
        }
    };
    p[63] = {10, 23, flash};
    p[64] = {16, 23, flash};
    p[65] = {10, 23, flash};
    // The hidden gauge's flash: a bar, brightest in its middle.
    p[66] = {15, 80, [](Cell& c) {
                 for (int i = 0; i < c.w; ++i) {
                     const float d = std::fabs(float(i) + 0.5f - 7.5f) / 7.5f;
                     c.fill(i, 0, 1, c.h, whiteAt(1.0f - d * d));
                 }
             }};
    // The combo prompt's dial: one of its ten segments, a band of the ring wider at its outer
    // edge (drawn turned about its middle), and the pointer above the top one, pointing down.
    p[56] = {56, 28, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const int inset = (c.h - 1 - j) / 3;
                     c.fill(inset, j, c.w - 2 * inset, 1, full(kWhite));
                 }
             }};
    p[57] = {24, 14, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const int half = (c.h - j) * 12 / c.h;
                     c.fill(12 - half, j, 2 * half, 1, full(kWhite));
                 }
             }};
    // The gauges' marker: an arrow pointing at the bar.
    p[67] = {15, 10, [](Cell& c) {
                 for (int i = 0; i < c.w; ++i) {
                     const int half = std::min(5, (i + 1) / 3);
                     c.fill(i, 5 - half, 1, 2 * half, full(kWhite));
                 }
             }};
    return p;
}

Pieces word14() {
    Pieces p(35, tile());
    // The life gauge: its ends, its middle (stretched) and its fill.
    const uint8_t teal = full(kTeal);
    p[0] = {31, 30, [teal](Cell& c) {
                c.frame(2, teal, 1 | 2 | 4);
                c.fill(8, 12, 14, 4, teal);
                c.fill(13, 7, 4, 14, teal);
            }};
    p[1] = {16, 30, [teal](Cell& c) { c.frame(2, teal, 1 | 2); }};
    p[2] = {16, 30, [teal](Cell& c) { c.frame(2, teal, 1 | 2 | 8); }};
    p[10] = {72, 10, [](Cell& c) { c.hgrad(kTeal); }};
    // The battery: its frame and a segment (grey, tinted by the gauge).
    p[3] = {28, 84, [](Cell& c) {
                c.frame(2, full(kBlue));
                c.fill(9, 0, 10, 4, full(kBlue));
                c.label(11, 72, "B", full(kBlue));
            }};
    p[11] = {20, 4, [](Cell& c) { c.fill(0, 0, c.w, c.h, full(kWhite)); }};
    // The alert frame's ends and middle.
    const uint8_t purple = full(kPurple);
    p[4] = {27, 30, [purple](Cell& c) {
                c.frame(2, purple, 1 | 2 | 4);
                c.label(10, 11, "!", purple);
            }};
    p[5] = {16, 30, [purple](Cell& c) { c.frame(2, purple, 1 | 2); }};
    p[6] = {27, 30, [purple](Cell& c) { c.frame(2, purple, 1 | 2 | 8); }};
    // The hidden gauge: its frame and the layer that fades as the player hides.
    p[12] = {20, 80, [](Cell& c) { c.frame(2, full(kGreen)); }};
    p[21] = {20, 80, [](Cell& c) { c.vgrad(kGreen, 2); }};
    // The temperature gauge: its scale and its frame.
    p[13] = {14, 70, [](Cell& c) { c.vgrad(kCyan, 2); }};
    p[22] = {14, 70, [](Cell& c) {
                 c.frame(1, full(kWhite));
                 for (int j = 7; j < c.h; j += 7) {
                     c.fill(1, j, 4, 1, full(kWhite));
                 }
             }};
    // The countdown's frame: its end (mirrored for the other one) and its middle.
    const uint8_t amber = full(kAmber);
    p[16] = {20, 36, [amber](Cell& c) {
                 c.fill(2, 2, c.w - 2, c.h - 4, blackAt(0.5f));
                 c.frame(2, amber, 1 | 2 | 4);
             }};
    p[17] = {16, 36, [amber](Cell& c) {
                 c.fill(0, 2, c.w, c.h - 4, blackAt(0.5f));
                 c.frame(2, amber, 1 | 2);
             }};
    // The search panel's joint to the live feed's monitor above it (its side and its ends),
    // the joint's knot, and the search's bar, opened from its middle as the search goes on.
    p[7] = {9, 56, [](Cell& c) {
                c.fill(0, 0, 2, c.h, full(kWhite));
                c.fill(0, 0, c.w, 2, full(kWhite));
                c.fill(0, c.h - 2, c.w, 2, full(kWhite));
            }};
    p[8] = {10, 10, [](Cell& c) { c.disc([](float) { return full(kWhite); }); }};
    p[15] = {56, 48, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     const float d = std::fabs(float(j) + 0.5f - 24.0f) / 24.0f;
                     c.fill(0, j, c.w, 1, j % 4 == 3 ? whiteAt(0.3f) : whiteAt(1.0f - 0.6f * d));
                 }
             }};
    // The map panel's corner tab, right of its lower edge.
    p[9] = {10, 40, [](Cell& c) {
                c.fill(0, 0, c.w, c.h, blackAt(0.5f));
                c.frame(2, full(kWhite), 1 | 2 | 8);
                c.fill(4, 8, 2, 24, full(kWhite));
            }};
    // The boss's bar and its fill.
    p[29] = {160, 24, [](Cell& c) {
                 c.fill(0, 0, c.w, c.h, blackAt(0.5f));
                 c.frame(2, full(kRed));
             }};
    p[30] = {150, 14, [](Cell& c) { c.hgrad(kRed); }};
    // The incoming call: a handset under three waves, white to take the pulse's alpha.
    p[27] = {28, 28, [](Cell& c) {
                 const uint8_t ink = full(kWhite);
                 c.fill(4, 18, 20, 4, ink);
                 c.fill(4, 14, 5, 6, ink);
                 c.fill(19, 14, 5, 6, ink);
                 for (int k = 0; k < 3; ++k) {
                     c.fill(12 - 3 * k, 10 - 3 * k, 4 + 6 * k, 2, ink);
                 }
             }};
    // The combo prompt's clock tick (one of 24 around the dial's middle) and the corner of its
    // frame, an L drawn turned for the four corners.
    p[25] = {4, 10, [](Cell& c) { c.fill(0, 0, c.w, c.h, full(kWhite)); }};
    p[26] = {24, 24, [](Cell& c) {
                 c.fill(0, 0, c.w, 3, full(kWhite));
                 c.fill(c.w - 3, 0, 3, c.h, full(kWhite));
             }};
    // Faces: discs in four colours with two eyes and a number.
    const int faces[] = {kOrange, kMagenta, kLime, kBrown};
    for (int k = 0; k < 4; ++k) {
        const int hue = faces[k];
        p[size_t(31 + k)] = {32, 32, [hue, k](Cell& c) {
                                 c.disc([hue](float d) { return shade(hue, 15 - int(d * 8)); });
                                 c.fill(9, 10, 4, 4, blackAt(1.0f));
                                 c.fill(19, 10, 4, 4, blackAt(1.0f));
                                 c.label(10, 19, std::to_string(31 + k), blackAt(1.0f));
                             }};
    }
    return p;
}

// The stick gestures: regions 16 to 23 an arrow for each push direction (right, left, negative
// y, positive y, then the diagonals right and positive y, left and negative y, right and
// negative y, left and positive y), positive y pointing up the screen; white, for the prompt's
// tints.
Pieces word13() {
    Pieces p(24, tile());
    const int directions[8][2] = {{1, 0}, {-1, 0},  {0, -1}, {0, 1},
                                  {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    for (int k = 0; k < 8; ++k) {
        const float dx = float(directions[k][0]), dy = float(-directions[k][1]);
        const float l = std::hypot(dx, dy);
        const float ux = dx / l, uy = dy / l;
        p[size_t(16 + k)] = {32, 32, [ux, uy](Cell& c) {
                                 const uint8_t ink = full(kWhite);
                                 const float tipX = 16 + 12 * ux, tipY = 16 + 12 * uy;
                                 c.line(16 - 11 * ux, 16 - 11 * uy, tipX, tipY, 4, ink);
                                 // The head: two strokes back from the tip, turned 35 degrees.
                                 for (float turn : {0.61f, -0.61f}) {
                                     const float cs = std::cos(turn), sn = std::sin(turn);
                                     const float bx = -(ux * cs - uy * sn),
                                                 by = -(ux * sn + uy * cs);
                                     c.line(tipX, tipY, tipX + 9 * bx, tipY + 9 * by, 3, ink);
                                 }
                             }};
    }
    return p;
}

// The menu sheet: the message box's frame (a top-right corner, a top edge, the step down from
// the tab, the fill; outline opaque, inside see-through, all white for the box's colour) and
// the controller buttons' pictures; bullets and plates stay numbered tiles.
Pieces word16() {
    Pieces p(68, tile());
    constexpr int e = 11;
    const uint8_t line = full(kWhite), inside = whiteAt(0.55f);
    p[62] = {e, e, [=](Cell& c) {
                 c.fill(0, 0, c.w, c.h, inside);
                 c.fill(0, 0, c.w, 2, line);
             }};
    p[64] = {e, e, [=](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     for (int i = 0; i < c.w; ++i) {
                         const float d = std::hypot(float(i) + 0.5f, float(c.h - j) - 0.5f);
                         c.set(i, j, d > float(e) ? kClear : d > float(e) - 2.0f ? line : inside);
                     }
                 }
             }};
    p[65] = {e, 2 * e, [=](Cell& c) {
                 for (int i = 0; i < c.w; ++i) {
                     c.fill(i, i, 1, 2, line);
                     c.fill(i, i + 2, 1, c.h - i - 2, inside);
                 }
             }};
    p[67] = {16, 16, [=](Cell& c) { c.fill(0, 0, c.w, c.h, inside); }};
    // The same sheet serves the hits: eight grey-brown chips of stone in different shapes and
    // a dark splash for the surfaces whose decal is their own colour.
    for (int chip = 0; chip < 8; ++chip) {
        p[size_t(17 + chip)] = {16, 16, [chip](Cell& c) {
                                    const float stretch = 1.0f + 0.25f * float(chip % 4);
                                    const float turn = 0.7f * float(chip);
                                    for (int j = 0; j < c.h; ++j) {
                                        for (int i = 0; i < c.w; ++i) {
                                            const float dx = float(i) + 0.5f - 8.0f;
                                            const float dy = float(j) + 0.5f - 8.0f;
                                            const float u =
                                                dx * std::cos(turn) - dy * std::sin(turn);
                                            const float v =
                                                dx * std::sin(turn) + dy * std::cos(turn);
                                            const float d = std::fabs(u) * stretch + std::fabs(v);
                                            if (d < 5.5f) {
                                                c.set(i, j, shade(kBrown, 8 + (chip + int(d)) % 8));
                                            }
                                        }
                                    }
                                }};
    }
    p[26] = {16, 16, [](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     for (int i = 0; i < c.w; ++i) {
                         const float dx = float(i) + 0.5f - 8.0f, dy = float(j) + 0.5f - 8.0f;
                         const float r =
                             std::hypot(dx, dy) + 1.2f * std::sin(5.0f * std::atan2(dy, dx));
                         if (r < 7.5f) {
                             c.set(i, j, blackAt(1.0f - r / 10.0f));
                         }
                     }
                 }
             }};
    // The menus' bullets (an open ring, a ticked disc), the button plate and the panel's
    // background corner (rounded at its top left) and edge.
    p[50] = {16, 16,
             [](Cell& c) { c.disc([](float d) { return d > 0.7f ? full(kWhite) : kClear; }); }};
    p[51] = {16, 16, [](Cell& c) {
                 c.disc([](float) { return full(kWhite); });
                 c.line(4, 8, 7, 12, 2, blackAt(1.0f));
                 c.line(7, 12, 12, 4, 2, blackAt(1.0f));
             }};
    p[53] = {16, 16, [=](Cell& c) {
                 c.fill(0, 0, c.w, c.h, whiteAt(0.45f));
                 c.frame(1, line);
             }};
    p[55] = {16, 16, [=](Cell& c) {
                 c.fill(0, 0, c.w, c.h, whiteAt(0.45f));
                 c.frame(1, line, 1 | 2);
             }};
    p[58] = {16, 16, [=](Cell& c) {
                 for (int j = 0; j < c.h; ++j) {
                     for (int i = 0; i < c.w; ++i) {
                         const float d = std::hypot(float(c.w - i) - 0.5f, float(c.h - j) - 0.5f);
                         c.set(i, j, d < float(c.w) ? inside : kClear);
                     }
                 }
             }};
    p[59] = {16, 16, [=](Cell& c) { c.fill(0, 0, c.w, c.h, inside); }};
    // Buttons: a disc with its mark or name cut out.
    struct Button {
        int region;
        const char* name;
    };
    for (const Button b : {Button{39, "X"}, Button{40, "[]"}, Button{41, "O"}, Button{42, "TR"},
                           Button{43, "L1"}, Button{44, "R1"}, Button{45, "R2"}, Button{46, "L2"},
                           Button{47, "SEL"}, Button{48, "ST"}}) {
        p[size_t(b.region)] = {
            29, 29, [b](Cell& c) {
                c.disc([](float d) { return d > 0.85f ? whiteAt(0.6f) : full(kWhite); });
                const int w = int(std::strlen(b.name)) * 6 - 1;
                c.label((c.w - w) / 2, 10, b.name, blackAt(1.0f));
            }};
    }
    return p;
}

// The distance from (x, y) to the polyline through the points.
float fromPolyline(float x, float y, const std::vector<std::pair<float, float>>& points) {
    float best = 1e9f;
    for (size_t k = 1; k < points.size(); ++k) {
        const auto [ax, ay] = points[k - 1];
        const auto [bx, by] = points[k];
        const float dx = bx - ax, dy = by - ay;
        const float t =
            std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
    return best;
}

// The scanner's frame as the screen's top-left quarter shows it, in screen units: the goggle's
// rim (cyan with a soft glow inside), an inner bracket, the scale the info lines point from and
// the ticks along the view's top and at its centre. The other quarters are mirrored.
uint8_t scannerFrameAt(float x, float y) {
    x = std::min(x, 639.0f - x);
    static const std::vector<std::pair<float, float>> rim = {
        {140, 240}, {140, 136}, {158, 126}, {164, 120}, {206, 80}, {210, 77}, {236, 56}, {320, 56}};
    static const std::vector<std::pair<float, float>> bracket = {
        {186, 240}, {176, 240}, {176, 158}, {186, 150}, {226, 150}};
    const float d = fromPolyline(x, y, rim);
    if (d < 1.6f) {
        return full(kCyan);
    }
    // As wide as the rim, so that the pieces' half detail never falls between its texels.
    if (fromPolyline(x, y, bracket) < 1.6f) {
        return shade(kCyan, 11);
    }
    // The scale: a spine with a tick every 8 units, a longer one every 32.
    if (x >= 193 && x < 221 && y >= 164) {
        const int fromCentre = 240 - int(y);
        const int tick = fromCentre % 32 < 2 ? 14 : 6;
        if ((x >= 213 && x < 215) || (fromCentre % 8 < 2 && x >= 213 - tick && x < 213)) {
            return shade(kCyan, 9);
        }
        return kClear;
    }
    // The ticks along the top, every 16 units out from the middle, and the centre's cross arm.
    if (y >= 150 && y < 156 && x >= 232 && int(319.5f - x) % 16 < 2) {
        return shade(kCyan, 8);
    }
    if (x > 317.5f && y >= 210 && y < 232) {
        return shade(kCyan, 12);
    }
    // The glow on the rim's inner side.
    const bool inside = x > 140 && y > 56 && (x - 140) + (y - 56) * 1.2f > 70;
    return inside && d < 8.0f ? whiteAt(0.35f * (1.0f - d / 8.0f)) : kClear;
}

// A region of the frame that shows the screen's rectangle (x, y, w, h), at half the screen's
// detail.
Piece scannerPiece(int x, int y, int w, int h) {
    const int pw = (w + 1) / 2, ph = (h + 1) / 2;
    return {pw, ph, [=](Cell& c) {
                for (int j = 0; j < c.h; ++j) {
                    for (int i = 0; i < c.w; ++i) {
                        c.set(i, j,
                              scannerFrameAt(float(x) + (float(i) + 0.5f) * float(w) / float(pw),
                                             float(y) + (float(j) + 0.5f) * float(h) / float(ph)));
                    }
                }
            }};
}

// A region of the frame as the scope places it: the scope's quarter runs from y 43 down to its
// middle row 222, the scanner's from 46 to 240, so the pieces both of them draw (the rim's side
// and top, regions 0 and 1) fit either.
Piece scopePiece(int x, int y, int w, int h) {
    const auto scannerY = [](int v) { return 46 + (v - 43) * (240 - 46) / (222 - 43); };
    const int top = scannerY(y);
    return scannerPiece(x, top, w, scannerY(y + h) - top);
}

// The scanner's frame pieces (regions 0 to 4 and 7, as its top-left quarter places them), the
// scope's own (5, 6 and 8, the rim's inner part left of the middle, 8 drawn mirrored on the
// right) and the menus' frame border (not one of the level's words): a thin line along the top
// and left of a corner and along the top of an edge, and the same as a wider soft glint.
Pieces word15() {
    Pieces p(15, tile());
    p[0] = scannerPiece(130, 124, 32, 114);
    p[1] = scannerPiece(207, 46, 113, 32);
    p[2] = scannerPiece(162, 142, 64, 96);
    p[3] = scannerPiece(226, 142, 187, 96);
    p[4] = scannerPiece(161, 78, 158, 64);
    p[5] = scopePiece(162, 162, 158, 60);
    p[6] = scopePiece(162, 73, 157, 90);
    p[7] = scannerPiece(193, 164, 28, 75);
    p[8] = scopePiece(163, 162, 157, 60);
    const uint8_t line = full(kWhite);
    p[11] = {32, 32, [=](Cell& c) {
                 c.fill(0, 0, c.w, 2, line);
                 c.fill(0, 0, 2, c.h, line);
             }};
    p[12] = {32, 32, [=](Cell& c) { c.fill(0, 0, c.w, 2, line); }};
    p[13] = {32, 32, [](Cell& c) {
                 for (int k = 0; k < 6; ++k) {
                     c.fill(0, k, c.w, 1, whiteAt(1.0f - float(k) / 6.0f));
                     c.fill(k, 0, 1, c.h, whiteAt(1.0f - float(k) / 6.0f));
                 }
             }};
    p[14] = {32, 32, [](Cell& c) {
                 for (int k = 0; k < 6; ++k) {
                     c.fill(0, k, c.w, 1, whiteAt(1.0f - float(k) / 6.0f));
                 }
             }};
    return p;
}

Pieces piecesOf(int word) {
    switch (word) {
        case 15:
            return word15();
        case 16:
            return word16();
        case 0:
            return word0();
        case 1:
            return word1();
        case 9:
            return word9();
        case 10:
            return word10();
        case 11:
            return word11();
        case 13:
            return word13();
        default:
            return word14();
    }
}

int powerOfTwo(int n) {
    int p = 8;
    while (p < n) {
        p *= 2;
    }
    return p;
}

} // namespace

const std::vector<int>& hudArtWords() {
    static const std::vector<int> words = {0, 1, 9, 10, 11, 13, 14, 15, 16};
    return words;
}

HudSheet hudArtSheet(int word) {
    const Pieces pieces = piecesOf(word);
    HudSheet s;
    s.word = word;
    s.width = 256;
    // Shelves of pieces, tallest first, each shelf as tall as its first piece. Every piece has
    // a one-texel border repeating its edge, so filtering at a region's edge finds the region.
    std::vector<size_t> byHeight(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        byHeight[i] = i;
    }
    std::stable_sort(byHeight.begin(), byHeight.end(),
                     [&](size_t a, size_t b) { return pieces[a].h > pieces[b].h; });
    int x = 0, y = 0, row = 0;
    std::vector<std::pair<int, int>> at(pieces.size());
    for (size_t i : byHeight) {
        const Piece& p = pieces[i];
        if (x + p.w + 2 > s.width) {
            x = 0;
            y += row;
            row = 0;
        }
        at[i] = {x + 1, y + 1};
        x += p.w + 2;
        row = std::max(row, p.h + 2);
    }
    s.height = powerOfTwo(y + row);
    s.palette = palette();
    s.pixels.assign(size_t(s.width * s.height), kClear);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        const auto [x0, y0] = at[i];
        Cell cell(s.pixels, s.width, x0, y0, p.w, p.h);
        if (p.paint) {
            p.paint(cell);
        } else {
            cell.placeholder(int(i));
        }
        auto px = [&](int u, int v) -> uint8_t& { return s.pixels[size_t(v * s.width + u)]; };
        for (int j = y0; j < y0 + p.h; ++j) {
            px(x0 - 1, j) = px(x0, j);
            px(x0 + p.w, j) = px(x0 + p.w - 1, j);
        }
        for (int u = x0 - 1; u <= x0 + p.w; ++u) {
            px(u, y0 - 1) = px(u, y0);
            px(u, y0 + p.h) = px(u, y0 + p.h - 1);
        }
        s.regions.push_back({int16_t(x0), int16_t(y0), int16_t(x0 + p.w), int16_t(y0 + p.h)});
    }
    return s;
}

GdbChunks hudArtBankEntry(TextureBankBuilder& bank, int word) {
    const HudSheet s = hudArtSheet(word);
    return gdbMapEntry(
        {.width = int16_t(s.width),
         .height = int16_t(s.height),
         .native = bank.picture(unsigned(s.width), unsigned(s.height), s.palette, s.pixels),
         .regions = s.regions});
}

sGDBMAP hudArtMap(const HudSheet& sheet, uint8_t* pixels, uint8_t* palette,
                  sGDBMAP_REGION* regions) {
    std::memcpy(pixels, sheet.pixels.data(), sheet.pixels.size());
    for (size_t i = 0; i < sheet.palette.size(); ++i) {
        const uint32_t c = sheet.palette[i];
        palette[4 * i + 0] = uint8_t(c >> 24);
        palette[4 * i + 1] = uint8_t(c >> 16);
        palette[4 * i + 2] = uint8_t(c >> 8);
        palette[4 * i + 3] = uint8_t(c);
    }
    std::memcpy(regions, sheet.regions.data(), sheet.regions.size() * sizeof(sGDBMAP_REGION));
    sGDBMAP map{};
    map.width = int16_t(sheet.width);
    map.height = int16_t(sheet.height);
    map.format = GDB_MAP_FMT_8_PAL;
    map.flags = GDB_MAP_HAS_8_PAL;
    map.paletteEntrySize = 4;
    map.pixels = pixels;
    map.palette = palette;
    map.regionCount = uint8_t(sheet.regions.size());
    map.regions = regions;
    return map;
}
