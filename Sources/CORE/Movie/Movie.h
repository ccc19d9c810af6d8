#pragma once
// Full-screen movies. Until the stream player is built, a movie file that is a placeholder
// (its text "FRAMES n") plays n black frames; any other file is skipped as unplayable.

struct sGDBMLT;

// Plays "MOVIES\<name>.PSS". The callback, when given, is called once per frame after the
// frame is shown; playback goes on while it returns non-zero.
void gfxPlayMovie(const char* name, int (*callback)(), sGDBMLT* subtitles, unsigned font);

// The movie's path below the product folder, for the edition and language.
void MakeMoviePath(char* out, const char* name, const char* extension);

// Longest placeholder: an hour at 60 frames a second.
constexpr int kMovieMaxPlaceholderFrames = 216000;
