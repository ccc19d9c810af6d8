/*
 * Draws short test movies in code and puts them on a disc image, so no picture or sound is read
 * from a file. A table pairs a path and a full length with a generator function, which returns two
 * callables: one paints a frame from its index and the frame count, the other names the tones
 * sounding at a given time. The writer looks a path up, shortens the frame count, renders the
 * whole sound track, and hands both to the movie builder. Pictures share no state between frames,
 * whereas the sound carries its phases from sample to sample.
 */
#include "support/SampleMovies.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "support/MovieBuilder.h"
#include "support/PixelFont.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 448;
constexpr int kRate = 30;
// Integer division: a sample rate that is not a multiple of kRate would lose the remainder and
// make the sound shorter than the pictures.
constexpr int kSamplesPerFrame = kMovieSampleRate / kRate;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    uint8_t r, g, b;
};

class Picture {
public:
    // The value-initialised buffer makes a new picture black: three bytes a pixel, in rows from
    // the top.
    Picture() : rgb_(size_t(kWidth) * kHeight * 3) {}
    // Pixels outside the frame are dropped here, which is why rect and text can run over an edge
    // without checks of their own.
    void put(int x, int y, Rgb c) {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) {
            // For x = 2, y = 1 the offset is (640 + 2) * 3 = 1926.
            uint8_t* p = &rgb_[(size_t(y) * kWidth + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    }
    // The callback runs for all 286,720 pixels of a frame, so callers work out per-frame values
    // such as turn or zoom beforehand and capture them.
    void fill(const std::function<Rgb(int x, int y)>& colour) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                put(x, y, colour(x, y));
            }
        }
    }
    void rect(int x0, int y0, int w, int h, Rgb c) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) {
                put(x, y, c);
            }
        }
    }
    // Centred on x (cells of 6 x 9 glyph pixels) with its top at y.
    void text(const std::string& s, int x, int y, int scale, Rgb c) {
        // The sixth, blank column of the last cell counts in the width, so the ink sits half a gap
        // left of true centre. "Controls" at scale 6 is 8 * 6 * 6 = 288 wide and starts at 320 -
        // 144 = 176.
        const int left = x - int(s.size()) * 6 * scale / 2;
        for (size_t i = 0; i < s.size(); ++i) {
            for (int gy = 0; gy < 8; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    if (pixelFontInk(static_cast<unsigned char>(s[i]), gx, gy)) {
                        rect(left + (int(i) * 6 + gx) * scale, y + gy * scale, scale, scale, c);
                    }
                }
            }
        }
    }
    // Moves the buffer out, so this must be the last call on a picture: put checks against the
    // fixed frame size, not against what the buffer still holds.
    MovieRgb take() { return std::move(rgb_); }

private:
    MovieRgb rgb_;
};

Rgb scaled(Rgb c, double f) {
    // The clamp keeps the products within a byte; fades may therefore overshoot 1.
    f = std::clamp(f, 0.0, 1.0);
    return {uint8_t(c.r * f), uint8_t(c.g * f), uint8_t(c.b * f)};
}

// Fully saturated colour wheel: 0 is red, 1/3 green, 2/3 blue. At 0.5 the three ramps give -1, 1
// and 1, clamped to cyan.
Rgb hue(double h) {
    // Wraps any turn into [0, 1), negative ones too: -0.25 becomes 0.75. The logo wheel needs
    // this, as atan2 yields negative angles.
    h = h - std::floor(h);
    const double r = std::fabs(h * 6 - 3) - 1, g = 2 - std::fabs(h * 6 - 2),
                 b = 2 - std::fabs(h * 6 - 4);
    return {uint8_t(std::clamp(r, 0.0, 1.0) * 255), uint8_t(std::clamp(g, 0.0, 1.0) * 255),
            uint8_t(std::clamp(b, 0.0, 1.0) * 255)};
}

// The sound: for each sample time (seconds), the sum of tones at their frequencies (Hz) and
// amplitudes (0 to 1).
struct Tone {
    double frequency, amplitude;
};
// Returns interleaved stereo with the same value in both channels. At most four tones sound at
// once; further ones are ignored.
std::vector<int16_t> sound(int frames, const std::function<std::vector<Tone>(double t)>& tones) {
    std::vector<int16_t> out(size_t(frames) * kSamplesPerFrame * 2);
    // One running phase for each position in the tone list. A tone that changes frequency goes on
    // from where its wave stood, without a click, but a generator must keep a held tone at the
    // same position.
    double phase[4] = {};
    for (size_t i = 0; i < out.size() / 2; ++i) {
        const double t = double(i) / kMovieSampleRate;
        const std::vector<Tone> now = tones(t);
        double v = 0;
        for (size_t k = 0; k < now.size() && k < 4; ++k) {
            phase[k] += 2 * kPi * now[k].frequency / kMovieSampleRate;
            v += now[k].amplitude * std::sin(phase[k]);
        }
        // Clamping the sum before scaling prevents overflow of the 16-bit sample: a lone tone of
        // amplitude 0.5 peaks at 6000, and no mix passes 12000.
        const int16_t s = int16_t(std::clamp(v, -1.0, 1.0) * 12000);
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
    return out;
}

// The frame count line under every picture.
void footer(Picture& p, int frame, int frames) {
    p.text("frame " + std::to_string(frame + 1) + " / " + std::to_string(frames), kWidth / 2,
           kHeight - 40, 2, {255, 255, 255});
}

struct Made {
    std::function<MovieRgb(int frame, int frames)> picture;
    std::function<std::vector<Tone>(double t, double length)> tones;
};

Made legal() {
    return {
        [](int k, int n) {
            Picture p;
            // Full brightness comes halfway through whatever the length: at k = 29 of 60 frames,
            // or k = 2 of 6.
            const double fade = std::min(1.0, (k + 1) / (n / 2.0));
            p.fill([](int, int) { return Rgb{10, 20, 90}; });
            p.text("Legal", kWidth / 2, 150, 10, scaled({255, 255, 255}, fade));
            p.text("Made with our own tools", kWidth / 2, 260, 3, scaled({200, 200, 255}, fade));
            footer(p, k, n);
            return p.take();
        },
        [](double, double) {
            return std::vector<Tone>{{330, 0.25}};
        }};
}

Made logos() {
    return {[](int k, int n) {
                Picture p;
                // One full turn takes 90 frames, tied to the frame number and not the length, so a
                // shortened movie shows only part of it.
                const double turn = k / 90.0;
                p.fill([turn](int x, int y) {
                    const double a = std::atan2(y - kHeight / 2.0, x - kWidth / 2.0);
                    return scaled(hue(a / (2 * kPi) + turn), 0.8);
                });
                p.rect(kWidth / 2 - 170, 150, 340, 110, {0, 0, 0});
                p.text("Logos", kWidth / 2, 165, 10, {255, 255, 255});
                footer(p, k, n);
                return p.take();
            },
            [](double t, double) {
                // Later notes are appended, so those already sounding keep their phases.
                std::vector<Tone> chord{{262, 0.25}};
                if (t >= 1.0) {
                    chord.push_back({330, 0.25});
                }
                if (t >= 2.0) {
                    chord.push_back({392, 0.25});
                }
                return chord;
            }};
}

Made controls() {
    return {[](int k, int n) {
                Picture p;
                // The first frame of each second is white, and the ink turns black on it to stay
                // readable.
                const bool flash = k % kRate == 0;
                p.fill([flash](int, int) { return flash ? Rgb{255, 255, 255} : Rgb{20, 40, 30}; });
                const Rgb ink = flash ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
                p.text("Controls", kWidth / 2, 40, 6, ink);
                int y = 130;
                for (const char* line : {"Return: START", "Space: CROSS", "W A S D: left stick"}) {
                    p.text(line, kWidth / 2, y, 3, ink);
                    y += 40;
                }
                p.text("Press START to play", kWidth / 2, 280, 4, {255, 220, 60});
                p.rect(60, 350, 520, 20, {60, 60, 60});
                // Multiplying before dividing keeps the integer bar smooth: with 300 frames it
                // grows from 1 pixel to exactly 520 on the last.
                p.rect(60, 350, 520 * (k + 1) / n, 20, {60, 200, 90});
                footer(p, k, n);
                return p.take();
            },
            [](double t, double) {
                // A pulse at the start of each second, on the white frame.
                return std::vector<Tone>{{440, t - std::floor(t) < 0.1 ? 0.5 : 0.0}};
            }};
}

Made attract() {
    return {[](int k, int n) {
                Picture p;
                // Diagonal stripes 40 pixels wide slide left by 8 a frame, so the pattern repeats
                // every 10 frames.
                p.fill([k](int x, int y) {
                    return ((x + y + k * 8) / 40) % 2 ? Rgb{200, 60, 40} : Rgb{40, 60, 200};
                });
                p.rect(kWidth / 2 - 200, 150, 400, 110, {0, 0, 0});
                p.text("Attract", kWidth / 2, 165, 10, {255, 255, 255});
                footer(p, k, n);
                return p.take();
            },
            [](double t, double) {
                // A quarter of a second each, round and round: at t = 1.3, int(5.2) % 4 = 1 picks
                // 330.
                const double notes[] = {262, 330, 392, 523};
                return std::vector<Tone>{{notes[int(t * 4) % 4], 0.3}};
            }};
}

Made soon() {
    return {[](int k, int n) {
                Picture p;
                // Dividing the radius by the zoom widens the rings: 24 pixels at frame 0, 48 at
                // frame 30.
                const double zoom = 1.0 + k / 30.0;
                p.fill([zoom](int x, int y) {
                    const double r = std::hypot(x - kWidth / 2.0, y - kHeight / 2.0) / zoom;
                    return int(r / 24) % 2 ? Rgb{30, 30, 30} : Rgb{90, 70, 20};
                });
                p.text("Coming soon", kWidth / 2, 180, 8, {255, 255, 255});
                footer(p, k, n);
                return p.take();
            },
            [](double t, double length) {
                // Glides from 880 Hz down to 220 over the movie's actual length, passing 550 at
                // the middle.
                return std::vector<Tone>{{880 - 660 * std::min(1.0, t / length), 0.3}};
            }};
}

Made gameOver() {
    return {[](int k, int n) {
                Picture p;
                // Darkens from 1 toward 0.4; the gradient below makes the top row half as bright
                // as the bottom.
                const double fade = 1.0 - 0.6 * k / double(n);
                p.fill([fade](int, int y) { return scaled({60, 0, 0}, fade * (0.5 + y / 896.0)); });
                p.text("Game over", kWidth / 2, 170, 10, {230, 30, 30});
                footer(p, k, n);
                return p.take();
            },
            [](double t, double) {
                // One note a second, the last one held however long the movie runs.
                const double notes[] = {392, 330, 262};
                return std::vector<Tone>{{notes[std::min(2, int(t))], 0.3}};
            }};
}

Made intro() {
    return {[](int k, int n) {
                Picture p;
                // Dividing by 3 after the wrap keeps red and green at 85 or less, dark enough for
                // the white title.
                p.fill([k](int x, int y) {
                    return Rgb{uint8_t((x + k * 2) % 256 / 3), uint8_t(y % 256 / 3), 60};
                });
                p.text("Korvel", kWidth / 2, 120, 10, {255, 255, 255});
                footer(p, k, n);
                return p.take();
            },
            [](double, double) {
                return std::vector<Tone>{{196, 0.2}, {294, 0.15}};
            }};
}

struct Entry {
    SampleMovie movie;
    Made (*make)();
};

// Built on first use and then shared. A new movie needs only a generator and a row here, its
// length given as seconds times kRate.
const std::vector<Entry>& entries() {
    static const std::vector<Entry> list = {
        {{"MOVIES/FRONTEND/Legal.PSS", 2 * kRate}, legal},
        {{"MOVIES/FRONTEND/Logos.PSS", 3 * kRate}, logos},
        {{"MOVIES/FRONTEND/control.PSS", 10 * kRate}, controls},
        {{"MOVIES/FRONTEND/Attract.PSS", 10 * kRate}, attract},
        {{"MOVIES/KORVEL/soon.PSS", 4 * kRate}, soon},
        {{"MOVIES/GENERIC/E_OVER.PSS", 3 * kRate}, gameOver},
        {{"MOVIES/KORVEL/intro.PSS", 3 * kRate}, intro},
    };
    return list;
}

} // namespace

const std::vector<SampleMovie>& sampleMovies() {
    static const std::vector<SampleMovie> list = [] {
        std::vector<SampleMovie> out;
        for (const Entry& e : entries()) {
            out.push_back(e.movie);
        }
        return out;
    }();
    return list;
}

// A path that matches no entry writes nothing and reports nothing; the comparison is exact, case
// included.
void writeSampleMovie(DiscBuilder& disc, const std::string& path, int divisor) {
    for (const Entry& e : entries()) {
        if (e.movie.path != path) {
            continue;
        }
        // A divisor below 1 counts as 1, and at least one frame remains, so length is never zero
        // where a generator divides by it.
        const int frames = std::max(1, e.movie.frames / std::max(1, divisor));
        const Made made = e.make();
        // Taken from the shortened count, so that tones spread over the length still reach their
        // end.
        const double length = double(frames) / kRate;
        const std::vector<uint8_t> bytes =
            MovieBuilder(kWidth, kHeight, frames)
                .withPBFrames()
                .quantiser(6)
                .pictures([&made, frames](int k) { return made.picture(k, frames); })
                .sound(sound(frames, [&made, length](double t) { return made.tones(t, length); }))
                .build();
        // Copying by iterators keeps the zero bytes of the binary data, which a C string would
        // stop at.
        disc.file(e.movie.path, std::string(bytes.begin(), bytes.end()));
    }
}

void writeSampleMovies(DiscBuilder& disc, int divisor) {
    for (const Entry& e : entries()) {
        writeSampleMovie(disc, e.movie.path, divisor);
    }
    // The in-level movie's subtitles: texts 0 to 2 of the level's cut-scene table.
    disc.file(
        "MOVIES/KORVEL/intro.TXT",
        movieTimecodeText({{2, 0, "0.2", "1.0"}, {3, 4, "1.1", "1.9"}, {4, 5, "2.0", "2.9"}}));
}
