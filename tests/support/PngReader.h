#pragma once
// A reader of the PNG files a viewer opens, written from the format's own rules: the chunks and
// their checksums, the deflated rows and all five row filters.

#include <string>

#include "Host/Gs/GsFrame.h"

// The picture as a frame (0x00RRGGBB, rows top to bottom); an empty frame when the file cannot
// be read or is not a PNG of 8-bit RGB.
GsFrame readPng(const std::string& path);
