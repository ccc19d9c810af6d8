#pragma once
// Full-screen movies: one ".PSS" file played by the stream player from inside the call, the
// frame, the audio and the input taken over until it ends, with optional subtitles timed by a
// ".TXT" file beside the movie.

#include <cstddef>
#include <cstdint>

struct sGDBMLT;

// One subtitle line of a time-code file.
struct tSUBTITLETIME {
    int32_t textId; // -1: no line
    int32_t colour; // index into gSubtitleColor
    float start;    // seconds since the subtitle clock started
    float end;
};
static_assert(sizeof(tSUBTITLETIME) == 16);

constexpr int kMovieMemorySize = 0x380000;
constexpr int kMovieSubtitleEntries = 100;
constexpr int kMovieTimecodeTableSize = kMovieSubtitleEntries * int(sizeof(tSUBTITLETIME));
// Only this much of a time-code file is read.
constexpr int kMovieTimecodeFileSize = 2048;
// Room for a movie's path below the product folder, ending included.
constexpr size_t kMoviePathSize = 128;

// The movie being played.
extern sGDBMLT* pSubtitleMLT;
extern tSUBTITLETIME* pSubTimeData;
extern int SubtitlesCount;
extern int LastPageID;

// Plays "<movie folder>\<name>.PSS". The callback, when given, is called once per frame after
// the frame is shown; playback goes on while it returns non-zero. With a text table the lines
// of "<name>.TXT" are shown in the font slot.
void gfxPlayMovie(const char* name, int (*callback)(), sGDBMLT* subtitles, unsigned font);

// The movie's path below the product folder, for the edition and language, into out (size
// bytes); false (out empty) when it does not fit.
bool MakeMoviePath(char* out, size_t size, const char* name, const char* extension);
// The PAL edition's movie folder for the current language.
void InitMoviePathPAL(char* out, size_t size);
// The PAL edition's movie folder of a language.
const char* MoviePathPAL(int language);

// Reads a time-code file into the table (kMovieSubtitleEntries entries); the number of entries
// read, 0 when the file cannot be read or holds no digit.
int LoadSubtitleTimecodes(const char* path, tSUBTITLETIME* table);
// Reads time codes from text (the file's first bytes) into the table.
int ParseSubtitleTimecodes(const char* text, int size, tSUBTITLETIME* table);
// Shows, replaces or clears the subtitle line for the time (seconds since the clock start);
// 0 when the line shown is still the right one, else 1.
int UpdateSubtitle(float time, unsigned font);
// Text id of the table, or "???".
const char* MLTGetSubText(unsigned id, sGDBMLT* table);

// The time-code reader: each takes the text up to end and gives the characters it used.
int CountNumbers(const char* p, const char* end);
// Characters before the next digit or '.'.
int CountWhiteSpace(const char* p, const char* end);
int SDGetInt(const char* p, const char* end, int32_t* value);
// s, s.f or m.s.f (minutes, seconds, fraction); the character after it is used too.
int SDGetFloat(const char* p, const char* end, float* value);
