#pragma once
// One spoken line at a time at the bottom of the screen: a dark band with the text centred in
// it. A long line is broken into pages of at most three text lines that follow each other
// evenly over its display time. The game manager's member is the one bar; the movie player
// drives it in movie mode, wider and shown under the pause screen too.

#include <cstdint>

struct sGDBMLT;

// A line's rank: a lower one does not replace a higher one still showing.
enum eSUBTITLE_PRIORITY : int { SUBTITLE_PRIORITY_LOWEST = 1 };

constexpr int SUBTITLE_AREA_SIZE = 6144;
constexpr int SUBTITLE_PAGE_SIZE = 256;
constexpr int SUBTITLE_MAX_PAGES = SUBTITLE_AREA_SIZE / SUBTITLE_PAGE_SIZE;
constexpr int SUBTITLE_LINES_PER_PAGE = 3;
constexpr uint32_t SUBTITLE_BAND_COLOR = 0x303030FF;
constexpr int SUBTITLE_BAND_REGION = 67;

// Width of the bar in movie mode; the Japanese edition's Display widens it.
extern int iMovieSubtitleWidth;
constexpr int SUBTITLE_MOVIE_WIDTH = 480;
constexpr int SUBTITLE_MOVIE_WIDTH_JAPANESE = 500;

class SubtitleBar {
public:
    SubtitleBar() = default;
    virtual ~SubtitleBar() = default;

    // Answers 1 when shown, 0 when refused under a higher priority or empty (an empty text
    // hides the line showing).
    int Display(sGDBMLT* table, unsigned textId, float time, unsigned colour, unsigned colour2,
                eSUBTITLE_PRIORITY priority, unsigned font, int movieMode);
    int Display(sGDBMLT* table, unsigned textId, float time, unsigned colour, unsigned colour2,
                int priority, unsigned font, int movieMode) {
        return Display(table, textId, time, colour, colour2, eSUBTITLE_PRIORITY(priority), font,
                       movieMode);
    }
    void Update(float seconds);
    void Draw(int movieMode);
    int Clear();

    int IsShowing() const { return Timer < Duration; }
    // Page i's text: a plain string, or a glyph string in the Japanese edition.
    const char* Page(int i) const { return Text + i * SUBTITLE_PAGE_SIZE; }

    uint16_t X = 320;
    uint16_t Y = 350;
    uint16_t Width = 320;
    char Text[SUBTITLE_AREA_SIZE] = {};
    char Formatted[SUBTITLE_AREA_SIZE] = {};
    uint16_t PageCount = 1;
    uint16_t CurrentPage = 0;
    float Timer = 0.0f;
    float Duration = 0.0f;
    uint32_t Colour = 0xFFFFFFFF;
    uint32_t Colour2 = 255;
    eSUBTITLE_PRIORITY Priority = SUBTITLE_PRIORITY_LOWEST;
    uint32_t Font = 0;

private:
    void PageSingleByte();
    void PageJapanese(int lines);
};
