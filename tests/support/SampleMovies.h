#pragma once
// The sample disc's movies, made by the movie writer: 640 x 448 at 30 frames a second in groups
// of P and B pictures, each with a moving picture, its title in the pixel font scaled up, its
// frame count and a sound of its own. A divisor writes them shorter (tests check the layout
// with a tenth of their length).

#include <string>
#include <vector>

#include "support/DiscBuilder.h"

struct SampleMovie {
    std::string path; // below the disc root, with extension
    int frames;       // at full length
};
// Every movie the sample disc holds.
const std::vector<SampleMovie>& sampleMovies();
void writeSampleMovies(DiscBuilder& disc, int divisor = 1);
// One of them, by its path.
void writeSampleMovie(DiscBuilder& disc, const std::string& path, int divisor = 1);
