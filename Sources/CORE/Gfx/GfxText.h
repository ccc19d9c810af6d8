#pragma once
// The text layout's fixed work buffers, shared by every context's layout operations.

#include <cstdint>

// Every layout output (lines of bytes, or glyph-string lines) fits in this many bytes, the
// terminator included: longer texts are cut, with a trace.
constexpr int kTextBufferSize = 2048;
constexpr int kTextMaxLines = 16;
constexpr int kTextPageBreaks = 32;

extern unsigned char comBuff[kTextBufferSize];
// Lengths of the lines ExtractLines found, newline included.
extern int g_iCharCount[kTextMaxLines];
// Lines the Japanese formatter closed with a page break, ended by 65535.
extern unsigned short gsncPageBreaks[kTextPageBreaks];

// Copies the text into dst (kTextBufferSize bytes), "\n" or "\N" becoming one newline byte,
// and records each line's length; returns the number of lines (at most kTextMaxLines).
int ExtractLines(unsigned char* src, unsigned int length, unsigned char* dst);

// The Japanese edition lays out glyph strings, in lines this high.
bool gfxJapaneseText();
constexpr int kJapTextLineHeight = 26;

// The smallest of 2, 4, ... 256 at least n; 256 for more, as no glyph page is taller.
int gpow2(int n);
